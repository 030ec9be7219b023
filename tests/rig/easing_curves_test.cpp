/*
 * Pins the easing curves, the spline kinds and the key helpers to fixed numbers instead of to a
 * second implementation. A table covers each mode at four positions, then smaller tests take what
 * the table leaves out: equal ends, unknown modes, the power argument, wave counts and divisors
 * near zero. The last test joins the pieces, an eased ratio becoming the position on a spline. The
 * calls share no state, so the tests can run in any order.
 */
#include "KinetraEasing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace TKinetraMisc;

namespace {

// Values from -2 to 6 at a = 0, 0.25, 0.5 and 1, computed separately in double
// precision straight from the curve definitions (and checked by hand for the
// quadratic, expo and square rows).
struct Golden {
  EasingMode mode;
  // Power for the curves; for the wave rows 22 to 25 it is a count over 100, so 0.03 means c = 3.
  float b;
  std::array<float, 4> v;
};
constexpr float kA[4] = {0, 0.25f, 0.5f, 1};
// Each value is -2 + 8e. Mode 2 at a = 0.25 has e = 1 - 0.75^2 = 0.4375, giving 1.5. The expo rows
// miss an end by 8 / 1024, hence 5.992188 and not 6.
const Golden kGolden[] = {
    {0, 1.0f, {-2.000000f, -2.000000f, -2.000000f, 6.000000f}},
    {1, 1.0f, {-2.000000f, 0.000000f, 2.000000f, 6.000000f}},
    {2, 1.0f, {-2.000000f, 1.500000f, 4.000000f, 6.000000f}},
    {3, 1.0f, {-2.000000f, -1.500000f, 0.000000f, 6.000000f}},
    {4, 1.0f, {-2.000000f, 1.000000f, 2.000000f, 6.000000f}},
    {5, 1.0f, {-2.000000f, -1.000000f, 2.000000f, 6.000000f}},
    {6, 1.0f, {-2.000000f, 4.585786f, 5.750000f, 5.992188f}},
    {7, 1.0f, {-1.992188f, -1.955806f, -1.750000f, 6.000000f}},
    {8, 1.0f, {-2.000000f, 1.875000f, 2.003906f, 6.000000f}},
    {9, 1.0f, {-1.996094f, -1.875000f, 2.000000f, 5.996094f}},
    {10, 1.0f, {-2.000000f, 7.789864f, 6.000000f, 6.000000f}},
    {11, 1.0f, {-2.000000f, -1.977903f, -2.000000f, 6.000000f}},
    {12, 1.0f, {-2.000000f, 2.000000f, 2.000000f, 6.000000f}},
    {13, 1.0f, {-2.000000f, -2.000000f, 2.000000f, 6.000000f}},
    {14, 1.0f, {-2.000000f, 4.210136f, 6.000000f, 6.000000f}},
    {15, 1.0f, {-2.000000f, -1.977903f, -2.000000f, 6.000000f}},
    {16, 1.0f, {-2.000000f, 2.000000f, 2.000000f, 6.000000f}},
    {17, 1.0f, {-2.000000f, -2.000000f, 2.000000f, 6.000000f}},
    {18, 1.0f, {-2.000000f, 4.277925f, 7.414214f, 6.000000f}},
    {19, 1.0f, {-2.000000f, -2.461940f, -3.414214f, 6.000000f}},
    {20, 1.0f, {-2.000000f, 2.707107f, 2.000000f, 6.000000f}},
    {21, 1.0f, {-2.000000f, -2.707107f, 2.000000f, 6.000000f}},
    {22, 0.03f, {6.000000f, 6.000000f, -2.000000f, -2.000000f}},
    {23, 0.03f, {6.000000f, 4.000000f, 2.000000f, 6.000000f}},
    {24, 0.03f, {-2.000000f, 4.000000f, 2.000000f, 6.000000f}},
    {25, 0.03f, {-2.000000f, 4.828427f, 2.000000f, 6.000000f}},
};

}  // namespace

TEST(EasingCurves, EveryModeMatchesIndependentValues) {
  // A mode added without a row stops the test here.
  ASSERT_EQ(std::size(kGolden), size_t(kEasingModeCount));
  for (const auto& g : kGolden)
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(EasingFloat(g.mode, -2, 6, kA[i], g.b), g.v[i], 2e-5f)
          << "mode " << g.mode << " at a=" << kA[i];
}

TEST(EasingCurves, EqualEndsAndUnknownModes) {
  for (EasingMode mode = -1; mode <= 140; ++mode) {
    // Exact equality, even for curves that overshoot or stop short of their end.
    EXPECT_EQ(EasingFloat(mode, 3.5f, 3.5f, 0.7f, 1), 3.5f) << mode;
    // Unknown modes stay at x1 even at a = 1, where aneNone jumps to x2.
    if (mode < 0 || mode >= kEasingModeCount) {
      for (float a : {0.0f, 0.5f, 1.0f}) EXPECT_EQ(EasingFloat(mode, 1, 9, a, 1), 1) << mode;
    }
  }
  EXPECT_EQ(EasingFloat(aneNone, 1, 9, 0.999f, 1), 1);
  EXPECT_EQ(EasingFloat(aneNone, 1, 9, 1, 1), 9);
}

TEST(EasingCurves, PowerBlendsTheQuadratic) {
  EXPECT_FLOAT_EQ(EasingOutQuad(0, 1, 0.5f, 0), 0.5f);
  EXPECT_FLOAT_EQ(EasingOutQuad(0, 1, 0.5f, 1), 0.75f);
  // At power 2 the remainder is 0.5^4; at 0.5 the result lies midway between linear 0.5 and
  // quadratic 0.75.
  EXPECT_FLOAT_EQ(EasingOutQuad(0, 1, 0.5f, 2), 0.9375f);
  EXPECT_FLOAT_EQ(EasingOutQuad(0, 1, 0.5f, 0.5f), 0.625f);
  // The mirror rule: in(a) = 1 - out(1 - a) on 0..1.
  for (float a : {0.1f, 0.3f, 0.8f})
    EXPECT_NEAR(EasingInQuad(0, 1, a, 1.5f), 1 - EasingOutQuad(0, 1, 1 - a, 1.5f), 1e-6f);
  // Expo: k = 5 + 5b below 1, so b = 0 at a = 1 stands at 1 - 2^-5.
  EXPECT_NEAR(EasingOutExpo(0, 1, 1, 0), 1 - 1.0f / 32, 1e-7f);
  // Here k is 20, not the 15 that 5 + 5b would give, so powers above 1 follow another rule.
  EXPECT_NEAR(EasingOutExpo(0, 1, 1, 2), 1 - 1.0f / 1048576, 1e-7f);
  EXPECT_EQ(EasingFloat(aneQuadOutIn, -3, 5, 0.5f, 1), 1);
}

TEST(EasingCurves, Waves) {
  for (float b : {0.01f, 0.5f, 1.0f}) EXPECT_EQ(EasingWaveSquare(0, 1, 0, b), 1) << b;
  // With c = 1 the square holds x2 for the whole span and drops to x1 only at a = 1.
  for (float a : {0.0f, 0.3f, 0.99f}) EXPECT_EQ(EasingWaveSquare(0, 1, a, 0.01f), 1) << a;
  EXPECT_EQ(EasingWaveSquare(0, 1, 1, 0.01f), 0);
  // c = 3 (odd): one falling tooth from x2 toward x1 over the span.
  float prev = 2;
  // Stops at 0.99 because at a = 1 the tooth wraps back up to x2.
  for (float a : {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 0.99f}) {
    const float v = EasingWaveSaw(0, 1, a, 0.03f);
    EXPECT_LT(v, prev) << a;
    prev = v;
  }
  EXPECT_EQ(EasingWaveSaw(0, 1, 0, 0.03f), 1);
  // c = 4 (even): two rising teeth.
  EXPECT_FLOAT_EQ(EasingWaveSaw(0, 1, 0.25f, 0.04f), 0.5f);
  EXPECT_FLOAT_EQ(EasingWaveSaw(0, 1, 0.75f, 0.04f), 0.5f);
  // b = 0 counts as c = 2: one rising tooth.
  EXPECT_FLOAT_EQ(EasingWaveSaw(0, 1, 0.5f, 0), 0.5f);
  EXPECT_FLOAT_EQ(EasingWaveTriangle(0, 1, 0.25f, 0.02f), 0.5f);
  EXPECT_FLOAT_EQ(EasingWaveSin(0, 1, 0.5f, 0.02f), 1);
}

// Equal inner values must win over the outer ones: the B-spline formula on 4, 2, 2, 4 would give
// 14 / 6 at t = 0.
TEST(EasingCurves, SplineKinds) {
  // Flat neighbourhood: every kind returns y1.
  for (SplineKind k : {0, 1, 2, 3, 7})
    for (float t : {0.0f, 0.3f, 1.0f}) EXPECT_EQ(SplineFloat(k, 4, 2, 2, 4, t, 1), 2) << k;
  // The B-spline misses its keys, giving 7 / 6 at t = 0, while Hermite and Bezier pass through y1
  // and y2. Hermite's 2.25 is 2 + (3 - 1) / 8, from tangents y2 - y0 = 3 and y3 - y1 = 1.
  struct Case { SplineKind kind; float t; float expected; };
  // y0..y3 = 0, 1, 3, 2.
  const Case cases[] = {
      {ansLinear, 0.5f, 2},        {99, 0.25f, 1.5f},           // unknown kind: linear
      {ansBSpline, 0, (0 + 4 * 1 + 3) / 6.0f}, {ansBSpline, 1, (1 + 4 * 3 + 2) / 6.0f},
      {ansHermite, 0, 1},          {ansHermite, 1, 3},          {ansHermite, 0.5f, 2.25f},
      {ansBezier, 0, 1},           {ansBezier, 1, 3},           {ansBezier, 0.5f, 2.1875f},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(SplineFloat(c.kind, 0, 1, 3, 2, c.t, 1), c.expected, 1e-6f)
        << "kind " << c.kind << " t " << c.t;
}

TEST(EasingCurves, KeyToKeyHelpers) {
  EXPECT_FLOAT_EQ(KeyRatio(15, 10, 20), 0.5f);
  EXPECT_FLOAT_EQ(KeyRatio(10.5, 10, 11), 0.5f);  // divisor below 2 counts as 1
  EXPECT_EQ(KeyRatio(12, 10, 10), 0);             // at the last key
  EXPECT_FLOAT_EQ(KeyRatioBeforeFirst(5, 20), 0.25f);
  EXPECT_FLOAT_EQ(KeyRatioBeforeFirst(0.5, 1), 0.5f);
  // A first key at frame 0 divides by 1, not by zero.
  EXPECT_FLOAT_EQ(KeyRatioBeforeFirst(0.5, 0), 0.5f);
  // Quad out at t = 0.5 with power 1 gives u = 0.75; linear spline 2 -> 6.
  EXPECT_FLOAT_EQ(KeyInterpolate(aneQuadOut, 1, ansLinear, 0, 2, 6, 0, 0.5f), 5);
  // aneNone gives u = 0 before t = 1, so the spline stays on y1.
  EXPECT_FLOAT_EQ(KeyInterpolate(aneNone, 1, ansBezier, 0, 2, 6, 0, 0.5f), 2);
}
