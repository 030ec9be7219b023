// The spring physics on hand-built groups: what each limit does to a spring,
// how a group steps, and what a script prints.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "KinetraPhysicsScript.h"
#include "KinetraPhysicsSpring.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

double Distance(const TPhysicsVector3& a, const TPhysicsVector3& b) {
  return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}
double Speed(const TPhysicsVector3& v) { return std::hypot(v.x, v.y, v.z); }

// A chain of `links` bones of length 100 along +x from a root at the origin,
// with a spring along every bone.
std::unique_ptr<TPhysicsGroupSpringBone> Chain(TPhysicsGroupSpringBoneMode mode, int links) {
  auto g = std::make_unique<TPhysicsGroupSpringBone>();
  g->SetMode(mode);
  g->ElapsedTime = 0;
  TPhysicsNodeBone* prev = nullptr;
  for (int i = 0; i <= links; ++i) {
    auto n = std::make_unique<TPhysicsNodeBone>(prev);
    n->LocalPosition = {i == 0 ? 0.0 : 100.0, 0, 0};
    prev = g->AddBone(std::move(n));
  }
  for (int i = 0; i < links; ++i) {
    TPhysicsSpringBone* parent = i ? g->GetSpring(i - 1) : nullptr;
    g->AddSpring(std::make_unique<TPhysicsSpringBone>(g.get(), g->GetBone(i), g->GetBone(i + 1), parent));
  }
  g->SetupNatural();
  return g;
}

TEST(PhysicsSpring, StretchedSpringSwingsBackAndSettles) {
  auto g = Chain(gsmStrPoint, 1);
  TPhysicsNodeBone& tip = *g->GetBone(1);
  tip.WorldPosition.x = 110;
  double lowest = 110;
  for (int i = 0; i < 60; ++i) {
    g->Update(1.0 / 60);
    lowest = std::min(lowest, tip.WorldPosition.x);
  }
  EXPECT_LT(lowest, 100) << "a damped spring overshoots its rest length";
  for (int i = 0; i < 600; ++i) g->Update(1.0 / 60);
  EXPECT_NEAR(tip.WorldPosition.x, 100, 1e-3);
  EXPECT_NEAR(Speed(g->GetSpring(0)->Velocity()), 0, 1e-3);

  // With a fixed length the same pull only turns the spring.
  auto fixed = Chain(gsmPoint, 1);
  fixed->GetBone(1)->WorldPosition = {110, 30, 0};
  for (int i = 0; i < 30; ++i) {
    fixed->Update(1.0 / 60);
    EXPECT_NEAR(Distance(fixed->GetBone(1)->WorldPosition, fixed->GetBone(0)->WorldPosition), 100, 1e-9);
  }
}

TEST(PhysicsSpring, AngleLimitHoldsTheChildAtTheBoundAtTheSameDistance) {
  struct Case {
    double min, max;
    double want;  // turns from the natural direction after the step
  } cases[] = {
      {-0.1, 0.1, 0.1},     // pulled a quarter turn, held at a tenth
      {-255, 255, 0.25},    // the defaults switch the limit off
      {-0.1, 255, 0.25},    // a minimum alone leaves the other side free
      {-255, 0.2, 0.2},
  };
  for (const Case& c : cases) {
    auto g = Chain(gsmStrPoint, 1);
    g->LimitAngleMin = c.min;
    g->LimitAngleMax = c.max;
    g->GetBone(1)->WorldPosition = {0, 100, 0};
    g->Update(0);  // one sub-step of 0: only the limits act
    const TPhysicsVector3 p = g->GetBone(1)->WorldPosition;
    EXPECT_NEAR(std::atan2(p.y, p.x) / kTwoPi, c.want, 1e-9) << c.min << ".." << c.max;
    EXPECT_NEAR(std::hypot(p.x, p.y), 100, 1e-9);
  }
}

TEST(PhysicsSpring, AngleLimitFollowsTheParentSpringsSwing) {
  // The second spring's bound is measured from where the first one swung to.
  auto g = Chain(gsmStrPoint, 2);
  g->LimitAngleMin = -0.05;
  g->LimitAngleMax = 0.05;
  g->GetBone(1)->WorldPosition = {100 * std::cos(0.04 * kTwoPi), 100 * std::sin(0.04 * kTwoPi), 0};
  g->GetBone(2)->WorldPosition = g->GetBone(1)->WorldPosition;
  g->GetBone(2)->WorldPosition.x -= 100;  // half a turn back
  g->Update(0);
  const TPhysicsVector3 a = g->GetBone(1)->WorldPosition, b = g->GetBone(2)->WorldPosition;
  EXPECT_NEAR(std::atan2(a.y, a.x) / kTwoPi, 0.04, 1e-9);
  const double turn = std::atan2(b.y - a.y, b.x - a.x) / kTwoPi;
  EXPECT_NEAR(std::fabs(turn - 0.04), 0.05, 1e-9);
}

TEST(PhysicsSpring, StretchLimitKeepsTheEndWithinTheRatio) {
  for (double ratio : {0.2, 255.0}) {
    auto g = Chain(gsmStrPoint, 1);
    g->LimitMoveRatio = ratio;
    g->GetBone(1)->WorldPosition = {200, 0, 0};
    g->Update(0);
    EXPECT_NEAR(g->GetBone(1)->WorldPosition.x, ratio < 255 ? 120 : 200, 1e-9) << ratio;
  }
}

TEST(PhysicsSpring, SpeedFarBeyondTheLimitDropsToTheLimit) {
  for (double speed : {150000.0, 50000.0}) {
    auto g = Chain(gsmStrPoint, 1);
    g->GetSpring(0)->SetVelocity({0, speed, 0});
    g->Update(0);
    EXPECT_DOUBLE_EQ(Speed(g->GetSpring(0)->Velocity()), speed > 100000 ? 1000 : speed) << speed;
  }
}

TEST(PhysicsSpring, GroupStepRunsSubStepsOfAtMostAHundredth) {
  auto whole = Chain(gsmStrBone, 2);
  auto split = Chain(gsmStrBone, 2);
  for (auto* g : {whole.get(), split.get()}) g->GetBone(2)->WorldPosition = {150, 60, 0};
  whole->Update(0.025);
  split->Update(0);  // the first step only primes the inertia and bounds
  for (double dt : {0.01, 0.01, 0.025 - 0.01 - 0.01}) split->GetSpring(0)->Update(dt);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(whole->GetBone(i)->WorldPosition.x, split->GetBone(i)->WorldPosition.x);
    EXPECT_EQ(whole->GetBone(i)->WorldPosition.y, split->GetBone(i)->WorldPosition.y);
  }
}

TEST(PhysicsSpring, UpdateOfZeroStillRunsInertiaAndBounds) {
  auto g = Chain(gsmStrPoint, 1);
  g->K = 1e9;
  g->Mass = 0;
  g->LimitVelocity = 0;
  g->GravityVector = {0, -3, 4};
  g->Update(0);
  EXPECT_EQ(g->K, 10000);
  EXPECT_EQ(g->Mass, 0.001);
  EXPECT_EQ(g->LimitVelocity, 1);
  EXPECT_DOUBLE_EQ(g->GravityVector.z, 0.8);
  // The root moves by 5 along x: the free node lags 5 behind, the root does not.
  g->RootMatrix.m[3][0] = 5;
  g->Update(0);
  EXPECT_DOUBLE_EQ(g->GetBone(1)->WorldPosition.x, 95);
  EXPECT_EQ(g->GetBone(0)->WorldPosition.x, 0);
}

TEST(PhysicsSpring, ForceMovesTheFreeNodesInTheRootsFrame) {
  auto g = Chain(gsmStrPoint, 2);
  g->AddForce(10, 0, 0);
  EXPECT_EQ(g->GetBone(0)->WorldPosition.x, 0);
  EXPECT_DOUBLE_EQ(g->GetBone(1)->WorldPosition.x, 110);
  EXPECT_DOUBLE_EQ(g->GetBone(2)->WorldPosition.x, 210);
  // Under a root turned a quarter turn, +x of the world is -y of the chain.
  auto turned = Chain(gsmStrPoint, 1);
  turned->RootMatrix.PushRotateZ(0.25);
  turned->AddForce(10, 0, 0);
  EXPECT_NEAR(turned->GetBone(1)->WorldPosition.x, 100, 1e-9);
  EXPECT_NEAR(turned->GetBone(1)->WorldPosition.y, -10, 1e-9);
  // With wiggle the force is scaled by a factor within half the wiggle of 1.
  for (double t = 0; t < 50; t += 0.37) {
    g->ElapsedTime = t;
    g->ForceWiggle = 0.5;
    EXPECT_GE(g->WiggleFactor(), 0.75);
    EXPECT_LE(g->WiggleFactor(), 1.25);
  }
}

TEST(PhysicsSpring, AppeaseStillsEverySpringOfTheChain) {
  auto g = Chain(gsmBone, 3);
  g->RootMatrix.m[3][1] = 0;
  for (int i = 0; i < 20; ++i) {
    g->RootMatrix.m[3][1] = 40 * std::sin(i * 0.7);
    g->Update(1.0 / 60);
  }
  for (const auto& s : g->SpringList()) ASSERT_GT(Speed(s->Velocity()), 0);
  g->Appease();
  for (int i = 0; i <= 3; ++i) {
    EXPECT_NEAR(g->GetBone(i)->WorldPosition.x, 100 * i, 1e-9);
    EXPECT_EQ(g->GetBone(i)->WorldPosition.y, 0);
  }
  for (const auto& s : g->SpringList()) EXPECT_EQ(Speed(s->Velocity()), 0);
  // At rest and still, a step with the root standing keeps the chain there.
  g->Update(1.0 / 60);
  for (int i = 0; i <= 3; ++i) EXPECT_NEAR(g->GetBone(i)->WorldPosition.y, 0, 1e-9);
}

TEST(PhysicsSpring, ApplyGivesTheSwingAsLocalAnglesAndPositions) {
  // Bone mode turns the bones and keeps their positions; stretching bone mode
  // also moves the child along.
  for (auto mode : {gsmBone, gsmStrBone, gsmPoint}) {
    auto g = Chain(mode, 2);
    g->GetBone(1)->WorldPosition = {0, 120, 0};
    g->GetBone(2)->WorldPosition = {-100, 120, 0};
    g->Apply();
    const TPhysicsNodeBone& root = *g->GetBone(0);
    const TPhysicsNodeBone& mid = *g->GetBone(1);
    if (mode == gsmPoint) {
      EXPECT_EQ(root.aLocalAngle, 0);
      EXPECT_NEAR(mid.aLocalPosition.y, 120, 1e-9);
      continue;
    }
    // Angles come back through the rig's rotation (its own pi): near, not exact.
    EXPECT_NEAR(root.aLocalAngle, 0.25, 1e-9);
    EXPECT_NEAR(mid.aLocalAngle, 0.25, 1e-9) << "relative to the parent: a further quarter turn";
    EXPECT_NEAR(mid.aLocalPosition.x, mode == gsmBone ? 100 : 120, 1e-6);
    EXPECT_NEAR(mid.aLocalPosition.y, 0, 1e-6);
  }
}

TEST(PhysicsSpring, HugeOrBrokenTimeStepsEndAndChangeNothingBroken) {
  auto g = Chain(gsmStrPoint, 1);
  g->Update(std::nan(""));
  g->Update(INFINITY);
  g->Update(-1);
  EXPECT_EQ(g->GetBone(1)->WorldPosition.x, 100);
  g->Update(1e300);  // ends after the sub-step cap
  EXPECT_TRUE(std::isfinite(g->GetBone(1)->WorldPosition.x));
}

TEST(PhysicsElement, MaskedAxesSitOnTheTarget) {
  TPhysicsGroupElementBone g;
  TPhysicsSpringElement& pos = g.SpringPosition();
  pos.Mask = 1;
  g.Update(0.01);  // starts on the target
  pos.Value = {10, 20, 30};
  double previous = 0;
  for (int i = 0; i < 5; ++i) {
    g.Update(1.0 / 60);
    EXPECT_GT(pos.pValue.x, previous);
    EXPECT_LT(pos.pValue.x, 10);
    previous = pos.pValue.x;
    EXPECT_EQ(pos.pValue.y, 20);
    EXPECT_EQ(pos.pValue.z, 30);
  }
  pos.Alpha = 0.5;
  g.Update(1.0 / 60);
  EXPECT_DOUBLE_EQ(pos.aValue.x, 10 + 0.5 * (pos.pValue.x - 10));
  pos.Mask = 0;
  g.Update(1.0 / 60);
  EXPECT_EQ(pos.aValue.x, 10);
  EXPECT_EQ(pos.Velocity().x, 0);
}

TEST(PhysicsElement, RotationSwingsTheShortWay) {
  TPhysicsGroupElementBone g;
  TPhysicsSpringElement& rot = g.SpringRotate();
  rot.Value.z = 0.05;
  g.Update(0.01);
  rot.Value.z = 0.95;
  g.Update(0.01);
  // From 0.05 the short way to 0.95 is -0.1: the state stands just above 1.
  EXPECT_GT(rot.pValue.z, 0.95);
  EXPECT_LT(rot.pValue.z, 1.05);
  EXPECT_LT(rot.Velocity().z, 0);
  // Exactly half a turn counts as the negative side.
  TPhysicsGroupElementBone h;
  h.SpringRotate().Value.z = 0.5;
  h.Update(0.01);
  h.SpringRotate().Value.z = 0;
  h.Update(0);
  EXPECT_EQ(h.SpringRotate().pValue.z, -0.5);
}

// ------------------------------------------------------------- the script

struct ScriptResult {
  int code;
  std::string out, err;
};

ScriptResult Script(const std::string& text) {
  std::istringstream in(text);
  std::ostringstream out, err;
  const int code = RunPhysicsScript(in, "s.txt", out, err);
  return {code, out.str(), err.str()};
}

TEST(PhysicsScript, PrintsNodesAndSpringsInTheContractsForm) {
  const ScriptResult r = Script(
      "# a chain of two under a moved root\n"
      "\n"
      "spring strbone\n"
      "set k 250\n"
      "node -1 0 0 0 100 1 1\n"
      "node 0 100 0 0 100 1 1\n"
      "link 0 1\n"
      "setup\n"
      "force 0 10 0\n"
      "update 0.025\n"
      "apply\n"
      "print\n");
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("node 0 0 0 0 0 0 ", 0), 0u) << line;  // the fixed root turns, never moves
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("node 1 ", 0), 0u) << line;
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("spring 0 ", 0), 0u) << line;
  // Four numbers, each in the shortest form that reads back as its double.
  std::istringstream words(line.substr(9));
  int numbers = 0;
  for (std::string w; words >> w; ++numbers) EXPECT_EQ(PhysicsNumberText(std::stod(w)), w);
  EXPECT_EQ(numbers, 4);
  EXPECT_FALSE(std::getline(lines, line));

  EXPECT_EQ(PhysicsNumberText(0.1), "0.1");
  EXPECT_EQ(PhysicsNumberText(1.0 / 3), "0.3333333333333333");
  EXPECT_EQ(PhysicsNumberText(-2), "-2");
}

TEST(PhysicsScript, ElementGroupsPrintTheirThreeSprings) {
  const ScriptResult r = Script(
      "element\n"
      "set k 100\n"
      "mask pos 1\n"
      "alpha scale 2\n"
      "target pos 10 20 0\n"
      "update 0\n"
      "target pos 20 20 0\n"
      "update 0.01\n"
      "print\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "pos 10.1 20 0 10.1 20 0 10 0 0\n"
            "scale 0 0 0 0 0 0 0 0 0\n"
            "rot 0 0 0 0 0 0 0 0 0\n");
}

TEST(PhysicsScript, BadLinesNameTheLineAndStopWithStatusTwo) {
  struct Case {
    const char* script;
    const char* err;
  } cases[] = {
      {"jump\n", "s.txt:1: unknown command: jump\n"},
      {"spring bone\nupdate\n", "s.txt:2: wrong number of arguments for update\n"},
      {"spring bone\nupdate soon\n", "s.txt:2: not a number: soon\n"},
      {"spring bone\nupdate nan\n", "s.txt:2: not a number: nan\n"},
      {"spring bone\nnode 0 0 0 0 1 1 1\n", "s.txt:2: no node 0\n"},
      {"spring bone\nnode -1 0 0 0 1 1 1\nlink 0 1\n", "s.txt:3: no node 1\n"},
      {"spring bone\nnode -1 0 0 0 1 1 1\nlink 0 0\n", "s.txt:3: link closes a loop\n"},
      {"element\nsetup\n", "s.txt:2: setup needs a spring group\n"},
      {"spring bone\nmask pos 1\n", "s.txt:2: mask needs an element group\n"},
      {"element\nset gravity 1\n", "s.txt:2: no setting gravity for this group\n"},
      {"update 1\n", "s.txt:1: no current group\n"},
      {"spring sideways\n", "s.txt:1: unknown mode: sideways\n"},
      {"element\ntarget hue 1 2 3\n", "s.txt:2: no element spring hue\n"},
  };
  for (const Case& c : cases) {
    const ScriptResult r = Script(c.script);
    EXPECT_EQ(r.code, 2) << c.script;
    EXPECT_EQ(r.err, c.err) << c.script;
  }
  // Lines before the bad one have run and printed.
  const ScriptResult r = Script("element\nprint\nbogus\nprint\n");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "pos 0 0 0 0 0 0 0 0 0\nscale 0 0 0 0 0 0 0 0 0\nrot 0 0 0 0 0 0 0 0 0\n");
}

}  // namespace

namespace {

std::vector<double> Phases(int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(TPhysicsGroupSpringBone().ElapsedTime);
  return v;
}

}  // namespace

// An export opens its rig under a seed scope, so its wiggle phases repeat on
// every run; an inner scope leaves the outer one's sequence where it was.
TEST(PhysicsSpringPhases, ASeedScopeRepeatsThePhasesAndNests) {
  std::vector<double> first, second, outer;
  {
    TPhysicsPhaseSeedScope seed(7);
    first = Phases(6);
  }
  {
    TPhysicsPhaseSeedScope seed(7);
    second = Phases(3);
    {
      TPhysicsPhaseSeedScope inner(99);
      Phases(4);
    }
    outer = Phases(3);
  }
  second.insert(second.end(), outer.begin(), outer.end());
  EXPECT_EQ(first, second);
  EXPECT_NE(first[0], first[1]);  // still a spread, not one phase for every chain
}
