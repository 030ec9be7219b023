// What the JSON and the binary skeleton readers have in common: where attachments find
// their regions, the scale applied at load time and the message of the last failure.
#pragma once

#include <memory>
#include <string>

#include "SpineData.h"

namespace kspine {

class SkeletonReader {
 public:
  explicit SkeletonReader(AttachmentLoader& loader) : loader_(&loader) {}
  explicit SkeletonReader(const Atlas& atlas);
  ~SkeletonReader();

  float scale = 1;

  // Empty after a load that succeeded.
  const std::string& Error() const { return error_; }

 protected:
  std::unique_ptr<AtlasAttachmentLoader> ownLoader_;
  AttachmentLoader* loader_;
  std::string error_;
};

}  // namespace kspine
