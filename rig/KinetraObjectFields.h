// Each object class's settings described once, in record order, the way
// KinetraKeyFields.h describes keys: the record version that first carries a
// field, its default, the bound the reader keeps it in, the bound the editor
// accepts (never wider than the reader's), what Clear and Assign do with it
// and its name in a save problem. The records, the save checks, Clear, Assign,
// the rebasing of file names and the dump of `kinetra-cli rig dump` follow
// the tables; the control and edit columns are the Object page's number rows
// and their limits, so that a value the page takes is one the writer stores
// and the next open reads back.
#pragma once

#include "Kinetra.h"
#include "KinetraFieldTable.h"

#include <array>
#include <span>
#include <string_view>

namespace KinetraObjectFields {

using namespace KinetraFieldTable;

// A row of an object table: a field's columns as every table has them (the
// control is the Object page's number row), then its name in a save problem,
// for texts and for numbers whose reader refuses a value past their bound.
struct TObjectField : KinetraFieldTable::TField<TKinetraObject> {
  const char* what = "";
};

// clang-format off
#define KOF_NUM(O, m) KINETRA_FIELD_NUM(TKinetraObject, O, m), false
#define KOF_TEXT(O, m, initial) KINETRA_FIELD_TEXT(TKinetraObject, O, m, initial), false
#define KOF_PATH(O, m) KINETRA_FIELD_TEXT(TKinetraObject, O, m, u""), true

inline constexpr float kR = KinetraRecord::kRange;
inline constexpr TBound kNone{};
inline constexpr TBound kClamped{-kR, kR, true, false};
inline constexpr TBound kPlace{-10000, 10000};           // what the panel takes for a place

// The settings every object has, before its class's own.
//                              member               control               kind       since initial read              edit         clear   assign  quirk, accessors; save name
inline constexpr TObjectField kBaseFields[] = {
    {{"Name",              "",                    fkText,    7, 0,     kNone,            kNone,       tcSet,  tcKeep, "Assign has never copied the names", KOF_TEXT(TKinetraObject, Name, u"unnamed")}, "object name"},
    {{"AliasName",         "",                    fkText,    7, 0,     kNone,            kNone,       tcSet,  tcKeep, "", KOF_TEXT(TKinetraObject, AliasName, u"")}, "alias name"},
    {{"Enable",            "",                    fkBool,    0, 1,     kNone,            kNone,       tcSet,  tcSet,  "", KOF_NUM(TKinetraObject, Enable)}},
    {{"Visible",           "",                    fkBool,    0, 1,     kNone,            kNone,       tcSet,  tcSet,  "", KOF_NUM(TKinetraObject, Visible)}},
    {{"Offset.x",          "ObjectOffsetXEdit",   fkFloat,   2, 0,     kClamped,         kPlace,      tcSet,  tcSet,  "", KOF_NUM(TKinetraObject, Offset.x)}},
    {{"Offset.y",          "ObjectOffsetYEdit",   fkFloat,   2, 0,     kClamped,         kPlace,      tcSet,  tcSet,  "", KOF_NUM(TKinetraObject, Offset.y)}},
    {{"Offset.z",          "ObjectOffsetZEdit",   fkFloat,   2, 0,     kClamped,         kPlace,      tcSet,  tcSet,  "", KOF_NUM(TKinetraObject, Offset.z)}},
    {{"Scale.x",           "ObjectScaleXEdit",    fkFloat,   2, 1,     kClamped,         {-100, 100}, tcSet,  tcSet,  "", KOF_NUM(TKinetraObject, Scale.x)}},
    {{"Scale.y",           "ObjectScaleYEdit",    fkFloat,   2, 1,     kClamped,         {-100, 100}, tcSet,  tcSet,  "", KOF_NUM(TKinetraObject, Scale.y)}},
    {{"Scale.z",           "ObjectScaleZEdit",    fkFloat,   2, 1,     kClamped,         {-100, 100}, tcSet,  tcSet,  "", KOF_NUM(TKinetraObject, Scale.z)}},
    {{"ParentObjectIndex", "",                    fkInteger, 3, -1,    {-1, 255, true},  kNone,       tcSet,  tcSet,  "the panel picks from the objects there are", KOF_NUM(TKinetraObject, ParentObjectIndex)}},
    {{"ParentBoneName",    "",                    fkText,    6, 0,     kNone,            kNone,       tcSet,  tcSet,  "", KOF_TEXT(TKinetraObject, ParentBoneName, u"none")}, "parent bone name"},
    {{"DrawPriority",      "ObjectPriorityEdit",  fkFloat,   4, 0,     kClamped,         {-kR, kR},   tcSet,  tcSet,  "", KOF_NUM(TKinetraObject, DrawPriority)}},
};

inline constexpr TObjectField kSpineFields[] = {
    {{"SpineFilename",     "",                    fkText,    0, 0,     kNone,            kNone,       tcKeep, tcSet,  "Clear has always left a class's own settings", KOF_PATH(TKinetraSpineObject, SpineFilename)}, "Spine file name"},
    {{"MixDuration",       "",                    fkFloat,   0, 0.25f, {0, kR, false},   {0, kR},     tcKeep, tcSet,  "the page's row is a list of durations", KOF_NUM(TKinetraSpineObject, MixDuration)}, "mix duration"},
    {{"BaseScale",         "",                    fkFloat,   0, 1,     {0, kR, false},   kNone,       tcKeep, tcSet,  "", KOF_NUM(TKinetraSpineObject, BaseScale)}, "base scale"},
    {{"PreMultiplyAlpha",  "",                    fkBool,    2, 0,     kNone,            kNone,       tcKeep, tcSet,  "", KOF_NUM(TKinetraSpineObject, PreMultiplyAlpha)}},
    {{"DefaultSkin",       "",                    fkText,    3, 0,     kNone,            kNone,       tcKeep, tcSet,  "", KOF_TEXT(TKinetraSpineObject, DefaultSkin, u"default")}, "default skin"},
};

inline constexpr TObjectField kNullFields[] = {
    {{"ImageFilename",     "",                    fkText,    0, 0,     kNone,            kNone,       tcKeep, tcSet,  "", KOF_PATH(TKinetraNullObject, ImageFilename)}, "image file name"},
};

inline constexpr TObjectField kCameraFields[] = {
    {{"RotateOffset.x",    "CameraRotateXEdit",   fkFloat,   0, 0,     kClamped,         kPlace,      tcKeep, tcSet,  "", KOF_NUM(TKinetraCameraObject, RotateOffset.x)}},
    {{"RotateOffset.y",    "CameraRotateYEdit",   fkFloat,   0, 0,     kClamped,         kPlace,      tcKeep, tcSet,  "", KOF_NUM(TKinetraCameraObject, RotateOffset.y)}},
    {{"RotateOffset.z",    "CameraRotateZEdit",   fkFloat,   0, 0,     kClamped,         kPlace,      tcKeep, tcSet,  "", KOF_NUM(TKinetraCameraObject, RotateOffset.z)}},
    {{"AreaBegin",         "CameraAreaBeginEdit", fkFloat,   2, 0,     kClamped,         kPlace,      tcKeep, tcSet,  "", KOF_NUM(TKinetraCameraObject, AreaBegin)}},
    {{"AreaEnd",           "CameraAreaEndEdit",   fkFloat,   2, 0,     kClamped,         kPlace,      tcKeep, tcSet,  "", KOF_NUM(TKinetraCameraObject, AreaEnd)}},
};
// clang-format on
#undef KOF_NUM
#undef KOF_TEXT
#undef KOF_PATH

// A class's own settings record, after the common one: its head and the
// version the writer gives it, which is the newest the reader takes.
template <const auto& Fields>
struct TClassRecord {
  TRecordHead head;
  static constexpr std::span<const TObjectField> fields{Fields};
};

inline constexpr TClassRecord<kSpineFields> kSpineRecord{{TKinetraMisc::TChunkHead(u"spineobject"), 3}};
inline constexpr TClassRecord<kNullFields> kNullRecord{{TKinetraMisc::TChunkHead(u"nullobject"), 1}};
inline constexpr TClassRecord<kCameraFields> kCameraRecord{{TKinetraMisc::TChunkHead(u"cameraobject"), 2}};

// Calls f with the class record of an object of type t; false, without a
// call, for a type without one.
template <class F>
constexpr bool WithClassRecord(ObjectType t, F&& f) {
  switch (t) {
    case anoSpine: f(kSpineRecord); return true;
    case anoNull: f(kNullRecord); return true;
    case anoCamera: f(kCameraRecord); return true;
    default: return false;
  }
}

// The fields of an object of type t after the base ones, in record order.
constexpr std::span<const TObjectField> FieldsOf(ObjectType t) {
  std::span<const TObjectField> fields;
  WithClassRecord(t, [&](const auto& record) { fields = record.fields; });
  return fields;
}

// Every table: the base one first.
inline constexpr std::span<const TObjectField> kTables[] = {kBaseFields, kSpineFields, kNullFields, kCameraFields};

// The tables of an object of type t: the base one, then its class's.
constexpr std::array<std::span<const TObjectField>, 2> TablesOf(ObjectType t) { return {kBaseFields, FieldsOf(t)}; }

// Whether an object of type t has the field.
constexpr bool Has(ObjectType t, const TObjectField& field) {
  for (auto table : TablesOf(t))
    for (const TObjectField& f : table)
      if (&f == &field) return true;
  return false;
}

// A number the panel took, brought within what the field's editor accepts.
constexpr float EditValue(const TObjectField& f, double v) {
  return float(v < f.edit.lo ? f.edit.lo : v > f.edit.hi ? f.edit.hi : v);
}

// A class record: its head, its version (refused past the writer's), then the
// fields that version carries.
template <const auto& Fields>
void ReadClassRecord(TMemoryStream& ms, const TClassRecord<Fields>& record, TKinetraObject& object) {
  KinetraFieldTable::ReadRecord<Fields>(ms, record.head, object);
}

template <const auto& Fields>
void WriteClassRecord(TMemoryStream& ms, const TClassRecord<Fields>& record, const TKinetraObject& object) {
  KinetraFieldTable::WriteRecord<Fields>(ms, record.head, object);
}

// The save checks of one table: its texts within the reader's string limit,
// then its numbers whose reader refuses a value past their bound.
std::u16string SaveProblem(const TKinetraObject& object, std::span<const TObjectField> fields);

// The file names of one table made relative to `newpath` instead of `oldpath`.
void ChangeBasePath(TKinetraObject& object, std::span<const TObjectField> fields, const std::u16string& oldpath,
                    const std::u16string& newpath);

}  // namespace KinetraObjectFields
