// Atlas text from outside: any input either loads or is refused, never crashes.
#include <cstdint>
#include <string>
#include <string_view>

#include "Atlas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto atlas = kspine::ReadAtlas(std::string_view(reinterpret_cast<const char*>(data), size), "dir", nullptr,
                                 "fuzz.atlas", &error);
  if (atlas)
    for (const auto& r : atlas->regions)
      if (!r.page || r.page->atlas != atlas.get()) __builtin_trap();
  return 0;
}
