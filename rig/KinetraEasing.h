// Easing curves, splines, value glides and wiggle noise. Every function gives
// the Single that its formula (KinetraCurves.h) computed in extended precision
// rounds to, so that replays of a rig give the same Singles everywhere; faster
// double paths answer where they can prove that Single.
#pragma once

#include "KinetraCurves.h"
#include "KinetraMath.h"
#include "KinetraTypes.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace TKinetraMisc {

enum : EasingMode {
  aneNone = 0,
  aneLinear = 1,
  aneQuadOut = 2,
  aneQuadIn = 3,
  aneQuadOutIn = 4,
  aneQuadInOut = 5,
  aneExpoOut = 6,
  aneExpoIn = 7,
  aneExpoOutIn = 8,
  aneExpoInOut = 9,
  aneElasticOut = 10,
  aneElasticIn = 11,
  aneElasticOutIn = 12,
  aneElasticInOut = 13,
  aneBounceOut = 14,
  aneBounceIn = 15,
  aneBounceOutIn = 16,
  aneBounceInOut = 17,
  aneBackOut = 18,
  aneBackIn = 19,
  aneBackOutIn = 20,
  aneBackInOut = 21,
  aneWaveSquare = 22,
  aneWaveSaw = 23,
  aneWaveTriangle = 24,
  aneWaveSin = 25,
};
inline constexpr int kEasingModeCount = 26;

// The names the editor lists, indexed by mode code.
extern const std::array<std::u16string_view, kEasingModeCount> EasingModeNames;

// x1 start value, x2 end value, a position 0..1, b power.
using EasingModeFunction = float (*)(float x1, float x2, float a, float b);

float EasingFloat(EasingMode mode, float x1, float x2, float a, float b);
// EasingFloat through the extended-precision formulas alone: the reference.
float EasingFloatExtended(EasingMode mode, float x1, float x2, float a, float b);
// EasingFloat through double precision alone: false when it cannot vouch for
// the Single the reference gives (then EasingFloat asks the reference).
bool EasingFloatFast(EasingMode mode, float x1, float x2, float a, float b, float& out);

// The single curves by name, as a mode's reference formula gives them.
extern const EasingModeFunction EasingLinear;
extern const EasingModeFunction EasingOutQuad;
extern const EasingModeFunction EasingInQuad;
extern const EasingModeFunction EasingOutExpo;
extern const EasingModeFunction EasingInExpo;
extern const EasingModeFunction EasingOutElastic;
extern const EasingModeFunction EasingInElastic;
extern const EasingModeFunction EasingOutBounce;
extern const EasingModeFunction EasingInBounce;
extern const EasingModeFunction EasingOutBack;
extern const EasingModeFunction EasingInBack;
extern const EasingModeFunction EasingWaveSquare;
extern const EasingModeFunction EasingWaveSaw;
extern const EasingModeFunction EasingWaveTriangle;
extern const EasingModeFunction EasingWaveSin;
// f1 over the first half (x1 to the midpoint), f2 over the second.
float EasingSplit(float x1, float x2, float a, float b, EasingModeFunction f1,
                  EasingModeFunction f2);

// The value between y1 and y2 at t; y0 precedes y1 and y3 follows y2; r is the
// tension. Unknown kinds are linear.
float SplineFloat(SplineKind kind, float y0, float y1, float y2, float y3, float t, float r);
float SplineFloatExtended(SplineKind kind, float y0, float y1, float y2, float y3, float t,
                          float r);
bool SplineFloatFast(SplineKind kind, float y0, float y1, float y2, float y3, float t, float r,
                     float& out);

// SplineFloat for many value sets along one spline at one position (the fields
// of a key): the curved splines as weights of the four values, computed once,
// with their weights in the absolute formula of the a priori bound
// (Curves::ValueWeights over Bounded::Magnitude).
struct SplineWeights {
  SplineKind kind;
  float t, r;
  bool curved;
  std::array<double, 4> w, a;
};
SplineWeights SplineWeightsAt(SplineKind kind, float t, float r);
inline float SplineFloatWeighted(const SplineWeights& s, float y0, float y1, float y2, float y3) {
  if (y1 == y2 && y0 == y3) return y1;
  if (s.curved) {
    // The two sums pairwise, two terms a lane, in the order of
    // Curves::WeightedSum, whose depth the bound takes.
    using D2 = double __attribute__((vector_size(16)));
    using U2 = uint64_t __attribute__((vector_size(16)));
    const D2 lo{y0, y1}, hi{y2, y3};
    const U2 magnitude = U2{} + 0x7FFFFFFFFFFFFFFFull;
    const D2 w01{s.w[0], s.w[1]}, w23{s.w[2], s.w[3]}, a01{s.a[0], s.a[1]}, a23{s.a[2], s.a[3]};
    const D2 vs = w01 * lo + w23 * hi;
    const D2 As = a01 * reinterpret_cast<D2>(reinterpret_cast<U2>(lo) & magnitude) +
                  a23 * reinterpret_cast<D2>(reinterpret_cast<U2>(hi) & magnitude);
    const double v = vs[0] + vs[1];
    const double A = As[0] + As[1];
    // A zero bound means a zero result whose sign the regrouped sum need not
    // share with the reference: left to the full path.
    float out;
    if (Bounded::SettlesAPriori(v, A, Curves::kWeightedSplineDepth, out) & (A > 0)) return out;
  }
  return SplineFloat(s.kind, y0, y1, y2, y3, s.t, s.r);
}

// SplineFloat(ansLinear, y1, y1, y2, y2, t, r), inline for sampling loops: the
// reference formula itself in extended precision. Three operations cost less
// there than the double path's proof that it found the same Single.
inline float LinearSplineFloat(float y1, float y2, float t) {
  if (y1 == y2) return y1;
  return static_cast<float>(Curves::Between<long double>(y1, y2, t));
}

// EasingFloat(mode, 0, 1, t, b), inline for sampling loops. The linear curve
// from 0 to 1 is the position itself (0 + t: a negative zero turns positive,
// as in the curve's formula) and none is a step: neither needs the call.
inline float EasingUnit(EasingMode mode, float t, float b) {
  if (mode == aneLinear) return 0.0f + t;
  if (mode == aneNone) return t < 1 ? 0.0f : 1.0f;
  return EasingFloat(mode, 0, 1, t, b);
}

// Key-to-key interpolation. The position of frame f between the from-key at
// `fromFrame` and the to-key at `toFrame`; a to-key equal to the from-key (the
// last key) gives 0. Inline: plain double with its a priori bound (a
// subtraction and a division) first, the exact-tracking path when that cannot
// vouch (an exact zero among them).
float KeyRatioBounded(double f, int fromFrame, int toFrame);
inline float KeyRatio(double f, int fromFrame, int toFrame) {
  if (toFrame == fromFrame) return 0;
  const double span = static_cast<double>(toFrame) - fromFrame;  // exact
  const double d = span < 2 ? 1 : span;
  const double A = Curves::Ratio<Bounded::Magnitude>(f, fromFrame, d).x;
  float out;
  if (Bounded::SettleAPriori(Curves::Ratio<double>(f, fromFrame, d), A, Curves::kRatioDepth, out))
    return out;
  return KeyRatioBounded(f, fromFrame, toFrame);
}
// The position of frame f before the layer's first key.
float KeyRatioBeforeFirst(double f, int firstFrame);
// The value at position t: eased by the from-key's mode and power, then carried
// along its spline through the four key values.
float KeyInterpolate(EasingMode mode, float power, SplineKind spline, float y0, float y1,
                     float y2, float y3, float t);

// Glides of a value toward a target in time.
void EasingValueClear(EasingData& d);
void EasingValueEase(EasingData& d, EasingMode mode, float value, float duration, float beta);
void EasingValueUpdate(EasingData& d, double deltatime);

}  // namespace TKinetraMisc

// Deterministic smooth noise in 0..1 over a fixed 1024-entry table.
namespace TKinetraWiggle {

enum WiggleType : int32_t { anwStep = 0, anwLinear = 1, anwBSpline = 2, anwHermite = 3 };

inline constexpr int kTableSize = 1024;
const std::array<float, kTableSize>& Table();

float Random(float t, int wiggle, int32_t offset);

}  // namespace TKinetraWiggle
