// The physics settings text: every key with its bounds and default, how lines
// are matched, and what garbage gives.
#include <gtest/gtest.h>

#include "KinetraPhysicsSettings.h"

namespace {

using Spring = TPhysicsSpringSettings;
using Element = TPhysicsElementSettings;

TEST(PhysicsSettings, DefaultsWithoutAnyLine) {
  const Spring s = Spring::Read({}, u"hair");
  EXPECT_TRUE(s.Enable);
  EXPECT_EQ(s.Mode, gsmBone);
  EXPECT_EQ(s.K, 100);
  EXPECT_EQ(s.Damping, 10);
  EXPECT_EQ(s.Mass, 1);
  EXPECT_EQ(s.Gravity, 0);
  EXPECT_EQ(s.GravityVector.y, -1);
  EXPECT_EQ(s.LimitVelocity, 1000);
  // At 255 these limits are off: a chain with LimitMoveRatio 0.2 pulls a bone of length 100
  // stretched to 200 back to 120, while 255 leaves it at 200. Changing one of these defaults would
  // therefore start limiting chains that have no settings at all.
  EXPECT_EQ(s.LimitAngleMin, -255);
  EXPECT_EQ(s.LimitAngleMax, 255);
  EXPECT_EQ(s.LimitMove, 255);
  EXPECT_EQ(s.Alpha, 1);
  EXPECT_EQ(s.Force, 1);
  EXPECT_EQ(s.Wiggle, 0);
  EXPECT_EQ(s.ForceRotate, 1);
  const Element e = Element::Read({}, u"hair");
  EXPECT_TRUE(e.Enable);
  // Each mask adds x as 1, y as 2 and z as 4, so three full masks of 7 give 21.
  EXPECT_EQ(e.MaskPos + e.MaskScale + e.MaskRot, 21);
  EXPECT_EQ(e.K, 100);
  EXPECT_EQ(e.Damping, 10);
  EXPECT_EQ(e.Mass, 1);
  EXPECT_EQ(e.LimitVelocity, 1000);
  EXPECT_EQ(e.Alpha, 1);
}

// Every numeric key: a value inside, below and above its bounds.
TEST(PhysicsSettings, NumbersAreHeldWithinTheirBounds) {
  struct Case {
    const char16_t* key;
    // A pointer to member lets one loop check a different field for each key, so a new numeric key
    // needs only a new row.
    double Spring::*field;
    double inside, lo, hi;
  } cases[] = {
      {u".k", &Spring::K, 250, 0.1, 10000},
      {u".damping", &Spring::Damping, 4, 0.1, 10000},
      {u".mass", &Spring::Mass, 2, 0.001, 1000},
      {u".gravity", &Spring::Gravity, 9.8, 0, 1000000},
      {u".limitvelocity", &Spring::LimitVelocity, 500, 1, 65535},
      {u".limitmove", &Spring::LimitMove, 0.5, 0, 255},
      {u".alpha", &Spring::Alpha, 0.5, 0, 1},
      {u".force", &Spring::Force, -2, -10, 10},
      {u".wiggle", &Spring::Wiggle, 0.3, 0, 1},
      {u".forcerotate", &Spring::ForceRotate, 0.5, 0, 10},
  };
  for (const Case& c : cases) {
    const std::u16string key = std::u16string(u"bangs") + c.key;
    auto read = [&](const char16_t* v) { return Spring::Read({key + u"=" + v}, u"bangs").*c.field; };
    // std::to_string writes six decimals, such as 0.300000, which is enough for the inside values
    // here. An inside value with more decimals would be rounded before it is read. The text is
    // plain ASCII, so widening it char by char is exact.
    auto text = [](double v) {
      const std::string s = std::to_string(v);
      return std::u16string(s.begin(), s.end());
    };
    EXPECT_DOUBLE_EQ(read(text(c.inside).c_str()), c.inside) << std::string(key.begin(), key.end());
    // The magnitude 1e9 must stay beyond the widest bound in the table, gravity's 1000000, or this
    // stops testing the clamp.
    EXPECT_EQ(read(u"-1e9"), c.lo) << std::string(key.begin(), key.end());
    EXPECT_EQ(read(u"1e9"), c.hi) << std::string(key.begin(), key.end());
  }
  // Element groups have bounds of their own: alpha may reach 2 here, while a spring group's stops
  // at 1.
  struct ElementCase {
    const char16_t* key;
    double Element::*field;
    double lo, hi;
  } elements[] = {{u".k", &Element::K, 0.1, 10000},
                  {u".damping", &Element::Damping, 0.1, 10000},
                  {u".mass", &Element::Mass, 0.001, 1000},
                  {u".limitvelocity", &Element::LimitVelocity, 1, 65535},
                  {u".alpha", &Element::Alpha, 0, 2}};
  for (const ElementCase& c : elements) {
    const std::u16string key = std::u16string(u"o") + c.key;
    EXPECT_EQ(Element::Read({key + u"=-1e9"}, u"o").*c.field, c.lo);
    EXPECT_EQ(Element::Read({key + u"=1e9"}, u"o").*c.field, c.hi);
  }
}

TEST(PhysicsSettings, SeveralNumbersInOneValue) {
  // The gravity vector is scaled to length 1: 3,0,4 has length 5 and becomes 0.6,0,0.8.
  Spring s = Spring::Read({u"b.limitangle=-0.1,0.2", u"b.gravityvector=3,0,4", u"b.k=250,300"}, u"b");
  EXPECT_EQ(s.LimitAngleMin, -0.1);
  EXPECT_EQ(s.LimitAngleMax, 0.2);
  EXPECT_DOUBLE_EQ(s.GravityVector.x, 0.6);
  EXPECT_DOUBLE_EQ(s.GravityVector.z, 0.8);
  EXPECT_EQ(s.K, 250) << "a single-number key reads the first";
  // Each number on its own: a missing or broken one takes its default, each
  // is held within its own bounds.
  s = Spring::Read({u"b.limitangle=-0.1", u"b.gravityvector= 0 ,x"}, u"b");
  EXPECT_EQ(s.LimitAngleMin, -0.1);
  EXPECT_EQ(s.LimitAngleMax, 255);
  // The blanks around 0 are dropped and the broken x falls back to -1. The result already has
  // length 1, so normalising leaves it as it is.
  EXPECT_EQ(s.GravityVector.x, 0);
  EXPECT_EQ(s.GravityVector.y, -1);
  // The minimum cannot rise above 0 nor the maximum fall below it, so 0.3,-0.3 becomes 0,0 and the
  // two are not swapped. The natural direction thus stays inside the allowed range.
  s = Spring::Read({u"b.limitangle=0.3,-0.3", u"b.gravityvector=0,0,0"}, u"b");
  EXPECT_EQ(s.LimitAngleMin, 0);
  EXPECT_EQ(s.LimitAngleMax, 0);
  EXPECT_EQ(s.GravityVector.y, 0) << "too short to normalise: kept";
  // An empty first number keeps its place, so 0.2 is still read as the maximum.
  s = Spring::Read({u"b.limitangle=,0.2"}, u"b");
  EXPECT_EQ(s.LimitAngleMin, -255);
  EXPECT_EQ(s.LimitAngleMax, 0.2);
}

TEST(PhysicsSettings, LinesMatchByNameIgnoringCaseFirstOneWins) {
  // Lines without an equals sign do not count as the first match, so BANGS.K=250 is the one that
  // wins over the later 300. The name has to match as a whole: neither the longer key kk nor the
  // longer alias xbangs sets anything.
  const Spring s = Spring::Read({u"hair.k=7", u"bangs", u"bangs.k", u"BANGS.K=250", u"bangs.k=300",
                                 u"bangs.kk=1", u"xbangs.damping=2", u"bangs.damping =3"},
                                u"bangs");
  EXPECT_EQ(s.K, 250);
  EXPECT_EQ(s.Damping, 10) << "names are not trimmed";
  // An empty value or a missing key: the default.
  EXPECT_EQ(Spring::Read({u"bangs.k="}, u"bangs").K, 100);
  EXPECT_EQ(Spring::Read({u"bangs.k=", u"bangs.k=5"}, u"bangs").K, 100) << "the first line counts, empty or not";
}

TEST(PhysicsSettings, TextValues) {
  struct Case {
    // Values are case-sensitive although names are not. An unknown word gives gsmStrPoint rather
    // than the default; only an empty value gives gsmBone.
    const char16_t* mode;
    TPhysicsGroupSpringBoneMode want;
  } modes[] = {{u"bone", gsmBone},   {u"strbone", gsmStrBone}, {u"point", gsmPoint}, {u"strpoint", gsmStrPoint},
               {u"foo", gsmStrPoint}, {u"Bone", gsmStrPoint},  {u"", gsmBone}};
  for (const Case& c : modes)
    EXPECT_EQ(Spring::Read({std::u16string(u"t.mode=") + c.mode}, u"t").Mode, c.want);

  EXPECT_FALSE(Spring::Read({u"t.enable=false"}, u"t").Enable);
  // Only the exact lowercase word false disables a group, so 0 and False leave it on.
  EXPECT_TRUE(Spring::Read({u"t.enable=False"}, u"t").Enable);
  EXPECT_TRUE(Spring::Read({u"t.enable=0"}, u"t").Enable);
  EXPECT_FALSE(Element::Read({u"T.ENABLE=false"}, u"t").Enable);

  struct Mask {
    const char16_t* text;
    int want;
  } masks[] = {{u"none", 0}, {u"x", 1}, {u"zy", 6}, {u"xyz", 7}, {u"XYZ", 0}, {u"", 7}, {u"axes: x and z", 5}};
  // The letters x, y and z are looked for anywhere in the text, and a repeated one counts once:
  // "axes: x and z" holds x and z, giving 1 + 4 = 5. Capitals do not count, so XYZ gives 0 like
  // none, while an empty value keeps the default 7.
  for (const Mask& m : masks) {
    const Element e = Element::Read({std::u16string(u"o.maskrot=") + m.text}, u"o");
    EXPECT_EQ(e.MaskRot, m.want);
    EXPECT_EQ(e.MaskPos, 7);
  }
}

TEST(PhysicsSettings, GarbageGivesTheDefaults) {
  // The whole piece must be a finite number: 12abc is not cut to 12, and 1e999 is dropped for the
  // default 100 rather than held at the upper bound 10000 as 1e9 is.
  const std::u16string lines[] = {u"h.k=nan", u"h.k=inf", u"h.k=-INF", u"h.k=1e999", u"h.k=12abc", u"h.k=0x10",
                                  u"h.k=\u0661\u0662", u"h.k=,", u"h.k= ", u"h.k=1 2"};
  for (const std::u16string& line : lines)
    EXPECT_EQ(Spring::Read({line}, u"h").K, 100) << std::string(line.begin(), line.end());
  EXPECT_EQ(Spring::Read({u"h.k= 250 "}, u"h").K, 250) << "blanks around a number are fine";
  EXPECT_EQ(Spring::Read({u"h.k=+250"}, u"h").K, 250);
  // Splitting h.k==5 at either equals sign yields no usable line, since the value would be "=5" or
  // the name "h.k=".
  EXPECT_EQ(Spring::Read({u"=", u"", u"h.k==5", u"\u00ff=\u00ff"}, u"h").K, 100);
}

TEST(PhysicsSettings, ApplyToPutsEveryValueOnTheGroup) {
  TPhysicsGroupSpringBone g;
  // Each value differs from what Read gives by default, so a default slipping through in place of
  // the text would show. Some names change on the way: limitmove lands in LimitMoveRatio and force
  // in ForceRatio.
  Spring::Read({u"h.mode=point", u"h.k=5", u"h.limitmove=2", u"h.force=-1", u"h.forcerotate=0", u"h.alpha=0.5",
                u"h.wiggle=0.25"},
               u"h")
      .ApplyTo(g);
  EXPECT_EQ(g.Mode(), gsmPoint);
  EXPECT_EQ(g.K, 5);
  EXPECT_EQ(g.LimitMoveRatio, 2);
  EXPECT_EQ(g.ForceRatio, -1);
  EXPECT_EQ(g.ForceRotateRatio, 0);
  EXPECT_EQ(g.Alpha, 0.5);
  EXPECT_EQ(g.ForceWiggle, 0.25);
  TPhysicsGroupElementBone e;
  // The single alpha of an element group reaches its separate springs, while each mask goes to its
  // own spring alone.
  Element::Read({u"o.alpha=1.5", u"o.maskscale=y"}, u"o").ApplyTo(e);
  EXPECT_EQ(e.SpringPosition().Alpha, 1.5);
  EXPECT_EQ(e.SpringRotate().Alpha, 1.5);
  EXPECT_EQ(e.SpringScale().Mask, 2);
}

}  // namespace
