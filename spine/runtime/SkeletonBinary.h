// Reads skeleton data from the binary export (.skel, .skel.bytes) of the 3.7, 3.8 and 4.x
// editor lines; the line is told from the version string in the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "SkeletonReader.h"

namespace kspine {

class SkeletonBinary : public SkeletonReader {
 public:
  using SkeletonReader::SkeletonReader;

  // Null on failure; Error() then names the file, what is wrong and the byte offset.
  std::unique_ptr<SkeletonData> ReadSkeletonData(const uint8_t* data, size_t length,
                                                 std::string_view fileName = "skeleton.skel");
};

}  // namespace kspine
