#include "KinetraEasing.h"

#include <algorithm>
#include <bit>
#include <cmath>

// The bounded double paths measure the rounding of every product and sum on
// its own; a compiler allowed to fuse multiply-adds would void those measures.
#if defined(__FP_FAST_FMA) && !defined(KINETRA_NO_FP_CONTRACT)
#error "build with -ffp-contract=off and define KINETRA_NO_FP_CONTRACT, or without FMA"
#endif

namespace TKinetraMisc {

using Ext = long double;

const std::array<std::u16string_view, kEasingModeCount> EasingModeNames = {
    u"none",          u"Linear",         u"Quad out",        u"Quad in",
    u"Quad out in",   u"Quad in out",    u"Expo out",        u"Expo in",
    u"Expo out in",   u"Expo in out",    u"Elastic out",     u"Elastic in",
    u"Elastic out in", u"Elastic in out", u"Bounce out",      u"Bounce in",
    u"Bounce out in", u"Bounce in out",  u"Back out",        u"Back in",
    u"Back out in",   u"Back in out",    u"wave Square",     u"wave Saw",
    u"wave Triangle", u"wave Sin",
};

namespace {

using Bounded::Ev;
using Bounded::Magnitude;

float Round(Ext v) { return static_cast<float>(v); }

// The two ways of working a curve out, each rounding to single wherever the
// reference does.
//
// The reference: extended precision.
struct Extended {
  using N = Ext;
  static constexpr bool kDouble = false;
  static N Take(Ext x) { return x; }
  float Round(N v) { return static_cast<float>(v); }
};

// Double with its bound tracked through every operation (KinetraMath.h). One
// rounding it cannot vouch for clears ok, and the whole call goes to the
// reference.
struct Tracked {
  using N = Ev;
  static constexpr bool kDouble = true;
  static N Take(Ext x) { return Bounded::FromExtended(x); }
  bool ok = true;
  float Round(Ev x) {
    float f = 0;
    if (!Bounded::Settle(x, f)) ok = false;
    return f;
  }
};

template <class P>
using NumberOf = typename P::N;
template <class P>
using Curve = float (*)(P& p, float x1, float x2, float a, float b);

// (x + y) / d rounded to single, d 1 or 2.
template <class P>
float RoundSumRounded(P& p, float x, float y, double d) {
  return p.Round((NumberOf<P>(x) + y) / d);
}
template <class P>
[[gnu::always_inline]] inline float RoundSum(P& p, float x, float y, double d) {
  if constexpr (P::kDouble) {
    // Two Singles mostly sum exactly in double, and an exact finite result
    // rounds once, as the reference's.
    const double sum = static_cast<double>(x) + y;
    const float f = static_cast<float>(sum / d);
    if (Bounded::detail::SumError(x, y, sum) == 0 && std::fabs(f) < INFINITY) return f;
  }
  return RoundSumRounded(p, x, y, d);
}

template <class P>
float Step(P&, float x1, float x2, float a, float) {
  return a < 1 ? x1 : x2;
}

template <class P>
float Linear(P& p, float x1, float x2, float a, float) {
  return p.Round(Curves::Between<NumberOf<P>>(x1, x2, a));
}

template <class P>
float OutQuadRounded(P& p, float x1, float x2, float a, float b) {
  return p.Round(Curves::OutQuadBetween<NumberOf<P>>(x1, x2, a, b));
}
template <class P>
[[gnu::always_inline]] inline float OutQuad(P& p, float x1, float x2, float a, float b) {
  if constexpr (P::kDouble) {
    // A polynomial: plain double with the a priori bound first, which costs
    // far less than tracking the bound, and inline, where the constant ends of
    // the curves that ease with it fold in.
    const double v = Curves::OutQuadBetween<double>(x1, x2, a, b);
    const double A = Curves::OutQuadBetween<Magnitude>(x1, x2, a, b).x;
    float out;
    if (Bounded::SettleAPriori(v, A, Curves::kOutQuadBetweenDepth, out)) return out;
  }
  return OutQuadRounded(p, x1, x2, a, b);
}

template <class P>
float OutExpo(P& p, float x1, float x2, float a, float b) {
  using N = NumberOf<P>;
  return p.Round(Curves::Between<N>(x1, x2, Curves::OutExpo<N>(a, b)));
}

template <class P>
float OutElastic(P& p, float x1, float x2, float a, float b) {
  using N = NumberOf<P>;
  const float q = OutQuad(p, 0, 1, a, 2);
  return p.Round(Curves::Settling<N>(x1, x2, Curves::ElasticCos<N>(a, b), q));
}

template <class P>
float OutBounce(P& p, float x1, float x2, float a, float b) {
  using N = NumberOf<P>;
  const float q = OutQuad(p, 0, 1, a, 2);
  return p.Round(Curves::Settling<N>(x1, x2, Curves::BounceCos<N>(a, b), q));
}

template <class P>
float OutBack(P& p, float x1, float x2, float a, float b) {
  using N = NumberOf<P>;
  const float q = OutQuad(p, 0, 1, a, b);
  return p.Round(Curves::Settling<N>(x1, x2, Curves::BackCos<N>(a), q));
}

template <class P>
float WaveSquare(P&, float x1, float x2, float a, float b) {
  return Curves::WavePhase(a, b) < 0.5L ? x2 : x1;
}

template <class P>
float WaveSaw(P& p, float x1, float x2, float a, float b) {
  using N = NumberOf<P>;
  const Curves::SawPhase s = Curves::WaveSaw(a, b);
  return s.rising ? p.Round(Curves::Between<N>(x1, x2, P::Take(s.f)))
                  : p.Round(Curves::Between<N>(x2, x1, P::Take(s.f)));
}

template <class P>
float WaveTriangle(P& p, float x1, float x2, float a, float b) {
  using N = NumberOf<P>;
  const N v = P::Take(Curves::WaveTriangle(Curves::WavePhase(a, b)));
  return p.Round(Curves::Between<N>(x1, x2, v));
}

template <class P>
float WaveSin(P& p, float x1, float x2, float a, float b) {
  using N = NumberOf<P>;
  return p.Round(Curves::WaveSin<N>(x1, x2, P::Take(Curves::WavePhase(a, b))));
}

// Every "in" curve is its "out" curve run backwards from the far end. The
// arguments are handed over as Singles, as the out curve takes them.
template <class P, Curve<P> out>
float In(P& p, float x1, float x2, float a, float b) {
  return RoundSum(p, x1, out(p, x2 - x1, 0, 1 - a, b), 1);
}

// f1 over the first half (x1 to the midpoint), f2 over the second. Doubling is
// exact and commutes with rounding: 2a and 2 (a - 1/2) in single are the
// reference's rounded values.
template <class P, class F1, class F2>
float SplitBy(P& p, F1 f1, F2 f2, float x1, float x2, float a, float b) {
  const float m = RoundSum(p, x1, x2, 2);
  if (a < 0.5f) return f1(p, x1, m, 2 * a, b);
  return f2(p, m, x2, 2 * (a - 0.5f), b);
}
template <class P, Curve<P> out>
float OutIn(P& p, float x1, float x2, float a, float b) {
  return SplitBy(p, out, In<P, out>, x1, x2, a, b);
}
template <class P, Curve<P> out>
float InOut(P& p, float x1, float x2, float a, float b) {
  return SplitBy(p, In<P, out>, out, x1, x2, a, b);
}

// The curves by mode code.
template <class P>
constexpr std::array<Curve<P>, kEasingModeCount> kEasing = {
    Step<P>, Linear<P>,
    OutQuad<P>, In<P, OutQuad<P>>, OutIn<P, OutQuad<P>>, InOut<P, OutQuad<P>>,
    OutExpo<P>, In<P, OutExpo<P>>, OutIn<P, OutExpo<P>>, InOut<P, OutExpo<P>>,
    OutElastic<P>, In<P, OutElastic<P>>, OutIn<P, OutElastic<P>>, InOut<P, OutElastic<P>>,
    OutBounce<P>, In<P, OutBounce<P>>, OutIn<P, OutBounce<P>>, InOut<P, OutBounce<P>>,
    OutBack<P>, In<P, OutBack<P>>, OutIn<P, OutBack<P>>, InOut<P, OutBack<P>>,
    WaveSquare<P>, WaveSaw<P>, WaveTriangle<P>, WaveSin<P>,
};

template <class P>
float Ease(P& p, EasingMode mode, float x1, float x2, float a, float b) {
  if (x1 == x2) return x1;
  if (static_cast<uint32_t>(mode) >= kEasingModeCount) return x1;
  return kEasing<P>[mode](p, x1, x2, a, b);
}

// A reference curve as the editor's single functions take it.
template <Curve<Extended> curve>
float Reference(float x1, float x2, float a, float b) {
  Extended p;
  return curve(p, x1, x2, a, b);
}

}  // namespace

// The single curves, each one mode's reference formula.
const EasingModeFunction EasingLinear = Reference<Linear>;
const EasingModeFunction EasingOutQuad = Reference<OutQuad>;
const EasingModeFunction EasingInQuad = Reference<In<Extended, OutQuad>>;
const EasingModeFunction EasingOutExpo = Reference<OutExpo>;
const EasingModeFunction EasingInExpo = Reference<In<Extended, OutExpo>>;
const EasingModeFunction EasingOutElastic = Reference<OutElastic>;
const EasingModeFunction EasingInElastic = Reference<In<Extended, OutElastic>>;
const EasingModeFunction EasingOutBounce = Reference<OutBounce>;
const EasingModeFunction EasingInBounce = Reference<In<Extended, OutBounce>>;
const EasingModeFunction EasingOutBack = Reference<OutBack>;
const EasingModeFunction EasingInBack = Reference<In<Extended, OutBack>>;
const EasingModeFunction EasingWaveSquare = Reference<WaveSquare>;
const EasingModeFunction EasingWaveSaw = Reference<WaveSaw>;
const EasingModeFunction EasingWaveTriangle = Reference<WaveTriangle>;
const EasingModeFunction EasingWaveSin = Reference<WaveSin>;

float EasingSplit(float x1, float x2, float a, float b, EasingModeFunction f1,
                  EasingModeFunction f2) {
  Extended p;
  const auto on = [](EasingModeFunction f) {
    return [f](Extended&, float x1, float x2, float a, float b) { return f(x1, x2, a, b); };
  };
  return SplitBy(p, on(f1), on(f2), x1, x2, a, b);
}

float EasingFloatExtended(EasingMode mode, float x1, float x2, float a, float b) {
  Extended p;
  return Ease(p, mode, x1, x2, a, b);
}

bool EasingFloatFast(EasingMode mode, float x1, float x2, float a, float b, float& out) {
  Tracked p;
  const float v = Ease(p, mode, x1, x2, a, b);
  if (p.ok) out = v;
  return p.ok;
}

float EasingFloat(EasingMode mode, float x1, float x2, float a, float b) {
  if (x1 == x2 || static_cast<uint32_t>(mode) >= kEasingModeCount) return x1;
  // Curves without a transcendental function run faster in extended precision,
  // which is the reference itself, than in double with the proof of the Single.
  Extended reference;
  if (mode <= aneQuadInOut || mode == aneWaveSquare || mode == aneWaveTriangle)
    return kEasing<Extended>[mode](reference, x1, x2, a, b);
  Tracked tracked;
  const float v = kEasing<Tracked>[mode](tracked, x1, x2, a, b);
  return tracked.ok ? v : kEasing<Extended>[mode](reference, x1, x2, a, b);
}

float SplineFloatExtended(SplineKind kind, float y0, float y1, float y2, float y3, float t,
                          float r) {
  if (y1 == y2 && y0 == y3) return y1;
  return Round(Curves::Spline<Ext>(kind, y0, y1, y2, y3, t, r));
}

// Flattened: the tracked formula's operations inline, as they would in a
// formula written out for Ev alone.
__attribute__((flatten)) bool SplineFloatFast(SplineKind kind, float y0, float y1, float y2,
                                              float y3, float t, float r, float& out) {
  if (y1 == y2 && y0 == y3) {
    out = y1;
    return true;
  }
  const double v = Curves::Spline<double>(kind, y0, y1, y2, y3, t, r);
  const double A = Curves::Spline<Magnitude>(kind, y0, y1, y2, y3, t, r).x;
  if (Bounded::SettleAPriori(v, A, Curves::SplineDepth(kind), out)) return true;
  return Bounded::Settle(Curves::Spline<Ev>(kind, y0, y1, y2, y3, t, r), out);
}

float SplineFloat(SplineKind kind, float y0, float y1, float y2, float y3, float t, float r) {
  float v;
  return SplineFloatFast(kind, y0, y1, y2, y3, t, r, v)
             ? v
             : SplineFloatExtended(kind, y0, y1, y2, y3, t, r);
}

SplineWeights SplineWeightsAt(SplineKind kind, float t, float r) {
  if (kind != ansBSpline && kind != ansHermite && kind != ansBezier) return {kind, t, r, false, {}, {}};
  return {kind, t, r, true, Curves::ValueWeights<double>(kind, t, r),
          std::bit_cast<std::array<double, 4>>(Curves::ValueWeights<Magnitude>(kind, t, r))};
}

float KeyRatioBounded(double f, int fromFrame, int toFrame) {
  if (toFrame == fromFrame) return 0;
  const double span = static_cast<double>(toFrame) - fromFrame;  // exact
  const double d = span < 2 ? 1 : span;
  float v;
  if (Bounded::Settle(Curves::Ratio<Ev>(f, fromFrame, d), v)) return v;
  return Round(Curves::Ratio<Ext>(f, fromFrame, d));
}

float KeyRatioBeforeFirst(double f, int firstFrame) {
  const double d = firstFrame > 1 ? firstFrame : 1;
  float v;
  if (Bounded::Settle(Curves::Ratio<Ev>(f, 0, d), v)) return v;
  return Round(Curves::Ratio<Ext>(f, 0, d));
}

float KeyInterpolate(EasingMode mode, float power, SplineKind spline, float y0, float y1,
                     float y2, float y3, float t) {
  const float u = EasingFloat(mode, 0, 1, t, power);
  return SplineFloat(spline, y0, y1, y2, y3, u, 1.0f);
}

void EasingValueClear(EasingData& d) {
  d.Value = d.PreValue = d.SetValue = 0;
  d.Done = true;
  d.Duration = 0;
  d.Beta = 1.0f;
  d.Playtime = 0;
  d.Mode = 0;
}

void EasingValueEase(EasingData& d, EasingMode mode, float value, float duration, float beta) {
  if (duration < 0.0001f) {
    d.Value = d.SetValue = d.PreValue = value;
    d.Done = true;
    return;
  }
  if (value != d.SetValue || duration != d.Duration || beta != d.Beta || mode != d.Mode) {
    d.PreValue = d.Value;  // restart from wherever the value stands now
    d.SetValue = value;
    d.Playtime = 0;
    d.Duration = duration;
    d.Beta = beta;
    d.Mode = mode;
    d.Done = false;
  }
}

void EasingValueUpdate(EasingData& d, double deltatime) {
  if (d.Done) return;
  if (d.Duration >= 0.0001f) {
    d.Playtime += deltatime;
    if (d.Playtime < d.Duration) {
      d.Value = EasingFloat(d.Mode, d.PreValue, d.SetValue,
                            static_cast<float>(d.Playtime / d.Duration), d.Beta);
      return;
    }
  }
  d.Value = d.SetValue;
  d.Playtime = d.Duration;
  d.Done = true;
}

}  // namespace TKinetraMisc

namespace TKinetraWiggle {

namespace {

constexpr std::array<float, kTableSize> MakeTable() {
  std::array<float, kTableSize> table{};
  uint32_t s = 12452752u;
  for (auto& entry : table) {
    s = s * 134775813u + 1u;
    const uint32_t r = s >> 8;  // floor(s * 2^24 / 2^32)
    const float v = static_cast<float>(static_cast<long double>(r) / 16777215.0L);
    entry = v < 1.0f ? v : 1.0f;
  }
  return table;
}

constexpr std::array<float, kTableSize> kTable = MakeTable();

}  // namespace

const std::array<float, kTableSize>& Table() { return kTable; }

float Random(float t, int wiggle, int32_t offset) {
  // A Single, its floor and their difference are all exact in double.
  double at = std::fabs(static_cast<double>(t));
  if (!std::isfinite(at)) at = 0;
  const double whole = std::floor(at);
  const float f = static_cast<float>(at - whole);
  // Only the index modulo the table size matters; huge times are reduced
  // first (fmod is exact) so that they cannot overflow an integer.
  const int64_t i = whole < 0x1p62 ? static_cast<int64_t>(whole)
                                   : static_cast<int64_t>(std::fmod(whole, double{kTableSize}));
  const int64_t b = (i + offset) & (kTableSize - 1);
  const float p0 = kTable[(b - 1) & (kTableSize - 1)];
  const float p1 = kTable[b];
  const float p2 = kTable[(b + 1) & (kTableSize - 1)];
  const float p3 = kTable[(b + 2) & (kTableSize - 1)];
  switch (wiggle) {
    case anwStep: return p1;
    case anwBSpline: return TKinetraMisc::SplineFloat(TKinetraMisc::ansBSpline, p0, p1, p2, p3, f, 1.0f);
    case anwHermite: return TKinetraMisc::SplineFloat(TKinetraMisc::ansHermite, p0, p1, p2, p3, f, 1.0f);
    default: return static_cast<float>(p1 + static_cast<long double>(f) * (p2 - p1));
  }
}

}  // namespace TKinetraWiggle
