/*
 * Cuts a polygon into triangles by removing one corner at a time, then joins those triangles into
 * convex pieces. Triangulate returns vertex numbers, which go to Decompose together with the same
 * coordinate list. Triangles are written as previous, current, next vertex, so neighbouring cuts
 * often share their first vertex, and Decompose relies on that to grow fans. The working vectors
 * are members reused between calls, so one object cannot serve two polygons at once.
 */
#include "Triangulator.h"

#include <utility>

namespace kspine {
namespace {

// True when the corners turn clockwise with y pointing up: (0,0), (0,1), (1,0) gives 1. Zero
// passes too, so collinear corners count as convex and a point on an edge counts as inside.
bool PositiveArea(float p1x, float p1y, float p2x, float p2y, float p3x, float p3y) {
  return p1x * (p3y - p2y) + p2x * (p1y - p3y) + p3x * (p2y - p1y) >= 0;
}

// Tells on which side of the line p1 to p2 the third point lies, with the same sign sense as
// PositiveArea; collinear points give 1.
int Winding(float p1x, float p1y, float p2x, float p2y, float p3x, float p3y) {
  float px = p2x - p1x, py = p2y - p1y;
  return p3x * py - p3y * px + px * p1y - p1x * py >= 0 ? 1 : -1;
}

}  // namespace

const std::vector<int>& Triangulator::Triangulate(const std::vector<float>& v) {
  int n = static_cast<int>(v.size() / 2);
  indices_.resize(n);
  for (int i = 0; i < n; ++i) indices_[i] = i;
  concave_.resize(n);
  auto isConcave = [&](int i, int count) {
    int p = indices_[(count + i - 1) % count] * 2;
    int c = indices_[i] * 2;
    int nx = indices_[(i + 1) % count] * 2;
    return !PositiveArea(v[p], v[p + 1], v[c], v[c + 1], v[nx], v[nx + 1]);
  };
  for (int i = 0; i < n; ++i) concave_[i] = isConcave(i, n);
  triangles_.clear();
  while (n > 3) {
    int prev = n - 1, i = 0, next = 1;
    for (;;) {
      if (!concave_[i]) {
        int p1 = indices_[prev] * 2, p2 = indices_[i] * 2, p3 = indices_[next] * 2;
        float p1x = v[p1], p1y = v[p1 + 1], p2x = v[p2], p2y = v[p2 + 1], p3x = v[p3], p3y = v[p3 + 1];
        bool ear = true;
        // Only a concave corner can spoil a candidate ear, so convex ones are skipped.
        for (int ii = (next + 1) % n; ii != prev; ii = (ii + 1) % n) {
          if (!concave_[ii]) continue;
          int vi = indices_[ii] * 2;
          float vx = v[vi], vy = v[vi + 1];
          if (PositiveArea(p3x, p3y, p1x, p1y, vx, vy) && PositiveArea(p1x, p1y, p2x, p2y, vx, vy) &&
              PositiveArea(p2x, p2y, p3x, p3y, vx, vy)) {
            ear = false;
            break;
          }
        }
        if (ear) break;
      }
      // The scan reached the last corner without finding an ear. The nearest convex corner going
      // backwards, or else corner 0, is cut anyway, so each pass removes one vertex and the outer
      // loop must end.
      if (next == 0) {
        while (i > 0 && concave_[i]) --i;
        break;
      }
      prev = i;
      i = next;
      next = (next + 1) % n;
    }
    triangles_.push_back(indices_[(n + i - 1) % n]);
    triangles_.push_back(indices_[i]);
    triangles_.push_back(indices_[(i + 1) % n]);
    indices_.erase(indices_.begin() + i);
    concave_.erase(concave_.begin() + i);
    --n;
    // Only the two neighbours of the removed corner can change shape. If corner 4 of 5 was cut, n
    // is now 4 and they are 3 and 0.
    int pi = (n + i - 1) % n;
    int ni = i == n ? 0 : i;
    concave_[pi] = isConcave(pi, n);
    concave_[ni] = isConcave(ni, n);
  }
  if (n == 3) {
    triangles_.push_back(indices_[2]);
    triangles_.push_back(indices_[0]);
    triangles_.push_back(indices_[1]);
  }
  return triangles_;
}

size_t Triangulator::Decompose(const std::vector<float>& v,
                                                               const std::vector<int>& tris) {
  // Pooled polygon storage: the vectors keep their capacity across calls.
  polygonCount_ = 0;
  auto newPolygon = [&]() -> size_t {
    if (polygons_.size() <= polygonCount_) {
      polygons_.emplace_back();
      polygonIndices_.emplace_back();
    }
    polygons_[polygonCount_].clear();
    polygonIndices_[polygonCount_].clear();
    return polygonCount_++;
  };

  long cur = -1;
  int fanBase = -1, lastWinding = 0;
  for (size_t t = 0; t + 2 < tris.size(); t += 3) {
    int t1 = tris[t] * 2, t2 = tris[t + 1] * 2, t3 = tris[t + 2] * 2;
    float x1 = v[t1], y1 = v[t1 + 1], x2 = v[t2], y2 = v[t2 + 1], x3 = v[t3], y3 = v[t3 + 1];
    bool merged = false;
    // A triangle extends the current fan only if the turns at both ends of the new point keep the
    // fan's winding. A clockwise square arrives as (3,0,1) and (3,1,2): both start at 3, so vertex
    // 2 is appended and one quad 3,0,1,2 results.
    if (cur >= 0 && fanBase == t1) {
      auto& poly = polygons_[cur];
      size_t o = poly.size() - 4;
      int w1 = Winding(poly[o], poly[o + 1], poly[o + 2], poly[o + 3], x3, y3);
      int w2 = Winding(x3, y3, poly[0], poly[1], poly[2], poly[3]);
      if (w1 == lastWinding && w2 == lastWinding) {
        poly.push_back(x3);
        poly.push_back(y3);
        polygonIndices_[cur].push_back(t3);
        merged = true;
      }
    }
    if (!merged) {
      cur = static_cast<long>(newPolygon());
      auto& poly = polygons_[cur];
      poly.insert(poly.end(), {x1, y1, x2, y2, x3, y3});
      polygonIndices_[cur].insert(polygonIndices_[cur].end(), {t1, t2, t3});
      lastWinding = Winding(x1, y1, x2, y2, x3, y3);
      fanBase = t1;
    }
  }

  size_t count = polygonCount_;
  for (size_t i = 0; i < count; ++i) {
    auto& idx = polygonIndices_[i];
    if (idx.empty()) continue;
    int first = idx[0];
    int last = idx.back();
    auto& poly = polygons_[i];
    size_t o = poly.size() - 4;
    float prevPrevX = poly[o], prevPrevY = poly[o + 1], prevX = poly[o + 2], prevY = poly[o + 3];
    float firstX = poly[0], firstY = poly[1], secondX = poly[2], secondY = poly[3];
    int winding = Winding(prevPrevX, prevPrevY, prevX, prevY, firstX, firstY);
    for (size_t ii = 0; ii < count; ++ii) {
      if (ii == i) continue;
      auto& oi = polygonIndices_[ii];
      if (oi.size() != 3) continue;
      // A lone triangle fits when its first edge is this polygon's closing edge; its third corner
      // then becomes the new last point.
      if (oi[0] != first || oi[1] != last) continue;
      int otherLast = oi[2];
      auto& op = polygons_[ii];
      float x3 = op[op.size() - 2], y3 = op[op.size() - 1];
      if (Winding(prevPrevX, prevPrevY, prevX, prevY, x3, y3) != winding) continue;
      if (Winding(x3, y3, firstX, firstY, secondX, secondY) != winding) continue;
      // The absorbed triangle is left empty, which drops it from later matches and from the
      // compaction below.
      op.clear();
      oi.clear();
      poly.push_back(x3);
      poly.push_back(y3);
      idx.push_back(otherLast);
      prevPrevX = prevX;
      prevPrevY = prevY;
      prevX = x3;
      prevY = y3;
      ii = 0;
    }
  }

  // Stable compaction by swapping, so the pooled vectors keep their storage.
  size_t out = 0;
  for (size_t i = 0; i < count; ++i) {
    if (polygons_[i].empty()) continue;
    if (i != out) {
      std::swap(polygons_[i], polygons_[out]);
      std::swap(polygonIndices_[i], polygonIndices_[out]);
    }
    ++out;
  }
  polygonCount_ = out;
  return polygonCount_;
}

}  // namespace kspine
