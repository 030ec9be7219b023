/*
 * Clips triangle lists against a world-space polygon that may be concave. ClipStart computes the
 * polygon from an attachment, and ClipStartPolygon winds it clockwise, splits it into convex
 * pieces and closes each one. ClipTriangles then runs each triangle through Clip piece by piece
 * and gathers vertices, UVs and indices in buffers held by the object. A start has to come before
 * the triangles, and ClipEnd empties the buffers, so results must be read before it runs.
 */
#include "SkeletonClipping.h"

#include <cmath>

#include "Skeleton.h"

namespace kspine {

void MakeClockwise(std::vector<float>& p) {
  size_t len = p.size();
  if (len < 6) return;
  // Twice the signed area, begun with the term that joins the last point to the first. For (0,0),
  // (1,0), (1,1) the sum is 1, which is counterclockwise with y up, so the points are reversed.
  float area = p[len - 2] * p[1] - p[0] * p[len - 1];
  for (size_t i = 0; i + 3 < len; i += 2) area += p[i] * p[i + 3] - p[i + 2] * p[i + 1];
  if (area < 0) return;
  for (size_t i = 0, lastX = len - 2, n = len >> 1; i < n; i += 2) {
    size_t other = lastX - i;
    std::swap(p[i], p[other]);
    std::swap(p[i + 1], p[other + 1]);
  }
}

int SkeletonClipping::ClipStart(Slot& slot, const ClippingAttachment* clip) {
  if (active_) return 0;
  size_t n = static_cast<size_t>(clip->worldVerticesLength) & ~size_t(1);
  polygon_.resize(n);
  ComputeWorldVertices(*clip, slot, 0, n, polygon_.data(), 0, 2);
  edges42_ = slot.bone.skeleton.Line() == SpineVersion::V42;
  int count = ClipStartPolygon(polygon_);
  // Set after ClipStartPolygon, which resets clip_ to null; set earlier, the end slot would be
  // lost.
  clip_ = clip;
  return count;
}

int SkeletonClipping::ClipStartPolygon(const std::vector<float>& worldPolygon) {
  if (active_) return 0;
  // ClipStart passes polygon_ itself, and assigning a vector from its own iterators is undefined.
  if (&worldPolygon != &polygon_) polygon_.assign(worldPolygon.begin(), worldPolygon.end());
  active_ = true;
  clip_ = nullptr;
  MakeClockwise(polygon_);
  const std::vector<int>& tris = triangulator_.Triangulate(polygon_);
  convexCount_ = triangulator_.Decompose(polygon_, tris);
  for (size_t i = 0; i < convexCount_; ++i) {
    std::vector<float>& poly = triangulator_.Polygon(i);
    MakeClockwise(poly);
    // Repeating the first point closes the ring, so Clip can read each edge as four consecutive
    // floats without wrapping around.
    poly.push_back(poly[0]);
    poly.push_back(poly[1]);
  }
  return static_cast<int>(convexCount_);
}

void SkeletonClipping::ClipEnd(const Slot& slot) {
  // A clip started from bare polygon points has no attachment, so only the overload without a slot
  // ends it.
  if (active_ && clip_ && clip_->endSlot == slot.data.index) ClipEnd();
}

void SkeletonClipping::ClipEnd() {
  if (!active_) return;
  active_ = false;
  clip_ = nullptr;
  convexCount_ = 0;
  clippedVertices_.clear();
  clippedUVs_.clear();
  clippedTriangles_.clear();
  polygon_.clear();
}

// Sutherland-Hodgman against one convex, closed, clockwise polygon. Returns
// whether the triangle was cut (an empty output also counts as cut).
bool SkeletonClipping::Clip(float x1, float y1, float x2, float y2, float x3, float y3,
                            const std::vector<float>& clip, std::vector<float>& output) {
  // Two buffers take turns as source and target, one edge per pass. The triangle repeats its first
  // point so that its third side is also visited.
  std::vector<float>* input = &scratch_;
  std::vector<float>* out = &output;
  input->clear();
  input->insert(input->end(), {x1, y1, x2, y2, x3, y3, x1, y1});
  out->clear();
  bool clipped = false;
  // Offset of the last edge. A closed square has 10 floats, so the edges start at 0, 2, 4 and 6.
  size_t last = clip.size() - 4;
  for (size_t i = 0;; i += 2) {
    float ex = clip[i], ey = clip[i + 1], ex2 = clip[i + 2], ey2 = clip[i + 3];
    float dx = ex - ex2, dy = ey - ey2;
    const std::vector<float>& in = *input;
    if (edges42_) {
      // Steadier for points on the edge: the crossing is found along the triangle's side.
      for (size_t ii = 0; ii + 3 < in.size(); ii += 2) {
        const float qx = in[ii], qy = in[ii + 1], qx2 = in[ii + 2], qy2 = in[ii + 3];
        const float s1 = dy * (ex - qx) - dx * (ey - qy);
        // Both tests are strict, so a point exactly on the clip edge counts as outside.
        const bool in1 = s1 > 0, in2 = dy * (ex - qx2) > dx * (ey - qy2);
        if (in1 && in2) {
          out->push_back(qx2);
          out->push_back(qy2);
          continue;
        }
        if (in1 || in2) {
          // One end is inside and the other is not; t is the crossing's position along the side, 0
          // at Q1 and 1 at Q2.
          const float ix = qx2 - qx, iy = qy2 - qy, t = s1 / (ix * dy - iy * dx);
          const bool crosses = t >= 0 && t <= 1;
          if (crosses) {
            out->push_back(qx + ix * t);
            out->push_back(qy + iy * t);
          }
          // Entering the clip ends at Q2 too; a crossing outside the side keeps Q2 unclipped.
          if (in2 || !crosses) {
            out->push_back(qx2);
            out->push_back(qy2);
          }
          if (in1 || crosses) clipped = true;
        } else {
          clipped = true;
        }
      }
    }
    for (size_t ii = 0; !edges42_ && ii + 3 < in.size(); ii += 2) {
      float ix = in[ii], iy = in[ii + 1], ix2 = in[ii + 2], iy2 = in[ii + 3];
      bool side2 = dx * (iy2 - ey2) - dy * (ix2 - ex2) > 0;
      bool side1 = dx * (iy - ey2) - dy * (ix - ex2) > 0;
      if (side1 && side2) {
        out->push_back(ix2);
        out->push_back(iy2);
        continue;
      }
      if (side1 || side2) {
        float c0 = iy2 - iy, c2 = ix2 - ix;
        float s = c0 * (ex2 - ex) - c2 * (ey2 - ey);
        // A side nearly parallel to the edge gives a divisor near zero, so the edge's start point
        // stands in for the crossing.
        if (std::fabs(s) > 0.000001f) {
          float ua = (c2 * (ey - iy) - c0 * (ex - ix)) / s;
          out->push_back(ex + (ex2 - ex) * ua);
          out->push_back(ey + (ey2 - ey) * ua);
        } else {
          out->push_back(ex);
          out->push_back(ey);
        }
        if (side2) {
          out->push_back(ix2);
          out->push_back(iy2);
        }
      }
      clipped = true;
    }
    if (out->empty()) {
      output.clear();
      return true;
    }
    // Closes the intermediate polygon again, since the next pass walks it side by side.
    out->push_back((*out)[0]);
    out->push_back((*out)[1]);
    if (i == last) break;
    std::swap(input, out);
    out->clear();
  }
  // After an even number of edges the result lies in scratch_ and is copied over. The closing
  // point is then dropped.
  if (out != &output) output.assign(out->begin(), out->end());
  output.resize(output.size() - 2);
  return clipped;
}

void SkeletonClipping::ClipTriangles(const float* vertices, const uint16_t* triangles, size_t trianglesLength,
                                     const float* uvs, int stride) {
  clippedVertices_.clear();
  clippedUVs_.clear();
  clippedTriangles_.clear();
  // The reference keeps this counter in 16 bits; so do we, since the indices are 16-bit too.
  uint16_t index = 0;
  for (size_t i = 0; i + 2 < trianglesLength; i += 3) {
    size_t o1 = size_t(triangles[i]) * stride, o2 = size_t(triangles[i + 1]) * stride,
           o3 = size_t(triangles[i + 2]) * stride;
    float x1 = vertices[o1], y1 = vertices[o1 + 1], u1 = uvs[o1], v1 = uvs[o1 + 1];
    float x2 = vertices[o2], y2 = vertices[o2 + 1], u2 = uvs[o2], v2 = uvs[o2 + 1];
    float x3 = vertices[o3], y3 = vertices[o3 + 1], u3 = uvs[o3], v3 = uvs[o3 + 1];
    for (size_t p = 0; p < convexCount_; ++p) {
      if (Clip(x1, y1, x2, y2, x3, y3, triangulator_.Polygon(p), clipOutput_)) {
        size_t len = clipOutput_.size();
        if (len == 0) continue;
        // Barycentric weights of each output point in the source triangle carry the UVs over. At
        // corner 1 they are a = 1, b = 0, c = 0, which returns u1, v1.
        float d0 = y2 - y3, d1 = x3 - x2, d2 = x1 - x3, d4 = y3 - y1;
        float d = 1 / (d0 * d2 + d1 * (y1 - y3));
        size_t count = len >> 1;
        for (size_t ii = 0; ii < len; ii += 2) {
          float x = clipOutput_[ii], y = clipOutput_[ii + 1];
          clippedVertices_.push_back(x);
          clippedVertices_.push_back(y);
          float c0 = x - x3, c1 = y - y3;
          float a = (d0 * c0 + d1 * c1) * d;
          float b = (d4 * c0 + d2 * c1) * d;
          float c = 1 - a - b;
          clippedUVs_.push_back(u1 * a + u2 * b + u3 * c);
          clippedUVs_.push_back(v1 * a + v2 * b + v3 * c);
        }
        // The clipped shape is convex, so a fan from its first point covers it: 5 points give
        // (0,1,2), (0,2,3), (0,3,4).
        for (size_t ii = 1; ii + 1 < count; ++ii) {
          clippedTriangles_.push_back(index);
          clippedTriangles_.push_back(static_cast<uint16_t>(index + ii));
          clippedTriangles_.push_back(static_cast<uint16_t>(index + ii + 1));
        }
        index = static_cast<uint16_t>(index + count);
      } else {
        // No edge cut the triangle, so it lies whole within this piece and the other pieces need
        // no test.
        clippedVertices_.insert(clippedVertices_.end(), {x1, y1, x2, y2, x3, y3});
        clippedUVs_.insert(clippedUVs_.end(), {u1, v1, u2, v2, u3, v3});
        clippedTriangles_.insert(clippedTriangles_.end(),
                                 {index, static_cast<uint16_t>(index + 1), static_cast<uint16_t>(index + 2)});
        index = static_cast<uint16_t>(index + 3);
        break;
      }
    }
  }
}

}  // namespace kspine
