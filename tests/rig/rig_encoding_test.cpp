/*
 * Checks the primitive readers and writers that rig records are built from: numbers, strings,
 * heads, skip blocks, type names and easing records. Most tests fill a small in-memory stream,
 * rewind it and read it back, so the reads must come in the same order as the writes. A rejected
 * value shows up as text returned by ErrorOf, where an empty string means the read went through.
 * The expected texts are compared whole, so rewording a message in the readers breaks these tests.
 * Byte order is a shared switch, HostOrderIsFileOrder, which one test flips and puts back.
 */
#include "KinetraMisc.h"
#include "rig_samples.h"
#include "uUtf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <variant>

using namespace TKinetraMisc;
using rigsamples::ErrorOf;

namespace {

// Raw bytes allow records that the writers would not produce, such as three bytes where an integer
// needs four. No Seek is needed here, because nothing has moved the position yet.
TMemoryStream Bytes(std::initializer_list<uint8_t> b) { return TMemoryStream(std::data(b), b.size()); }

TMemoryStream Ints(std::initializer_list<int32_t> values) {
  TMemoryStream ms;
  for (int32_t v : values) WriteInteger(ms, v);
  // Writing leaves the position at the end, so without this rewind the first read would find no
  // data.
  ms.Seek(0);
  return ms;
}

TMemoryStream Float(float v) {
  TMemoryStream ms;
  WriteFloat(ms, v);
  ms.Seek(0);
  return ms;
}

// Every field of an easing record, so that a field the reader drops shows.
void ExpectEasing(const EasingData& got, const EasingData& want) {
  EXPECT_EQ(got.Done, want.Done);
  EXPECT_EQ(got.Value, want.Value);
  EXPECT_EQ(got.PreValue, want.PreValue);
  EXPECT_EQ(got.SetValue, want.SetValue);
  EXPECT_EQ(got.Duration, want.Duration);
  EXPECT_EQ(got.Beta, want.Beta);
  EXPECT_EQ(got.Playtime, want.Playtime);
  EXPECT_EQ(got.Mode, want.Mode);
}

}  // namespace

TEST(RigEncoding, IntegerReadsCheckOrClamp) {
  struct Case {
    int32_t stored, min, max;
    bool round;
    // The alternative held here selects the check: a number means the read must succeed with that
    // value, a string means it must fail with exactly that text.
    std::variant<int32_t, std::string> want;
  } cases[] = {
      {5, 0, 10, false, 5},
      {-1, 0, 10, false, std::string("ReadIntegerFromBinary : out of range : -1")},
      {11, 0, 10, false, std::string("ReadIntegerFromBinary : out of range : 11")},
      {-1, 0, 10, true, 0},
      {200, 5, 120, true, 120},
      {2, 5, 120, true, 5},
  };
  for (const auto& c : cases) {
    TMemoryStream ms = Ints({c.stored});
    int32_t got = 0;
    std::string err = ErrorOf([&] { got = ReadInteger(ms, c.min, c.max, c.round); });
    if (auto* want = std::get_if<int32_t>(&c.want)) {
      EXPECT_EQ(err, "") << c.stored;
      EXPECT_EQ(got, *want) << c.stored;
    } else {
      EXPECT_EQ(err, std::get<std::string>(c.want));
    }
  }
  TMemoryStream shortData = Bytes({1, 2, 3});
  EXPECT_EQ(ErrorOf([&] { ReadInteger(shortData, 0, 1, false); }), "ReadIntegerFromBinary : can not read stream.");
}

TEST(RigEncoding, FloatReadsCheckClampAndInputReferences) {
  struct Case {
    float stored, min, max;
    // round clamps a value outside min and max instead of rejecting it. special lets input
    // references, which start at 65536, bypass that range, so 65540 with a max of 2 comes back
    // unchanged.
    bool round, special;
    std::variant<float, std::string> want;
  } cases[] = {
      {0.5f, 0, 1, false, false, 0.5f},
      {2.5f, 0, 1, false, false, std::string("ReadFloatFromBinary : out of range : 2.5")},
      {NAN, 0, 1, false, false, std::string("ReadFloatFromBinary : out of range : nan")},
      {NAN, -1, 1, true, false, -1.0f},                      // clamping turns NaN into min
      {65600, 0, 2, true, true, 65567.0f},                      // a reference past slot 31 stops at 31
      {65600, 0, 2, true, false, 2.0f},                         // not a reference: clamped to max
      {65540, 0, 2, true, true, 65540.0f},                      // references pass the clamp
      {65567.4f, 0, 2, false, true, 65567.4f},               // slot 31 passes unchanged
      {65567.5f, 0, 2, false, true, std::string("IsInputValue : out of range.")},
      {65540, 0, 2, false, false, std::string("ReadFloatFromBinary : out of range : 65540")},
      {-5, -4, 4, true, true, -4.0f},
  };
  for (const auto& c : cases) {
    TMemoryStream ms = Float(c.stored);
    float got = 0;
    std::string err = ErrorOf([&] { got = ReadFloat(ms, c.min, c.max, c.round, c.special); });
    if (auto* want = std::get_if<float>(&c.want)) {
      EXPECT_EQ(err, "") << c.stored;
      EXPECT_EQ(got, *want) << c.stored;
    } else {
      EXPECT_EQ(err, std::get<std::string>(c.want)) << c.stored;
    }
  }
  // Clamping does not cover missing data: with round on, an empty stream is still an error and
  // does not yield min.
  TMemoryStream empty;
  EXPECT_EQ(ErrorOf([&] { ReadFloat(empty, 0, 1, true, false); }), "ReadFloatFromBinary : can not read stream.");
}

TEST(RigEncoding, BoolAcceptsOnlyZeroAndOne) {
  // A bool is stored as a whole integer, which is why the failure on 2 carries the integer
  // reader's message.
  TMemoryStream ms = Ints({1, 0, 2});
  EXPECT_TRUE(ReadBool(ms));
  EXPECT_FALSE(ReadBool(ms));
  EXPECT_EQ(ErrorOf([&] { ReadBool(ms); }), "ReadIntegerFromBinary : out of range : 2");
}

TEST(RigEncoding, CodesAreFoldedIntoTheirRanges) {
  struct Case {
    int32_t stored;
    // The stored code is the same for all three readers, but each folds it differently. 40 becomes
    // easing 25, spline 3 and rotate order 7, while 130 is valid as an easing and a spline and is
    // folded only for the rotate order.
    int32_t easing, spline, rotate;
  } cases[] = {
      {40, 25, 3, 7}, {200, 135, 135, 7}, {130, 130, 130, 7}, {2, 2, 2, 2}, {0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Three copies, because each reader consumes one integer.
    TMemoryStream ms = Ints({c.stored, c.stored, c.stored});
    EXPECT_EQ(ReadEasing(ms), c.easing) << c.stored;
    EXPECT_EQ(ReadSpline(ms), c.spline) << c.stored;
    EXPECT_EQ(ReadRotateOrder(ms), c.rotate) << c.stored;
  }
  // Folding has limits: a rotate order of -3 becomes anrPass, but an easing of 256 is refused
  // instead of being folded to 135 as 200 is.
  TMemoryStream negative = Ints({-3, 256});
  EXPECT_EQ(ReadRotateOrder(negative), anrPass);
  EXPECT_EQ(ErrorOf([&] { ReadEasing(negative); }), "ReadIntegerFromBinary : out of range : 256");
}

TEST(RigEncoding, StringsAndWords) {
  TMemoryStream ms;
  WriteString(ms, u"");
  WriteString(ms, u"h\u00e9\U0001F600");
  WriteWord(ms, 300);
  ms.Seek(0);
  EXPECT_EQ(ReadString(ms, 4096), u"");
  // An empty string takes just its two-byte length word.
  EXPECT_EQ(ms.Position(), 2u);
  EXPECT_EQ(ReadString(ms, 4096), u"h\u00e9\U0001F600");
  size_t before = ms.Position();
  // The word 300 is taken as a string length here, and it exceeds the limit of 256 passed in.
  EXPECT_EQ(ErrorOf([&] { ReadString(ms, 256); }), "ReadWordFromBinary : out of length : 300");
  EXPECT_EQ(ms.Position(), before + 2);  // the characters are not consumed

  TMemoryStream cut = Bytes({3, 0, 'a', 0});  // three units promised, one present
  EXPECT_EQ(ErrorOf([&] { ReadString(cut, 4096); }), "ReadWordFromBinary : can not read stream.");
  TMemoryStream odd = Bytes({1});
  EXPECT_EQ(ErrorOf([&] { ReadWord(odd, 10); }), "ReadWordFromBinary : can not read stream.");
}

TEST(RigEncoding, StringListsRoundTripAndReplaceTheList) {
  TMemoryStream ms;
  WriteStringList(ms, {u"a", u"", u"ccc"});
  ms.Seek(0);
  TStringList sl = {u"old"};
  ReadStringList(ms, sl);
  EXPECT_EQ(sl, (TStringList{u"a", u"", u"ccc"}));
  TMemoryStream bad = Ints({65536});
  EXPECT_EQ(ErrorOf([&] { ReadStringList(bad, sl); }), "ReadIntegerFromBinary : out of range : 65536");
  // The failed read has already dropped the three earlier strings, so callers can't count on the
  // old list surviving an error.
  EXPECT_TRUE(sl.empty());
}

TEST(RigEncoding, HeadsAreNameHashes) {
  struct Case {
    const char16_t* name;
    // These values fit a sum in which each unit weighs twice the one before it: abc gives 97*1 +
    // 98*2 + 99*4 = 689. Heads are stored as these numbers, so a changed hash would make existing
    // files unreadable.
    int32_t hash;
  } cases[] = {{u"abc", 689}, {u"key", 793}, {u"layer", 3418}, {u"global", 6555}, {u"easing", 6651},
               {u"object", 6835}};
  for (const auto& c : cases) EXPECT_EQ(GetStringHash(c.name), c.hash);
  // Only the first 256 units count.
  std::u16string longName(300, u'a');
  EXPECT_EQ(GetStringHash(longName), GetStringHash(longName.substr(0, 256)));

  TMemoryStream ms;
  WriteHead(ms, u"key");
  ms.Seek(0);
  EXPECT_EQ(ErrorOf([&] { ReadHead(ms, u"layer"); }), "ReadHead : head miss match : layer");
  // This value is outside the range a head may have, so it fails as an integer before it is
  // compared with the hash of key.
  TMemoryStream huge = Ints({16777216});
  EXPECT_EQ(ErrorOf([&] { ReadHead(huge, u"key"); }), "ReadIntegerFromBinary : out of range : 16777216");
}

TEST(RigEncoding, InputValueReferences) {
  EXPECT_FALSE(IsInputValue(65535.9f));
  // NaN simply isn't a reference, whereas infinity lies past the last slot and is an error.
  EXPECT_FALSE(IsInputValue(NAN));
  EXPECT_TRUE(IsInputValue(65536));
  EXPECT_TRUE(IsInputValue(65567.4f));
  EXPECT_EQ(ErrorOf([] { IsInputValue(65567.5f); }), "IsInputValue : out of range.");
  EXPECT_EQ(ErrorOf([] { IsInputValue(INFINITY); }), "IsInputValue : out of range.");
  // The slot is the distance from 65536 without its fraction: 2.4 gives slot 2.
  EXPECT_EQ(InputValueSlot(65538.4f), 2);
}

TEST(RigEncoding, SkipBlocksLandOnTheBlockEnd) {
  TMemoryStream ms;
  size_t p = WriteSkipBegin(ms);
  WriteInteger(ms, 7);
  WriteString(ms, u"unknown");
  // Closing the block must leave the position at the end of the stream, or the 99 written next
  // would overwrite part of the block.
  WriteSkipEnd(ms, p);
  WriteInteger(ms, 99);
  ms.Seek(0);
  int64_t end = ReadSkipBegin(ms);
  // The end is an absolute position, here just before the four bytes of the trailing 99.
  EXPECT_EQ(end, static_cast<int64_t>(ms.Size() - 4));
  EXPECT_EQ(ReadInteger(ms, 0, 10, false), 7);  // stop early inside the block
  // Jumps over the string that was never read, which is how a reader gets past block content it
  // doesn't know.
  JumpSkipEnd(ms, end);
  EXPECT_EQ(ReadInteger(ms, 0, 100, false), 99);
}

TEST(RigEncoding, BitSwap) {
  uint8_t b[4] = {1, 2, 3, 4};
  // The arguments are element size, then element count: two pairs are swapped here, then all four
  // bytes are reversed as one element.
  BitSwap(b, 2, 2);
  EXPECT_EQ(std::memcmp(b, "\x02\x01\x04\x03", 4), 0);
  BitSwap(b, 4, 1);
  EXPECT_EQ(std::memcmp(b, "\x03\x04\x01\x02", 4), 0);
  BitSwap(b, 1, 4);
  EXPECT_EQ(ErrorOf([&] { BitSwap(b, 8, 1); }), "BitSwap : unsupport bit swap type length : 8");
}

TEST(RigEncoding, SwappedByteOrderRoundTrips) {
  HostOrderIsFileOrder = false;
  TMemoryStream ms;
  WriteInteger(ms, 0x01020304);
  WriteString(ms, u"ab");
  WriteFloat(ms, 1.5f);
  HostOrderIsFileOrder = true;
  // The swapped integer starts with its most significant byte, 0x01.
  EXPECT_EQ(ms.Bytes()[0], 1);
  HostOrderIsFileOrder = false;
  ms.Seek(0);
  EXPECT_EQ(ReadInteger(ms, 0, INT32_MAX, false), 0x01020304);
  EXPECT_EQ(ReadString(ms, 10), u"ab");
  EXPECT_EQ(ReadFloat(ms, 0, 2, false, false), 1.5f);
  // The switch outlives this test, so later tests depend on it being true again.
  HostOrderIsFileOrder = true;
}

TEST(RigEncoding, TypeNames) {
  // spine4 and spine1 are accepted when reading, but the type is written back as anim4, so a name
  // can change on resave while its type does not.
  EXPECT_EQ(StringToLayerType(u"spine4"), anlAnimBlend4);
  EXPECT_EQ(LayerTypeToString(anlAnimBlend4), u"anim4");
  EXPECT_EQ(StringToLayerType(u"spine1"), anlAnimBlend1);
  EXPECT_EQ(LayerTypeToString(anlPhysicsForce), u"physicsforce");
  for (int t = anlNone; t <= anlAnimationBMP; ++t) {
    // This type has no name, and converting it is expected to fail further down.
    if (t == anlSeekBlend2) continue;
    EXPECT_EQ(StringToLayerType(LayerTypeToString(static_cast<LayerType>(t))), t);
  }
  for (int t = anoAny; t <= anoAnimationBMP; ++t)
    EXPECT_EQ(StringToObjectType(ObjectTypeToString(static_cast<ObjectType>(t))), t);
  EXPECT_EQ(ErrorOf([] { LayerTypeToString(anlSeekBlend2); }), "LayerTypeToString : detect undefined type.");
  EXPECT_EQ(ErrorOf([] { LayerTypeToString(static_cast<LayerType>(14)); }),
            "LayerTypeToString : detect undefined type.");
  EXPECT_EQ(ErrorOf([] { ObjectTypeToString(static_cast<ObjectType>(5)); }),
            "ObjectTypeToString : detect undefined type.");
  // Names are case-sensitive: anim4 is known, Anim4 is not.
  EXPECT_EQ(ErrorOf([] { StringToLayerType(u"Anim4"); }), "StringToLayerType : detect undefined type : Anim4");
  EXPECT_EQ(ErrorOf([] { StringToObjectType(u"Spine"); }), "StringToObjectType : detect undefined type : Spine");
}

TEST(RigEncoding, EasingValueRecords) {
  // Mode 40 is folded into 25 by the reader.
  const EasingData moving{.Value = 1, .PreValue = 2, .SetValue = 3, .Done = false, .Duration = 4, .Beta = 5,
                          .Playtime = 6.5, .Mode = 40};
  TMemoryStream ms;
  EasingValueSaveToBinary(moving, ms);
  ms.Seek(0);
  EasingData back;
  ASSERT_TRUE(EasingValueLoadFromBinary(back, ms));
  EasingData want = moving;
  want.Mode = 25;
  ExpectEasing(back, want);

  // A settled record stores only the value and settles all three on it.
  EasingData done;
  // A fresh EasingData counts as settled, so setting the value is enough to get the short record.
  done.Value = 7;
  TMemoryStream ds;
  EasingValueSaveToBinary(done, ds);
  EXPECT_EQ(ds.Size(), 16u);
  ds.Seek(0);
  // Sets a value that neither record holds, so a loader that reset or overwrote Duration would be
  // noticed.
  back.Duration = 9;
  want = back;  // the fields a settled record does not store stay as they were
  want.Done = true;
  want.Value = want.PreValue = want.SetValue = 7;
  ASSERT_TRUE(EasingValueLoadFromBinary(back, ds));
  ExpectEasing(back, want);

  // Tries each length from zero to one byte short of the full unsettled record. This loader
  // answers false where the primitive readers give an error text, and the contents of back after a
  // failure are not checked.
  for (size_t cut = 0; cut < ms.Size(); ++cut) {
    TMemoryStream part(ms.Data(), cut);
    EXPECT_FALSE(EasingValueLoadFromBinary(back, part)) << cut;
  }
}
