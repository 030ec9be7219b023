// Binary skeletons from outside: loaded with every index in range, or refused.
#include <cstdint>

#include "SkeletonBinary.h"
#include "spine_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  spine_fuzz::AnyRegionLoader loader;
  kspine::SkeletonBinary reader(loader);
  auto skeleton = reader.ReadSkeletonData(data, size, "fuzz.skel");
  if (skeleton)
    spine_fuzz::CheckModel(*skeleton);
  else
    spine_fuzz::Require(!reader.Error().empty());
  return 0;
}
