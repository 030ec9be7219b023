// A slot's deform list must never outlive the attachment it was computed for:
// the next attachment would read offsets (or too few floats) as its vertices.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AnimationState.h"
#include "Atlas.h"
#include "Skeleton.h"
#include "SkeletonJson.h"

using namespace kspine;

namespace {

// One bone at the origin, one slot holding a 3-vertex weighted mesh `w`, a 3-vertex
// mesh `small` and a 4-vertex mesh `big`. `small` and `w` have deform keys.
constexpr const char* kSkeleton = R"({
  "skeleton": { "spine": "3.8.99" },
  "bones": [ { "name": "root" } ],
  "slots": [ { "name": "s", "bone": "root", "attachment": "small" } ],
  "skins": [ { "name": "default", "attachments": { "s": {
    "small": { "type": "mesh", "path": "r", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,2],
               "vertices": [0,0, 10,0, 0,10], "hull": 3 },
    "big": { "type": "mesh", "path": "r", "uvs": [0,0, 1,0, 1,1, 0,1], "triangles": [0,1,2, 2,3,0],
             "vertices": [20,20, 40,20, 40,40, 20,40], "hull": 4 },
    "plain": { "type": "mesh", "path": "r", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,2],
               "vertices": [50,50, 60,50, 50,60], "hull": 3 },
    "w": { "type": "mesh", "path": "r", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,2],
           "vertices": [1,0,0,0,1, 1,0,10,0,1, 1,0,0,10,1], "hull": 3 }
  } } } ],
  "animations": {
    "grow": {
      "slots": { "s": { "attachment": [ { "name": "small" }, { "time": 0.5, "name": "big" } ] } },
      "deform": { "default": { "s": { "small": [ { "vertices": [1,1, 1,1, 1,1] }, { "time": 1 } ] } } }
    },
    "bend": {
      "slots": { "s": { "attachment": [ { "name": "w" } ] } },
      "deform": { "default": { "s": { "w": [ { "vertices": [1,1, 1,1, 1,1] }, { "time": 1, "vertices": [1,1, 1,1, 1,1] } ] } } }
    },
    "swap": { "slots": { "s": { "attachment": [ { "name": "plain" } ] } } }
  }
})";

struct Rig {
  std::unique_ptr<Atlas> atlas;
  std::unique_ptr<SkeletonData> data;
  std::unique_ptr<Skeleton> skeleton;
  std::unique_ptr<AnimationStateData> stateData;
  std::unique_ptr<AnimationState> state;

  Rig() {
    std::string error;
    atlas = ReadAtlas(
        "p.png\nsize: 64,64\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
        "r\n  rotate: false\n  xy: 0, 0\n  size: 32, 32\n  orig: 32, 32\n  offset: 0, 0\n  index: -1\n",
        "", nullptr, "small.atlas", &error);
    if (!atlas) throw std::runtime_error(error);
    SkeletonJson reader(*atlas);
    data = reader.ReadSkeletonData(kSkeleton, "deform.json");
    if (!data) throw std::runtime_error(reader.Error());
    skeleton = std::make_unique<Skeleton>(*data);
    skeleton->SetToSetupPose();
    stateData = std::make_unique<AnimationStateData>(*data);
    state = std::make_unique<AnimationState>(*stateData);
  }

  void Step(float seconds) {
    state->Update(seconds);
    state->Apply(*skeleton);
    skeleton->UpdateWorldTransform();
  }

  // The slot's attachment name and its world vertices.
  std::pair<std::string, std::vector<float>> Shown() const {
    const Slot& slot = skeleton->slots[0];
    EXPECT_NE(slot.attachment, nullptr);
    if (!slot.attachment) return {};
    const auto& mesh = static_cast<const MeshAttachment&>(*slot.attachment);
    std::vector<float> out(size_t(mesh.worldVerticesLength));
    ComputeWorldVertices(mesh, slot, 0, out.size(), out.data(), 0, 2);
    return {mesh.name, out};
  }
};

void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, int frame) {
  ASSERT_EQ(got.size(), want.size()) << "frame " << frame;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << "frame " << frame << " float " << i;
}

}  // namespace

// Plain looping playback: `small` leaves its 6 deform floats behind when the key
// switches to the 8-float `big`, which then read past the end of them.
TEST(SlotDeform, AttachmentKeyToALargerMeshDropsTheSmallerMeshsDeform) {
  Rig rig;
  rig.state->SetAnimation(0, rig.data->FindAnimation("grow"), true);
  int frame = 0;
  for (float t : {0.0f, 0.25f, 0.5f, 0.25f, 0.25f, 0.5f}) {  // crosses the loop once
    rig.Step(t);
    const auto [name, v] = rig.Shown();
    if (name == "big") ExpectNear(v, {20, 20, 40, 20, 40, 40, 20, 40}, frame);
    ++frame;
  }
  rig.Step(0.0f);
  EXPECT_EQ(rig.Shown().first, "big");
}

// An additive track switches the slot from a weighted mesh with deform offsets to
// an unweighted one: the offsets must not become its vertex positions.
TEST(SlotDeform, AdditiveTrackSwitchingTheMeshShowsItsOwnVertices) {
  Rig rig;
  rig.state->SetAnimation(0, rig.data->FindAnimation("bend"), true);
  rig.Step(0.1f);
  ASSERT_EQ(rig.Shown().first, "w");
  ExpectNear(rig.Shown().second, {1, 1, 11, 1, 1, 11}, -1);
  TrackEntry* swap = rig.state->SetAnimation(1, rig.data->FindAnimation("swap"), true);
  swap->mixBlend = MixBlend::Add;
  for (int i = 0; i < 3; ++i) {
    rig.Step(0.1f);
    const auto [name, v] = rig.Shown();
    EXPECT_EQ(name, "plain");
    ExpectNear(v, {50, 50, 60, 50, 50, 60}, i);
  }
}
