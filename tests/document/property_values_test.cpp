// Number-field definitions, the drag arithmetic and input-reference texts.
#include "uPropertyValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace NumberField;

namespace {

TPropertyValueList List(std::vector<std::u16string> lines) {
  TPropertyValueList l;
  l.SetLines(std::move(lines));
  return l;
}

}  // namespace

TEST(PropertyValues, DefinitionLinesByControlNameWithDefaultFallback) {
  const auto l = List({u"default=def:0,scale:0.01,grid:0.1,min:-1,max:1,page:0.5",
                       u"canvassizewidthedit = Def:1024, SCALE:1 ,grid:8,min:0,max:8192,page:64,colour:3,junk",
                       u"BrokenEdit=min:abc,max:abc,page:x,def:,grid:nan", u"PartialEdit=max:5"});
  // The spaces around names and values are dropped, and the unknown tag `colour` and the bare word
  // `junk` are skipped without spoiling the tags beside them.
  const TValueDefinition w = l.Definition(u"CanvasSizeWidthEdit");  // names and tags ignore case
  EXPECT_EQ(w.def, 1024);
  EXPECT_EQ(w.scale, 1);
  EXPECT_EQ(w.grid, 8);
  EXPECT_EQ(w.vmax, 8192);
  EXPECT_EQ(w.page, 64);
  // No line names this control, so the whole `default` line applies.
  const TValueDefinition o = l.Definition(u"OtherEdit");
  EXPECT_FLOAT_EQ(o.scale, 0.01f);
  EXPECT_EQ(o.vmin, -1);
  // Numbers that do not parse: 1 for max and page, 0 for the rest.
  const TValueDefinition b = l.Definition(u"BrokenEdit");
  // A control with a line of its own does not borrow from `default`: min becomes 0 here although
  // the default line says -1.
  EXPECT_EQ(b.vmin, 0);
  EXPECT_EQ(b.vmax, 1);
  EXPECT_EQ(b.page, 1);
  EXPECT_EQ(b.def, 0);
  EXPECT_EQ(b.grid, 0);
  // Absent tags keep what the definition held before.
  TValueDefinition p{7, 2, 3, -4, 9, 6};
  l.ApplyTo(u"PartialEdit", p);
  EXPECT_EQ(p.vmax, 5);
  EXPECT_EQ(p.def, 7);
  EXPECT_EQ(p.vmin, -4);
  // Without a "default" line an unknown field stays all zeros.
  const TValueDefinition z = List({u"x=max:3"}).Definition(u"y");
  EXPECT_EQ(z.vmax, 0);
  EXPECT_EQ(z.scale, 0);
}

TEST(PropertyValues, FilesMissingOrDamaged) {
  const auto dir = std::filesystem::temp_directory_path() / "kinetra_property_values_test";
  std::filesystem::create_directories(dir);
  TPropertyValueList l;
  std::string reason;
  EXPECT_FALSE(l.LoadFromFile((dir / "missing.txt").string(), reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_TRUE(l.Lines().empty());
  // Binary garbage reads as lines that define nothing; nothing crashes.
  const auto junk = dir / "junk.txt";
  {
    std::ofstream f(junk, std::ios::binary);
    // A fixed formula rather than random bytes, so a failure can be repeated.
    for (int i = 0; i < 4096; ++i) f.put(char((i * 37) ^ (i >> 3)));
    // The leading line break ends whatever line the garbage left open; without it the XEdit name
    // would be glued to junk.
    f << "\r\nXEdit=max:4\r\n";
  }
  ASSERT_TRUE(l.LoadFromFile(junk.string(), reason)) << reason;
  EXPECT_EQ(l.Definition(u"XEdit").vmax, 4);
  EXPECT_EQ(l.Definition(u"YEdit").vmax, 0);
  std::filesystem::remove_all(dir);
}

// The whole text must be a finite decimal number, with spaces allowed around it. 1e400 overflows a
// double and is refused, while 1e39 is too large for a float but still passes, so narrowing is
// left to the caller.
TEST(NumberFieldText, ParsingRejectsWhatIsNotAPlainNumber) {
  struct Case {
    std::u16string text;
    bool ok;
    double v;
  } cases[] = {{u"1.5", true, 1.5},   {u" -2 ", true, -2}, {u"1e3", true, 1000}, {u"", false, 0},
               {u"abc", false, 0},    {u"nan", false, 0},  {u"NaN", false, 0},  {u"inf", false, 0},
               {u"1e400", false, 0},  {u"1e39", true, 1e39}, {u"0x10", false, 0}, {u"1.5x", false, 0},
               {u"*input:3", false, 0}};
  for (const auto& c : cases) {
    double v = 0;
    EXPECT_EQ(TryParse(c.text, v), c.ok) << std::string(c.text.begin(), c.text.end());
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.v);
    }
  }
}

// A reference is stored as 65536 plus its index, and the index is held to 0 to 31: 40 becomes 31
// and is stored as 65567, while -4 and x become 0. The limits do not apply to references. Plain
// numbers are clamped, and unreadable text counts as 0 before clamping, which is why the empty
// text gives 0.1 when the range starts there.
TEST(NumberFieldText, InputReferencesAndClampedKeyValues) {
  struct Case {
    std::u16string text;
    double lo, hi;
    float stored;
  } cases[] = {{u"*input:3", -2, 2, 65539},  {u"*input:40", -2, 2, 65567}, {u"*input:-4", -2, 2, 65536},
               {u"*input:x", -2, 2, 65536},  {u"3", -2, 2, 2},            {u"-7", -2, 2, -2},
               {u"0.25", -2, 2, 0.25f},      {u"abc", -2, 2, 0},          {u"", 0.1, 100, 0.1f},
               {u"1e30", -65535, 65535, 65535}, {u"nan", -1, 1, 0}};
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(KeyValueFromText(c.text, c.lo, c.hi), c.stored) << std::string(c.text.begin(), c.text.end());
  EXPECT_EQ(KeyValueText(65539), u"*input:3");
  EXPECT_EQ(KeyValueText(65567), u"*input:31");
  // One past the last reference, so it is written as an ordinary number with three decimals.
  EXPECT_EQ(KeyValueText(65568), u"65568.000");
  EXPECT_EQ(KeyValueText(-0.5f), u"-0.500");
  // A definition with min above max pins to min rather than misbehaving.
  EXPECT_EQ(Clamp(5, 3, 1), 3);
  EXPECT_EQ(Clamp(-5, 3, 1), 3);
}

TEST(NumberFieldDrag, DeadZoneScaleGridAndClamp) {
  // In order: def, scale, grid, min and max.
  const TDragRule rule{0.5, 0.01, 0.1, -1, 1};
  struct Case {
    std::u16string start;
    int d;
    bool shift;
    bool moved;
    double v;
  } cases[] = {
      {u"0.2", 25, false, false, 0},    {u"0.2", -25, false, false, 0},  // the dead zone
      {u"0.2", 35, false, true, 0.3},   {u"0.2", -35, false, true, 0.1},
      {u"0.2", 38, true, true, 0.3},    // 0.33 to the nearest tenth
      {u"abc", 30, false, true, 0.55},  // not a number: starts from def
      {u"0.2", 500, false, true, 1},    {u"0.2", -500, false, true, -1},
  };
  // The first 25 units of movement are swallowed and the rest is scaled: 35 leaves 10, times 0.01
  // is 0.1, so 0.2 becomes 0.3. With shift, 38 gives 0.33, which snaps to 0.3. A distance of
  // exactly 25 still counts as not moved, and then the value is not checked.
  for (const auto& c : cases) {
    double v = 0;
    EXPECT_EQ(DragValue(rule, c.start, c.d, c.shift, v), c.moved) << c.d;
    if (c.moved) {
      EXPECT_NEAR(v, c.v, 1e-9) << c.d;
    }
  }
  // A zero definition drags without effect.
  double v = 0;
  // 100 is past the dead zone, so the drag counts as moved, but both limits are 0 and the starting
  // 3 is clamped to 0.
  ASSERT_TRUE(DragValue(TDragRule{}, u"3", 100, true, v));
  EXPECT_EQ(v, 0);
}

// The value is divided by the grid, made whole and multiplied back. 0.36 over 0.1 is 3.6, which
// rounds to 4 and gives 0.4; with the last argument true the fraction is cut instead, giving 3 and
// 0.3. Cutting works toward zero, so -0.36 becomes -0.3 and not -0.4.
TEST(NumberFieldDrag, SnapNearestOrTowardZero) {
  EXPECT_NEAR(SnapToGrid(0.36, 0.1), 0.4, 1e-12);
  EXPECT_NEAR(SnapToGrid(-0.36, 0.1), -0.4, 1e-12);
  EXPECT_NEAR(SnapToGrid(0.36, 0.1, true), 0.3, 1e-12);
  EXPECT_NEAR(SnapToGrid(-0.36, 0.1, true), -0.3, 1e-12);
  EXPECT_NEAR(SnapToGrid(123.4, 10), 120, 1e-12);
  EXPECT_EQ(SnapToGrid(0.36, 0), 0.36);       // no grid
  EXPECT_EQ(SnapToGrid(0.36, 0.0001), 0.36);  // below a thousandth
}
