// The object field tables against the code they describe: what Clear and
// Assign do with each setting, that every value the editor may set is one the
// writer stores and the reader gives back unchanged, and that the writer
// refuses what the reader would.
#include "Kinetra.h"
#include "KinetraObjectFields.h"
#include "KinetraMisc.h"
#include "uUtf.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KinetraObjectFields;

namespace {

// The table-driven tests loop over this list, so a new object type is covered only once it is
// added here.
const ObjectType kObjectTypes[] = {anoSpine, anoNull, anoCamera};

// Common settings come first, then those of the class. The pointers refer to the table rows
// themselves; the spans copied in the loop only lead to them.
std::vector<const TObjectField*> FieldsFor(ObjectType t) {
  std::vector<const TObjectField*> v;
  for (auto table : {std::span<const TObjectField>(kBaseFields), FieldsOf(t)})
    for (const TObjectField& f : table) v.push_back(&f);
  return v;
}

// Values of the field's kind that differ from its default.
void Mark(TKinetraObject& o, const TObjectField& f) {
  // The accessor, not the kind, tells a text. A bool is flipped, a float moves by 0.25 and other
  // kinds by 2, so a default of 1 becomes 0, 1.25 or 3.
  if (f.text) f.text(o) = u"marked";
  else if (f.kind == fkBool) f.set(o, f.initial != 0 ? 0 : 1);
  else f.set(o, f.initial + (f.kind == fkFloat ? 0.25 : 2));
}
// Mirrors Mark and must change with it. It asks for the exact marker rather than for any value
// other than the default, so a damaged value counts as neither marked nor initial.
bool Marked(const TKinetraObject& o, const TObjectField& f) {
  if (f.getText) return f.getText(o) == u"marked";
  if (f.kind == fkBool) return f.get(o) == (f.initial != 0 ? 0 : 1);
  return f.get(o) == f.initial + (f.kind == fkFloat ? 0.25 : 2);
}
bool Initial(const TKinetraObject& o, const TObjectField& f) {
  return f.getText ? f.getText(o) == f.initialText : f.get(o) == f.initial;
}

// The stream is rewound once, and the two reading steps share its position: the first creates the
// object, the second loads the rest from where the first stopped. Null means that either step
// refused the record, which the callers use as the sign of refusal.
std::unique_ptr<TKinetraObject> RoundTrip(const TKinetraObject& o) {
  TMemoryStream ms;
  o.SaveReserveToBinary(ms);
  ms.Seek(0);
  auto back = TKinetraObject::CreateFromBinary(ms, u"reserveobject");
  if (!back || !back->LoadReserveFromBinary(ms)) return nullptr;
  return back;
}

TEST(ObjectFields, NewClearedAndAssignedObjectsHoldWhatTheTablesSay) {
  for (ObjectType t : kObjectTypes) {
    SCOPED_TRACE(ToUtf8(TKinetraMisc::ObjectTypeToString(t)));
    // Checks the constructors against the tables first, since the later steps take the table's
    // initial value as the expected one.
    auto fresh = TKinetraObject::CreateFromObjectType(t);
    for (const TObjectField* f : FieldsFor(t)) EXPECT_TRUE(Initial(*fresh, *f)) << f->member;

    auto object = TKinetraObject::CreateFromObjectType(t);
    // With everything marked beforehand, a field that Clear overlooks stays marked and fails
    // unless its row says tcKeep.
    for (const TObjectField* f : FieldsFor(t)) Mark(*object, *f);
    object->Clear(false);
    for (const TObjectField* f : FieldsFor(t))
      EXPECT_TRUE(f->clear == tcKeep ? Marked(*object, *f) : Initial(*object, *f)) << f->member;

    auto source = TKinetraObject::CreateFromObjectType(t);
    for (const TObjectField* f : FieldsFor(t)) Mark(*source, *f);
    auto target = TKinetraObject::CreateFromObjectType(t);
    // The target is new, so a field that is not copied must still hold its default. A tcZero row
    // with a nonzero default would need a case of its own here.
    target->Assign(*source, true);
    for (const TObjectField* f : FieldsFor(t))
      EXPECT_TRUE(f->assign == tcSet ? Marked(*target, *f) : Initial(*target, *f)) << f->member;
  }
}

TEST(ObjectFields, EveryValueTheEditorAcceptsIsSavedAndReadsBackUnchanged) {
  for (ObjectType t : kObjectTypes) {
    SCOPED_TRACE(ToUtf8(TKinetraMisc::ObjectTypeToString(t)));
    for (const TObjectField* f : FieldsFor(t)) {
      // Texts have no numeric accessor, and equal edit bounds leave no range to try.
      if (!f->get || f->edit.lo == f->edit.hi) continue;
      EXPECT_LE(f->read.lo, f->edit.lo) << f->member;
      EXPECT_GE(f->read.hi, f->edit.hi) << f->member;
      // Both ends and the middle: bounds of 0 and 10 give 0, 10 and 5.
      for (double v : {double(f->edit.lo), double(f->edit.hi), (f->edit.lo + f->edit.hi) / 2.0}) {
        auto object = TKinetraObject::CreateFromObjectType(t);
        f->set(*object, v);
        EXPECT_EQ(object->SaveProblem(true), u"") << f->member << " = " << v;
        auto back = RoundTrip(*object);
        ASSERT_TRUE(back) << f->member << " = " << v;
        // The comparison is made in Single, because a middle value computed as a double need not
        // be one exactly.
        EXPECT_EQ(f->get(*back), float(v)) << f->member;
      }
    }
  }
}

// A number past a bound that refuses the record is refused by the writer
// too; past a clamping bound it reads back at the bound.
TEST(ObjectFields, TheWriterRefusesWhatTheReaderWould) {
  for (ObjectType t : kObjectTypes) {
    SCOPED_TRACE(ToUtf8(TKinetraMisc::ObjectTypeToString(t)));
    for (const TObjectField* f : FieldsFor(t)) {
      if (f->text) {
        auto object = TKinetraObject::CreateFromObjectType(t);
        // Long enough that the writer must report a problem; texts are not read back here.
        f->text(*object) = std::u16string(5000, u'a');
        EXPECT_NE(object->SaveProblem(true), u"") << f->member;
        continue;
      }
      if (f->kind != fkFloat) continue;
      // Doubling passes the upper bound only while that bound is positive, so a row ending at 0 or
      // below would need another value.
      for (double past : {double(f->read.lo) - 1, double(f->read.hi) * 2}) {
        auto object = TKinetraObject::CreateFromObjectType(t);
        f->set(*object, past);
        auto back = RoundTrip(*object);
        // A clamping row must still load, with the value at the bound it passed. Otherwise writer
        // and reader must both refuse, so that nothing is saved that cannot be opened again.
        if (f->read.clamp) {
          ASSERT_TRUE(back) << f->member;
          EXPECT_EQ(f->get(*back), past < f->read.lo ? f->read.lo : f->read.hi) << f->member;
        } else {
          EXPECT_NE(object->SaveProblem(true), u"") << f->member << " = " << past;
          EXPECT_FALSE(back) << f->member << " reads back, so it need not be refused";
        }
      }
    }
  }
}

// Class records of older versions, written by hand: what they lack keeps its
// default, and the reader stops where the record ends.
TEST(ObjectFields, OlderClassRecordsReadTheirOwnFieldsOnly) {
  using namespace TKinetraMisc;
  // Both class records below follow these common settings in the stream, and each then has a head
  // and a version number of its own.
  const auto base = [](TMemoryStream& ms) {
    WriteInteger(ms, 1);  // the oldest common settings: enable, visible, no panel lines
    WriteBool(ms, true);
    WriteBool(ms, true);
    WriteInteger(ms, 0);
  };
  TMemoryStream spine;
  base(spine);
  WriteHead(spine, u"spineobject");
  WriteInteger(spine, 1);
  WriteString(spine, u"rigs\\kit.json");
  WriteFloat(spine, 0.5f);
  WriteFloat(spine, 2);
  // A marker behind the record. A reader that looked for the settings missing from version 1 would
  // consume it, and the last check of this block would not find 77.
  WriteInteger(spine, 77);
  spine.Seek(0);
  TKinetraSpineObject s;
  ASSERT_TRUE(s.LoadSettingFromBinary(spine));
  EXPECT_EQ(s.SpineFilename, u"rigs/kit.json");
  EXPECT_EQ(s.MixDuration, 0.5f);
  EXPECT_EQ(s.BaseScale, 2);
  EXPECT_FALSE(s.PreMultiplyAlpha);
  EXPECT_EQ(s.DefaultSkin, u"default");
  EXPECT_EQ(TKinetraMisc::ReadInteger(spine, 0, 100, false), 77) << "read past its record";

  TMemoryStream camera;
  base(camera);
  WriteHead(camera, u"cameraobject");
  WriteInteger(camera, 1);
  // The three numbers fill RotateOffset in the order x, y, z. 1e9 lies past the range and comes
  // back as kRange, while -3 is kept.
  for (float v : {1e9f, 2.0f, -3.0f}) WriteFloat(camera, v);
  WriteInteger(camera, 77);
  camera.Seek(0);
  TKinetraCameraObject c;
  // Set before loading to show that a field the record lacks is left as it was, not reset.
  c.AreaBegin = 5;
  ASSERT_TRUE(c.LoadSettingFromBinary(camera));
  EXPECT_EQ(c.RotateOffset.x, KinetraRecord::kRange);
  EXPECT_EQ(c.RotateOffset.z, -3);
  EXPECT_EQ(c.AreaBegin, 5);
  EXPECT_EQ(TKinetraMisc::ReadInteger(camera, 0, 100, false), 77) << "read past its record";
}

TEST(ObjectFields, ThePanelsNumbersStayWithinTheEditorsBound) {
  const TObjectField& mix = Field(kSpineFields, "MixDuration");
  EXPECT_EQ(EditValue(mix, -1), 0);
  EXPECT_EQ(EditValue(mix, 1e9), KinetraRecord::kRange);
  // Within the bound the number is only rounded to Single: the double 0.4 differs from 0.4f, so an
  // unrounded result would fail.
  EXPECT_EQ(EditValue(mix, 0.4), 0.4f);
}

}  // namespace
