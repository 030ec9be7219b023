// Reads skeleton data from the binary export (.skel, .skel.bytes) of the 3.7, 3.8 and 4.x
// editor lines; the line is told from the version string in the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "SpineData.h"

namespace kspine {

class SkeletonBinary {
 public:
  explicit SkeletonBinary(AttachmentLoader& loader) : loader_(&loader) {}
  explicit SkeletonBinary(const Atlas& atlas);
  ~SkeletonBinary();

  float scale = 1;

  // Null on failure; error() then names the file, what is wrong and the byte offset.
  std::unique_ptr<SkeletonData> ReadSkeletonData(const uint8_t* data, size_t length,
                                                 std::string_view fileName = "skeleton.skel");
  const std::string& Error() const { return error_; }

 private:
  std::unique_ptr<AtlasAttachmentLoader> ownLoader_;
  AttachmentLoader* loader_;
  std::string error_;
};

}  // namespace kspine
