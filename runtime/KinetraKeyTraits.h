// Each key class of the rig once, with everything the evaluator does by class:
// which of the plan's key types its keys are copied into and how (Fill), what
// a key does when the play reaches it (Act, for the classes whose keys fire),
// what a layer of the class holds before any key is sampled (Neutral), how one
// track samples its keys (Sample), and how the tracks of an object are summed
// and applied to the object (Evaluate). KeyClassOf is the one place that tells
// which class a layer type's keys are of, and WithKeyTraits the one switch
// that turns a class into its traits: a new layer type adds its row to the
// layer-type facts table and its traits here.
//
// Sample and Evaluate are templates over what their caller hands them, so
// that each class's loop is compiled in place, and only in the evaluator's own
// file (the arithmetic they use is local to it):
// - Sample is given the four keys around the position (a KeySpan) and the
//   track's layer; a sampler `c` has `plan`, `input` (the object's input slots),
//   `Wiggle(cycle)` (the track's wiggle noise for a cycle length) and
//   `Ignite(L, k)` (raise the event of key k, as the track starts);
// - an evaluation `e` has `EachLayer(body(L))` (every track's layer),
//   `EachContribution(body(L, m, w, q, c))` (the layers that take part, with
//   their weights; answers whether any did), the object's running results
//   (`enable`, `visible`, `priority`, `M`, `trans`, `tint`), its `renderer`,
//   the layer's first Spine track and count (`spineTrack`, `spineTracks`),
//   the step `dt` and `ForceToNamed(object, physics, x, y, z)`.
#pragma once

#include "KinetraSampling.h"

namespace KinetraSamplePlan {

template <class R>
struct KeyTraits;

// What every class's traits share: the rig's key class, the plan's key type
// and the class code; a layer holds zeros before any key, and neither samples
// nor applies anything unless its traits say so.
template <class R, class K, KeyClass C>
struct TraitsOf {
  using Rig = R;
  using Key = K;
  static constexpr KeyClass kClass = C;
  static constexpr void Neutral(TTrackValues& v) { v.fill(0); }
  template <class S, class Span>
  [[gnu::always_inline]] static void Sample(S&, const Span&, TKinetraStateTrackLayer&) {}
  template <class E>
  [[gnu::always_inline]] static void Evaluate(E&) {}
};

// Blend and seek keys: x and y along one spline, summed over the tracks and
// turned into the four directions (up, right, down, left) of the Spine tracks
// they drive; blends weigh the tracks, seeks set their times. The fields are
// members of R's curve (a base of R): X and Y floats, the spline, the easing,
// the power.
template <class R, KeyClass C, auto FieldX, auto FieldY, auto Spline, auto Easing, auto Power>
struct AlphaTraits : TraitsOf<R, AlphaKey, C> {
  static constexpr bool kSeek = C == KeyClass::Seek;
  static constexpr float kHigh = kSeek ? 3600.0f : 2.0f;

  static void Fill(Plan& p, AlphaKey& t, const R& k) {
    t.v[0] = k.*FieldX;
    t.v[1] = k.*FieldY;
    t.curve = p.Spline(k.*Easing, k.*Power, k.*Spline);
  }
  // What the key starts when the play reaches it.
  static void Act(Action& a, const R& k) {
    a.name = k.Animation;
    a.none = a.name == u"none";
    a.allowAlways = k.AnimationAllowAlways;
    a.loop = k.AnimationLoop;
    a.add = k.AnimationAdd;
    a.mix = k.AnimationMixBlend;
    a.mixDuration = k.AnimationMixDuration;
    a.loopBegin = k.AnimationLoopBegin;
    a.loopEnd = k.AnimationLoopEnd;
    a.seek = kSeek;
  }
  template <class S, class Span>
  [[gnu::always_inline]] static void Sample(S& c, const Span& s, TKinetraStateTrackLayer& L) {
    const TKinetraMisc::SplineWeights& sw = c.plan.At(s.K->curve, s.t).weights;
    KinetraSampling::SampleFields<2>(s, c.input, &L.pValues[TrackSlot::X], sw, &L.Values[TrackSlot::X]);
  }
  template <class E>
  [[gnu::always_inline]] static void Evaluate(E& e) {
    TTrackValues X;
    TraitsOf<R, AlphaKey, C>::Neutral(X);
    const bool exists = e.EachContribution([&](TKinetraStateTrackLayer& L, float m, float, float q, float c) {
      KinetraSampling::CombineXY(X, L.Values, L.pValues, 1 - m, q, c);
    });
    const float x = X[TrackSlot::X], y = X[TrackSlot::Y];
    const float a1 = std::clamp(y, 0.0f, kHigh), a2 = std::clamp(x, 0.0f, kHigh);
    const float a3 = std::clamp(-y, 0.0f, kHigh), a4 = std::clamp(-x, 0.0f, kHigh);
    if (!e.renderer || !e.enable) return;
    if constexpr (kSeek) {
      e.renderer->SetTrackBlendAlpha(e.spineTrack, e.spineTracks, 1, 1, 1, 1, exists);
      e.renderer->SetTrackSeekTime(e.spineTrack, e.spineTracks, a1, a2, a3, a4, exists);
    } else {
      e.renderer->SetTrackBlendAlpha(e.spineTrack, e.spineTracks, a1, a2, a3, a4, exists);
    }
  }
};

template <>
struct KeyTraits<TKinetraAnimBlend4Key>
    : AlphaTraits<TKinetraAnimBlend4Key, KeyClass::Blend, &TKinetraAnimBlend4Key::BlendAlphaX,
                  &TKinetraAnimBlend4Key::BlendAlphaY, &TKinetraAnimBlend4Key::BlendAlphaSpline,
                  &TKinetraAnimBlend4Key::BlendAlphaEasing, &TKinetraAnimBlend4Key::BlendAlphaPower> {};

template <>
struct KeyTraits<TKinetraSeekBlend4Key>
    : AlphaTraits<TKinetraSeekBlend4Key, KeyClass::Seek, &TKinetraSeekBlend4Key::SeekTimeX,
                  &TKinetraSeekBlend4Key::SeekTimeY, &TKinetraSeekBlend4Key::SeekTimeSpline,
                  &TKinetraSeekBlend4Key::SeekTimeEasing, &TKinetraSeekBlend4Key::SeekTimePower> {};

// Position, scale and rotation along one spline, colour and tint along a
// plain easing; summed over the tracks into the object's matrix and colours.
template <>
struct KeyTraits<TKinetraTransformKey> : TraitsOf<TKinetraTransformKey, TransformKey, KeyClass::Transform> {
  static void Fill(Plan& p, Key& t, const Rig& k) {
    const Vector3* fields[3] = {&k.Position, &k.Scale, &k.Rotate};
    for (int v = 0; v < 3; ++v) {
      t.v[v * 3] = fields[v]->x;
      t.v[v * 3 + 1] = fields[v]->y;
      t.v[v * 3 + 2] = fields[v]->z;
    }
    t.curve = p.Spline(k.TransformEasing, k.TransformPower, k.TransSpline);
    t.colorCurve = p.Plain(k.ColorEasing, k.ColorPower);
    t.order = k.RotateOrder;
    t.colorAlpha = k.ColorAlpha;
    for (int c = 0; c < 3; ++c) {
      const int shift = 16 - 8 * c;
      t.mul[c] = static_cast<float>((k.MulColor >> shift) & 0xFF);
      t.tint[c] = static_cast<float>((k.TintColor >> shift) & 0xFF);
    }
  }
  // Scale, alpha and multiply start at 1.
  static constexpr void Neutral(TTrackValues& v) {
    v.fill(0);
    for (int slot = 0; slot < TrackSlot::Count; ++slot)
      if (TrackSlot::Multiplies(slot)) v[slot] = 1;
  }
  template <class S, class Span>
  [[gnu::always_inline]] static void Sample(S& c, const Span& s, TKinetraStateTrackLayer& L) {
    using KinetraSampling::Lerp;
    const Key& k = *s.K;
    const Key& nk = *s.N;
    const TKinetraMisc::SplineWeights& sw = c.plan.At(k.curve, s.t).weights;
    // Position, scale and rotation are the first nine slots, in key order.
    KinetraSampling::SampleFields<9>(s, c.input, &L.pValues[TrackSlot::PositionX], sw,
                                     &L.Values[TrackSlot::PositionX]);
    L.RotateOrder = s.kIsPrev ? L.pRotateOrder : k.order;
    const float u = c.plan.At(k.colorCurve, s.t).u;
    L.Values[TrackSlot::Alpha] = Lerp(s.kIsPrev ? L.pValues[TrackSlot::Alpha] : k.colorAlpha, nk.colorAlpha, u);
    for (int i = 0; i < 3; ++i) {
      const int mul = TrackSlot::MultiplyR + i, tint = TrackSlot::TintR + i;
      L.Values[mul] = Lerp(s.kIsPrev ? 255 * L.pValues[mul] : k.mul[i], nk.mul[i], u) / 255;
      L.Values[tint] = Lerp(s.kIsPrev ? 255 * L.pValues[tint] : k.tint[i], nk.tint[i], u) / 255;
    }
  }
  template <class E>
  [[gnu::always_inline]] static void Evaluate(E& e) {
    using namespace TrackSlot;
    TTrackValues X;
    Neutral(X);
    ::RotateOrder order = anrPass;
    e.EachContribution([&](TKinetraStateTrackLayer& L, float m, float, float q, float c) {
      KinetraSampling::CombineTransform(X, L.Values, L.pValues, 1 - m, q, c);
      if (L.RotateOrder != anrPass) order = L.RotateOrder;
    });
    TKinetraMisc::m4PushScale(e.M, X[ScaleX], X[ScaleY], X[ScaleZ]);
    TKinetraMisc::m4PushRotate(e.M, X[RotateX], X[RotateY], X[RotateZ], order == anrPass ? anrZYX : order);
    TKinetraMisc::m4PushMove(e.M, X[PositionX], X[PositionY], X[PositionZ]);
    KinetraSampling::MulColor(e.trans, FloatColor{X[Alpha], X[MultiplyR], X[MultiplyG], X[MultiplyB]});
    KinetraSampling::AddTint(e.tint, FloatColor{0, X[TintR], X[TintG], X[TintB]});
  }
};

// A priority along a plain easing, summed over the tracks into the object's
// draw priority.
template <>
struct KeyTraits<TKinetraPriorityKey> : TraitsOf<TKinetraPriorityKey, PriorityKey, KeyClass::Priority> {
  static void Fill(Plan& p, Key& t, const Rig& k) {
    t.priority = k.Priority;
    t.curve = p.Plain(k.PriorityEasing, k.PriorityPower);
  }
  template <class S, class Span>
  [[gnu::always_inline]] static void Sample(S& c, const Span& s, TKinetraStateTrackLayer& L) {
    const float u = c.plan.At(s.K->curve, s.t).u;
    L.Values[TrackSlot::Priority] =
        KinetraSampling::Lerp(s.kIsPrev ? L.pValues[TrackSlot::Priority] : s.K->priority, s.N->priority, u);
  }
  template <class E>
  [[gnu::always_inline]] static void Evaluate(E& e) {
    float sum = 0;
    e.EachContribution([&](TKinetraStateTrackLayer& L, float m, float, float q, float c) {
      sum = sum * q + KinetraSampling::Mixed(L, m, TrackSlot::Priority) * c;
    });
    e.priority += sum;
  }
};

// Enable and visible, held from key to key; every track must allow them.
template <>
struct KeyTraits<TKinetraStateKey> : TraitsOf<TKinetraStateKey, StateKey, KeyClass::State> {
  static void Fill(Plan&, Key& t, const Rig& k) {
    t.enable = k.Enable;
    t.visible = k.Visible;
  }
  static constexpr void Neutral(TTrackValues& v) {
    v.fill(0);
    v[TrackSlot::Enable] = v[TrackSlot::Visible] = 1;
  }
  template <class S, class Span>
  [[gnu::always_inline]] static void Sample(S&, const Span& s, TKinetraStateTrackLayer& L) {
    L.Values[TrackSlot::Enable] = s.K->enable ? 1 : 0;
    L.Values[TrackSlot::Visible] = s.K->visible ? 1 : 0;
  }
  template <class E>
  [[gnu::always_inline]] static void Evaluate(E& e) {
    e.EachLayer([&](TKinetraStateTrackLayer& L) {
      e.enable = e.enable && L.Values[TrackSlot::Enable] > 0;
      e.visible = e.visible && L.Values[TrackSlot::Visible] > 0;
    });
  }
};

// A force vector along one spline with wiggle noise, pushed into the physics
// of the object itself or of the objects it names.
template <>
struct KeyTraits<TKinetraPhysicsForceKey> : TraitsOf<TKinetraPhysicsForceKey, ForceKey, KeyClass::Force> {
  static void Fill(Plan& p, Key& t, const Rig& k) {
    t.v[0] = k.ForceVector.x;
    t.v[1] = k.ForceVector.y;
    t.v[2] = k.ForceVector.z;
    t.curve = p.Spline(k.ForceEasing, k.ForcePower, k.ForceSpline);
    t.wiggleRatio = k.WiggleRatio;
    t.wiggleCycle = k.WiggleCycle;
    // Most keys of a layer aim at the same targets: share the entry.
    auto& targets = p.Targets;
    if (targets.empty() || targets.back()[0] != k.ObjectTarget || targets.back()[1] != k.PhysicsTarget)
      targets.push_back({k.ObjectTarget, k.PhysicsTarget});
    t.targets = static_cast<int32_t>(targets.size()) - 1;
  }
  template <class S, class Span>
  [[gnu::always_inline]] static void Sample(S& c, const Span& s, TKinetraStateTrackLayer& L) {
    using KinetraSampling::SameText;
    const Key& k = *s.K;
    const auto& targets = c.plan.Targets[k.targets];
    // Mostly the same targets frame after frame: compare before copying.
    if (!SameText(L.String1, targets[0])) L.String1 = targets[0];
    if (!SameText(L.String2, targets[1])) L.String2 = targets[1];
    const Eased& eased = c.plan.At(k.curve, s.t);
    const float u = eased.u;
    const TKinetraMisc::SplineWeights& sw = eased.weights;
    KinetraSampling::SampleFields<3>(s, c.input, &L.pValues[TrackSlot::X], sw, &L.Values[TrackSlot::X]);
    if (!s.kIsPrev) {
      const float w = KinetraSampling::Lerp(k.wiggleRatio, s.N->wiggleRatio, u);
      if (w > 0) {
        const float noise = c.Wiggle(k.wiggleCycle);
        for (int i = 0; i < 3; ++i) L.Values[i] += L.Values[i] * w * (noise - 0.5f);
      }
    }
  }
  template <class E>
  [[gnu::always_inline]] static void Evaluate(E& e) {
    if (!e.renderer) return;
    e.EachContribution([&](TKinetraStateTrackLayer& L, float m, float w, float, float) {
      using KinetraSampling::Mixed;
      const double p = L.CurrentTrackAlpha * w * e.dt;
      const double fx = Mixed(L, m, TrackSlot::X) * p, fy = Mixed(L, m, TrackSlot::Y) * p,
                   fz = Mixed(L, m, TrackSlot::Z) * p;
      if (!L.String1.empty() && !KinetraSampling::SameText(L.String1, u"self"))
        e.ForceToNamed(L.String1, L.String2, fx, fy, fz);
      else
        e.renderer->AddPhysicsForce(L.String2, fx, fy, fz);
    });
  }
};

// Events are raised by key firing; sampling raises only a key's ignition, as
// the track starts.
template <>
struct KeyTraits<TKinetraEventKey> : TraitsOf<TKinetraEventKey, EventKey, KeyClass::Event> {
  static void Fill(Plan&, Key& t, const Rig& k) { t.ignites = k.IgnitionAlways && !(k.ID.empty() || k.ID == u"none"); }
  // What the key raises when the play reaches it.
  static void Act(Action& a, const Rig& k) {
    a.name = k.ID;
    a.none = a.name.empty() || a.name == u"none";
    a.allowAlways = k.AllowAlways;
    a.ignitionAlways = k.IgnitionAlways;
    a.raises = true;
  }
  template <class S, class Span>
  [[gnu::always_inline]] static void Sample(S& c, const Span& s, TKinetraStateTrackLayer& L) {
    if (s.K->ignites) c.Ignite(L, s.k);
  }
};

// Layer types the evaluator samples nothing from: only their track alphas move.
template <>
struct KeyTraits<TKinetraKey> : TraitsOf<TKinetraKey, KeyHead, KeyClass::Other> {
  static void Fill(Plan&, Key&, const Rig&) {}
};

// One switch over the codes, which the compiler makes one lookup; the blend
// and seek codes it lists are the facts table's.
static_assert(kBlendLayerMask == (1u << anlAnimBlend4 | 1u << anlAnimBlend2 | 1u << anlAnimBlend1));
static_assert(kSeekLayerMask == (1u << anlSeekBlend4 | 1u << anlSeekBlend2 | 1u << anlSeekBlend1));

constexpr KeyClass KeyClassOf(LayerType t) {
  switch (t) {
    case anlAnimBlend4:
    case anlAnimBlend2:
    case anlAnimBlend1: return KeyClass::Blend;
    case anlSeekBlend4:
    case anlSeekBlend2:
    case anlSeekBlend1: return KeyClass::Seek;
    case anlTransform: return KeyClass::Transform;
    case anlPriority: return KeyClass::Priority;
    case anlState: return KeyClass::State;
    case anlPhysicsForce: return KeyClass::Force;
    case anlEvent: return KeyClass::Event;
    default: return KeyClass::Other;
  }
}

template <class F>
[[gnu::always_inline]] constexpr decltype(auto) WithKeyTraits(KeyClass c, F&& f) {
  switch (c) {
    case KeyClass::Blend: return f(KeyTraits<TKinetraAnimBlend4Key>{});
    case KeyClass::Seek: return f(KeyTraits<TKinetraSeekBlend4Key>{});
    case KeyClass::Transform: return f(KeyTraits<TKinetraTransformKey>{});
    case KeyClass::Priority: return f(KeyTraits<TKinetraPriorityKey>{});
    case KeyClass::State: return f(KeyTraits<TKinetraStateKey>{});
    case KeyClass::Force: return f(KeyTraits<TKinetraPhysicsForceKey>{});
    case KeyClass::Event: return f(KeyTraits<TKinetraEventKey>{});
    case KeyClass::Other: return f(KeyTraits<TKinetraKey>{});
  }
  __builtin_unreachable();  // KeyClassOf gives one of the classes above
}

template <class F>
[[gnu::always_inline]] constexpr decltype(auto) WithKeyTraits(LayerType t, F&& f) {
  return WithKeyTraits(KeyClassOf(t), std::forward<F>(f));
}

// The switch hands each class its own traits.
constexpr bool EachClassHasItsTraits() {
  for (int c = 0; c < kKeyClassCount; ++c)
    if (WithKeyTraits(static_cast<KeyClass>(c), [](auto traits) { return decltype(traits)::kClass; }) !=
        static_cast<KeyClass>(c))
      return false;
  return true;
}
static_assert(EachClassHasItsTraits());

// A class whose keys act when the play reaches them: its traits say what
// they do. The facts table says the same of each layer type.
template <class T>
concept Fires = requires(Action& a, const typename T::Rig& k) { T::Act(a, k); };

constexpr bool FiringAgreesWithTheFacts() {
  for (int t = 0; t < kLayerTypeCount; ++t)
    if (WithKeyTraits(static_cast<LayerType>(t), [](auto traits) { return Fires<decltype(traits)>; }) !=
        kLayerTypeFacts[t].fires)
      return false;
  return true;
}
static_assert(FiringAgreesWithTheFacts());

}  // namespace KinetraSamplePlan
