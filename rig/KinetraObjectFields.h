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

#include "KinetraKeyFields.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace KinetraObjectFields {

using KinetraKeyFields::TBound;
using KinetraKeyFields::TFieldKind;
using KinetraKeyFields::TTouch;
using enum KinetraKeyFields::TFieldKind;
using enum KinetraKeyFields::TTouch;

struct TObjectField {
  std::string_view member;  // as in the object class; a vector's parts as "Offset.x"
  std::string_view control; // the Object page's number row, "" when it has none
  TFieldKind kind;
  int since;                // version of the class's settings record that first carries it
  float initial;            // what a new object holds (numbers only)
  TBound read;              // what the reader keeps
  TBound edit;              // what the property panel accepts: within `read`
  TTouch clear, assign;
  const char* what;         // its name in a save problem, for texts and refusing numbers
  std::string_view quirk;   // why the format does something odd here
  double (*get)(const TKinetraObject&) = nullptr;  // numbers and flags
  void (*set)(TKinetraObject&, double) = nullptr;
  const std::u16string& (*getText)(const TKinetraObject&) = nullptr;  // texts
  std::u16string& (*text)(TKinetraObject&) = nullptr;
  std::u16string_view initialText;  // what a new object holds (texts only)
  bool path = false;                // a file name: stored with "/" whatever the writer's separator
};

// clang-format off
#define KOF_NUM(O, m)                                                                  \
  [](const TKinetraObject& o) -> double { return double(static_cast<const O&>(o).m); }, \
  [](TKinetraObject& o, double v) { KinetraKeyFields::Store(static_cast<O&>(o).m, v); }, nullptr, nullptr, u""
#define KOF_TEXT(O, m, initial)                                                                               \
  nullptr, nullptr, [](const TKinetraObject& o) -> const std::u16string& { return static_cast<const O&>(o).m; }, \
  [](TKinetraObject& o) -> std::u16string& { return static_cast<O&>(o).m; }, initial
#define KOF_PATH(O, m) KOF_TEXT(O, m, u""), true

inline constexpr float kR = KinetraRecord::kRange;
inline constexpr TBound kNone{};
inline constexpr TBound kStrict{-kR, kR, false, false};  // outside refuses the record
inline constexpr TBound kClamped{-kR, kR, true, false};
inline constexpr TBound kPlace{-10000, 10000};           // what the panel takes for a place

// The settings every object has, before its class's own.
//                             member               control               kind       since initial read              edit         clear   assign  what
inline constexpr TObjectField kBaseFields[] = {
    {"Name",              "",                    fkText,    7, 0,     kNone,            kNone,       tcSet,  tcKeep, "object name", "Assign has never copied the names", KOF_TEXT(TKinetraObject, Name, u"unnamed")},
    {"AliasName",         "",                    fkText,    7, 0,     kNone,            kNone,       tcSet,  tcKeep, "alias name", "", KOF_TEXT(TKinetraObject, AliasName, u"")},
    {"Enable",            "",                    fkBool,    0, 1,     kNone,            kNone,       tcSet,  tcSet,  "", "", KOF_NUM(TKinetraObject, Enable)},
    {"Visible",           "",                    fkBool,    0, 1,     kNone,            kNone,       tcSet,  tcSet,  "", "", KOF_NUM(TKinetraObject, Visible)},
    {"Offset.x",          "ObjectOffsetXEdit",   fkFloat,   2, 0,     kClamped,         kPlace,      tcSet,  tcSet,  "", "", KOF_NUM(TKinetraObject, Offset.x)},
    {"Offset.y",          "ObjectOffsetYEdit",   fkFloat,   2, 0,     kClamped,         kPlace,      tcSet,  tcSet,  "", "", KOF_NUM(TKinetraObject, Offset.y)},
    {"Offset.z",          "ObjectOffsetZEdit",   fkFloat,   2, 0,     kClamped,         kPlace,      tcSet,  tcSet,  "", "", KOF_NUM(TKinetraObject, Offset.z)},
    {"Scale.x",           "ObjectScaleXEdit",    fkFloat,   2, 1,     kClamped,         {-100, 100}, tcSet,  tcSet,  "", "", KOF_NUM(TKinetraObject, Scale.x)},
    {"Scale.y",           "ObjectScaleYEdit",    fkFloat,   2, 1,     kClamped,         {-100, 100}, tcSet,  tcSet,  "", "", KOF_NUM(TKinetraObject, Scale.y)},
    {"Scale.z",           "ObjectScaleZEdit",    fkFloat,   2, 1,     kClamped,         {-100, 100}, tcSet,  tcSet,  "", "", KOF_NUM(TKinetraObject, Scale.z)},
    {"ParentObjectIndex", "",                    fkInteger, 3, -1,    {-1, 255, true},  kNone,       tcSet,  tcSet,  "", "the panel picks from the objects there are", KOF_NUM(TKinetraObject, ParentObjectIndex)},
    {"ParentBoneName",    "",                    fkText,    6, 0,     kNone,            kNone,       tcSet,  tcSet,  "parent bone name", "", KOF_TEXT(TKinetraObject, ParentBoneName, u"none")},
    {"DrawPriority",      "ObjectPriorityEdit",  fkFloat,   4, 0,     kClamped,         {-kR, kR},   tcSet,  tcSet,  "", "", KOF_NUM(TKinetraObject, DrawPriority)},
};

inline constexpr TObjectField kSpineFields[] = {
    {"SpineFilename",     "",                    fkText,    0, 0,     kNone,            kNone,       tcKeep, tcSet,  "Spine file name", "Clear has always left a class's own settings", KOF_PATH(TKinetraSpineObject, SpineFilename)},
    {"MixDuration",       "",                    fkFloat,   0, 0.25f, {0, kR, false},   {0, kR},     tcKeep, tcSet,  "mix duration", "the page's row is a list of durations", KOF_NUM(TKinetraSpineObject, MixDuration)},
    {"BaseScale",         "",                    fkFloat,   0, 1,     {0, kR, false},   kNone,       tcKeep, tcSet,  "base scale", "", KOF_NUM(TKinetraSpineObject, BaseScale)},
    {"PreMultiplyAlpha",  "",                    fkBool,    2, 0,     kNone,            kNone,       tcKeep, tcSet,  "", "", KOF_NUM(TKinetraSpineObject, PreMultiplyAlpha)},
    {"DefaultSkin",       "",                    fkText,    3, 0,     kNone,            kNone,       tcKeep, tcSet,  "default skin", "", KOF_TEXT(TKinetraSpineObject, DefaultSkin, u"default")},
};

inline constexpr TObjectField kNullFields[] = {
    {"ImageFilename",     "",                    fkText,    0, 0,     kNone,            kNone,       tcKeep, tcSet,  "image file name", "", KOF_PATH(TKinetraNullObject, ImageFilename)},
};

inline constexpr TObjectField kCameraFields[] = {
    {"RotateOffset.x",    "CameraRotateXEdit",   fkFloat,   0, 0,     kClamped,         kPlace,      tcKeep, tcSet,  "", "", KOF_NUM(TKinetraCameraObject, RotateOffset.x)},
    {"RotateOffset.y",    "CameraRotateYEdit",   fkFloat,   0, 0,     kClamped,         kPlace,      tcKeep, tcSet,  "", "", KOF_NUM(TKinetraCameraObject, RotateOffset.y)},
    {"RotateOffset.z",    "CameraRotateZEdit",   fkFloat,   0, 0,     kClamped,         kPlace,      tcKeep, tcSet,  "", "", KOF_NUM(TKinetraCameraObject, RotateOffset.z)},
    {"AreaBegin",         "CameraAreaBeginEdit", fkFloat,   2, 0,     kClamped,         kPlace,      tcKeep, tcSet,  "", "", KOF_NUM(TKinetraCameraObject, AreaBegin)},
    {"AreaEnd",           "CameraAreaEndEdit",   fkFloat,   2, 0,     kClamped,         kPlace,      tcKeep, tcSet,  "", "", KOF_NUM(TKinetraCameraObject, AreaEnd)},
};
// clang-format on
#undef KOF_NUM
#undef KOF_TEXT
#undef KOF_PATH

// A class's own settings record, after the common one: its head in the file
// and the version the writer gives it, which is the newest the reader takes.
template <const auto& Fields>
struct TClassRecord {
  std::u16string_view head;
  int32_t version;
  static constexpr std::span<const TObjectField> fields{Fields};
};

inline constexpr TClassRecord<kSpineFields> kSpineRecord{u"spineobject", 3};
inline constexpr TClassRecord<kNullFields> kNullRecord{u"nullobject", 1};
inline constexpr TClassRecord<kCameraFields> kCameraRecord{u"cameraobject", 2};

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

// Whether an object of type t has the field.
constexpr bool Has(ObjectType t, const TObjectField& field) {
  for (auto table : {std::span<const TObjectField>(kBaseFields), FieldsOf(t)})
    for (const TObjectField& f : table)
      if (&f == &field) return true;
  return false;
}

// The field of a table by its member name; a name not in it fails to compile.
consteval const TObjectField& Field(std::span<const TObjectField> table, std::string_view member) {
  for (const TObjectField& f : table)
    if (f.member == member) return f;
  throw "no such field";
}

// A number the panel took, brought within what the field's editor accepts.
constexpr float EditValue(const TObjectField& f, double v) {
  return float(v < f.edit.lo ? f.edit.lo : v > f.edit.hi ? f.edit.hi : v);
}

// The fields of one table in record order: those a record of `version`
// carries, each kept in its reader's bound (a bound that refuses throws).
// Unrolled over the table at compile time, so that each field is read and
// written as directly as by hand.
template <const auto& Table>
void ReadFields(TMemoryStream& ms, int32_t version, TKinetraObject& object) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    const auto one = [&]<size_t N>(std::integral_constant<size_t, N>) {
      constexpr const TObjectField& f = Table[N];
      if (version < f.since) return;
      if constexpr (f.kind == fkText) {
        std::u16string& text = f.text(object);
        TKinetraMisc::ReadStringInto(ms, TKinetraMisc::kStringLimit, text);
        if constexpr (f.path) std::replace(text.begin(), text.end(), u'\\', u'/');
      } else if constexpr (f.kind == fkBool) {
        f.set(object, TKinetraMisc::ReadBool(ms));
      } else if constexpr (f.kind == fkInteger) {
        f.set(object, TKinetraMisc::ReadInteger(ms, int32_t(f.read.lo), int32_t(f.read.hi), f.read.clamp));
      } else {
        f.set(object, TKinetraMisc::ReadFloat(ms, f.read.lo, f.read.hi, f.read.clamp, f.read.refs));
      }
    };
    (one(std::integral_constant<size_t, I>{}), ...);
  }(std::make_index_sequence<std::size(Table)>{});
}

template <const auto& Table>
void WriteFields(TMemoryStream& ms, const TKinetraObject& object) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    const auto one = [&]<size_t N>(std::integral_constant<size_t, N>) {
      constexpr const TObjectField& f = Table[N];
      if constexpr (f.kind == fkText) {
        if constexpr (f.path) TKinetraMisc::WriteString(ms, KinetraRecord::FileNameOut(f.getText(object)));
        else TKinetraMisc::WriteString(ms, f.getText(object));
      } else if constexpr (f.kind == fkBool) {
        TKinetraMisc::WriteBool(ms, f.get(object) != 0);
      } else if constexpr (f.kind == fkInteger) {
        TKinetraMisc::WriteInteger(ms, int32_t(f.get(object)));
      } else {
        TKinetraMisc::WriteFloat(ms, float(f.get(object)));
      }
    };
    (one(std::integral_constant<size_t, I>{}), ...);
  }(std::make_index_sequence<std::size(Table)>{});
}

// A class record: its head, its version (refused past the writer's), then the
// fields that version carries.
template <const auto& Fields>
void ReadClassRecord(TMemoryStream& ms, const TClassRecord<Fields>& record, TKinetraObject& object) {
  TKinetraMisc::ReadHead(ms, record.head);
  ReadFields<Fields>(ms, TKinetraMisc::ReadInteger(ms, 0, record.version, false), object);
}

template <const auto& Fields>
void WriteClassRecord(TMemoryStream& ms, const TClassRecord<Fields>& record, const TKinetraObject& object) {
  TKinetraMisc::WriteHead(ms, record.head);
  TKinetraMisc::WriteInteger(ms, record.version);
  WriteFields<Fields>(ms, object);
}

// Clear and Assign of the fields of one table, as its clear and assign columns say.
void ClearFields(TKinetraObject& object, std::span<const TObjectField> fields);
void AssignFields(TKinetraObject& object, const TKinetraObject& src, std::span<const TObjectField> fields);

// The save checks of one table: its texts within the reader's string limit,
// then its numbers whose reader refuses a value past their bound.
std::u16string SaveProblem(const TKinetraObject& object, std::span<const TObjectField> fields);

// The file names of one table made relative to `newpath` instead of `oldpath`.
void ChangeBasePath(TKinetraObject& object, std::span<const TObjectField> fields, const std::u16string& oldpath,
                    const std::u16string& newpath);

}  // namespace KinetraObjectFields
