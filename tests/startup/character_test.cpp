// The start-up character as the start-up rig uses it: the animations its layers name,
// the bone markers that give it spring and element physics, and poses that stay sane
// under every animation and under the four-way walk blend.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "AnimationState.h"
#include "Skeleton.h"
#include "load_helpers.h"

namespace {

const std::string kDir = std::string(KINETRA_SOURCE_DIR) + "/data/startup/character/";

class StartupCharacter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    loaded_ = new spine_test::Loaded(spine_test::LoadSkeleton(kDir + "kit.atlas", kDir + "kit.json"));
  }
  static void TearDownTestSuite() {
    delete loaded_;
    loaded_ = nullptr;
  }
  const kspine::SkeletonData& data() const { return *loaded_->data; }

  static spine_test::Loaded* loaded_;
};
spine_test::Loaded* StartupCharacter::loaded_ = nullptr;

TEST_F(StartupCharacter, LoadsWithEveryAnimationTheRigNames) {
  ASSERT_TRUE(loaded_->data) << loaded_->error;
  ASSERT_EQ(loaded_->atlas->pages.size(), 1u);
  EXPECT_EQ(loaded_->atlas->pages[0]->name, "kit.png");
  for (const char* name : {"idle", "blink", "wave", "look", "walk@up", "walk@right", "walk@down", "walk@left"}) {
    const kspine::Animation* a = data().FindAnimation(name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_GT(a->duration, 0.f) << name;
  }
  // The four walks are blended on parallel tracks, so they must keep in step.
  const float walk = data().FindAnimation("walk@up")->duration;
  for (const char* name : {"walk@right", "walk@down", "walk@left"})
    EXPECT_FLOAT_EQ(data().FindAnimation(name)->duration, walk) << name;
  // No plain "walk": a four-way layer then falls back to "walk@up" on its first track.
  EXPECT_EQ(data().FindAnimation("walk"), nullptr);
}

TEST_F(StartupCharacter, MarkedBonesMakePhysicsGroups) {
  ASSERT_TRUE(loaded_->data) << loaded_->error;
  struct Case {
    const char* bone;
    const char* parent;
    int chainLength;  // bones below the marked one that join its chain (0: element)
  };
  for (const Case& c : {Case{"tail@spring", "hip", 3}, Case{"tuft@spring,hair", "head", 2},
                        Case{"bell@element", "scarf", 0}}) {
    SCOPED_TRACE(c.bone);
    const int b = data().FindBone(c.bone);
    ASSERT_GE(b, 0);
    const kspine::BoneData& bone = data().bones[size_t(b)];
    // A spring root needs a parent bone to hang from.
    ASSERT_GE(bone.parent, 0);
    EXPECT_EQ(data().bones[size_t(bone.parent)].name, c.parent);
    // Chain bones are one straight line of children without markers of their own,
    // each with a length, so the springs have a direction and a tip.
    int chain = 0;
    for (int at = b;;) {
      int child = -1;
      for (const kspine::BoneData& d : data().bones)
        if (d.parent == at) child = d.index;
      if (child < 0) break;
      EXPECT_EQ(data().bones[size_t(child)].name.find('@'), std::string::npos);
      EXPECT_GT(data().bones[size_t(child)].length, 0.f);
      at = child;
      ++chain;
    }
    EXPECT_EQ(chain, c.chainLength);
  }
}

// Every animation alone, and the four walks blended with equal weights, keep the
// character on its feet: every bone finite and inside a box around the setup pose.
TEST_F(StartupCharacter, PosesStayInsideTheCanvas) {
  ASSERT_TRUE(loaded_->data) << loaded_->error;
  std::vector<std::vector<const char*>> cases = {{"idle"}, {"blink"}, {"wave"}, {"look"}, {"walk@up"}, {"walk@right"},
                                                 {"walk@down"}, {"walk@left"},
                                                 {"walk@up", "walk@right", "walk@down", "walk@left"}};
  for (const auto& names : cases) {
    SCOPED_TRACE(names.front() + std::string(names.size() > 1 ? " (four-way)" : ""));
    kspine::AnimationStateData stateData(data());
    kspine::AnimationState state(stateData);
    kspine::Skeleton skeleton(data());
    skeleton.SetToSetupPose();
    for (size_t t = 0; t < names.size(); ++t) {
      kspine::TrackEntry* e = state.SetAnimation(int(t), data().FindAnimation(names[t]), true);
      ASSERT_NE(e, nullptr);
      e->alpha = names.size() > 1 ? 0.25f : 1.f;
    }
    for (int step = 0; step < 40; ++step) {
      state.Update(1.f / 30);
      state.Apply(skeleton);
      skeleton.UpdateWorldTransform();
      for (const kspine::Bone& bone : skeleton.bones) {
        ASSERT_TRUE(std::isfinite(bone.worldX) && std::isfinite(bone.worldY)) << bone.data.name;
        EXPECT_LT(std::fabs(bone.worldX), 250.f) << bone.data.name;
        EXPECT_GT(bone.worldY, -10.f) << bone.data.name;
        EXPECT_LT(bone.worldY, 480.f) << bone.data.name;
      }
    }
  }
}

}  // namespace
