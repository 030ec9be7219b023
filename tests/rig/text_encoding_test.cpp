/*
 * Tables of raw bytes and expected results pin down how text is decoded, how locale names become
 * language codes, how strings travel through a binary stream and how packed colours combine. The
 * stream tests also check the position afterwards, because a reader that takes too many or too few
 * bytes would spoil whatever is read next.
 */
#include "KinetraMisc.h"
#include "uMisc.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

TEST(TextEncoding, DetectBOM) {
  struct Case { std::string bytes; TTextBOM bom; };
  // The s suffix keeps embedded NULs that a plain literal would lose on its way into std::string,
  // and splitting after \xFE stops the hex escape from taking the letter a as another digit.
  const Case cases[] = {
      {"\xFF\xFE" "a\0"s, tbUtf16LE}, {"\xFE\xFF\0a"s, tbUtf16BE}, {"\xEF\xBB\xBF" "a", tbUtf8},
      {"\xEF\xBB", tbNone},           {"\xFF", tbNone},            {"", tbNone},
      {"abc", tbNone},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectTextBOM(c.bytes), c.bom);
  // From a stream: looked at from the position on, and the position is kept.
  TMemoryStream ms;
  ms.Write("xx\xEF\xBB\xBF", 5);
  ms.Seek(2);
  EXPECT_EQ(DetectTextBOM(ms), tbUtf8);
  EXPECT_EQ(ms.Position(), 2u);
}

TEST(TextEncoding, LoadTextStreamDecodesByMarkOrName) {
  struct Case { std::string bytes; std::u16string_view name; TStringList lines; };
  const Case cases[] = {
      {"\xEF\xBB\xBF" "a\xC3\xA9\r\nb\n\nc\rd\n", u"", {u"a\u00E9", u"b", u"", u"c", u"d"}},
      {"\xFF\xFE" "h\0i\0\n\0\x42\x30"s, u"", {u"hi", u"\u3042"}},
      {"\xFE\xFF\0h\0i"s, u"", {u"hi"}},
      {"h\0i\0"s, u"message.U.txt", {u"hi"}},                 // the name decides: UTF-16LE
      {"\xFF\xFE" "h\0"s, u"x.u.txt", {u"h"}},                // with its mark skipped
      {"\x82\xA0\x82\xA2\r\nabc\\", u"", {u"\u3042\u3044", u"abc\\"}},  // code page 932
      {"ok\x80\x82", u"", {u"ok\uFFFD\uFFFD"}},               // bad and cut-short bytes
      {"", u"", {}},
  };
  for (const auto& c : cases) {
    // Starting with a line in the list shows that loading replaces the contents; empty input must
    // leave no lines at all.
    TStringList list = {u"old"};
    EXPECT_TRUE(LoadTextStream(list, c.bytes, c.name));
    EXPECT_EQ(list, c.lines);
  }
}

TEST(TextEncoding, LanguageCodes) {
  struct Case { const char* locale; int lcid; std::u16string_view code; };
  const Case cases[] = {
      {"ja", 1041, u"jp"},           {"ja_JP.UTF-8", 1041, u"jp"}, {"en_US", 1033, u"en"},
      {"en_GB.UTF-8@x", 2057, u"en"}, {"de_DE", 1031, u"de"},       {"fr_CA", 3084, u"fr"},
      {"zh_CN.GB2312", 2052, u"ch"}, {"pt", 1046, u"pt"},           {"ko_KR", 1042, u"ko"},
      {"C", 1033, u"en"},            {"POSIX", 1033, u"en"},        {"", 1033, u"en"},
      {"xx_YY", 1033, u"en"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocaleNameToLCID(c.locale), c.lcid) << c.locale;
    EXPECT_EQ(GetLanguageCode(false, c.lcid), c.code) << c.locale;
  }
  EXPECT_EQ(GetLanguageCode(true, 1041), u"1041");
  EXPECT_EQ(GetLanguageCode(false, 9999), u"9999");  // unknown: the number itself

  // The one-argument form reads a default that outlives the call, so both lookups must come before
  // it is set to -1.
  SetUserDefaultLCID(1041);
  EXPECT_EQ(GetLanguageCode(false), u"jp");
  EXPECT_EQ(GetLanguageCode(true), u"1041");
  SetUserDefaultLCID(-1);
}

TEST(TextStreamStrings, RoundTripAndLimits) {
  TMemoryStream ms;
  const std::u16string longer(40000, u'x');
  _SaveStringList(ms, {u"abc", u"", u"\u3042\U0001F600"});
  _SaveString(ms, longer);
  ms.Seek(0);
  TStringList list = {u"kept"};
  ASSERT_TRUE(_LoadStringList(ms, list, false));
  EXPECT_EQ(list, (TStringList{u"kept", u"abc", u"", u"\u3042\U0001F600"}));
  // Too long to be told by a signed 16-bit length: cut, and the stream stays in step.
  EXPECT_EQ(_LoadString(ms), longer.substr(0, 32767));
  EXPECT_EQ(ms.Position(), ms.Size());

  // A cut never splits a surrogate pair.
  TMemoryStream pair;
  // 32766 units plus a pair make 32768, one over the limit. Cutting at 32767 would keep half the
  // pair, so 32766 must remain.
  _SaveString(pair, std::u16string(32766, u'x') + u"\U0001F600");
  pair.Seek(0);
  EXPECT_EQ(_LoadString(pair).size(), 32766u);
}

TEST(TextStreamStrings, CountsAndDamagedData) {
  auto stream = [](std::string bytes) { return TMemoryStream(bytes.data(), bytes.size()); };
  TStringList list = {u"old"};
  // The count is a little-endian signed 32-bit number: -1 is a valid empty list, while -2 is
  // refused after its four bytes, with the list untouched.
  TMemoryStream minus1 = stream("\xFF\xFF\xFF\xFF"s);
  EXPECT_TRUE(_LoadStringList(minus1, list, true));
  EXPECT_TRUE(list.empty());
  list = {u"old"};
  TMemoryStream minus2 = stream("\xFE\xFF\xFF\xFF"s);
  EXPECT_FALSE(_LoadStringList(minus2, list, false));
  EXPECT_EQ(list, TStringList{u"old"});
  EXPECT_EQ(minus2.Position(), 4u);
  TMemoryStream huge = stream("\x00\x00\x01\x00"s);  // 65536
  EXPECT_FALSE(_LoadStringList(huge, list, false));
  // A negative string length reads as "" and consumes nothing more.
  TMemoryStream negative = stream("\x00\x80z"s);
  EXPECT_EQ(_LoadString(negative), u"");
  EXPECT_EQ(negative.Position(), 2u);
  // Data that ends early is a read error, not a short string.
  for (std::string bytes : {""s, "\x01"s, "\x03\x00" "a\0"s}) {
    // The three inputs hold no length, half a length, and a length of 3 with one unit behind it.
    TMemoryStream ms = stream(bytes);
    EXPECT_THROW(_LoadString(ms), EKinetraError);
  }
  TMemoryStream shortList = stream("\x02\x00\x00\x00\x01\x00" "a\0"s);
  EXPECT_THROW(_LoadStringList(shortList, list, true), EKinetraError);
}

TEST(TextColors, MultiplyAndAddSaturate) {
  struct Case { uint32_t x, y, mul, add; };
  // Each byte is a channel of its own, alpha included: 0x80 + 0x80 stops at 0xFF without carrying
  // into the next byte. The last row pins the rounding of the product: 127 * 128 / 255 is 63.75
  // and must give 63, yet 128 * 129 / 255 is 64.75 and must give 65, so neither plain truncation
  // nor rounding to nearest passes.
  const Case cases[] = {
      {0x12345678, 0xFFFFFFFF, 0x12345678, 0xFFFFFFFF},
      {0x12345678, 0x00000000, 0x00000000, 0x12345678},
      {0xFF804020, 0x80808080, 0x80402010, 0xFFFFC0A0},
      {0x01FE7F80, 0x01FE8081, 0x00FD3F41, 0x02FFFFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColorMultiply(c.x, c.y), c.mul) << std::hex << c.x << " " << c.y;
    EXPECT_EQ(ColorAddSaturate(c.x, c.y), c.add) << std::hex << c.x << " " << c.y;
  }
}
