// Float helpers shared by the pose, constraint and timeline code. Everything is
// single precision on purpose: the reference poses are computed that way.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "SpineData.h"

namespace kspine {

constexpr float kPi = 3.1415926535897932385f;
constexpr float kPi2 = kPi * 2;
constexpr float kDegRad = kPi / 180.0f;
constexpr float kRadDeg = 180.0f / kPi;

inline float SinDeg(float d) { return std::sin(d * kDegRad); }
inline float CosDeg(float d) { return std::cos(d * kDegRad); }
inline float Atan2(float y, float x) { return std::atan2(y, x); }
inline float Sqrt(float v) { return std::sqrt(v); }
inline float Abs(float v) { return std::fabs(v); }
inline float Signum(float v) { return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f); }

// Brings degrees into [-180, 180]. The double constant and the truncation to a
// 32-bit integer are what makes results at exactly +-180 match the reference.
inline float WrapDeg(float r) {
  float q = r / 360.0f;
  double t = 16384.499999999996 - static_cast<double>(q);
  // Out-of-range values would be undefined behaviour for the conversion; such
  // angles are meaningless anyway, so keep them as they are.
  if (!(t > -2147483648.0 && t < 2147483647.0)) return r;
  int32_t n = static_cast<int32_t>(t);
  return static_cast<float>(r - static_cast<float>(16384 - n) * 360.0f);
}

// 4.2 wraps degrees by rounding the turn count up from a half (+180 stays +180);
// the earlier lines wrap as above.
inline float WrapDegFor(SpineVersion v, float r) {
  if (v != SpineVersion::V42) return WrapDeg(r);
  const float k = static_cast<float>(std::ceil(static_cast<double>(r / 360.0f) - 0.5));
  return r - k * 360.0f;
}

// One step of wrapping in radians into [-pi, pi].
inline float WrapRad(float r) {
  if (r > kPi) return r - kPi2;
  if (r < -kPi) return r + kPi2;
  return r;
}

// Calls `run` with the line as a compile-time constant (a std::integral_constant), so
// that code branching on the line is compiled once per line without the branches.
template <class Run>
void ForLine(SpineVersion line, Run&& run) {
  using V = SpineVersion;
  switch (line) {
    case V::V37: run(std::integral_constant<V, V::V37>()); return;
    case V::V38: run(std::integral_constant<V, V::V38>()); return;
    case V::V40: run(std::integral_constant<V, V::V40>()); return;
    case V::V41: run(std::integral_constant<V, V::V41>()); return;
    case V::V42: run(std::integral_constant<V, V::V42>()); return;
  }
}

}  // namespace kspine
