// The drawable, live counterpart of one rig-level object of the open project:
// it owns the object's runtime renderer, loads what the object names on disk
// (a Spine skeleton with atlas and page textures, or a plain image), keeps the
// object's input definitions for the input window, and submits the object's
// polygons to a cell-draw renderer. The object owns its instance.
#pragma once

#include "Kinetra.h"
#include "KinetraState.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

class TProjectFile;
class TSpineObject;
class TARGB8888;
class TARGB8888CellDraw;

class TProjectInstance : public TKinetraUserObject {
 public:
  static constexpr int kInputs = 16;

  explicit TProjectInstance(TProjectFile* owner_);
  ~TProjectInstance() override;

  ObjectType GetObjectType() const { return fObjectType; }
  TKinetraStateRenderer* Renderer() const { return fRenderer.get(); }

  virtual void Rebuild(TKinetraObject* obj, bool reload);
  virtual void DrawSetup(TKinetraObject* obj);
  virtual void Draw(TARGB8888CellDraw* destrender, const Matrix4& matrix, int alpha, int mulcolor, int addcolor,
                    bool texfilter, bool camenable);
  virtual void Update(float deltatime);

  void ClearInputValue();
  void DefaultInputValue();
  // Input pair `pair` moved to x, y as the input window's pad moves it (within
  // the pair's scale, in thousandths); the live input link sets it the same way.
  void SetInput(int pair, float x, float y);

  std::array<std::u16string, kInputs> InputName;
  std::array<float, kInputs> InputX{}, InputY{}, Scale{}, DefInputX{}, DefInputY{}, Feedback{};

 protected:
  // The matrix and colours the renderer's results give for drawing.
  Matrix4 DrawMatrix(const Matrix4& matrix, bool camenable) const;
  int DrawAlpha(int alpha) const;

  ObjectType fObjectType = anoAny;
  TProjectFile* fOwner;
  std::unique_ptr<TKinetraStateRenderer> fRenderer;
};

// Where the Spine renderer of the runtime plugs in: it makes the renderer of a
// Spine instance and hands it the loaded skeleton (null when unloaded). Until
// one is installed a Spine instance records the evaluator's results only.
struct TSpineRendererBinding {
  std::function<std::unique_ptr<TKinetraStateRenderer>()> Create;
  std::function<void(TKinetraStateRenderer& renderer, TSpineObject* spine)> Attach;
};
void SetSpineRendererBinding(TSpineRendererBinding binding);
// The binding every program uses: each Spine instance gets the runtime's Spine
// renderer with spring physics, driving the instance's loaded skeleton. Call it
// once at start, before a rig is opened.
void InstallSpineRenderers();

class TProjectInstanceSpine : public TProjectInstance {
 public:
  explicit TProjectInstanceSpine(TProjectFile* owner_);
  ~TProjectInstanceSpine() override;

  TSpineObject* Spine() const { return fSpine.get(); }
  // What the last load did, for `project info`: empty when nothing was tried.
  const std::u16string& LoadReport() const { return fLoadReport; }
  // The files the last load looked for and did not find (full names: the
  // skeleton, or each atlas name tried, the last "FOLDER/*.atlas" for the
  // folder's only atlas); they may still appear.
  const std::vector<std::u16string>& MissingFiles() const { return fMissingFiles; }
  bool SkeletonMissing() const { return !fMissingFiles.empty() && fMissingFiles.front() == fSpineFilename; }
  // The files the last load read (skeleton and atlas), full names.
  const std::vector<std::u16string>& UsedFiles() const { return fUsedFiles; }
  int TexturesLoaded() const { return fTexturesLoaded; }
  int TexturesFailed() const { return fTexturesFailed; }

  void Rebuild(TKinetraObject* obj, bool reload) override;
  void DrawSetup(TKinetraObject* obj) override;
  void Draw(TARGB8888CellDraw* destrender, const Matrix4& matrix, int alpha, int mulcolor, int addcolor,
            bool texfilter, bool camenable) override;
  void Update(float deltatime) override;

 private:
  void LoadSkeleton(const std::u16string& name, const std::u16string& atlas, bool reload);
  void SetSkeletonToRenderer(bool loaded);

  std::unique_ptr<TSpineObject> fSpine;
  std::u16string fSpineFilename, fAtlasChoice;
  bool fUpdateSafeFlag = false;
  std::u16string fLoadReport;
  std::vector<std::u16string> fMissingFiles, fUsedFiles;
  int fTexturesLoaded = 0;
  int fTexturesFailed = 0;
};

class TProjectInstanceNull : public TProjectInstance {
 public:
  explicit TProjectInstanceNull(TProjectFile* owner_);
  ~TProjectInstanceNull() override;

  TARGB8888* ImageTexture() const { return fImageTexture.get(); }

  void Rebuild(TKinetraObject* obj, bool reload) override;
  void Draw(TARGB8888CellDraw* destrender, const Matrix4& matrix, int alpha, int mulcolor, int addcolor,
            bool texfilter, bool camenable) override;

 private:
  std::unique_ptr<TARGB8888> fImageTexture;
  std::u16string fImageFilename;
};

class TProjectInstanceAny : public TProjectInstance {
 public:
  TProjectInstanceAny(TProjectFile* owner_, ObjectType objecttype_);
};
