// Each key class's fields described once, in record order: the default that
// Clear gives, the record version that first carries the field, the bound the
// reader keeps a stored value in, the bound the editor accepts, and what Clear
// and Assign do with it, with a note where the format is odd on purpose. The
// records are read and written from here (KinetraFieldTable.h), Clear, Assign
// and the save checks follow the tables, and the property panel takes its
// number rows from them, so that what the panel accepts is what the next open
// reads back. The blend and seek keys share one description of their body.
#pragma once

#include <span>
#include <string_view>

#include "Kinetra.h"
#include "KinetraFieldTable.h"

namespace KinetraKeyFields {

using KinetraFieldTable::Field;
using KinetraFieldTable::Store;
using KinetraFieldTable::TBound;
using KinetraFieldTable::TFieldKind;
using KinetraFieldTable::TRecordHead;
using KinetraFieldTable::TTouch;
using enum KinetraFieldTable::TFieldKind;
using enum KinetraFieldTable::TTouch;

// The rows below fill the base's members through one flat brace list, in the order TField declares
// them, so reordering TField shifts every row. No text row goes on to set `path`, so it stays
// false and key texts are stored with their separators as they are.
struct TKeyField : KinetraFieldTable::TField<TKinetraKey> {};

// clang-format off
#define KKF_NUM(K, m) KINETRA_FIELD_NUM(TKinetraKey, K, m)
// Fills the text accessors and leaves get and set null, the reverse of KKF_NUM; ClearFields and
// AssignFields choose the kind of a row by whether `text` is null. The initial text is kept as a
// view, so it must be a literal or something else that outlives the table.
#define KKF_TEXT(K, m, initial) KINETRA_FIELD_TEXT(TKinetraKey, K, m, initial)

// A float because TBound holds floats. Vectors and Priority use it on both sides, so the reader
// and the panel share one limit.
inline constexpr float kR = KinetraRecord::kRange;
// The limits are not consulted for easing, spline and rotation codes: ReadRun calls a reader of
// their own for each and passes it no bound.
inline constexpr TBound kCode{0, 0, false, false};   // a known code, else refused
// Fits texts and flags, whose readers take no bound, and the edit column of fields without a
// number row. As the read bound of a float or integer it would mean 0..0 with clamping, and turn
// every stored value into 0.
inline constexpr TBound kNone{};
inline constexpr TBound kVectorRead{-kR, kR, true, true};
// Equal to kVectorRead, which keeps the edit bound within the read bound; widening this one alone
// would let the panel accept values that the next open clamps.
inline constexpr TBound kVectorEdit{-kR, kR, true, true};

//                                  member                control                  kind       since initial read                       edit                     clear   assign
inline constexpr TKeyField kCommonFields[] = {
    {"Frame",             "",                      fkInteger, 0, 0, {0, float(KinetraRecord::kMaxFrame), false}, kNone, tcKeep, tcSet, "the key's place; Clear leaves it", KKF_NUM(TKinetraKey, Frame)},
    {"PrevTrackAlpha",    "PrevTrackAlphaEdit",    fkFloat,   0, 1, {0, 2, true, true},  {0, 1},                  tcSet, tcSet, "", KKF_NUM(TKinetraKey, PrevTrackAlpha)},
    {"CurrentTrackAlpha", "CurrentTrackAlphaEdit", fkFloat,   0, 1, {0, 2, true, true},  {0, 1},                  tcSet, tcSet, "", KKF_NUM(TKinetraKey, CurrentTrackAlpha)},
    {"TrackAlphaEasing",  "",                      fkEasing,  2, 1, kCode,               kNone,                   tcSet, tcSet, "", KKF_NUM(TKinetraKey, TrackAlphaEasing)},
    {"TrackAlphaPower",   "TrackAlphaPowerEdit",   fkFloat,   2, 1, {0, 2, true, false}, {0, 2},                  tcSet, tcSet, "", KKF_NUM(TKinetraKey, TrackAlphaPower)},
};

// The body blend and seek keys share; P is the panel's prefix, X..Power the
// members that mean alpha for a blend key and time for a seek key.
#define KKF_ANIM_BODY(K, P, X, Y, Spline, Easing, Power, xyEdit, powerRead, loopClear, loopAssign, loopQuirk)                 \
    {"Animation",            "",                        fkText,    0, 0,  kNone,                   kNone,  tcSet,  tcSet,  "", KKF_TEXT(K, Animation, u"none")}, \
    {"AnimationAllowAlways", "",                        fkBool,    0, 1,  kNone,                   kNone,  tcSet,  tcSet,  "", KKF_NUM(K, AnimationAllowAlways)}, \
    {"AnimationAdd",         "",                        fkBool,    0, 0,  kNone,                   kNone,  tcSet,  tcSet,  "", KKF_NUM(K, AnimationAdd)}, \
    {"AnimationMixBlend",    "",                        fkMix,     0, 1,  {0, 1, false, false},    kNone,  tcSet,  tcSet,  "one-track keys clear to replace", KKF_NUM(K, AnimationMixBlend)}, \
    {"AnimationLoop",        "",                        fkBool,    0, 0,  kNone,                   kNone,  tcKeep, tcSet,  "Clear has always left the loop flag", KKF_NUM(K, AnimationLoop)}, \
    {"AnimationMixDuration", P "MixDurationEdit",       fkFloat,   2, -1, {-1, 100, true, false},  {-1, 100}, tcSet, tcKeep, "Assign has never copied the mix duration", KKF_NUM(K, AnimationMixDuration)}, \
    {"AnimationLoopBegin",   P "LoopBeginEdit",         fkFloat,   3, 0,  {0, 1000, true, false},  {0, 1000}, loopClear, loopAssign, loopQuirk, KKF_NUM(K, AnimationLoopBegin)}, \
    {"AnimationLoopEnd",     P "LoopEndEdit",           fkFloat,   3, 0,  {0, 1000, true, false},  {0, 1000}, loopClear, loopAssign, loopQuirk, KKF_NUM(K, AnimationLoopEnd)}, \
    {#X,                     #X "Edit",                 fkFloat,   0, 0,  {-4, 4, true, true},     xyEdit, tcSet,  tcSet,  "", KKF_NUM(K, X)}, \
    {#Y,                     #Y "Edit",                 fkFloat,   0, 0,  {-4, 4, true, true},     xyEdit, tcSet,  tcSet,  "", KKF_NUM(K, Y)}, \
    {#Spline,                "",                        fkSpline,  0, 0,  kCode,                   kNone,  tcSet,  tcSet,  "", KKF_NUM(K, Spline)}, \
    {#Easing,                "",                        fkEasing,  0, 1,  kCode,                   kNone,  tcSet,  tcSet,  "", KKF_NUM(K, Easing)}, \
    {#Power,                 #Power "Edit",             fkFloat,   0, 1,  powerRead,               {0, 2}, tcSet,  tcSet,  "", KKF_NUM(K, Power)}

// The TBound arguments need their parentheses, or the preprocessor would split them at the commas.
// Animation is the only text, so the twelve numbers after it form one run. In a version 2 record
// LoopBegin and LoopEnd are absent and the reader leaves those members as they were. The panel
// takes X and Y within -2..2, while the reader keeps stored ones up to -4..4.
inline constexpr TKeyField kAnimBlendFields[] = {
    KKF_ANIM_BODY(TKinetraAnimBlend4Key, "AnimBlend", BlendAlphaX, BlendAlphaY, BlendAlphaSpline, BlendAlphaEasing,
                  BlendAlphaPower, (TBound{-2, 2, true, true}), (TBound{0, 2, true, true}), tcKeep, tcZero,
                  "a blend key's Clear leaves its loop times and Assign zeroes them"),
};
// Differs from the blend table in its last columns: the loop times are cleared and copied like
// ordinary fields, and X and Y may be edited over the whole range that is read. SeekTimePower does
// not let input references through, so a stored 65536 is clamped to 2, where BlendAlphaPower would
// keep it.
inline constexpr TKeyField kSeekBlendFields[] = {
    KKF_ANIM_BODY(TKinetraSeekBlend4Key, "SeekBlend", SeekTimeX, SeekTimeY, SeekTimeSpline, SeekTimeEasing,
                  SeekTimePower, (TBound{-4, 4, true, true}), (TBound{0, 2, true, false}), tcSet, tcSet, ""),
};

// With no text in the table, ReadRecord and WriteRecord handle the whole record as one block: 8
// bytes for head and version plus 18 fields of 4, 80 in all. The writer always stores all 18; a
// version 1 record lacks TintColor. Integer bounds pass through float, so they must be exact
// there: 0xFFFFFF is 16777215, just below 2^24.
inline constexpr TKeyField kTransformFields[] = {
    {"Position.x",      "PositionXEdit",      fkFloat,    0, 0, kVectorRead,          kVectorEdit, tcSet, tcSet, "", KKF_NUM(TKinetraTransformKey, Position.x)},
    {"Position.y",      "PositionYEdit",      fkFloat,    0, 0, kVectorRead,          kVectorEdit, tcSet, tcSet, "", KKF_NUM(TKinetraTransformKey, Position.y)},
    {"Position.z",      "PositionZEdit",      fkFloat,    0, 0, kVectorRead,          kVectorEdit, tcSet, tcSet, "", KKF_NUM(TKinetraTransformKey, Position.z)},
    {"Scale.x",         "ScaleXEdit",         fkFloat,    0, 1, kVectorRead,          kVectorEdit, tcSet, tcSet, "the handles stop at 100 (EditHandleValueCheck)", KKF_NUM(TKinetraTransformKey, Scale.x)},
    {"Scale.y",         "ScaleYEdit",         fkFloat,    0, 1, kVectorRead,          kVectorEdit, tcSet, tcSet, "", KKF_NUM(TKinetraTransformKey, Scale.y)},
    {"Scale.z",         "ScaleZEdit",         fkFloat,    0, 1, kVectorRead,          kVectorEdit, tcSet, tcSet, "", KKF_NUM(TKinetraTransformKey, Scale.z)},
    {"Rotate.x",        "RotateXEdit",        fkFloat,    0, 0, kVectorRead,          kVectorEdit, tcSet, tcSet, "the handles stop at 10 (EditHandleValueCheck)", KKF_NUM(TKinetraTransformKey, Rotate.x)},
    {"Rotate.y",        "RotateYEdit",        fkFloat,    0, 0, kVectorRead,          kVectorEdit, tcSet, tcSet, "", KKF_NUM(TKinetraTransformKey, Rotate.y)},
    {"Rotate.z",        "RotateZEdit",        fkFloat,    0, 0, kVectorRead,          kVectorEdit, tcSet, tcSet, "", KKF_NUM(TKinetraTransformKey, Rotate.z)},
    {"RotateOrder",     "",                   fkRotation, 0, 0, kCode,                kNone,       tcSet, tcSet, "", KKF_NUM(TKinetraTransformKey, RotateOrder)},
    {"TransSpline",     "",                   fkSpline,   0, 0, kCode,                kNone,       tcSet, tcSet, "", KKF_NUM(TKinetraTransformKey, TransSpline)},
    {"TransformEasing", "",                   fkEasing,   0, 1, kCode,                kNone,       tcSet, tcSet, "", KKF_NUM(TKinetraTransformKey, TransformEasing)},
    {"TransformPower",  "TransformPowerEdit", fkFloat,    0, 1, {0, 2, true, false},  {0, 2},      tcSet, tcSet, "", KKF_NUM(TKinetraTransformKey, TransformPower)},
    {"MulColor",        "",                   fkInteger,  0, 0xFFFFFF, {0, 0xFFFFFF, true, false}, {0, 0xFFFFFF}, tcSet, tcSet, "", KKF_NUM(TKinetraTransformKey, MulColor)},
    {"ColorAlpha",      "ColorAlphaEdit",     fkFloat,    0, 1, {0, 1, true, true},   {0, 1},      tcSet, tcSet, "", KKF_NUM(TKinetraTransformKey, ColorAlpha)},
    {"TintColor",       "",                   fkInteger,  2, 0, {0, 0xFFFFFF, true, false}, {0, 0xFFFFFF}, tcSet, tcSet, "", KKF_NUM(TKinetraTransformKey, TintColor)},
    {"ColorEasing",     "",                   fkEasing,   0, 1, kCode,                kNone,       tcSet, tcSet, "", KKF_NUM(TKinetraTransformKey, ColorEasing)},
    {"ColorPower",      "ColorPowerEdit",     fkFloat,    0, 1, {0, 2, true, false},  {0, 2},      tcSet, tcSet, "", KKF_NUM(TKinetraTransformKey, ColorPower)},
};

// The three texts come first, each read on its own with its length; the two floats and two flags
// after them share one block of 16 bytes. Row order is the record's layout, so moving a row
// changes the format.
inline constexpr TKeyField kEventFields[] = {
    {"ID",             "",                fkText,  0, 0, kNone,       kNone,       tcSet, tcSet, "", KKF_TEXT(TKinetraEventKey, ID, u"none")},
    {"EventString[0]", "",                fkText,  0, 0, kNone,       kNone,       tcSet, tcSet, "", KKF_TEXT(TKinetraEventKey, EventString[0], u"")},
    {"EventString[1]", "",                fkText,  0, 0, kNone,       kNone,       tcSet, tcSet, "", KKF_TEXT(TKinetraEventKey, EventString[1], u"")},
    {"EventFloat[0]",  "EventFloat0Edit", fkFloat, 0, 0, kVectorRead, kVectorEdit, tcSet, tcSet, "", KKF_NUM(TKinetraEventKey, EventFloat[0])},
    {"EventFloat[1]",  "EventFloat1Edit", fkFloat, 0, 0, kVectorRead, kVectorEdit, tcSet, tcSet, "", KKF_NUM(TKinetraEventKey, EventFloat[1])},
    {"AllowAlways",    "",                fkBool,  0, 1, kNone,       kNone,       tcSet, tcSet, "", KKF_NUM(TKinetraEventKey, AllowAlways)},
    {"IgnitionAlways", "",                fkBool,  0, 0, kNone,       kNone,       tcSet, tcSet, "", KKF_NUM(TKinetraEventKey, IgnitionAlways)},
};

// The default easing 0 is aneNone, for which EasingUnit gives 0 until the position reaches 1: a
// step instead of a ramp. The edit bound of Priority leaves `refs` false, although the reader lets
// references through.
inline constexpr TKeyField kPriorityFields[] = {
    {"Priority",       "PriorityEdit",      fkFloat,  0, 0, {-kR, kR, true, true}, {-kR, kR},  tcSet, tcSet, "", KKF_NUM(TKinetraPriorityKey, Priority)},
    {"PriorityEasing", "",                  fkEasing, 0, 0, kCode,                 kNone,      tcSet, tcSet, "clears to no easing, unlike every other easing", KKF_NUM(TKinetraPriorityKey, PriorityEasing)},
    {"PriorityPower",  "PriorityPowerEdit", fkFloat,  0, 1, {0, 1, true, false},   {0, 1},     tcSet, tcSet, "read within 0..1 where every other power has 0..2", KKF_NUM(TKinetraPriorityKey, PriorityPower)},
};

// A flag takes four bytes like any number, so this record is 16 bytes with its head and version.
// Neither row has a control, so FieldForControl finds neither.
inline constexpr TKeyField kStateFields[] = {
    {"Enable",  "", fkBool, 0, 1, kNone, kNone, tcSet, tcSet, "", KKF_NUM(TKinetraStateKey, Enable)},
    {"Visible", "", fkBool, 0, 1, kNone, kNone, tcSet, tcSet, "", KKF_NUM(TKinetraStateKey, Visible)},
};

// ObjectTarget stands first in the record but only from version 2 on. A version 1 record goes
// straight from its version to PhysicsTarget, and ObjectTarget keeps what it held, "self" after a
// Clear. WiggleCycle is clamped from below too: a stored 0 is read as 0.1.
inline constexpr TKeyField kPhysicsForceFields[] = {
    {"ObjectTarget",  "",                fkText,   2, 0,    kNone,                    kNone,       tcSet, tcSet, "", KKF_TEXT(TKinetraPhysicsForceKey, ObjectTarget, u"self")},
    {"PhysicsTarget", "",                fkText,   0, 0,    kNone,                    kNone,       tcSet, tcSet, "", KKF_TEXT(TKinetraPhysicsForceKey, PhysicsTarget, u"none")},
    {"ForceVector.x", "ForceVectorXEdit", fkFloat, 0, 0,    kVectorRead,              kVectorEdit, tcSet, tcSet, "", KKF_NUM(TKinetraPhysicsForceKey, ForceVector.x)},
    {"ForceVector.y", "ForceVectorYEdit", fkFloat, 0, 0,    kVectorRead,              kVectorEdit, tcSet, tcSet, "", KKF_NUM(TKinetraPhysicsForceKey, ForceVector.y)},
    {"ForceVector.z", "ForceVectorZEdit", fkFloat, 0, 0,    kVectorRead,              kVectorEdit, tcSet, tcSet, "", KKF_NUM(TKinetraPhysicsForceKey, ForceVector.z)},
    {"ForceEasing",   "",                fkEasing, 0, 1,    kCode,                    kNone,       tcSet, tcSet, "", KKF_NUM(TKinetraPhysicsForceKey, ForceEasing)},
    {"ForcePower",    "ForcePowerEdit",  fkFloat,  0, 1,    {0, 2, true, false},      {0, 2},      tcSet, tcSet, "", KKF_NUM(TKinetraPhysicsForceKey, ForcePower)},
    {"ForceSpline",   "",                fkSpline, 0, 0,    kCode,                    kNone,       tcSet, tcSet, "", KKF_NUM(TKinetraPhysicsForceKey, ForceSpline)},
    {"WiggleRatio",   "WiggleRatioEdit", fkFloat,  0, 0,    {0, 1, true, false},      {0, 1},      tcSet, tcSet, "", KKF_NUM(TKinetraPhysicsForceKey, WiggleRatio)},
    {"WiggleCycle",   "WiggleCycleEdit", fkFloat,  0, 5,    {0.1f, 100, true, false}, {0.1f, 100}, tcSet, tcSet, "", KKF_NUM(TKinetraPhysicsForceKey, WiggleCycle)},
};
// clang-format on
#undef KKF_ANIM_BODY
#undef KKF_NUM
#undef KKF_TEXT

// The fields of a key of type t after the common ones, in record order (empty
// for a type without a key class).
constexpr std::span<const TKeyField> FieldsOf(LayerType t) {
  // Blend and seek layers are recognised by predicate, ahead of the switch, because layer types of
  // each group share one table. The spans view constant tables, so they stay valid for the whole
  // run.
  if (IsBlendLayer(t)) return kAnimBlendFields;
  if (IsSeekLayer(t)) return kSeekBlendFields;
  switch (t) {
    case anlTransform: return kTransformFields;
    case anlEvent: return kEventFields;
    case anlPriority: return kPriorityFields;
    case anlState: return kStateFields;
    case anlPhysicsForce: return kPhysicsForceFields;
    // An empty span makes ClearFields and AssignFields do nothing. A new layer type also lands
    // here without an error until it gets a case above.
    default: return {};
  }
}

// Each key class's record: the head and the version our writer stores (the
// newest our reader takes); older versions lack the fields of a later `since`.
inline constexpr TRecordHead kCommonRecord{KinetraRecord::kKeyHead, 2};
// The version must be no lower than the highest `since` in the table, here 3 for the loop times.
// WriteRun stores every row without looking at `since`, while the reader skips rows newer than the
// stored version, so a row with since 4 and no raise here would be written but not read back, and
// what follows would be misread.
inline constexpr TRecordHead kAnimBlendRecord{KinetraRecord::kAnimBlendHead, 3};
inline constexpr TRecordHead kSeekBlendRecord{KinetraRecord::kSeekBlendHead, 3};
// Version 2 for TintColor, the one transform field with a `since` above 0.
inline constexpr TRecordHead kTransformRecord{KinetraRecord::kTransformHead, 2};
// Every event field has since 0, as in the priority and state tables, so these records have one
// layout whatever version they state.
inline constexpr TRecordHead kEventRecord{KinetraRecord::kEventHead, 1};
inline constexpr TRecordHead kPriorityRecord{KinetraRecord::kPriorityHead, 1};
inline constexpr TRecordHead kStateRecord{KinetraRecord::kStateHead, 1};
// Version 2 for ObjectTarget.
inline constexpr TRecordHead kPhysicsForceRecord{KinetraRecord::kPhysicsForceHead, 2};

// Clear and Assign of the fields of one table, as its clear and assign columns say.
inline void ClearFields(TKinetraKey& key, std::span<const TKeyField> fields) {
  // The accessors cast the key down without a check, so it must really be of the class the table
  // describes, or any key for kCommonFields. Only tcSet rows are touched: a blend key gets mix
  // duration -1 but keeps its loop flag and loop times.
  KinetraFieldTable::ClearFields<TKeyField>(key, fields);
}
inline void AssignFields(TKinetraKey& key, const TKinetraKey& src, std::span<const TKeyField> fields) {
  // Both keys must be of the table's class. A blend key with mix duration 0.3 and loop begin 2.5
  // gives its target loop begin 0 and leaves the target's own duration; between seek keys the 2.5
  // is copied. Assigning a blend key to itself therefore still zeroes its loop times. Frame is
  // copied along with the other common fields.
  KinetraFieldTable::AssignFields<TKeyField>(key, src, fields);
}

// The field a property panel row edits ("PriorityPowerEdit"; every control
// names one field of one table), or null when the row edits no number.
const TKeyField* FieldForControl(std::string_view control);

}  // namespace KinetraKeyFields
