// The rig model: keys, layers, objects, animations and the rig document with
// their binary records. Readers never let an error escape a record loader:
// they answer false or null, and the rig keeps the reason in LastError.
#pragma once

#include "KinetraMisc.h"
#include "uSharedBytes.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------- key storage

// Key objects live in size-class slabs that are kept and reused: loading a rig
// of a million keys then neither calls malloc per key nor faults in fresh
// pages each time. Slabs are asked for as huge pages where the system has them
// (a first load then takes one page fault per slab). Each thread takes and gives back blocks in batches, so the
// pool is safe to use from several threads. Empty slabs are kept up to
// kRetainedBytes and given back to the system beyond that or on Trim. Under
// AddressSanitizer the keys use plain new and delete instead, so that a use
// after free is still caught; the pool itself works the same there.
namespace TKinetraKeyPool {
constexpr size_t kSlabBytes = size_t(1) << 21;
constexpr size_t kMaxBlock = 256;
constexpr size_t kRetainedBytes = size_t(128) << 20;

// Blocks of up to kMaxBlock bytes come from the slabs, larger ones from the heap.
void* Allocate(size_t size);
void Release(void* p, size_t size);
// Gives every empty slab back to the system.
void Trim();

struct TStats {
  size_t slabs;       // slabs held, in use or empty
  size_t emptySlabs;  // of them, kept empty for reuse
  size_t blocks;      // blocks handed out (to callers or to the threads' batches)
};
TStats Stats();
}  // namespace TKinetraKeyPool

// ---------------------------------------------------------------- keys

// A key's fields are described once, in its class's table (KinetraKeyFields.h):
// the record, Clear and Assign are derived from it.
class TKinetraKey {
 public:
  virtual ~TKinetraKey() = default;
  TKinetraKey(const TKinetraKey&) = delete;
  TKinetraKey& operator=(const TKinetraKey&) = delete;

  LayerType GetLayerType() const { return fLayerType; }

  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

  int32_t Frame = 0;
  float PrevTrackAlpha = 1.0f;
  float CurrentTrackAlpha = 1.0f;
  EasingMode TrackAlphaEasing = 1;
  float TrackAlphaPower = 1.0f;
  bool IsPrevKey = false;
  bool DeleteFlag = false;
  int32_t GUIMark = 0;
  int32_t GUILine = 0;

  virtual void Clear();
  // Raises EKinetraError ("... : missmatch layer type.") for a source of another class.
  void Assign(const TKinetraKey& src);
  // What the timeline marks on the key, each class saying it; the base resets the marks.
  virtual void UpdateGUI(const TKinetraKey& next) = 0;
  virtual bool HasTransform() const { return false; }
  virtual bool CanMove() const { return false; }
  virtual bool CanRotate() const { return false; }
  virtual bool CanScale() const { return false; }
  virtual bool HasAlphaXY() const { return false; }
  virtual float GetAlphaX() const { return 0; }
  virtual float GetAlphaY() const { return 0; }
  virtual SplineKind GetAlphaSpline() const { return 0; }
  virtual void SetAlphaX(float) {}
  virtual void SetAlphaY(float) {}

  // Raises "CreateKeyFromLayerType : unsupport type." for types without a key class.
  static std::unique_ptr<TKinetraKey> CreateKeyFromLayerType(LayerType layertype, int32_t frame);
  // Reads the common key record; null on any error. The body is read by LoadFromBinary.
  static std::unique_ptr<TKinetraKey> CreateKeyFromBinary(TMemoryStream& ms, std::u16string_view head,
                                                          LayerType layertype);
  // The same with the head's hash worked out once by the caller.
  static std::unique_ptr<TKinetraKey> ReadKeyRecord(TMemoryStream& ms, const TKinetraMisc::TChunkHead& head,
                                                    LayerType layertype);
  // The common record, then the record of the key's class.
  void SaveToBinary(TMemoryStream& ms) const;
  // The record of the key's class, after the common one that made the key.
  bool LoadValuesFromBinary(TMemoryStream& ms);
  bool LoadFromBinary(TMemoryStream& ms) { return LoadValuesFromBinary(ms); }

  // Why saving this key would give a record our reader refuses; empty when fine.
  std::u16string SaveProblem() const;

 protected:
  // A key's type always names its class.
  explicit TKinetraKey(LayerType layertype) : fLayerType(layertype) {}

  LayerType fLayerType;
};

// The curve of a blend or a seek key, from X to Y over the key's span, shaped by
// its spline, easing and power: a blend key plays it as its track's alpha, a
// seek key as its track's time, and the members are named after that
// (BlendAlphaX, BlendAlphaY, BlendAlphaSpline, BlendAlphaEasing, BlendAlphaPower;
// SeekTimeX and so on).
#define KINETRA_KEY_CURVE(Name) \
  float Name##X = 0;            \
  float Name##Y = 0;            \
  SplineKind Name##Spline = 0;  \
  EasingMode Name##Easing = 1;  \
  float Name##Power = 1.0f
struct TKinetraBlendAlpha {
  KINETRA_KEY_CURVE(BlendAlpha);
};
struct TKinetraSeekTime {
  KINETRA_KEY_CURVE(SeekTime);
};
#undef KINETRA_KEY_CURVE

// Which Spine animation the track of a blend or a seek key plays, and how.
struct TKinetraAnimTrack {
  std::u16string Animation = u"none";
  bool AnimationAllowAlways = true;
  bool AnimationAdd = false;
  MixBlend AnimationMixBlend = anmAdd;  // one-track keys: anmReplace
  bool AnimationLoop = false;
  float AnimationMixDuration = -1.0f;
  float AnimationLoopBegin = 0;
  float AnimationLoopEnd = 0;
};

// The keys of the layers that drive Spine tracks: their track, then their
// Curve. Four is the family's four-track type; the other track counts derive
// from its class.
template <class Curve, LayerType Four>
class TKinetraAnimKey : public TKinetraKey, public TKinetraAnimTrack, public Curve {
 public:
  TKinetraAnimKey() : TKinetraAnimKey(Four) {}

  void Clear() override;
  void UpdateGUI(const TKinetraKey& next) override;
  bool HasAlphaXY() const override { return true; }
  float GetAlphaX() const override;
  float GetAlphaY() const override;
  SplineKind GetAlphaSpline() const override;
  void SetAlphaX(float v) override;
  void SetAlphaY(float v) override;

 protected:
  explicit TKinetraAnimKey(LayerType layertype) : TKinetraKey(layertype) {
    if (SpineTrackCount(layertype) == 1) AnimationMixBlend = anmReplace;
  }
};

// Serves anlAnimBlend4 and, through its subclasses, anlAnimBlend2 and anlAnimBlend1.
using TKinetraAnimBlend4Key = TKinetraAnimKey<TKinetraBlendAlpha, anlAnimBlend4>;
// Serves anlSeekBlend4 and, through its subclass, anlSeekBlend1.
using TKinetraSeekBlend4Key = TKinetraAnimKey<TKinetraSeekTime, anlSeekBlend4>;
extern template class TKinetraAnimKey<TKinetraBlendAlpha, anlAnimBlend4>;
extern template class TKinetraAnimKey<TKinetraSeekTime, anlSeekBlend4>;

class TKinetraAnimBlend2Key : public TKinetraAnimBlend4Key {
 public:
  TKinetraAnimBlend2Key() : TKinetraAnimBlend4Key(anlAnimBlend2) {}
};

class TKinetraAnimBlend1Key : public TKinetraAnimBlend4Key {
 public:
  TKinetraAnimBlend1Key() : TKinetraAnimBlend4Key(anlAnimBlend1) {}
};

class TKinetraSeekBlend1Key : public TKinetraSeekBlend4Key {
 public:
  TKinetraSeekBlend1Key() : TKinetraSeekBlend4Key(anlSeekBlend1) {}
};

// The transform fields shared by keys that move, scale and rotate.
class TKinetraKeyHasTransform : public TKinetraKey {
 public:
  Vector3 Position{0, 0, 0};
  Vector3 Scale{1, 1, 1};
  Vector3 Rotate{0, 0, 0};
  ::RotateOrder RotateOrder = anrPass;
  SplineKind TransSpline = 0;
  EasingMode TransformEasing = 1;
  float TransformPower = 1.0f;

  // Limits what the editor's handles produced; input-value references stay.
  virtual void EditHandleValueCheck();

 protected:
  using TKinetraKey::TKinetraKey;
};

class TKinetraTransformKey : public TKinetraKeyHasTransform {
 public:
  TKinetraTransformKey() : TKinetraKeyHasTransform(anlTransform) {}

  int32_t MulColor = 0xFFFFFF;
  int32_t TintColor = 0;
  float ColorAlpha = 1.0f;
  EasingMode ColorEasing = 1;
  float ColorPower = 1.0f;

  void UpdateGUI(const TKinetraKey& next) override;
  bool HasTransform() const override { return true; }
  bool CanMove() const override { return true; }
  bool CanRotate() const override { return true; }
  bool CanScale() const override { return true; }
};

class TKinetraEventKey : public TKinetraKey {
 public:
  TKinetraEventKey() : TKinetraKey(anlEvent) {}

  std::u16string ID = u"none";
  std::array<std::u16string, 2> EventString{};
  std::array<float, 2> EventFloat{0, 0};
  bool AllowAlways = true;
  bool IgnitionAlways = false;

  void UpdateGUI(const TKinetraKey& next) override;
};

class TKinetraPriorityKey : public TKinetraKey {
 public:
  TKinetraPriorityKey() : TKinetraKey(anlPriority) {}

  float Priority = 0;
  EasingMode PriorityEasing = 0;
  float PriorityPower = 1.0f;

  void UpdateGUI(const TKinetraKey& next) override;
};

class TKinetraStateKey : public TKinetraKey {
 public:
  TKinetraStateKey() : TKinetraKey(anlState) {}

  bool Enable = true;
  bool Visible = true;

  void UpdateGUI(const TKinetraKey& next) override;
};

class TKinetraPhysicsForceKey : public TKinetraKey {
 public:
  TKinetraPhysicsForceKey() : TKinetraKey(anlPhysicsForce) {}

  std::u16string ObjectTarget = u"self";
  std::u16string PhysicsTarget = u"none";
  Vector3 ForceVector{0, 0, 0};
  EasingMode ForceEasing = 1;
  float ForcePower = 1.0f;
  SplineKind ForceSpline = 0;
  float WiggleRatio = 0;
  float WiggleCycle = 5.0f;

  void UpdateGUI(const TKinetraKey& next) override;
};

// ---------------------------------------------------------------- layers

using TKinetraKeyList = std::vector<std::unique_ptr<TKinetraKey>>;

class TKinetraLayer {
 public:
  // Raises "CreateKeyFromLayerType : unsupport type." for types without a key class.
  explicit TKinetraLayer(LayerType layertype_);
  virtual ~TKinetraLayer() = default;
  TKinetraLayer(const TKinetraLayer&) = delete;
  TKinetraLayer& operator=(const TKinetraLayer&) = delete;

  static std::unique_ptr<TKinetraLayer> CreateFromLayerType(LayerType layertype);
  // Reads head, version, type, name and enable; null on any error.
  static std::unique_ptr<TKinetraLayer> CreateFromBinary(TMemoryStream& ms, std::u16string_view head);

  LayerType GetLayerType() const { return fLayerType; }
  TKinetraKeyList& KeyList() { return fKeyList; }
  const TKinetraKeyList& KeyList() const { return fKeyList; }
  int KeyCount() const { return static_cast<int>(fKeyList.size()); }
  TKinetraKey& Key(int index) const { return *fKeyList[index]; }
  TKinetraKey& PrevKey() const { return *fPrevKey; }

  std::u16string Name = u"unnamed";
  bool Enable = true;

  virtual void Clear();
  // Raises "TKinetraLayer.assign : missmatch layer type." for another layer type.
  virtual void Assign(const TKinetraLayer& src);

  void SaveToBinary(TMemoryStream& ms) const;
  bool LoadFromBinary(TMemoryStream& ms);
  void SaveReserveToBinary(TMemoryStream& ms) const;
  bool LoadReserveFromBinary(TMemoryStream&) { return true; }

  // The layer's key cap: a layer grows to 255 keys at most through AddKey.
  static constexpr int kMaxKeys = 255;
  void AddKey(int index, int32_t fps);
  void DeleteKey(int index);
  void ExecuteDeleteKey();
  void ClearKey(int index);
  void SortKey();
  int GetKeyIndex(int32_t frame) const;
  void StretchFramerate(int32_t oldframe, int32_t newframe);
  bool HasTransform() const { return fPrevKey->HasTransform(); }

  std::u16string SaveProblem(bool reserve) const;

 private:
  LayerType fLayerType;
  TKinetraKeyList fKeyList;
  std::unique_ptr<TKinetraKey> fPrevKey;
};

// ---------------------------------------------------------------- objects

// What the editor attaches to an object (its drawable instance); the object owns it.
class TKinetraUserObject {
 public:
  virtual ~TKinetraUserObject() = default;
};

using TKinetraLayerList = std::vector<std::unique_ptr<TKinetraLayer>>;

class TKinetraObject {
 public:
  explicit TKinetraObject(ObjectType objecttype) : fObjectType(objecttype), fRevision(NewRevision()) {}
  virtual ~TKinetraObject() = default;
  TKinetraObject(const TKinetraObject&) = delete;
  TKinetraObject& operator=(const TKinetraObject&) = delete;

  // Raises "AddObject : unsupport object : " + type name for anything but Spine, null and camera.
  static std::unique_ptr<TKinetraObject> CreateFromObjectType(ObjectType objecttype);
  static std::unique_ptr<TKinetraObject> CreateFromBinary(TMemoryStream& ms, std::u16string_view head);

  ObjectType GetObjectType() const { return fObjectType; }
  TKinetraLayerList& LayerList() { return fLayerList; }
  const TKinetraLayerList& LayerList() const { return fLayerList; }
  int LayerCount() const { return static_cast<int>(fLayerList.size()); }
  TKinetraLayer& Layer(int index) const { return *fLayerList[index]; }
  TStringList& InputPanelField() { return fInputPanelField; }
  const TStringList& InputPanelField() const { return fInputPanelField; }
  TStringList& SettingField() { return fSettingField; }
  const TStringList& SettingField() const { return fSettingField; }
  TKinetraUserObject* UserObject() const { return fUserObject.get(); }
  void SetUserObject(std::unique_ptr<TKinetraUserObject> o) { fUserObject = std::move(o); }
  // The change flag: set by Change(), cleared when either undo image is taken.
  // Each image still keeps its own validity (UndoData, ReserveUndoData).
  bool IsChanged() const { return fUndoRevision != fRevision && fReserveUndoRevision != fRevision; }
  // Whoever edits an object, its layers or its keys calls Change(): the undo
  // images and the runtime's sampling copies are refreshed from it.
  void Change() { fRevision = NewRevision(); }
  // A stamp that no other object and no other state of this one ever had:
  // equal stamps mean the same object, unchanged.
  uint64_t Revision() const { return fRevision; }
  // Moves whenever any object anywhere takes a new stamp: while it stands
  // still, no object changed.
  static uint64_t StampClock();
  // Cached per-animation and rig-level records, each refreshed when the object
  // changed after that image was taken: taking one never makes the other stale.
  const TRecordImage& UndoData();
  // Takes bytes that equal this object's SaveToBinary output as its cached
  // record (after a load from exactly those bytes), sharing them.
  void AdoptUndoData(TSharedBytes bytes);
  const TMemoryStream& ReserveUndoData();

  std::u16string Name = u"unnamed";
  std::u16string AliasName;
  bool Enable = true;
  bool Visible = true;
  Vector3 Offset{0, 0, 0};
  Vector3 Scale{1, 1, 1};
  int32_t ParentObjectIndex = -1;
  std::u16string ParentBoneName = u"none";
  float DrawPriority = 0;

  // The common settings and the class's own follow the tables of
  // KinetraObjectFields.h.
  bool LoadSettingFromBinary(TMemoryStream& ms);
  void SaveSettingToBinary(TMemoryStream& ms) const;
  void Clear(bool keeplayer);
  // Raises "TKinetraObject.assign : missmatch object type." for another object type.
  void Assign(const TKinetraObject& src, bool layerdatacopy);
  void ChangeBasePath(const std::u16string& oldpath, const std::u16string& newpath);

  bool LoadFromBinary(TMemoryStream& ms);
  void SaveToBinary(TMemoryStream& ms) const;
  bool LoadReserveFromBinary(TMemoryStream& ms);
  void SaveReserveToBinary(TMemoryStream& ms) const;

  std::u16string SaveProblem(bool reserve) const;

 protected:
  ObjectType fObjectType;
  uint64_t fRevision;
  TKinetraLayerList fLayerList;
  TStringList fInputPanelField;
  TStringList fSettingField;
  std::unique_ptr<TKinetraUserObject> fUserObject;
  // The object's revision each image was taken at (0: none yet).
  uint64_t fUndoRevision = 0;
  uint64_t fReserveUndoRevision = 0;
  TRecordImage fUndoData;
  TMemoryStream fReserveUndoData;

 private:
  friend class TKinetraAnimation;
  friend class TKinetra;
  static uint64_t NewRevision();
  // The layer list of either record: a count, then each layer's own head and `load`.
  bool LoadLayersFromBinary(TMemoryStream& ms, std::u16string_view head, bool (TKinetraLayer::*load)(TMemoryStream&));
  void SaveHeadToBinary(TMemoryStream& ms, std::u16string_view head) const;
};

class TKinetraSpineObject : public TKinetraObject {
 public:
  TKinetraSpineObject() : TKinetraObject(anoSpine) {}

  std::u16string SpineFilename;
  float MixDuration = 0.25f;
  bool PreMultiplyAlpha = false;
  float BaseScale = 1.0f;
  std::u16string DefaultSkin = u"default";
};

class TKinetraNullObject : public TKinetraObject {
 public:
  TKinetraNullObject() : TKinetraObject(anoNull) {}

  std::u16string ImageFilename;
};

class TKinetraCameraObject : public TKinetraObject {
 public:
  TKinetraCameraObject() : TKinetraObject(anoCamera) {}

  Vector3 RotateOffset{0, 0, 0};
  float AreaBegin = 0;
  float AreaEnd = 0;
};

// ---------------------------------------------------------------- animations

using TKinetraObjectList = std::vector<std::unique_ptr<TKinetraObject>>;

class TKinetraAnimation {
 public:
  TKinetraAnimation() = default;
  TKinetraAnimation(const TKinetraAnimation&) = delete;
  TKinetraAnimation& operator=(const TKinetraAnimation&) = delete;

  TKinetraObjectList& ObjectList() { return fObjectList; }
  const TKinetraObjectList& ObjectList() const { return fObjectList; }
  int ObjectCount() const { return static_cast<int>(fObjectList.size()); }
  TKinetraObject& Object(int index) const { return *fObjectList[index]; }
  int32_t LoopBeginFrame() const { return fLoopBeginFrame; }
  int32_t LoopEndFrame() const { return fLoopEndFrame; }
  void SetLoopBeginFrame(int32_t frame);
  void SetLoopEndFrame(int32_t frame);
  // True while the undo image is older than the animation or one of its objects.
  bool IsChanged() const;
  void Change() { fRevision = TKinetraObject::NewRevision(); }
  const TRecordImage& UndoData();
  // Loads the animation from its own undo image (the bytes UndoData gave) and
  // keeps those bytes, shared and not copied, as the image of it and of its
  // objects, so restoring a snapshot costs one load and no save. False when
  // the record does not load.
  bool LoadUndoImage(const TSharedBytes& record);

  std::u16string Name = u"unnamed";
  std::u16string PreviewBaseAnimation;
  bool LoopEnable = false;

  void Clear(bool keepobject);
  void Assign(const TKinetraAnimation& src);
  bool CheckSameType(const TKinetraAnimation* src) const;
  double GetLoopedFrame(double frame) const;

  bool LoadFromBinary(TMemoryStream& ms);
  // Not const: in undo mode the objects' cached records are refreshed and copied in.
  void SaveToBinary(TMemoryStream& ms, bool undomode);

  std::u16string SaveProblem() const;

 private:
  TKinetraObjectList fObjectList;
  int32_t fLoopBeginFrame = 0;
  int32_t fLoopEndFrame = 0;
  uint64_t fRevision = TKinetraObject::NewRevision();
  // Reads the head of an animation record into this animation, emptied.
  bool LoadHead(TMemoryStream& ms, int32_t& count);
  // What the undo image was taken from: the animation's revision and its
  // objects' revisions, which no other object ever has (an object's own image
  // may be refreshed by someone else in between, so its validity says nothing here).
  uint64_t fUndoRevision = 0;
  std::vector<uint64_t> fUndoObjects;
  TRecordImage fUndoData;
};

// ---------------------------------------------------------------- the rig

using TKinetraAnimationList = std::vector<std::unique_ptr<TKinetraAnimation>>;

class TKinetra {
 public:
  static constexpr int32_t kFileVersion = 42;
  // The first bytes of every rig file: a reader may stop at them when they differ.
  static constexpr std::string_view kFileMagic{"kinetra\0", 8};
  // How many records of each list our reader takes back.
  static constexpr int kMaxItems = 255;

  TKinetra();
  TKinetra(const TKinetra&) = delete;
  TKinetra& operator=(const TKinetra&) = delete;

  TKinetraAnimationList& AnimationList() { return fAnimationList; }
  const TKinetraAnimationList& AnimationList() const { return fAnimationList; }
  int AnimationCount() const { return static_cast<int>(fAnimationList.size()); }
  TKinetraAnimation& Animation(int index) const { return *fAnimationList[index]; }
  TKinetraObjectList& ObjectList() { return fObjectList; }
  const TKinetraObjectList& ObjectList() const { return fObjectList; }
  int ObjectCount() const { return static_cast<int>(fObjectList.size()); }
  TKinetraObject& Object(int index) const { return *fObjectList[index]; }
  int32_t Framerate() const { return fFramerate; }
  void SetFramerate(int32_t fps) { fFramerate = fps; }
  TStringList& UserMemo() { return fUserMemo; }
  const TStringList& UserMemo() const { return fUserMemo; }
  int32_t LoadVersion() const { return fLoadVersion; }
  const std::u16string& LastError() const { return fLastError; }
  bool IsChanged() const { return fUndoRevision != fRevision; }
  void Change() { fRevision = TKinetraObject::NewRevision(); }
  const TMemoryStream& UndoData();

  Vector3 Offset{0, 0, 0};
  Vector3 Size{0, 0, 0};

  void Clear(bool keepobject);
  void StretchFramerate(int32_t oldframe, int32_t newframe);
  int Search(const std::u16string& animationname) const;
  std::array<Vector3, 8> GetSizeArea() const;

  // Never throws; on false LastError tells why.
  bool LoadFromBinary(TMemoryStream& ms, bool undomode);
  // Refuses (answers false, writes nothing, LastError tells why) a rig that our
  // own reader would not take back: over-long strings, lists over 255 items,
  // values outside the reader's strict bounds.
  bool SaveToBinary(TMemoryStream& ms, bool undomode);
  // The first reason SaveToBinary would refuse; empty when the rig can be saved.
  std::u16string SaveProblem(bool undomode) const;

 private:
  TKinetraAnimationList fAnimationList;
  TKinetraObjectList fObjectList;
  int32_t fFramerate = 30;
  TStringList fUserMemo;
  int32_t fLoadVersion = kFileVersion;
  std::u16string fLastError;
  uint64_t fRevision = TKinetraObject::NewRevision();
  uint64_t fUndoRevision = 0;
  TMemoryStream fUndoData;
};
