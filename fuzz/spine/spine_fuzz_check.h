// What the readers promise about every model they return: each index the pose and
// timeline code will follow lies inside the arrays it indexes. The fuzz targets trap
// on a broken promise so the fuzzer reports it like a crash.
#pragma once

#include <cmath>
#include <vector>

#include "SpineData.h"

namespace spine_fuzz {

// Unlike assert, this still fires when NDEBUG is defined. The skeleton targets also use it to
// insist that a refused input leaves an error text behind.
inline void Require(bool ok) {
  if (!ok) __builtin_trap();
}

// Resolves every region and mesh against one region, so fuzzing gets past the atlas.
class AnyRegionLoader final : public kspine::AttachmentLoader {
 public:
  AnyRegionLoader() {
    page_.width = page_.height = 64;
    // region_ points at page_ inside the same object, so a copied loader would hold a region that
    // still refers to the original's page.
    region_.page = &page_;
    region_.width = region_.height = region_.originalWidth = region_.originalHeight = 32;
    // The region covers 32 of the page's 64 pixels each way, which puts its far corner at 0.5.
    region_.u2 = region_.v2 = 0.5f;
  }
  const kspine::AtlasRegion* FindRegion(std::string_view path) override {
    // One path stays unresolved so that the readers' handling of a region that is not found is
    // exercised too.
    return path == "missing" ? nullptr : &region_;
  }

 private:
  kspine::AtlasPage page_;
  kspine::AtlasRegion region_;
};

// Walks the vertex data the way it is packed. Unweighted points are plain x, y pairs. Weighted
// ones are runs in bones, a count followed by that many bone indexes, with three floats in
// vertices per index. For two points, bones {2, 0, 3, 1, 3} reads bones 0 and 3 with six floats,
// then bone 3 with three, ending at b = 5 and v = 9.
inline void CheckVertexAttachment(const kspine::SkeletonData& d, const kspine::VertexAttachment& a) {
  const size_t points = size_t(a.worldVerticesLength) / 2;
  if (!a.Weighted()) {
    Require(a.vertices.size() >= points * 2);
    return;
  }
  size_t b = 0, v = 0;
  for (size_t p = 0; p < points; ++p) {
    Require(b < a.bones.size());
    const int n = a.bones[b++];
    // b is already past the count here. The sign of n is tested first because a negative n would
    // turn huge in the size_t casts.
    Require(n >= 0 && b + size_t(n) <= a.bones.size() && v + size_t(n) * 3 <= a.vertices.size());
    for (int k = 0; k < n; ++k) Require(a.bones[b + size_t(k)] >= 0 && size_t(a.bones[b + size_t(k)]) < d.bones.size());
    b += size_t(n);
    v += size_t(n) * 3;
  }
}

inline void CheckModel(const kspine::SkeletonData& d) {
  using namespace kspine;
  Require(!d.bones.empty());
  // A parent must come before its child, so one forward pass can resolve the whole tree. Bone 3
  // may have parent -1 to 2, while bone 0 can only have a negative one.
  for (size_t i = 0; i < d.bones.size(); ++i) Require(d.bones[i].parent < int(i) && (i == 0 || d.bones[i].parent >= -1));
  for (const SlotData& s : d.slots) Require(s.bone >= 0 && size_t(s.bone) < d.bones.size());
  for (const IkConstraintData& c : d.ikConstraints) {
    Require(c.bones.size() == 1 || c.bones.size() == 2);
    // The cast turns a negative target into a huge number, so this one comparison rejects both
    // ends. The same form is used for the targets below.
    Require(size_t(c.target) < d.bones.size());
  }
  for (const TransformConstraintData& c : d.transformConstraints) Require(size_t(c.target) < d.bones.size());
  for (const PathConstraintData& c : d.pathConstraints) Require(size_t(c.target) < d.slots.size());
  for (const PhysicsConstraintData& c : d.physicsConstraints)
    Require(size_t(c.bone) < d.bones.size() && c.step > 0 && std::isfinite(c.step));
  for (const auto& skin : d.skins)
    for (const SkinEntry& e : skin->entries) {
      // The null test has to come before the lines below, which dereference the attachment.
      Require(e.slot >= 0 && size_t(e.slot) < d.slots.size() && e.attachment);
      if (e.attachment->IsVertexAttachment()) CheckVertexAttachment(d, static_cast<const VertexAttachment&>(*e.attachment));
      if (auto* m = dynamic_cast<const MeshAttachment*>(e.attachment)) {
        Require(m->uvs.size() == size_t(m->worldVerticesLength));
        // Triangles index points, not floats: a length of 8 means 4 points and indexes 0 to 3.
        for (uint16_t t : m->triangles) Require(size_t(t) < size_t(m->worldVerticesLength) / 2);
      }
      const Sequence* seq = nullptr;
      if (auto* r = dynamic_cast<const RegionAttachment*>(e.attachment)) seq = r->sequence.get();
      if (auto* m = dynamic_cast<const MeshAttachment*>(e.attachment)) seq = m->sequence.get();
      if (seq) {
        Require(!seq->regions.empty());
        for (const AtlasRegion* r : seq->regions) Require(r != nullptr);
      }
      if (auto* c = dynamic_cast<const ClippingAttachment*>(e.attachment))
        Require(c->endSlot >= -1 && c->endSlot < int(d.slots.size()));
    }
  for (const Animation& a : d.animations)
    for (const Timeline& t : a.timelines) {
      Require(t.entries > 0 && t.entries == LayoutOf(t.type, d.spineVersion).entries);
      // A frame count above zero is relied on below, where frameCount - 1 sizes and indexes the
      // curves.
      Require(t.frameCount > 0 && t.frames.size() == size_t(t.frameCount) * size_t(t.entries));
      const FrameLayout& layout = LayoutOf(t.type, d.spineVersion);
      if (!IsV4(d.spineVersion)) {
        Require(t.curves.empty() || t.curves.size() == size_t(t.frameCount - 1) * kBezierSize);
        // The result is dropped; the call is made so that a bad read inside the curve lookup shows
        // up.
        for (int f = 0; f + 1 < t.frameCount; ++f) (void)t.CurvePercent(f, 0.5f);
      } else if (layout.curves) {
        // Codes per frame, a bezier block per value wherever one starts.
        Require(t.curves.size() >= size_t(t.frameCount) && t.curves[size_t(t.frameCount - 1)] == 1);
        for (int f = 0; f < t.frameCount; ++f) {
          const float c = t.curves[size_t(f)];
          // Codes 0 and 1 need no block. From 2 up, the code less 2 is where the blocks start in
          // curves, so 5 means index 3, and layout.values blocks must fit from there. NaN fails
          // all three tests.
          Require(c == 0 || c == 1 ||
                  (c >= 2 && size_t(c) - 2 + size_t(layout.values) * kBezierSize4 <= t.curves.size()));
        }
      } else {
        Require(t.curves.empty());
      }
      // The type decides which array target indexes.
      switch (t.type) {
        case TimelineType::Rotate:
        case TimelineType::Translate:
        case TimelineType::Scale:
        case TimelineType::Shear:
        case TimelineType::TranslateX:
        case TimelineType::TranslateY:
        case TimelineType::ScaleX:
        case TimelineType::ScaleY:
        case TimelineType::ShearX:
        case TimelineType::ShearY: Require(size_t(t.target) < d.bones.size()); break;
        case TimelineType::Inherit:
          Require(size_t(t.target) < d.bones.size());
          for (int f = 0; f < t.frameCount; ++f) Require(t.Frame(f)[1] >= 0 && t.Frame(f)[1] <= 4);
          break;
        case TimelineType::Attachment: Require(t.attachmentNames.size() == size_t(t.frameCount)); [[fallthrough]];
        case TimelineType::Color:
        case TimelineType::TwoColor:
        case TimelineType::Rgb:
        case TimelineType::Alpha:
        case TimelineType::Rgb2: Require(size_t(t.target) < d.slots.size()); break;
        case TimelineType::Sequence:
          Require(size_t(t.target) < d.slots.size() && t.sequenceAttachment);
          for (int f = 0; f < t.frameCount; ++f) {
            const int code = int(t.Frame(f)[1]);
            // The low four bits must be 0 to 6: 35 (2 * 16 + 3) passes and 39 (2 * 16 + 7) does
            // not. The sign needs its own test, since -16 & 15 is 0.
            Require((code & 15) <= 6 && code >= 0);
          }
          break;
        case TimelineType::PhysicsInertia:
        case TimelineType::PhysicsStrength:
        case TimelineType::PhysicsDamping:
        case TimelineType::PhysicsMass:
        case TimelineType::PhysicsWind:
        case TimelineType::PhysicsGravity:
        case TimelineType::PhysicsMix:
        case TimelineType::PhysicsReset:
          // Here -1 is legal, as in Spine, where it addresses all physics constraints, so the sign
          // is compared without a cast.
          Require(t.target >= -1 && t.target < int(d.physicsConstraints.size()));
          break;
        case TimelineType::IkConstraint: Require(size_t(t.target) < d.ikConstraints.size()); break;
        case TimelineType::TransformConstraint: Require(size_t(t.target) < d.transformConstraints.size()); break;
        case TimelineType::PathConstraintPosition:
        case TimelineType::PathConstraintSpacing:
        case TimelineType::PathConstraintMix: Require(size_t(t.target) < d.pathConstraints.size()); break;
        case TimelineType::Deform:
          Require(size_t(t.target) < d.slots.size() && t.attachment);
          Require(t.deformVertices.size() == size_t(t.frameCount) * size_t(t.deformLength));
          break;
        case TimelineType::DrawOrder:
          Require(t.drawOrders.size() == size_t(t.frameCount));
          for (const auto& order : t.drawOrders) {
            Require(order.empty() || order.size() == d.slots.size());
            std::vector<bool> seen(d.slots.size());
            for (int s : order) {
              // With the length equal to the slot count, refusing repeats makes the order a full
              // permutation. For three slots {2, 0, 1} passes, and {2, 0, 2} traps on its last
              // entry.
              Require(s >= 0 && size_t(s) < d.slots.size() && !seen[size_t(s)]);
              seen[size_t(s)] = true;
            }
          }
          break;
        case TimelineType::Event:
          Require(t.events.size() == size_t(t.frameCount));
          for (const Event& e : t.events) Require(e.data != nullptr);
          break;
      }
    }
}

}  // namespace spine_fuzz
