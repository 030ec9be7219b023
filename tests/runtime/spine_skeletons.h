// Spine skeletons loaded for the renderer tests: the real example exports and
// the marked physics fixture, with a state and a posable skeleton each. The
// data stays writable so that a test can rename animations or bones.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "AnimationState.h"
#include "Atlas.h"
#include "Skeleton.h"
#include "SkeletonJson.h"
#include "spine_examples.h"

namespace spine_fixture {

using spine_test::ExamplesDir;

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::string PhysicsDir() { return std::string(KINETRA_TEST_DATA) + "/physics/"; }

struct Spine {
  std::unique_ptr<kspine::Atlas> atlas;
  std::unique_ptr<kspine::SkeletonData> data;
  std::unique_ptr<kspine::AnimationStateData> stateData;
  std::unique_ptr<kspine::AnimationState> state;
  std::unique_ptr<kspine::Skeleton> skeleton;

  // The state and skeleton again, after the data was changed.
  void Pose() {
    state.reset();
    skeleton = std::make_unique<kspine::Skeleton>(*data);
    stateData = std::make_unique<kspine::AnimationStateData>(*data);
    state = std::make_unique<kspine::AnimationState>(*stateData);
    skeleton->SetToSetupPose();
    skeleton->UpdateWorldTransform();
  }
};

inline Spine Load(const std::string& dir, const std::string& atlasName, const std::string& jsonName) {
  Spine s;
  std::string error;
  s.atlas = kspine::ReadAtlas(ReadFile(dir + atlasName), dir, nullptr, dir + atlasName, &error);
  if (!s.atlas) throw std::runtime_error(error);
  kspine::SkeletonJson reader(*s.atlas);
  s.data = reader.ReadSkeletonData(ReadFile(dir + jsonName), dir + jsonName);
  if (!s.data) throw std::runtime_error(reader.Error());
  s.Pose();
  return s;
}

inline Spine Spineboy() { return Load(ExamplesDir() + "spineboy/", "spineboy.atlas", "spineboy-pro.json"); }
inline Spine Raptor() { return Load(ExamplesDir() + "raptor/", "raptor.atlas", "raptor-pro.json"); }
inline Spine Marked() { return Load(PhysicsDir(), "marked.atlas", "marked.json"); }

}  // namespace spine_fixture
