// File access and loading shortcuts for the reader tests.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Atlas.h"
#include "SkeletonBinary.h"
#include "SkeletonJson.h"
#include "spine_examples.h"

namespace spine_test {

// Turns file paths into loaded atlases and skeletons for tests in one call. LoadSkeleton reads the
// atlas first, because both skeleton readers are built on it, then keeps the reader's message
// beside the result. An atlas that does not parse throws, while a skeleton problem is left in
// error for the caller to test.
inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::unique_ptr<kspine::Atlas> LoadAtlas(const std::string& path) {
  std::string error;
  auto atlas = kspine::ReadAtlas(ReadFile(path), path.substr(0, path.rfind('/')), nullptr, path, &error);
  if (!atlas) throw std::runtime_error(error);
  return atlas;
}

// A project folder's atlas with its JSON or binary skeleton.
struct Loaded {
  // Declared before data, so it is destroyed after it.
  std::unique_ptr<kspine::Atlas> atlas;
  std::unique_ptr<kspine::SkeletonData> data;
  std::string error;
};

// A skeleton file read with an atlas already loaded (regions compare by identity, so
// two models to compare must point into one atlas).
inline Loaded ReadSkeleton(const kspine::Atlas& atlas, const std::string& skeletonPath) {
  Loaded l;
  const std::string bytes = ReadFile(skeletonPath);
  if (skeletonPath.find(".json") != std::string::npos) {
    kspine::SkeletonJson reader(atlas);
    l.data = reader.ReadSkeletonData(bytes, skeletonPath);
    l.error = reader.Error();
  } else {
    kspine::SkeletonBinary reader(atlas);
    l.data = reader.ReadSkeletonData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), skeletonPath);
    l.error = reader.Error();
  }
  return l;
}

inline Loaded LoadSkeleton(const std::string& atlasPath, const std::string& skeletonPath) {
  auto atlas = LoadAtlas(atlasPath);
  Loaded l = ReadSkeleton(*atlas, skeletonPath);
  l.atlas = std::move(atlas);
  return l;
}

}  // namespace spine_test

// The reader tests name the runtime's types and these helpers unqualified.
using namespace kspine;
using spine_test::Examples4Dir;
using spine_test::ExamplesDir;
using spine_test::FixturesDir;
using spine_test::LoadSkeleton;
using spine_test::ReadFile;
