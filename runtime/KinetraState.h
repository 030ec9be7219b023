// The rig runtime: plays a rig from input values. One TKinetraState per rig;
// numbered tracks each play one animation, one input per rig object holds the
// values that keys read, and one renderer per object (bound by the host)
// receives the results. Nothing here knows an editor, a window or a drawing
// surface, so a game can link this library with rig/ and spine/ alone.
#pragma once

#include "Kinetra.h"
#include "KinetraMisc.h"
#include "KinetraPhysicsGroup.h"

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class TKinetraState;
class TKinetraStateTrack;
namespace KinetraSamplePlan {
class Plan;
struct Firing;
struct Action;
}

// ---------------------------------------------------------------------------
// Renderers

// The runtime's view of one object as something drawable. The evaluator writes
// the object's results into the public fields and drives what only the kind of
// object can do through the virtual operations, which do nothing here.
class TKinetraStateRenderer {
 public:
  TKinetraStateRenderer();
  virtual ~TKinetraStateRenderer();
  TKinetraStateRenderer(const TKinetraStateRenderer&) = delete;
  TKinetraStateRenderer& operator=(const TKinetraStateRenderer&) = delete;

  ObjectType GetObjectType() const { return fObjectType; }
  std::vector<std::unique_ptr<TPhysicsGroup>>& PhysicsGroups() { return fPhysicsGroups; }

  // The designed priority dominates; between equal priorities the larger z
  // sorts first.
  double GetPrioritySortValue() const;

  virtual void Clear();
  virtual void Update(double deltatime, double deltaphysics);
  virtual void SetupPhysics(const TStringList& setting);
  virtual void PreparePhysics();
  virtual void AppeasePhysics();
  // A teleport (a seek): the object's own physics forgets its motion instead of
  // reacting to the jump.
  virtual void ResetPhysicsConstraints();
  virtual void AddPhysicsForce(const std::u16string& target, double x, double y, double z);
  virtual void ApplyPhysics(double deltatime);
  virtual void SetAnimation(int trackindex, int usetrack, const std::u16string& basename, bool loop,
                            bool addanim, MixBlend trackmix, float duration, bool seekmode,
                            float loopbegin, float loopend);
  virtual void SetTrackBlendAlpha(int trackindex, int usetrack, float alpha1, float alpha2,
                                  float alpha3, float alpha4, bool exists);
  virtual void SetTrackSeekTime(int trackindex, int usetrack, float time1, float time2, float time3,
                                float time4, bool exists);
  virtual void SetMixDuration(float duration);
  virtual void SetSkin(const std::u16string& skinname);
  virtual Matrix4 GetBoneMatrix(const std::u16string& bonename);

  ObjectType StateInputObjectType = anoAny;
  bool RendererEnable = true;
  bool RendererVisible = true;
  bool RendererInheritedEnable = true;
  bool RendererInheritedVisible = true;
  float DrawPriorityZ = 0;
  float DrawPriorityDesign = 0;
  Vector3 TransPosition;
  Matrix4 TransMatrix;
  Matrix4 CameraMatrix;
  FloatColor TransColor{1, 1, 1, 1};
  FloatColor TintColor{1, 0, 0, 0};
  Matrix4 PhysicsExternalMatrix;

 protected:
  ObjectType fObjectType = anoAny;

 private:
  std::vector<std::unique_ptr<TPhysicsGroup>> fPhysicsGroups;
};

class TKinetraStateNullRenderer : public TKinetraStateRenderer {
 public:
  TKinetraStateNullRenderer();
};

class TKinetraStateAnyRenderer : public TKinetraStateRenderer {
 public:
  explicit TKinetraStateAnyRenderer(ObjectType objecttype_);
};

// ---------------------------------------------------------------------------
// Inputs

// The input values of one object: 32 gliding slots (16 x/y pairs) that keys
// read through input-value references.
class TKinetraStateInput {
 public:
  TKinetraStateInput(TKinetraObject* o, int valuelength);

  void Clear();
  int ValueCount() const { return fValueCount; }
  void SetValueCount(int n);
  TKinetraObject* ObjectData() const { return fObjectData; }
  ObjectType GetObjectType() const;

  float GetValue(int index) const;
  void SetValue(int index, EasingMode mode, float value, float duration, float beta);
  void SetDefaults(EasingMode mode, float duration, float beta);
  // Reads the object's input-definition lines (names, defaults, scales).
  void SetupDefault(const TKinetraObject* reserveobj);
  void Update(double deltatime);
  // A stored value of 65536 + n stands for slot n; anything below is itself.
  float ConvertSpecialFloat(float v) const { return SlotValue(Values.data(), fValueCount, v, SlotOf(v)); }
  // The same over a slot table the caller holds, with the slot worked out
  // beforehand (sampling takes it from its plan): a slot past the count reads 0.
  static float SlotValue(const EasingData* values, int count, float v, int slot) {
    return slot < 0 ? v : slot < count ? values[slot].Value : 0.0f;
  }
  // The slot a stored value refers to, or -1 for a plain value. The slot is
  // floor(v - 65536 + 0.5); that is at least 0.5, so truncation is the floor.
  // Slots past any count an input can have are held at INT_MAX.
  static int SlotOf(float v) {
    if (!(v >= kInputValueBase)) return -1;
    const double x = static_cast<double>(v) - kInputValueBase + 0.5;
    return x < 2147483647.0 ? static_cast<int>(x) : 2147483647;
  }

  void* UserObject = nullptr;
  TKinetraStateRenderer* Renderer = nullptr;
  std::vector<EasingData> Values;
  std::vector<float> DefaultValues;
  std::vector<float> DefaultScales;
  std::vector<std::u16string> ValueNames;

 private:
  int fValueCount = 0;
  TKinetraObject* fObjectData;
};

// ---------------------------------------------------------------------------
// Tracks

// The slots of a track layer's values. A transform layer fills all sixteen;
// blend and seek layers hold x and y, a priority layer its priority, a state
// layer enable and visible, a physics force layer its x, y and z.
namespace TrackSlot {
enum : int {
  PositionX, PositionY, PositionZ,
  ScaleX, ScaleY, ScaleZ,
  RotateX, RotateY, RotateZ,
  Alpha,
  MultiplyR, MultiplyG, MultiplyB,
  TintR, TintG, TintB,
  Count,
  X = 0, Y = 1, Z = 2,
  Priority = 0,
  Enable = 0, Visible = 1,
};
// Across tracks, scale, alpha and multiply combine by multiplying; the others add.
constexpr bool Multiplies(int slot) { return (slot >= ScaleX && slot <= ScaleZ) || (slot >= Alpha && slot <= MultiplyB); }
}  // namespace TrackSlot

using TTrackValues = std::array<float, TrackSlot::Count>;

// One layer of one object as a track last sampled it, with the values it held
// before the track was last reset (the start of a cross-mix).
class TKinetraStateTrackLayer {
  // Laid out for the evaluation, which reads every layer of every track each
  // frame: the type, the alphas and the values first, the strings last.
  LayerType fLayerType;

 public:
  explicit TKinetraStateTrackLayer(LayerType layertype_);

  LayerType GetLayerType() const { return fLayerType; }
  void Clear(bool clearprevious);
  static void ClearValues(TTrackValues& values, LayerType type);

  void SaveToBinary(TMemoryStream& ms) const;
  bool LoadFromBinary(TMemoryStream& ms);

  bool IsPass = false;
  // The key sampling stood on last time, and the window of positions (floors
  // of frames) for which it stays the key, while the keys are those of the
  // plan numbered KeyHintPlan. Never saved: a snapshot starts without it.
  int32_t KeyHint = -1;
  uint64_t KeyHintPlan = 0;
  int64_t KeyHintFrom = 0, KeyHintTo = 0;
  ::RotateOrder RotateOrder = anrPass;
  float PrevTrackAlpha = 1;
  float CurrentTrackAlpha = 1;
  TTrackValues Values{};
  TTrackValues pValues{};
  float pPrevTrackAlpha = 1;
  float pCurrentTrackAlpha = 1;
  ::RotateOrder pRotateOrder = anrPass;
  std::u16string String1;
  std::u16string String2;
};

class TKinetraStateTrackObject {
 public:
  explicit TKinetraStateTrackObject(const TKinetraObject* data);

  int LayerCount() const { return static_cast<int>(fLayerList.size()); }
  TKinetraStateTrackLayer* Layer(int i) {
    return i >= 0 && i < LayerCount() ? &fLayerList[i] : nullptr;
  }
  std::span<TKinetraStateTrackLayer> Layers() { return fLayerList; }
  ObjectType GetObjectType() const { return fObjectType; }
  void Clear(bool clearprevious);

  void SaveToBinary(TMemoryStream& ms) const;
  bool LoadFromBinary(TMemoryStream& ms);

 private:
  // Held by value: the evaluator walks them every frame.
  std::vector<TKinetraStateTrackLayer> fLayerList;
  ObjectType fObjectType;
};

// One playing animation: its clock, fades and per-object sampled layers.
class TKinetraStateTrack {
 public:
  static constexpr double kNeverClear = 1048576;

  TKinetraStateTrack(TKinetra* data, int animindex);

  void Rebuild();
  void Clear();
  void Reset(bool clearprevious);
  void Fadein(EasingMode mode, float value, float duration, float beta);
  void Fademix(EasingMode mode, float duration, float beta);
  void Fadeout(EasingMode mode, float duration, float beta);
  void Update(double deltaframe);

  void SaveToBinary(TMemoryStream& ms) const;
  bool LoadFromBinary(TMemoryStream& ms, int ver);

  int ObjectCount() const { return static_cast<int>(fObjectList.size()); }
  TKinetraStateTrackObject* Object(int i) {
    return i >= 0 && i < ObjectCount() ? fObjectList[i].get() : nullptr;
  }
  // The playing animation, null when the index is out of range.
  TKinetraAnimation* Animation() const;
  bool IsSelfClear() const { return SelfClearLimit < 0.000001f; }

  int AnimationsetIndex = -1;
  double PlayFrame = -1;
  int PrevPlayFrame = -1;
  double SelfClearLimit = kNeverClear;
  double PlaySpeed = 1;
  bool Pause = false;
  bool Enable = true;
  bool DisableLoop = false;
  EasingData TrackAlphaEase;
  EasingData MixAlphaEase;

 private:
  TKinetra* fData;
  std::vector<std::unique_ptr<TKinetraStateTrackObject>> fObjectList;
};

// ---------------------------------------------------------------------------
// The evaluator

struct TKinetraStateObjectCache {
  Matrix4 Matrix;
  bool InheritedEnable = false;
  bool InheritedVisible = false;
  float DrawPriority = 0;
  FloatColor TransColor;
  FloatColor TintColor;
  int CamMatrixIndex = 0;
};

struct TKinetraStateEventData {
  bool Ignition = false;
  TKinetraStateInput* Input = nullptr;
  TKinetraStateTrack* Track = nullptr;
  const TKinetraEventKey* Key = nullptr;
  std::u16string Id;
  std::array<std::u16string, 2> Strings;
  std::array<float, 2> Floats{};
};

using TKinetraStateEventCallback =
    std::function<void(TKinetraState& state, const TKinetraStateEventData& data)>;

class TKinetraState {
 public:
  static constexpr int kMaxTracks = 256;
  static constexpr int kInputSlots = 32;

  // Raises EKinetraError for a null rig.
  explicit TKinetraState(TKinetra* data);
  ~TKinetraState();
  TKinetraState(const TKinetraState&) = delete;
  TKinetraState& operator=(const TKinetraState&) = delete;

  TKinetra* Data() const { return fData; }
  void Rebuild();

  int ObjectCount() const;
  int TrackCount() const { return static_cast<int>(fTrackList.size()); }
  // Rebuilds first when the rig's object count no longer matches the inputs.
  int InputCount();
  TKinetraStateInput* Input(int index);
  TKinetraStateTrack* Track(int index);
  const std::vector<int>& ObjectUpdateOrder() const { return fObjectUpdateOrder; }
  const TKinetraStateObjectCache* ObjectCache(int index) const;

  TKinetraStateTrack* EntryTrack(int trackindex, int animindex, bool reset);
  TKinetraStateTrack* EntryTrack(int trackindex, const std::u16string& animname, bool reset);
  TKinetraStateTrack* EntryTrackFade(int trackindex, int animindex, float duration,
                                     EasingMode mode, float beta);
  TKinetraStateTrack* EntryTrackFade(int trackindex, const std::u16string& animname,
                                     float duration, EasingMode mode, float beta);
  void ClearTrack(int trackindex);
  // The fading track, or null when there was none or it was cleared at once.
  TKinetraStateTrack* ClearTrackFade(int trackindex, EasingMode mode, float duration, float beta);
  void ClearTracks();
  int UsageTrackCount() const;

  void Update(double deltatime, bool updateonce = false, bool seekmode = false);
  // True when the seek went backward and replayed from the start.
  bool Seek(int targettrackindex, double time, bool framegrid);

  void UpdatePhysics(double deltatime);
  void AppeasePhysics();
  void ResetPhysicsConstraints();
  void SetupPhysics();

  void ClearObjects();
  Matrix4 GetAlignMatrix() const;

  void SaveToBinary(TMemoryStream& ms);
  bool LoadFromBinary(TMemoryStream& ms);
  // Why the last LoadFromBinary answered false.
  const std::u16string& LastError() const { return fLastError; }

  void SetOnEvent(TKinetraStateEventCallback cb) { fEventCallback = std::move(cb); }

  Matrix4 RootMatrix;
  bool AlignEnabled = false;
  float AlignX = 0;
  float AlignY = 0;
  float AlignZ = 0;

 private:
  void MakeRoom(int n);
  // The sampling copy of the track's animation, made again when the rig changed.
  std::shared_ptr<const KinetraSamplePlan::Plan> PlanFor(const TKinetraStateTrack& track);
  // Key k (-1: the previous key) of layer j of object g in the track's
  // animation, or null when the rig no longer has it.
  const TKinetraKey* RigKey(const TKinetraStateTrack& track, int g, int j, int k) const;
  // The parent to follow, or -1 (none, out of range, itself, or on a loop).
  int ParentOf(int g) const;
  void FireKeys(TKinetraStateTrack& track, bool first, bool seekmode);
  void FireKey(TKinetraStateTrack& track, const KinetraSamplePlan::Firing& e,
               const KinetraSamplePlan::Action& a, TKinetraStateTrackLayer& tl, LayerType type,
               bool seekmode);
  // What the key traits are handed while one track is sampled, and while the
  // tracks of one object are summed (KinetraKeyTraits.h).
  struct Sampler;
  struct Evaluation;
  void SampleTracks(bool first, bool seekmode);
  void SampleTrack(TKinetraStateTrack& track, bool first, bool seekmode);
  void EvaluateObjects(double dt);
  void CameraPass();
  void AdvanceInputs(double dt);
  void ForceToNamedObjects(const std::u16string& objecttarget,
                           const std::u16string& physicstarget, double x, double y, double z);
  void RaiseEvent(TKinetraStateTrack& track, int objectindex, const TKinetraEventKey& key,
                  bool ignition);

  TKinetra* fData;
  std::vector<std::unique_ptr<TKinetraStateTrack>> fTrackList;
  std::vector<std::unique_ptr<TKinetraStateInput>> fInputList;
  std::vector<int> fObjectUpdateOrder;
  TKinetraStateEventCallback fEventCallback;
  std::vector<TKinetraStateObjectCache> fObjectCache;
  std::u16string fLastError;
  // Scratch for Rebuild's depth sort, kept to avoid reallocating.
  std::vector<double> fDepths;
  // Scratch of EvaluateObjects: the tracks taking part for the current object.
  struct TrackView {
    std::span<TKinetraStateTrackLayer> layers;  // of the object in this track
    bool hasAnimation, mixDone;
    float mix, alpha;  // the track's mix and track alpha values
  };
  std::vector<TrackView> fTrackViews;
  // Per animation index; see PlanFor.
  std::vector<std::shared_ptr<const KinetraSamplePlan::Plan>> fPlans;
};
