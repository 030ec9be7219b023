// One frame of a playing skeleton: animation state update and apply, world
// transforms, then world vertices of every region and mesh in draw order with
// clipping, the way a renderer walks the skeleton. Each benchmark reports the
// heap allocations per frame once the animation is running (expected: 0). The 4.2
// rows use the 4.x exports (KINETRA_SPINE_EXAMPLES4); celestial-circus steps its
// 30 physics constraints.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AnimationState.h"
#include "Atlas.h"
#include "Skeleton.h"
#include "SkeletonBinary.h"
#include "SkeletonClipping.h"

#include "alloc_count.h"
#include "read_file.h"

namespace {

using namespace kspine;

// The atlas is declared before the data, so members are destroyed in the reverse order and the
// atlas outlives the skeleton data read against it.
struct Project {
  std::unique_ptr<Atlas> atlas;
  std::unique_ptr<SkeletonData> data;
};

// Reads a project once per root and folder and hands out the cached copy after that, because the
// benchmark library may call a benchmark function several times while it settles the iteration
// count. The entries are held by pointer, so a returned reference stays valid when the vector
// grows. The atlas name is not part of the key: a folder must be asked for with one atlas name.
const Project& LoadProject(const std::string& folder, const std::string& atlasName, bool v4) {
  static std::vector<std::pair<std::string, std::unique_ptr<Project>>> cache;
  // The root goes into the cache key as well, since folders such as "spineboy" are loaded from
  // both example trees.
  const std::string root = v4 ? KINETRA_SPINE_EXAMPLES4 : KINETRA_SPINE_EXAMPLES;
  for (auto& [name, p] : cache)
    if (name == root + folder) return *p;
  const std::string dir = root + "/" + folder;
  auto p = std::make_unique<Project>();
  std::string error;
  p->atlas = ReadAtlas(ReadFile(dir + "/" + atlasName), dir, nullptr, atlasName, &error);
  if (!p->atlas) throw std::runtime_error(error);
  // The skeleton's name comes from the atlas, not the folder: "spineboy-37" with "spineboy.atlas"
  // reads "spineboy-pro.skel".
  const std::string base = atlasName.substr(0, atlasName.find('.'));
  const std::string skel = ReadFile(dir + "/" + base + "-pro.skel");
  SkeletonBinary reader(*p->atlas);
  p->data = reader.ReadSkeletonData(reinterpret_cast<const uint8_t*>(skel.data()), skel.size());
  if (!p->data) throw std::runtime_error(reader.Error());
  cache.emplace_back(root + folder, std::move(p));
  return *cache.back().second;
}

// One playing skeleton with buffers of its own. The member order matters: the animation state is
// built from stateData, which must exist by then.
struct Instance {
  explicit Instance(const SkeletonData& d, const char* animation)
      : skeleton(d), stateData(d), state(stateData) {
    // The skin is set before the setup pose, so that the attachments the pose shows can be looked
    // up in it.
    skeleton.SetSkin(d.FindSkin("default"));
    skeleton.SetToSetupPose();
    // Looped, so the animation still has work to do however many frames the benchmark runs.
    state.SetAnimation(0, d.FindAnimation(animation), true);
  }
  Skeleton skeleton;
  AnimationStateData stateData;
  AnimationState state;
  SkeletonClipping clipper;
  // Room for 2048 x, y pairs. Frame enlarges it for a bigger mesh and never shrinks it, so growth
  // stops once the largest mesh was seen.
  std::vector<float> vertices = std::vector<float>(4096);
};

// Steps and walks one skeleton. The result is the sum of the first coordinate of each drawn
// attachment, which the caller passes to DoNotOptimize so that the vertex work cannot be dropped.
float Frame(Instance& in, float dt) {
  Skeleton& sk = in.skeleton;
  in.state.Update(dt);
  in.state.Apply(sk);
  // The skeleton's own time moves on before the world transforms are computed, because physics
  // constraints step by it.
  sk.Update(dt);
  sk.UpdateWorldTransform();
  static const uint16_t quad[6] = {0, 1, 2, 2, 3, 0};
  float sum = 0;
  for (Slot* slot : sk.drawOrder) {
    const Attachment* att = slot->attachment;
    if (!att || slot->color.a == 0) {
      // An invisible slot can still be the one a clip ends on; without this call the clip would
      // run on into the slots after it.
      in.clipper.ClipEnd(*slot);
      continue;
    }
    if (att->type == AttachmentType::Region) {
      const auto& r = static_cast<const RegionAttachment&>(*att);
      ComputeWorldVertices(r, slot->bone, in.vertices.data(), 0, 2);
      if (in.clipper.IsClipping()) in.clipper.ClipTriangles(in.vertices.data(), quad, 6, r.uvs, 2);
    } else if (att->type == AttachmentType::Mesh || att->type == AttachmentType::LinkedMesh) {
      const auto& m = static_cast<const MeshAttachment&>(*att);
      // Rounded down to whole x, y pairs: a length of 7 becomes 6.
      const size_t n = size_t(m.worldVerticesLength) & ~size_t(1);
      if (in.vertices.size() < n) in.vertices.resize(n);
      ComputeWorldVertices(m, *slot, 0, n, in.vertices.data(), 0, 2);
      if (in.clipper.IsClipping())
        in.clipper.ClipTriangles(in.vertices.data(), m.triangles.data(), m.triangles.size(), m.uvs.data(), 2);
    } else if (att->type == AttachmentType::Clipping) {
      in.clipper.ClipStart(*slot, static_cast<const ClippingAttachment*>(att));
      continue;
    } else {
      continue;
    }
    sum += in.vertices[0];
    in.clipper.ClipEnd(*slot);
  }
  // Ends a clip whose end slot did not come up in the draw order, so the next frame starts
  // unclipped.
  in.clipper.ClipEnd();
  return sum;
}

// Plays `instances` copies that share one SkeletonData and times one step of them all. After the
// timed loop it counts what the first copy holds and reports that as counters.
void RunFrames(benchmark::State& state, const char* folder, const char* atlas, const char* animation, int instances,
               bool v4 = false) {
  const Project& p = LoadProject(folder, atlas, v4);
  std::vector<std::unique_ptr<Instance>> list;
  for (int i = 0; i < instances; ++i) list.push_back(std::make_unique<Instance>(*p.data, animation));
  // The 240 warm-up frames at this step make 4 seconds of animation.
  const float dt = 1.0f / 60;
  // Warm up past the first loop so every scratch buffer has its size.
  for (int f = 0; f < 240; ++f)
    for (auto& in : list) Frame(*in, dt);
  // Taken after the warm-up, so buffers that grew there are not charged to the measured frames.
  const long long before = HeapAllocations();
  long long frames = 0;
  for (auto _ : state) {
    for (auto& in : list) benchmark::DoNotOptimize(Frame(*in, dt));
    // One frame is a step of the whole list: in the x100 row, allocs/frame covers 100 skeletons.
    ++frames;
  }
  state.counters["allocs/frame"] = frames ? double(HeapAllocations() - before) / double(frames) : 0;
  // The work the last measured frame held, so that exports of different versions compare per unit
  // of work (animations that swap attachments, like portal, hold different work from frame to frame).
  const Skeleton& sk = list.front()->skeleton;
  const Animation* anim = p.data->FindAnimation(animation);
  double bones = 0, constraints = 0, drawn = 0, plain = 0, weighted = 0, influences = 0;
  for (const Bone& b : sk.bones) bones += b.active;
  for (const auto& c : sk.ikConstraints) constraints += c.active;
  for (const auto& c : sk.transformConstraints) constraints += c.active;
  for (const auto& c : sk.pathConstraints) constraints += c.active;
  for (const auto& c : sk.physicsConstraints) constraints += c.active;
  for (const Slot* slot : sk.drawOrder) {
    const Attachment* att = slot->attachment;
    // The same test as in Frame, so the counters cover the slots whose vertices were computed.
    if (!att || slot->color.a == 0) continue;
    if (att->type == AttachmentType::Region) {
      ++drawn;
      plain += 4;
    } else if (att->type == AttachmentType::Mesh || att->type == AttachmentType::LinkedMesh) {
      ++drawn;
      const auto& m = static_cast<const MeshAttachment&>(*att);
      if (!m.Weighted()) {
        // The length counts floats, two to a vertex: 8 floats are 4 vertices.
        plain += double(m.worldVerticesLength / 2);
        continue;
      }
      // A weighted mesh stores for each vertex a bone count followed by that many bone indexes.
      // With {2, 5, 7, 1, 3} the loop stops at positions 0 and 3, which gives 2 weighted vertices
      // and 3 influences.
      for (size_t v = 0; v < m.bones.size(); v += size_t(m.bones[v]) + 1) {
        ++weighted;
        influences += m.bones[v];
      }
    }
  }
  state.counters["bones"] = bones;
  state.counters["constraints"] = constraints;
  state.counters["timelines"] = anim ? double(anim->timelines.size()) : 0;
  state.counters["drawn"] = drawn;
  state.counters["plainVerts"] = plain;
  state.counters["weightedVerts"] = weighted;
  state.counters["influences"] = influences;
}

}  // namespace

BENCHMARK_CAPTURE(RunFrames, spineboy_walk, "spineboy", "spineboy.atlas", "walk", 1);
BENCHMARK_CAPTURE(RunFrames, spineboy_run, "spineboy", "spineboy.atlas", "run", 1);
BENCHMARK_CAPTURE(RunFrames, spineboy_portal, "spineboy", "spineboy.atlas", "portal", 1);
BENCHMARK_CAPTURE(RunFrames, raptor_walk, "raptor", "raptor.atlas", "walk", 1);
BENCHMARK_CAPTURE(RunFrames, raptor_roar, "raptor", "raptor.atlas", "roar", 1);
BENCHMARK_CAPTURE(RunFrames, spineboy37_walk, "spineboy-37", "spineboy.atlas", "walk", 1);
BENCHMARK_CAPTURE(RunFrames, spineboy37_portal, "spineboy-37", "spineboy.atlas", "portal", 1);
BENCHMARK_CAPTURE(RunFrames, raptor37_walk, "raptor-37", "raptor.atlas", "walk", 1);
BENCHMARK_CAPTURE(RunFrames, raptor_walk_x100, "raptor", "raptor.atlas", "walk", 100);
BENCHMARK_CAPTURE(RunFrames, spineboy42_walk, "spineboy", "spineboy.atlas", "walk", 1, true);
BENCHMARK_CAPTURE(RunFrames, spineboy42_portal, "spineboy", "spineboy.atlas", "portal", 1, true);
BENCHMARK_CAPTURE(RunFrames, raptor42_walk, "raptor", "raptor.atlas", "walk", 1, true);
BENCHMARK_CAPTURE(RunFrames, celestial42_swing, "celestial-circus", "celestial-circus.atlas", "swing", 1, true);

BENCHMARK_MAIN();
