// The export's PNG writer: the same files the image class writes (8-bit RGB or
// RGBA, adaptive row filters) but deflated with libdeflate, which at its level 6
// gives about the size of zlib's level 7 in less time (see docs/performance.md).
// One encoder per thread: it keeps its compressor and scratch rows between frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "uImageCodec.h"

class TExportPngEncoder {
 public:
  static constexpr int kDefaultLevel = 6;
  explicit TExportPngEncoder(int level = kDefaultLevel);
  ~TExportPngEncoder();
  TExportPngEncoder(const TExportPngEncoder&) = delete;
  TExportPngEncoder& operator=(const TExportPngEncoder&) = delete;

  // Pixels 0xAARRGGBB; alpha false drops the alpha byte (colour type 2).
  bool Encode(const TPixelImage& img, bool alpha, std::vector<uint8_t>& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> fImpl;
};
