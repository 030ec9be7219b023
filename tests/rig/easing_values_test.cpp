/*
 * Exercises the eased value record and the repeating number table behind the wiggle lookup.
 * EasingValueEase starts a glide, EasingValueUpdate advances it by a time step, and both keep
 * their state in the record itself, so the checks in a glide test depend on the calls before them.
 * The wiggle tests rebuild the table from its recurrence, then compare interpolated lookups with
 * its entries.
 */
#include "KinetraEasing.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TKinetraMisc;

namespace {
EasingData Cleared() {
  EasingData d;
  // Non-default values go in first, so that for these three fields the defaults seen later must
  // come from EasingValueClear.
  d.Value = 9, d.Mode = 7, d.Done = false;
  EasingValueClear(d);
  return d;
}
}  // namespace

TEST(EasingValues, ClearSetsDefaults) {
  const EasingData d = Cleared();
  EXPECT_EQ(d.Value, 0);
  EXPECT_EQ(d.PreValue, 0);
  EXPECT_EQ(d.SetValue, 0);
  EXPECT_TRUE(d.Done);
  EXPECT_EQ(d.Duration, 0);
  EXPECT_EQ(d.Beta, 1.0f);
  EXPECT_EQ(d.Playtime, 0);
  EXPECT_EQ(d.Mode, 0);
}

TEST(EasingValues, GlideRunsToTargetAndEnds) {
  EasingData d = Cleared();
  EasingValueEase(d, aneLinear, 10, 2, 1);
  EXPECT_FALSE(d.Done);
  EXPECT_EQ(d.Value, 0);
  EasingValueUpdate(d, 0.5);
  EXPECT_FLOAT_EQ(d.Value, 2.5f);
  // Same target and settings: the glide goes on instead of restarting.
  EasingValueEase(d, aneLinear, 10, 2, 1);
  EasingValueUpdate(d, 0.5);
  EXPECT_FLOAT_EQ(d.Value, 5);
  EXPECT_DOUBLE_EQ(d.Playtime, 1.0);
  // A new target restarts from where the value stands.
  EasingValueEase(d, aneLinear, -5, 1, 1);
  EXPECT_EQ(d.PreValue, 5);
  EXPECT_EQ(d.Playtime, 0);
  EasingValueUpdate(d, 0.5);
  EXPECT_FLOAT_EQ(d.Value, 0);
  // Playtime would reach 0.5 + 0.75 = 1.25; it is held at the duration of 1 and the value lands
  // exactly on the target.
  EasingValueUpdate(d, 0.75);  // past the end
  EXPECT_EQ(d.Value, -5);
  EXPECT_TRUE(d.Done);
  EXPECT_EQ(d.Playtime, 1.0);
  EasingValueUpdate(d, 1);  // settled: nothing moves
  EXPECT_EQ(d.Playtime, 1.0);
}

TEST(EasingValues, ShortDurationSettlesAtOnceKeepingSettings) {
  EasingData d = Cleared();
  EasingValueEase(d, aneQuadOut, 4, 3, 2);
  EasingValueUpdate(d, 1);
  // A zero duration drops the running glide towards 4 and jumps to 8, ignoring the mode and beta
  // passed along with it.
  EasingValueEase(d, aneBackIn, 8, 0, 0.5f);
  EXPECT_TRUE(d.Done);
  EXPECT_EQ(d.Value, 8);
  EXPECT_EQ(d.PreValue, 8);
  EXPECT_EQ(d.SetValue, 8);
  EXPECT_EQ(d.Mode, aneQuadOut);
  EXPECT_EQ(d.Duration, 3);
  EXPECT_EQ(d.Beta, 2);
}

TEST(EasingValues, UpdateWithoutDurationEndsTheGlide) {
  EasingData d = Cleared();
  d.Done = false;
  d.SetValue = 3;
  EasingValueUpdate(d, 0.01);
  EXPECT_TRUE(d.Done);
  EXPECT_EQ(d.Value, 3);
}

TEST(Wiggle, TableIsTheGeneratedSequence) {
  const auto& t = TKinetraWiggle::Table();
  EXPECT_NEAR(t[0], 0.60175f, 1e-5f);
  EXPECT_NEAR(t[1], 0.44906f, 1e-5f);
  EXPECT_NEAR(t[2], 0.35733f, 1e-5f);
  EXPECT_NEAR(t[3], 0.53992f, 1e-5f);
  // Recompute independently in double precision.
  uint32_t s = 12452752u;
  for (int i = 0; i < TKinetraWiggle::kTableSize; ++i) {
    // Unsigned wraparound is part of the recurrence. Dropping the low 8 bits leaves 24, and
    // 16777215 is the largest 24-bit value, so entries lie between 0 and 1.
    s = s * 134775813u + 1u;
    ASSERT_FLOAT_EQ(t[i], float((s >> 8) / 16777215.0)) << i;
  }
}

TEST(Wiggle, RandomLooksUpAndInterpolates) {
  using namespace TKinetraWiggle;
  const auto& t = Table();
  EXPECT_EQ(Random(0, anwStep, 0), t[0]);
  // Rounding down would pick entry 1023 here.
  EXPECT_EQ(Random(-0.5f, anwStep, 0), t[0]);
  EXPECT_EQ(Random(3.7f, anwStep, 0), t[3]);
  EXPECT_EQ(Random(1023.5f, anwStep, 1), t[0]);  // wraps around the table
  EXPECT_NEAR(Random(2.5f, anwLinear, 0), (t[2] + t[3]) / 2, 1e-6f);
  EXPECT_NEAR(Random(2.5f, 99, 0), (t[2] + t[3]) / 2, 1e-6f);
  EXPECT_NEAR(Random(0, anwBSpline, 0), (t[1023] + 4 * t[0] + t[1]) / 6, 1e-6f);
  EXPECT_NEAR(Random(5, anwHermite, 0), t[5], 1e-6f);
  for (int w : {anwStep, anwLinear, anwBSpline, anwHermite})
    for (float x : {0.0f, 0.3f, 17.25f, 5000.5f, -42.0f}) {
      EXPECT_EQ(Random(x, w, 1024), Random(x, w, 0)) << w << " " << x;
      EXPECT_EQ(Random(x, w, -1024 + 275), Random(x, w, 275)) << w << " " << x;
    }
  // Times far beyond any integer range and non-finite times stay inside the table.
  for (float x : {3e38f, INFINITY, NAN}) {
    const float v = Random(x, anwBSpline, 275);
    EXPECT_GE(v, -0.5f);
    EXPECT_LE(v, 1.5f);
  }
}
