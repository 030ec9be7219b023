// The small shared value types and enumerations of the rig: every layer above
// rig/ speaks in these. Codes are what the rig file stores.
#pragma once

#include <cstdint>

// A stored Single of kInputValueBase + n (n below kInputValueSlots) stands for
// the object's runtime input slot n: slot 2i is input i's x, 2i + 1 its y.
inline constexpr float kInputValueBase = 65536.0f;
inline constexpr int kInputValueSlots = 32;
// The widest integer a record holds either way (counts, frames, heads): 2^24 - 1,
// so that it stays exact as a Single.
inline constexpr int32_t kRecordIntegerLimit = 16777215;

enum ObjectType : int32_t {
  anoAny = 0,
  anoSpine = 1,
  anoNull = 2,
  anoCamera = 3,
  anoAnimationBMP = 4,
};

enum LayerType : int32_t {
  anlNone = 0,
  anlAnimBlend4 = 1,
  anlAnimBlend2 = 2,
  anlAnimBlend1 = 3,
  anlSeekBlend4 = 4,
  anlSeekBlend2 = 5,
  anlSeekBlend1 = 6,
  anlTransform = 7,
  anlCollision = 8,
  anlEvent = 9,
  anlPriority = 10,
  anlState = 11,
  anlPhysicsForce = 12,
  anlAnimationBMP = 13,
};

// What each layer type is, indexed by its code: every decision that groups
// layer types (blend or seek, how many Spine tracks, whether keys exist or
// act when the play reaches them) reads this one table.
struct TLayerTypeFacts {
  const char16_t* name;  // the written name; null for a type no file can hold
  bool blend;            // keys weigh Spine animations (4-, 2- and 1-way blends)
  bool seek;             // keys set Spine animation times (4-, 2- and 1-way seeks)
  int8_t spineTracks;    // the Spine tracks a blend or seek layer drives
  bool keys;             // a key class exists: keys can be made and read
  bool fires;            // keys act when the play reaches their frame
};
inline constexpr TLayerTypeFacts kLayerTypeFacts[] = {
    /* anlNone         */ {u"none", false, false, 0, false, false},
    /* anlAnimBlend4   */ {u"anim4", true, false, 4, true, true},
    /* anlAnimBlend2   */ {u"anim2", true, false, 2, true, true},
    /* anlAnimBlend1   */ {u"anim1", true, false, 1, true, true},
    /* anlSeekBlend4   */ {u"seek4", false, true, 4, true, true},
    /* anlSeekBlend2   */ {nullptr, false, true, 2, false, true},
    /* anlSeekBlend1   */ {u"seek1", false, true, 1, true, true},
    /* anlTransform    */ {u"transform", false, false, 0, true, false},
    /* anlCollision    */ {u"collision", false, false, 0, false, false},
    /* anlEvent        */ {u"event", false, false, 0, true, true},
    /* anlPriority     */ {u"priority", false, false, 0, true, false},
    /* anlState        */ {u"state", false, false, 0, true, false},
    /* anlPhysicsForce */ {u"physicsforce", false, false, 0, true, false},
    /* anlAnimationBMP */ {u"abmp", false, false, 0, false, false},
};
inline constexpr int kLayerTypeCount = 14;
static_assert(sizeof kLayerTypeFacts / sizeof kLayerTypeFacts[0] == kLayerTypeCount);

// Codes outside the table read as anlNone.
constexpr const TLayerTypeFacts& LayerTypeFacts(LayerType t) {
  return kLayerTypeFacts[static_cast<uint32_t>(t) < uint32_t(kLayerTypeCount) ? t : anlNone];
}
// The blend and seek tests run for every sampled layer of every track: kept to
// one shift of a mask that the table gives at compile time.
constexpr uint32_t LayerTypeMask(bool TLayerTypeFacts::*fact) {
  uint32_t mask = 0;
  for (int t = 0; t < kLayerTypeCount; ++t)
    if (kLayerTypeFacts[t].*fact) mask |= 1u << t;
  return mask;
}
inline constexpr uint32_t kBlendLayerMask = LayerTypeMask(&TLayerTypeFacts::blend);
inline constexpr uint32_t kSeekLayerMask = LayerTypeMask(&TLayerTypeFacts::seek);
constexpr bool IsBlendLayer(LayerType t) {
  return static_cast<uint32_t>(t) < 32 && (kBlendLayerMask >> static_cast<uint32_t>(t) & 1);
}
constexpr bool IsSeekLayer(LayerType t) {
  return static_cast<uint32_t>(t) < 32 && (kSeekLayerMask >> static_cast<uint32_t>(t) & 1);
}
constexpr int SpineTrackCount(LayerType t) { return LayerTypeFacts(t).spineTracks; }
constexpr bool DrivesSpineTracksExactlyWhenBlendOrSeek() {
  for (int t = 0; t < kLayerTypeCount; ++t)
    if ((kLayerTypeFacts[t].spineTracks > 0) != (kLayerTypeFacts[t].blend || kLayerTypeFacts[t].seek)) return false;
  return true;
}
// Hot loops test `SpineTrackCount(t) > 0` for "blend or seek".
static_assert(DrivesSpineTracksExactlyWhenBlendOrSeek());

enum MixBlend : int32_t { anmReplace = 0, anmAdd = 1 };

enum RotateOrder : int32_t {
  anrPass = 0,
  anrXYZ = 1,
  anrXZY = 2,
  anrYXZ = 3,
  anrYZX = 4,
  anrZXY = 5,
  anrZYX = 6,
};

// Easing modes are codes 0..25 (plus 128..135 admitted by the reader), spline
// kinds 0..3 (plus 128..135); both travel as plain integers.
using EasingMode = int32_t;
using SplineKind = int32_t;

struct Vector3 {
  float x = 0, y = 0, z = 0, _dummy = 0;
};

// Row vectors: p' = p x M, translation in the fourth row.
struct Matrix4 {
  float _11 = 1, _12 = 0, _13 = 0, _14 = 0;
  float _21 = 0, _22 = 1, _23 = 0, _24 = 0;
  float _31 = 0, _32 = 0, _33 = 1, _34 = 0;
  float _41 = 0, _42 = 0, _43 = 0, _44 = 1;

  float* row(int r) { return &_11 + 4 * r; }
  const float* row(int r) const { return &_11 + 4 * r; }
};
static_assert(sizeof(Matrix4) == 64);

struct FloatColor {
  float a = 0, r = 0, g = 0, b = 0;
};

struct EasingData {
  float Value = 0;
  float PreValue = 0;
  float SetValue = 0;
  bool Done = true;
  float Duration = 0;
  float Beta = 1;
  double Playtime = 0;
  EasingMode Mode = 0;
};
