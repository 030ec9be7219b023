/*
 * Supplies the parts of skeleton loading that do not depend on how the input is encoded: matching
 * a version string to a format line, binding attachments to atlas regions, checking meshes, and
 * building draw orders, timelines and sampled curves. Bad input ends in Fail, which throws
 * ReadError, so these helpers return only usable results. The order of calls matters. Linked
 * meshes can be resolved only once the skins hold their parents with full geometry, and an
 * animation is finished only after its timelines have their targets, attachments and frame times.
 */
#include "SkeletonReading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "SkeletonReader.h"

namespace kspine::detail {

// Does not return. Callers lean on this: FindRegion dereferences its pointer and LineToRead its
// optional straight after the failing branch.
void Fail(std::string message) { throw ReadError{std::move(message)}; }

void FailEnded() { Fail("the data ends too early"); }

void FailCount(const char* what) { Fail(std::string("the count of ") + what + " exceeds the data"); }

void FailIndex(const char* what, uint32_t index) {
  Fail(std::string(what) + " index " + std::to_string(index) + " out of range");
}

void FailNotFinite(const char* what) { Fail(std::string("not a finite number in ") + what); }

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Nine significant digits are enough to tell any two floats apart, and the longest result, with
// sign and exponent, fits well within 32 characters.
std::string FormatNumber(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", double(v));
  return buf;
}

std::string Describe(const Place& where) {
  return "skin " + Quote(where.skin) + ", slot " + Quote(where.slot) + ", attachment " + Quote(where.key);
}

// A linked mesh has the same class as a plain one and differs only in its type tag; its geometry
// stays unset until ResolveLinkedMeshes copies it from the parent.
MeshAttachment* NewMesh(SkeletonData& data, std::string name, bool linked) {
  MeshAttachment* m = NewAttachment<MeshAttachment>(data, std::move(name));
  if (linked) m->type = AttachmentType::LinkedMesh;
  return m;
}

namespace {
const AtlasRegion& FindRegion(AttachmentLoader& loader, const std::string& path, const Place& where) {
  const AtlasRegion* r = loader.FindRegion(path);
  if (!r) Fail("region " + Quote(path) + " not found in the atlas (" + Describe(where) + ")");
  return *r;
}
}  // namespace

namespace {
// The packed and the original size, which region and mesh attachments both keep.
template <class A>
void SetRegionSize(A& a, const AtlasRegion& r) {
  a.regionOffsetX = float(r.offsetX);
  a.regionOffsetY = float(r.offsetY);
  a.regionWidth = float(r.width);
  a.regionHeight = float(r.height);
  a.regionOriginalWidth = float(r.originalWidth);
  a.regionOriginalHeight = float(r.originalHeight);
}
}  // namespace

// Keeps a pointer to the region without owning it, so the region has to outlive the attachment.
// The UVs are computed here at once.
void SetRegion(RegionAttachment& a, const AtlasRegion& r) {
  a.region = &r;
  SetRegionSize(a, r);
  a.SetUVs(r.u, r.v, r.u2, r.v2, r.rotate);
}

// Only records the region's corners and rotation; no UVs are computed here, unlike for a region
// attachment. For linked meshes that happens at the end of ResolveLinkedMeshes, through UpdateUVs.
void SetRegion(MeshAttachment& a, const AtlasRegion& r) {
  a.region = &r;
  a.regionU = r.u;
  a.regionV = r.v;
  a.regionU2 = r.u2;
  a.regionV2 = r.v2;
  a.regionRotate = r.rotate;
  a.regionDegrees = r.degrees;
  SetRegionSize(a, r);
}

void SetRegion(AttachmentLoader& loader, RegionAttachment& a, const Place& where) {
  SetRegion(a, FindRegion(loader, a.path, where));
}

void SetRegion(AttachmentLoader& loader, MeshAttachment& a, const Place& where) {
  SetRegion(a, FindRegion(loader, a.path, where));
}

// Looks up one region per entry, so the regions list must already have its final size. The name is
// the path plus the frame number, padded with zeros: with start 1 and digits 2, the third entry
// gives 1 + 2 = 3 and looks for path + "03". A number longer than the padding is kept whole.
void ResolveSequence(AttachmentLoader& loader, Sequence& sequence, const std::string& path, const Place& where) {
  for (const AtlasRegion*& region : sequence.regions) {
    // The entry's position comes from its address within the list. The sum is made in 64 bits so
    // that a large start value cannot overflow.
    const long long number = (long long)sequence.start + (&region - sequence.regions.data());
    std::string digits = std::to_string(number);
    if (digits.size() < size_t(sequence.digits)) digits.insert(0, size_t(sequence.digits) - digits.size(), '0');
    region = &FindRegion(loader, path + digits, where);
  }
}

// worldVerticesLength counts two floats per vertex, so a mesh of 4 vertices needs 8 UV values and
// triangle indexes from 0 to 3. Later code can then index vertices by triangle without checking
// again.
void CheckMesh(const MeshAttachment& mesh, const Place& where) {
  const size_t vertexCount = size_t(mesh.worldVerticesLength) / 2;
  if (mesh.regionUVs.size() != size_t(mesh.worldVerticesLength))
    Fail("mesh uvs do not match its vertices (" + Describe(where) + ")");
  if (mesh.triangles.size() % 3 != 0) Fail("mesh triangle list is not a multiple of 3 (" + Describe(where) + ")");
  for (uint16_t t : mesh.triangles)
    if (t >= vertexCount) Fail("mesh triangle index " + std::to_string(t) + " out of range (" + Describe(where) + ")");
}

void CheckWeightedBones(const VertexAttachment& a, int boneCount, const Place& where) {
  // The bone list is n, b1..bn per vertex; the readers build it, so only indexes need checking.
  for (size_t i = 0; i < a.bones.size();) {
    // For the list 2, 0, 3, 1, 5 the first vertex hangs on bones 0 and 3 and the second on bone 5.
    // The inner loop leaves i on the next vertex's count. An empty list passes at once.
    const int n = a.bones[i++];
    for (int k = 0; k < n; ++k, ++i)
      if (a.bones[i] < 0 || a.bones[i] >= boneCount)
        Fail("vertex bone index " + std::to_string(a.bones[i]) + " out of range (" + Describe(where) + ")");
  }
}

namespace {

// Finds the parent by skin index if one is given, otherwise by skin name, and without a name in
// the default skin. A missing skin, or an entry that is not a mesh, fails.
const MeshAttachment& ParentOf(const SkeletonData& data, const LinkedMeshRef& ref, const std::string& where) {
  const Skin* skin = nullptr;
  if (ref.skinIndex >= 0) {
    if (size_t(ref.skinIndex) >= data.skins.size())
      Fail("skin not found: index " + std::to_string(ref.skinIndex) + " (" + where + ")");
    skin = data.skins[size_t(ref.skinIndex)].get();
  } else {
    skin = ref.skin ? data.FindSkin(*ref.skin) : data.defaultSkin;
    if (!skin) Fail("skin not found: " + Quote(ref.skin ? *ref.skin : "default") + " (" + where + ")");
  }
  // The type test has to come before the cast below, since a skin entry under that name may be
  // another kind of attachment.
  const Attachment* p = skin->GetAttachment(ref.slot, ref.parent);
  if (!p || (p->type != AttachmentType::Mesh && p->type != AttachmentType::LinkedMesh))
    Fail("parent mesh not found: " + Quote(ref.parent) + " (" + where + ")");
  return static_cast<const MeshAttachment&>(*p);
}

}  // namespace

// Walks from each linked mesh up through its parents, then copies geometry back down in reverse.
// If A links to B and B to the plain mesh M, the chain is A, B; B is filled from M first, then A
// from B. The walk is a loop rather than recursion, so a long chain does not deepen the call
// stack.
void ResolveLinkedMeshes(SkeletonData& data, std::vector<LinkedMeshRef>& refs, ExpansionBudget& budget) {
  // A parent that is itself linked is resolved first so that it has geometry to share.
  std::unordered_map<const MeshAttachment*, size_t> refOf;
  for (size_t i = 0; i < refs.size(); ++i) refOf.emplace(refs[i].mesh, i);
  enum : uint8_t { kOpen, kVisiting, kDone };
  std::vector<uint8_t> state(refs.size(), kOpen);
  std::vector<const MeshAttachment*> parents(refs.size(), nullptr);
  std::vector<size_t> chain;
  for (size_t first = 0; first < refs.size(); ++first) {
    chain.clear();
    // Stops at a parent that is already done, or at one that is not in refs and so has its own
    // geometry.
    for (size_t j = first; state[j] != kDone;) {
      const std::string where = "linked mesh " + Quote(refs[j].mesh->name);
      // Each finished walk leaves its whole chain done, so a visiting entry can only belong to the
      // present walk. That means a cycle, including a mesh that names itself as parent.
      if (state[j] == kVisiting) Fail("linked meshes are each other's parents (" + where + ")");
      state[j] = kVisiting;
      chain.push_back(j);
      parents[j] = &ParentOf(data, refs[j], where);
      const auto up = refOf.find(parents[j]);
      if (up == refOf.end()) break;
      j = up->second;
    }
    for (auto k = chain.rbegin(); k != chain.rend(); ++k) {
      const LinkedMeshRef& ref = refs[*k];
      const MeshAttachment* parent = parents[*k];
      MeshAttachment& m = *ref.mesh;
      // Charged before the copies are made, so an exhausted budget stops the load before the
      // memory is taken. Elements weigh 4 or 2 bytes, and UVs count twice: an unweighted quad with
      // 8 vertex floats, 8 UV floats, 6 triangle indexes and no edges costs (8 + 16) * 4 + 6 * 2 =
      // 108.
      budget.Charge((parent->bones.size() + parent->vertices.size() + parent->regionUVs.size() * 2) * 4 +
                    (parent->triangles.size() + parent->edges.size()) * 2);
      m.inheritDeform = ref.inheritDeform;
      // Points to the direct parent, even if that one is linked too; without inheritance the mesh
      // refers to itself.
      m.deformAttachment = ref.inheritDeform ? static_cast<const VertexAttachment*>(parent) : &m;
      m.parentMesh = parent;
      m.bones = parent->bones;
      m.vertices = parent->vertices;
      m.regionUVs = parent->regionUVs;
      m.triangles = parent->triangles;
      m.hullLength = parent->hullLength;
      m.worldVerticesLength = parent->worldVerticesLength;
      m.edges = parent->edges;
      m.width = parent->width;
      m.height = parent->height;
      // Has to follow the copy of regionUVs.
      m.UpdateUVs(data.spineVersion);
      state[*k] = kDone;
    }
  }
}

// Turns sparse slot offsets into a full list from draw position to slot index. With 4 slots and
// the single offset (0, +2), slot 0 goes to position 2 and slots 1, 2, 3 fill the gaps in order,
// giving 1, 2, 0, 3. An empty offset list yields the plain slot order.
std::vector<int> BuildDrawOrder(int slotCount, const std::vector<std::pair<int, int>>& offsets) {
  std::vector<int> order(size_t(slotCount), -1);
  std::vector<int> unchanged;
  unchanged.reserve(size_t(slotCount));
  int original = 0;
  for (const auto& [slot, offset] : offsets) {
    if (slot < 0 || slot >= slotCount) Fail("draw order slot index out of range");
    // original is already one past the last moved slot, so this also rejects a slot listed twice.
    if (slot < original) Fail("draw order offsets are not in slot order");
    while (original != slot) unchanged.push_back(original++);
    // Added in 64 bits so that an extreme offset fails the range check instead of overflowing. The
    // -1 test keeps two slots from landing on the same position.
    const long long pos = (long long)original + offset;
    if (pos < 0 || pos >= slotCount || order[size_t(pos)] != -1) Fail("draw order offset out of range");
    order[size_t(pos)] = original++;
  }
  while (original < slotCount) unchanged.push_back(original++);
  // Each moved slot took exactly one position, so the free positions and the unchanged slots are
  // equal in number and u cannot run below zero.
  size_t u = unchanged.size();
  for (int i = slotCount - 1; i >= 0; --i)
    if (order[size_t(i)] == -1) order[size_t(i)] = unchanged[--u];
  return order;
}

// Weighted vertices are stored in threes (x, y, weight) per bone influence, while a deform holds
// only x and y for each. Four influences make 12 stored floats and a deform length of 8.
int DeformLength(const VertexAttachment& a) {
  const int raw = int(a.vertices.size());
  return a.Weighted() ? raw / 3 * 2 : raw;
}

// For unweighted attachments, turns the offsets read from the file into absolute positions: a
// setup value of 10 with an offset of 2.5 becomes 12.5. A frame without vertices becomes the setup
// shape. Weighted frames stay as offsets. The frame must hold DeformLength floats.
void CompleteDeformFrame(const VertexAttachment& a, float* frame, bool hasVertices) {
  if (a.Weighted()) return;
  const size_t n = a.vertices.size();
  if (!hasVertices) {
    std::copy(a.vertices.begin(), a.vertices.end(), frame);
    return;
  }
  for (size_t i = 0; i < n; ++i) frame[i] += a.vertices[i];
}

// The number of floats per frame depends on type and version, so 3 frames of 2 entries reserve 6
// zeroed floats. The caller fills them in through the returned reference, which points into
// anim.timelines.
Timeline& AddTimeline(Animation& anim, TimelineType type, int target, size_t frameCount, SpineVersion version) {
  Timeline& t = anim.timelines.emplace_back();
  t.type = type;
  t.target = target;
  t.frameCount = int(frameCount);
  t.entries = LayoutOf(type, version).entries;
  t.frames.assign(frameCount * size_t(t.entries), 0.0f);
  return t;
}

// Packs kind and target into the single id used before 4.x; a kind of 4 on target 7 gives (4 <<
// 24) + 7 = 67108871. Rotate returns the bare target. Deform needs the attachment's id as well, so
// t.attachment must be set, and Event and DrawOrder have no target to add.
int PropertyId(const Timeline& t) {
  const int kind = int(t.type);
  switch (t.type) {
    case TimelineType::Rotate: return t.target;
    case TimelineType::Deform: return (kind << 27) + t.attachment->id + t.target;
    case TimelineType::Event:
    case TimelineType::DrawOrder: return kind << 24;
    default: return (kind << 24) + t.target;
  }
}

namespace {

// Bit values in the order of the 4.x property kinds; only equality matters.
enum PropertyKind4 : int64_t {
  kRotate = 1,
  kX = 1 << 1,
  kY = 1 << 2,
  kScaleX = 1 << 3,
  kScaleY = 1 << 4,
  kShearX = 1 << 5,
  kShearY = 1 << 6,
  kInherit = 1 << 7,
  kRgb = 1 << 8,
  kAlpha = 1 << 9,
  kRgb2 = 1 << 10,
  kAttachment = 1 << 11,
  kDeform = 1 << 12,
  kEvent = 1 << 13,
  kDrawOrder = 1 << 14,
  kIk = 1 << 15,
  kTransform = 1 << 16,
  kPathPosition = 1 << 17,
  kPathSpacing = 1 << 18,
  kPathMix = 1 << 19,
  kPhysicsInertia = 1 << 20,  // the seven physics values follow in timeline order
  kPhysicsReset = 1 << 27,
  kSequence = 1 << 28,
};

// Gives a timeline one id per value it drives, so that timelines of different types can be seen to
// overlap: Translate and TranslateX on the same bone share the kX id.
void SetPropertyIds4(Timeline& t) {
  using T = TimelineType;
  const int64_t target = t.target;
  int n = 0;
  // Kind goes in the upper 32 bits and id in the lower: kX on bone 5 is (2 << 32) + 5 =
  // 8589934597. The mask keeps the sign bits of a negative id from overwriting the kind.
  const auto add = [&](int64_t kind, int64_t id) { t.propertyIds[n++] = kind << 32 | (id & 0xFFFFFFFF); };
  switch (t.type) {
    case T::Rotate: add(kRotate, target); break;
    case T::Translate: add(kX, target), add(kY, target); break;
    case T::TranslateX: add(kX, target); break;
    case T::TranslateY: add(kY, target); break;
    case T::Scale: add(kScaleX, target), add(kScaleY, target); break;
    case T::ScaleX: add(kScaleX, target); break;
    case T::ScaleY: add(kScaleY, target); break;
    case T::Shear: add(kShearX, target), add(kShearY, target); break;
    case T::ShearX: add(kShearX, target); break;
    case T::ShearY: add(kShearY, target); break;
    case T::Inherit: add(kInherit, 0); break;  // the editor's runtime leaves the bone out
    case T::Color: add(kRgb, target), add(kAlpha, target); break;
    case T::Rgb: add(kRgb, target); break;
    case T::Alpha: add(kAlpha, target); break;
    case T::TwoColor: add(kRgb, target), add(kAlpha, target), add(kRgb2, target); break;
    case T::Rgb2: add(kRgb, target), add(kRgb2, target); break;
    case T::Attachment: add(kAttachment, target); break;
    // Slot and attachment share the lower half: slot 3 with attachment id 9 gives 3 * 65536 + 9 =
    // 196617.
    case T::Deform: add(kDeform, target << 16 | t.attachment->id); break;
    case T::Sequence: {
      const Sequence* seq = SequenceOf(t.sequenceAttachment);
      add(kSequence, target << 16 | (seq ? seq->id : 0));
      break;
    }
    case T::Event: add(kEvent, 0); break;
    case T::DrawOrder: add(kDrawOrder, 0); break;
    case T::IkConstraint: add(kIk, target); break;
    case T::TransformConstraint: add(kTransform, target); break;
    case T::PathConstraintPosition: add(kPathPosition, target); break;
    case T::PathConstraintSpacing: add(kPathSpacing, target); break;
    case T::PathConstraintMix: add(kPathMix, target); break;
    case T::PhysicsReset: add(kPhysicsReset, 0); break;
    // The shift needs the physics value types to be consecutive in TimelineType, in the same order
    // as the kind bits. Any type without a case above lands here too, so a new timeline type needs
    // its own case.
    default: {
      // Physics values; a global one (-1) spreads into all bits, as in the editor's runtime.
      const int64_t kind = kPhysicsInertia << (int(t.type) - int(T::PhysicsInertia));
      t.propertyIds[n++] = target < 0 ? -1 : (kind << 32 | target);
    }
  }
  t.propertyIdCount = n;
}

}  // namespace

// Ids are built from each timeline's target and attachment, so those must be final by now. Lines
// from 4.x on fill the id list, older ones the single id.
void FinishAnimation(Animation& anim, SpineVersion version) {
  float duration = 0;
  for (Timeline& t : anim.timelines) {
    if (IsV4(version))
      SetPropertyIds4(t);
    else
      t.propertyId = PropertyId(t);
    // Looks only at the last frame, which relies on frame times rising within a timeline.
    // Timelines without frames add nothing, and an animation with none lasts 0.
    if (t.frameCount > 0) duration = std::max(duration, t.FrameTime(t.frameCount - 1));
  }
  anim.duration = duration;
}

// Returns nothing for a string it cannot place. "4.2.17" reads as 4 and 2 and gives V42, while
// "4.10" yields a minor of 10 and matches no line.
std::optional<SpineVersion> LineOfVersion(std::string_view v) {
  // The first two numbers; "4.10" is not "4.1".
  const auto number = [&](size_t& i) {
    // -1 marks a missing number, so "3." is not taken for 3.0. Reading stops once the value
    // reaches 1000, which keeps a long run of digits from overflowing.
    long n = -1;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9' && n < 1000; ++i) n = (n < 0 ? 0 : n * 10) + (v[i] - '0');
    return n;
  };
  size_t i = 0;
  const long major = number(i);
  if (i >= v.size() || v[i] != '.') return std::nullopt;
  ++i;
  const long minor = number(i);
  // The minor number must end the string or be followed by a dot, so "4.2-beta" is refused.
  if (i < v.size() && v[i] != '.') return std::nullopt;
  if (major == 3 && minor >= 0 && minor <= 7) return SpineVersion::V37;  // earlier 3.x files read as 3.7 ones
  if (major == 3 && minor == 8) return SpineVersion::V38;
  if (major == 4 && minor == 0) return SpineVersion::V40;
  if (major == 4 && minor == 1) return SpineVersion::V41;
  if (major == 4 && minor == 2) return SpineVersion::V42;
  return std::nullopt;
}

void RefuseVersion(std::string_view version) {
  Fail("unsupported skeleton version " + Quote(version) + " (this build reads Spine " + kReadVersions + ")");
}

// The one refused release is tested first because LineOfVersion would otherwise place it on the
// 3.8 line.
SpineVersion LineToRead(std::string_view version) {
  if (version == "3.8.75")
    Fail("skeleton exported with version 3.8.75, which is not supported (a beta with its own format; this "
         "build reads Spine " + std::string(kReadVersions) + ")");
  const std::optional<SpineVersion> line = LineOfVersion(version);
  if (!line) RefuseVersion(version);
  return *line;
}

namespace {

// Two lanes, (time, value): each lane's single-precision steps are the scalar ones, so the
// samples are bit for bit what stepping the two numbers one by one gives.
using Pair = float __attribute__((vector_size(8)));

// Forward differencing from the first sample; `curves` was reserved from the declared
// bezier count, so the append normally copies without growing.
void AppendSamples(std::vector<float>& curves, Pair p, Pair d, Pair dd, Pair ddd) {
  // p comes in as the first sample to store, not as the starting key. Each round writes one time
  // and value pair, so kBezierSize4 has to be even.
  float out[kBezierSize4];
  for (int k = 0; k < kBezierSize4; k += 2) {
    std::memcpy(out + k, &p, sizeof p);
    // The order matters: d takes the old dd before dd itself moves on, as the differences of a
    // cubic require.
    d += dd;
    dd += ddd;
    p += d;
  }
  curves.insert(curves.end(), out, out + kBezierSize4);
}

// g++ 12's block vectoriser packs the double steps below and then uses a double where
// the source rounds it to float first, which moves about one sample in ten by an ulp or
// two; the samples must round as written.
#if defined(__GNUC__) && !defined(__clang__)
#define KSPINE_ROUND_AS_WRITTEN __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define KSPINE_ROUND_AS_WRITTEN
#endif

}  // namespace

// Samples a cubic at steps of one tenth by forward differences; the 0.3, 0.03 and 0.006 are 3h,
// 3h² and 6h³ for h = 0.1. With times 0, 0, 1, 1 for start, handles and end, tmpx is 0.03, dddx is
// -0.012 and dx is 0.03 - 0.002 = 0.028, which is the curve's time at a tenth.
KSPINE_ROUND_AS_WRITTEN void AddBezier4(Timeline& t, int frame, int value, float time1, float value1, float cx1, float cy1, float cx2,
                float cy2, float time2, float value2) {
  // The double constants round as in the editor's runtime.
  const float tmpx = float(double(time1 - cx1 * 2 + cx2) * 0.03);
  const float tmpy = float(double(value1 - cy1 * 2 + cy2) * 0.03);
  const float dddx = float(double((cx1 - cx2) * 3 - time1 + time2) * 0.006);
  const float dddy = float(double((cy1 - cy2) * 3 - value1 + value2) * 0.006);
  const float dx = float(double(cx1 - time1) * 0.3 + double(tmpx) + double(dddx) * 0.16666667);
  const float dy = float(double(cy1 - value1) * 0.3 + double(tmpy) + double(dddy) * 0.16666667);
  // The entry is the index of the frame's first sample plus 2, so it must be taken before the
  // append: with 10 floats in curves it becomes 12. Further values of the same frame only append,
  // so they must follow value 0 directly and in order. The per-frame entries must already exist.
  if (value == 0) t.curves[size_t(frame)] = float(2 + t.curves.size());
  const Pair ddd{dddx, dddy};
  AppendSamples(t.curves, Pair{time1 + dx, value1 + dy}, Pair{dx, dy}, Pair{tmpx, tmpy} * 2 + ddd, ddd);
}

// The same sampling for a curve whose value runs from 0 to 1 as a share of the way between two
// keys, while time stays absolute. There is one such curve per frame, so the entry is always
// written.
KSPINE_ROUND_AS_WRITTEN void AddPercentBezier4(Timeline& t, int frame, float time1, float cx1, float cy1, float cx2,
                                                float cy2, float time2) {
  const float tmpx = float(double(time1 - cx1 * 2 + cx2) * 0.03);
  const float tmpy = float(double(cy2) * 0.03 - double(cy1) * 0.06);
  const float dddx = float(double((cx1 - cx2) * 3 - time1 + time2) * 0.006);
  // This is the general formula with start 0 and end 1, divided through by 3. Handles of 0 and 1
  // give (-1 + 0.33333333) * 0.018, about -0.012.
  const float dddy = float((double(cy1 - cy2) + 0.33333333) * 0.018);
  const float dx = float(double(cx1 - time1) * 0.3 + double(tmpx) + double(dddx) * 0.16666667);
  const float dy = float(double(cy1) * 0.3 + double(tmpy) + double(dddy) * 0.16666667);
  t.curves[size_t(frame)] = float(2 + t.curves.size());
  const Pair ddd{dddx, dddy};
  AppendSamples(t.curves, Pair{time1 + dx, dy}, Pair{dx, dy}, Pair{tmpx, tmpy} * 2 + ddd, ddd);
}

}  // namespace kspine::detail

namespace kspine {

// ownLoader_ is declared before loader_ and so is initialised first; swapping the two members
// would make loader_ read an unset pointer. A reader built from a caller's loader leaves
// ownLoader_ empty, and that loader has to outlive the reader's use of it.
SkeletonReader::SkeletonReader(const Atlas& atlas)
    : ownLoader_(std::make_unique<AtlasAttachmentLoader>(atlas)), loader_(ownLoader_.get()) {}

SkeletonReader::~SkeletonReader() = default;

}  // namespace kspine
