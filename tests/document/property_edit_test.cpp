// The panel's widget-free edits: canvas centring and the physics lines of one group.
#include "uPropertyEdit.h"

#include <gtest/gtest.h>

// The size loses its sign, is halved, rounded and doubled, and the offset becomes minus that half.
// For 101.5 the half is 50.75, rounded to 51, giving 102 and -51; for 1 the half 0.5 rounds up,
// giving 2 and not 0.
TEST(PropertyEdit, CenterCanvasRoundsToEvenSizes) {
  struct Case {
    float size, wantSize, wantOffset;
  } cases[] = {{101.5f, 102, -51}, {100.5f, 100, -50}, {-7.2f, 8, -4}, {0, 0, 0}, {1, 2, -1}};
  for (const auto& c : cases) {
    // The offset starts at 9 to show that its old value plays no part.
    Vector3 size{c.size, c.size, c.size}, offset{9, 9, 9};
    CenterCanvas(size, offset);
    EXPECT_EQ(size.x, c.wantSize) << c.size;
    EXPECT_EQ(size.z, c.wantSize) << c.size;
    EXPECT_EQ(offset.y, c.wantOffset) << c.size;
  }
}

TEST(PropertyEdit, GroupNamedByASettingsLine) {
  // A group is the trimmed text before a dot that stands left of the equals sign; a dot in the
  // value does not count.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"hair.k=250", u"hair"},     {u" bangs.mode = strbone", u"bangs"}, {u"hair=3", u""},
      {u"a=b.c", u""},              {u"// hair.k=3", u""},               {u"no equals.here", u""},
      {u".k=1", u""}};
  for (const auto& [line, group] : cases) EXPECT_EQ(PhysicsSettingText::GroupOfLine(line), group);
}

TEST(PropertyEdit, SetReplacesRemovesOrInsertsAfterTheGroup) {
  TStringList l{u"hair.mode=bone", u"HAIR.K=250", u"tail.k=1"};
  EXPECT_EQ(PhysicsSettingText::Get(l, u"hair.k"), u"250");  // names ignore case
  PhysicsSettingText::Set(l, u"hair", u".k", u"300");
  // The matched line is rewritten with the caller's spelling, so HAIR.K becomes hair.k.
  EXPECT_EQ(l[1], u"hair.k=300");
  PhysicsSettingText::Set(l, u"hair", u".damping", u"12");  // new: after the group's last line
  EXPECT_EQ(l, (TStringList{u"hair.mode=bone", u"hair.k=300", u"hair.damping=12", u"tail.k=1"}));
  PhysicsSettingText::Set(l, u"hair", u".k", u"");  // empty removes
  PhysicsSettingText::Set(l, u"hair", u".mass", u"");  // empty and missing: nothing
  EXPECT_EQ(l, (TStringList{u"hair.mode=bone", u"hair.damping=12", u"tail.k=1"}));
  PhysicsSettingText::Set(l, u"neck", u".k", u"5");  // a group without lines: appended
  EXPECT_EQ(l.back(), u"neck.k=5");
}
