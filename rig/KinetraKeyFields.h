// Each key class's fields described once, in record order: the default that
// Clear gives, the record version that first carries the field, the bound the
// reader keeps a stored value in, the bound the editor accepts, and what Clear
// and Assign do with it, with a note where the format is odd on purpose. The
// readers take their bounds from here and the property panel its number rows,
// so that what the panel accepts is what the next open reads back. The blend
// and seek keys share one description of their body.
#pragma once

#include <span>
#include <string_view>
#include <type_traits>

#include "Kinetra.h"
#include "KinetraRecord.h"

namespace KinetraKeyFields {

// How a field is stored: numbers and codes take four bytes of a fixed run,
// texts a length-prefixed string between runs.
enum TFieldKind : uint8_t { fkFloat, fkInteger, fkBool, fkEasing, fkSpline, fkRotation, fkMix, fkText };

// A stored number outside [lo, hi] is clamped (`clamp`) or refuses the record;
// `refs` lets values from 65536 on through as input references.
struct TBound {
  float lo = 0, hi = 0;
  bool clamp = true;
  bool refs = false;
};

// What Clear or Assign does with a field: sets it (to the default, or to the
// source's value), leaves it, or zeroes it.
enum TTouch : uint8_t { tcSet, tcKeep, tcZero };

struct TKeyField {
  std::string_view member;  // as in the key class; a vector's parts as "Position.x"
  std::string_view control; // the property panel's row, "" when it has none or a list
  TFieldKind kind;
  int since;                // record version that first carries it
  float initial;            // what Clear sets (numbers only)
  TBound read;              // what the reader keeps
  TBound edit;              // what the property panel accepts: within `read`
  TTouch clear, assign;
  std::string_view quirk;   // why the format does something odd here
  double (*get)(const TKinetraKey&) = nullptr;  // numbers, codes and flags
  void (*set)(TKinetraKey&, double) = nullptr;
  const std::u16string& (*getText)(const TKinetraKey&) = nullptr;  // texts
  void (*setText)(TKinetraKey&, std::u16string_view) = nullptr;
  std::u16string_view initialText;  // what Clear sets (texts only)
};

template <class M>
constexpr void Store(M& m, double v) {
  if constexpr (std::is_floating_point_v<M>) m = M(v);
  else m = M(static_cast<long long>(v));
}

// clang-format off
#define KKF_NUM(K, m)                                                              \
  [](const TKinetraKey& k) -> double { return double(static_cast<const K&>(k).m); }, \
  [](TKinetraKey& k, double v) { Store(static_cast<K&>(k).m, v); }, nullptr, nullptr, u""
#define KKF_TEXT(K, m, initial)                                                                          \
  nullptr, nullptr, [](const TKinetraKey& k) -> const std::u16string& { return static_cast<const K&>(k).m; }, \
  [](TKinetraKey& k, std::u16string_view v) { static_cast<K&>(k).m = v; }, initial

inline constexpr float kR = KinetraRecord::kRange;
inline constexpr TBound kCode{0, 0, false, false};   // a known code, else refused
inline constexpr TBound kNone{};
inline constexpr TBound kVectorRead{-kR, kR, true, true};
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

inline constexpr TKeyField kAnimBlendFields[] = {
    KKF_ANIM_BODY(TKinetraAnimBlend4Key, "AnimBlend", BlendAlphaX, BlendAlphaY, BlendAlphaSpline, BlendAlphaEasing,
                  BlendAlphaPower, (TBound{-2, 2, true, true}), (TBound{0, 2, true, true}), tcKeep, tcZero,
                  "a blend key's Clear leaves its loop times and Assign zeroes them"),
};
inline constexpr TKeyField kSeekBlendFields[] = {
    KKF_ANIM_BODY(TKinetraSeekBlend4Key, "SeekBlend", SeekTimeX, SeekTimeY, SeekTimeSpline, SeekTimeEasing,
                  SeekTimePower, (TBound{-4, 4, true, true}), (TBound{0, 2, true, false}), tcSet, tcSet, ""),
};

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

inline constexpr TKeyField kEventFields[] = {
    {"ID",             "",                fkText,  0, 0, kNone,       kNone,       tcSet, tcSet, "", KKF_TEXT(TKinetraEventKey, ID, u"none")},
    {"EventString[0]", "",                fkText,  0, 0, kNone,       kNone,       tcSet, tcSet, "", KKF_TEXT(TKinetraEventKey, EventString[0], u"")},
    {"EventString[1]", "",                fkText,  0, 0, kNone,       kNone,       tcSet, tcSet, "", KKF_TEXT(TKinetraEventKey, EventString[1], u"")},
    {"EventFloat[0]",  "EventFloat0Edit", fkFloat, 0, 0, kVectorRead, kVectorEdit, tcSet, tcSet, "", KKF_NUM(TKinetraEventKey, EventFloat[0])},
    {"EventFloat[1]",  "EventFloat1Edit", fkFloat, 0, 0, kVectorRead, kVectorEdit, tcSet, tcSet, "", KKF_NUM(TKinetraEventKey, EventFloat[1])},
    {"AllowAlways",    "",                fkBool,  0, 1, kNone,       kNone,       tcSet, tcSet, "", KKF_NUM(TKinetraEventKey, AllowAlways)},
    {"IgnitionAlways", "",                fkBool,  0, 0, kNone,       kNone,       tcSet, tcSet, "", KKF_NUM(TKinetraEventKey, IgnitionAlways)},
};

inline constexpr TKeyField kPriorityFields[] = {
    {"Priority",       "PriorityEdit",      fkFloat,  0, 0, {-kR, kR, true, true}, {-kR, kR},  tcSet, tcSet, "", KKF_NUM(TKinetraPriorityKey, Priority)},
    {"PriorityEasing", "",                  fkEasing, 0, 0, kCode,                 kNone,      tcSet, tcSet, "clears to no easing, unlike every other easing", KKF_NUM(TKinetraPriorityKey, PriorityEasing)},
    {"PriorityPower",  "PriorityPowerEdit", fkFloat,  0, 1, {0, 1, true, false},   {0, 1},     tcSet, tcSet, "read within 0..1 where every other power has 0..2", KKF_NUM(TKinetraPriorityKey, PriorityPower)},
};

inline constexpr TKeyField kStateFields[] = {
    {"Enable",  "", fkBool, 0, 1, kNone, kNone, tcSet, tcSet, "", KKF_NUM(TKinetraStateKey, Enable)},
    {"Visible", "", fkBool, 0, 1, kNone, kNone, tcSet, tcSet, "", KKF_NUM(TKinetraStateKey, Visible)},
};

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
  if (IsBlendLayer(t)) return kAnimBlendFields;
  if (IsSeekLayer(t)) return kSeekBlendFields;
  switch (t) {
    case anlTransform: return kTransformFields;
    case anlEvent: return kEventFields;
    case anlPriority: return kPriorityFields;
    case anlState: return kStateFields;
    case anlPhysicsForce: return kPhysicsForceFields;
    default: return {};
  }
}

// The field of a table by its member name; a name not in it fails to compile.
consteval const TKeyField& Field(std::span<const TKeyField> table, std::string_view member) {
  for (const TKeyField& f : table)
    if (f.member == member) return f;
  throw "no such field";
}

// A reader's bound: ReadFloat(f, Field(kPriorityFields, "PriorityPower")).
template <class Fields>
[[gnu::always_inline]] inline float ReadFloat(Fields& f, const TBound& b) {
  return f.Float(b.lo, b.hi, b.clamp, b.refs);
}
template <class Fields>
[[gnu::always_inline]] inline int32_t ReadInteger(Fields& f, const TBound& b) {
  return f.Integer(int32_t(b.lo), int32_t(b.hi), b.clamp);
}

// Clear and Assign of the fields of one table, as its clear and assign columns say.
void ClearFields(TKinetraKey& key, std::span<const TKeyField> fields);
void AssignFields(TKinetraKey& key, const TKinetraKey& src, std::span<const TKeyField> fields);

// The field a property panel row edits ("PriorityPowerEdit"; every control
// names one field of one table), or null when the row edits no number.
const TKeyField* FieldForControl(std::string_view control);

}  // namespace KinetraKeyFields
