// Spring physics for secondary motion: hair, tails and ornaments that swing
// behind the animation. A spring-bone group turns a tree of bones into point
// masses (nodes) joined by damped springs; an element group puts three
// independent damped springs on one bone's position, scale and rotation.
//
// Everything here is plain arithmetic on doubles with no knowledge of Spine:
// the physics renderer (KinetraSpine.h) builds the groups from bones, feeds in
// the animated pose and reads the result back. Angles are in turns. Stepping a
// built group never allocates.
#pragma once

#include "KinetraPhysicsGroup.h"
#include "KinetraTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

struct TPhysicsVector3 {
  double x = 0, y = 0, z = 0;
};

// A 4 x 4 transform in doubles with the rig's conventions: points are row
// vectors (p' = p x M, translation in the fourth row) and every push multiplies
// the new transform on the right, so what is pushed first acts first.
struct TPhysicsMatrix4 {
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  static TPhysicsMatrix4 From(const Matrix4& f);
  void PushMove(double x, double y, double z);
  // Rotation about z by r turns.
  void PushRotateZ(double r);
  void PushScale(double x, double y, double z);
  // this := this x b, affine (this's fourth column taken as 0, 0, 0, 1).
  void Push(const TPhysicsMatrix4& b);
  TPhysicsVector3 Transform(const TPhysicsVector3& v) const;
  // The same without the translation: for directions.
  TPhysicsVector3 TransformDirection(const TPhysicsVector3& v) const;
};

enum TPhysicsNodeType : int { ntPoint = 0, ntBone = 1, ntElement = 2 };
enum TPhysicsSpringModel : int { smOneSide = 0, smBoth = 1 };
enum TPhysicsGroupSpringBoneMode : int { gsmBone = 0, gsmStrBone = 1, gsmPoint = 2, gsmStrPoint = 3 };

class TPhysicsSpringGroup;
class TPhysicsElementGroup;
class TPhysicsSpring;
class TPhysicsSpringBone;

// ---------------------------------------------------------------------------
// Nodes

class TPhysicsNode {
 public:
  explicit TPhysicsNode(TPhysicsNodeType type = ntPoint) : fNodeType(type) {}
  virtual ~TPhysicsNode() = default;
  TPhysicsNode(const TPhysicsNode&) = delete;
  TPhysicsNode& operator=(const TPhysicsNode&) = delete;

  TPhysicsNodeType NodeType() const { return fNodeType; }

  void* UserObject = nullptr;
  TPhysicsVector3 WorldPosition;
  bool Fixed = false;

 private:
  TPhysicsNodeType fNodeType;
};

// A node of a bone tree: its rest pose (Local*), the pose the physics applied
// last (aLocal*), and its place in the tree. Made with its parent, it adds
// itself to the parent's children; a node without a parent is fixed.
class TPhysicsNodeBone : public TPhysicsNode {
 public:
  explicit TPhysicsNodeBone(TPhysicsNodeBone* parentbone);

  TPhysicsNodeBone* Parent() const { return fParent; }
  const std::vector<TPhysicsNodeBone*>& Children() const { return fChildren; }
  // The springs this node anchors.
  const std::vector<TPhysicsSpringBone*>& Springs() const { return fSprings; }

  TPhysicsNodeBone* GetRoot();
  TPhysicsMatrix4 GetLocalMatrix() const;
  TPhysicsMatrix4 GetAppliedLocalMatrix() const;
  // With `setupworldposition` the node and its subtree go back to the rest pose
  // (applied := local, world position from the matrix).
  void UpdateWorldMatrix(const TPhysicsMatrix4& parentmatrix, bool setupworldposition);

  double LocalLength = 100;
  TPhysicsVector3 LocalPosition{100, 0, 0};
  double LocalAngle = 0;
  double LocalSizeX = 1;
  double LocalSizeY = 1;
  TPhysicsVector3 aLocalPosition;
  double aLocalAngle = 0;
  TPhysicsMatrix4 WorldMatrix;

 private:
  friend class TPhysicsSpringBone;
  TPhysicsNodeBone* fParent;
  std::vector<TPhysicsNodeBone*> fChildren;
  std::vector<TPhysicsSpringBone*> fSprings;
};

// ---------------------------------------------------------------------------
// Springs

class TPhysicsSpring {
 public:
  TPhysicsSpring(TPhysicsNodeType type, const TPhysicsGroup* ownergroup) : fNodeType(type), fOwnerGroup(ownergroup) {}
  virtual ~TPhysicsSpring() = default;
  TPhysicsSpring(const TPhysicsSpring&) = delete;
  TPhysicsSpring& operator=(const TPhysicsSpring&) = delete;

  TPhysicsNodeType NodeType() const { return fNodeType; }

  virtual void Update(double dt) = 0;
  virtual void SetNatural(const TPhysicsVector3& v) = 0;
  virtual void Appease() = 0;

 protected:
  TPhysicsNodeType fNodeType;
  const TPhysicsGroup* fOwnerGroup;
};

// A damped spring from node 1 (the anchor) to node 2 (the moving end), with the
// speed, angle, stretch and length limits of its group.
class TPhysicsSpringVector : public TPhysicsSpring {
 public:
  TPhysicsSpringVector(const TPhysicsSpringGroup* ownergroup, TPhysicsNode* node1, TPhysicsNode* node2,
                       TPhysicsSpringVector* parent);

  void Update(double dt) override;
  void SetNatural(const TPhysicsVector3& v) override;
  void Appease() override;

  const TPhysicsVector3& Natural() const { return fNatural; }
  const TPhysicsVector3& Velocity() const { return fVelocity; }
  void SetVelocity(const TPhysicsVector3& v) { fVelocity = v; }
  double NaturalAngle() const { return fNaturalAngle; }
  double AppliedAngle() const;
  TPhysicsSpringVector* Parent() const { return fParent; }
  TPhysicsNode* Node1() const { return fNode1; }
  TPhysicsNode* Node2() const { return fNode2; }

  bool FixedLength = false;
  TPhysicsSpringModel SpringMode = smOneSide;

 protected:
  const TPhysicsSpringGroup& Group() const;

  TPhysicsNode* fNode1;
  TPhysicsNode* fNode2;
  TPhysicsVector3 fNatural{1, 0, 0};
  TPhysicsVector3 fVelocity;
  double fNaturalAngle = 0;
  // Where node 2 lay from node 1 when the angle was last applied. The angle is
  // an arc tangent of it, worked out only when someone reads it: most chains
  // never do (no angle limit), and it is the dearest part of a step.
  double fAppliedX = 1, fAppliedY = 0;
  TPhysicsSpringVector* fParent;
};

// A spring between a bone node and one of its child nodes. Updating it updates
// the springs below it, so one call on the root's springs steps the chain.
class TPhysicsSpringBone : public TPhysicsSpringVector {
 public:
  TPhysicsSpringBone(const TPhysicsSpringGroup* ownergroup, TPhysicsNodeBone* owner, TPhysicsNodeBone* child,
                     TPhysicsSpringBone* parent);

  TPhysicsNodeBone* Owner() const { return fOwner; }
  TPhysicsNodeBone* Child() const { return fChild; }

  void SetupNatural(const TPhysicsMatrix4& parentmatrix);
  void Update(double dt) override;
  // The applied local angle of the owner and position of the child from the
  // simulated positions, in the frame `invparentmatrix` leads into.
  void UpdateBoneLocal(const TPhysicsMatrix4& invparentmatrix);

  bool LockBoneAngle = false;
  bool LockBonePosition = true;

 private:
  TPhysicsNodeBone* fOwner;
  TPhysicsNodeBone* fChild;
  double fOffsetAngle = 0;
};

// One damped spring per axis chasing `Value`; `pValue` is the simulated state
// and `aValue` the applied result. Mask bits 1, 2, 4 let x, y, z swing.
class TPhysicsSpringElement : public TPhysicsSpring {
 public:
  explicit TPhysicsSpringElement(const TPhysicsElementGroup* ownergroup);

  void Update(double dt) override;
  void SetNatural(const TPhysicsVector3&) override {}
  void Appease() override;

  const TPhysicsVector3& Velocity() const { return fVelocity; }

  int Mask = 7;
  double Alpha = 1;
  TPhysicsVector3 Value;
  TPhysicsVector3 aValue;
  TPhysicsVector3 pValue;

 private:
  const TPhysicsElementGroup& Group() const;

  TPhysicsVector3 fVelocity;
  bool fStartupFlag = true;
};

// ---------------------------------------------------------------------------
// Groups

// What the springs of every kind of group read: stiffness, damping, the mass
// they move and the fastest they may move it.
struct TPhysicsSpringParams {
  double K = 100;
  double Damping = 10;
  double Mass = 1;
  double LimitVelocity = 1000;
};

// The parameters that the springs of a bone group read.
class TPhysicsSpringGroup : public TPhysicsGroup, public TPhysicsSpringParams {
 public:
  TPhysicsSpringGroup() : TPhysicsGroup(gtSpring) {}

  // Stored and bounded; no step uses them yet.
  double Gravity = 0;
  TPhysicsVector3 GravityVector{0, -1, 0};
  double LimitAngleMin = -255;
  double LimitAngleMax = 255;
  double LimitMoveRatio = 65535;
};

// While one lives, the spring groups made on this thread take their wiggle
// phases from a generator started at `seed` instead of a random one, so that
// an export plays the same on every run and machine. The editor makes none
// and keeps its random phases. Scopes nest; the outer one's generator resumes.
class TPhysicsPhaseSeedScope {
 public:
  explicit TPhysicsPhaseSeedScope(uint32_t seed);
  ~TPhysicsPhaseSeedScope();
  TPhysicsPhaseSeedScope(const TPhysicsPhaseSeedScope&) = delete;
  TPhysicsPhaseSeedScope& operator=(const TPhysicsPhaseSeedScope&) = delete;
};

// A tree of bone nodes with a spring from every node to each child. The root
// node is fixed to `RootMatrix` (and `ExternalMatrix` after it); the root's
// motion pushes the free nodes back (inertia), forces push them along.
class TPhysicsGroupSpringBone : public TPhysicsSpringGroup {
 public:
  TPhysicsGroupSpringBone();

  const std::vector<std::unique_ptr<TPhysicsNodeBone>>& NodeList() const { return fNodes; }
  const std::vector<std::unique_ptr<TPhysicsSpringBone>>& SpringList() const { return fSprings; }
  TPhysicsNodeBone* RootBone() const { return fRootBone; }
  TPhysicsGroupSpringBoneMode Mode() const { return fMode; }
  // Takes effect on the springs added afterwards.
  void SetMode(TPhysicsGroupSpringBoneMode mode) { fMode = mode; }

  // Takes ownership; a node without a parent becomes the root.
  TPhysicsNodeBone* AddBone(std::unique_ptr<TPhysicsNodeBone> b);
  // Takes ownership and sets the spring's flags from the mode.
  TPhysicsSpringBone* AddSpring(std::unique_ptr<TPhysicsSpringBone> s);
  TPhysicsNodeBone* GetBone(int n) const;
  TPhysicsSpringBone* GetSpring(int n) const;

  // A new group with this one's bones and springs (rest pose, tree, order),
  // the springs set up for `mode`; no parameters, matrices or motion are
  // copied. Editors preview an object's own chains with other settings so.
  std::unique_ptr<TPhysicsGroupSpringBone> CopyBones(TPhysicsGroupSpringBoneMode mode) const;

  // Takes the rest pose as the springs' natural lengths and restarts inertia.
  void SetupNatural();
  void UpdateWorldMatrix();
  void Update(double dt) override;
  void Apply() override;
  // Every node back to rest and every spring of the tree still.
  void Appease() override;
  void AddForce(double x, double y, double z) override;

  // The wiggle that scales inertia and forces, 1 without wiggle.
  double WiggleFactor() const;

  double ElapsedTime;
  TPhysicsMatrix4 ExternalMatrix;
  TPhysicsMatrix4 RootMatrix;
  double ForceRotateRatio = 1;
  double ForceRatio = 1;
  double Alpha = 1;
  double ForceWiggle = 0;
  void* RootUserObject = nullptr;

  // A step longer than this many sub-steps is cut short, so that a huge time
  // cannot hang the caller.
  static constexpr int kMaxSubSteps = 1 << 20;
  // The deepest chain that builders make: the steps recurse along the chain.
  static constexpr int kMaxDepth = 1024;

 private:
  void Displace(TPhysicsNodeBone& node, double a, double b);

  std::vector<std::unique_ptr<TPhysicsNodeBone>> fNodes;
  std::vector<std::unique_ptr<TPhysicsSpringBone>> fSprings;
  TPhysicsNodeBone* fRootBone = nullptr;
  TPhysicsGroupSpringBoneMode fMode = gsmStrPoint;
  bool fCacheInitFlag = true;
  TPhysicsVector3 fCacheRootPosition;
};

class TPhysicsElementGroup : public TPhysicsGroup, public TPhysicsSpringParams {
 public:
  TPhysicsElementGroup() : TPhysicsGroup(gtElement) {}
};

// Position, scale and rotation of one bone, each chasing its animated value.
class TPhysicsGroupElementBone : public TPhysicsElementGroup {
 public:
  TPhysicsGroupElementBone();

  TPhysicsSpringElement& SpringPosition() { return *fPosition; }
  TPhysicsSpringElement& SpringScale() { return *fScale; }
  TPhysicsSpringElement& SpringRotate() { return *fRotate; }

  void Update(double dt) override;
  void Apply() override {}
  void Appease() override;
  void AddForce(double, double, double) override {}

  void* UserObject = nullptr;

 private:
  std::unique_ptr<TPhysicsSpringElement> fPosition, fScale, fRotate;
};
