#include "SkeletonReading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kspine::detail {

void Fail(std::string message) { throw ReadError{std::move(message)}; }

float CheckFinite(float v, const char* what) {
  if (!std::isfinite(v)) Fail(std::string("not a finite number in ") + what);
  return v;
}

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string FormatNumber(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", double(v));
  return buf;
}

std::string Describe(const Place& where) {
  return "skin " + Quote(where.skin) + ", slot " + Quote(where.slot) + ", attachment " + Quote(where.key);
}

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

void SetRegion(AttachmentLoader& loader, RegionAttachment& a, const Place& where) {
  const AtlasRegion& r = FindRegion(loader, a.path, where);
  a.region = &r;
  a.regionOffsetX = float(r.offsetX);
  a.regionOffsetY = float(r.offsetY);
  a.regionWidth = float(r.width);
  a.regionHeight = float(r.height);
  a.regionOriginalWidth = float(r.originalWidth);
  a.regionOriginalHeight = float(r.originalHeight);
  a.SetUVs(r.u, r.v, r.u2, r.v2, r.rotate);
}

void SetRegion(AttachmentLoader& loader, MeshAttachment& a, const Place& where) {
  const AtlasRegion& r = FindRegion(loader, a.path, where);
  a.region = &r;
  a.regionU = r.u;
  a.regionV = r.v;
  a.regionU2 = r.u2;
  a.regionV2 = r.v2;
  a.regionRotate = r.rotate;
  a.regionDegrees = r.degrees;
  a.regionOffsetX = float(r.offsetX);
  a.regionOffsetY = float(r.offsetY);
  a.regionWidth = float(r.width);
  a.regionHeight = float(r.height);
  a.regionOriginalWidth = float(r.originalWidth);
  a.regionOriginalHeight = float(r.originalHeight);
}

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
    const int n = a.bones[i++];
    for (int k = 0; k < n; ++k, ++i)
      if (a.bones[i] < 0 || a.bones[i] >= boneCount)
        Fail("vertex bone index " + std::to_string(a.bones[i]) + " out of range (" + Describe(where) + ")");
  }
}

void ResolveLinkedMeshes(SkeletonData& data, std::vector<LinkedMeshRef>& refs, ExpansionBudget& budget) {
  for (LinkedMeshRef& ref : refs) {
    const std::string where = "linked mesh " + Quote(ref.mesh->name);
    const Skin* skin = ref.skin ? data.FindSkin(*ref.skin) : data.defaultSkin;
    if (!skin) Fail("skin not found: " + Quote(ref.skin ? *ref.skin : "default") + " (" + where + ")");
    const Attachment* p = skin->GetAttachment(ref.slot, ref.parent);
    if (!p || (p->type != AttachmentType::Mesh && p->type != AttachmentType::LinkedMesh))
      Fail("parent mesh not found: " + Quote(ref.parent) + " (" + where + ")");
    const auto* parent = static_cast<const MeshAttachment*>(p);
    MeshAttachment& m = *ref.mesh;
    budget.Charge((parent->bones.size() + parent->vertices.size() + parent->regionUVs.size() * 2) * 4 +
                  (parent->triangles.size() + parent->edges.size()) * 2);
    m.inheritDeform = ref.inheritDeform;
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
    m.UpdateUVs(data.spineVersion);
  }
}

std::vector<int> BuildDrawOrder(int slotCount, const std::vector<std::pair<int, int>>& offsets) {
  std::vector<int> order(size_t(slotCount), -1);
  std::vector<int> unchanged;
  unchanged.reserve(size_t(slotCount));
  int original = 0;
  for (const auto& [slot, offset] : offsets) {
    if (slot < 0 || slot >= slotCount) Fail("draw order slot index out of range");
    if (slot < original) Fail("draw order offsets are not in slot order");
    while (original != slot) unchanged.push_back(original++);
    const long long pos = (long long)original + offset;
    if (pos < 0 || pos >= slotCount || order[size_t(pos)] != -1) Fail("draw order offset out of range");
    order[size_t(pos)] = original++;
  }
  while (original < slotCount) unchanged.push_back(original++);
  size_t u = unchanged.size();
  for (int i = slotCount - 1; i >= 0; --i)
    if (order[size_t(i)] == -1) order[size_t(i)] = unchanged[--u];
  return order;
}

int DeformLength(const VertexAttachment& a) {
  const int raw = int(a.vertices.size());
  return a.Weighted() ? raw / 3 * 2 : raw;
}

void CompleteDeformFrame(const VertexAttachment& a, float* frame, bool hasVertices) {
  if (a.Weighted()) return;
  const size_t n = a.vertices.size();
  if (!hasVertices) {
    std::copy(a.vertices.begin(), a.vertices.end(), frame);
    return;
  }
  for (size_t i = 0; i < n; ++i) frame[i] += a.vertices[i];
}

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

void FinishAnimation(Animation& anim) {
  float duration = 0;
  for (Timeline& t : anim.timelines) {
    t.propertyId = PropertyId(t);
    if (t.frameCount > 0) duration = std::max(duration, t.FrameTime(t.frameCount - 1));
  }
  anim.duration = duration;
}

}  // namespace kspine::detail
