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
  std::unique_ptr<kspine::Atlas> atlas;
  std::unique_ptr<kspine::SkeletonData> data;
  std::string error;
};

inline Loaded LoadSkeleton(const std::string& atlasPath, const std::string& skeletonPath) {
  Loaded l;
  l.atlas = LoadAtlas(atlasPath);
  const std::string bytes = ReadFile(skeletonPath);
  if (skeletonPath.find(".json") != std::string::npos) {
    kspine::SkeletonJson reader(*l.atlas);
    l.data = reader.ReadSkeletonData(bytes, skeletonPath);
    l.error = reader.Error();
  } else {
    kspine::SkeletonBinary reader(*l.atlas);
    l.data = reader.ReadSkeletonData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), skeletonPath);
    l.error = reader.Error();
  }
  return l;
}

}  // namespace spine_test
