// The formulas of the easing curves, splines and key ratios, each written once
// over the number type N that evaluates it:
//   long double      (Ext) the reference: extended precision, rounded to single by
//                    the caller;
//   Bounded::Ev      double, with a bound on its distance from the reference
//                    carried through every operation;
//   double           plain double, whose distance from the reference the a
//                    priori bound of the polynomial formulas covers;
//   Bounded::Magnitude  the formula over absolute values: that bound's size;
//   Bounded::Depth   the rounding depth that a priori bound takes, worked out
//                    at compile time beside the formula (and pinned there, so
//                    that an edit of a formula shows what it does to its bound).
// Operands are Singles or exact constants. The order of the operations is part
// of a formula: the reference rounds each one, and stored rigs replay those
// roundings.
#pragma once

#include "KinetraMath.h"
#include "KinetraTypes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace TKinetraMisc {

enum : SplineKind { ansLinear = 0, ansBSpline = 1, ansHermite = 2, ansBezier = 3 };

namespace Curves {

using Ext = long double;

// The reference's functions by the names the bounded types give theirs. The
// power of two keeps the reference's pow, whose last bit exp2 need not share.
inline Ext Cos(Ext x) { return std::cos(x); }
inline Ext Abs(Ext x) { return std::fabs(x); }
inline Ext Exp2(Ext x) { return std::pow(2.0L, x); }

template <class N>
N Pi();
template <>
inline Ext Pi<Ext>() {
  return kPi;
}
template <>
inline Bounded::Ev Pi<Bounded::Ev>() {
  return Bounded::kPiBounded;
}

// The rounding depth of a formula with a branch: the deeper branch's.
template <class F>
constexpr int DeeperOf(F formula, std::initializer_list<float> choices) {
  int n = 0;
  for (float c : choices) n = std::max(n, formula(c).n);
  return n;
}

// ------------------------------------------------------------ easing curves

// x1 + (x2 - x1) v: the line every curve ends in.
template <class N>
constexpr N Between(N x1, N x2, N v) {
  return x1 + (x2 - x1) * v;
}

// The power-blended quadratic ease-out from 0 to 1: linear at b = 0, quadratic
// at b = 1, quartic at b = 2.
template <class N>
constexpr N OutQuad(N a, float b) {
  const N d = 1 - a;
  const N quad = 1 - d * d;
  if (b < 1) return a + (quad - a) * N(b);
  const N quart = 1 - d * d * d * d;
  return quad + (quart - quad) * (N(b) - 1);
}
template <class N>
constexpr N OutQuadBetween(float x1, float x2, float a, float b) {
  return Between<N>(x1, x2, OutQuad<N>(a, b));
}
inline constexpr int kOutQuadBetweenDepth =
    DeeperOf([](float b) { return OutQuadBetween<Bounded::Depth>(0, 0, 0, b); }, {0, 1});
static_assert(kOutQuadBetweenDepth == 15);

template <class N>
N OutExpo(N a, float b) {
  const N k = b < 1 ? 5 + 5 * N(b) : 10 + 10 * (N(b) - 1);
  return 1 - Exp2(-k * a);
}

// Elastic, bounce and back settle onto x2 from the cosine c, over the eased
// remainder 1 - q.
template <class N>
N Settling(N x1, N x2, N c, N q) {
  return x2 - c * (x2 - x1) * (1 - q);
}
template <class N>
N ElasticCos(float a, float b) {
  return Cos(Pi<N>() * N(a) * (4 * N(b) + 1));
}
template <class N>
N BounceCos(float a, float b) {
  return Abs(ElasticCos<N>(a, b));
}
template <class N>
N BackCos(float a) {
  return Cos(1.5 * Pi<N>() * N(a));
}

// The sine wave at phase f of its half cycle.
template <class N>
N WaveSin(float x1, float x2, N f) {
  return N(x1) + (N(x2) - x1) * (1 - Cos(2 * Pi<N>() * f)) / 2;
}

// The wave phases take a floor, which tolerates no doubt: every path works
// them out in extended precision (cheap without a transcendental function).
// The cycle count of the waves: c = floor(100 b + 0.5).
inline Ext WaveCycles(float b) { return std::floor(100 * static_cast<Ext>(b) + 0.5L); }

// Fractional position within the current half cycle of the square, triangle
// and sine waves.
inline Ext WavePhase(float a, float b) {
  const Ext d = static_cast<Ext>(a) * std::max<Ext>(WaveCycles(b), 1) * 0.5L;
  return d - std::floor(d);
}

// The triangle wave's height at phase f.
inline Ext WaveTriangle(Ext f) { return f < 0.5L ? 2 * f : 1 - 2 * (f - 0.5L); }

// Whether an integral value is even; an integer test where the value fits one
// (fmod on extended operands is a slow library call), fmod beyond and for
// non-finite values, which count as odd.
inline bool IsEven(Ext whole) {
  if (whole > -0x1p62L && whole < 0x1p62L) return (static_cast<int64_t>(whole) & 1) == 0;
  return std::fmod(whole, 2.0L) == 0;
}

// The saw wave's phase f over n = c div 2 teeth (c at least 2); they rise from
// x1 when c is even and fall from x2 when it is odd.
struct SawPhase {
  Ext f;
  bool rising;
};
inline SawPhase WaveSaw(float a, float b) {
  const Ext c = std::max<Ext>(WaveCycles(b), 2);
  const Ext n = std::floor(c / 2);
  const Ext d = n * a;
  return {d - std::floor(d), IsEven(c)};
}

// ------------------------------------------------------------------ splines

// The value between y1 and y2 at t, y0 before and y3 after, r the tension.
template <class N>
constexpr N Spline(SplineKind kind, N y0, N y1, N y2, N y3, N t, N r) {
  const N o = 1 - t;
  switch (kind) {
    case ansBSpline:
      return (o * o * o * y0 + (3 * t * t * t - 6 * t * t + 4) * y1 +
              (-3 * t * t * t + 3 * t * t + 3 * t + 1) * y2 + t * t * t * y3) /
             6;
    case ansHermite:
      return y1 * (t - 1) * (t - 1) * (2 * t + 1) + y2 * t * t * (3 - 2 * t) +
             t * o * o * r * (y2 - y0) + t * t * (t - 1) * r * (y3 - y1);
    case ansBezier: {
      const N c1 = y1 + r * (y2 - y0) / 4;
      const N c2 = y2 - r * (y3 - y1) / 4;
      return y1 * o * o * o + 3 * t * o * o * c1 + 3 * t * t * o * c2 + y2 * t * t * t;
    }
    default:
      return y1 + (y2 - y1) * t;
  }
}
// Unknown kinds are linear.
constexpr int SplineDepth(SplineKind kind) {
  return Spline<Bounded::Depth>(kind, 0, 0, 0, 0, 0, 0).n;
}
static_assert(SplineDepth(ansLinear) == 3 && SplineDepth(ansBSpline) == 10 &&
              SplineDepth(ansHermite) == 10 && SplineDepth(ansBezier) == 13);

// The curved splines regrouped by value: the weights of y0 .. y3. Over
// Magnitude, each weight is the weight of that value in Spline over Magnitude,
// so the two share the size of their a priori bound. Linear (and unknown)
// kinds have none.
template <class N>
constexpr std::array<N, 4> ValueWeights(SplineKind kind, N t, N r) {
  const N o = 1 - t, t2 = t * t, t3 = t2 * t;
  switch (kind) {
    case ansBSpline:
      return {o * o * o / 6, (3 * t3 - 6 * t2 + 4) / 6, (-3 * t3 + 3 * t2 + 3 * t + 1) / 6, t3 / 6};
    case ansHermite:
      return {-(t * o * o * r), (t - 1) * (t - 1) * (2 * t + 1) - t2 * (t - 1) * r,
              t2 * (3 - 2 * t) + t * o * o * r, t2 * (t - 1) * r};
    case ansBezier:
      return {-(3 * t * o * o * r / 4), o * o * o + 3 * t * o * o + 3 * t2 * o * r / 4,
              3 * t * o * o * r / 4 + 3 * t2 * o + t3, -(3 * t2 * o * r / 4)};
    default:
      return {0, 0, 0, 0};
  }
}
// The sum over the weights as SplineFloatWeighted adds it: two terms a lane,
// then the lanes.
template <class N>
constexpr N WeightedSum(const std::array<N, 4>& w, N y0, N y1, N y2, N y3) {
  return (w[0] * y0 + w[2] * y2) + (w[1] * y1 + w[3] * y3);
}
// The weighted sum and the reference each lie within their own depth's bound
// of the exact value: the deeper of the two serves both.
constexpr int WeightedSplineDepth(SplineKind kind) {
  using D = Bounded::Depth;
  return std::max(WeightedSum<D>(ValueWeights<D>(kind, 0, 0), 0, 0, 0, 0).n, SplineDepth(kind));
}
inline constexpr int kWeightedSplineDepth = std::max({WeightedSplineDepth(ansBSpline),
                                                     WeightedSplineDepth(ansHermite),
                                                     WeightedSplineDepth(ansBezier)});
static_assert(kWeightedSplineDepth == 13);

// ---------------------------------------------------------------- key ratio

// The position of frame f between a key at `fromFrame` and the next, d frames
// on (d >= 1).
template <class N>
constexpr N Ratio(N f, int fromFrame, double d) {
  return (f - fromFrame) / d;
}
inline constexpr int kRatioDepth = Ratio<Bounded::Depth>(0, 0, 1).n;
static_assert(kRatioDepth == 2);

}  // namespace Curves

}  // namespace TKinetraMisc
