/*
 * Plays the rig's layers on a kspine skeleton and lets the canvas and the rig's own physics act on
 * the result. The first renderer starts animations on tracks, sets their weights and times, and
 * reads bone matrices back; the second adds spring and element groups built from markers in bone
 * names. Each frame advances the clocks, applies the animations to the bones' local values, passes
 * on the object's move, computes world transforms and then runs the groups. The groups hold plain
 * pointers to bones, so SetupPhysics must have run on the very skeleton in use.
 */
#include "KinetraSpine.h"

#include "AnimationState.h"
#include "KinetraMath.h"
#include "KinetraPhysicsSettings.h"
#include "Skeleton.h"
#include "uUtf.h"

#include <cmath>
#include <initializer_list>

using namespace TKinetraMisc;

// ---------------------------------------------------------------------------
// The Spine renderer

TKinetraStateSpineRenderer::TKinetraStateSpineRenderer() {
  fObjectType = anoSpine;
  TKinetraStateSpineRenderer::Clear();
}

TKinetraStateSpineRenderer::~TKinetraStateSpineRenderer() = default;

void TKinetraStateSpineRenderer::SetSkeleton(kspine::Skeleton* skeleton) {
  // Cached bones point into the old skeleton, and the remembered origin would make the new one
  // feel a move it never took. Setting the same skeleton again keeps both.
  if (skeleton != fskeleton) {
    fBoneCacheList.clear();
    fOriginKnown = false;
  }
  fskeleton = skeleton;
}

void TKinetraStateSpineRenderer::Clear() {
  TKinetraStateRenderer::Clear();
  fstate = nullptr;
  fskeleton = nullptr;
  fBoneCacheList.clear();
  fOriginKnown = false;
}

void TKinetraStateSpineRenderer::Update(double deltatime, double deltaphysics) {
  if (!fstate || !fskeleton) return;
  // A negative deltaphysics means that physics runs on the animation's own time step.
  fskeleton->Update(static_cast<float>(deltaphysics < 0 ? deltatime : deltaphysics));
  fstate->Update(static_cast<float>(deltatime));
  fstate->Apply(*fskeleton);
  // Must come before the world transform, because the physics constraints step inside it and would
  // otherwise feel the move a frame late.
  FeelObjectMove();
  fskeleton->UpdateWorldTransform(kspine::Physics::Update);
}

void TKinetraStateSpineRenderer::ResetPhysicsConstraints() {
  // With the origin forgotten, the next frame only records where the object stands, so a jump made
  // around the reset does not shake the constraints.
  fOriginKnown = false;
  if (!fskeleton) return;
  for (kspine::PhysicsConstraint& c : fskeleton->physicsConstraints) c.Reset();
}

// The transform layer carries the object across the canvas while the skeleton
// stands at its own x/y, so without this the hair would hang still however fast
// the character goes. The rig's springs see the same move through the object's
// matrix; here it reaches the constraints in skeleton units, as a skeleton move
// would, and nothing is drawn elsewhere for it.
void TKinetraStateSpineRenderer::FeelObjectMove() {
  if (fskeleton->physicsConstraints.empty()) return;
  const float x = TransMatrix._41, y = TransMatrix._42;
  if (fOriginKnown && (x != fOriginX || y != fOriginY)) {
    // Canvas = object · M (row vectors): the object's frame reads a canvas move
    // through the inverse of M's plane part.
    const float a = TransMatrix._11, b = TransMatrix._12, c = TransMatrix._21, d = TransMatrix._22;
    // For a matrix that doubles both axes (a = d = 2, b = c = 0) det is 4, and a canvas move of dx
    // = 10 becomes 10 * 2 / 4 = 5 skeleton units. A matrix flattened to det 0 has no inverse: that
    // move is dropped, and since the origin still advances below, it is not made up later.
    const float det = a * d - b * c, dx = x - fOriginX, dy = y - fOriginY;
    if (det != 0 && std::isfinite(det)) fskeleton->PhysicsTranslate((dx * d - dy * c) / det, (dy * a - dx * b) / det);
  }
  fOriginKnown = true;
  fOriginX = x;
  fOriginY = y;
}

// A negative duration stands for the state's default mix. The state must be set; the callers see
// to that.
void TKinetraStateSpineRenderer::PlayEmpty(int track, bool addanim, float duration) {
  const float mix = duration >= 0 ? duration : fstate->data.defaultMix;
  if (addanim)
    fstate->AddEmptyAnimation(track, mix, 0);
  else
    fstate->SetEmptyAnimation(track, mix);
}

void TKinetraStateSpineRenderer::PlayAnimation(int track, const std::string& name, const std::string* fallback,
                                               bool loop, bool addanim, MixBlend trackmix, float duration,
                                               bool seekmode, float loopbegin, float loopend) {
  const kspine::SkeletonData& data = fstate->data.skeletonData;
  const kspine::Animation* animation = data.FindAnimation(name);
  if (!animation && fallback) animation = data.FindAnimation(*fallback);
  // A name that is not found empties the track instead of leaving the previous animation running
  // on it.
  if (!animation) {
    PlayEmpty(track, addanim, duration);
    return;
  }
  kspine::TrackEntry* e =
      addanim ? fstate->AddAnimation(track, animation, loop, 0) : fstate->SetAnimation(track, animation, loop);
  if (!e) return;
  // Setup and first blends are the runtime's own business; the rig only
  // chooses between replacing and adding.
  if (e->mixBlend == kspine::MixBlend::Replace || e->mixBlend == kspine::MixBlend::Add)
    e->mixBlend = trackmix == anmAdd ? kspine::MixBlend::Add : kspine::MixBlend::Replace;
  // A negative duration keeps the mix duration the state gave the entry when it was made.
  if (duration >= 0) e->mixDuration = duration;
  // A seek entry's clock stands still; SetTrackSeekTime moves it by writing the track time.
  e->timeScale = seekmode ? 0 : 1;
  // Equal bounds mean the whole animation. Otherwise all three times change together, so that
  // playing starts at loopbegin rather than at a time outside the range.
  if (loopbegin != loopend) {
    e->animationStart = loopbegin;
    e->animationEnd = loopend;
    e->animationLast = loopbegin;
  }
}

void TKinetraStateSpineRenderer::SetAnimation(int trackindex, int usetrack, const std::u16string& basename,
                                              bool loop, bool addanim, MixBlend trackmix, float duration,
                                              bool seekmode, float loopbegin, float loopend) {
  if (!fstate || trackindex < 0) return;
  // A layer drives one track, two or four; other counts are ignored.
  if (usetrack != 1 && usetrack != 2 && usetrack != 4) return;
  // A reserved name: it mixes out every track of the layer, and no animation called "empty" is
  // looked up.
  if (basename == u"empty") {
    for (int i = 0; i < usetrack; ++i) PlayEmpty(trackindex + i, addanim, duration);
    return;
  }
  const std::string base = ToUtf8(basename);
  // Track trackindex + i plays names[i]. With base "walk" and four tracks these are walk,
  // walk@right, walk@down and walk@left; if there is no plain "walk", the first track tries
  // "walk@up". Two tracks use only the first two names.
  const std::string names[4] = {base, base + "@right", base + "@down", base + "@left"};
  const std::string up = base + "@up";
  for (int i = 0; i < usetrack; ++i)
    PlayAnimation(trackindex + i, names[i], i == 0 ? &up : nullptr, loop, addanim, trackmix, duration, seekmode,
                  loopbegin, loopend);
}

namespace {

// Sets `field` of the current entry of each track the layer drives.
void SetPerTrack(kspine::AnimationState& state, int trackindex, int usetrack, float kspine::TrackEntry::*field,
                 std::initializer_list<float> values) {
  int t = trackindex;
  for (float v : values) {
    // A track with nothing playing is passed over, but its value is still used up, so the later
    // values stay with their own tracks.
    if (kspine::TrackEntry* e = state.GetCurrent(t)) e->*field = v;
    // Counts the tracks done so far: with usetrack 1 the loop ends after the first value, however
    // many were given.
    if (++t - trackindex == usetrack) break;
  }
}

}  // namespace

void TKinetraStateSpineRenderer::SetTrackBlendAlpha(int trackindex, int usetrack, float alpha1, float alpha2,
                                                    float alpha3, float alpha4, bool) {
  if (!fstate) return;
  // One or four tracks take the weights as they are. Two tracks each carry a pair of opposite
  // directions as one signed weight: alpha1 = 0.7 and alpha3 = 0.2 give the first track 0.5, and
  // swapping them gives -0.5.
  if (usetrack == 1 || usetrack == 4)
    SetPerTrack(*fstate, trackindex, usetrack, &kspine::TrackEntry::alpha, {alpha1, alpha2, alpha3, alpha4});
  else if (usetrack == 2)
    SetPerTrack(*fstate, trackindex, usetrack, &kspine::TrackEntry::alpha, {alpha1 - alpha3, alpha2 - alpha4});
}

void TKinetraStateSpineRenderer::SetTrackSeekTime(int trackindex, int usetrack, float time1, float time2,
                                                  float time3, float time4, bool) {
  // A two-way seek layer gets no time: its weights cancel to 0 anyway.
  if (fstate && (usetrack == 1 || usetrack == 4))
    SetPerTrack(*fstate, trackindex, usetrack, &kspine::TrackEntry::trackTime, {time1, time2, time3, time4});
}

void TKinetraStateSpineRenderer::SetMixDuration(float duration) {
  // PlayEmpty reads this value back when it is given a negative duration.
  if (fstate) fstate->data.defaultMix = duration;
}

void TKinetraStateSpineRenderer::SetSkin(const std::u16string& skinname) {
  if (!fskeleton) return;
  const kspine::Skin* skin = fskeleton->data.FindSkin(ToUtf8(skinname));
  // An unknown skin name leaves the current skin and pose alone.
  if (!skin) return;
  fskeleton->SetSkin(skin);
  // Comes after the skin change so that the setup pose is taken with the new skin in place. It
  // overwrites the current pose until animations are applied again.
  fskeleton->SetToSetupPose();
}

Matrix4 TKinetraStateSpineRenderer::BoneMatrix(const kspine::Bone& bone) const {
  // The bone's columns (a, c) and (b, d) become rows here, since the rig multiplies row vectors.
  // The position is taken relative to the skeleton's own x and y: a bone at worldX 130 on a
  // skeleton at 100 gets _41 = 30. The skeleton must be set.
  Matrix4 m;
  m._11 = bone.a;
  m._12 = bone.c;
  m._21 = bone.b;
  m._22 = bone.d;
  m._41 = bone.worldX - fskeleton->x;
  m._42 = bone.worldY - fskeleton->y;
  // Our runtime is never y-down, so only the skeleton's own mirroring counts.
  m4PushScale(m, fskeleton->scaleX < 0 ? -1.0f : 1.0f, fskeleton->scaleY < 0 ? -1.0f : 1.0f, 1);
  return m;
}

Matrix4 TKinetraStateSpineRenderer::GetBoneMatrix(const std::u16string& bonename) {
  if (!fskeleton || !fstate) return Matrix4{};
  // A name without a bone stays in the cache as null and is looked up again on each call; until it
  // is found the answer is a default matrix.
  auto it = fBoneCacheList.find(bonename);
  if (it == fBoneCacheList.end()) it = fBoneCacheList.emplace(bonename, nullptr).first;
  if (!it->second) it->second = fskeleton->FindBone(ToUtf8(bonename));
  return it->second ? BoneMatrix(*it->second) : Matrix4{};
}

// ---------------------------------------------------------------------------
// The physics renderer

namespace {

// The tip nodes that AddNodes makes are given no bone, so callers test the result for null.
kspine::Bone* BoneOf(const TPhysicsNode& n) { return static_cast<kspine::Bone*>(n.UserObject); }

// Brings an angle in degrees into -180 <= w < 180.
double Wrap(double w) { return w - 360 * (16384 - std::floor(16384.499999999996 - w / 360)); }

// A parent goes before its children because their world transforms build on its own. This walk
// runs no constraints.
void UpdateWorldTransforms(kspine::Bone& bone) {
  bone.UpdateWorldTransform();
  for (kspine::Bone* c : bone.children) UpdateWorldTransforms(*c);
}

bool HasMarker(const kspine::Bone& b) { return b.data.name.find('@') != std::string::npos; }

// One node per bone from `bone` down, each with a spring from its parent node;
// marked bones end the chain, and a bone without children gets a tip node.
void AddNodes(TPhysicsGroupSpringBone& g, kspine::Bone& bone, TPhysicsNodeBone* parent,
              TPhysicsSpringBone* parentspring, int depth) {
  auto n = std::make_unique<TPhysicsNodeBone>(parent);
  n->UserObject = &bone;
  // Nodes measure angles in whole turns, bones in degrees: 90 degrees is stored as 0.25.
  n->LocalAngle = bone.data.rotation / 360.0;
  n->LocalLength = bone.data.length;
  n->LocalPosition = {bone.data.x, bone.data.y, 0};
  n->LocalSizeX = bone.data.scaleX;
  n->LocalSizeY = bone.data.scaleY;
  // The group takes ownership of the node; the plain pointer is kept to link springs and children
  // to it.
  TPhysicsNodeBone* node = g.AddBone(std::move(n));
  TPhysicsSpringBone* spring =
      parent ? g.AddSpring(std::make_unique<TPhysicsSpringBone>(&g, parent, node, parentspring)) : nullptr;
  // A bone at the last permitted depth still gets its node, but neither children nor a tip.
  if (depth + 1 >= TPhysicsGroupSpringBone::kMaxDepth) return;
  for (kspine::Bone* c : bone.children)
    if (!HasMarker(*c)) AddNodes(g, *c, node, spring, depth + 1);
  // Tests all children, marked ones included: a bone whose children are all marked gets no tip.
  // The tip lies at the bone's length along its own x axis, and without it a chain of a single
  // bone would have no spring at all, as the first node has none.
  if (bone.children.empty()) {
    auto tip = std::make_unique<TPhysicsNodeBone>(node);
    tip->LocalAngle = 0;
    tip->LocalPosition = {bone.data.length, 0, 0};
    TPhysicsNodeBone* t = g.AddBone(std::move(tip));
    g.AddSpring(std::make_unique<TPhysicsSpringBone>(&g, node, t, spring));
  }
}

}  // namespace

TKinetraStateSpinePhysicsRenderer::TKinetraStateSpinePhysicsRenderer() {
  TKinetraStateSpinePhysicsRenderer::Clear();
}

void TKinetraStateSpinePhysicsRenderer::Update(double deltatime, double deltaphysics) {
  kspine::AnimationState* state = AnimationState();
  kspine::Skeleton* skeleton = Skeleton();
  if (!state || !skeleton) return;
  // The skeleton's physics constraints step inside its world transform, on the
  // animated pose; the rig's springs then act on that result.
  skeleton->Update(static_cast<float>(deltaphysics < 0 ? deltatime : deltaphysics));
  state->Update(static_cast<float>(deltatime));
  // Must run before Apply. Bones still hold last frame's physics result, and those the animation
  // does not key would gather it: an offset of 5 would become 10, then 15.
  PreparePhysics();
  state->Apply(*skeleton);
  FeelObjectMove();
  skeleton->UpdateWorldTransform(kspine::Physics::Update);
  if (!PhysicsGroups().empty()) ApplyPhysics(deltaphysics < 0 ? deltatime : deltaphysics);
}

void TKinetraStateSpinePhysicsRenderer::SetupPhysics(const TStringList& setting) {
  // Groups are always rebuilt from nothing, so without a state or skeleton the list ends up empty.
  PhysicsGroups().clear();
  kspine::Skeleton* skeleton = Skeleton();
  if (!AnimationState() || !skeleton) return;
  // The springs' rest state below is taken from the parent bones' world transforms, which must
  // therefore be current.
  skeleton->UpdateWorldTransform();
  for (kspine::Bone& bone : skeleton->bones) {
    const std::string& name = bone.data.name;
    // A bone named "hair@spring,front" gives base "hair", kind "spring" and alias "front"; text
    // after a second comma is ignored. Without an alias the base serves as the prefix for the
    // settings and as the name that forces are aimed at.
    const size_t at = name.find('@');
    if (at == std::string::npos) continue;
    const std::string marker = name.substr(at + 1);
    const size_t comma = marker.find(',');
    const std::string kind = marker.substr(0, comma);
    std::string alias = comma == std::string::npos ? "" : marker.substr(comma + 1);
    alias = alias.substr(0, alias.find(','));
    const std::u16string base = FromUtf8(name.substr(0, at));
    const std::u16string prefix = alias.empty() ? base : FromUtf8(alias);

    // A spring chain hangs from its parent bone's matrix, so a marked root bone makes no group.
    if (kind == "spring" && bone.parent) {
      const TPhysicsSpringSettings s = TPhysicsSpringSettings::Read(setting, prefix);
      if (!s.Enable) continue;
      auto g = std::make_unique<TPhysicsGroupSpringBone>();
      g->Name = base;
      g->AliasName = prefix;
      g->RootUserObject = bone.parent;
      s.ApplyTo(*g);
      // The marker on this bone does not stop the chain, since AddNodes checks only children.
      // Marked bones further down are left out here and reached by this loop in their own turn.
      AddNodes(*g, bone, nullptr, nullptr, 0);
      // Nodes and root matrix must both be in place before SetupNatural.
      g->RootMatrix = TPhysicsMatrix4::From(BoneMatrix(*bone.parent));
      g->SetupNatural();
      PhysicsGroups().push_back(std::move(g));
    } else if (kind == "element") {
      const TPhysicsElementSettings s = TPhysicsElementSettings::Read(setting, prefix);
      if (!s.Enable) continue;
      auto g = std::make_unique<TPhysicsGroupElementBone>();
      g->Name = base;
      g->AliasName = prefix;
      g->UserObject = &bone;
      s.ApplyTo(*g);
      PhysicsGroups().push_back(std::move(g));
    }
  }
}

void TKinetraStateSpinePhysicsRenderer::PreparePhysics() {
  if (!AnimationState() || !Skeleton()) return;
  for (const auto& group : PhysicsGroups()) {
    if (group->GroupType() == gtSpring) {
      const auto& g = static_cast<const TPhysicsGroupSpringBone&>(*group);
      // gsmBone drives rotation alone, gsmStrBone rotation and position, the other modes position
      // alone. ApplySpring makes the same choice; the two must agree, or a field would be changed
      // there without being put back here.
      const bool rotation = g.Mode() == gsmBone || g.Mode() == gsmStrBone;
      const bool position = g.Mode() != gsmBone;
      for (const auto& n : g.NodeList()) {
        kspine::Bone* b = BoneOf(*n);
        if (!b) continue;
        if (rotation) b->rotation = b->data.rotation;
        if (position) {
          b->x = b->data.x;
          b->y = b->data.y;
        }
      }
    } else if (auto* b = static_cast<kspine::Bone*>(static_cast<TPhysicsGroupElementBone&>(*group).UserObject)) {
      // Puts back every field that ApplyElement writes.
      b->x = b->data.x;
      b->y = b->data.y;
      b->rotation = b->data.rotation;
      b->scaleX = b->data.scaleX;
      b->scaleY = b->data.scaleY;
    }
  }
}

void TKinetraStateSpinePhysicsRenderer::AppeasePhysics() {
  if (!AnimationState() || !Skeleton()) return;
  // The groups and the skeleton's own constraints are separate simulations, so both have to be
  // told.
  for (const auto& g : PhysicsGroups()) g->Appease();
  ResetPhysicsConstraints();
}

void TKinetraStateSpinePhysicsRenderer::AddPhysicsForce(const std::u16string& target, double x, double y,
                                                        double z) {
  // "none" reaches no group, even one with that alias. "all" reaches every group, and groups
  // sharing an alias each get the force.
  if (!AnimationState() || !Skeleton() || target == u"none") return;
  for (const auto& g : PhysicsGroups())
    if (target == u"all" || g->AliasName == target) g->AddForce(x, y, z);
}

void TKinetraStateSpinePhysicsRenderer::ApplyPhysics(double deltatime) {
  if (!Skeleton()) return;
  // A spring group refreshes the world transforms of its own bones, while an element group changes
  // only local values and needs the pass below.
  bool elements = false;
  for (const auto& group : PhysicsGroups()) {
    if (group->GroupType() == gtSpring) {
      ApplySpring(static_cast<TPhysicsGroupSpringBone&>(*group), deltatime);
    } else {
      ApplyElement(static_cast<TPhysicsGroupElementBone&>(*group), deltatime);
      elements = true;
    }
  }
  if (!elements) return;
  // Element bones moved since the last full pass; everything else is current.
  // Constraints could carry the move anywhere, so they get the whole pass.
  kspine::Skeleton& skeleton = *Skeleton();
  if (skeleton.HasConstraints()) {
    // Physics constraints already stepped this frame: they only re-apply their offsets.
    skeleton.UpdateWorldTransform(kspine::Physics::Pose);
    return;
  }
  for (const auto& group : PhysicsGroups())
    if (group->GroupType() == gtElement)
      if (const auto* b = static_cast<kspine::Bone*>(static_cast<TPhysicsGroupElementBone&>(*group).UserObject))
        skeleton.UpdateWorldTransformBelow(*b);
}

void TKinetraStateSpinePhysicsRenderer::ApplySpring(TPhysicsGroupSpringBone& g, double deltatime) {
  auto* parent = static_cast<kspine::Bone*>(g.RootUserObject);
  if (!parent || !g.RootBone()) return;
  g.RootMatrix = TPhysicsMatrix4::From(BoneMatrix(*parent));
  // The object's canvas matrix goes in as well, so the springs feel the object move and not just
  // the bone. Both matrices must be set before Update.
  g.RootMatrix.Push(TPhysicsMatrix4::From(TransMatrix));
  g.ExternalMatrix = TPhysicsMatrix4::From(PhysicsExternalMatrix);
  g.Update(deltatime);
  g.Apply();

  const double a = g.Alpha;
  const bool rotation = g.Mode() == gsmBone || g.Mode() == gsmStrBone;
  const bool position = g.Mode() != gsmBone;
  for (const auto& n : g.NodeList()) {
    kspine::Bone* b = BoneOf(*n);
    if (!b) continue;
    if (rotation) {
      // Only the turn away from the node's rest angle is added, by the shorter way round and
      // scaled by Alpha. At r = 170, an offset of 0.1 turn is 36 degrees; Alpha 0.5 leaves 18, and
      // 188 wraps to -172. An offset of 270 degrees counts as -90.
      const double r = b->rotation;
      const double t = r + (n->aLocalAngle - n->LocalAngle) * 360;
      b->rotation = static_cast<float>(Wrap(r + Wrap(t - r) * a));
    }
    if (position) {
      // The offset from rest is added to the animated position, not put in its place: x = 10, rest
      // 8, simulated 11 and Alpha 0.5 give 11.5.
      b->x = static_cast<float>(b->x + (n->aLocalPosition.x - n->LocalPosition.x) * a);
      b->y = static_cast<float>(b->y + (n->aLocalPosition.y - n->LocalPosition.y) * a);
    }
  }
  // Starting at the chain's first bone covers everything hanging below it, so a later group whose
  // parent is in this chain reads a current matrix.
  if (kspine::Bone* first = BoneOf(*g.RootBone())) UpdateWorldTransforms(*first);
}

void TKinetraStateSpinePhysicsRenderer::ApplyElement(TPhysicsGroupElementBone& g, double deltatime) {
  auto* b = static_cast<kspine::Bone*>(g.UserObject);
  if (!b) return;
  // The animated pose goes in as each spring's value and the simulated one comes back out in its
  // place, with no mixing by Alpha here. Rotation passes through in turns: 90 degrees goes in as
  // 0.25 and is multiplied by 360 on return.
  g.SpringPosition().Value = {b->x, b->y, 0};
  g.SpringScale().Value = {b->scaleX, b->scaleY, 0};
  g.SpringRotate().Value = {0, 0, b->rotation / 360.0};
  g.Update(deltatime);
  b->x = static_cast<float>(g.SpringPosition().aValue.x);
  b->y = static_cast<float>(g.SpringPosition().aValue.y);
  b->scaleX = static_cast<float>(g.SpringScale().aValue.x);
  b->scaleY = static_cast<float>(g.SpringScale().aValue.y);
  b->rotation = static_cast<float>(g.SpringRotate().aValue.z * 360);
}
