/*
 * Implements the calculations and lookups behind loaded skeleton and atlas data. Region placement
 * yields corner offsets and texture coordinates, and meshes get their texture coordinates from the
 * packed region fields, which must be filled in first. Timelines depend on two pieces: a
 * compile-time table giving the float count per frame of each kind, and sampled bezier curves that
 * are written once and later read back by interpolation. The name searches are linear scans that
 * return an index or a pointer into the owning container, so a result lasts only as long as that
 * container is left unchanged.
 */
#include "SpineData.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "SpineRuntime.h"

namespace kspine {

namespace {
constexpr float kDataDegRad = 3.1415926535897932385f / 180.0f;

// Works for any element type with a `name` member; duplicates resolve to the lowest index, and an
// empty list gives -1.
template <class T>
int FindByName(const std::vector<T>& list, std::string_view name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name) return int(i);
  return -1;
}
}  // namespace

// ---------------------------------------------------------------------------------------

Atlas::~Atlas() {
  // The destructor body runs before the members are destroyed, so each page and its back pointer
  // to this atlas are still valid inside the callback. Without a callback no texture is handed
  // over.
  const auto& cb = InstalledCallbacks();
  if (!cb.disposeTexture) return;
  for (auto& page : pages) cb.disposeTexture(page.get());
}

const AtlasRegion* Atlas::FindRegion(std::string_view name) const {
  // The result points into `regions`, so adding or removing regions later can leave it dangling.
  for (const auto& r : regions)
    if (r.name == name) return &r;
  return nullptr;
}

// ---------------------------------------------------------------------------------------

void RegionAttachment::UpdateOffset() {
  // Attachment units per packed pixel. The offsets and packed size are in pixels of the untrimmed
  // image, so both need this factor. With width 100, original width 50, offset 5, packed width 40
  // and scaleX 1, the factor is 2, and the trimmed quad runs from -50 + 10 = -40 to -40 + 80 = 40.
  const float rsx = width / regionOriginalWidth * scaleX;
  const float rsy = height / regionOriginalHeight * scaleY;
  const float lx = -width / 2 * scaleX + regionOffsetX * rsx;
  const float ly = -height / 2 * scaleY + regionOffsetY * rsy;
  const float lx2 = lx + regionWidth * rsx;
  const float ly2 = ly + regionHeight * rsy;
  const float rad = rotation * kDataDegRad;
  const float cs = std::cos(rad), sn = std::sin(rad);
  // The bone-space position x, y is added to the cosine terms only. Each corner coordinate below
  // combines one cosine term with one sine term, so the translation enters exactly once.
  const float lxc = lx * cs + x, lxs = lx * sn;
  const float lyc = ly * cs + y, lys = ly * sn;
  const float lx2c = lx2 * cs + x, lx2s = lx2 * sn;
  const float ly2c = ly2 * cs + y, ly2s = ly2 * sn;
  // BR, BL, UL, UR
  offset[0] = lx2c - lys;
  offset[1] = lyc + lx2s;
  offset[2] = lxc - lys;
  offset[3] = lyc + lxs;
  offset[4] = lxc - ly2s;
  offset[5] = ly2c + lxs;
  offset[6] = lx2c - ly2s;
  offset[7] = ly2c + lx2s;
}

void RegionAttachment::SetUVs(float u, float v, float u2, float v2, bool rotate) {
  // For a rotated region each corner takes the coordinates of its neighbour in the unrotated list:
  // BR gets what UR would have, BL gets BR's, and so on. The order must match the corners written
  // by UpdateOffset.
  if (rotate) {
    const float t[8] = {u2, v, u2, v2, u, v2, u, v};
    std::copy(t, t + 8, uvs);
  } else {
    const float t[8] = {u2, v2, u, v2, u, v, u2, v};
    std::copy(t, t + 8, uvs);
  }
}

const Sequence* SequenceOf(const Attachment* a) {
  if (!a) return nullptr;
  // The type tag decides the cast, so it must agree with the object's real class. A region or mesh
  // without a sequence also gives null.
  if (a->type == AttachmentType::Region) return static_cast<const RegionAttachment*>(a)->sequence.get();
  if (a->type == AttachmentType::Mesh || a->type == AttachmentType::LinkedMesh)
    return static_cast<const MeshAttachment*>(a)->sequence.get();
  return nullptr;
}

// `regionUVs` spans the untrimmed image, while the region's u, v rectangle covers only the packed
// part. Each case derives the page size in pixels (tw, th), moves u, v back to the untrimmed
// corner, then scales by the untrimmed size.
void MeshAttachment::UpdateUVs(SpineVersion version) {
  const size_t n = regionUVs.size();
  uvs.assign(n, 0.0f);
  float u = regionU, v = regionV;
  const float W = regionWidth, H = regionHeight;
  const float OW = regionOriginalWidth, OH = regionOriginalHeight;
  const float OX = regionOffsetX, OY = regionOffsetY;
  // 3.7 looks only at the rotate flag. For later lines, any angle other than 90, 180 or 270 falls
  // to the unrotated case.
  const int degrees = version == SpineVersion::V37 ? (regionRotate ? 90 : 0) : regionDegrees;
  switch (degrees) {
    case 90: {
      // The image lies on its side, so its height runs along the page's u axis and its width along
      // v; sizes and margins swap accordingly.
      const float tw = H / (regionU2 - regionU), th = W / (regionV2 - regionV);
      u -= (OH - OY - H) / tw;
      v -= (OW - OX - W) / th;
      const float w = OH / tw, h = OW / th;
      for (size_t i = 0; i + 1 < n; i += 2) {
        uvs[i] = u + regionUVs[i + 1] * w;
        // Both forms are algebraically equal but can round differently, so merging them could
        // change the last bits for one of the lines.
        uvs[i + 1] = version == SpineVersion::V37 ? v + h - regionUVs[i] * h : v + (1 - regionUVs[i]) * h;
      }
      return;
    }
    case 180: {
      const float tw = W / (regionU2 - regionU), th = H / (regionV2 - regionV);
      u -= (OW - OX - W) / tw;
      v -= OY / th;
      const float w = OW / tw, h = OH / th;
      for (size_t i = 0; i + 1 < n; i += 2) {
        uvs[i] = u + (1 - regionUVs[i]) * w;
        uvs[i + 1] = v + (1 - regionUVs[i + 1]) * h;
      }
      return;
    }
    case 270: {
      const float th = H / (regionV2 - regionV), tw = W / (regionU2 - regionU);
      u -= OY / tw;
      v -= OX / th;
      const float w = OH / tw, h = OW / th;
      for (size_t i = 0; i + 1 < n; i += 2) {
        uvs[i] = u + (1 - regionUVs[i + 1]) * w;
        uvs[i + 1] = v + regionUVs[i] * h;
      }
      return;
    }
    default: {
      // With W = 40 and u from 0.1 to 0.3, tw is 200. An OX of 10 moves u to 0.05, and OW = 60
      // gives w = 0.3, so a file coordinate of 0.5 maps to 0.2. OY counts from the bottom, hence
      // the top margin OH - OY - H for v.
      const float tw = W / (regionU2 - regionU), th = H / (regionV2 - regionV);
      u -= OX / tw;
      v -= (OH - OY - H) / th;
      const float w = OW / tw, h = OH / th;
      for (size_t i = 0; i + 1 < n; i += 2) {
        uvs[i] = u + regionUVs[i] * w;
        uvs[i + 1] = v + regionUVs[i + 1] * h;
      }
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------

const Attachment* Skin::GetAttachment(int slot, std::string_view key) const {
  // Searching backwards is what lets an appended duplicate override the older entry.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->slot == slot && it->key == key) return it->attachment;
  return nullptr;
}

void Skin::SetAttachment(int slot, std::string key, const Attachment* attachment, bool replace) {
  if (replace) {
    // The entry is overwritten in place, so it keeps its position in the insertion order.
    for (auto& e : entries)
      if (e.slot == slot && e.key == key) {
        e.attachment = attachment;
        return;
      }
  }
  entries.push_back(SkinEntry{slot, std::move(key), attachment});
}

// ---------------------------------------------------------------------------------------

const char* VersionName(SpineVersion v) {
  switch (v) {
    case SpineVersion::V37: return "3.7";
    case SpineVersion::V38: return "3.8";
    case SpineVersion::V40: return "4.0";
    case SpineVersion::V41: return "4.1";
    case SpineVersion::V42: return "4.2";
  }
  return "?";
}

namespace {

// Relies on PhysicsReset being the last enumerator; a kind added after it would index past both
// tables.
constexpr size_t kTimelineKinds = size_t(TimelineType::PhysicsReset) + 1;

struct LayoutTable {
  FrameLayout v3[kTimelineKinds], v4[kTimelineKinds];
};

// Kinds shared by both tables are set in the loop, the differing ones after it. Kinds not set for
// 3.x keep zero entries there. `values` can be smaller than entries - 1: an IK frame has six
// floats, but only mix and softness follow a curve.
constexpr LayoutTable MakeLayouts() {
  LayoutTable t{};
  const auto set = [](FrameLayout* table, TimelineType type, int entries, int values, bool curves) {
    table[size_t(type)] = FrameLayout{uint8_t(entries), uint8_t(values), curves};
  };
  using T = TimelineType;
  for (FrameLayout* table : {t.v3, t.v4}) {
    for (auto& l : std::span(table, kTimelineKinds)) l = FrameLayout{0, 0, false};
    set(table, T::Rotate, 2, 1, true);
    set(table, T::Translate, 3, 2, true);
    set(table, T::Scale, 3, 2, true);
    set(table, T::Shear, 3, 2, true);
    set(table, T::Attachment, 1, 0, false);
    set(table, T::Color, 5, 4, true);
    set(table, T::TwoColor, 8, 7, true);
    set(table, T::Deform, 1, 1, true);  // the curve runs a 0..1 percent
    set(table, T::Event, 1, 0, false);
    set(table, T::DrawOrder, 1, 0, false);
    set(table, T::IkConstraint, 6, 2, true);
    set(table, T::PathConstraintPosition, 2, 1, true);
    set(table, T::PathConstraintSpacing, 2, 1, true);
  }
  set(t.v3, T::TransformConstraint, 5, 4, true);
  set(t.v3, T::PathConstraintMix, 3, 2, true);
  set(t.v4, T::TransformConstraint, 7, 6, true);
  set(t.v4, T::PathConstraintMix, 4, 3, true);
  for (T single : {T::TranslateX, T::TranslateY, T::ScaleX, T::ScaleY, T::ShearX, T::ShearY, T::Alpha,
                   T::PhysicsInertia, T::PhysicsStrength, T::PhysicsDamping, T::PhysicsMass, T::PhysicsWind,
                   T::PhysicsGravity, T::PhysicsMix})
    set(t.v4, single, 2, 1, true);
  set(t.v4, T::Rgb, 4, 3, true);
  set(t.v4, T::Rgb2, 7, 6, true);
  set(t.v4, T::Sequence, 3, 0, false);  // mode | index << 4, delay
  set(t.v4, T::Inherit, 2, 0, false);
  set(t.v4, T::PhysicsReset, 1, 0, false);
  return t;
}

constexpr LayoutTable kLayouts = MakeLayouts();

}  // namespace

// The reference points into a constant table with static storage, so it stays valid throughout the
// program.
const FrameLayout& LayoutOf(TimelineType type, SpineVersion version) {
  return (IsV4(version) ? kLayouts.v4 : kLayouts.v3)[size_t(type)];
}

CurveType Timeline::GetCurveType(int frame) const {
  const size_t i = size_t(frame) * kBezierSize;
  if (i >= curves.size()) return CurveType::Linear;
  const float t = curves[i];
  return t == 1 ? CurveType::Stepped : t == 2 ? CurveType::Bezier : CurveType::Linear;
}

// Reads the 3.x layout with its stride of kBezierSize floats. The samples exclude the end points,
// so (0, 0) stands in before the first and (1, 1) after the last. Between samples (0.2, 0.1) and
// (0.3, 0.2), a percent of 0.25 gives 0.1 + 0.1 * 0.05 / 0.1 = 0.15.
float Timeline::CurvePercent(int frame, float percent) const {
  percent = std::clamp(percent, 0.0f, 1.0f);
  const size_t i = size_t(frame) * kBezierSize;
  if (i >= curves.size()) return percent;  // the last frame carries no curve
  const float type = curves[i];
  if (type == 0) return percent;
  if (type == 1) return 0;
  const float* c = curves.data() + i + 1;
  float prevX = 0, prevY = 0;
  for (int j = 0; j < 9; ++j) {
    const float x = c[2 * j];
    if (x >= percent) {
      if (j > 0) {
        prevX = c[2 * j - 2];
        prevY = c[2 * j - 1];
      }
      return prevY + (c[2 * j + 1] - prevY) * (percent - prevX) / (x - prevX);
    }
  }
  // Reached when percent lies beyond the ninth sample. As percent is clamped to 1, x is below 1
  // here and the divisor is positive.
  const float x = c[16], y = c[17];
  return y + (1 - y) * (percent - x) / (1 - x);
}

// Binary search returning a frame number, not a float offset. For times 0, 1, 2, 3 and time 1.5,
// frame 2 is later, so high becomes 1; frame 1 is not, so low becomes 1 and the result is 2. One
// or two frames give 1 without reading any time.
int SearchFrame(const float* frames, int frameCount, int entrySize, float time) {
  int low = 0, high = frameCount - 2;
  if (high <= 0) return 1;
  int cur = high >> 1;
  for (;;) {
    if (frames[size_t(cur + 1) * entrySize] <= time)
      low = cur + 1;
    else
      high = cur;
    if (low == high) return low + 1;
    cur = (low + high) >> 1;
  }
}

// Samples the curve from (0, 0) to (1, 1) at t = 0.1 to 0.9 by forward differences, using
// additions only inside the loop. Control points at 1/3 and 2/3 make the higher differences zero
// and the step 0.1, giving evenly spaced samples.
void SetBezier(float* out, float cx1, float cy1, float cx2, float cy2) {
  out[0] = 2;
  const float tmpx = (-cx1 * 2 + cx2) * 0.03f, tmpy = (-cy1 * 2 + cy2) * 0.03f;
  const float dddfx = ((cx1 - cx2) * 3 + 1) * 0.006f, dddfy = ((cy1 - cy2) * 3 + 1) * 0.006f;
  float ddfx = tmpx * 2 + dddfx, ddfy = tmpy * 2 + dddfy;
  float dfx = cx1 * 0.3f + tmpx + dddfx * 0.16666667f, dfy = cy1 * 0.3f + tmpy + dddfy * 0.16666667f;
  float x = dfx, y = dfy;
  for (int i = 1; i < kBezierSize; i += 2) {
    out[i] = x;
    out[i + 1] = y;
    // The first difference must take the second one before that is advanced; swapping the steps
    // would bend the curve.
    dfx += ddfx;
    dfy += ddfy;
    ddfx += dddfx;
    ddfy += dddfy;
    x += dfx;
    y += dfy;
  }
}

// ---------------------------------------------------------------------------------------

int SkeletonData::FindBone(std::string_view name) const { return FindByName(bones, name); }
int SkeletonData::FindSlot(std::string_view name) const { return FindByName(slots, name); }
int SkeletonData::FindIkConstraint(std::string_view name) const { return FindByName(ikConstraints, name); }
int SkeletonData::FindTransformConstraint(std::string_view name) const {
  return FindByName(transformConstraints, name);
}
int SkeletonData::FindPathConstraint(std::string_view name) const { return FindByName(pathConstraints, name); }
int SkeletonData::FindPhysicsConstraint(std::string_view name) const {
  return FindByName(physicsConstraints, name);
}
int SkeletonData::FindEvent(std::string_view name) const { return FindByName(events, name); }

// Skins are held by pointer, so FindByName does not fit; null slots are skipped but still count
// towards the index.
int SkeletonData::FindSkinIndex(std::string_view name) const {
  for (size_t i = 0; i < skins.size(); ++i)
    if (skins[i] && skins[i]->name == name) return int(i);
  return -1;
}

const Skin* SkeletonData::FindSkin(std::string_view name) const {
  const int i = FindSkinIndex(name);
  return i < 0 ? nullptr : skins[size_t(i)].get();
}

const Animation* SkeletonData::FindAnimation(std::string_view name) const {
  const int i = FindByName(animations, name);
  return i < 0 ? nullptr : &animations[size_t(i)];
}

}  // namespace kspine
