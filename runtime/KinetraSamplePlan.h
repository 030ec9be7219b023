// The runtime's own copy of what sampling and key firing read from one
// animation: per layer its type, flags and keys, per key only the fields the
// evaluator uses, packed by layer type in the order the evaluator walks them,
// and what can be worked out once instead of every frame (input slots, fields
// that cannot move, numbered easing curves, the keys that fire at each frame
// and what each does). The rig keeps each key as its own heap object with
// editor state around it; playing eight tracks of a large rig reads tens of
// thousands of them a frame.
//
// A plan holds no pointer it follows into the rig. It remembers each object's
// address and revision stamp only to tell when the rig has changed; an event
// key that the event handler must be given is looked up again in the rig,
// range-checked.
#pragma once

#include "Kinetra.h"
#include "KinetraEasing.h"
#include "KinetraState.h"

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace KinetraSamplePlan {

// Keys name their easings by number: a plan numbers every distinct easing
// (mode and power) and every distinct spline easing (with its spline kind) of
// its animation once, and remembers each one's answer at the position it was
// last asked for. Keys of an animation mostly share their curves and frames.
using CurveId = uint32_t;

struct Curve {
  EasingMode mode;
  float power;
  bool weighted;  // a spline easing: the weights are wanted too
  SplineKind spline;
  CurveId plain;  // a spline easing's own easing (mode and power) as a plain curve
  bool operator==(const Curve& o) const {
    // Bit for bit, as the answers are: -0 and NaN powers stay apart.
    return mode == o.mode && std::bit_cast<uint32_t>(power) == std::bit_cast<uint32_t>(o.power) &&
           weighted == o.weighted && spline == o.spline;
  }
};

// One curve at one position: the eased fraction and, for spline easings, the
// weights of the four key values.
struct Eased {
  uint32_t t;  // the position's bits
  bool known;
  float u;
  TKinetraMisc::SplineWeights weights;
};

// What every key carries: how the track alpha moves toward the next key.
struct KeyHead {
  int32_t frame;
  float prevTrackAlpha, currentTrackAlpha;
  CurveId trackAlphaCurve;
};

// Keys with values along a spline carry `slot`, the input slot each value
// refers to (TKinetraStateInput::SlotOf, -1 for a plain value),
// `refs`, the fields that are input references, and two masks for when this
// key is the from-key, over the four keys the spline reads (the from-key, the
// key before it, the two after it). Bit i of `steady` is set when field i
// holds plain values, equal in the from-key and the next and equal in the
// outer two: every spline then gives the from-key's value, whatever the
// position. Bit i of `steadySlot` is set when field i reads one input slot in
// all four, whose value every spline then gives.

// Blend and seek keys: two values along one spline.
struct AlphaKey : KeyHead {
  float v[2];  // x, y
  int32_t slot[2];
  uint16_t refs, steady, steadySlot;
  CurveId curve;  // spline easing
};

struct TransformKey : KeyHead {
  float v[9];  // position, scale, rotation
  int32_t slot[9];
  uint16_t refs, steady, steadySlot;
  CurveId curve;  // spline easing
  CurveId colorCurve;
  RotateOrder order;
  float colorAlpha;
  float mul[3], tint[3];  // colour channels (red, green, blue) as 0..255
};

struct PriorityKey : KeyHead {
  float priority;
  CurveId curve;
};

struct StateKey : KeyHead {
  bool enable, visible;
};

struct ForceKey : KeyHead {
  float v[3];
  int32_t slot[3];
  uint16_t refs, steady, steadySlot;
  CurveId curve;  // spline easing
  float wiggleRatio, wiggleCycle;
  int32_t targets;  // index into Plan::Targets
};

struct EventKey : KeyHead {
  bool ignites;  // raised whenever the track starts, and has an id
};

// The class of a layer's keys, which chooses their traits (KinetraKeyTraits.h)
// and with them the key array of the plan that holds them. Blend and seek keys
// share one array; every other class with keys has its own.
enum class KeyClass : uint8_t { Other, Blend, Seek, Transform, Priority, State, Force, Event };
inline constexpr int kKeyClassCount = static_cast<int>(KeyClass::Event) + 1;  // Event stays last

struct Layer {
  LayerType type;
  KeyClass keys;  // decided once here, so that sampling dispatches on one small code
  bool enable;
  bool live;  // enabled, with keys: sampled rather than passed
  // Key frames never go down: the key at a frame is found by bisection.
  bool sorted;
  int32_t keyCount;
  // Where the layer's first key sits in the array of its type. The layer's
  // previous key comes just before it; see Plan::Keys.
  int32_t at;
  const void* run;  // the same as an address, once the plan is built
};

// What a key does when the play reaches it: the animation a blend or seek key
// starts, or the event an event key raises.
struct Action {
  std::u16string name;  // the animation, or the event id
  bool none;            // nothing to start or raise
  bool allowAlways;     // also when the name is the one the layer last had
  bool loop, add;
  MixBlend mix;
  float mixDuration, loopBegin, loopEnd;
  bool ignitionAlways;  // an event raised only as the track starts
  bool raises;          // an event key's: raised to the handler
  bool seek;            // a seek key's: the entry's clock stands, seek times move it
};

// A key that fires when the play reaches `frame`: key k (-1: the previous key,
// which fires only as a track starts) of layer j of object g, whose Spine
// tracks start at t, doing Plan::ActionAt(action). A key stands here only if
// the firing walk, which stops at the first key past the frame, can reach it.
struct Firing {
  int32_t frame, g, j, k, t, action;
};

struct Object {
  const void* identity;  // compared, never followed
  uint64_t revision;
  int32_t firstLayer, layerCount;
};

class Plan {
 public:
  explicit Plan(const TKinetraAnimation& anim);

  // True while the animation still holds the very objects this plan was made
  // from, none changed since.
  bool Matches(const TKinetraAnimation& anim) const;
  // Unique among all plans ever made, never 0.
  uint64_t Serial() const { return fSerial; }

  int ObjectCount() const { return static_cast<int>(fObjects.size()); }
  const Object& ObjectAt(int g) const { return fObjects[g]; }
  const Layer& LayerAt(const Object& o, int j) const { return fLayers[o.firstLayer + j]; }
  const Layer* Layers(const Object& o) const { return fLayers.data() + o.firstLayer; }

  // The keys of a layer of type T as one run: [previous key, key 0, key 1, ...].
  template <class T>
  const T* Keys(const Layer& l) const;

  // The firings at one frame, in walk order: by object, layer, then key.
  std::pair<const Firing*, const Firing*> FiringsAt(int32_t frame) const;
  const Action& ActionAt(const Firing& f) const { return fActions[f.action]; }

  // A curve at position t. Easing and spline weights are pure functions, so a
  // remembered answer is exactly what computing it again would give. The
  // answers are the plan's only state that changes, and belong to the state
  // that plays it.
  const Eased& At(CurveId id, float t) const {
    Eased& e = fEased[id];
    const uint32_t bits = std::bit_cast<uint32_t>(t);
    if (!e.known || e.t != bits) Compute(id, t, e);
    return e;
  }

  std::vector<std::array<std::u16string, 2>> Targets;  // physics object and physics targets

  // While the plan is built: the numbers of a key's plain and spline easings.
  CurveId Plain(EasingMode mode, float power) { return CurveOf({mode, power, false, 0, 0}); }
  CurveId Spline(EasingMode mode, float power, SplineKind spline) {
    return CurveOf({mode, power, true, spline, Plain(mode, power)});
  }

 private:
  uint64_t fSerial;
  mutable uint64_t fCheckedAt = 0;  // TKinetraObject::StampClock() at the last full Matches
  std::vector<Object> fObjects;
  std::vector<Layer> fLayers;
  // One array of each key type; KeyHead for the layer types the evaluator
  // samples nothing from.
  std::tuple<std::vector<AlphaKey>, std::vector<TransformKey>, std::vector<PriorityKey>, std::vector<StateKey>,
             std::vector<ForceKey>, std::vector<EventKey>, std::vector<KeyHead>>
      fKeys;
  std::vector<Firing> fFirings;
  std::vector<Action> fActions;
  std::vector<Curve> fCurves;
  mutable std::vector<Eased> fEased;

  struct CurveHash {
    size_t operator()(const Curve& c) const {
      return std::hash<uint64_t>()((uint64_t{std::bit_cast<uint32_t>(c.power)} << 32) ^
                                   (static_cast<uint64_t>(static_cast<uint32_t>(c.mode)) * 0x9E3779B1u) ^
                                   (static_cast<uint64_t>(static_cast<uint32_t>(c.spline)) << 8) ^ c.weighted);
    }
  };
  std::unordered_map<Curve, CurveId, CurveHash> fCurveIndex;  // while building
  CurveId CurveOf(Curve c);
  void Compute(CurveId id, float t, Eased& e) const;

  template <class T>
  std::vector<T>& Array() {
    return std::get<std::vector<T>>(fKeys);
  }
  void AddLayer(const TKinetraLayer& layer, int32_t g, int32_t j, int32_t& t);
  template <class Traits>
  int32_t AddAction(LayerType type, const TKinetraKey& key);
  template <class T, class Src, class Fill>
  void AddKeys(const TKinetraLayer& layer, Layer& l, Fill fill);
};

template <class T>
const T* Plan::Keys(const Layer& l) const {
  return static_cast<const T*>(l.run);
}

}  // namespace KinetraSamplePlan
