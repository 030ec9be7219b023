/*
 * Turns a skeleton's local poses into world matrices and those into vertex positions, following
 * the rules of several runtime versions. The Skeleton constructor builds bones, slots and
 * constraints that point at one another inside vectors, then UpdateCache arranges bones and
 * constraints into one ordered list. UpdateWorldTransform walks that list each frame, so a bone's
 * parent and a constraint's inputs are computed before they are read; afterwards
 * ComputeWorldVertices can use the matrices. The sorted flags steer the ordering, and a bone may
 * be queued again after a constraint has moved its parent. Which bones and constraints are active
 * can depend on the skin, so outside 3.7 a skin change rebuilds the list.
 */
#include "Skeleton.h"

#include <algorithm>

#include "SkeletonReading.h"
#include "SpineMath.h"

namespace kspine {

// ---------------------------------------------------------------------------------------
// Bone

Bone::Bone(const BoneData& data_, Skeleton& skeleton_, Bone* parent_)
    : data(data_), skeleton(skeleton_), parent(parent_) {
  SetToSetupPose();
}

void Bone::SetToSetupPose() {
  // Copies only the pose part of the data; the world matrix keeps its old values until the next
  // world update.
  static_cast<BonePose&>(*this) = data;
  inherit = data.transformMode;
}

// Builds the world matrix from a local pose and records that pose as the applied one. The columns
// (a, c) and (b, d) are the bone's x and y axes in world space. An unsheared root turned by 90
// degrees at scale 1 under an unscaled skeleton gets a = 0, b = -1, c = 1, d = 0.
void Bone::UpdateWorldTransformWith(float x_, float y_, float rot, float sclX, float sclY, float shrX,
                                    float shrY) {
  applied = {x_, y_, rot, sclX, sclY, shrX, shrY};
  appliedValid = true;

  const float sx = skeleton.scaleX, sy = skeleton.scaleY;
  // The skeleton's own scale and position enter at the root and reach the other bones through
  // their parents.
  if (!parent) {
    const float rx = rot + shrX, ry = rot + 90 + shrY;
    a = CosDeg(rx) * sclX * sx;
    b = CosDeg(ry) * sclY * sx;
    c = SinDeg(rx) * sclX * sy;
    d = SinDeg(ry) * sclY * sy;
    worldX = x_ * sx + skeleton.x;
    worldY = y_ * sy + skeleton.y;
    return;
  }

  float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
  // The position goes through the parent's full matrix in every mode; the modes differ only in how
  // the axes are inherited.
  worldX = pa * x_ + pb * y_ + parent->worldX;
  worldY = pc * x_ + pd * y_ + parent->worldY;

  switch (inherit) {
    case TransformMode::Normal: {
      const float ry = rot + 90 + shrY;
      const float la = CosDeg(rot + shrX) * sclX, lb = CosDeg(ry) * sclY;
      const float lc = SinDeg(rot + shrX) * sclX, ld = SinDeg(ry) * sclY;
      a = pa * la + pb * lc;
      b = pa * lb + pb * ld;
      c = pc * la + pd * lc;
      d = pc * lb + pd * ld;
      // Returning here skips the scaling at the end: the parent's matrix already contains the
      // skeleton scale, which would otherwise count twice.
      return;
    }
    case TransformMode::OnlyTranslation: {
      const float ry = rot + 90 + shrY;
      a = CosDeg(rot + shrX) * sclX;
      b = CosDeg(ry) * sclY;
      c = SinDeg(rot + shrX) * sclX;
      d = SinDeg(ry) * sclY;
      break;
    }
    case TransformMode::NoRotationOrReflection: {
      float s = pa * pa + pc * pc, prx;
      if (s > 0.0001f) {
        // Rebuilds the parent's y axis at right angles to its x axis with the same area, dropping
        // shear, and the absolute value drops reflection. An unrotated parent scaled by 2 and 3
        // gives s = 6 / 4 = 1.5 and pd = 2 * 1.5 = 3.
        s = Abs(pa * pd - pb * pc) / s;
        if (!skeleton.IsV37()) {
          pa /= skeleton.scaleX;
          pc /= skeleton.scaleY;
        }
        pb = pc * s;
        pd = pa * s;
        prx = Atan2(pc, pa) * kRadDeg;
      } else {
        // The parent's x axis has collapsed, so its rotation is taken from the y axis instead.
        pa = 0;
        pc = 0;
        prx = 90 - Atan2(pd, pb) * kRadDeg;
      }
      const float rx = rot + shrX - prx, ry = rot + shrY - prx + 90;
      const float la = CosDeg(rx) * sclX, lb = CosDeg(ry) * sclY;
      const float lc = SinDeg(rx) * sclX, ld = SinDeg(ry) * sclY;
      a = pa * la - pb * lc;
      b = pa * lb - pb * ld;
      c = pc * la + pd * lc;
      d = pc * lb + pd * ld;
      break;
    }
    case TransformMode::NoScale:
    case TransformMode::NoScaleOrReflection: {
      // The bone's rotation goes into the parent's direction first, then the result is brought to
      // length 1 to remove the scale. That is why only shear and scale remain in the local matrix
      // below.
      const float cs = CosDeg(rot), sn = SinDeg(rot);
      float za = (pa * cs + pb * sn) / sx;
      float zc = (pc * cs + pd * sn) / sy;
      float s = Sqrt(za * za + zc * zc);
      if (s > 0.00001f) s = 1 / s;
      za *= s;
      zc *= s;
      s = Sqrt(za * za + zc * zc);
      // NoScale keeps a parent's reflection by flipping the y axis. A mirrored skeleton scale also
      // makes the determinant negative, so that part is discounted; it is applied at the end.
      if (inherit == TransformMode::NoScale && (pa * pd - pb * pc < 0) != ((sx < 0) != (sy < 0)))
        s = -s;
      const float r = kPi / 2 + Atan2(zc, za);
      const float zb = std::cos(r) * s, zd = std::sin(r) * s;
      const float la = CosDeg(shrX) * sclX, lb = CosDeg(90 + shrY) * sclY;
      const float lc = SinDeg(shrX) * sclX, ld = SinDeg(90 + shrY) * sclY;
      a = za * la + zb * lc;
      b = za * lb + zb * ld;
      c = zc * la + zd * lc;
      d = zc * lb + zd * ld;
      break;
    }
  }
  // The modes that break out of the switch left out the skeleton scale, so it is applied here.
  a *= sx;
  b *= sx;
  c *= sy;
  d *= sy;
}

namespace {

// The applied rotation, scale and shear of the local matrix (ra, rb, rc, rd); 4.2 flips the
// shear's sign.
[[gnu::always_inline]] inline void SetAppliedFromLocal(BonePose& applied, float ra, float rb, float rc, float rd,
                                                       bool negateShear) {
  // All shear is put on the y axis. The determinant carries the sign into scaleY, so a reflection
  // appears as a negative y scale. With ra = 0, rb = -3, rc = 2 and rd = 0 the result is scale 2
  // by 3, rotation 90 and no shear.
  applied.shearX = 0;
  applied.scaleX = Sqrt(ra * ra + rc * rc);
  if (applied.scaleX > 0.0001f) {
    const float det = ra * rd - rb * rc;
    applied.scaleY = det / applied.scaleX;
    const float shear = Atan2(ra * rb + rc * rd, det) * kRadDeg;
    applied.shearY = negateShear ? -shear : shear;
    applied.rotation = Atan2(rc, ra) * kRadDeg;
  } else {
    // Without an x axis to measure, rotation and scale come from the y axis, and the division by
    // scaleX is avoided.
    applied.scaleX = 0;
    applied.scaleY = Sqrt(rb * rb + rd * rd);
    applied.shearY = 0;
    applied.rotation = 90 - Atan2(rd, rb) * kRadDeg;
  }
}

}  // namespace

// Works back from the world matrix to the local pose that would produce it. It is needed after
// something has written the world matrix directly, as the path and physics constraints do, because
// the applied pose would otherwise be out of date.
void Bone::UpdateAppliedTransform() {
  appliedValid = true;
  if (!parent) {
    // 4.x keeps the skeleton's position out of the root's applied pose.
    applied.x = skeleton.IsV4() ? worldX - skeleton.x : worldX;
    applied.y = skeleton.IsV4() ? worldY - skeleton.y : worldY;
    applied.rotation = Atan2(c, a) * kRadDeg;
    applied.scaleX = Sqrt(a * a + c * c);
    applied.scaleY = Sqrt(b * b + d * d);
    applied.shearX = 0;
    applied.shearY = Atan2(a * b + c * d, a * d - b * c) * kRadDeg;
    return;
  }
  if (skeleton.Line() == SpineVersion::V42) {
    UpdateAppliedTransform42();
    return;
  }
  const float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
  // The parent's inverse matrix takes world values back to local ones. Under an unrotated parent
  // at x = 10 with scale 2, a bone at world x 30 gets 20 * 2 / 4 = 10.
  const float pid = 1 / (pa * pd - pb * pc);
  const float dx = worldX - parent->worldX, dy = worldY - parent->worldY;
  applied.x = dx * pd * pid - dy * pb * pid;
  applied.y = dy * pa * pid - dx * pc * pid;
  const float ia = pid * pd, id = pid * pa, ib = pid * pb, ic = pid * pc;
  SetAppliedFromLocal(applied, ia * a - ib * c, ia * b - ib * d, id * c - ic * a, id * d - ic * b, false);
}


// 4.2 takes the inherit mode into account and flips the sign of the applied shear.
void Bone::UpdateAppliedTransform42() {
  float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
  float pid = 1 / (pa * pd - pb * pc);
  float ia = pd * pid, ib = pb * pid, ic = pc * pid, id = pa * pid;
  const float dx = worldX - parent->worldX, dy = worldY - parent->worldY;
  applied.x = dx * ia - dy * ib;
  applied.y = dy * id - dx * ic;
  float ra, rb, rc, rd;
  // In this mode the axes never went through the parent's matrix, so they are already local.
  if (inherit == TransformMode::OnlyTranslation) {
    ra = a;
    rb = b;
    rc = c;
    rd = d;
  } else {
    const float sx = skeleton.scaleX, sy = skeleton.scaleY;
    // These modes used an altered parent matrix in UpdateWorldTransformWith, so it is rebuilt here
    // before it is inverted. The position was computed first because it used the parent's real
    // matrix.
    switch (inherit) {
      case TransformMode::NoRotationOrReflection: {
        const float s = Abs(pa * pd - pb * pc) / (pa * pa + pc * pc);
        const float sa = pa / sx, sc = pc / sy;
        pb = -sc * s * sx;
        pd = sa * s * sy;
        pid = 1 / (pa * pd - pb * pc);
        ia = pd * pid;
        ib = pb * pid;
        break;
      }
      case TransformMode::NoScale:
      case TransformMode::NoScaleOrReflection: {
        const float r = rotation * kDegRad, cs = std::cos(r), sn = std::sin(r);
        pa = (pa * cs + pb * sn) / sx;
        pc = (pc * cs + pd * sn) / sy;
        float s = Sqrt(pa * pa + pc * pc);
        if (double(s) > 0.00001) s = 1 / s;
        pa *= s;
        pc *= s;
        s = Sqrt(pa * pa + pc * pc);
        if (inherit == TransformMode::NoScale && (pid < 0) != ((sx < 0) != (sy < 0))) s = -s;
        const float q = kPi / 2 + Atan2(pc, pa);
        pb = std::cos(q) * s;
        pd = std::sin(q) * s;
        pid = 1 / (pa * pd - pb * pc);
        ia = pd * pid;
        ib = pb * pid;
        ic = pc * pid;
        id = pa * pid;
        break;
      }
      default: break;
    }
    ra = ia * a - ib * c;
    rb = ia * b - ib * d;
    rc = id * c - ic * a;
    rd = id * d - ic * b;
  }
  SetAppliedFromLocal(applied, ra, rb, rc, rd, true);
}

// Inverts the bone's matrix, so the bone must have a nonzero determinant. LocalToWorld is the
// opposite conversion.
void Bone::WorldToLocal(float wx, float wy, float& lx, float& ly) const {
  const float inv = 1 / (a * d - b * c);
  const float px = wx - worldX, py = wy - worldY;
  lx = px * d * inv - py * b * inv;
  ly = py * a * inv - px * c * inv;
}

void Bone::LocalToWorld(float lx, float ly, float& wx, float& wy) const {
  wx = lx * a + ly * b + worldX;
  wy = lx * c + ly * d + worldY;
}

// Turns both axes about the bone's origin, leaving its world position alone. The applied pose no
// longer matches and is marked so.
void Bone::RotateWorld(float degrees) {
  const float cs = CosDeg(degrees), sn = SinDeg(degrees);
  // The old values are copied first because c and d need the a and b from before the turn.
  const float a0 = a, b0 = b, c0 = c, d0 = d;
  a = cs * a0 - sn * c0;
  b = cs * b0 - sn * d0;
  c = sn * a0 + cs * c0;
  d = sn * b0 + cs * d0;
  appliedValid = false;
}

// ---------------------------------------------------------------------------------------
// Slot

Slot::Slot(const SlotData& data_, Bone& bone_) : data(data_), bone(bone_) {}

// Setting the attachment already in place changes nothing, so its deform, start time and sequence
// frame survive. A real change restarts them; a sequenceIndex of -1 makes SequenceRegion fall back
// to the setup frame.
void Slot::SetAttachment(const Attachment* att) {
  if (att == attachment) return;
  const Skeleton& sk = bone.skeleton;
  // 4.x keeps deform that also drives the new attachment (linked meshes).
  if (!sk.IsV4() || !DeformCarriesOver(attachment, att)) deformCount = 0;
  attachment = att;
  attachmentTime = sk.time;
  sequenceIndex = -1;
}

// Two different attachments share deform only if both have vertices and name the same
// deformAttachment. The type checks must come before the casts.
bool Slot::DeformCarriesOver(const Attachment* from, const Attachment* to) {
  if (from == to) return true;
  if (!from || !to || !from->IsVertexAttachment() || !to->IsVertexAttachment()) return false;
  return static_cast<const VertexAttachment*>(from)->deformAttachment ==
         static_cast<const VertexAttachment*>(to)->deformAttachment;
}

// Returns room for count floats. Growing clears the whole buffer to zero, but a buffer already
// large enough keeps its old contents. deformCount isn't changed here; while it is zero,
// ComputeWorldVertices ignores the buffer.
float* Slot::EnsureDeform(int count) {
  if (deformCount < count && static_cast<int>(deform.size()) < count) deform.assign(size_t(count), 0.0f);
  return deform.data();
}

void Slot::SetToSetupPose() {
  color = data.color;
  if (data.hasDarkColor) darkColor = data.darkColor;
  if (!data.attachmentName) {
    SetAttachment(nullptr);
    return;
  }
  const Attachment* att = bone.skeleton.GetAttachment(data.index, *data.attachmentName);
  // A missing setup attachment leaves the deform list alone, as the reference does.
  attachment = nullptr;
  // As the attachment was cleared just before, this counts as a change even when the setup
  // attachment was already shown, so deform, time and sequence start over.
  SetAttachment(att);
}

// ---------------------------------------------------------------------------------------
// Constraints (instance state; the solvers live in Constraints.cpp and PathConstraint.cpp)

namespace {
// The returned pointers aim into the skeleton's bone vector, so all bones must exist before
// constraints are built, and the vector must not grow afterwards.
std::vector<Bone*> ResolveBones(const std::vector<int>& indexes, Skeleton& sk) {
  std::vector<Bone*> out;
  out.reserve(indexes.size());
  for (int i : indexes) out.push_back(&sk.bones[size_t(i)]);
  return out;
}
}  // namespace

IkConstraint::IkConstraint(const IkConstraintData& d, Skeleton& sk)
    : ConstraintOf(d, ResolveBones(d.bones, sk), &sk.bones[size_t(d.target)]),
      LineSolved(SolverFor(sk.Line())) {}

TransformConstraint::TransformConstraint(const TransformConstraintData& d, Skeleton& sk)
    : ConstraintOf(d, ResolveBones(d.bones, sk), &sk.bones[size_t(d.target)]),
      LineSolved(SolverFor(sk.Line())) {}

// Unlike the IK and transform constraints, a path constraint targets a slot, since the path is
// whatever attachment that slot shows.
PathConstraint::PathConstraint(const PathConstraintData& d, Skeleton& sk)
    : ConstraintOf(d, ResolveBones(d.bones, sk), &sk.slots[size_t(d.target)]) {}

PhysicsConstraint::PhysicsConstraint(const PhysicsConstraintData& d, Skeleton& sk)
    : PhysicsConstraintPose(d), data(d), bone(&sk.bones[size_t(d.bone)]) {}

// ---------------------------------------------------------------------------------------
// Skeleton

Skeleton::Skeleton(const SkeletonData& d) : data(d) {
  // Reserving is required, not just faster: children and slots keep the addresses of bones, and a
  // growing vector would move them. A parent must also come before its children in the data, as
  // its address is taken while the vector is being filled.
  bones.reserve(d.bones.size());
  for (const BoneData& bd : d.bones) {
    Bone* parent = bd.parent >= 0 ? &bones[size_t(bd.parent)] : nullptr;
    bones.emplace_back(bd, *this, parent);
    if (parent) parent->children.push_back(&bones.back());
  }
  // The slots need the same reservation, as drawOrder and the path constraints store their
  // addresses.
  slots.reserve(d.slots.size());
  for (const SlotData& sd : d.slots) slots.emplace_back(sd, bones[size_t(sd.bone)]);
  drawOrder.reserve(slots.size());
  for (Slot& s : slots) {
    drawOrder.push_back(&s);
    s.SetToSetupPose();
  }
  ikConstraints.reserve(d.ikConstraints.size());
  for (const IkConstraintData& cd : d.ikConstraints) ikConstraints.emplace_back(cd, *this);
  transformConstraints.reserve(d.transformConstraints.size());
  for (const TransformConstraintData& cd : d.transformConstraints) transformConstraints.emplace_back(cd, *this);
  pathConstraints.reserve(d.pathConstraints.size());
  for (const PathConstraintData& cd : d.pathConstraints) pathConstraints.emplace_back(cd, *this);
  physicsConstraints.reserve(d.physicsConstraints.size());
  for (const PhysicsConstraintData& cd : d.physicsConstraints) physicsConstraints.emplace_back(cd, *this);
  // Comes last because it reads every bone and constraint.
  UpdateCache();
}

Bone* Skeleton::FindBone(std::string_view name) {
  int i = data.FindBone(name);
  return i < 0 ? nullptr : &bones[size_t(i)];
}

const Attachment* Skeleton::GetAttachment(int slotIndex, std::string_view name) const {
  // The current skin wins; the default skin only fills in what it lacks.
  if (skin) {
    if (const Attachment* a = skin->GetAttachment(slotIndex, name)) return a;
  }
  if (data.defaultSkin) return data.defaultSkin->GetAttachment(slotIndex, name);
  return nullptr;
}

void Skeleton::SetBonesToSetupPose() {
  for (Bone& b : bones) b.SetToSetupPose();
  for (IkConstraint& c : ikConstraints) c.SetToSetupPose();
  for (TransformConstraint& c : transformConstraints) c.SetToSetupPose();
  for (PathConstraint& c : pathConstraints) c.SetToSetupPose();
  // The simulation itself runs on; only its settings return to the setup values.
  for (PhysicsConstraint& c : physicsConstraints) c.SetToSetupPose();
}

void Skeleton::SetSlotsToSetupPose() {
  // Timelines or callers may have reordered the slots, so the draw order returns to the slots' own
  // order.
  for (size_t i = 0; i < slots.size(); ++i) drawOrder[i] = &slots[i];
  for (Slot& s : slots) s.SetToSetupPose();
}

void Skeleton::SetToSetupPose() {
  SetBonesToSetupPose();
  SetSlotsToSetupPose();
}

void Skeleton::SetSkin(const Skin* newSkin) {
  const bool v37 = IsV37();
  // 3.7 goes through the swap even for the same skin; the other lines stop here.
  if (!v37 && newSkin == skin) return;
  if (newSkin) {
    if (skin) {
      // Re-attach what the old skin put on the slots from the new skin.
      for (auto it = skin->entries.rbegin(); it != skin->entries.rend(); ++it) {
        Slot& slot = slots[size_t(it->slot)];
        // Only slots that still show the old skin's attachment are switched, so an attachment set
        // from elsewhere stays. Where the new skin has no entry for the key, the old attachment
        // stays too.
        if (slot.attachment == it->attachment) {
          if (const Attachment* a = newSkin->GetAttachment(it->slot, it->key)) slot.SetAttachment(a);
        }
      }
    } else {
      // With no skin before, there is nothing to swap, so the slots' setup attachment names are
      // looked up in the new skin.
      for (Slot& slot : slots) {
        if (!slot.data.attachmentName) continue;
        if (const Attachment* a = newSkin->GetAttachment(slot.data.index, *slot.data.attachmentName))
          slot.SetAttachment(a);
      }
    }
  }
  // Passing null only clears the skin and leaves the attachments on the slots. The pointer is
  // stored, so the skin must live as long as it is set.
  skin = newSkin;
  if (!v37) UpdateCache();
}

// ---------------------------------------------------------------------------------------
// Update order

void Skeleton::SortBone(Bone* bone) {
  // Queues the parents first and then the bone, at most once while the flag is set. UpdateCache
  // presets the flag on inactive bones, which keeps them out of the list.
  if (bone->sorted) return;
  if (bone->parent) SortBone(bone->parent);
  bone->sorted = true;
  cache_.push_back({ItemKind::Bone, bone});
}

void Skeleton::SortReset(const std::vector<Bone*>& list) {
  // Releases the bones in the list and their sorted descendants so they can be queued again. A
  // constraint that moves a bone makes the matrices computed below it outdated, so those bones
  // need a second entry after it.
  for (Bone* b : list) {
    if (!b->active) continue;
    if (b->sorted) SortReset(b->children);
    b->sorted = false;
  }
}

void Skeleton::SortIk(IkConstraint& c) {
  SortBone(c.target);
  if (c.bones.empty()) return;
  Bone* parent = c.bones.front();
  SortBone(parent);
  if (c.bones.size() > 1) {
    Bone* child = c.bones.back();
    if (IsV4()) {
      SortBone(child);
    } else {
      // A 3.x child not yet queued has no fresh applied pose when the constraint runs, so
      // UpdateWorldTransform resets it from its local pose before the walk.
      bool inCache = std::any_of(cache_.begin(), cache_.end(), [&](const Item& i) { return i.ptr == child; });
      if (!inCache) resetCache_.push_back(child);
    }
  }
  cache_.push_back({ItemKind::Ik, &c});
  // The children of the first bone are released, then the last bone is marked sorted again, so
  // that it isn't recomputed after the constraint and its result lost.
  SortReset(parent->children);
  c.bones.back()->sorted = true;
}

void Skeleton::SortPathAttachmentBones(const Attachment* attachment, Bone* slotBone) {
  if (!attachment || attachment->type != AttachmentType::Path) return;
  const auto& path = static_cast<const PathAttachment&>(*attachment);
  if (!path.Weighted()) {
    SortBone(slotBone);
    return;
  }
  const std::vector<int>& pb = path.bones;
  // The list is made of runs, each a count followed by that many bone indexes. From 2, 4, 7, 1, 4
  // the bones 4, 7 and 4 are sorted, and the repeated 4 adds nothing.
  for (size_t i = 0; i < pb.size();) {
    int n = pb[i++];
    for (int k = 0; k < n && i < pb.size(); ++k, ++i) SortBone(&bones[size_t(pb[i])]);
  }
}

void Skeleton::SortPathAttachments(const Skin& s, int slotIndex, Bone* slotBone) {
  for (auto it = s.entries.rbegin(); it != s.entries.rend(); ++it)
    if (it->slot == slotIndex) SortPathAttachmentBones(it->attachment, slotBone);
}

// The constraint runs after what it reads; the bones it moves, and then their children, after it.
void Skeleton::QueueConstraint(Item item, const std::vector<Bone*>& constrained) {
  cache_.push_back(item);
  // All children are released before any constrained bone is marked. In one loop, a constrained
  // bone that is the child of a later one would lose its mark and be recomputed, undoing the
  // constraint.
  for (Bone* b : constrained) SortReset(b->children);
  for (Bone* b : constrained) b->sorted = true;
}

void Skeleton::SortPath(PathConstraint& c) {
  Slot* slot = c.target;
  const int slotIndex = slot->data.index;
  Bone* slotBone = &slot->bone;
  // The slot may show any of these paths during the animation without the order being rebuilt, so
  // the bones of all of them are queued before the constraint.
  if (skin) SortPathAttachments(*skin, slotIndex, slotBone);
  if (data.defaultSkin && data.defaultSkin != skin) SortPathAttachments(*data.defaultSkin, slotIndex, slotBone);
  for (const auto& s : data.skins) SortPathAttachments(*s, slotIndex, slotBone);
  SortPathAttachmentBones(slot->attachment, slotBone);
  for (Bone* b : c.bones) SortBone(b);
  QueueConstraint({ItemKind::Path, &c}, c.bones);
}

void Skeleton::SortTransform(TransformConstraint& c) {
  SortBone(c.target);
  const size_t n = c.bones.size();
  if (c.data.local && IsV4()) {
    for (Bone* b : c.bones) {
      if (b->parent) SortBone(b->parent);
      SortBone(b);
    }
  } else if (c.data.local) {
    // Mirrors the reference's walk, which mixes bone and cache positions.
    for (size_t k = 0; k < n;) {
      Bone* b = c.bones[k];
      SortBone(b);
      auto it = std::find_if(cache_.begin(), cache_.end(), [&](const Item& i) { return i.ptr == b; });
      if (it != cache_.end()) {
        // k becomes a position in the cache plus one: a bone found at cache position 5 sends k to
        // 6, which ends the walk for a constraint of three bones.
        k = size_t(it - cache_.begin()) + 1;
      } else {
        resetCache_.push_back(b);
        k = cache_.size() + 1;
      }
    }
  } else {
    for (Bone* b : c.bones) SortBone(b);
  }
  QueueConstraint({ItemKind::Transform, &c}, c.bones);
}

void Skeleton::SortPhysics(PhysicsConstraint& c) {
  // The constraint adjusts a bone whose world matrix is already computed, so the bone comes first
  // and its children are released to follow the adjusted matrix.
  SortBone(c.bone);
  cache_.push_back({ItemKind::Physics, &c});
  SortReset(c.bone->children);
  c.bone->sorted = true;
}

// Decides which bones and constraints are active, then builds the update order. It has to run
// again whenever something it reads changes, such as the skin.
void Skeleton::UpdateCache() {
  cache_.clear();
  resetCache_.clear();
  const bool v37 = IsV37();
  for (Bone& b : bones) {
    if (v37) {
      b.sorted = false;
      b.active = true;
    } else {
      // Setting sorted on a skin-required bone makes SortBone skip it, unless the current skin
      // lists it below.
      b.sorted = b.data.skinRequired;
      b.active = !b.sorted;
    }
  }
  if (!v37 && skin) {
    for (int bi : skin->bones) {
      // The ancestors are activated as well, since a bone can't be computed without its parents.
      for (Bone* b = &bones[size_t(bi)]; b; b = b->parent) {
        b->sorted = false;
        b->active = true;
      }
    }
  }
  // 3.8: a skin-required constraint runs only when the current skin lists it.
  auto enabled = [&](bool skinRequired, std::vector<int> Skin::*list, size_t index) {
    if (!skinRequired) return true;
    return skin && std::find((skin->*list).begin(), (skin->*list).end(), int(index)) != (skin->*list).end();
  };
  for (size_t i = 0; i < ikConstraints.size(); ++i) {
    auto& c = ikConstraints[i];
    c.active = v37 || (c.target->active && enabled(c.data.skinRequired, &Skin::ikConstraints, i));
  }
  for (size_t i = 0; i < transformConstraints.size(); ++i) {
    auto& c = transformConstraints[i];
    c.active = v37 || (c.target->active && enabled(c.data.skinRequired, &Skin::transformConstraints, i));
  }
  for (size_t i = 0; i < pathConstraints.size(); ++i) {
    auto& c = pathConstraints[i];
    c.active = v37 || (c.target->bone.active && enabled(c.data.skinRequired, &Skin::pathConstraints, i));
  }
  for (size_t i = 0; i < physicsConstraints.size(); ++i) {
    auto& c = physicsConstraints[i];
    c.active = c.bone->active && enabled(c.data.skinRequired, &Skin::physicsConstraints, i);
  }

  const size_t n =
      ikConstraints.size() + transformConstraints.size() + pathConstraints.size() + physicsConstraints.size();
  // Constraints run by their order number, looked up among the four kinds in turn. The numbers are
  // expected to run from 0 to n - 1; one outside that range is not queued.
  for (size_t i = 0; i < n; ++i) {
    const int order = int(i);
    auto ik = std::find_if(ikConstraints.begin(), ikConstraints.end(), [&](auto& c) { return c.data.order == order; });
    if (ik != ikConstraints.end()) {
      if (ik->active) SortIk(*ik);
      continue;
    }
    auto tc = std::find_if(transformConstraints.begin(), transformConstraints.end(),
                           [&](auto& c) { return c.data.order == order; });
    if (tc != transformConstraints.end()) {
      if (tc->active) SortTransform(*tc);
      continue;
    }
    auto pc = std::find_if(pathConstraints.begin(), pathConstraints.end(),
                           [&](auto& c) { return c.data.order == order; });
    if (pc != pathConstraints.end()) {
      if (pc->active) SortPath(*pc);
      continue;
    }
    auto ph = std::find_if(physicsConstraints.begin(), physicsConstraints.end(),
                           [&](auto& c) { return c.data.order == order; });
    if (ph != physicsConstraints.end() && ph->active) SortPhysics(*ph);
  }
  // Adds the bones no constraint asked for and those released after a constraint; bones still
  // marked are skipped.
  for (Bone& b : bones) SortBone(&b);
}

void Skeleton::UpdateWorldTransform(Physics physics) {
  if (IsV4()) {
    UpdateWorldTransform4(physics);
    return;
  }
  // These bones can be read by a constraint before the list computes them, so their applied pose
  // starts from the local one.
  for (Bone* b : resetCache_) {
    b->applied = *b;
    b->appliedValid = true;
  }
  for (const Item& item : cache_) {
    switch (item.kind) {
      case ItemKind::Bone: static_cast<Bone*>(item.ptr)->UpdateWorldTransform(); break;
      case ItemKind::Ik: static_cast<IkConstraint*>(item.ptr)->Apply(); break;
      case ItemKind::Transform: static_cast<TransformConstraint*>(item.ptr)->Apply(); break;
      case ItemKind::Path: static_cast<PathConstraint*>(item.ptr)->Apply(); break;
      case ItemKind::Physics: break;  // 4.2 only
    }
  }
}

// Every bone starts from its local pose; the cache updates bones from their
// applied pose, which constraints before them may have changed.
void Skeleton::UpdateWorldTransform4(Physics physics) {
  // Constraints change the applied pose, so without this copy the changes of the previous frame
  // would carry over.
  for (Bone& b : bones) b.applied = b;
  for (const Item& item : cache_) {
    switch (item.kind) {
      case ItemKind::Bone: {
        Bone& b = *static_cast<Bone*>(item.ptr);
        b.UpdateWorldTransformWith(b.applied);
        break;
      }
      case ItemKind::Ik: static_cast<IkConstraint*>(item.ptr)->Apply(); break;
      case ItemKind::Transform: static_cast<TransformConstraint*>(item.ptr)->Apply(); break;
      case ItemKind::Path: static_cast<PathConstraint*>(item.ptr)->Apply(); break;
      case ItemKind::Physics: static_cast<PhysicsConstraint*>(item.ptr)->Update(physics); break;
    }
  }
}

void Skeleton::UpdateWorldTransformBelow(const Bone& root) {
  if (HasConstraints()) {
    // A second pass of the frame: physics constraints keep their step and re-apply it.
    UpdateWorldTransform(Physics::Pose);
    return;
  }
  // Without constraints the update order holds bones alone, parents first.
  for (const Item& item : cache_) {
    auto* bone = static_cast<Bone*>(item.ptr);
    // The search starts at the bone itself, so the root is updated along with its descendants.
    for (const Bone* b = bone; b; b = b->parent)
      if (b == &root) {
        bone->UpdateWorldTransform();
        break;
      }
  }
}

// ---------------------------------------------------------------------------------------
// World vertices

void ComputeWorldVertices(const VertexAttachment& att, const Slot& slot, size_t start, size_t count, float* out,
                          size_t offset, int stride) {
  // start and count are in floats, two per vertex, and count is turned into the end index in out.
  // A count of 8 with stride 5 and offset 0 ends at 20, writing four vertices at 0, 5, 10 and 15.
  count = offset + (count >> 1) * size_t(stride);
  const Skeleton& skeleton = slot.bone.skeleton;
  const int deformLength = slot.deformCount;
  const float* deform = slot.deform.data();
  const float* vertices = att.vertices.data();
  if (!att.Weighted()) {
    // For an unweighted attachment the deform values replace the vertices; in the weighted case
    // below they are added to them.
    if (deformLength > 0) vertices = deform;
    const Bone& bone = slot.bone;
    const float x = bone.worldX, y = bone.worldY, a = bone.a, b = bone.b, c = bone.c, d = bone.d;
    for (size_t v = start, w = offset; w < count; v += 2, w += size_t(stride)) {
      const float vx = vertices[v], vy = vertices[v + 1];
      out[w] = vx * a + vy * b + x;
      out[w + 1] = vx * c + vy * d + y;
    }
    return;
  }
  const int* bones = att.bones.data();
  size_t v = 0, skip = 0;
  // Weighted vertices have varying numbers of bones, so the start can only be found by walking the
  // runs. If the first two vertices have 2 and 1 bones, start = 4 gives v = 5 and skip = 3, so
  // vertices are read from 9 and deform from 6.
  for (size_t i = 0; i < start; i += 2) {
    const size_t n = size_t(bones[v]);
    v += n + 1;
    skip += n;
  }
  const Bone* skeletonBones = skeleton.bones.data();
  if (deformLength == 0) {
    for (size_t w = offset, b = skip * 3; w < count; w += size_t(stride)) {
      float wx = 0, wy = 0;
      size_t n = size_t(bones[v++]);
      // n changes from the number of bones to the index where this vertex's run ends.
      n += v;
      for (; v < n; ++v, b += 3) {
        const Bone& bone = skeletonBones[bones[v]];
        const float vx = vertices[b], vy = vertices[b + 1], weight = vertices[b + 2];
        wx += (vx * bone.a + vy * bone.b + bone.worldX) * weight;
        wy += (vx * bone.c + vy * bone.d + bone.worldY) * weight;
      }
      out[w] = wx;
      out[w + 1] = wy;
    }
  } else {
    for (size_t w = offset, b = skip * 3, f = skip << 1; w < count; w += size_t(stride)) {
      float wx = 0, wy = 0;
      size_t n = size_t(bones[v++]);
      n += v;
      for (; v < n; ++v, b += 3, f += 2) {
        const Bone& bone = skeletonBones[bones[v]];
        // Each bone influence has its own x, y and weight, with a deform pair of its own, so b
        // moves by 3 while f moves by 2.
        const float vx = vertices[b] + deform[f], vy = vertices[b + 1] + deform[f + 1], weight = vertices[b + 2];
        wx += (vx * bone.a + vy * bone.b + bone.worldX) * weight;
        wy += (vx * bone.c + vy * bone.d + bone.worldY) * weight;
      }
      out[w] = wx;
      out[w + 1] = wy;
    }
  }
}

const AtlasRegion* SequenceRegion(const Sequence& sequence, const Slot& slot) {
  const int last = int(sequence.regions.size()) - 1;
  int index = slot.sequenceIndex < 0 ? sequence.setupIndex : slot.sequenceIndex;
  // A frame past the end shows the last one: index 7 of five regions becomes 4. With no regions
  // last is -1, so the result is null.
  if (index > last) index = last;
  return index < 0 ? nullptr : sequence.regions[size_t(index)];
}

// Places a region in a temporary attachment with the base's placement, so the shared attachment
// isn't changed. Both outputs receive eight floats, two per corner.
void RegionWithFrame(const RegionAttachment& base, const AtlasRegion& region, float offset[8], float uvs[8]) {
  RegionAttachment r;
  static_cast<RegionPlacement&>(r) = base;
  detail::SetRegion(r, region);
  r.UpdateOffset();
  std::copy(r.offset, r.offset + 8, offset);
  std::copy(r.uvs, r.uvs + 8, uvs);
}

// Recomputes the mesh UVs for another region in scratch, leaving the base untouched. The returned
// reference belongs to scratch and holds only until scratch is used again or destroyed.
const std::vector<float>& MeshUVsWithFrame(const MeshAttachment& base, const AtlasRegion& region,
                                           SpineVersion version, MeshAttachment& scratch) {
  scratch.regionUVs.assign(base.regionUVs.begin(), base.regionUVs.end());
  detail::SetRegion(scratch, region);
  scratch.UpdateUVs(version);
  return scratch.uvs;
}

// Transforms the four corners of a region by the bone's matrix. The corners are written stride
// floats apart, so out may interleave positions with other vertex data.
void ComputeWorldVertices(const RegionAttachment& region, const Bone& bone, float* out, size_t offset, int stride) {
  const float* o = region.offset;
  const float x = bone.worldX, y = bone.worldY, a = bone.a, b = bone.b, c = bone.c, d = bone.d;
  // Stored corners are BR, BL, UL, UR, which is also the output order.
  for (int k = 0; k < 4; ++k) {
    const float ox = o[2 * k], oy = o[2 * k + 1];
    out[offset] = ox * a + oy * b + x;
    out[offset + 1] = ox * c + oy * d + y;
    offset += size_t(stride);
  }
}

}  // namespace kspine
