// A posable instance of SkeletonData: bones, slots, constraints, the update
// order and the current skin.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "SpineData.h"

namespace kspine {

class Skeleton;

// How a world-transform update treats 4.2 physics constraints: not at all, reset to
// the pose and then stepped, stepped, or applied without stepping.
enum class Physics : uint8_t { None, Reset, Update, Pose };

// The local pose (x, y, rotation, ...) is what timelines key; the applied pose is what the
// world transform was last computed from, which constraints may have changed.
class Bone : public BonePose {
 public:
  Bone(const BoneData& data, Skeleton& skeleton, Bone* parent);

  void SetToSetupPose();
  void UpdateWorldTransform() { UpdateWorldTransformWith(*this); }
  void UpdateWorldTransformWith(const BonePose& p) {
    UpdateWorldTransformWith(p.x, p.y, p.rotation, p.scaleX, p.scaleY, p.shearX, p.shearY);
  }
  void UpdateWorldTransformWith(float x, float y, float rotation, float scaleX, float scaleY, float shearX,
                                float shearY);
  // Recomputes the applied pose from the world matrix.
  void UpdateAppliedTransform();
  void UpdateAppliedTransform42();
  void WorldToLocal(float wx, float wy, float& lx, float& ly) const;
  void LocalToWorld(float lx, float ly, float& wx, float& wy) const;
  void RotateWorld(float degrees);

  const BoneData& data;
  Skeleton& skeleton;
  Bone* parent;
  std::vector<Bone*> children;
  BonePose applied;
  bool appliedValid = false;
  float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
  bool sorted = false, active = true;
  TransformMode inherit = TransformMode::Normal;  // the data's mode; 4.2 timelines change it
};

class Slot {
 public:
  Slot(const SlotData& data, Bone& bone);

  void SetToSetupPose();
  // Stores the attachment; a change restarts the attachment time and drops deform.
  void SetAttachment(const Attachment* attachment);
  // True when deform keyed for `from` also drives `to` (the same attachment, or
  // vertex attachments keyed through one deform attachment).
  static bool DeformCarriesOver(const Attachment* from, const Attachment* to);

  const SlotData& data;
  Bone& bone;
  Color color;
  Color darkColor{0, 0, 0, 0};
  const Attachment* attachment = nullptr;
  int attachmentState = 0;
  float attachmentTime = 0;
  std::vector<float> deform;  // capacity; the first deformCount floats are live
  int deformCount = 0;
  int sequenceIndex = -1;  // 4.1+: the sequence frame shown, -1 for the sequence's setup frame

  // Grows the deform storage to hold `count` floats (contents unspecified when it grows).
  float* EnsureDeform(int count);
};

// A constraint of a skeleton: its pose (the keyed values) starts from its data's, and the
// bones it moves towards its target.
template <class Data, class Pose, class Target>
struct ConstraintOf : Pose {
  ConstraintOf(const Data& d, std::vector<Bone*> constrained, Target* t)
      : Pose(d), data(d), bones(std::move(constrained)), target(t) {}
  void SetToSetupPose() { static_cast<Pose&>(*this) = data; }

  const Data& data;
  std::vector<Bone*> bones;
  Target* target;
  bool active = true;
};

// A constraint whose solver is compiled once per line (Constraints.cpp): it keeps the one of
// its skeleton's line.
template <class Self>
class LineSolved {
 public:
  void Apply() { solve_(static_cast<Self&>(*this)); }

 protected:
  using Solver = void (*)(Self&);
  explicit LineSolved(Solver solve) : solve_(solve) {}

 private:
  Solver solve_;
};

struct IkConstraint : ConstraintOf<IkConstraintData, IkConstraintPose, Bone>, LineSolved<IkConstraint> {
  IkConstraint(const IkConstraintData& d, Skeleton& skeleton);
  static Solver SolverFor(SpineVersion line);
};

struct TransformConstraint : ConstraintOf<TransformConstraintData, TransformConstraintPose, Bone>,
                             LineSolved<TransformConstraint> {
  TransformConstraint(const TransformConstraintData& d, Skeleton& skeleton);
  static Solver SolverFor(SpineVersion line);
};

struct PathConstraint : ConstraintOf<PathConstraintData, PathConstraintPose, Slot> {
  PathConstraint(const PathConstraintData& d, Skeleton& skeleton);
  void Apply();

  // Scratch storage reused every frame.
  std::vector<float> spaces, lengths, positions, world, curves;
  float segments[10] = {};

 private:
  void ComputeSpaces(int spacesCount, bool scale);
  float* ComputeWorldPositions(const PathAttachment& path, int spacesCount, bool tangents, bool percentPosition,
                               bool percentSpacing);
};

// 4.2: a bone that lags behind and springs back after its own motion, simulated in
// fixed steps of the skeleton's time.
struct PhysicsConstraint : PhysicsConstraintPose {
  PhysicsConstraint(const PhysicsConstraintData& d, Skeleton& skeleton);
  const PhysicsConstraintData& data;
  Bone* bone;
  bool active = true;

  // The settings return to the data's; the simulation itself runs on.
  void SetToSetupPose() { static_cast<PhysicsConstraintPose&>(*this) = data; }

  // Forgets the motion: the next update only records where the bone is.
  void Reset();
  // Makes the next update feel a move of the bone by (x, y) that its world
  // position does not show.
  void Translate(float x, float y);
  void Update(Physics physics);

 private:
  bool reset_ = true;
  float ux_ = 0, uy_ = 0, cx_ = 0, cy_ = 0, tx_ = 0, ty_ = 0;
  float xOffset_ = 0, xVelocity_ = 0, yOffset_ = 0, yVelocity_ = 0;
  float rotateOffset_ = 0, rotateVelocity_ = 0, scaleOffset_ = 0, scaleVelocity_ = 0;
  float remaining_ = 0, lastTime_ = 0;
};

class Skeleton {
 public:
  explicit Skeleton(const SkeletonData& data);
  Skeleton(const Skeleton&) = delete;
  Skeleton& operator=(const Skeleton&) = delete;

  bool IsV37() const { return data.spineVersion == SpineVersion::V37; }
  bool IsV4() const { return kspine::IsV4(data.spineVersion); }
  SpineVersion Line() const { return data.spineVersion; }

  void UpdateCache();
  void UpdateWorldTransform(Physics physics = Physics::Update);
  // True when an IK, transform or path constraint may tie bones to others than
  // their parents.
  bool HasConstraints() const {
    return !ikConstraints.empty() || !transformConstraints.empty() || !pathConstraints.empty() ||
           !physicsConstraints.empty();
  }
  // Recomputes what UpdateWorldTransform would for `root` and the bones below
  // it, leaving the others: after only their poses changed, the result is the
  // whole pass's. Without constraints alone; with them, the whole pass runs.
  void UpdateWorldTransformBelow(const Bone& root);
  void SetToSetupPose();
  void SetBonesToSetupPose();
  void SetSlotsToSetupPose();
  void SetSkin(const Skin* skin);
  // Current skin first, then the default skin.
  const Attachment* GetAttachment(int slotIndex, std::string_view name) const;
  void Update(float delta) { time += delta; }
  // A move of the whole skeleton by (x, y) that the bones do not show, felt by
  // every physics constraint, active or not.
  void PhysicsTranslate(float x, float y) {
    for (PhysicsConstraint& c : physicsConstraints) c.Translate(x, y);
  }
  Bone* FindBone(std::string_view name);

  const SkeletonData& data;
  std::vector<Bone> bones;
  std::vector<Slot> slots;
  std::vector<Slot*> drawOrder;
  std::vector<IkConstraint> ikConstraints;
  std::vector<TransformConstraint> transformConstraints;
  std::vector<PathConstraint> pathConstraints;
  std::vector<PhysicsConstraint> physicsConstraints;
  const Skin* skin = nullptr;
  Color color;
  float time = 0;
  float scaleX = 1, scaleY = 1, x = 0, y = 0;

 private:
  enum class ItemKind : uint8_t { Bone, Ik, Transform, Path, Physics };
  struct Item {
    ItemKind kind;
    void* ptr;
  };
  void UpdateWorldTransform4(Physics physics);
  void SortPhysics(PhysicsConstraint& c);
  void SortBone(Bone* bone);
  void SortReset(const std::vector<Bone*>& list);
  void SortIk(IkConstraint& c);
  void SortTransform(TransformConstraint& c);
  void SortPath(PathConstraint& c);
  void QueueConstraint(Item item, const std::vector<Bone*>& constrained);
  void SortPathAttachments(const Skin& skin, int slotIndex, Bone* slotBone);
  void SortPathAttachmentBones(const Attachment* attachment, Bone* slotBone);

  std::vector<Item> cache_;
  std::vector<Bone*> resetCache_;
};

// World positions of a vertex attachment on `slot` (start and count in floats).
void ComputeWorldVertices(const VertexAttachment& attachment, const Slot& slot, size_t start, size_t count,
                          float* out, size_t offset, int stride);
// 4.1+: the region a slot shows of a sequence (its sequence index, or the setup frame).
const AtlasRegion* SequenceRegion(const Sequence& sequence, const Slot& slot);
// The corner offsets and UVs `base` has when it shows `region` (a sequence frame).
void RegionWithFrame(const RegionAttachment& base, const AtlasRegion& region, float offset[8], float uvs[8]);
// The page UVs `base` has when it shows `region`; `scratch` keeps its storage between calls.
const std::vector<float>& MeshUVsWithFrame(const MeshAttachment& base, const AtlasRegion& region,
                                           SpineVersion version, MeshAttachment& scratch);

// The four corners of a region (BR, BL, UL, UR) through `bone`.
void ComputeWorldVertices(const RegionAttachment& region, const Bone& bone, float* out, size_t offset, int stride);

}  // namespace kspine
