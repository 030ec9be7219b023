/*
 * Checks matrix building, inversion, vector helpers and index sorting against results worked out
 * by hand or by a slower independent product. Vectors are rows multiplied from the left, so a push
 * appends its transform after those already in the matrix, and translation sits in the fourth row.
 * Most matrix tests start from a shared scaled, rotated and moved sample, because an identity
 * matrix would hide mistakes in how a push combines with earlier content.
 */
#include "KinetraMath.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace TKinetraMisc;

namespace {

Vector3 V(float x, float y, float z) {
  Vector3 v;
  v3SetVector(v, x, y, z);
  return v;
}

void ExpectNear(const Vector3& got, float x, float y, float z, float eps = 1e-5f) {
  EXPECT_NEAR(got.x, x, eps);
  EXPECT_NEAR(got.y, y, eps);
  EXPECT_NEAR(got.z, z, eps);
}

// Stricter than comparing floats: 0 and -0 count as different here.
bool SameBits(const Matrix4& a, const Matrix4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A full 4x4 product, independent of the affine shortcut under test.
Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      // Summing in double keeps the reference more exact than the float code it is compared with.
      for (int k = 0; k < 4; ++k) s += double(a.row(i)[k]) * b.row(k)[j];
      r.row(i)[j] = float(s);
    }
  return r;
}

Matrix4 Sample() {
  Matrix4 m;
  // The three scales differ and none is zero, so mixed-up axes show and the sample stays
  // invertible.
  m4PushScale(m, 2, 0.5f, 3);
  m4PushRotate(m, 0.1f, 0.2f, 0.3f, anrXYZ);
  m4PushMove(m, 4, -5, 6);
  return m;
}

}  // namespace

TEST(MathTransform, QuarterTurnsMapAxesAsDocumented) {
  struct Case { void (*push)(Matrix4&, float); Vector3 in; float x, y, z; };
  const Case cases[] = {
      {m4PushRotateZ, V(1, 0, 0), 0, 1, 0},
      {m4PushRotateX, V(0, 1, 0), 0, 0, 1},
      {m4PushRotateY, V(1, 0, 0), 0, 0, -1},
  };
  for (const auto& c : cases) {
    Matrix4 m;
    // Angles are given in turns: 0.25 is 90 degrees.
    c.push(m, 0.25f);
    ExpectNear(m4Transform(c.in, m), c.x, c.y, c.z);
  }
  Matrix4 z;
  m4PushRotateZ(z, 0.25f);
  EXPECT_NEAR(z._11, 0, 1e-9);
  EXPECT_EQ(z._12, 1);
  EXPECT_EQ(z._21, -1);
  // V leaves _dummy at 0, so the 1 in the result is written by m4Transform.
  EXPECT_EQ(m4Transform(V(1, 0, 0), z)._dummy, 1);
}

TEST(MathTransform, PushesApplyInPushOrder) {
  // Scale first, then move: (1,0,0) -> (2,0,0) -> (5,0,0).
  Matrix4 m;
  m4PushScale(m, 2, 2, 2);
  m4PushMove(m, 3, 0, 0);
  ExpectNear(m4Transform(V(1, 0, 0), m), 5, 0, 0);
  // Move first, then rotate a quarter about Z: (1,0,0) -> (4,0,0) -> (0,4,0).
  Matrix4 n;
  m4PushMove(n, 3, 0, 0);
  m4PushRotateZ(n, 0.25f);
  ExpectNear(m4Transform(V(1, 0, 0), n), 0, 4, 0);
}

TEST(MathTransform, RotateOrdersPushAxesInTheirOrder) {
  using Push = void (*)(Matrix4&, float);
  const float x = 0.1f, y = 0.2f, z = 0.3f;
  struct Axis { Push push; float r; };
  const Axis X{m4PushRotateX, x}, Y{m4PushRotateY, y}, Z{m4PushRotateZ, z};
  // The position in this array is the mode number, so the rows must follow the numeric order of
  // the anr constants, starting with anrPass at 0.
  const std::array<std::array<Axis, 3>, 7> orders = {{
      {Z, Y, X}, {X, Y, Z}, {X, Z, Y}, {Y, X, Z}, {Y, Z, X}, {Z, X, Y}, {Z, Y, X}}};
  std::vector<Matrix4> built;
  for (int mode = 0; mode < 7; ++mode) {
    Matrix4 expected = Sample(), got = Sample();
    for (const auto& a : orders[mode]) a.push(expected, a.r);
    m4PushRotate(got, x, y, z, mode);
    // Both sides should run the same pushes in the same order, so the floats must agree to the
    // last bit and no tolerance is needed.
    EXPECT_TRUE(SameBits(got, expected)) << "mode " << mode;
    built.push_back(got);
  }
  // The orders really differ (only pass and ZYX coincide).
  EXPECT_TRUE(SameBits(built[anrPass], built[anrZYX]));
  for (int i = 1; i < 7; ++i) {
    for (int j = i + 1; j < 7; ++j) EXPECT_FALSE(SameBits(built[i], built[j])) << i << " vs " << j;
  }
  // Modes outside 0 to 6 must push nothing. The value 7 can come from stored data, since
  // ReadRotateOrder folds larger codes to it.
  for (int mode : {7, 8, -1}) {
    Matrix4 m = Sample();
    m4PushRotate(m, x, y, z, mode);
    EXPECT_TRUE(SameBits(m, Sample())) << "mode " << mode;
  }
}

TEST(MathTransform, NeutralPushesLeaveMatrixBitForBit) {
  Matrix4 m = Sample();
  m._14 = 0.5f, m._24 = -2, m._34 = 3, m._44 = 7;  // a fourth column the pushes would use
  const Matrix4 before = m;
  m4PushMove(m, 0, 0, 0);
  m4PushScale(m, 1, 1, 1);
  m4PushRotateX(m, 0);
  m4PushRotateY(m, 0);
  m4PushRotateZ(m, 0);
  m4PushRotate(m, 0, 0, 0, anrXYZ);
  EXPECT_TRUE(SameBits(m, before));
  // A move does read the fourth column: row r gains x * m[r][4].
  m4PushMove(m, 1, 0, 0);
  // With x = 1, row 1 gains its fourth element 0.5 and row 4 gains 7.
  EXPECT_FLOAT_EQ(m._11, before._11 + 0.5f);
  EXPECT_FLOAT_EQ(m._41, before._41 + 7);
}

TEST(MathTransform, AffineProductMatchesFullProduct) {
  Matrix4 a = Sample();
  Matrix4 b;
  m4PushRotate(b, 0.3f, -0.1f, 0.05f, anrZXY);
  m4PushScale(b, 1.5f, 2, 0.25f);
  m4PushMove(b, -1, 2, 9);
  const Matrix4 expected = Multiply(a, b);
  m43PushMatrix(a, b);
  // Walking on from _11 relies on the sixteen floats lying in row order without gaps.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR((&a._11)[i], (&expected._11)[i], 1e-4f) << i;
  // _44 is kept as it was, even when m2 would change it.
  Matrix4 c, d;
  // A full product would give 1 * 5 = 5 in that corner.
  d._44 = 5;
  m43PushMatrix(c, d);
  EXPECT_EQ(c._44, 1);
}

TEST(MathTransform, InvertMatrix) {
  bool ok = false;
  Matrix4 m;
  m4PushScale(m, 2, 2, 2);
  m4PushMove(m, 3, 0, 0);
  Matrix4 inv = m4InvertMatrix(m, ok);
  EXPECT_TRUE(ok);
  // The matrix maps x to 2x + 3, so the inverse takes 7 to (7 - 3) / 2 = 2.
  ExpectNear(m4Transform(V(7, 0, 0), inv), 2, 0, 0);

  const Matrix4 s = Sample();
  inv = m4InvertMatrix(s, ok);
  ASSERT_TRUE(ok);
  const Matrix4 id = Multiply(s, inv);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(id.row(i)[j], i == j ? 1 : 0, 1e-5f) << i << j;
  EXPECT_EQ(inv._14, 0);
  EXPECT_EQ(inv._44, 1);

  Matrix4 flat = Sample();
  // A zero scale on one axis makes the determinant 0, so no inverse exists. The flag is preset to
  // true to prove that the failing call clears it, and the caller gets the identity matrix back.
  m4PushScale(flat, 1, 0, 1);
  ok = true;
  EXPECT_TRUE(SameBits(m4InvertMatrix(flat, ok), IdentityMatrix));
  EXPECT_FALSE(ok);
}

TEST(MathTransform, VectorHelpers) {
  Vector3 v;
  v._dummy = 9;
  v3SetVector(v, 1, 2, 3);
  EXPECT_EQ(v._dummy, 0);
  Vector3 w = V(1, 2, 3);
  w._dummy = 5;
  EXPECT_TRUE(v3Compare(v, w));  // _dummy is not compared
  // The comparison is strict enough to tell 3 from 3.0001.
  w.z = 3.0001f;
  EXPECT_FALSE(v3Compare(v, w));
}

TEST(MathSort, SortedIndexesAreStable) {
  // Equal values keep their original order in both directions. For 3, 1, 2, 1 the ascending result
  // is 1, 3, 2, 0; descending gives 0, 2, 1, 3, where merely reversing the ascending list would
  // put index 3 before 1.
  struct Case { std::vector<double> values; bool ascending; std::vector<int> expected; };
  const Case cases[] = {
      {{3, 1, 2, 1}, true, {1, 3, 2, 0}},
      {{3, 1, 2, 1}, false, {0, 2, 1, 3}},
      {{5, 5, 5}, true, {0, 1, 2}},
      {{5, 5, 5}, false, {0, 1, 2}},
      {{-1, 4, 0, 4, -1}, false, {1, 3, 2, 0, 4}},
      {{2}, true, {0}},
  };
  for (const auto& c : cases) {
    std::vector<int> idx(c.values.size(), -7);
    GetSortedIndexes(idx, c.ascending, int(c.values.size()), c.values);
    EXPECT_EQ(idx, c.expected);
  }
}

TEST(MathSort, CountBoundsAreRespected) {
  const std::vector<double> values = {3, 1, 2};
  std::vector<int> idx = {9, 9, 9};
  GetSortedIndexes(idx, true, 0, values);
  EXPECT_EQ(idx, (std::vector<int>{9, 9, 9}));
  GetSortedIndexes(idx, true, 2, values);  // only the first two take part
  EXPECT_EQ(idx, (std::vector<int>{1, 0, 9}));
  std::vector<int> small(2, 9);
  // The count is cut to the shorter array, here two slots, so only the values 3 and 1 are ranked.
  GetSortedIndexes(small, true, 100, values);  // more than the arrays hold
  EXPECT_EQ(small, (std::vector<int>{1, 0}));
}
