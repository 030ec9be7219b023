// The pieces the evaluator samples and combines layers with: an object's input
// slots, the four keys around a position and the splines through them, and the
// per-track sums of the values. Which of them a layer uses is its key class's
// decision (KinetraKeyTraits.h); these only do the arithmetic, in the very
// operation order the stored results were made with.
#pragma once

#include "KinetraEasing.h"
#include "KinetraMath.h"
#include "KinetraSamplePlan.h"
#include "KinetraState.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace KinetraSampling {

using namespace TKinetraMisc;
namespace KP = KinetraSamplePlan;

// Local to each file that includes it, as the evaluator's own helpers: the
// compiler then folds each into its one caller.
namespace {

// An object's input slots as sampling reads them; no input reads every
// reference as 0.
struct Slots {
  const EasingData* values = nullptr;
  int count = 0;
  explicit Slots(const TKinetraStateInput* input) {
    if (input) {
      values = input->Values.data();
      count = input->ValueCount();
    }
  }
};

// A value whose slot the plan worked out (TKinetraStateInput::SlotOf).
inline float Resolve(const Slots& slots, float v, int32_t slot) {
  return TKinetraStateInput::SlotValue(slots.values, slots.count, v, slot);
}

inline float Resolve(const TKinetraStateInput* input, float v) {
  return Resolve(Slots(input), v, TKinetraStateInput::SlotOf(v));
}

// The four keys around frame f and the position between K and N. `keys` is a
// layer's run in its plan: the previous key, then the keys.
template <class T>
struct KeySpan {
  const T* B;
  const T* K;
  const T* N;
  const T* A;
  int k;  // K's index in the layer, -1 for the previous key
  bool kIsPrev;
  float t;
};

// One track's sampling position f: which key frames lie at or before it, and
// the key ratio, remembered for the last key pair (the layers of an animation
// mostly share their key frames).
class Position {
 public:
  explicit Position(double f) : fF(f) {
    // Key frames are integers: frame <= f exactly when frame <= floor(f). A NaN
    // position has no frame at or before it, an infinite one all or none.
    if (std::isnan(f))
      fFloor = INT64_MIN;
    else
      fFloor = static_cast<int64_t>(std::clamp(std::floor(f), -0x1p40, 0x1p40));
  }
  bool Reached(int32_t frame) const { return frame <= fFloor; }
  int64_t Floor() const { return fFloor; }
  [[gnu::always_inline]] float Ratio(bool beforeFirst, int from, int to) {
    if (!fUsed || beforeFirst != fBeforeFirst || from != fFrom || to != fTo) {
      fT = beforeFirst ? KeyRatioBeforeFirst(fF, to) : KeyRatio(fF, from, to);
      fUsed = true;
      fBeforeFirst = beforeFirst;
      fFrom = from;
      fTo = to;
    }
    return fT;
  }

 private:
  double fF;
  int64_t fFloor;
  bool fUsed = false, fBeforeFirst = false;
  int fFrom = 0, fTo = 0;
  float fT = 0;
};

// The layer remembers the key it stood on and the window of positions where
// that key holds; the window is only kept for keys in frame order.
template <class T>
[[gnu::always_inline]] inline KeySpan<T> PickKeys(const T* keys, const KP::Layer& layer, uint64_t plan, Position& at,
                                                  TKinetraStateTrackLayer& L) {
  const T* first = keys + 1;
  const int count = layer.keyCount;
  const int64_t floor = at.Floor();
  int k;
  if (L.KeyHintPlan == plan && L.KeyHintFrom <= floor && floor < L.KeyHintTo) {
    k = L.KeyHint;
  } else if (layer.sorted) {
    // The last key at or before f.
    int lo = 0, hi = count;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (at.Reached(first[mid].frame))
        lo = mid + 1;
      else
        hi = mid;
    }
    k = lo - 1;
    L.KeyHint = k;
    L.KeyHintPlan = plan;
    L.KeyHintFrom = k >= 0 ? first[k].frame : INT64_MIN;
    L.KeyHintTo = k + 1 < count ? first[k + 1].frame : INT64_MAX;
  } else {
    // Key lists read from a file need not be in frame order: the last key in
    // the list at or before f.
    k = -1;
    for (int i = count - 1; i >= 0; --i)
      if (at.Reached(first[i].frame)) {
        k = i;
        break;
      }
  }
  KeySpan<T> s{};
  s.k = k;
  if (k < 0) {
    s.K = s.B = keys;
    s.kIsPrev = true;
    s.N = first;
    s.A = count > 1 ? first + 1 : s.N;
    s.t = at.Ratio(true, 0, s.N->frame);
    return s;
  }
  s.K = first + k;
  s.kIsPrev = false;
  s.B = k > 0 ? first + k - 1 : keys;
  s.N = k + 1 < count ? first + k + 1 : s.K;
  s.A = k + 2 < count ? first + k + 2 : s.N;
  s.t = at.Ratio(false, s.K->frame, s.N->frame);
  return s;
}

// Field c along the from-key's spline at its eased fraction (the weights
// serve every field that shares the spline and easing). Where K is the
// previous key, K's and B's values are the track layer's previous value.
// Input-value references resolve in all four values; without `resolve` none
// of them is one.
template <bool resolve, class T>
[[gnu::always_inline]] inline float Interp(const KeySpan<T>& s, const Slots& input, float prevValue,
                                           const SplineWeights& sw, int c) {
  auto val = [&](const T* key) { return resolve ? Resolve(input, key->v[c], key->slot[c]) : key->v[c]; };
  const float y1 = s.kIsPrev ? prevValue : val(s.K);
  const float y2 = val(s.N);
  // A linear spline reads the outer values only to return y1 when y1 = y2 and
  // y0 = y3, which y1 + (y2 - y1) u gives as well unless y1 is a zero (its sign)
  // or u is not finite: elsewhere the outer keys need not be touched.
  if (!sw.curved && (y1 != y2 || (y1 != 0 && std::isfinite(sw.t))))
    return LinearSplineFloat(y1, y2, sw.t);
  const float y0 = s.kIsPrev ? prevValue : val(s.B);
  const float y3 = val(s.A);
  // Between two zeros the line is a zero whose sign any precision works out
  // alike, so it needs no call.
  if (!sw.curved && y1 == 0 && y2 == 0 && y0 != y3 && std::isfinite(sw.t)) return y1 + (y2 - y1) * sw.t;
  return SplineFloatWeighted(sw, y0, y1, y2, y3);
}

// The first N fields of the keys' value arrays. A steady field is one value
// in all four keys (see KinetraSamplePlan), which every spline gives back.
template <size_t N, class T>
[[gnu::always_inline]] inline void SampleFields(const KeySpan<T>& s, const Slots& input, const float* prevValues,
                                                const SplineWeights& sw, float* out) {
  constexpr unsigned kAll = (1u << N) - 1;
  unsigned moving = kAll;
  if (!s.kIsPrev) {
    moving &= ~s.K->steady;
    std::memcpy(out, s.K->v, sizeof(float) * N);
    for (unsigned follow = s.K->steadySlot; follow; follow &= follow - 1) {
      const int c = std::countr_zero(follow);
      // A NaN in the slot compares unequal to itself: left to the spline.
      const float v = Resolve(input, s.K->v[c], s.K->slot[c]);
      if (v == v) {
        out[c] = v;
        moving &= ~(1u << c);
      }
    }
  }
  // Only the moving fields branch; most keys move a few of them.
  const unsigned refs = s.B->refs | s.K->refs | s.N->refs | s.A->refs;
  for (; moving; moving &= moving - 1) {
    const int c = std::countr_zero(moving);
    out[c] = refs >> c & 1 ? Interp<true>(s, input, prevValues[c], sw, c)
                           : Interp<false>(s, input, prevValues[c], sw, c);
  }
}

// The wiggle noise of force keys: one value per track and frame for all keys
// of one cycle length.
class WiggleMemo {
 public:
  float operator()(float x) {
    const uint32_t xb = std::bit_cast<uint32_t>(x);
    if (!fUsed || fX != xb) {
      fNoise = TKinetraWiggle::Random(x, TKinetraWiggle::anwBSpline, 275);
      fX = xb;
      fUsed = true;
    }
    return fNoise;
  }

 private:
  bool fUsed = false;
  uint32_t fX = 0;
  float fNoise = 0;
};

// Equality of short strings without the character-by-character compare loop.
inline bool SameText(const std::u16string& a, std::u16string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

inline float Lerp(float k, float n, float u) { return k + u * (n - k); }

// Slot k of a track layer mixed back toward its value before the track was
// last reset, by the track's mix position m.
inline float Mixed(const TKinetraStateTrackLayer& L, float m, int k) {
  return L.Values[k] + (1 - m) * (L.pValues[k] - L.Values[k]);
}

// One track's transform layer into the sum over tracks: position, rotation
// and tint add (x q + v c), scale and colour multiply ((x - 1) q + 1 times
// (v - 1) c + 1), where v is the value mixed back toward the previous one by
// `back`. Four fields a step: each lane does the very single-precision
// operations the scalar formulas do, so the sums are the same.
inline void CombineTransform(TTrackValues& X, const TTrackValues& values, const TTrackValues& prev, float back, float q,
                             float c) {
  using F4 = float __attribute__((vector_size(16)));
  using I4 = int32_t __attribute__((vector_size(16)));
  static_assert(TrackSlot::Count == 16);
  constexpr auto lane = [](int i) { return TrackSlot::Multiplies(i) ? -1 : 0; };
  constexpr I4 kMultiplies[4] = {{lane(0), lane(1), lane(2), lane(3)},
                                 {lane(4), lane(5), lane(6), lane(7)},
                                 {lane(8), lane(9), lane(10), lane(11)},
                                 {lane(12), lane(13), lane(14), lane(15)}};
  for (int i = 0; i < 4; ++i) {
    F4 x, val, pv;
    std::memcpy(&x, &X[4 * i], sizeof x);
    std::memcpy(&val, &values[4 * i], sizeof val);
    std::memcpy(&pv, &prev[4 * i], sizeof pv);
    const F4 v = val + back * (pv - val);
    const F4 added = x * q + v * c;
    const F4 multiplied = (q * (x - 1) + 1) * (c * (v - 1) + 1);
    const F4 out = kMultiplies[i] ? multiplied : added;
    std::memcpy(&X[4 * i], &out, sizeof out);
  }
}

// A blend or seek layer's x and y into the sum over tracks (x q + v c), as
// CombineTransform does it: both fields in one step, each lane with the very
// operations of the scalar formula.
inline void CombineXY(TTrackValues& X, const TTrackValues& values, const TTrackValues& prev, float back, float q,
                      float c) {
  using F2 = float __attribute__((vector_size(8)));
  static_assert(TrackSlot::Y == TrackSlot::X + 1);
  F2 x, val, pv;
  std::memcpy(&x, &X[TrackSlot::X], sizeof x);
  std::memcpy(&val, &values[TrackSlot::X], sizeof val);
  std::memcpy(&pv, &prev[TrackSlot::X], sizeof pv);
  const F2 v = val + back * (pv - val);
  const F2 out = x * q + v * c;
  std::memcpy(&X[TrackSlot::X], &out, sizeof out);
}

inline void MulColor(FloatColor& c, const FloatColor& by) {
  c.a *= by.a;
  c.r *= by.r;
  c.g *= by.g;
  c.b *= by.b;
}

inline void AddTint(FloatColor& c, const FloatColor& by) {
  c.r = std::min(c.r + by.r, 1.0f);
  c.g = std::min(c.g + by.g, 1.0f);
  c.b = std::min(c.b + by.b, 1.0f);
}


}  // namespace
}  // namespace KinetraSampling
