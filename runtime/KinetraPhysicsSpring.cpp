/*
 * Simulates chains of bones and single elements that swing on damped springs. In a chain, nodes
 * form a tree and springs join an owner node to a child; work starts at the root's springs and
 * recurses through the child's. SetupNatural records the rest pose, Update moves the nodes' world
 * positions, Apply turns those into local angles and positions, and UpdateWorldMatrix rebuilds the
 * matrices from them. An element group instead has three springs that chase target values.
 * Parameters live in the group and are read by its springs at each step.
 */
#include "KinetraPhysicsSpring.h"

#include "KinetraEasing.h"
#include "KinetraMath.h"

#include <cmath>
#include <random>
#include <vector>
#include <unordered_map>

namespace {

constexpr double kTurnsPerRadian = 0.15915494309189535;  // 1 / (2 pi)
// Rotations of the rig turn through this pi, so that physics and rig agree.
constexpr double kRigPi = static_cast<double>(TKinetraMisc::kPi);
// Sub-steps never exceed this, which keeps the explicit integration stable.
constexpr double kSubStep = 0.01;

TPhysicsVector3 operator+(const TPhysicsVector3& a, const TPhysicsVector3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
TPhysicsVector3 operator-(const TPhysicsVector3& a, const TPhysicsVector3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
TPhysicsVector3 operator*(const TPhysicsVector3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
// Exact on purpose: Update uses it to notice any movement of the root point at all.
bool operator==(const TPhysicsVector3& a, const TPhysicsVector3& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
double Length(const TPhysicsVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// Unit length, or unchanged when too short to have a direction.
TPhysicsVector3 Normalized(const TPhysicsVector3& v) {
  const double l = Length(v);
  return l >= 0.00001 ? v * (1 / l) : v;
}
// Between -0.5 and 0.5 turns: (0, 1) gives 0.25, and a zero vector gives 0.
double TurnsOf(const TPhysicsVector3& v) { return std::atan2(v.y, v.x) * kTurnsPerRadian; }
// The upper bound wins when the bounds cross, as the settings never let them.
double Clamp(double v, double lo, double hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

// A velocity far beyond the limit drops to the limit itself.
void LimitSpeed(TPhysicsVector3& velocity, double limit) {
  // Speeds between the limit and 100 times the limit are left alone. With a limit of 1000, 50000
  // stays and 100001 drops to 1000.
  const double speed = Length(velocity);
  if (speed > 100 * limit) velocity = Normalized(velocity) * limit;
}

// One damped step of a velocity toward `offset` = 0.
void Accelerate(TPhysicsVector3& velocity, const TPhysicsVector3& offset, double k, double damping, double mass,
                double dt) {
  // Callers move by the velocity just computed, not the old one. With k 100, damping 10, mass 1
  // and an offset of 1 from rest, a step of 0.01 gives velocity -1 and so a move of -0.01.
  const double m = mass > 0.001 ? mass : 0.001;
  velocity.x += dt * (-k * offset.x - damping * velocity.x) / m;
  velocity.y += dt * (-k * offset.y - damping * velocity.y) / m;
  velocity.z += dt * (-k * offset.z - damping * velocity.z) / m;
}

// The inverse a group takes of its matrices: only the x/y part is inverted
// (the z row and column stay identity), and a near-singular determinant is
// held off zero. Callers use it for directions only.
TPhysicsMatrix4 GroupInverse(const TPhysicsMatrix4& a) {
  double det = a.m[0][0] * a.m[1][1] - a.m[0][1] * a.m[1][0];
  if (std::fabs(det) < 0.000001) det = 0.000001;
  TPhysicsMatrix4 r;
  r.m[0][0] = a.m[1][1] / det;
  r.m[0][1] = -a.m[0][1] / det;
  r.m[1][0] = -a.m[1][0] / det;
  r.m[1][1] = a.m[0][0] / det;
  // The translation is only negated, not turned through the inverse, so this row does not undo a
  // move once there is rotation or scale. TransformDirection ignores it.
  r.m[3][0] = -a.m[3][0];
  r.m[3][1] = -a.m[3][1];
  r.m[3][2] = -a.m[3][2];
  return r;
}

// Runs `step` on sub-steps of at most kSubStep covering dt, the last one
// possibly about 0; a negative or non-finite dt runs none.
template <class F>
void SubSteps(double dt, F step) {
  if (!std::isfinite(dt)) return;
  // A dt of 0.025 runs 0.01, 0.01 and about 0.005. A dt of 0 still runs one step of 0, which lets
  // the limits and targets take effect. Time beyond kMaxSubSteps steps is dropped, so a long pause
  // cannot stall the caller.
  for (int n = 0; dt >= 0 && n < TPhysicsGroupSpringBone::kMaxSubSteps; ++n) {
    step(dt < kSubStep ? dt : kSubStep);
    dt -= kSubStep;
  }
}

}  // namespace

// ---------------------------------------------------------------- matrix

TPhysicsMatrix4 TPhysicsMatrix4::From(const Matrix4& f) {
  TPhysicsMatrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = f.row(i)[j];
  return r;
}

// Vectors are rows here, so a pushed operation acts after those already in the matrix. Weighting
// by row[3] moves only the translation row of an affine matrix.
void TPhysicsMatrix4::PushMove(double x, double y, double z) {
  if (x == 0 && y == 0 && z == 0) return;
  for (auto& row : m) {
    row[0] += x * row[3];
    row[1] += y * row[3];
    row[2] += z * row[3];
  }
}

// The angle is in turns, and positive turns x toward y: 0.25 takes (1, 0) to (0, 1).
void TPhysicsMatrix4::PushRotateZ(double r) {
  if (r == 0) return;
  const double a = r * 2 * kRigPi;
  const double c = std::cos(a), s = std::sin(a);
  for (auto& row : m) {
    // Both old values are needed for both results, so they are saved before row[0] is overwritten.
    const double c1 = row[0], c2 = row[1];
    row[0] = c1 * c - c2 * s;
    row[1] = c1 * s + c2 * c;
  }
}

void TPhysicsMatrix4::PushScale(double x, double y, double z) {
  if (x == 1 && y == 1 && z == 1) return;
  for (auto& row : m) {
    row[0] *= x;
    row[1] *= y;
    row[2] *= z;
  }
}

void TPhysicsMatrix4::Push(const TPhysicsMatrix4& b) {
  // The product is built in a copy, because the entries of this matrix are still being read, and b
  // may be this very matrix. m[3][3] is not computed but kept, as both matrices are taken to be
  // affine.
  TPhysicsMatrix4 r = *this;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < (i < 3 ? 4 : 3); ++j)
      r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] + (i == 3 ? b.m[3][j] : 0);
  *this = r;
}

TPhysicsVector3 TPhysicsMatrix4::Transform(const TPhysicsVector3& v) const {
  return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + m[3][0],
          v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + m[3][1],
          v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + m[3][2]};
}

// Leaves out the translation row: a direction has no place to move from.
TPhysicsVector3 TPhysicsMatrix4::TransformDirection(const TPhysicsVector3& v) const {
  return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
          v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

// ---------------------------------------------------------------- nodes

TPhysicsNodeBone::TPhysicsNodeBone(TPhysicsNodeBone* parentbone) : TPhysicsNode(ntBone), fParent(parentbone) {
  // The parent keeps a plain pointer to this node, while ownership goes to the group through
  // AddBone.
  if (fParent) fParent->fChildren.push_back(this);
  // A node without a parent is the anchor of its chain: Displace does not move it.
  Fixed = fParent == nullptr;
}

TPhysicsNodeBone* TPhysicsNodeBone::GetRoot() {
  TPhysicsNodeBone* n = this;
  while (n->fParent) n = n->fParent;
  return n;
}

namespace {
// Scale, then turn, then move, so the node's position is affected by neither its own size nor its
// own angle.
TPhysicsMatrix4 NodeMatrix(double sx, double sy, double angle, const TPhysicsVector3& position) {
  TPhysicsMatrix4 m;
  m.PushScale(sx, sy, 1);
  m.PushRotateZ(angle);
  m.PushMove(position.x, position.y, position.z);
  return m;
}
}  // namespace

TPhysicsMatrix4 TPhysicsNodeBone::GetLocalMatrix() const {
  return NodeMatrix(LocalSizeX, LocalSizeY, LocalAngle, LocalPosition);
}

TPhysicsMatrix4 TPhysicsNodeBone::GetAppliedLocalMatrix() const {
  return NodeMatrix(LocalSizeX, LocalSizeY, aLocalAngle, aLocalPosition);
}

// With setupworldposition the subtree returns to its rest pose, simulated positions included.
// Without it only the matrices are rebuilt, and WorldPosition, which holds the state of the
// springs, is left alone.
void TPhysicsNodeBone::UpdateWorldMatrix(const TPhysicsMatrix4& parentmatrix, bool setupworldposition) {
  if (setupworldposition) {
    aLocalPosition = LocalPosition;
    aLocalAngle = LocalAngle;
  }
  WorldMatrix = GetAppliedLocalMatrix();
  // The local matrix comes first and the parent's after it, so children must be visited after
  // their parent's matrix is done.
  WorldMatrix.Push(parentmatrix);
  if (setupworldposition) WorldPosition = {WorldMatrix.m[3][0], WorldMatrix.m[3][1], WorldMatrix.m[3][2]};
  for (TPhysicsNodeBone* c : fChildren) c->UpdateWorldMatrix(WorldMatrix, setupworldposition);
}

// ---------------------------------------------------------------- springs

TPhysicsSpringVector::TPhysicsSpringVector(const TPhysicsSpringGroup* ownergroup, TPhysicsNode* node1,
                                           TPhysicsNode* node2, TPhysicsSpringVector* parent)
    : TPhysicsSpring(ntPoint, ownergroup), fNode1(node1), fNode2(node2), fParent(parent) {}

const TPhysicsSpringGroup& TPhysicsSpringVector::Group() const {
  // The cast holds because the constructor accepts only a TPhysicsSpringGroup.
  return *static_cast<const TPhysicsSpringGroup*>(fOwnerGroup);
}

// The applied direction starts out equal to the rest direction, so until a step runs this spring
// adds no swing to its children's angle limits.
void TPhysicsSpringVector::SetNatural(const TPhysicsVector3& v) {
  fNatural = v;
  fNaturalAngle = TurnsOf(v);
  fAppliedX = v.x;
  fAppliedY = v.y;
}

double TPhysicsSpringVector::AppliedAngle() const { return TurnsOf({fAppliedX, fAppliedY, 0}); }

void TPhysicsSpringVector::Appease() {
  fVelocity = {};
  // Places the child relative to where the owner is now, so a chain has to be appeased from the
  // root down.
  if (fNode1 && fNode2) fNode2->WorldPosition = fNode1->WorldPosition + fNatural;
}

// Moves the nodes by one sub-step, then corrects the child's position for angle, distance and
// length in that order. The corrections change positions only; the velocity is kept.
void TPhysicsSpringVector::Update(double dt) {
  if (!fNode1 || !fNode2) return;
  const TPhysicsSpringGroup& g = Group();
  TPhysicsVector3& p1 = fNode1->WorldPosition;
  TPhysicsVector3& p2 = fNode2->WorldPosition;

  Accelerate(fVelocity, (p2 - p1) - fNatural, g.K, g.Damping, g.Mass, dt);
  LimitSpeed(fVelocity, g.LimitVelocity);

  const TPhysicsVector3 move = fVelocity * dt;
  // In smBoth the ends move in opposite directions unless Fixed. Otherwise the child takes the
  // whole move, and its Fixed flag is not asked.
  if (SpringMode == smBoth) {
    if (!fNode1->Fixed) p1 = p1 - move;
    if (!fNode2->Fixed) p2 = p2 + move;
  } else {
    p2 = p2 + move;
  }

  // The deviation below lies within half a turn either way, so limits of a full turn or more could
  // not clip anything and the work is skipped.
  if (g.LimitAngleMin > -1 || g.LimitAngleMax < 1) {
    // The direction is measured from where the parent spring swung to.
    const double e = fNaturalAngle + (fParent ? fParent->AppliedAngle() - fParent->fNaturalAngle : 0);
    const TPhysicsVector3 d = p2 - p1;
    // Brings the deviation to the short way round: a direction of 0.45 against an expected -0.45
    // differs by 0.9, which becomes -0.1.
    double r = TurnsOf(d) - e + 255;
    r -= std::floor(r);
    if (r > 0.5) r -= 1;
    if (r < g.LimitAngleMin || r > g.LimitAngleMax) {
      r = Clamp(r, g.LimitAngleMin, g.LimitAngleMax);
      TPhysicsMatrix4 rot;
      rot.PushRotateZ(e + r);
      // Swings the child onto the nearest limit around the owner, keeping its current distance.
      p2 = p1 + rot.Transform({Length(d), 0, 0});
    }
  }

  if (g.LimitMoveRatio < 255) {
    // The limit is a share of the rest length: with a length of 100 and a ratio of 0.5 the child
    // stays within 50 of its rest place.
    const double limit = Length(fNatural) * g.LimitMoveRatio;
    const TPhysicsVector3 v = (p2 - p1) - fNatural;
    if (Length(v) > limit) p2 = p1 + fNatural + Normalized(v) * limit;
  }

  // Comes last because both the move and the distance limit can change the length.
  if (FixedLength) p2 = p1 + Normalized(p2 - p1) * Length(fNatural);

  // Child springs are stepped after this one and read this direction through AppliedAngle.
  fAppliedX = p2.x - p1.x;
  fAppliedY = p2.y - p1.y;
}

TPhysicsSpringBone::TPhysicsSpringBone(const TPhysicsSpringGroup* ownergroup, TPhysicsNodeBone* owner,
                                       TPhysicsNodeBone* child, TPhysicsSpringBone* parent)
    : TPhysicsSpringVector(ownergroup, owner, child, parent), fOwner(owner), fChild(child) {
  fNodeType = ntBone;
  FixedLength = true;
  // A stand-by rest vector until SetupNatural measures the real one.
  SetNatural({100, 0, 0});
  // The recursive walks find springs only through their owner's list, so without this entry the
  // spring would never be stepped.
  if (fOwner) fOwner->fSprings.push_back(this);
}

void TPhysicsSpringBone::SetupNatural(const TPhysicsMatrix4& parentmatrix) {
  if (!fOwner || !fChild) return;
  // From here m is the owner's rest matrix in the group's space, built from the Local fields and
  // not the applied ones.
  TPhysicsMatrix4 m = fOwner->GetLocalMatrix();
  m.Push(parentmatrix);
  const TPhysicsVector3 o = m.Transform({});
  // Only an anchored owner is put in place here; the free nodes were placed by UpdateWorldMatrix
  // beforehand.
  if (fOwner->Fixed) fOwner->WorldPosition = o;
  const TPhysicsVector3 c = m.Transform(fChild->LocalPosition);
  SetNatural(c - o);
  // The bone's own x axis need not point at its child: remember the difference.
  fOffsetAngle = TurnsOf(m.Transform({100, 0, 0}) - o) - TurnsOf(c - o);
  // The child's springs need the matrix of the child's parent, which is m.
  for (TPhysicsSpringBone* s : fChild->Springs()) s->SetupNatural(m);
}

void TPhysicsSpringBone::Update(double dt) {
  // This spring moves its child before the springs below use that node as their owner, so a swing
  // travels down the chain within one sub-step.
  TPhysicsSpringVector::Update(dt);
  if (fChild)
    for (TPhysicsSpringBone* s : fChild->Springs()) s->Update(dt);
}

// Converts simulated world positions back to local values. The matrix undoes the applied moves and
// turns of the nodes above and is extended by one node per level, so the walk must go from the
// root down: the owner's aLocalPosition was set one level up.
void TPhysicsSpringBone::UpdateBoneLocal(const TPhysicsMatrix4& invparentmatrix) {
  if (!fOwner || !fChild) return;
  TPhysicsMatrix4 m = invparentmatrix;
  m.PushMove(-fOwner->aLocalPosition.x, -fOwner->aLocalPosition.y, -fOwner->aLocalPosition.z);
  const TPhysicsVector3 p1 = m.Transform(fOwner->WorldPosition);
  const TPhysicsVector3 p2 = m.Transform(fChild->WorldPosition);
  // The offset restores the bone's own axis: a child seen at 0.25 turns with an offset of 0.1
  // gives a bone angle of 0.35. A locked bone keeps its rest angle.
  fOwner->aLocalAngle = LockBoneAngle ? fOwner->LocalAngle : TurnsOf(p2 - p1) + fOffsetAngle;
  // Uses the angle just stored, so that the child's position is measured in the owner's turned
  // frame.
  m.PushRotateZ(-fOwner->aLocalAngle);
  fChild->aLocalPosition = LockBonePosition ? fChild->LocalPosition : m.Transform(fChild->WorldPosition);
  for (TPhysicsSpringBone* s : fChild->Springs()) s->UpdateBoneLocal(m);
}

TPhysicsSpringElement::TPhysicsSpringElement(const TPhysicsElementGroup* ownergroup)
    : TPhysicsSpring(ntElement, ownergroup) {}

const TPhysicsElementGroup& TPhysicsSpringElement::Group() const {
  return *static_cast<const TPhysicsElementGroup*>(fOwnerGroup);
}

// Jumps to the target without motion. The flag makes the next Update jump again, to whatever
// target is set by then.
void TPhysicsSpringElement::Appease() {
  aValue = pValue = Value;
  fVelocity = {};
  fStartupFlag = true;
}

void TPhysicsSpringElement::Update(double dt) {
  if (fStartupFlag) {
    Appease();
    // Appease has just raised the flag again; if it were not cleared here, the spring would snap
    // to its target on each step and never swing.
    fStartupFlag = false;
  }
  // No axis is simulated, so the output follows the target without lag.
  if (Mask == 0) {
    aValue = pValue = Value;
    fVelocity = {};
    return;
  }
  const TPhysicsElementGroup& g = Group();
  Accelerate(fVelocity, pValue - Value, g.K, g.Damping, g.Mass, dt);
  LimitSpeed(fVelocity, g.LimitVelocity);
  pValue = pValue + fVelocity * dt;
  // An axis outside the mask is put straight on its target after the step.
  if (!(Mask & 1)) pValue.x = Value.x;
  if (!(Mask & 2)) pValue.y = Value.y;
  if (!(Mask & 4)) pValue.z = Value.z;
  aValue = pValue;
  // Alpha scales the output alone, while pValue keeps the full swing for the next step. With a
  // target of 10, a pValue of 14 and an alpha of 0.5, aValue is 12.
  if (Alpha != 1) aValue = Value + (aValue - Value) * Alpha;
}

// ---------------------------------------------------------------- groups

namespace {
// The seeded generators of this thread's phase scopes, innermost last.
thread_local std::vector<std::minstd_rand> tSeededPhases;
}  // namespace

// Scopes nest, and the innermost seed applies. Each must end on the thread that began it, in
// reverse order, because the destructor simply pops the last entry.
TPhysicsPhaseSeedScope::TPhysicsPhaseSeedScope(uint32_t seed) { tSeededPhases.emplace_back(seed); }
TPhysicsPhaseSeedScope::~TPhysicsPhaseSeedScope() { tSeededPhases.pop_back(); }

TPhysicsGroupSpringBone::TPhysicsGroupSpringBone() {
  // A phase for the wiggle, so that chains made together do not wiggle alike.
  // One generator per thread: rigs may be opened on several threads at once.
  thread_local std::minstd_rand random{std::random_device{}()};
  // Inside a seed scope, groups draw from that one generator in turn, so the same groups made in
  // the same order get the same phases.
  std::minstd_rand& g = tSeededPhases.empty() ? random : tSeededPhases.back();
  ElapsedTime = static_cast<double>(g() % 1024);
}

TPhysicsNodeBone* TPhysicsGroupSpringBone::AddBone(std::unique_ptr<TPhysicsNodeBone> b) {
  TPhysicsNodeBone* n = b.get();
  fNodes.push_back(std::move(b));
  // The latest node added without a parent becomes the root that the group's walks start from.
  if (!n->Parent()) fRootBone = n;
  return n;
}

TPhysicsSpringBone* TPhysicsGroupSpringBone::AddSpring(std::unique_ptr<TPhysicsSpringBone> s) {
  TPhysicsSpringBone* p = s.get();
  fSprings.push_back(std::move(s));
  // gsmBone turns bones at fixed length, and gsmStrBone also lets them stretch. gsmPoint and
  // gsmStrPoint keep the bone's angle and move the child instead, the first at fixed length, the
  // second with stretch.
  p->FixedLength = fMode == gsmBone || fMode == gsmPoint;
  p->LockBoneAngle = fMode == gsmPoint || fMode == gsmStrPoint;
  p->LockBonePosition = fMode == gsmBone;
  return p;
}

TPhysicsNodeBone* TPhysicsGroupSpringBone::GetBone(int n) const {
  // Any index out of range, negative ones included, gives null.
  return n >= 0 && n < static_cast<int>(fNodes.size()) ? fNodes[n].get() : nullptr;
}

TPhysicsSpringBone* TPhysicsGroupSpringBone::GetSpring(int n) const {
  return n >= 0 && n < static_cast<int>(fSprings.size()) ? fSprings[n].get() : nullptr;
}

// Copies the rest pose, the links and the names. Spring parameters and the state of motion are not
// carried over, so the copy needs its own settings and a SetupNatural.
std::unique_ptr<TPhysicsGroupSpringBone> TPhysicsGroupSpringBone::CopyBones(TPhysicsGroupSpringBoneMode mode) const {
  auto g = std::make_unique<TPhysicsGroupSpringBone>();
  g->Name = Name;
  g->AliasName = AliasName;
  g->SetMode(mode);
  // Builders add parents before children, so one pass maps them; anything
  // unmapped (no node, or a parent added later) stays unlinked.
  const auto mapped = [](const auto& map, const auto* from) -> decltype(map.begin()->second) {
    const auto it = map.find(from);
    return it == map.end() ? nullptr : it->second;
  };
  std::unordered_map<const TPhysicsNodeBone*, TPhysicsNodeBone*> nodes;
  for (const auto& n : fNodes) {
    auto c = std::make_unique<TPhysicsNodeBone>(mapped(nodes, n->Parent()));
    c->LocalLength = n->LocalLength;
    c->LocalPosition = n->LocalPosition;
    c->LocalAngle = n->LocalAngle;
    c->LocalSizeX = n->LocalSizeX;
    c->LocalSizeY = n->LocalSizeY;
    // Set explicitly, since the constructor derives it from the parent alone.
    c->Fixed = n->Fixed;
    nodes[n.get()] = g->AddBone(std::move(c));
  }
  std::unordered_map<const TPhysicsSpringVector*, TPhysicsSpringBone*> springs;
  for (const auto& s : fSprings) {
    springs[s.get()] = g->AddSpring(std::make_unique<TPhysicsSpringBone>(
        g.get(), mapped(nodes, s->Owner()), mapped(nodes, s->Child()), mapped(springs, s->Parent())));
  }
  return g;
}

void TPhysicsGroupSpringBone::SetupNatural() {
  if (fRootBone) {
    // Must run before the springs: it gives the free nodes their rest positions, which the
    // springs' SetupNatural does not do.
    fRootBone->UpdateWorldMatrix(TPhysicsMatrix4{}, true);
    for (TPhysicsSpringBone* s : fRootBone->Springs()) s->SetupNatural(TPhysicsMatrix4{});
  }
  // The next Update takes the root's place as its starting point, so a rig set up far from the
  // origin does not begin with a jerk.
  fCacheInitFlag = true;
}

void TPhysicsGroupSpringBone::UpdateWorldMatrix() {
  if (fRootBone) fRootBone->UpdateWorldMatrix(TPhysicsMatrix4{}, false);
}

namespace {
void AppeaseTree(TPhysicsNodeBone& node) {
  for (TPhysicsSpringBone* s : node.Springs()) {
    // The spring places its child before the walk goes on, because the springs below are laid out
    // from that node.
    s->Appease();
    if (s->Child()) AppeaseTree(*s->Child());
  }
}
}  // namespace

void TPhysicsGroupSpringBone::Appease() {
  if (!fRootBone) return;
  fRootBone->UpdateWorldMatrix(TPhysicsMatrix4{}, true);
  // Every spring down the chain, not only the root's: a spring left moving
  // would swing the chain again from its rest pose.
  AppeaseTree(*fRootBone);
}

void TPhysicsGroupSpringBone::Apply() {
  if (!fRootBone) return;
  // Fills in applied angles and positions only; the world matrices follow with UpdateWorldMatrix.
  for (TPhysicsSpringBone* s : fRootBone->Springs()) s->UpdateBoneLocal(TPhysicsMatrix4{});
}

double TPhysicsGroupSpringBone::WiggleFactor() const {
  if (ForceWiggle == 0) return 1;
  const double noise =
      TKinetraWiggle::Random(static_cast<float>(2 * ElapsedTime), TKinetraWiggle::anwLinear, 273);
  // Noise of 0.5 gives 1 at any strength, so wiggle varies the force around its plain value. With
  // ForceWiggle 1, noise of 0.8 gives 1.3.
  return noise * ForceWiggle + 1 - ForceWiggle / 2;
}

void TPhysicsGroupSpringBone::Displace(TPhysicsNodeBone& node, double a, double b) {
  // A fixed node stays put, but its children are still visited. Velocities are untouched: the
  // springs pull the nodes back in later steps.
  if (!node.Fixed) {
    node.WorldPosition.x -= a;
    node.WorldPosition.y -= b;
  }
  for (TPhysicsNodeBone* c : node.Children()) Displace(*c, a, b);
}

void TPhysicsGroupSpringBone::AddForce(double x, double y, double z) {
  if (!fRootBone) return;
  // Brings the force from outer space into the group's own, where the node positions live.
  const TPhysicsVector3 l = GroupInverse(RootMatrix).TransformDirection({x, y, z});
  const double f = WiggleFactor();
  // Negated because Displace subtracts, so the nodes move along the force. The shift happens at
  // once and does not depend on a time step.
  Displace(*fRootBone, -l.x * f, -l.y * f);
}

void TPhysicsGroupSpringBone::Update(double dt) {
  // A NaN or infinity would stay in ElapsedTime for good.
  if (!std::isfinite(dt)) return;
  ElapsedTime += dt;

  if (fRootBone) {
    // Inertia: the free nodes lag behind the motion of a point on the root.
    TPhysicsMatrix4 w = RootMatrix;
    w.Push(ExternalMatrix);
    // The ratio scales the root's distance from the matrix origin, and so how much a rotation
    // counts as motion. At 0 just the translation is left.
    const TPhysicsVector3 p = w.Transform(fRootBone->LocalPosition * ForceRotateRatio);
    if (fCacheInitFlag) {
      fCacheRootPosition = p;
      fCacheInitFlag = false;
    }
    if (!(p == fCacheRootPosition)) {
      // With identity matrices and a ForceRatio of 1, a root moved by 10 in x shifts the free
      // nodes by -10, so in the outer space they stay where they were.
      const TPhysicsVector3 l = GroupInverse(w).TransformDirection((p - fCacheRootPosition) * ForceRatio);
      const double f = WiggleFactor();
      Displace(*fRootBone, l.x * f, l.y * f);
      fCacheRootPosition = p;
    }
  }

  // The fields can be written directly, past the bounds of the settings reader, so they are held
  // in range before the integration uses them.
  K = Clamp(K, 0.1, 10000);
  Mass = Clamp(Mass, 0.001, 10000);
  Damping = Clamp(Damping, 0.1, 10000);
  Gravity = Clamp(Gravity, 0, 10000);
  const double g = Length(GravityVector);
  // Only shortened when longer than 1; a shorter vector keeps its length.
  if (g > 1) GravityVector = GravityVector * (1 / g);
  LimitVelocity = Clamp(LimitVelocity, 1, 65535);

  if (!fRootBone) return;
  SubSteps(dt, [this](double step) {
    // Steps the springs reachable from the root; the whole chain finishes a sub-step before the
    // next begins.
    for (TPhysicsSpringBone* s : fRootBone->Springs()) s->Update(step);
  });
}

// The springs keep a pointer to this group and read its parameters at each step.
TPhysicsGroupElementBone::TPhysicsGroupElementBone()
    : fPosition(std::make_unique<TPhysicsSpringElement>(this)),
      fScale(std::make_unique<TPhysicsSpringElement>(this)),
      fRotate(std::make_unique<TPhysicsSpringElement>(this)) {}

void TPhysicsGroupElementBone::Update(double dt) {
  // Rotations swing the short way: the state is brought within half a turn of
  // the target (exactly half a turn counts as the negative side).
  TPhysicsSpringElement& r = *fRotate;
  for (double TPhysicsVector3::*axis : {&TPhysicsVector3::x, &TPhysicsVector3::y, &TPhysicsVector3::z}) {
    const double d = r.pValue.*axis - r.Value.*axis;
    // Subtracts the nearest whole number of turns. A difference of 0.75 becomes -0.25, and both
    // 0.5 and -0.5 become -0.5, because the constant lies just below 16384.5. Once per Update is
    // enough, as the target does not change between sub-steps.
    r.pValue.*axis = r.Value.*axis + (d - (16384 - std::floor(16384.499999999996 - d)));
  }
  SubSteps(dt, [this](double step) {
    fPosition->Update(step);
    fScale->Update(step);
    fRotate->Update(step);
  });
}

// The springs do not depend on one another, so the order here is free.
void TPhysicsGroupElementBone::Appease() {
  fPosition->Appease();
  fScale->Appease();
  fRotate->Appease();
}
