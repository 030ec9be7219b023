// Reads skeleton data from the JSON export (.json, .json.bytes) of the 3.7, 3.8 and 4.x
// editor lines; the line is told from the file's version string (or, without one, from
// the form of its skins).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "SpineData.h"

namespace kspine {

class SkeletonJson {
 public:
  explicit SkeletonJson(AttachmentLoader& loader) : loader_(&loader) {}
  explicit SkeletonJson(const Atlas& atlas);
  ~SkeletonJson();

  float scale = 1;

  // Null on failure; error() then names the file and what is wrong with it. The text
  // ends at its first zero byte, as a C string would.
  std::unique_ptr<SkeletonData> ReadSkeletonData(std::string_view json, std::string_view fileName = "skeleton.json");
  const std::string& Error() const { return error_; }

 private:
  std::unique_ptr<AtlasAttachmentLoader> ownLoader_;
  AttachmentLoader* loader_;
  std::string error_;
};

}  // namespace kspine
