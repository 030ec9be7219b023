// Small 3-D transforms of the rig in single precision. Points are row vectors
// (p' = p x M) and every push multiplies the new transform on the right, so the
// transform pushed first acts first on a point. Rotations are given in turns.
#pragma once

#include "KinetraTypes.h"

#include <span>

namespace TKinetraMisc {

// The rig's value of pi; kept short on purpose so that stored rigs replay the
// same angles they were authored with.
inline constexpr long double kPi = 3.1415926535L;

extern const Matrix4 IdentityMatrix;

void v3SetVector(Vector3& v, float x, float y, float z);
bool v3Compare(const Vector3& v1, const Vector3& v2);

Vector3 m4Transform(const Vector3& v, const Matrix4& m);

void m4PushMove(Matrix4& m, float x, float y, float z);
void m4PushRotateX(Matrix4& m, float r);
void m4PushRotateY(Matrix4& m, float r);
void m4PushRotateZ(Matrix4& m, float r);
// `mode` is a RotateOrder code; codes outside 0..6 push nothing.
void m4PushRotate(Matrix4& m, float x, float y, float z, int mode);
void m4PushScale(Matrix4& m, float x, float y, float z);
// m1 := m1 x m2, taking m1's fourth column as (0, 0, 0, 1).
void m43PushMatrix(Matrix4& m1, const Matrix4& m2);
// Inverse of an affine matrix (fourth column ignored); a singular matrix gives
// the identity with `vaild` false.
Matrix4 m4InvertMatrix(const Matrix4& m, bool& vaild);

// Writes 0 .. count-1 into `indexes` and orders them by `values` (ascending or
// descending); entries with equal values keep their order. `count` is clamped to
// what both arrays hold.
void GetSortedIndexes(std::span<int> indexes, bool ascending, int count,
                      std::span<const double> values);

}  // namespace TKinetraMisc
