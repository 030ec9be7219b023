#include "KinetraMath.h"

#include <algorithm>
#include <cmath>
#include <utility>

// The bounded double paths measure the rounding of every product and sum on
// its own; a compiler allowed to fuse multiply-adds would void those measures.
#if defined(__FP_FAST_FMA) && !defined(KINETRA_NO_FP_CONTRACT)
#error "build with -ffp-contract=off and define KINETRA_NO_FP_CONTRACT, or without FMA"
#endif

namespace TKinetraMisc {

const Matrix4 IdentityMatrix{};

void TurnSinCosExtended(float r, float& s, float& c) {
  const long double angle = static_cast<long double>(r) * 2.0L * kPi;
  s = static_cast<float>(std::sin(angle));
  c = static_cast<float>(std::cos(angle));
}

bool TurnSinCosFast(float r, float& s, float& c) {
  if (r == 0) {  // sine keeps the sign of the zero
    s = r;
    c = 1;
    return true;
  }
  // Rotations of whole quarter turns put one of the two close to zero, where a
  // double angle's own rounding would swamp it. The reference's extended angle
  // splits exactly into a double pair H + L, and L applies to first order:
  // sin(H + L) = sin H + L cos H, cos(H + L) = cos H - L sin H, off by at most L^2 / 2.
  const long double angle = static_cast<long double>(r) * 2.0L * kPi;
  const double H = static_cast<double>(angle);
  const double L = static_cast<double>(angle - H);
  const double sH = std::sin(H), cH = std::cos(H);
  const double sv = sH + cH * L, cv = cH - sH * L;
  // libm's two ulps on sin H and cos H, the rounding of the correction and of
  // the sum, the extended sine's own error and the neglected second order.
  const auto bound = [L](double v, double main, double correction) {
    return std::fabs(main) * 0x1p-51 + std::fabs(correction) * 0x1p-50 + std::fabs(v) * 0x1p-51 +
           L * L + 0x1p-1060;
  };
  float fs, fc;
  if (!Bounded::Settle({sv, bound(sv, sH, cH * L)}, fs) ||
      !Bounded::Settle({cv, bound(cv, cH, sH * L)}, fc))
    return false;
  s = fs;
  c = fc;
  return true;
}

void TurnSinCos(float r, float& s, float& c) {
  if (!TurnSinCosFast(r, s, c)) TurnSinCosExtended(r, s, c);
}

void v3SetVector(Vector3& v, float x, float y, float z) {
  v.x = x;
  v.y = y;
  v.z = z;
  v._dummy = 0;
}

bool v3Compare(const Vector3& v1, const Vector3& v2) {
  return v1.x == v2.x && v1.y == v2.y && v1.z == v2.z;
}

Vector3 m4Transform(const Vector3& v, const Matrix4& m) {
  Vector3 out;
  out.x = v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41;
  out.y = v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42;
  out.z = v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43;
  out._dummy = 1;
  return out;
}

void m4PushMove(Matrix4& m, float x, float y, float z) {
  if (x == 0 && y == 0 && z == 0) return;
  for (int r = 0; r < 4; ++r) {
    float* row = m.row(r);
    row[0] += x * row[3];
    row[1] += y * row[3];
    row[2] += z * row[3];
  }
}

namespace {

// A turn by r about one axis mixes two columns: (y, z) about x, (z, x) about
// y, (x, y) about z. Taken in that cyclic order every axis has one formula.
template <int i, int j>
void PushTurn(Matrix4& m, float r) {
  if (r == 0) return;
  float s, c;
  TurnSinCos(r, s, c);
  for (int k = 0; k < 4; ++k) {
    float* row = m.row(k);
    const float a = row[i], b = row[j];
    row[i] = a * c - b * s;
    row[j] = a * s + b * c;
  }
}

// The turns of one rotate order, first to last.
template <int first, int second, int third>
void PushTurns(Matrix4& m, const float (&r)[3]) {
  constexpr void (*turn[3])(Matrix4&, float) = {PushTurn<1, 2>, PushTurn<2, 0>, PushTurn<0, 1>};
  turn[first](m, r[first]);
  turn[second](m, r[second]);
  turn[third](m, r[third]);
}

}  // namespace

void m4PushRotateX(Matrix4& m, float r) { PushTurn<1, 2>(m, r); }
void m4PushRotateY(Matrix4& m, float r) { PushTurn<2, 0>(m, r); }
void m4PushRotateZ(Matrix4& m, float r) { PushTurn<0, 1>(m, r); }

void m4PushRotate(Matrix4& m, float x, float y, float z, int mode) {
  const float r[3] = {x, y, z};
  switch (mode) {
    case anrXYZ: return PushTurns<0, 1, 2>(m, r);
    case anrXZY: return PushTurns<0, 2, 1>(m, r);
    case anrYXZ: return PushTurns<1, 0, 2>(m, r);
    case anrYZX: return PushTurns<1, 2, 0>(m, r);
    case anrZXY: return PushTurns<2, 0, 1>(m, r);
    case anrPass:
    case anrZYX: return PushTurns<2, 1, 0>(m, r);
    default: return;
  }
}

void m4PushScale(Matrix4& m, float x, float y, float z) {
  if (x == 1 && y == 1 && z == 1) return;
  for (int r = 0; r < 4; ++r) {
    float* row = m.row(r);
    row[0] *= x;
    row[1] *= y;
    row[2] *= z;
  }
}

void m43PushMatrix(Matrix4& m1, const Matrix4& m2) {
  for (int i = 0; i < 4; ++i) {
    float* row = m1.row(i);
    const float a = row[0], b = row[1], c = row[2];
    const int columns = i < 3 ? 4 : 3;  // _44 stays as it was
    for (int j = 0; j < columns; ++j) {
      float v = a * m2.row(0)[j] + b * m2.row(1)[j] + c * m2.row(2)[j];
      if (i == 3) v += m2.row(3)[j];
      row[j] = v;
    }
  }
}

Matrix4 m4InvertMatrix(const Matrix4& m, bool& vaild) {
  vaild = false;
  const long double det_ext =
      (static_cast<long double>(m._22) * m._33 - static_cast<long double>(m._32) * m._23) * m._11 -
      (static_cast<long double>(m._21) * m._33 - static_cast<long double>(m._31) * m._23) * m._12 +
      (static_cast<long double>(m._21) * m._32 - static_cast<long double>(m._31) * m._22) * m._13;
  const float det = static_cast<float>(det_ext);
  if (det == 0 || !std::isfinite(det)) return IdentityMatrix;
  const float w = 1.0f / det;

  Matrix4 r;
  r._11 = (m._22 * m._33 - m._23 * m._32) * w;
  r._12 = -(m._12 * m._33 - m._13 * m._32) * w;
  r._13 = (m._12 * m._23 - m._13 * m._22) * w;
  r._21 = -(m._21 * m._33 - m._23 * m._31) * w;
  r._22 = (m._11 * m._33 - m._13 * m._31) * w;
  r._23 = -(m._11 * m._23 - m._13 * m._21) * w;
  r._31 = (m._21 * m._32 - m._22 * m._31) * w;
  r._32 = -(m._11 * m._32 - m._12 * m._31) * w;
  r._33 = (m._11 * m._22 - m._12 * m._21) * w;
  r._14 = r._24 = r._34 = 0;
  r._41 = -(m._41 * r._11 + m._42 * r._21 + m._43 * r._31);
  r._42 = -(m._41 * r._12 + m._42 * r._22 + m._43 * r._32);
  r._43 = -(m._41 * r._13 + m._42 * r._23 + m._43 * r._33);
  r._44 = 1;
  vaild = true;
  return r;
}

void GetSortedIndexes(std::span<int> indexes, bool ascending, int count,
                      std::span<const double> values) {
  const size_t limit = std::min(indexes.size(), values.size());
  if (count <= 0) return;
  const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(count), limit));
  for (int i = 0; i < n; ++i) indexes[i] = i;
  // A bubble pass toward the end: only strictly out-of-order neighbours swap,
  // which keeps equal values in their original order.
  for (int i = n - 2; i >= 0; --i) {
    for (int j = i; j <= n - 2; ++j) {
      const double a = values[indexes[j]], b = values[indexes[j + 1]];
      if (ascending ? a > b : !(a >= b)) std::swap(indexes[j], indexes[j + 1]);
    }
  }
}

}  // namespace TKinetraMisc
