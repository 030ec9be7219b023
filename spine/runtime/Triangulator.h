// Ear-clipping triangulation and convex decomposition of clipping polygons.
#pragma once

#include <cstdint>
#include <cstddef>
#include <vector>

namespace kspine {

class Triangulator {
 public:
  // `vertices` holds x, y pairs of a clockwise polygon. Returns vertex indices,
  // three per triangle. The result stays valid until the next call.
  const std::vector<int>& Triangulate(const std::vector<float>& vertices);

  // Merges the triangles into convex polygons (x, y pairs each) and returns
  // their number; Polygon(i) gives each until the next call.
  size_t Decompose(const std::vector<float>& vertices, const std::vector<int>& triangles);
  std::vector<float>& Polygon(size_t i) { return polygons_[i]; }

 private:
  std::vector<int> indices_;
  std::vector<bool> concave_;
  std::vector<int> triangles_;
  std::vector<std::vector<float>> polygons_;
  std::vector<std::vector<int>> polygonIndices_;
  size_t polygonCount_ = 0;
};

}  // namespace kspine
