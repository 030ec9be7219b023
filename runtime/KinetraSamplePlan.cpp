#include "KinetraSamplePlan.h"

#include "KinetraKeyTraits.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <iterator>
#include <type_traits>

namespace KinetraSamplePlan {

namespace {

// A key of another class than its layer's (only code that fills a key list by
// hand can make one) reads as a fresh key of the right class; Src is the class
// of `layer`'s keys. A key's class follows from its own type (each class's
// constructor sets it), which is cheaper to ask than the run-time type, and
// nearly always is the layer's own.
template <class Src>
const Src& As(const TKinetraKey& k, LayerType layer) {
  if constexpr (std::is_abstract_v<Src>) {
    return k;
  } else {
    const LayerType own = k.GetLayerType();
    if (own == layer || WithKeyTraits(own, [](auto tr) { return std::is_same_v<typename decltype(tr)::Rig, Src>; }))
      return static_cast<const Src&>(k);
    static const Src fresh;
    return fresh;
  }
}

}  // namespace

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
    // The array of the layer's own key type: a conditional over two arrays
    // would step in the size of their common base.
    WithKeyTraits(l.keys, [&](auto tr) { l.run = Array<typename decltype(tr)::Key>().data() + l.at - 1; });
  }
  static std::atomic<uint64_t> serials{1};
  fSerial = serials.fetch_add(1, std::memory_order_relaxed);
}

// Equal curves share one id, so keys with the same easing also share its evaluated result.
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
    // The plain curve's eased value, not t itself, is what the spline weights are taken at.
    e.weights = TKinetraMisc::SplineWeightsAt(c.spline, e.u, 1);
  } else {
    e.u = TKinetraMisc::EasingUnit(c.mode, t, c.power);
  }
}

// Needs fFirings sorted by frame. With firings at frames 0, 0, 5, 5, 9, asking for 5 gives the
// half-open range of indices 2 to 4; a frame without firings gives two equal pointers.
std::pair<const Firing*, const Firing*> Plan::FiringsAt(int32_t frame) const {
  const auto [b, e] = std::equal_range(fFirings.begin(), fFirings.end(), Firing{frame, 0, 0, 0, 0, 0},
                                       [](const Firing& a, const Firing& b) { return a.frame < b.frame; });
  return {fFirings.data() + (b - fFirings.begin()), fFirings.data() + (e - fFirings.begin())};
}

bool Plan::Matches(const TKinetraAnimation& anim) const {
  const auto& list = anim.ObjectList();
  if (list.size() != fObjects.size()) return false;
  // Identity is compared on every call, since the clock shortcut below stands in for the revision
  // check alone.
  for (size_t g = 0; g < list.size(); ++g)
    if (list[g].get() != fObjects[g].identity) return false;
  // Reading every object's stamp means a cache miss each; while no stamp was
  // handed out anywhere since the last full check, none of them moved.
  const uint64_t clock = TKinetraObject::StampClock();
  if (clock == fCheckedAt) return true;
  for (size_t g = 0; g < list.size(); ++g)
    if (list[g]->Revision() != fObjects[g].revision) return false;
  // Stores the clock read before the loop, so a stamp handed out during the check makes the next
  // call check again.
  fCheckedAt = clock;
  return true;
}

template <class T, class Src, class Fill>
void Plan::AddKeys(const TKinetraLayer& layer, Layer& l, Fill fill) {
  std::vector<T>& keys = Array<T>();
  const LayerType type = l.type;
  auto add = [&](const TKinetraKey& k) {
    T& t = keys.emplace_back();
    t.frame = k.Frame;
    t.prevTrackAlpha = k.PrevTrackAlpha;
    t.currentTrackAlpha = k.CurrentTrackAlpha;
    t.trackAlphaCurve = Plain(k.TrackAlphaEasing, k.TrackAlphaPower);
    fill(t, As<Src>(k, type));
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

template <class Traits>
int32_t Plan::AddAction(LayerType type, const TKinetraKey& key) {
  Action a{};
  Traits::Act(a, As<typename Traits::Rig>(key, type));
  fActions.push_back(std::move(a));
  return static_cast<int32_t>(fActions.size()) - 1;
}

void Plan::AddLayer(const TKinetraLayer& layer, int32_t g, int32_t j, int32_t& t) {
  const LayerType type = layer.GetLayerType();
  Layer l{type, KeyClassOf(type), layer.Enable, layer.Enable && layer.KeyCount() > 0, true, layer.KeyCount(), 0,
          nullptr};
  for (int i = 1; i < l.keyCount; ++i)
    if (layer.Key(i).Frame < layer.Key(i - 1).Frame) l.sorted = false;
  // What the layer's keys do when the play reaches them, for the classes
  // whose keys fire.
  int32_t (Plan::*act)(LayerType, const TKinetraKey&) = nullptr;
  WithKeyTraits(l.keys, [&](auto tr) {
    using Traits = decltype(tr);
    if constexpr (Fires<Traits>) act = &Plan::AddAction<Traits>;
    AddKeys<typename Traits::Key, typename Traits::Rig>(
        layer, l, [this](typename Traits::Key& t, const typename Traits::Rig& k) { Traits::Fill(*this, t, k); });
  });
  if (act) {
    // Objects first, then layers, then keys: the order of the walk, which a
    // stable sort by frame keeps within each frame.
    fFirings.push_back({0, g, j, -1, t, (this->*act)(l.type, layer.PrevKey())});
    int32_t reach = INT32_MIN;
    for (int32_t k = 0; k < l.keyCount; ++k) {
      const int32_t frame = layer.Key(k).Frame;
      if (reach <= frame) fFirings.push_back({frame, g, j, k, t, (this->*act)(l.type, layer.Key(k))});
      reach = std::max(reach, frame);
    }
  }
  t += SpineTrackCount(l.type);
  fLayers.push_back(l);
}

}  // namespace KinetraSamplePlan
