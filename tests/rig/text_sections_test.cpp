/*
 * Exercises the reader that cuts a list of lines into named sections and looks up name=value
 * pairs, a string buffer that grows in steps, and two splitters that differ in how they treat
 * brackets, quotes and a trailing separator. The section tests build the object from a line list,
 * with both flags on or both off, and then query it.
 */
#include "uMisc.h"

#include <gtest/gtest.h>

namespace {
// The result is null for an unknown section, so a dereference in the tests relies on that section
// being there.
const TStringList* Section(const TSectionStringList& s, std::u16string_view name) {
  return s.Sections(name);
}
}  // namespace

TEST(TextSections, HeadersCommentsAndTrimming) {
  const TStringList lines = {u"a=1", u"[s]", u"  b=2 // note", u"", u"[S]", u"c=3"};
  const TSectionStringList s(&lines, true, true);
  EXPECT_EQ(s.Values(u"root", u"a"), u"1");
  EXPECT_EQ(s.Values(u"", u"A"), u"1");  // empty name means root; names ignore case
  EXPECT_EQ(s.Values(u"s", u"b"), u"2");
  EXPECT_EQ(s.Values(u"s", u"c"), u"3");  // a repeated header continues the section
  ASSERT_EQ(s.SectionList().size(), 2u);
  // The blank line is kept because text follows it once [S] continues the section; empty lines are
  // dropped at a section's two ends.
  EXPECT_EQ(*Section(s, u"s"), (TStringList{u"b=2", u"", u"c=3"}));
  EXPECT_EQ(s.Values(u"s", u"a"), u"");
  EXPECT_EQ(s.Values(u"missing", u"a"), u"");
  EXPECT_EQ(Section(s, u"missing"), nullptr);
}

TEST(TextSections, WhatIsAndIsNotAHeader) {
  const TStringList lines = {u"[]", u"[[]", u"[x", u"x]", u"[a]b]", u"k=v"};
  const TSectionStringList s(&lines, false, false);
  // "[]" is too short, "[x" has no closing bracket, "[[]" empties to nothing.
  EXPECT_EQ(*Section(s, u"root"), (TStringList{u"[]", u"", u"[x", u"x]"}));
  // Brackets inside the name are removed, so "[a]b]" opens the section "ab".
  EXPECT_EQ(*Section(s, u"ab"), (TStringList{u"k=v"}));
}

TEST(TextSections, MarkersAndEmptyLineStripping) {
  const TStringList lines = {u"",        u"",  u"a=x:s::s:y // c", u"b=:none:",
                             u"c=[n]:s:", u"",  u"[t]",            u"",
                             u"  ",      u""};
  const TSectionStringList cut(&lines, true, true);
  // The comment must be cut before :s: turns into a slash; the other order would take the new //
  // for a comment and leave just "x".
  EXPECT_EQ(cut.Values(u"", u"a"), u"x//y");
  EXPECT_EQ(cut.Values(u"", u"b"), u"");
  EXPECT_EQ(cut.Values(u"", u"c"), u"[n]/");
  EXPECT_EQ(Section(cut, u"root")->size(), 3u);  // leading and trailing empties gone
  EXPECT_TRUE(Section(cut, u"t")->empty());
  // Without trimming a blank line is not empty and stays.
  const TSectionStringList raw(&lines, false, false);
  EXPECT_EQ(*Section(raw, u"t"), (TStringList{u"  "}));
  EXPECT_EQ(raw.Values(u"", u"a"), u"x//y // c");
}

TEST(TextSections, NullSourceGivesEmptyRoot) {
  const TSectionStringList s(nullptr, true, true);
  ASSERT_EQ(s.SectionList().size(), 1u);
  EXPECT_EQ(s.SectionList()[0].Name, u"root");
  EXPECT_TRUE(Section(s, u"ROOT")->empty());
}

TEST(TextStringWriter, GrowsAndShrinksInSteps) {
  TStringWriter w;
  EXPECT_EQ(w.BufferLength(), 128);
  EXPECT_EQ(w.Buffer(), u"");
  std::u16string expected;
  for (int i = 0; i < 123; ++i) w.Add(u'a' + i % 26), expected += char16_t(u'a' + i % 26);
  // Growth comes at the 124th unit, not the 129th. The sizes in this test fit five spare units:
  // 123 + 5 = 128 here and 1 + 5 = 6 at the end.
  EXPECT_EQ(w.BufferLength(), 128);
  w.Add(u'!');
  expected += u'!';
  EXPECT_EQ(w.BufferLength(), 256);
  EXPECT_EQ(w.Length(), 124);
  EXPECT_EQ(w.Buffer(), expected);
  w.Init();
  EXPECT_EQ(w.BufferLength(), 128);
  EXPECT_EQ(w.Length(), 0);
  w.SetMallocStretchSize(0);  // a zero step would divide by zero
  w.Add(u'x');
  EXPECT_EQ(w.BufferLength(), 6);
  EXPECT_EQ(w.Buffer(), u"x");
}

TEST(TextSplit, DivideString) {
  struct Case { std::u16string_view src; TStringList expected; };
  // A trailing separator adds no empty item, though a leading or doubled one does, and brackets
  // give no protection.
  const Case cases[] = {
      {u"a,,b", {u"a", u"", u"b"}},
      {u"a,", {u"a"}},
      {u",a", {u"", u"a"}},
      {u"", {}},
      {u"a(b,c)", {u"a(b", u"c)"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TKinetraMisc::DivideString(u",", c.src), c.expected) << std::string(c.src.begin(), c.src.end());
  EXPECT_EQ(TKinetraMisc::DivideString(u"", u"a,b"), (TStringList{u"a,b"}));
}

TEST(TextSplit, SplitText) {
  // With plain off, separators within brackets or quotes do not split. mincount pads the result
  // with empty strings up to that many. Unlike DivideString, a trailing separator yields a last
  // empty item, and a line break splits too, with \r\n counting once.
  struct Case {
    std::u16string_view text;
    bool trimspace, plain;
    int mincount;
    bool commentcut;
    TStringList expected;
  };
  const Case cases[] = {
      {u"a(b,c),(d,e),f", false, false, 0, false, {u"a(b,c)", u"(d,e)", u"f"}},
      {u"a(b,c),(d,e),f", false, true, 0, false, {u"a(b", u"c)", u"(d", u"e)", u"f"}},
      {u"x,\"p,q\",y", false, false, 0, false, {u"x", u"\"p,q\"", u"y"}},
      {u"x,\"p,q\",y", false, true, 0, false, {u"x", u"\"p", u"q\"", u"y"}},
      {u"a,", false, false, 0, false, {u"a", u""}},
      {u"a,", false, false, 4, false, {u"a", u"", u"", u""}},
      {u" a ,\tb\u00A0", true, false, 0, false, {u"a", u"b"}},
      {u" a ,\tb", false, false, 0, false, {u" a ", u"\tb"}},
      {u"a,b//c,d", false, false, 0, true, {u"a", u"b"}},
      {u"a,b//c,d", false, false, 0, false, {u"a", u"b//c", u"d"}},
      {u"a\r\nb,c", false, false, 0, false, {u"a", u"b", u"c"}},
      {u"[a,b],{c,d}", false, false, 0, false, {u"[a,b]", u"{c,d}"}},
      {u"", false, false, 2, false, {u"", u""}},
      {u"a,,b", false, false, 0, false, {u"a", u"", u"b"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SplitText(u",", c.text, c.trimspace, c.plain, c.mincount, c.commentcut), c.expected)
        << std::string(c.text.begin(), c.text.end());
}
