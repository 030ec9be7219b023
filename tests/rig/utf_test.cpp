/*
 * Checks conversion between UTF-16 and UTF-8 both ways, including that malformed input turns into
 * U+FFFD instead of failing.
 */
#include "uUtf.h"

#include <gtest/gtest.h>

TEST(Utf, RoundTripsEveryPlane) {
  const std::u16string text = u"ab\u00e9\u65e5\U0001F600";
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  // A round trip alone would pass if both directions shared an error, so the bytes are pinned too.
  EXPECT_EQ(ToUtf8(u"\u65e5"), "\xe6\x97\xa5");
}

TEST(Utf, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xff", u"\uFFFD"},             // never valid
      {"a\xe6\x97", u"a\uFFFD\uFFFD"}, // truncated at the end
      {"\xc0\xaf", u"\uFFFD\uFFFD"},   // overlong
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(FromUtf8(c.in), c.out) << c.in;
  EXPECT_EQ(ToUtf8(u"\xd800x"), "\xef\xbf\xbdx");  // lone surrogate
}
