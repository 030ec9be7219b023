// The cost of spring physics. A frame of the marked fixture (tests/data/physics)
// at 60 fps through the physics renderer, with its groups and with every group
// disabled by the settings text (the peer); and 64 spring groups of 16 nodes
// each stepped by 1/60 s against the 60 fps frame budget, with the heap
// allocations a frame makes.
#include "KinetraSpine.h"

#include "uSpineObject.h"
#include "uUtf.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>

#include "alloc_count.h"

namespace {

// The fixture as the editor holds it: a TSpineObject with the physics renderer
// on its state and skeleton.
struct Marked {
  TSpineObject spine;
  TKinetraStateSpinePhysicsRenderer renderer;
  int polygons = 0;

  explicit Marked(const TStringList& setting) {
    const std::string dir = std::string(KINETRA_SOURCE_DIR) + "/tests/data/physics/";
    if (!spine.LoadFromFile(FromUtf8(dir), u"marked.atlas", u"marked.json"))
      throw std::runtime_error(ToUtf8(spine.LastError()));
    spine.OnDrawPolygon = [this](const Matrix4&, const PolygonData& p, void*, void*, float, int, int, int,
                                 TSpineObject::BlendMode, TSpineObject::TextureFilter, bool) {
      polygons += p.Point;
    };
    renderer.SetAnimationState(spine.Animation());
    renderer.SetSkeleton(spine.Skeleton());
    renderer.SetupPhysics(setting);
    renderer.SetAnimation(0, 1, u"sway", true, false, anmReplace, 0, false, 0, 0);
  }

  void Frame(bool draw) {
    renderer.Update(1.0 / 60, -1);
    if (draw) spine.Draw3D(nullptr, Matrix4{}, 0, 0, 255, 0xFFFFFF, 0, TSpineObject::spBlnAlpha, TSpineObject::spTexLinear);
  }
};

// Argument 0: 0 the groups as the fixture marks them, 1 all disabled (the
// peer); argument 1: 1 when the frame also hands every polygon to a drawer,
// as the editor's frame does.
void BM_MarkedFrame(benchmark::State& st) {
  const bool disabled = st.range(0) == 1;
  const bool draw = st.range(1) == 1;
  Marked m(disabled ? TStringList{u"bangs.enable=false", u"tail.enable=false", u"ornament.enable=false"}
                    : TStringList{u"tail.mode=strbone"});
  if (m.renderer.PhysicsGroups().size() != (disabled ? 0u : 3u)) st.SkipWithError("unexpected groups");
  MeasureFrames(st, 240, [&] { m.Frame(draw); });
  benchmark::DoNotOptimize(m.polygons);
}
BENCHMARK(BM_MarkedFrame)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMicrosecond);

constexpr int kGroups = 64;
constexpr int kNodes = 16;

// 64 chains of 16 nodes (15 springs), each under a root that circles, with a
// force now and then: the update and apply of every group, once per frame.
void BM_SpringGroups(benchmark::State& st) {
  std::vector<std::unique_ptr<TPhysicsGroupSpringBone>> groups;
  for (int gi = 0; gi < kGroups; ++gi) {
    auto g = std::make_unique<TPhysicsGroupSpringBone>();
    g->SetMode(static_cast<TPhysicsGroupSpringBoneMode>(gi % 4));
    g->LimitAngleMin = -0.2;
    g->LimitAngleMax = 0.2;
    g->ForceWiggle = 0.3;
    TPhysicsNodeBone* prev = nullptr;
    for (int n = 0; n < kNodes; ++n) {
      auto node = std::make_unique<TPhysicsNodeBone>(prev);
      node->LocalPosition = {n ? 20.0 : 0.0, 0, 0};
      node->LocalAngle = n ? 0.01 : 0;
      TPhysicsNodeBone* added = g->AddBone(std::move(node));
      if (prev) g->AddSpring(std::make_unique<TPhysicsSpringBone>(g.get(), prev, added, n > 1 ? g->GetSpring(n - 2) : nullptr));
      prev = added;
    }
    g->SetupNatural();
    groups.push_back(std::move(g));
  }
  int frame = 0;
  auto step = [&] {
    const double t = frame / 60.0;
    for (int gi = 0; gi < kGroups; ++gi) {
      TPhysicsGroupSpringBone& g = *groups[gi];
      g.RootMatrix.m[3][0] = 80 * std::cos(t * 3 + gi);
      g.RootMatrix.m[3][1] = 50 * std::sin(t * 2 + gi);
      if (frame % 45 == gi % 45) g.AddForce(10, 0, 0);
      g.Update(1.0 / 60);
      g.Apply();
    }
    ++frame;
  };
  const long long frames = MeasureFrames(st, 120, step);
  benchmark::DoNotOptimize(groups.back()->NodeList().back()->WorldPosition.x);
  ReportFrameBudget(st, frames);
}
BENCHMARK(BM_SpringGroups)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
