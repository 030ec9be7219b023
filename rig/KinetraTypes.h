// The small shared value types and enumerations of the rig: every layer above
// rig/ speaks in these. Codes are what the rig file stores.
#pragma once

#include <cstdint>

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
