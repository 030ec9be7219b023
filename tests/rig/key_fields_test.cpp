// The key field tables against the code they describe: what Clear and Assign
// do with each field, and that every value the editor may set is one the
// reader gives back unchanged.
#include "Kinetra.h"
#include "KinetraKeyFields.h"
#include "uFileIO.h"
#include "uUtf.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using namespace KinetraKeyFields;

namespace {

const LayerType kKeyTypes[] = {anlAnimBlend4, anlAnimBlend2, anlAnimBlend1, anlSeekBlend4, anlSeekBlend1,
                               anlTransform,  anlEvent,      anlPriority,   anlState,      anlPhysicsForce};

std::vector<const TKeyField*> NumbersOf(LayerType t) {
  std::vector<const TKeyField*> v;
  for (auto table : {std::span<const TKeyField>(kCommonFields), FieldsOf(t)})
    for (const TKeyField& f : table)
      if (f.get) v.push_back(&f);
  return v;
}

// A value of the field's kind that differs from its default.
double Marker(const TKeyField& f) {
  switch (f.kind) {
    case fkBool: return f.initial != 0 ? 0 : 1;
    case fkMix: return f.initial != 0 ? 0 : 1;
    case fkFloat: return f.initial + 0.25;
    default: return f.initial + 2;
  }
}

// One-track blend and seek keys clear their mix to replace (the table's
// note on AnimationMixBlend).
double Initial(LayerType t, const TKeyField& f) {
  if (f.member == "AnimationMixBlend" && (t == anlAnimBlend1 || t == anlSeekBlend1)) return anmReplace;
  return f.initial;
}

TEST(KeyFields, ClearAndAssignDoWhatTheTablesSay) {
  for (LayerType t : kKeyTypes) {
    SCOPED_TRACE(ToUtf8(TKinetraMisc::LayerTypeToString(t)));
    auto key = TKinetraKey::CreateKeyFromLayerType(t, 0);
    for (const TKeyField* f : NumbersOf(t)) f->set(*key, Marker(*f));
    key->Clear();
    for (const TKeyField* f : NumbersOf(t))
      EXPECT_EQ(f->get(*key), f->clear == tcKeep ? Marker(*f) : Initial(t, *f)) << f->member;

    auto source = TKinetraKey::CreateKeyFromLayerType(t, 0);
    for (const TKeyField* f : NumbersOf(t)) f->set(*source, Marker(*f));
    auto fresh = TKinetraKey::CreateKeyFromLayerType(t, 0);
    auto target = TKinetraKey::CreateKeyFromLayerType(t, 0);
    target->Assign(*source);
    for (const TKeyField* f : NumbersOf(t)) {
      const double expected = f->assign == tcSet ? Marker(*f) : f->assign == tcZero ? 0 : f->get(*fresh);
      EXPECT_EQ(f->get(*target), expected) << f->member;
    }
  }
}

TEST(KeyFields, EveryValueTheEditorAcceptsReadsBackUnchanged) {
  for (LayerType t : kKeyTypes) {
    SCOPED_TRACE(ToUtf8(TKinetraMisc::LayerTypeToString(t)));
    for (const TKeyField* f : NumbersOf(t)) {
      if (f->control.empty()) continue;
      EXPECT_LE(f->read.lo, f->edit.lo) << f->member;
      EXPECT_GE(f->read.hi, f->edit.hi) << f->member;
      EXPECT_TRUE(f->read.refs || !f->edit.refs) << f->member;
      std::vector<double> values{f->edit.lo, f->edit.hi, (f->edit.lo + f->edit.hi) / 2};
      if (f->edit.refs) values.push_back(65536 + 3);
      for (double v : values) {
        auto key = TKinetraKey::CreateKeyFromLayerType(t, 5);
        f->set(*key, v);
        TMemoryStream ms;
        key->SaveToBinary(ms);
        ms.Seek(0);
        auto back = TKinetraKey::CreateKeyFromBinary(ms, u"key", t);
        ASSERT_TRUE(back) << f->member;
        ASSERT_TRUE(back->LoadFromBinary(ms)) << f->member;
        EXPECT_EQ(f->get(*back), float(v)) << f->member << " = " << v;
      }
    }
  }
}

// The writer refuses a key whose record the reader would refuse: every code
// field of every class past 0 to 255 (the reader's range), a frame outside
// its range, a mix blend other than replace or add.
TEST(KeyFields, TheWriterRefusesWhatTheReaderWould) {
  for (LayerType t : kKeyTypes) {
    SCOPED_TRACE(ToUtf8(TKinetraMisc::LayerTypeToString(t)));
    EXPECT_EQ(TKinetraKey::CreateKeyFromLayerType(t, 0)->SaveProblem(), u"");
    for (const TKeyField* f : NumbersOf(t)) {
      double bad;
      if (f->kind == fkEasing || f->kind == fkSpline) bad = 300;
      else if (f->kind == fkMix) bad = 2;
      else if (f->member == "Frame") bad = -1;
      else continue;
      auto key = TKinetraKey::CreateKeyFromLayerType(t, 0);
      f->set(*key, bad);
      EXPECT_NE(key->SaveProblem(), u"") << f->member;
      TMemoryStream ms;
      key->SaveToBinary(ms);
      ms.Seek(0);
      auto back = TKinetraKey::CreateKeyFromBinary(ms, u"key", t);
      EXPECT_FALSE(back && back->LoadFromBinary(ms)) << f->member << " reads back, so it need not be refused";
    }
  }
}

// Each panel control names one field, and the drag bounds shipped for it
// stay inside what the field accepts.
TEST(KeyFields, PanelControlsAndTheirDragBoundsMatchTheTables) {
  for (LayerType t : kKeyTypes)
    for (const TKeyField* f : NumbersOf(t))
      if (!f->control.empty()) EXPECT_EQ(FieldForControl(f->control), f) << f->control << " names another field";
  std::string text;
  ASSERT_TRUE(ReadWholeFile(std::string(KINETRA_SOURCE_DIR) + "/data/property_values.txt", text));
  std::istringstream lines(text);
  int checked = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(0, line.find('='));
    const TKeyField* f = FieldForControl(name);
    if (!f) continue;
    auto number = [&](const std::string& tag) {
      const size_t at = line.find(tag + ":");
      return at == std::string::npos ? 0.0 : std::stod(line.substr(at + tag.size() + 1));
    };
    EXPECT_GE(float(number("min")), f->edit.lo) << name;
    EXPECT_LE(float(number("max")), f->edit.hi) << name;
    ++checked;
  }
  EXPECT_GT(checked, 30);
}

}  // namespace
