// JSON skeletons from outside: loaded with every index in range, or refused.
#include <cstdint>
#include <string_view>

#include "SkeletonJson.h"
#include "spine_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  spine_fuzz::AnyRegionLoader loader;
  kspine::SkeletonJson reader(loader);
  auto skeleton = reader.ReadSkeletonData(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json");
  if (skeleton)
    spine_fuzz::CheckModel(*skeleton);
  else
    spine_fuzz::Require(!reader.Error().empty());
  return 0;
}
