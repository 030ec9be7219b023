// The double-precision fast paths of the easing curves, splines and rotation
// sine/cosine must give exactly the Single of the extended-precision formulas,
// or decline. Millions of samples per mode, biased toward the places where a
// curve or its rounding is delicate.
#include "KinetraEasing.h"
#include "KinetraMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using namespace TKinetraMisc;

namespace {

constexpr int kSamplesPerMode = 2'000'000;

// Bit-exact, so that -0 and +0 differ and any NaN equals any NaN.
bool Same(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

class Sampler {
 public:
  explicit Sampler(uint32_t seed) : rng_(seed) {}

  // Positions: mostly 0..1, with the ends, the split point, exact binary
  // fractions, neighbours of those, a little outside the range and non-finite.
  float Position() {
    switch (Pick(12)) {
      case 0: return Special();
      case 1: return Near(Pick(2) ? 0.5f : Pick(2) ? 0.0f : 1.0f);
      case 2: return static_cast<float>(Pick(65)) / 64;
      case 3: return Uniform(-0.5f, 1.5f);
      default: return Uniform(0, 1);
    }
  }

  // Powers: the usual 0..2, the values where the curves switch formula, wave
  // cycle counts (b = c / 100 and the half-way points between them), huge and
  // non-finite ones.
  float Power() {
    switch (Pick(10)) {
      case 0: return Special();
      case 1: return Near(Pick(2) ? 1.0f : 0.0f);
      case 2: return static_cast<float>(Pick(400)) / 100;
      case 3: return (static_cast<float>(Pick(400)) + 0.5f) / 100;
      case 4: return Uniform(-2, 50);
      default: return Uniform(0, 2);
    }
  }

  // End values: mostly 0 and 1 (what the evaluator passes), neighbouring
  // Singles (where the result sits between few representable values), mixed
  // magnitudes (where x1 + (x2 - x1) e cancels) and non-finite ones.
  void Ends(float& x1, float& x2) {
    switch (Pick(8)) {
      case 0: x1 = 0, x2 = 1; return;
      case 1: x1 = Any(), x2 = Any(); return;
      case 2:
        x1 = Uniform(-4, 4);
        x2 = std::nextafter(x1, Pick(2) ? 1e30f : -1e30f);
        if (Pick(2)) x2 = std::nextafter(x2, x2 > x1 ? 1e30f : -1e30f);
        return;
      case 3: x1 = Uniform(-1e6f, 1e6f), x2 = Uniform(-1e-3f, 1e-3f); return;
      case 4: x1 = Special(), x2 = Uniform(-1, 1); return;
      case 5: x1 = x2 = Uniform(-1, 1); return;
      default: x1 = Uniform(-10, 10), x2 = Uniform(-10, 10); return;
    }
  }

  // Any Single of any magnitude and sign.
  float Any() {
    const float m = Uniform(1, 2);
    const int exponent = static_cast<int>(Pick(90)) - 45;
    return (Pick(2) ? -1 : 1) * std::ldexp(m, exponent);
  }

  float Special() {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, kInf, -kInf,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(), 1e-30f, 3e9f, 65536.0f};
    return values[Pick(std::size(values))];
  }

  float Near(float x) {
    for (int n = static_cast<int>(Pick(4)); n > 0; --n) x = std::nextafter(x, Pick(2) ? 10.0f : -10.0f);
    return x;
  }

  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

 private:
  std::mt19937 rng_;
};

TEST(EasingFastPath, EveryModeMatchesTheExtendedReference) {
  for (int mode = 0; mode <= kEasingModeCount; ++mode) {  // one unknown mode as well
    Sampler s(1234 + mode);
    long declined = 0, ordinaryDeclined = 0;
    for (int i = 0; i < kSamplesPerMode; ++i) {
      float x1, x2;
      s.Ends(x1, x2);
      const float a = s.Position(), b = s.Power();
      const float ref = EasingFloatExtended(mode, x1, x2, a, b);
      float fast;
      if (EasingFloatFast(mode, x1, x2, a, b, fast)) {
        ASSERT_TRUE(Same(fast, ref)) << "mode " << mode << " x1 " << x1 << " x2 " << x2 << " a " << a
                                     << " b " << b << ": fast " << fast << ", reference " << ref;
      } else {
        ++declined;
      }
      ASSERT_TRUE(Same(EasingFloat(mode, x1, x2, a, b), ref));
      ASSERT_TRUE(Same(EasingUnit(mode, a, b), EasingFloatExtended(mode, 0, 1, a, b))) << mode << " " << a;
      // What the evaluator asks for: a fraction between keys, a usual power.
      if (!EasingFloatFast(mode, 0, 1, s.Uniform(0, 1), s.Uniform(0, 2), fast)) ++ordinaryDeclined;
    }
    // The fast path has to carry the ordinary calls, or it is no fast path.
    EXPECT_LT(ordinaryDeclined * 1000, kSamplesPerMode) << "mode " << mode;
    EXPECT_LT(declined, kSamplesPerMode / 4) << "mode " << mode;
  }
}

TEST(EasingFastPath, SplinesMatchTheExtendedReference) {
  for (SplineKind kind = 0; kind <= 4; ++kind) {  // kind 4 is computed as linear
    Sampler s(99 + kind);
    for (int i = 0; i < kSamplesPerMode; ++i) {
      float y[4];
      switch (s.Pick(5)) {
        case 0: for (float& v : y) v = s.Any(); break;
        case 1: for (float& v : y) v = s.Special(); break;
        case 2:  // neighbouring Singles: results between few representable values
          y[0] = s.Uniform(-2, 2);
          for (int k = 1; k < 4; ++k) y[k] = s.Near(y[0]);
          break;
        default: for (float& v : y) v = s.Uniform(-100, 100); break;
      }
      const float t = s.Position();
      const float r = s.Pick(8) ? 1.0f : s.Power();
      const float ref = SplineFloatExtended(kind, y[0], y[1], y[2], y[3], t, r);
      float fast;
      if (SplineFloatFast(kind, y[0], y[1], y[2], y[3], t, r, fast)) {
        ASSERT_TRUE(Same(fast, ref)) << "kind " << kind << " t " << t << ": fast " << fast
                                     << ", reference " << ref;
      }
      ASSERT_TRUE(Same(SplineFloatWeighted(SplineWeightsAt(kind, t, r), y[0], y[1], y[2], y[3]), ref))
          << "weighted, kind " << kind << " t " << t << " r " << r;
      if (kind == ansLinear) {  // the inline form the evaluator uses
        ASSERT_TRUE(Same(LinearSplineFloat(y[1], y[2], t),
                         SplineFloatExtended(kind, y[1], y[1], y[2], y[2], t, 1)))
            << y[1] << " " << y[2] << " " << t;
      }
    }
  }
}

TEST(EasingFastPath, WiggleAndKeyRatiosMatchTheExtendedFormulas) {
  Sampler s(7);
  for (int i = 0; i < kSamplesPerMode; ++i) {
    const float p0 = s.Uniform(0, 1), p1 = s.Uniform(0, 1), p2 = s.Uniform(0, 1), p3 = s.Uniform(0, 1);
    const float t = s.Position();
    for (SplineKind kind : {ansBSpline, ansHermite})
      ASSERT_TRUE(Same(SplineFloat(kind, p0, p1, p2, p3, t, 1), SplineFloatExtended(kind, p0, p1, p2, p3, t, 1)));
    // Frames as the evaluator sees them: fractional play positions between keys.
    const int from = static_cast<int>(s.Pick(2000)) - 1000, to = from + static_cast<int>(s.Pick(300));
    const double f = from + s.Uniform(-1, 400) + (s.Pick(4) ? 0.0 : 1.0 / 3);
    const long double span = static_cast<long double>(to) - from;
    const float ref =
        to == from ? 0.0f
                   : static_cast<float>((static_cast<long double>(f) - from) / (span < 2 ? 1 : span));
    ASSERT_TRUE(Same(KeyRatio(f, from, to), ref)) << f << " " << from << " " << to;
    // On a frame, where the ratio of the from-key is an exact zero.
    const double onFrame = from + static_cast<double>(s.Pick(300));
    const float onRef = to == from ? 0.0f
                                   : static_cast<float>((static_cast<long double>(onFrame) - from) /
                                                        (span < 2 ? 1 : span));
    ASSERT_TRUE(Same(KeyRatio(onFrame, from, to), onRef)) << onFrame << " " << from << " " << to;
    const long double first = to > 1 ? to : 1;
    ASSERT_TRUE(Same(KeyRatioBeforeFirst(f, to), static_cast<float>(static_cast<long double>(f) / first)));
  }
}

TEST(EasingFastPath, RotationSineAndCosineMatchTheExtendedReference) {
  Sampler s(42);
  long declined = 0;
  for (int i = 0; i < 4 * kSamplesPerMode; ++i) {
    float r;
    switch (s.Pick(6)) {
      case 0: r = s.Special(); break;
      case 1: r = s.Any(); break;
      case 2: r = s.Near(static_cast<float>(s.Pick(17)) / 8 - 1); break;  // quarter and eighth turns
      default: r = s.Uniform(-2, 2); break;
    }
    float rs, rc, fs, fc;
    TurnSinCosExtended(r, rs, rc);
    if (TurnSinCosFast(r, fs, fc)) {
      ASSERT_TRUE(Same(fs, rs) && Same(fc, rc)) << "r " << r;
    } else if (std::fabs(r) <= 2) {
      ++declined;
    }
    TurnSinCos(r, fs, fc);
    ASSERT_TRUE(Same(fs, rs) && Same(fc, rc)) << "r " << r;
  }
  EXPECT_LT(declined * 1000, 4 * kSamplesPerMode);  // ordinary turns take the fast path
}

// The settling rule itself: a double known only within a bound gives its Single
// only when no rounding boundary and no sign question lies within the bound.
TEST(EasingFastPath, SettleDeclinesWhenTheBoundReachesABoundary) {
  using Bounded::Ev;
  using Bounded::Settle;
  const double one = 1.0, ulp = std::ldexp(1.0, -23);
  const double midpoint = one + ulp / 2;
  float out = 0;
  EXPECT_TRUE(Settle(Ev(midpoint, 0), out));  // exact: ties go to even, as the reference does
  EXPECT_EQ(out, 1.0f);
  EXPECT_FALSE(Settle(Ev(midpoint - 1e-12, 1e-11), out));
  EXPECT_FALSE(Settle(Ev(midpoint + 1e-12, 1e-11), out));
  EXPECT_TRUE(Settle(Ev(midpoint - 1e-9, 1e-11), out));
  EXPECT_EQ(out, 1.0f);
  EXPECT_TRUE(Settle(Ev(midpoint + 1e-9, 1e-11), out));
  EXPECT_EQ(out, std::nextafter(1.0f, 2.0f));
  EXPECT_FALSE(Settle(Ev(1e-50, 1e-60), out));  // rounds to a zero of unknown sign
  EXPECT_TRUE(Settle(Ev(-0.0, 0), out));
  EXPECT_TRUE(std::signbit(out));
  // Zero times a value of uncertain sign is a zero of uncertain sign.
  EXPECT_FALSE(Settle(Ev(0) * Ev(-1e-20, 1e-19), out));
  EXPECT_TRUE(Settle(Ev(0) * Ev(-3), out));
  EXPECT_TRUE(std::signbit(out));
  EXPECT_FALSE(Settle(Ev(1, INFINITY), out));
  EXPECT_FALSE(Settle(Ev(NAN, 0), out));
  EXPECT_FALSE(Settle(Ev(1e300, 0), out));
}

}  // namespace
