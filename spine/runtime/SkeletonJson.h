// Reads skeleton data from the JSON export (.json, .json.bytes) of the 3.7, 3.8 and 4.x
// editor lines; the line is told from the file's version string (or, without one, from
// the form of its skins).
#pragma once

#include <string_view>

#include "SkeletonReader.h"

namespace kspine {

class SkeletonJson : public SkeletonReader {
 public:
  using SkeletonReader::SkeletonReader;

  // Null on failure; Error() then names the file and what is wrong with it. The text
  // ends at its first zero byte, as a C string would.
  std::unique_ptr<SkeletonData> ReadSkeletonData(std::string_view json, std::string_view fileName = "skeleton.json");
};

}  // namespace kspine
