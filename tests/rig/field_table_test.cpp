// The record a field table describes, on a small table of its own with every
// case the rig's tables mix: texts between runs of numbers, fields that later
// versions brought (inside a run and as a text), a file name, a clamping and a
// refusing bound.
#include "KinetraFieldTable.h"

#include <gtest/gtest.h>

using namespace KinetraFieldTable;
using namespace TKinetraMisc;

namespace {

// The initializers repeat the defaults in the rows of kSample. The tests compare cleared and
// partly read records with a fresh TSample, so change both together.
struct TSample {
  int32_t Count = 7;
  float Weight = 1;
  std::u16string Name = u"none";
  bool On = true;
  std::u16string File;
  float Late = 5;
  EasingMode Ease = 1;
};
// Adds no member of its own, so each row of kSample fills the base directly by brace elision.
struct TSampleField : TField<TSample> {};

#define NUM(m) KINETRA_FIELD_NUM(TSample, TSample, m)
#define TEXT(m, initial) KINETRA_FIELD_TEXT(TSample, TSample, m, initial)
// clang-format off
constexpr TSampleField kSample[] = {
    {"Count",  "", fkInteger, 0, 7, {0, 100, false}, {}, tcSet,  tcSet,  "", NUM(Count)},
    {"Weight", "", fkFloat,   0, 1, {0, 2, true},    {}, tcSet,  tcZero, "", NUM(Weight)},
    {"Name",   "", fkText,    0, 0, {},              {}, tcSet,  tcZero, "", TEXT(Name, u"none")},
    {"On",     "", fkBool,    2, 1, {},              {}, tcKeep, tcSet,  "", NUM(On)},
    {"File",   "", fkText,    2, 0, {},              {}, tcSet,  tcKeep, "", TEXT(File, u""), true},
    {"Late",   "", fkFloat,   3, 5, {0, 10, true},   {}, tcSet,  tcSet,  "", NUM(Late)},
    {"Ease",   "", fkEasing,  0, 1, {},              {}, tcSet,  tcSet,  "", NUM(Ease)},
};
// clang-format on
#undef NUM
#undef TEXT
// 3 is the highest version in the rows of kSample, the one of Late. WriteRecord stores this
// number, and a record marked 4 is refused.
constexpr TRecordHead kHead{TChunkHead(u"sample"), 3};

// The record of `s` as version `version` lays it out, written field by field.
TMemoryStream ByHand(const TSample& s, int32_t version) {
  TMemoryStream ms;
  WriteHead(ms, kHead.head);
  WriteInteger(ms, version);
  WriteInteger(ms, s.Count);
  WriteFloat(ms, s.Weight);
  WriteString(ms, s.Name);
  if (version >= 2) {
    WriteBool(ms, s.On);
    WriteString(ms, s.File);
  }
  // The layout follows the table, not the age of the fields: Ease belongs to every version yet
  // comes after Late. A version 1 record is thus Count, Weight, Name, Ease.
  if (version >= 3) WriteFloat(ms, s.Late);
  WriteInteger(ms, s.Ease);
  // Reading starts at the stream's position, so the record goes out rewound.
  ms.Seek(0);
  return ms;
}

// Every value differs from its default in TSample and lies within its bounds, so a field that is
// skipped shows up as the default.
TSample Sample() {
  TSample s;
  s.Count = 42, s.Weight = 0.5f, s.Name = u"walk", s.On = false, s.File = u"img/a.png", s.Late = 2.5f, s.Ease = 3;
  return s;
}

}  // namespace

TEST(FieldTable, WritesTheNewestRecordInTableOrder) {
  TSample s = Sample();
  TMemoryStream written;
  WriteRecord<kSample>(written, kHead, s);
  EXPECT_EQ(written.Bytes(), ByHand(s, 3).Bytes());

  // A file name goes out with "/" whatever separator it holds.
  s.File = u"img\\a.png";
  TMemoryStream backslashed;
  WriteRecord<kSample>(backslashed, kHead, s);
  EXPECT_EQ(backslashed.Bytes(), written.Bytes());
}

TEST(FieldTable, OlderVersionsReadWhatTheyCarryAndKeepTheRest) {
  const TSample fresh, s = Sample();
  // Version 0 has the layout of version 1, as only 2 and 3 add fields, and the reader must report
  // it as 0.
  for (int32_t version : {0, 1, 2, 3}) {
    SCOPED_TRACE(version);
    TMemoryStream ms = ByHand(s, version);
    TSample back;
    EXPECT_EQ(ReadRecord<kSample>(ms, kHead, back), version);
    // The whole record must be used up. Ease sits behind the versioned fields, so a wrong decision
    // about On, File or Late also shifts its bytes.
    EXPECT_EQ(ms.Position(), ms.Size());
    EXPECT_EQ(back.Count, s.Count);
    EXPECT_EQ(back.Name, s.Name);
    EXPECT_EQ(back.Ease, s.Ease);
    EXPECT_EQ(back.On, version >= 2 ? s.On : fresh.On);
    EXPECT_EQ(back.File, version >= 2 ? s.File : fresh.File);
    EXPECT_EQ(back.Late, version >= 3 ? s.Late : fresh.Late);
  }
}

TEST(FieldTable, ReaderKeepsBoundsAndRefusesWhatItCannotTake) {
  TSample s = Sample();
  // ByHand checks no bounds, so it can store a Weight of 7 where the row allows 0 to 2.
  s.Weight = 7, s.File = u"img\\a.png";
  TMemoryStream ms = ByHand(s, 3);
  TSample back;
  ReadRecord<kSample>(ms, kHead, back);
  EXPECT_EQ(back.Weight, 2);            // clamped
  EXPECT_EQ(back.File, u"img/a.png");   // an older writer's separator

  TSample over = Sample();
  over.Count = 101;
  // The declarators run in order: cut copies the intact bytes before the next line alters
  // otherHead.
  std::vector<uint8_t> otherHead = ByHand(Sample(), 3).Bytes(), cut = otherHead;
  otherHead[0] ^= 1;
  // Two bytes short, the record ends inside Ease, its last value.
  cut.resize(cut.size() - 2);
  // Each entry spoils one thing. Version 4 is laid out by ByHand exactly like 3, so only its
  // number can cause the refusal, and 101 is one past the bound of Count.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } refused[] = {
      {"a count past its strict bound", ByHand(over, 3).Bytes()},
      {"a newer version", ByHand(Sample(), 4).Bytes()},
      {"another head", otherHead},
      {"a record cut in its last run", cut},
  };
  for (const auto& r : refused) {
    TMemoryStream m(r.bytes);
    TSample t;
    EXPECT_THROW(ReadRecord<kSample>(m, kHead, t), EKinetraError) << r.what;
  }
}

// In a row the first tc code steers ClearFields and the second AssignFields. On is tcKeep then
// tcSet, so it survives a clear but is copied; File is the reverse.
TEST(FieldTable, ClearAndAssignFollowTheirColumns) {
  TSample s = Sample();
  ClearFields<TSampleField>(s, kSample);
  const TSample fresh;
  EXPECT_EQ(s.Count, fresh.Count);
  EXPECT_EQ(s.Name, fresh.Name);
  EXPECT_EQ(s.On, Sample().On);  // kept
  EXPECT_EQ(s.File, u"");

  TSample target;
  // A value that is neither the default nor the source's, so keeping it can be told from clearing
  // and copying.
  target.File = u"mine";
  AssignFields<TSampleField>(target, Sample(), kSample);
  EXPECT_EQ(target.Count, 42);
  // Zero is neither the source's 0.5 nor the default 1, which sets tcZero apart from the other
  // codes.
  EXPECT_EQ(target.Weight, 0);     // zeroed
  EXPECT_EQ(target.Name, u"");     // zeroed
  EXPECT_EQ(target.On, false);
  EXPECT_EQ(target.File, u"mine");  // kept
  EXPECT_EQ(target.Late, 2.5f);
}
