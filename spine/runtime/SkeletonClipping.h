// Clips triangles against a clipping attachment's polygon, split into convex
// pieces. Output buffers are reused between calls.
#pragma once

#include <cstdint>
#include <vector>

#include "Triangulator.h"

namespace kspine {

class Slot;
struct ClippingAttachment;

class SkeletonClipping {
 public:
  // Starts clipping with `clip` on `slot`; returns the number of convex pieces,
  // or 0 when a clip is already active (nested clips are ignored).
  int ClipStart(Slot& slot, const ClippingAttachment* clip);
  // Ends the clip when `slot` is its end slot.
  void ClipEnd(const Slot& slot);
  void ClipEnd();
  bool IsClipping() const { return active_; }

  // Clips triangles of `vertices`/`uvs` (read with `stride` floats per vertex).
  void ClipTriangles(const float* vertices, const uint16_t* triangles, size_t trianglesLength,
                     const float* uvs, int stride);

  // Lower-level entry used by tests: clip against explicit world polygon points.
  int ClipStartPolygon(const std::vector<float>& worldPolygon);

  const std::vector<float>& ClippedVertices() const { return clippedVertices_; }
  const std::vector<float>& ClippedUVs() const { return clippedUVs_; }
  const std::vector<uint16_t>& ClippedTriangles() const { return clippedTriangles_; }

 private:
  bool Clip(float x1, float y1, float x2, float y2, float x3, float y3, const std::vector<float>& clip,
            std::vector<float>& output);

  const ClippingAttachment* clip_ = nullptr;
  bool active_ = false;
  bool edges42_ = false;  // the 4.2 intersection, parametrised along the triangle's edge
  Triangulator triangulator_;
  std::vector<float> polygon_;
  size_t convexCount_ = 0;
  std::vector<float> clippedVertices_, clippedUVs_;
  std::vector<uint16_t> clippedTriangles_;
  std::vector<float> scratch_, clipOutput_;
};

// Reverses `polygon` (x, y pairs) unless it already winds clockwise.
void MakeClockwise(std::vector<float>& polygon);

}  // namespace kspine
