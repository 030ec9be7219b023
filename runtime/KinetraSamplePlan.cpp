#include "KinetraSamplePlan.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <iterator>
#include <type_traits>

namespace KinetraSamplePlan {
namespace {

// A key of another class than its layer's (only code that fills a key list by
// hand can make one) reads as a fresh key of the right class.
// A key's class follows from its own type (each class's constructor sets it),
// which is cheaper to ask than the run-time type.
template <class Src>
bool IsOfClass(LayerType t) {
  if constexpr (std::is_same_v<Src, TKinetraAnimBlend4Key>) return IsBlendLayer(t);
  else if constexpr (std::is_same_v<Src, TKinetraSeekBlend4Key>) return IsSeekLayer(t);
  else if constexpr (std::is_same_v<Src, TKinetraTransformKey>) return t == anlTransform;
  else if constexpr (std::is_same_v<Src, TKinetraEventKey>) return t == anlEvent;
  else if constexpr (std::is_same_v<Src, TKinetraPriorityKey>) return t == anlPriority;
  else if constexpr (std::is_same_v<Src, TKinetraStateKey>) return t == anlState;
  else {
    static_assert(std::is_same_v<Src, TKinetraPhysicsForceKey>, "a key class without its layer types");
    return t == anlPhysicsForce;
  }
}

template <class Src>
const Src& As(const TKinetraKey& k) {
  if constexpr (std::is_abstract_v<Src>) {
    return k;
  } else {
    if (IsOfClass<Src>(k.GetLayerType())) return static_cast<const Src&>(k);
    static const Src fresh;
    return fresh;
  }
}

}  // namespace

KeyClass KeyClassOf(LayerType t) {
  if (IsBlendLayer(t) || IsSeekLayer(t)) return KeyClass::Alpha;
  switch (t) {
    case anlTransform: return KeyClass::Transform;
    case anlPriority: return KeyClass::Priority;
    case anlState: return KeyClass::State;
    case anlPhysicsForce: return KeyClass::Force;
    case anlEvent: return KeyClass::Event;
    default: return KeyClass::Other;
  }
}

Plan::Plan(const TKinetraAnimation& anim) {
  fObjects.reserve(anim.ObjectCount());
  for (int32_t g = 0; g < anim.ObjectCount(); ++g) {
    const TKinetraObject& o = anim.Object(g);
    fObjects.push_back({&o, o.Revision(), static_cast<int32_t>(fLayers.size()), o.LayerCount()});
    int32_t t = 0;
    for (int32_t j = 0; j < o.LayerCount(); ++j) AddLayer(o.Layer(j), g, j, t);
  }
  std::stable_sort(fFirings.begin(), fFirings.end(),
                   [](const Firing& a, const Firing& b) { return a.frame < b.frame; });
  fEased.resize(fCurves.size());
  fCurveIndex = {};
  // The key arrays are complete: their addresses hold from here on.
  for (Layer& l : fLayers) {
    // One statement per array: a conditional over two arrays would step in
    // the size of their common base.
    switch (l.keys) {
      case KeyClass::Alpha: l.run = fAlpha.data() + l.at - 1; break;
      case KeyClass::Transform: l.run = fTransform.data() + l.at - 1; break;
      case KeyClass::Priority: l.run = fPriority.data() + l.at - 1; break;
      case KeyClass::State: l.run = fState.data() + l.at - 1; break;
      case KeyClass::Force: l.run = fForce.data() + l.at - 1; break;
      case KeyClass::Event: l.run = fEvent.data() + l.at - 1; break;
      case KeyClass::Other: l.run = fOther.data() + l.at - 1; break;
    }
  }
  static std::atomic<uint64_t> serials{1};
  fSerial = serials.fetch_add(1, std::memory_order_relaxed);
}

CurveId Plan::CurveOf(Curve c) {
  const auto [at, added] = fCurveIndex.try_emplace(c, static_cast<CurveId>(fCurves.size()));
  if (added) fCurves.push_back(c);
  return at->second;
}

void Plan::Compute(CurveId id, float t, Eased& e) const {
  const Curve& c = fCurves[id];
  e.t = std::bit_cast<uint32_t>(t);
  e.known = true;
  if (c.weighted) {
    // Spline easings of several kinds share their easing's answer.
    e.u = At(c.plain, t).u;
    e.weights = TKinetraMisc::SplineWeightsAt(c.spline, e.u, 1);
  } else {
    e.u = TKinetraMisc::EasingUnit(c.mode, t, c.power);
  }
}

std::pair<const Firing*, const Firing*> Plan::FiringsAt(int32_t frame) const {
  const auto [b, e] = std::equal_range(fFirings.begin(), fFirings.end(), Firing{frame, 0, 0, 0, 0, 0},
                                       [](const Firing& a, const Firing& b) { return a.frame < b.frame; });
  return {fFirings.data() + (b - fFirings.begin()), fFirings.data() + (e - fFirings.begin())};
}

bool Plan::Matches(const TKinetraAnimation& anim) const {
  const auto& list = anim.ObjectList();
  if (list.size() != fObjects.size()) return false;
  for (size_t g = 0; g < list.size(); ++g)
    if (list[g].get() != fObjects[g].identity) return false;
  // Reading every object's stamp means a cache miss each; while no stamp was
  // handed out anywhere since the last full check, none of them moved.
  const uint64_t clock = TKinetraObject::StampClock();
  if (clock == fCheckedAt) return true;
  for (size_t g = 0; g < list.size(); ++g)
    if (list[g]->Revision() != fObjects[g].revision) return false;
  fCheckedAt = clock;
  return true;
}

template <class T, class Src, class Fill>
void Plan::AddKeys(const TKinetraLayer& layer, Layer& l, Fill fill) {
  std::vector<T>& keys = Array<T>();
  auto add = [&](const TKinetraKey& k) {
    T& t = keys.emplace_back();
    t.frame = k.Frame;
    t.prevTrackAlpha = k.PrevTrackAlpha;
    t.currentTrackAlpha = k.CurrentTrackAlpha;
    t.trackAlphaCurve = Plain(k.TrackAlphaEasing, k.TrackAlphaPower);
    fill(t, As<Src>(k));
  };
  add(layer.PrevKey());
  l.at = static_cast<int32_t>(keys.size());
  for (const auto& k : layer.KeyList()) add(*k);
  if constexpr (requires(T x) { x.steady; }) {
    // The same neighbours the sampling picks: B is the key before (the
    // previous key before the first), N and A the next two, held at the last.
    T* run = keys.data() + l.at - 1;
    const int count = l.keyCount;
    for (int k = 0; k <= count; ++k) {
      run[k].refs = 0;
      for (size_t i = 0; i < std::size(run[k].v); ++i) {
        run[k].slot[i] = TKinetraStateInput::SlotOf(run[k].v[i]);
        if (run[k].slot[i] >= 0) run[k].refs |= 1u << i;
      }
    }
    run[0].steady = run[0].steadySlot = 0;
    for (int k = 0; k < count; ++k) {
      const T& B = run[k];
      const T& K = run[k + 1];
      const T& N = run[k + 1 < count ? k + 2 : k + 1];
      const T& A = k + 2 < count ? run[k + 3] : N;
      uint16_t steady = 0, steadySlot = 0;
      for (size_t i = 0; i < std::size(K.v); ++i) {
        if (K.v[i] == N.v[i] && B.v[i] == A.v[i] && K.slot[i] < 0 && B.slot[i] < 0)
          steady |= 1u << i;
        if (K.slot[i] >= 0 && K.slot[i] == N.slot[i] && K.slot[i] == B.slot[i] && K.slot[i] == A.slot[i])
          steadySlot |= 1u << i;
      }
      run[k + 1].steady = steady;
      run[k + 1].steadySlot = steadySlot;
    }
  }
}

int32_t Plan::AddAction(LayerType type, const TKinetraKey& key) {
  Action a{};
  auto animation = [&a](const auto& k) {
    a.name = k.Animation;
    a.none = a.name == u"none";
    a.allowAlways = k.AnimationAllowAlways;
    a.loop = k.AnimationLoop;
    a.add = k.AnimationAdd;
    a.mix = k.AnimationMixBlend;
    a.mixDuration = k.AnimationMixDuration;
    a.loopBegin = k.AnimationLoopBegin;
    a.loopEnd = k.AnimationLoopEnd;
  };
  if (type == anlEvent) {
    const auto& k = As<TKinetraEventKey>(key);
    a.name = k.ID;
    a.none = a.name.empty() || a.name == u"none";
    a.allowAlways = k.AllowAlways;
    a.ignitionAlways = k.IgnitionAlways;
  } else if (IsSeekLayer(type)) {
    animation(As<TKinetraSeekBlend4Key>(key));
  } else {
    animation(As<TKinetraAnimBlend4Key>(key));
  }
  fActions.push_back(std::move(a));
  return static_cast<int32_t>(fActions.size()) - 1;
}

void Plan::AddLayer(const TKinetraLayer& layer, int32_t g, int32_t j, int32_t& t) {
  const LayerType type = layer.GetLayerType();
  Layer l{type, KeyClassOf(type), layer.Enable, layer.Enable && layer.KeyCount() > 0, true, layer.KeyCount(), 0,
          nullptr};
  for (int i = 1; i < l.keyCount; ++i)
    if (layer.Key(i).Frame < layer.Key(i - 1).Frame) l.sorted = false;
  if (LayerTypeFacts(l.type).fires) {
    // Objects first, then layers, then keys: the order of the walk, which a
    // stable sort by frame keeps within each frame.
    fFirings.push_back({0, g, j, -1, t, AddAction(l.type, layer.PrevKey())});
    int32_t reach = INT32_MIN;
    for (int32_t k = 0; k < l.keyCount; ++k) {
      const int32_t frame = layer.Key(k).Frame;
      if (reach <= frame) fFirings.push_back({frame, g, j, k, t, AddAction(l.type, layer.Key(k))});
      reach = std::max(reach, frame);
    }
  }
  t += SpineTrackCount(l.type);
  if (IsBlendLayer(l.type)) {
    AddKeys<AlphaKey, TKinetraAnimBlend4Key>(layer, l, [this](AlphaKey& t, const TKinetraAnimBlend4Key& k) {
      t.v[0] = k.BlendAlphaX;
      t.v[1] = k.BlendAlphaY;
      t.curve = Spline(k.BlendAlphaEasing, k.BlendAlphaPower, k.BlendAlphaSpline);
    });
  } else if (IsSeekLayer(l.type)) {
    AddKeys<AlphaKey, TKinetraSeekBlend4Key>(layer, l, [this](AlphaKey& t, const TKinetraSeekBlend4Key& k) {
      t.v[0] = k.SeekTimeX;
      t.v[1] = k.SeekTimeY;
      t.curve = Spline(k.SeekTimeEasing, k.SeekTimePower, k.SeekTimeSpline);
    });
  } else {
    AddOtherKeys(layer, l);
  }
  fLayers.push_back(l);
}

// Layers of one key class each.
void Plan::AddOtherKeys(const TKinetraLayer& layer, Layer& l) {
  switch (l.type) {
    case anlTransform:
      AddKeys<TransformKey, TKinetraTransformKey>(layer, l, [this](TransformKey& t, const TKinetraTransformKey& k) {
        const Vector3* fields[3] = {&k.Position, &k.Scale, &k.Rotate};
        for (int v = 0; v < 3; ++v) {
          t.v[v * 3] = fields[v]->x;
          t.v[v * 3 + 1] = fields[v]->y;
          t.v[v * 3 + 2] = fields[v]->z;
        }
        t.curve = Spline(k.TransformEasing, k.TransformPower, k.TransSpline);
        t.colorCurve = Plain(k.ColorEasing, k.ColorPower);
        t.order = k.RotateOrder;
        t.colorAlpha = k.ColorAlpha;
        for (int c = 0; c < 3; ++c) {
          const int shift = 16 - 8 * c;
          t.mul[c] = static_cast<float>((k.MulColor >> shift) & 0xFF);
          t.tint[c] = static_cast<float>((k.TintColor >> shift) & 0xFF);
        }
      });
      break;
    case anlPriority:
      AddKeys<PriorityKey, TKinetraPriorityKey>(layer, l, [this](PriorityKey& t, const TKinetraPriorityKey& k) {
        t.priority = k.Priority;
        t.curve = Plain(k.PriorityEasing, k.PriorityPower);
      });
      break;
    case anlState:
      AddKeys<StateKey, TKinetraStateKey>(layer, l, [](StateKey& t, const TKinetraStateKey& k) {
        t.enable = k.Enable;
        t.visible = k.Visible;
      });
      break;
    case anlPhysicsForce:
      AddKeys<ForceKey, TKinetraPhysicsForceKey>(layer, l, [this](ForceKey& t, const TKinetraPhysicsForceKey& k) {
        t.v[0] = k.ForceVector.x;
        t.v[1] = k.ForceVector.y;
        t.v[2] = k.ForceVector.z;
        t.curve = Spline(k.ForceEasing, k.ForcePower, k.ForceSpline);
        t.wiggleRatio = k.WiggleRatio;
        t.wiggleCycle = k.WiggleCycle;
        // Most keys of a layer aim at the same targets: share the entry.
        if (Targets.empty() || Targets.back()[0] != k.ObjectTarget || Targets.back()[1] != k.PhysicsTarget)
          Targets.push_back({k.ObjectTarget, k.PhysicsTarget});
        t.targets = static_cast<int32_t>(Targets.size()) - 1;
      });
      break;
    case anlEvent:
      AddKeys<EventKey, TKinetraEventKey>(layer, l, [](EventKey& t, const TKinetraEventKey& k) {
        t.ignites = k.IgnitionAlways && !(k.ID.empty() || k.ID == u"none");
      });
      break;
    default:
      AddKeys<KeyHead, TKinetraKey>(layer, l, [](KeyHead&, const TKinetraKey&) {});
      break;
  }
}

}  // namespace KinetraSamplePlan
