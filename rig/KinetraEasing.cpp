#include "KinetraEasing.h"

#include <algorithm>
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

float Round(Ext v) { return static_cast<float>(v); }

// Every "in" curve is its "out" curve run backwards from the far end. The
// arguments are handed over as Singles, as the out function takes them.
float Mirror(EasingModeFunction out, float x1, float x2, float a, float b) {
  return Round(x1 + static_cast<Ext>(out(x2 - x1, 0, 1 - a, b)));
}

// The cycle count of the waves: c = floor(100 b + 0.5).
Ext WaveCycles(float b) { return std::floor(100 * static_cast<Ext>(b) + 0.5L); }

// Whether an integral value is even; an integer test where the value fits one
// (fmod on extended operands is a slow library call), fmod beyond and for
// non-finite values, which count as odd.
bool IsEven(Ext whole) {
  if (whole > -0x1p62L && whole < 0x1p62L) return (static_cast<int64_t>(whole) & 1) == 0;
  return std::fmod(whole, 2.0L) == 0;
}

// Fractional position within the current half cycle of the square, triangle
// and sine waves.
Ext WavePhase(float a, float b) {
  const Ext d = static_cast<Ext>(a) * std::max<Ext>(WaveCycles(b), 1) * 0.5L;
  return d - std::floor(d);
}

}  // namespace

float EasingLinear(float x1, float x2, float a, float) {
  return Round(x1 + (static_cast<Ext>(x2) - x1) * a);
}

float EasingOutQuad(float x1, float x2, float a, float b) {
  const Ext d = 1 - static_cast<Ext>(a);
  const Ext quad = 1 - d * d;
  Ext v;
  if (b < 1) {
    v = a + (quad - a) * b;
  } else {
    const Ext quart = 1 - d * d * d * d;
    v = quad + (quart - quad) * (static_cast<Ext>(b) - 1);
  }
  return Round(x1 + (static_cast<Ext>(x2) - x1) * v);
}

float EasingInQuad(float x1, float x2, float a, float b) {
  return Mirror(EasingOutQuad, x1, x2, a, b);
}

float EasingOutExpo(float x1, float x2, float a, float b) {
  const Ext k = b < 1 ? 5 + 5 * static_cast<Ext>(b) : 10 + 10 * (static_cast<Ext>(b) - 1);
  return Round(x1 + (static_cast<Ext>(x2) - x1) * (1 - std::pow(2.0L, -k * a)));
}

float EasingInExpo(float x1, float x2, float a, float b) {
  return Mirror(EasingOutExpo, x1, x2, a, b);
}

float EasingOutElastic(float x1, float x2, float a, float b) {
  const Ext q = EasingOutQuad(0, 1, a, 2);
  const Ext c = std::cos(kPi * a * (4 * static_cast<Ext>(b) + 1));
  return Round(x2 - c * (static_cast<Ext>(x2) - x1) * (1 - q));
}

float EasingInElastic(float x1, float x2, float a, float b) {
  return Mirror(EasingOutElastic, x1, x2, a, b);
}

float EasingOutBounce(float x1, float x2, float a, float b) {
  const Ext q = EasingOutQuad(0, 1, a, 2);
  const Ext c = std::fabs(std::cos(kPi * a * (4 * static_cast<Ext>(b) + 1)));
  return Round(x2 - c * (static_cast<Ext>(x2) - x1) * (1 - q));
}

float EasingInBounce(float x1, float x2, float a, float b) {
  return Mirror(EasingOutBounce, x1, x2, a, b);
}

float EasingOutBack(float x1, float x2, float a, float b) {
  const Ext q = EasingOutQuad(0, 1, a, b);
  const Ext c = std::cos(1.5L * kPi * a);
  return Round(x2 - c * (static_cast<Ext>(x2) - x1) * (1 - q));
}

float EasingInBack(float x1, float x2, float a, float b) {
  return Mirror(EasingOutBack, x1, x2, a, b);
}

float EasingWaveSquare(float x1, float x2, float a, float b) {
  return WavePhase(a, b) < 0.5L ? x2 : x1;
}

float EasingWaveTriangle(float x1, float x2, float a, float b) {
  const Ext f = WavePhase(a, b);
  const Ext v = f < 0.5L ? 2 * f : 1 - 2 * (f - 0.5L);
  return Round(x1 + (static_cast<Ext>(x2) - x1) * v);
}

float EasingWaveSin(float x1, float x2, float a, float b) {
  const Ext f = WavePhase(a, b);
  return Round(x1 + (static_cast<Ext>(x2) - x1) * (1 - std::cos(2 * kPi * f)) / 2);
}

float EasingWaveSaw(float x1, float x2, float a, float b) {
  const Ext c = std::max<Ext>(WaveCycles(b), 2);
  const Ext n = std::floor(c / 2);
  const Ext d = n * a;
  const Ext f = d - std::floor(d);
  if (IsEven(c)) return Round(x1 + (static_cast<Ext>(x2) - x1) * f);
  return Round(x2 + (static_cast<Ext>(x1) - x2) * f);
}

float EasingSplit(float x1, float x2, float a, float b, EasingModeFunction f1,
                  EasingModeFunction f2) {
  const float m = Round((static_cast<Ext>(x1) + x2) / 2);
  if (a < 0.5f) return f1(x1, m, Round(2 * static_cast<Ext>(a)), b);
  return f2(m, x2, Round(2 * (static_cast<Ext>(a) - 0.5L)), b);
}

float EasingFloatExtended(EasingMode mode, float x1, float x2, float a, float b) {
  if (x1 == x2) return x1;
  switch (mode) {
    case aneNone: return a < 1 ? x1 : x2;
    case aneLinear: return EasingLinear(x1, x2, a, b);
    case aneQuadOut: return EasingOutQuad(x1, x2, a, b);
    case aneQuadIn: return EasingInQuad(x1, x2, a, b);
    case aneQuadOutIn: return EasingSplit(x1, x2, a, b, EasingOutQuad, EasingInQuad);
    case aneQuadInOut: return EasingSplit(x1, x2, a, b, EasingInQuad, EasingOutQuad);
    case aneExpoOut: return EasingOutExpo(x1, x2, a, b);
    case aneExpoIn: return EasingInExpo(x1, x2, a, b);
    case aneExpoOutIn: return EasingSplit(x1, x2, a, b, EasingOutExpo, EasingInExpo);
    case aneExpoInOut: return EasingSplit(x1, x2, a, b, EasingInExpo, EasingOutExpo);
    case aneElasticOut: return EasingOutElastic(x1, x2, a, b);
    case aneElasticIn: return EasingInElastic(x1, x2, a, b);
    case aneElasticOutIn: return EasingSplit(x1, x2, a, b, EasingOutElastic, EasingInElastic);
    case aneElasticInOut: return EasingSplit(x1, x2, a, b, EasingInElastic, EasingOutElastic);
    case aneBounceOut: return EasingOutBounce(x1, x2, a, b);
    case aneBounceIn: return EasingInBounce(x1, x2, a, b);
    case aneBounceOutIn: return EasingSplit(x1, x2, a, b, EasingOutBounce, EasingInBounce);
    case aneBounceInOut: return EasingSplit(x1, x2, a, b, EasingInBounce, EasingOutBounce);
    case aneBackOut: return EasingOutBack(x1, x2, a, b);
    case aneBackIn: return EasingInBack(x1, x2, a, b);
    case aneBackOutIn: return EasingSplit(x1, x2, a, b, EasingOutBack, EasingInBack);
    case aneBackInOut: return EasingSplit(x1, x2, a, b, EasingInBack, EasingOutBack);
    case aneWaveSquare: return EasingWaveSquare(x1, x2, a, b);
    case aneWaveSaw: return EasingWaveSaw(x1, x2, a, b);
    case aneWaveTriangle: return EasingWaveTriangle(x1, x2, a, b);
    case aneWaveSin: return EasingWaveSin(x1, x2, a, b);
    default: return x1;
  }
}

float SplineFloatExtended(SplineKind kind, float y0, float y1, float y2, float y3, float t,
                          float r) {
  if (y1 == y2 && y0 == y3) return y1;
  const Ext T = t, o = 1 - T, R = r;
  const Ext Y0 = y0, Y1 = y1, Y2 = y2, Y3 = y3;
  switch (kind) {
    case ansBSpline:
      return Round((o * o * o * Y0 + (3 * T * T * T - 6 * T * T + 4) * Y1 +
                    (-3 * T * T * T + 3 * T * T + 3 * T + 1) * Y2 + T * T * T * Y3) /
                   6);
    case ansHermite:
      return Round(Y1 * (T - 1) * (T - 1) * (2 * T + 1) + Y2 * T * T * (3 - 2 * T) +
                   T * o * o * R * (Y2 - Y0) + T * T * (T - 1) * R * (Y3 - Y1));
    case ansBezier: {
      const Ext c1 = Y1 + R * (Y2 - Y0) / 4;
      const Ext c2 = Y2 - R * (Y3 - Y1) / 4;
      return Round(Y1 * o * o * o + 3 * T * o * o * c1 + 3 * T * T * o * c2 + Y2 * T * T * T);
    }
    default:
      return Round(Y1 + (Y2 - Y1) * T);
  }
}

// ------------------------------------------------------------- fast paths
//
// The same formulas in bounded double arithmetic (KinetraMath.h). Every point
// where the reference rounds to single settles the double value; one doubtful
// settlement sends the whole call to the reference.

namespace {

using Bounded::Ev;

struct FastCall {
  bool ok = true;
  float Round(Ev x) {
    float f = 0;
    if (!Bounded::Settle(x, f)) ok = false;
    return f;
  }
};

using FastFunction = float (*)(FastCall& c, float x1, float x2, float a, float b);

Ev Between(float x1, float x2, Ev v) { return Ev(x1) + (Ev(x2) - x1) * v; }
// The "out" curves of elastic, bounce and back end in x2 - c (x2 - x1)(1 - q).
Ev Settling(float x1, float x2, Ev c, float q) { return Ev(x2) - c * (Ev(x2) - x1) * (Ev(1) - q); }

float FastMirror(FastCall& c, FastFunction out, float x1, float x2, float a, float b) {
  const float r = out(c, x2 - x1, 0, 1 - a, b);
  // Two Singles mostly sum exactly in double, and an exact finite sum rounds
  // once, as the reference's; otherwise the bounded sum decides.
  const double sum = static_cast<double>(x1) + r;
  const float f = static_cast<float>(sum);
  if (Bounded::detail::SumError(x1, r, sum) == 0 && std::fabs(f) < INFINITY) return f;
  return c.Round(Ev(x1) + r);
}

float FastLinear(FastCall& c, float x1, float x2, float a, float) {
  return c.Round(Between(x1, x2, a));
}

// The plain double evaluation with the a priori bound; NaN when it cannot vouch.
float PlainOutQuad(float x1, float x2, float a, float b) {
  const double A = std::fabs(a), d = 1 - static_cast<double>(a), dA = 1 + A;
  const double quad = 1 - d * d, quadA = 1 + dA * dA;
  double v, vA;
  if (b < 1) {
    v = a + (quad - a) * b;
    vA = A + (quadA + A) * std::fabs(b);
  } else {
    const double quart = 1 - d * d * d * d, quartA = 1 + dA * dA * dA * dA;
    v = quad + (quart - quad) * (static_cast<double>(b) - 1);
    vA = quadA + (quartA + quadA) * (std::fabs(b) + 1);
  }
  const double r = x1 + (static_cast<double>(x2) - x1) * v;
  const double rA = std::fabs(x1) + (std::fabs(x2) + std::fabs(x1)) * vA;
  float out;
  return Bounded::SettleAPriori(r, rA, 14, out) ? out : NAN;
}

float FastOutQuad(FastCall& c, float x1, float x2, float a, float b) {
  if (const float plain = PlainOutQuad(x1, x2, a, b); !std::isnan(plain)) return plain;
  const Ev d = Ev(1) - a;
  const Ev quad = Ev(1) - d * d;
  Ev v = 0;
  if (b < 1) {
    v = Ev(a) + (quad - a) * b;
  } else {
    const Ev quart = Ev(1) - d * d * d * d;
    v = quad + (quart - quad) * (Ev(b) - 1);
  }
  return c.Round(Between(x1, x2, v));
}
float FastInQuad(FastCall& c, float x1, float x2, float a, float b) {
  return FastMirror(c, FastOutQuad, x1, x2, a, b);
}

float FastOutExpo(FastCall& c, float x1, float x2, float a, float b) {
  const Ev k = b < 1 ? Ev(5) + Ev(5) * b : Ev(10) + Ev(10) * (Ev(b) - 1);
  return c.Round(Between(x1, x2, Ev(1) - Bounded::Exp2(-k * a)));
}
float FastInExpo(FastCall& c, float x1, float x2, float a, float b) {
  return FastMirror(c, FastOutExpo, x1, x2, a, b);
}

Ev ElasticCos(float a, float b) {
  return Bounded::Cos(Bounded::kPiBounded * a * (Ev(4) * b + 1));
}
float FastOutElastic(FastCall& c, float x1, float x2, float a, float b) {
  const float q = FastOutQuad(c, 0, 1, a, 2);
  return c.Round(Settling(x1, x2, ElasticCos(a, b), q));
}
float FastInElastic(FastCall& c, float x1, float x2, float a, float b) {
  return FastMirror(c, FastOutElastic, x1, x2, a, b);
}

float FastOutBounce(FastCall& c, float x1, float x2, float a, float b) {
  const float q = FastOutQuad(c, 0, 1, a, 2);
  return c.Round(Settling(x1, x2, Bounded::Abs(ElasticCos(a, b)), q));
}
float FastInBounce(FastCall& c, float x1, float x2, float a, float b) {
  return FastMirror(c, FastOutBounce, x1, x2, a, b);
}

float FastOutBack(FastCall& c, float x1, float x2, float a, float b) {
  const float q = FastOutQuad(c, 0, 1, a, b);
  const Ev cosine = Bounded::Cos(Ev(1.5) * Bounded::kPiBounded * a);
  return c.Round(Settling(x1, x2, cosine, q));
}
float FastInBack(FastCall& c, float x1, float x2, float a, float b) {
  return FastMirror(c, FastOutBack, x1, x2, a, b);
}

// The wave phases take a floor, which tolerates no doubt: they stay in extended
// precision (cheap without a transcendental), and only what follows is bounded.
float FastWaveTriangle(FastCall& c, float x1, float x2, float a, float b) {
  const Ext f = WavePhase(a, b);
  const Ev v = f < 0.5L ? Bounded::FromExtended(2 * f) : Bounded::FromExtended(1 - 2 * (f - 0.5L));
  return c.Round(Between(x1, x2, v));
}

float FastWaveSin(FastCall& c, float x1, float x2, float a, float b) {
  const Ev f = Bounded::FromExtended(WavePhase(a, b));
  const Ev wave = (Ev(2) * Bounded::kPiBounded) * f;
  return c.Round(Ev(x1) + (Ev(x2) - x1) * (Ev(1) - Bounded::Cos(wave)) / 2);
}

float FastWaveSaw(FastCall& c, float x1, float x2, float a, float b) {
  const Ext cycles = std::max<Ext>(WaveCycles(b), 2);
  const Ext n = std::floor(cycles / 2);
  const Ext d = n * a;
  const Ev f = Bounded::FromExtended(d - std::floor(d));
  if (IsEven(cycles)) return c.Round(Between(x1, x2, f));
  return c.Round(Between(x2, x1, f));
}

float FastWaveSquare(FastCall&, float x1, float x2, float a, float b) {
  return EasingWaveSquare(x1, x2, a, b);
}

float FastSplit(FastCall& c, float x1, float x2, float a, float b, FastFunction f1,
                FastFunction f2) {
  // The midpoint: two Singles sum exactly in double unless they lie far apart
  // (then the bounded path), and an exact sum rounds once, as the reference's.
  const double sum = static_cast<double>(x1) + x2;
  const float m = Bounded::detail::SumError(x1, x2, sum) == 0 ? static_cast<float>(sum / 2)
                                                              : c.Round((Ev(x1) + x2) / 2);
  // Doubling is exact and commutes with rounding: 2a and 2 (a - 1/2) in Single
  // are the reference's rounded values.
  if (a < 0.5f) return f1(c, x1, m, 2 * a, b);
  return f2(c, m, x2, 2 * (a - 0.5f), b);
}

float FastEasing(FastCall& c, EasingMode mode, float x1, float x2, float a, float b) {
  switch (mode) {
    case aneNone: return a < 1 ? x1 : x2;
    case aneLinear: return FastLinear(c, x1, x2, a, b);
    case aneQuadOut: return FastOutQuad(c, x1, x2, a, b);
    case aneQuadIn: return FastInQuad(c, x1, x2, a, b);
    case aneQuadOutIn: return FastSplit(c, x1, x2, a, b, FastOutQuad, FastInQuad);
    case aneQuadInOut: return FastSplit(c, x1, x2, a, b, FastInQuad, FastOutQuad);
    case aneExpoOut: return FastOutExpo(c, x1, x2, a, b);
    case aneExpoIn: return FastInExpo(c, x1, x2, a, b);
    case aneExpoOutIn: return FastSplit(c, x1, x2, a, b, FastOutExpo, FastInExpo);
    case aneExpoInOut: return FastSplit(c, x1, x2, a, b, FastInExpo, FastOutExpo);
    case aneElasticOut: return FastOutElastic(c, x1, x2, a, b);
    case aneElasticIn: return FastInElastic(c, x1, x2, a, b);
    case aneElasticOutIn: return FastSplit(c, x1, x2, a, b, FastOutElastic, FastInElastic);
    case aneElasticInOut: return FastSplit(c, x1, x2, a, b, FastInElastic, FastOutElastic);
    case aneBounceOut: return FastOutBounce(c, x1, x2, a, b);
    case aneBounceIn: return FastInBounce(c, x1, x2, a, b);
    case aneBounceOutIn: return FastSplit(c, x1, x2, a, b, FastOutBounce, FastInBounce);
    case aneBounceInOut: return FastSplit(c, x1, x2, a, b, FastInBounce, FastOutBounce);
    case aneBackOut: return FastOutBack(c, x1, x2, a, b);
    case aneBackIn: return FastInBack(c, x1, x2, a, b);
    case aneBackOutIn: return FastSplit(c, x1, x2, a, b, FastOutBack, FastInBack);
    case aneBackInOut: return FastSplit(c, x1, x2, a, b, FastInBack, FastOutBack);
    case aneWaveSquare: return FastWaveSquare(c, x1, x2, a, b);
    case aneWaveSaw: return FastWaveSaw(c, x1, x2, a, b);
    case aneWaveTriangle: return FastWaveTriangle(c, x1, x2, a, b);
    case aneWaveSin: return FastWaveSin(c, x1, x2, a, b);
    default: return x1;
  }
}

}  // namespace

bool EasingFloatFast(EasingMode mode, float x1, float x2, float a, float b, float& out) {
  if (x1 == x2) {
    out = x1;
    return true;
  }
  FastCall c;
  const float v = FastEasing(c, mode, x1, x2, a, b);
  if (c.ok) out = v;
  return c.ok;
}

float EasingFloat(EasingMode mode, float x1, float x2, float a, float b) {
  // Curves without a transcendental function run faster in extended precision,
  // which is the reference itself, than in double with the proof of the Single.
  switch (mode) {
    case aneLinear:
    case aneQuadOut:
    case aneQuadIn:
    case aneQuadOutIn:
    case aneQuadInOut:
    case aneWaveTriangle:
      return EasingFloatExtended(mode, x1, x2, a, b);
    default:
      break;
  }
  float v;
  return EasingFloatFast(mode, x1, x2, a, b, v) ? v : EasingFloatExtended(mode, x1, x2, a, b);
}

namespace {

// The spline formulas in plain double with their a priori bound (KinetraMath.h).
bool PlainSpline(SplineKind kind, float y0, float y1, float y2, float y3, float t, float r,
                 float& out) {
  const double T = t, o = 1 - T, R = r, Y0 = y0, Y1 = y1, Y2 = y2, Y3 = y3;
  const double TA = std::fabs(T), oA = 1 + TA, RA = std::fabs(R);
  const double Y0A = std::fabs(Y0), Y1A = std::fabs(Y1), Y2A = std::fabs(Y2), Y3A = std::fabs(Y3);
  switch (kind) {
    case ansBSpline: {
      const double v = (o * o * o * Y0 + (3 * T * T * T - 6 * T * T + 4) * Y1 +
                        (-3 * T * T * T + 3 * T * T + 3 * T + 1) * Y2 + T * T * T * Y3) /
                       6;
      const double A = (oA * oA * oA * Y0A + (3 * TA * TA * TA + 6 * TA * TA + 4) * Y1A +
                        (3 * TA * TA * TA + 3 * TA * TA + 3 * TA + 1) * Y2A + TA * TA * TA * Y3A) /
                       6;
      return Bounded::SettleAPriori(v, A, 20, out);
    }
    case ansHermite: {
      const double v = Y1 * (T - 1) * (T - 1) * (2 * T + 1) + Y2 * T * T * (3 - 2 * T) +
                       T * o * o * R * (Y2 - Y0) + T * T * (T - 1) * R * (Y3 - Y1);
      const double A = Y1A * oA * oA * (2 * TA + 1) + Y2A * TA * TA * (3 + 2 * TA) +
                       TA * oA * oA * RA * (Y2A + Y0A) + TA * TA * oA * RA * (Y3A + Y1A);
      return Bounded::SettleAPriori(v, A, 20, out);
    }
    case ansBezier: {
      const double c1 = Y1 + R * (Y2 - Y0) / 4, c2 = Y2 - R * (Y3 - Y1) / 4;
      const double c1A = Y1A + RA * (Y2A + Y0A) / 4, c2A = Y2A + RA * (Y3A + Y1A) / 4;
      const double v = Y1 * o * o * o + 3 * T * o * o * c1 + 3 * T * T * o * c2 + Y2 * T * T * T;
      const double A = Y1A * oA * oA * oA + 3 * TA * oA * oA * c1A + 3 * TA * TA * oA * c2A +
                       Y2A * TA * TA * TA;
      return Bounded::SettleAPriori(v, A, 20, out);
    }
    default:
      return Bounded::SettleAPriori(Y1 + (Y2 - Y1) * T, Y1A + (Y2A + Y1A) * TA, 3, out);
  }
}

}  // namespace

bool SplineFloatFast(SplineKind kind, float y0, float y1, float y2, float y3, float t, float r,
                     float& out) {
  if (y1 == y2 && y0 == y3) {
    out = y1;
    return true;
  }
  if (PlainSpline(kind, y0, y1, y2, y3, t, r, out)) return true;
  const Ev T = t, o = Ev(1) - t, R = r;
  const Ev Y0 = y0, Y1 = y1, Y2 = y2, Y3 = y3;
  Ev v = 0;
  switch (kind) {
    case ansBSpline:
      v = (o * o * o * Y0 + (Ev(3) * T * T * T - Ev(6) * T * T + 4) * Y1 +
           (Ev(-3) * T * T * T + Ev(3) * T * T + Ev(3) * T + 1) * Y2 + T * T * T * Y3) /
          6;
      break;
    case ansHermite:
      v = Y1 * (T - 1) * (T - 1) * (Ev(2) * T + 1) + Y2 * T * T * (Ev(3) - Ev(2) * T) +
          T * o * o * R * (Y2 - Y0) + T * T * (T - 1) * R * (Y3 - Y1);
      break;
    case ansBezier: {
      const Ev c1 = Y1 + R * (Y2 - Y0) / 4;
      const Ev c2 = Y2 - R * (Y3 - Y1) / 4;
      v = Y1 * o * o * o + Ev(3) * T * o * o * c1 + Ev(3) * T * T * o * c2 + Y2 * T * T * T;
      break;
    }
    default:
      v = Y1 + (Y2 - Y1) * T;
      break;
  }
  return Bounded::Settle(v, out);
}

float SplineFloat(SplineKind kind, float y0, float y1, float y2, float y3, float t, float r) {
  float v;
  return SplineFloatFast(kind, y0, y1, y2, y3, t, r, v)
             ? v
             : SplineFloatExtended(kind, y0, y1, y2, y3, t, r);
}

// The curved splines regrouped by value. Each weight is written so that the
// same expression on absolute values (oA = 1 + |T| for o = 1 - T, additions for
// subtractions) gives its bound weight, and these equal the value weights of
// the bound PlainSpline uses for the reference formula: the rounding of the
// weights (at most ten roundings deep, plus four for the sum) and that of the
// reference stay well inside the 20 operations SplineFloatWeighted allows.
SplineWeights SplineWeightsAt(SplineKind kind, float t, float r) {
  SplineWeights s{kind, t, r, kind == ansBSpline || kind == ansHermite || kind == ansBezier, {}, {}};
  const double T = t, o = 1 - T, R = r, T2 = T * T, T3 = T2 * T;
  const double TA = std::fabs(T), oA = 1 + TA, RA = std::fabs(R), TA2 = TA * TA, TA3 = TA2 * TA;
  switch (kind) {
    case ansBSpline:
      s.w[0] = o * o * o / 6;
      s.w[1] = (3 * T3 - 6 * T2 + 4) / 6;
      s.w[2] = (-3 * T3 + 3 * T2 + 3 * T + 1) / 6;
      s.w[3] = T3 / 6;
      s.a[0] = oA * oA * oA / 6;
      s.a[1] = (3 * TA3 + 6 * TA2 + 4) / 6;
      s.a[2] = (3 * TA3 + 3 * TA2 + 3 * TA + 1) / 6;
      s.a[3] = TA3 / 6;
      break;
    case ansHermite:
      s.w[0] = -(T * o * o * R);
      s.w[1] = (T - 1) * (T - 1) * (2 * T + 1) - T2 * (T - 1) * R;
      s.w[2] = T2 * (3 - 2 * T) + T * o * o * R;
      s.w[3] = T2 * (T - 1) * R;
      s.a[0] = TA * oA * oA * RA;
      s.a[1] = oA * oA * (2 * TA + 1) + TA2 * oA * RA;
      s.a[2] = TA2 * (3 + 2 * TA) + TA * oA * oA * RA;
      s.a[3] = TA2 * oA * RA;
      break;
    case ansBezier:
      s.w[0] = -(3 * T * o * o * R / 4);
      s.w[1] = o * o * o + 3 * T * o * o + 3 * T2 * o * R / 4;
      s.w[2] = 3 * T * o * o * R / 4 + 3 * T2 * o + T3;
      s.w[3] = -(3 * T2 * o * R / 4);
      s.a[0] = 3 * TA * oA * oA * RA / 4;
      s.a[1] = oA * oA * oA + 3 * TA * oA * oA + 3 * TA2 * oA * RA / 4;
      s.a[2] = 3 * TA * oA * oA * RA / 4 + 3 * TA2 * oA + TA3;
      s.a[3] = 3 * TA2 * oA * RA / 4;
      break;
    default:
      break;
  }
  return s;
}

float KeyRatioBounded(double f, int fromFrame, int toFrame) {
  if (toFrame == fromFrame) return 0;
  const double span = static_cast<double>(toFrame) - fromFrame;  // exact
  float v;
  if (Bounded::Settle((Ev(f) - fromFrame) / (span < 2 ? 1 : span), v)) return v;
  const Ext spanExt = static_cast<Ext>(toFrame) - fromFrame;
  return Round((static_cast<Ext>(f) - fromFrame) / (spanExt < 2 ? 1 : spanExt));
}

float KeyRatioBeforeFirst(double f, int firstFrame) {
  const double d = firstFrame > 1 ? firstFrame : 1;
  float v;
  if (Bounded::Settle(Ev(f) / d, v)) return v;
  return Round(static_cast<Ext>(f) / d);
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
