/*
 * Runs FuzzImageLoad on arbitrary bytes under a .bmp file name.
 */
#include "fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzImageLoad(data, size, "f.bmp");
}
