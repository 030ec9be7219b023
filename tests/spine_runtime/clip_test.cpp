// Clipper and triangulator edge cases the script fixtures do not isolate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SkeletonClipping.h"
#include "Triangulator.h"

using kspine::SkeletonClipping;
using kspine::Triangulator;

namespace {

float SignedArea(const std::vector<float>& p) {
  float a = 0;
  for (size_t i = 0; i < p.size(); i += 2) {
    size_t j = (i + 2) % p.size();
    a += p[i] * p[j + 1] - p[j] * p[i + 1];
  }
  return a / 2;
}

float ClippedArea(const SkeletonClipping& c) {
  const auto& v = c.ClippedVertices();
  const auto& t = c.ClippedTriangles();
  float area = 0;
  for (size_t i = 0; i + 2 < t.size(); i += 3) {
    std::vector<float> tri = {v[t[i] * 2], v[t[i] * 2 + 1], v[t[i + 1] * 2], v[t[i + 1] * 2 + 1],
                              v[t[i + 2] * 2], v[t[i + 2] * 2 + 1]};
    area += std::fabs(SignedArea(tri));
  }
  return area;
}

// A U shape (concave), counter-clockwise: 0..30 wide, 0..30 high, notch 10..20 from y 10 up.
const std::vector<float> kU = {0, 0, 30, 0, 30, 30, 20, 30, 20, 10, 10, 10, 10, 30, 0, 30};

}  // namespace

TEST(Clipping, MakeClockwiseReversesOnlyCounterClockwise) {
  std::vector<float> ccw = {0, 0, 10, 0, 0, 10};
  kspine::MakeClockwise(ccw);
  EXPECT_LT(SignedArea(ccw), 0);
  std::vector<float> cw = ccw;
  kspine::MakeClockwise(cw);
  EXPECT_EQ(cw, ccw);
}

TEST(Clipping, ConcavePolygonTriangulatesAndDecomposesWithoutLosingArea) {
  std::vector<float> poly = kU;
  kspine::MakeClockwise(poly);
  Triangulator tr;
  const std::vector<int>& tris = tr.Triangulate(poly);
  ASSERT_EQ(tris.size(), 3u * 6);  // n - 2 triangles
  float area = 0;
  for (size_t i = 0; i < tris.size(); i += 3) {
    std::vector<float> t = {poly[tris[i] * 2], poly[tris[i] * 2 + 1], poly[tris[i + 1] * 2],
                            poly[tris[i + 1] * 2 + 1], poly[tris[i + 2] * 2], poly[tris[i + 2] * 2 + 1]};
    area += std::fabs(SignedArea(t));
  }
  EXPECT_FLOAT_EQ(area, 700);  // 30*30 minus the 10*20 notch

  const size_t n = tr.Decompose(poly, tris);
  ASSERT_GE(n, 2u);  // a U is never convex
  float sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const std::vector<float>& p = tr.Polygon(i);
    sum += std::fabs(SignedArea(p));
    // every piece is convex: all turns have the same sign
    int sign = 0;
    for (size_t k = 0; k < p.size(); k += 2) {
      size_t k1 = (k + 2) % p.size(), k2 = (k + 4) % p.size();
      float cross = (p[k1] - p[k]) * (p[k2 + 1] - p[k1 + 1]) - (p[k1 + 1] - p[k + 1]) * (p[k2] - p[k1]);
      if (std::fabs(cross) < 1e-4f) continue;
      int s = cross > 0 ? 1 : -1;
      if (sign == 0) sign = s;
      EXPECT_EQ(s, sign) << "piece " << i << " is not convex";
    }
  }
  EXPECT_FLOAT_EQ(sum, 700);
}

TEST(Clipping, TrianglesInsideOutsideAndAcrossTheClip) {
  SkeletonClipping clip;
  ASSERT_EQ(clip.ClipStartPolygon({0, 0, 10, 0, 10, 10, 0, 10}), 1);
  EXPECT_TRUE(clip.IsClipping());
  // A second clip while one is active is ignored.
  EXPECT_EQ(clip.ClipStartPolygon({0, 0, 1, 0, 1, 1}), 0);

  const uint16_t tri[3] = {0, 1, 2};
  // Entirely inside: passed through unchanged.
  const float inside[6] = {1, 1, 5, 1, 1, 5};
  const float uvIn[6] = {0, 0, 1, 0, 0, 1};
  clip.ClipTriangles(inside, tri, 3, uvIn, 2);
  EXPECT_EQ(clip.ClippedVertices(), std::vector<float>(inside, inside + 6));
  EXPECT_EQ(clip.ClippedUVs(), std::vector<float>(uvIn, uvIn + 6));

  // Entirely outside: nothing.
  const float outside[6] = {20, 20, 30, 20, 20, 30};
  clip.ClipTriangles(outside, tri, 3, uvIn, 2);
  EXPECT_TRUE(clip.ClippedTriangles().empty());

  // Across the edge x = 10, with u = x / 20 and v = y / 20: the cut keeps the
  // inside part and its UVs still follow the same linear map.
  const float across[6] = {0, 0, 20, 0, 0, 20};
  const float uvAcross[6] = {0, 0, 1, 0, 0, 1};
  clip.ClipTriangles(across, tri, 3, uvAcross, 2);
  EXPECT_NEAR(ClippedArea(clip), 100, 1e-3);  // the hypotenuse x + y = 20 only touches the square
  const auto& v = clip.ClippedVertices();
  const auto& uv = clip.ClippedUVs();
  ASSERT_EQ(v.size(), uv.size());
  for (size_t i = 0; i < v.size(); i += 2) {
    EXPECT_LE(v[i], 10 + 1e-4f);
    EXPECT_LE(v[i + 1], 10 + 1e-4f);
    EXPECT_NEAR(uv[i], v[i] / 20, 1e-5);
    EXPECT_NEAR(uv[i + 1], v[i + 1] / 20, 1e-5);
  }

  clip.ClipEnd();
  EXPECT_FALSE(clip.IsClipping());
  EXPECT_TRUE(clip.ClippedVertices().empty());
}

TEST(Clipping, DegeneratePolygonsDoNotCrash) {
  for (const std::vector<float>& poly : {std::vector<float>{0, 0, 5, 5, 10, 10},  // collinear
                                         std::vector<float>{1, 1, 1, 1, 1, 1, 1, 1},  // one point
                                         std::vector<float>{0, 0, 10, 0, 10, 10, 0, 10, 10, 0}}) {
    SkeletonClipping clip;
    clip.ClipStartPolygon(poly);
    const float tri[6] = {0, 0, 4, 0, 0, 4};
    const uint16_t idx[3] = {0, 1, 2};
    clip.ClipTriangles(tri, idx, 3, tri, 2);
    for (float f : clip.ClippedVertices()) EXPECT_TRUE(std::isfinite(f));
    clip.ClipEnd();
  }
}
