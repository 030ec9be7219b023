// The body shared by the image fuzz targets: decode the bytes as a file of the
// given name, then write the result once to exercise the encoders on it.
#pragma once

#include "ARGB8888Lib.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline int FuzzImageLoad(const uint8_t* data, size_t size, const char* name) {
  TARGB8888 image;
  if (!image.LoadFromStream(data, size, name)) return 0;
  // Small images only: the encoders are not what is being fuzzed.
  if (image.Width() * image.Height() <= 64 * 64) {
    std::vector<uint8_t> out;
    image.SavePngToStream(out, 1, awAuto);
    image.SaveBmpToStream(out, pf8bit);
  }
  return 0;
}
