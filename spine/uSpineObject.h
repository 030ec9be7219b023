// TSpineObject: one loaded Spine skeleton with its animation state. It plays
// animations on numbered tracks and hands the posed skeleton to the host as
// textured polygons; it never draws and never owns textures.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AnimationState.h"
#include "KinetraTypes.h"
#include "Skeleton.h"
#include "SkeletonClipping.h"
#include "SpineData.h"

class TMemoryStream;

struct PolygonData {
  Vector3 V[4];
  struct {
    float u = 0, v = 0;
  } UV[4];
  int Point = 0;
};

class TSpineObject {
 public:
  enum TextureFilter { spTexPass, spTexPoint, spTexLinear, spTexLinearPoint, spTexPointLinear, spTexMax };
  enum BlendMode {
    spBlnPass,
    spBlnAlpha,
    spBlnScreen,
    spBlnModulate,
    spBlnAbs,
    spBlnHigh,
    spBlnLow,
    spBlnAdd,
    spBlnSub,
    spBlnSubNot,
    spBlnExclusion,
    spBlnOverlay,
    spBlnHardlight,
    spBlnLinearlight,
    spBlnPinlight,
    spBlnMax
  };
  enum TrackBlendMode { spTrkBlendPass, spTrkBlendRep, spTrkBlendAdd, spTrkBlendMax };

  using TAnimationEvent = std::function<void(const std::u16string& s)>;
  using TLoadEvent = std::function<std::unique_ptr<TMemoryStream>(const std::u16string& f)>;
  using TDrawPolygonEvent =
      std::function<void(const Matrix4& matrix, const PolygonData& poly, void* render, void* texture, float pri,
                         int alpha, int mulcolor, int addcolor, BlendMode blend, TextureFilter texfilter,
                         bool premultiplyalpha)>;
  using TCreateTextureEvent = std::function<void(kspine::AtlasPage* atlaspage, const std::u16string& filename)>;
  using TFreeTextureEvent = std::function<void(void* texture)>;

  TSpineObject();
  ~TSpineObject();
  TSpineObject(const TSpineObject&) = delete;
  TSpineObject& operator=(const TSpineObject&) = delete;

  // Hands the runtime this class's texture routines; call once at start-up.
  static void ImplementRuntime();

  void Init() { Clear(); }
  void Clear();
  bool Loaded() const { return FAnimation != nullptr; }

  // `_path` is a directory ending in a separator. On false, LastError() says why.
  bool LoadFromFile(const std::u16string& _path, const std::u16string& _atlas, const std::u16string& _skeleton);
  const std::u16string& LastError() const { return FLastError; }

  void SetDefaultMix(int time);
  int DefaultMix() const { return FDefaultMix; }
  void SetMixAnimation(const std::u16string& _from, const std::u16string& _to, int time);
  // Track numbers run from 0 to kTrackCount - 1: enough for every layer of a
  // rig object (255 layers of up to 4 tracks), and a bound on what one call
  // can make the animation state allocate.
  static constexpr int kTrackCount = 1024;
  kspine::TrackEntry* SetAnimation(int track, const std::u16string& name, bool loop,
                                   TrackBlendMode blend = spTrkBlendRep, float alpha = 1);
  kspine::TrackEntry* AddAnimation(int track, const std::u16string& name, bool loop, int delay,
                                   TrackBlendMode blend = spTrkBlendRep, float alpha = 1);
  void ClearAnimation();
  kspine::TrackEntry* GetCurrentTrackEntry(int track) const;
  std::u16string GetCurrentAnimationName(int track) const;
  void SetTrackBlendMode(int track, TrackBlendMode blend);
  void SetTrackAlpha(int track, float alpha);
  int SearchAnimationByName(const std::u16string& name) const;
  std::vector<std::u16string> GetAnimationNameList() const;

  void UpdateSec(float deltatime, bool eventskip);
  void UpdateMSec(float deltatime, bool eventskip) { UpdateSec(deltatime / 1000, eventskip); }
  void Apply();
  void Draw3D(void* RenderOwner, const Matrix4& pmatrix, float Zpers, float pri, int alpha, int mulcolor,
              int addcolor, BlendMode blend, TextureFilter texfilter);

  // The slot whose attachment is being handed to OnDrawPolygon (null outside Draw3D).
  const kspine::Slot* DrawingSlot() const { return FDrawingSlot; }

  void SaveToStream(TMemoryStream& ss) const;
  bool LoadFromStream(TMemoryStream& ss);

  float Speed() const { return FPlaySpeed; }
  void SetSpeed(float v) { FPlaySpeed = v; }
  bool PreMultiplyAlpha = false;
  float XScale = 1, YScale = 1;
  // The physics mode of later world-transform updates (4.2 physics constraints).
  kspine::Physics PhysicsMode = kspine::Physics::Update;
  TAnimationEvent OnEvent;
  TLoadEvent OnLoad;
  TDrawPolygonEvent OnDrawPolygon;
  TCreateTextureEvent OnCreateTexture;
  TFreeTextureEvent OnFreeTexture;

  kspine::Atlas* Atlas() const { return FAtlas.get(); }
  const kspine::SkeletonData* SkeletonData() const { return FSkeletonData.get(); }
  kspine::AnimationStateData* AnimationData() const { return FAnimationData.get(); }
  kspine::AnimationState* Animation() const { return FAnimation.get(); }
  kspine::Skeleton* Skeleton() const { return FSkeleton.get(); }

 private:
  std::unique_ptr<TMemoryStream> ReadInput(const std::u16string& name);
  void Emit(kspine::Slot& slot, const kspine::Attachment& att, void* RenderOwner, const Matrix4& pmatrix, float pri,
            const float rgba[4], const float dark[3], BlendMode blend, TextureFilter texfilter);
  void GrowComputeBuffer(size_t floats);
  static void CreateTexture(kspine::AtlasPage* page, const char* path);
  static void DisposeTexture(kspine::AtlasPage* page);

  std::unique_ptr<kspine::Atlas> FAtlas;
  std::unique_ptr<kspine::SkeletonData> FSkeletonData;
  std::unique_ptr<kspine::AnimationStateData> FAnimationData;
  std::unique_ptr<kspine::AnimationState> FAnimation;
  std::unique_ptr<kspine::Skeleton> FSkeleton;
  std::unique_ptr<kspine::SkeletonClipping> FClipper;
  float FPlaySpeed = 1;
  int FDefaultMix = 100;
  std::vector<float> FComputeBuffer;
  // A sequence frame's geometry, kept between frames for its storage.
  float FFrameOffset[8] = {}, FFrameUVs[8] = {};
  std::unique_ptr<kspine::MeshAttachment> FFrameMesh;
  std::u16string FLastError;
  const kspine::Slot* FDrawingSlot = nullptr;
};
