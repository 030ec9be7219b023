// The physics renderer on the marked fixture (tests/data/physics): groups from
// bone-name markers, the settings text, forces, and a golden trace of the
// swinging bones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "KinetraMath.h"
#include "KinetraPhysicsSettings.h"
#include "KinetraSpine.h"
#include "runtime_rig.h"
#include "spine_skeletons.h"

namespace {

using spine_fixture::Spine;

struct Physics {
  Spine spine;
  TKinetraStateSpinePhysicsRenderer r;
  explicit Physics(Spine s, const TStringList& setting = {}) : spine(std::move(s)) {
    r.SetAnimationState(spine.state.get());
    r.SetSkeleton(spine.skeleton.get());
    r.SetupPhysics(setting);
  }
  TPhysicsGroup* Group(const std::u16string& alias) {
    for (const auto& g : r.PhysicsGroups())
      if (g->AliasName == alias) return g.get();
    return nullptr;
  }
  TPhysicsGroupSpringBone* Spring(const std::u16string& alias) {
    TPhysicsGroup* g = Group(alias);
    return g && g->GroupType() == gtSpring ? static_cast<TPhysicsGroupSpringBone*>(g) : nullptr;
  }
  kspine::Bone& Bone(const char* name) { return *spine.skeleton->FindBone(name); }
};

TEST(PhysicsRenderer, MarkersMakeGroupsNamedByBaseAndAlias) {
  Physics p(spine_fixture::Marked());
  ASSERT_EQ(p.r.PhysicsGroups().size(), 3u);
  TPhysicsGroupSpringBone* hair = p.Spring(u"bangs");
  ASSERT_NE(hair, nullptr);
  EXPECT_EQ(hair->Name, u"hair");
  EXPECT_EQ(hair->RootUserObject, &p.Bone("body"));
  // Three bones and a tip node after the last, a spring along each link.
  EXPECT_EQ(hair->NodeList().size(), 4u);
  EXPECT_EQ(hair->SpringList().size(), 3u);
  EXPECT_EQ(hair->NodeList().back()->UserObject, nullptr);
  EXPECT_EQ(hair->Mode(), gsmBone);
  // "tail4@end" ends the tail: neither it nor a tip node joins the chain.
  TPhysicsGroupSpringBone* tail = p.Spring(u"tail");
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(tail->NodeList().size(), 3u);
  for (const auto& n : tail->NodeList()) EXPECT_NE(n->UserObject, &p.Bone("tail4@end"));
  TPhysicsGroup* ornament = p.Group(u"ornament");
  ASSERT_NE(ornament, nullptr);
  EXPECT_EQ(ornament->GroupType(), gtElement);

  // The chain starts at rest where the skeleton's setup pose puts it.
  p.r.Update(0, 0);
  const kspine::Bone& hair2 = p.Bone("hair2");
  const TPhysicsNodeBone& n2 = *hair->NodeList()[1];
  TPhysicsMatrix4 w = hair->RootMatrix;
  const TPhysicsVector3 at = w.Transform(n2.WorldPosition);
  EXPECT_NEAR(at.x, hair2.worldX, 1e-3);
  EXPECT_NEAR(at.y, hair2.worldY, 1e-3);
}

TEST(PhysicsRenderer, SettingsConfigureEachGroupByItsAlias) {
  Physics p(spine_fixture::Marked(), {u"hair.k=5", u"BANGS.K=250", u"bangs.mode=strbone", u"tail.mode=foo",
                                       u"ornament.maskrot=z", u"ornament.maskpos=none", u"Tail.LimitAngle=-0.1"});
  EXPECT_EQ(p.Spring(u"bangs")->K, 250);
  EXPECT_EQ(p.Spring(u"bangs")->Mode(), gsmStrBone);
  EXPECT_EQ(p.Spring(u"tail")->Mode(), gsmStrPoint);
  EXPECT_EQ(p.Spring(u"tail")->LimitAngleMin, -0.1);
  EXPECT_EQ(p.Spring(u"tail")->LimitAngleMax, 255);
  auto* ornament = static_cast<TPhysicsGroupElementBone*>(p.Group(u"ornament"));
  EXPECT_EQ(ornament->SpringRotate().Mask, 4);
  EXPECT_EQ(ornament->SpringPosition().Mask, 0);
  EXPECT_EQ(ornament->SpringScale().Mask, 7);

  struct Case {
    const char16_t* line;
    size_t groups;
  } cases[] = {{u"bangs.enable=false", 2}, {u"bangs.enable=False", 3}, {u"hair.enable=false", 3},
               {u"ornament.enable=false", 2}, {u"bangs.enable=", 3}};
  for (const Case& c : cases) {
    Physics q(spine_fixture::Marked(), {c.line});
    EXPECT_EQ(q.r.PhysicsGroups().size(), c.groups) << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line));
  }
}

TEST(PhysicsRenderer, OddMarkersMakeNoGroupAndNothingFails) {
  SKIP_WITHOUT_SPINE_EXAMPLES();
  Spine s = spine_fixture::Marked();
  s.data->bones[0].name = "root@spring";     // no parent bone: no group
  s.data->bones[1].name = "body@wobble";     // unknown kind
  s.data->bones[9].name = "ornament@element,";  // empty alias: the base name
  s.Pose();
  Physics p(std::move(s));
  EXPECT_EQ(p.r.PhysicsGroups().size(), 3u);
  EXPECT_NE(p.Group(u"ornament"), nullptr);
  for (int i = 0; i < 10; ++i) p.r.Update(1.0 / 60, -1);

  // A skeleton without markers has no group and never runs the physics.
  struct Counting : TKinetraStateSpinePhysicsRenderer {
    int applied = 0;
    void ApplyPhysics(double dt) override {
      ++applied;
      TKinetraStateSpinePhysicsRenderer::ApplyPhysics(dt);
    }
  } counting;
  Spine boy = spine_fixture::Spineboy();
  counting.SetAnimationState(boy.state.get());
  counting.SetSkeleton(boy.skeleton.get());
  counting.SetupPhysics({});
  counting.Update(1.0 / 60, -1);
  EXPECT_TRUE(counting.PhysicsGroups().empty());
  EXPECT_EQ(counting.applied, 0);

  // Without state or skeleton SetupPhysics only empties the groups.
  TKinetraStateSpinePhysicsRenderer bare;
  bare.SetupPhysics({u"x.k=1"});
  bare.AddPhysicsForce(u"all", 1, 1, 1);
  bare.AppeasePhysics();
  bare.Update(1, 1);
  EXPECT_TRUE(bare.PhysicsGroups().empty());
}

double Angle(const kspine::Bone& b) { return b.rotation; }

TEST(PhysicsRenderer, ForcesReachTheNamedChains) {
  struct Case {
    const char16_t* target;
    bool hair, tail;
  } cases[] = {{u"all", true, true}, {u"bangs", true, false}, {u"hair", false, false}, {u"none", false, false}};
  for (const Case& c : cases) {
    Physics p(spine_fixture::Marked());
    p.r.Update(0, 0);
    const double hair = Angle(p.Bone("hair@spring,bangs")), tail = Angle(p.Bone("tail@spring"));
    p.r.AddPhysicsForce(c.target, 0, 50, 0);
    p.r.Update(0, 0);
    EXPECT_EQ(Angle(p.Bone("hair@spring,bangs")) != hair, c.hair) << std::string(c.target, c.target + 3);
    EXPECT_EQ(Angle(p.Bone("tail@spring")) != tail, c.tail);
  }
}

TEST(PhysicsRenderer, PhysicsTimeRunsApartFromAnimationTime) {
  Physics a(spine_fixture::Marked());
  a.r.SetAnimation(0, 1, u"sway", true, false, anmReplace, 0, false, 0, 0);
  a.r.Update(0, 0);
  a.r.AddPhysicsForce(u"all", 30, 0, 0);
  const float body = a.Bone("body").worldX;
  a.r.Update(0, 0.5);
  EXPECT_EQ(a.Bone("body").worldX, body) << "the animation stood still";
  EXPECT_EQ(a.spine.state->GetCurrent(0)->trackTime, 0);

  // Half a second of physics is the same with or without animation time
  // when the animation does not move the chains' parent.
  Physics b(spine_fixture::Marked());
  Physics c(spine_fixture::Marked());
  for (Physics* p : {&b, &c}) {
    p->r.SetAnimation(0, 1, u"still", true, false, anmReplace, 0, false, 0, 0);
    p->r.Update(0, 0);
    p->r.AddPhysicsForce(u"all", 30, 0, 0);
  }
  b.r.Update(0, 0.5);
  c.r.Update(0.5, -1);
  EXPECT_EQ(Angle(b.Bone("hair3")), Angle(c.Bone("hair3")));
  EXPECT_EQ(c.spine.state->GetCurrent(0)->trackTime, 0.5f);
}

TEST(PhysicsRenderer, AppeaseBringsTheChainsBackToTheAnimation) {
  Physics p(spine_fixture::Marked());
  p.r.SetAnimation(0, 1, u"still", true, false, anmReplace, 0, false, 0, 0);
  p.r.Update(0, 0);
  const double rest = Angle(p.Bone("hair3"));
  p.r.AddPhysicsForce(u"all", 0, 80, 0);
  p.r.Update(1.0 / 60, -1);
  EXPECT_NE(Angle(p.Bone("hair3")), rest);
  p.r.AppeasePhysics();
  p.r.Update(0, 0);
  EXPECT_NEAR(Angle(p.Bone("hair3")), rest, 1e-3);
  p.r.Update(1.0 / 60, -1);
  EXPECT_NEAR(Angle(p.Bone("hair3")), rest, 1e-3) << "no spring kept moving";
}

TEST(PhysicsRenderer, TheEvaluatorReachesItThroughItsHooks) {
  TestRig t;
  TKinetraObject& hero = t.AddObject(anoSpine, u"hero", {anlAnimBlend1, anlPhysicsForce});
  hero.SettingField() = {u"bangs.k=250"};
  t.AddAnimation(u"play");
  t.Key<TKinetraAnimBlend1Key>(0, 0, 0, 0).Animation = u"still";
  auto& force = t.Key<TKinetraPhysicsForceKey>(0, 0, 1, 0);
  force.PhysicsTarget = u"bangs";
  force.ForceVector = {0, 3000, 0};

  Physics p(spine_fixture::Marked());
  TKinetraState state(&t.rig);
  state.Input(0)->Renderer = &p.r;
  state.SetupPhysics();
  ASSERT_EQ(p.r.PhysicsGroups().size(), 3u);
  EXPECT_EQ(p.Spring(u"bangs")->K, 250);

  state.EntryTrack(0, 0, true);
  const double hair = Angle(p.Bone("hair@spring,bangs")), tail = Angle(p.Bone("tail@spring"));
  state.Update(1.0 / 30);
  EXPECT_EQ(p.spine.state->GetCurrent(0)->animation->name, "still");
  // The force key pushed the hair only; the tail stands.
  EXPECT_NE(Angle(p.Bone("hair@spring,bangs")), hair);
  EXPECT_EQ(Angle(p.Bone("tail@spring")), tail);

  const float trackTime = p.spine.state->GetCurrent(0)->trackTime;
  state.UpdatePhysics(0.5);  // physics time only
  EXPECT_EQ(p.spine.state->GetCurrent(0)->trackTime, trackTime);
  state.AppeasePhysics();
  EXPECT_EQ(p.Spring(u"bangs")->SpringList()[0]->Velocity().y, 0);
}

// The marked fixture plays "sway" once (two seconds) and stands for three more,
// at 60 fps; every second
// frame the local rotations and positions of the swinging bones are recorded.
// tests/data/physics/trace.txt was recorded once from this and plotted with
// plot_trace.py: the chains lag behind the body and settle like damped
// secondary motion.
std::string Trace() {
  Physics p(spine_fixture::Marked(), {u"tail.mode=strbone", u"tail.k=60", u"bangs.damping=4",
                                       u"ornament.k=40", u"ornament.damping=3"});
  p.r.SetAnimation(0, 1, u"sway", false, false, anmReplace, 0, false, 0, 0);
  std::ostringstream out;
  out << "frame body.x hair.rot hair2.rot hair3.rot tail.rot tail2.rot tail2.x tail3.rot ornament.rot ornament.x\n";
  for (int frame = 0; frame <= 300; ++frame) {
    p.r.Update(1.0 / 60, -1);
    if (frame % 2) continue;
    char line[512];
    std::snprintf(line, sizeof line, "%d %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", frame,
                  p.Bone("body").x, p.Bone("hair@spring,bangs").rotation, p.Bone("hair2").rotation,
                  p.Bone("hair3").rotation, p.Bone("tail@spring").rotation, p.Bone("tail2").rotation,
                  p.Bone("tail2").x, p.Bone("tail3").rotation, p.Bone("ornament@element").rotation,
                  p.Bone("ornament@element").x);
    out << line;
  }
  return out.str();
}

TEST(PhysicsRenderer, GoldenTraceOfTheSwingingBones) {
  const std::string trace = Trace();
  const std::string path = spine_fixture::PhysicsDir() + "trace.txt";
  if (std::getenv("KINETRA_RECORD_TRACE")) {
    std::ofstream(path) << trace;
    GTEST_SKIP() << "recorded " << path;
  }
  std::istringstream want(spine_fixture::ReadFile(path)), got(trace);
  std::string w, g;
  std::getline(want, w);
  std::getline(got, g);
  EXPECT_EQ(g, w);
  // Within a small tolerance: the numbers go through libm's trigonometry.
  for (int line = 2; std::getline(want, w); ++line) {
    ASSERT_TRUE(std::getline(got, g)) << "line " << line;
    std::istringstream ws(w), gs(g);
    double a = 0, b = 0;
    for (int col = 0; ws >> a; ++col) {
      ASSERT_TRUE(gs >> b);
      EXPECT_NEAR(b, a, 0.01) << "line " << line << " column " << col;
    }
  }
  EXPECT_FALSE(std::getline(got, g));
}

// Every bone's pose and world transform and every spring's state, bit for bit,
// over a long play in all four spring modes with the limits, forces, wiggle
// and an appease in play, and once with an element bone that carries the
// chains. The values were recorded from the plain implementation before any
// speed work on the physics, so a faster path that changes a single bit shows
// up here.
struct PhysicsFingerprintCase {
  const char* name;
  TStringList setting;
  bool bodyIsElement;
  uint64_t expected;
};

uint64_t PhysicsFingerprint(const PhysicsFingerprintCase& c) {
  Spine spine = spine_fixture::Marked();
  if (c.bodyIsElement) {
    for (auto& b : spine.data->bones)
      if (b.name == "body") b.name = "body@element";
    spine.Pose();
  }
  Physics p(std::move(spine), c.setting);
  EXPECT_EQ(p.r.PhysicsGroups().size(), c.bodyIsElement ? 4u : 3u) << c.name;
  for (const auto& g : p.r.PhysicsGroups())
    if (g->GroupType() == gtSpring) static_cast<TPhysicsGroupSpringBone&>(*g).ElapsedTime = 0;  // the wiggle phase
  p.r.SetAnimation(0, 1, u"sway", true, false, anmReplace, 0, false, 0, 0);
  TKinetraMisc::TBitHash hash;
  for (int frame = 0; frame < 400; ++frame) {
    if (frame % 70 == 35) p.r.AddPhysicsForce(u"all", 400, -250, 0);
    if (frame == 250) p.r.AppeasePhysics();
    p.r.Update(frame % 3 ? 1.0 / 60 : 1.0 / 24, -1);
    for (const kspine::Bone& b : p.spine.skeleton->bones)
      for (float f : {b.x, b.y, b.rotation, b.scaleX, b.scaleY, b.a, b.b, b.c, b.d, b.worldX, b.worldY}) hash.Bits(f);
    for (const auto& g : p.r.PhysicsGroups()) {
      if (g->GroupType() != gtSpring) continue;
      for (const auto& s : static_cast<TPhysicsGroupSpringBone&>(*g).SpringList())
        for (double d : {s->Velocity().x, s->Velocity().y, s->AppliedAngle()}) hash.Bits(d);
    }
  }
  return hash.value;
}

TEST(PhysicsRenderer, LongPlayIsBitForBitUnchanged) {
  const PhysicsFingerprintCase cases[] = {
      {"defaults", {}, false, 5766872097945960567ull},
      {"stretching bones, points, both limits, wiggle",
       {u"tail.mode=strbone", u"tail.limitangle=-0.05,0.05", u"bangs.mode=point", u"bangs.limitmove=0.2",
        u"bangs.k=250", u"bangs.wiggle=0.5", u"ornament.maskpos=x", u"ornament.alpha=0.5"},
       false, 2031518950126053632ull},
      {"stretching points, angle limit, half alpha",
       {u"bangs.mode=strpoint", u"bangs.limitangle=-0.1,0.1", u"bangs.alpha=0.5", u"tail.mode=point",
        u"tail.limitmove=0.1", u"tail.force=2", u"tail.forcerotate=0.5", u"ornament.maskrot=none"},
       false, 6408666556331373550ull},
      {"an element bone carrying the chains",
       {u"tail.mode=strbone", u"body.k=30", u"body.damping=2"},
       true, 18154616864763602237ull},
  };
  for (const PhysicsFingerprintCase& c : cases) EXPECT_EQ(PhysicsFingerprint(c), c.expected) << c.name;
}

// A copy of a chain's bones (what an editor previews with other settings)
// has the same tree and, given the same parameters and root motion, swings
// exactly as the chain does; another mode sets up its springs for that mode.
TEST(PhysicsRenderer, CopiedBonesSwingAsTheChainDoes) {
  Physics p(spine_fixture::Marked(), {u"bangs.mode=strbone", u"bangs.limitangle=-0.1,0.1", u"bangs.limitmove=0.3"});
  TPhysicsGroupSpringBone& g = *p.Spring(u"bangs");
  const auto copy = g.CopyBones(g.Mode());
  TPhysicsGroupSpringBone& c = *copy;
  ASSERT_EQ(c.NodeList().size(), g.NodeList().size());
  ASSERT_EQ(c.SpringList().size(), g.SpringList().size());
  const auto index = [](const auto& list, const auto* item) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].get() == item) return int(i);
    return -1;
  };
  for (size_t i = 0; i < g.SpringList().size(); ++i) {
    const TPhysicsSpringBone &a = *g.SpringList()[i], &b = *c.SpringList()[i];
    EXPECT_EQ(index(c.NodeList(), b.Owner()), index(g.NodeList(), a.Owner()));
    EXPECT_EQ(index(c.NodeList(), b.Child()), index(g.NodeList(), a.Child()));
    EXPECT_EQ(index(c.SpringList(), b.Parent()), index(g.SpringList(), a.Parent()));
    EXPECT_EQ(b.FixedLength, a.FixedLength);
  }
  static_cast<TPhysicsSpringParams&>(c) = g;
  c.LimitAngleMin = g.LimitAngleMin;
  c.LimitAngleMax = g.LimitAngleMax;
  c.LimitMoveRatio = g.LimitMoveRatio;
  c.ForceWiggle = g.ForceWiggle;
  for (TPhysicsGroupSpringBone* x : {&g, &c}) {
    x->RootMatrix = TPhysicsMatrix4{};
    x->SetupNatural();
  }
  for (int step = 0; step < 40; ++step) {
    for (TPhysicsGroupSpringBone* x : {&g, &c}) {
      x->RootMatrix = TPhysicsMatrix4{};
      x->RootMatrix.PushMove(30 * std::sin(step * 0.4), 0, 0);
      x->Update(1 / 60.0);
    }
    for (size_t i = 0; i < g.NodeList().size(); ++i) {
      EXPECT_EQ(c.NodeList()[i]->WorldPosition.x, g.NodeList()[i]->WorldPosition.x) << step;
      EXPECT_EQ(c.NodeList()[i]->WorldPosition.y, g.NodeList()[i]->WorldPosition.y) << step;
    }
  }
  const auto points = g.CopyBones(gsmPoint);
  EXPECT_TRUE(points->SpringList()[0]->LockBoneAngle);
  EXPECT_FALSE(c.SpringList()[0]->LockBoneAngle);
}

}  // namespace

// A 4.2 skeleton's physics constraints in the editor's renderer: they step with the
// physics clock inside the world transform, stop with it, and a teleport (a seek)
// makes them forget their motion instead of flinging the character.
TEST(PhysicsRenderer, SkeletonPhysicsConstraintsFollowThePhysicsClock) {
  const std::string dir = spine_test::Examples4Dir();
  if (dir.empty()) GTEST_SKIP() << "the Spine 4.x example exports are missing";
  Physics p(spine_fixture::Load(dir + "celestial-circus/", "celestial-circus.atlas", "celestial-circus-pro.json"));
  kspine::Skeleton& sk = *p.spine.skeleton;
  ASSERT_FALSE(sk.physicsConstraints.empty());
  // How far the constrained bones are from the pose the animation alone gives.
  const auto offPose = [&] {
    std::vector<float> withPhysics;
    for (const auto& c : sk.physicsConstraints) withPhysics.insert(withPhysics.end(), {c.bone->worldX, c.bone->worldY, c.bone->a});
    sk.UpdateWorldTransform(kspine::Physics::None);
    float most = 0;
    size_t i = 0;
    for (const auto& c : sk.physicsConstraints)
      for (float v : {c.bone->worldX, c.bone->worldY, c.bone->a}) most = std::max(most, std::fabs(v - withPhysics[i++]));
    return most;
  };
  p.r.SetAnimation(0, 1, u"swing", true, false, anmReplace, 0, false, 0, 0);
  for (int i = 0; i < 60; ++i) p.r.Update(1.0 / 60, -1);
  EXPECT_NEAR(sk.time, 1.0f, 1e-4);
  EXPECT_GT(offPose(), 0.5f) << "the constraints swing the bones";

  p.r.Update(1.0 / 60, 0);  // physics stopped: the clock holds
  EXPECT_NEAR(sk.time, 1.0f, 1e-4);

  p.r.ResetPhysicsConstraints();
  p.r.Update(1.0 / 60, -1);
  EXPECT_LT(offPose(), 1e-4f) << "right after a teleport the bones show the animation";
}

// A transform layer carries the character across the canvas while the skeleton
// stands at its own x/y: the constraints feel that move as a skeleton move (the
// hair swings behind), and a seek back is a teleport, not a fling.
TEST(PhysicsRenderer, SkeletonPhysicsConstraintsFeelTheObjectMove) {
  const std::string dir = spine_test::Examples4Dir();
  if (dir.empty()) GTEST_SKIP() << "the Spine 4.x example exports are missing";
  struct Run {
    Physics p;
    TestRig t;
    std::unique_ptr<TKinetraState> state;
    explicit Run(const std::string& dir, float endx, float scale)
        : p(spine_fixture::Load(dir + "celestial-circus/", "celestial-circus.atlas", "celestial-circus-pro.json")) {
      t.AddObject(anoSpine, u"hero", {anlAnimBlend1, anlTransform});
      t.AddAnimation(u"walk");
      t.Key<TKinetraAnimBlend1Key>(0, 0, 0, 0).Animation = u"swing";
      for (auto [frame, x] : {std::pair{0, 0.0f}, {20, endx}}) {
        auto& k = t.Key<TKinetraTransformKey>(0, 0, 1, frame);
        k.Position = {x, 0, 0};
        k.Scale = {scale, scale, 1};
      }
      state = std::make_unique<TKinetraState>(&t.rig);
      state->Input(0)->Renderer = &p.r;
      state->EntryTrack(0, 0, true);
    }
    std::vector<float> Bones() const {
      std::vector<float> v;
      for (const auto& c : p.spine.skeleton->physicsConstraints) v.insert(v.end(), {c.bone->worldX, c.bone->worldY, c.bone->a});
      return v;
    }
  };
  const auto most = [](const std::vector<float>& a, const std::vector<float>& b) {
    float m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
  };
  Run still(dir, 0, 1), moved(dir, 800, 1), scaled(dir, 1600, 2);
  const double frame = 1.0 / still.t.rig.Framerate();
  for (int i = 0; i < 20; ++i)
    for (Run* r : {&still, &moved, &scaled}) r->state->Update(frame);
  ASSERT_FLOAT_EQ(moved.p.r.TransMatrix._41, 800);
  EXPECT_GT(most(moved.Bones(), still.Bones()), 1.0f) << "the constrained bones lag behind the move";
  // Twice the canvas move on a twice larger object is the same move of the skeleton.
  EXPECT_LT(most(scaled.Bones(), moved.Bones()), 1e-3f);

  // Back to the start, 800 units away: the next frame shows the animation alone.
  moved.state->Seek(0, 0, true);
  moved.state->Update(frame);
  const std::vector<float> after = moved.Bones();
  moved.p.spine.skeleton->UpdateWorldTransform(kspine::Physics::None);
  EXPECT_LT(most(after, moved.Bones()), 1e-4f);
}
