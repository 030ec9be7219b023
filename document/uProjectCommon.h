// The editor document. TProjectFile is one open rig with its evaluator,
// selection, undo store, input presets and fired events; every edit of the
// user interface is one of its operations, which keep the rig-level objects
// and every animation's objects parallel, fix the selection and rebuild the
// drawable instances, or a field written through a TProjectEdit
// (uProjectEdit.h), which takes the undo snapshot. TProject holds the project
// files, the clipboard and the export formats. See README.md for the rules.
#pragma once

#include "Kinetra.h"
#include "KinetraState.h"
#include "uMemoryBlock.h"
#include "uProjectInstance.h"
#include "uUndoData.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum THandleMode : int { hmNone = 0, hmView = 1, hmSelect = 2, hmMove = 3, hmScale = 4, hmRotate = 5 };
enum TPreviewMode : int { pmEdit = 0, pmTest = 1 };

struct TSelectKey {
  int Layer = 0;
  int Key = 0;  // a key index, or -2 for the layer's previous key
};
using TSelectKeyArray = std::array<TSelectKey, 256>;

struct TProjectEventData {
  // Which event key fired: an identity to tell repeats apart, never a way into the rig.
  uintptr_t key = 0;
  bool ignition = false;
  float life = 0;
  std::u16string ID;
  std::array<std::u16string, 2> EventString;
  std::array<float, 2> EventFloat{};
};

// The settings-text key of a Spine object's chosen atlas file.
inline constexpr const char16_t* kAtlasSettingKey = u"atlas";

class TProjectFile {
 public:
  static constexpr int kMaxMultiKeys = 251;
  // The last frame a key can take (the rig file keeps 24 bits).
  static constexpr int kLastFrame = 16777215;

  explicit TProjectFile(TMemoryBlockPool& pool);
  ~TProjectFile();
  TProjectFile(const TProjectFile&) = delete;
  TProjectFile& operator=(const TProjectFile&) = delete;

  TKinetra& Anim() { return *fAnimationset; }
  TKinetraState& AnimState() { return *fAnimationState; }
  TMemoryBlockPool& Pool() { return fPool; }

  // ------------------------------------------------------------ selection
  int SelectObject() const { return fSelectObject; }
  int SelectAnimation() const { return fSelectAnimation; }
  int SelectLayer() const { return fPreviewMode == pmTest ? -1 : fSelectLayer; }
  int SelectKey() const { return fPreviewMode == pmTest ? -1 : fSelectKey; }
  void SetSelectObject(int v);
  void SetSelectAnimation(int v);
  void SetSelectLayer(int v);
  void SetSelectKey(int v);
  void CheckSelect(bool inspection);
  bool AddMultiSelect(int layerindex, int keyindex);
  void ClearMultiSelect();
  void SelectAllKey(bool prevkey);
  int MultiKeyCount() const { return fMultiKeyCount; }
  const TSelectKey& MultiKey(int i) const { return fMultiKeys[static_cast<size_t>(i)]; }
  bool MultiSelectMode() const { return fMultiSelectMode; }
  void SetMultiSelectMode(bool v) { fMultiSelectMode = v; }
  int SelectFrame() const { return fSelectFrame; }
  void SetSelectFrame(int v) { fSelectFrame = v; }
  double SelectTime() const { return double(fSelectFrame) / fAnimationset->Framerate(); }
  TPreviewMode PreviewMode() const { return fPreviewMode; }
  void SetPreviewMode(TPreviewMode v) { fPreviewMode = v; }

  TKinetraAnimation* CurrentAnimation() const;
  TKinetraObject* CurrentObject() const;
  TKinetraLayer* CurrentLayer() const;
  TKinetraKey* CurrentKey() const;
  TKinetraObject* CurrentReserveObject() const;
  TKinetraKey* GetKeyFromIndex(int layerindex, int keyindex) const;
  TKinetraKey* CurrentKeyCheck(LayerType layertype) const;

  // ------------------------------------------------------------ instances and runtime
  TProjectInstance* CurrentInstance() const;
  TProjectInstance* GetObjectInstance(int index) const;
  TKinetraStateInput* CurrentInputObject() const;
  TKinetraStateRenderer* CurrentRenderer() const;
  float GetObjectInputIndex(int objectindex, int inputindex) const;
  float GetObjectInputValue(int objectindex, float v) const;
  void RebuildInstance(bool reload);
  void ClearAllInstance();

  // ------------------------------------------------------------ structure edits
  void AddAnimation(int index);
  void CloneAnimation(int index);
  void DeleteAnimation(int index);
  void SwapAnimation(int index1, int index2);
  void ClearAllLayers(int index);
  void AddObject(int index, ObjectType objecttype);
  void CloneObject(int index);
  void DeleteObject(int index);
  void SwapObject(int index1, int index2);
  // Object > Clear: the rig-level object's settings back to their defaults.
  void ClearObject(int index);
  void AddLayer(int index, LayerType layertype);
  void DeleteLayer(int index);
  void SwapLayer(int index1, int index2);
  void MoveLayer(int index1, int index2);
  void ClearLayerKeys();

  // ------------------------------------------------------------ key edits
  int Addkey(int frame, bool canslide);
  // Key > Add of the editor: a key at the first free frame from `frame`,
  // selected, with its predecessor's content; then the snapshot. -1 when none.
  int InsertKey(int frame);
  void MoveKey(int addframe);
  void SlideKey(int addframe);
  void GridMoveKey(int grid);
  void GridSlideKey(int grid);
  void ClearMultiKeys();
  void DeleteMultiKeys();
  void UpdateGUIKey();

  // ------------------------------------------------------------ undo
  // Edits are made through TProjectEdit (uProjectEdit.h), which takes the snapshots.
  bool ExecuteUndo();
  bool ExecuteRedo();
  // Takes the undo step of the gesture under way (a drag, typing into a
  // field), if any: its edits so far become one step.
  void EndGesture();
  const TSingleUndo& UndoData() const { return fUndoData; }
  TSingleUndo& UndoData() { return fUndoData; }

  // ------------------------------------------------------------ handles
  static bool GetGUIHandleEnable(THandleMode mode, const TKinetraKey* key);
  static Vector3 GetGUIHandlePosition(const TKinetraKey* key);
  static Vector3 GetGUIHandleValue(THandleMode mode, const TKinetraKey* key);
  void SetGUIHandleValue(THandleMode mode, TKinetraKey* key, const Vector3& v);

  // ------------------------------------------------------------ lists for the windows
  TStringList GetObjectNameList(bool addnumber) const;
  TStringList GetObjectAliasNameList() const;
  TStringList GetSpineSkinList() const;
  TStringList GetSpineBoneList(TKinetraStateRenderer* renderer) const;
  TStringList GetPhysicsGroupList(const std::u16string& objecttarget) const;
  TStringList GetInstanceAnimationList() const;
  std::array<bool, 4> GetInstanceAnimationExists() const;

  // ------------------------------------------------------------ input values
  int MemoryInputValues(const std::u16string& objectname);
  void RestoreInputValues();
  void LoadInputValueFromObject(int objectindex);
  void SaveInputValueToObject(int objectindex);
  // False (with a warning) for a name the preset sidecar cannot keep.
  static bool UsablePresetName(const std::u16string& name);
  // The current instance's values as preset `name`; false when refused.
  bool AddInputPreset(const std::u16string& name);
  void LoadInputPreset(int index, int objectindex);
  TStringList& InputPreset() { return fInputPreset; }

  // ------------------------------------------------------------ events and time
  const std::vector<TProjectEventData>& EventList() const { return fEventList; }
  void ClearEventList() { fEventList.clear(); }
  void Update(float delta);

  // ------------------------------------------------------------ lifecycle and files
  void Clear();
  bool LoadFromBinary();
  // This file becomes a copy of `source` to evaluate at other times (its rig,
  // file name, selection and input values; no undo history, no presets), so
  // that nothing of the source's runtime moves. False when the source's rig
  // does not write; this file then holds an empty rig.
  bool LoadCopyOf(TProjectFile& source);
  // False when the rig or its presets could not be written (the old files stay).
  bool SaveToBinary();
  const std::u16string& Filename() const { return fFilename; }
  void SetFilename(const std::u16string& v);
  // The folder of Filename with a trailing "/", or the program's folder.
  std::u16string FilePath() const;
  std::u16string GetFilePath() const { return FilePath(); }
  std::u16string GetRelativeFilename(const std::u16string& filename_) const;
  // The property panel's "browse": the selected object's skeleton (Spine) or
  // image (null) becomes filename_, stored relative to the rig; then the
  // instances reload and the snapshot is taken.
  void SetObjectFile(const std::u16string& filename_);
  // The atlas of the current Spine object, named by its full path (empty: the
  // atlas is searched for again). It is kept, relative to the skeleton's
  // folder, as the line "atlas=NAME" of the object's settings text.
  void SetObjectAtlasFile(const std::u16string& filename_);
  bool Changed() const { return fChangeFlag; }
  void SetChanged(bool v) { fChangeFlag = v; }
  // A new rig `rigname` (unsaved) around one skeleton: its atlas searched for
  // beside it, one Spine object, the canvas fitted to the skeleton's bounds
  // with a margin, and one animation per skeleton animation whose 1-way layer
  // plays it looping at full weight; the first selected in edit mode, the
  // history starting there. False, with the reason shown and the open rig as
  // it was, when the skeleton does not load.
  bool NewFromSkeleton(const std::u16string& skeleton, const std::u16string& rigname);

 private:
  friend class TProjectEdit;
  // The outermost TProjectEdit opening and closing: a gesture's edits wait for
  // one snapshot when the gesture ends; any other edit takes its own at once.
  void OpenEdit(const void* gesture);
  void CommitEdit(const void* gesture);
  void EntryUndo();
  void OnStateEvent(const TKinetraStateEventData& data);
  bool RestoreUndoEntry(const TSingleUndoObjectBase& entry);
  void NewState();
  void BindRenderers();
  TProjectInstance* EnsureInstance(TKinetraObject& o);
  bool ValidAnimation(int i) const { return i >= 0 && i < fAnimationset->AnimationCount(); }
  bool ValidObject(int i) const { return i >= 0 && i < fAnimationset->ObjectCount(); }
  // The rig-level object at the selected index and its counterparts in every animation.
  std::vector<TKinetraObject*> SelectedObjectColumn() const;
  void InsertLayerAll(int index, LayerType layertype);

  TMemoryBlockPool& fPool;
  std::unique_ptr<TKinetra> fAnimationset;
  std::unique_ptr<TKinetraState> fAnimationState;
  int fSelectObject = -1;
  int fSelectAnimation = -1;
  int fSelectLayer = -1;
  int fSelectKey = -1;
  TSelectKeyArray fMultiKeys{};
  int fMultiKeyCount = 0;
  int fSelectFrame = 0;
  bool fMultiSelectMode = false;
  std::u16string fFilename;
  bool fChangeFlag = false;
  TPreviewMode fPreviewMode = pmEdit;
  std::vector<TProjectEventData> fEventList;
  TSingleUndo fUndoData;
  TUndoImageCache fUndoCache;
  int fEditDepth = 0;
  // The gesture whose edits still wait for their snapshot.
  const void* fGesture = nullptr;
  TStringList fInputPreset;
  int fRestoreOnjectIndex = -1;
  int fRestoreInputCount = 0;
  std::array<float, 16> fRestoreInputX{}, fRestoreInputY{};
};

class TProject {
 public:
  static constexpr const char* kExportFormatFile = "local_exportformat.txt";

  // With persistformats the export formats are loaded from and saved to
  // formatfile (by default "local_exportformat.txt" in the current folder).
  explicit TProject(bool persistformats = true, std::string formatfile = kExportFormatFile);
  ~TProject();
  TProject(const TProject&) = delete;
  TProject& operator=(const TProject&) = delete;

  TMemoryBlockPool& Pool() { return fPool; }
  int FileCount() const { return static_cast<int>(fFileList.size()); }
  TProjectFile* File(int i) const { return fFileList[static_cast<size_t>(i)].get(); }
  TProjectFile* Add();
  int SelectIndex() const { return fIndex; }
  void SetSelectIndex(int v);
  TProjectFile* CurrentFile() const;

  void CopyKey();
  void CopyLayer();
  void CopyAllLayers();
  void CopyAnimationset();
  bool PasteKey(bool multikey);
  bool PasteLayer();
  bool PasteAllLayers();
  bool PasteAnimationset();
  bool HasClipboardKey() const { return fKeyData != nullptr; }
  bool HasClipboardLayer() const { return fLayerData != nullptr; }
  bool HasClipboardAnimation() const { return fAnimationsetData != nullptr; }
  int ClipboardLayerCount() const { return static_cast<int>(fAllLayerData.size()); }

  TStringList& ExportFormatList() { return fExportFormatList; }
  bool LoadExportFormat(const std::string& filename, bool errordialog);
  bool SaveExportFormat(const std::string& filename, bool errordialog);
  TStringList ConvertExportFormat() const;

 private:
  // Declared first: the pool outlives every project file.
  TMemoryBlockPool fPool;
  std::vector<std::unique_ptr<TProjectFile>> fFileList;
  int fIndex = -1;
  std::unique_ptr<TKinetraKey> fKeyData;
  std::unique_ptr<TKinetraLayer> fLayerData;
  std::unique_ptr<TKinetraAnimation> fAnimationsetData;
  std::vector<std::unique_ptr<TKinetraLayer>> fAllLayerData;
  TStringList fExportFormatList;
  bool fPersistFormats;
  std::string fFormatFile;
};

// The first way an animation's objects or layers differ from the rig-level
// ones (the data inspection's text), or null when they are parallel.
const char16_t* StructureProblem(const TKinetra& rig);

// A file name the editor takes for a Spine skeleton (.json, .skel, .skel.bytes).
bool IsSkeletonFileName(const std::u16string& name);
// Where a rig made from `skeleton` goes by default: beside it, "hero.kinetra"
// for "hero.json", "hero.skel" or "hero.skel.bytes"; with `unused`, the first
// of "hero.kinetra", "hero-2.kinetra", ... that no file has.
std::u16string NewRigFileName(const std::u16string& skeleton, bool unused = false);

// The export-format template line with the input values of `instance`
// substituted for its placeholders.
std::u16string ConvertExportFormatLine(const std::u16string& line, const TProjectInstance& instance);
