// Small images and hand-built files shared by the codec and image tests.
#pragma once

#include "uImageCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace codec_fixtures {

// A w x h image whose every pixel differs, alpha included.
inline TPixelImage Gradient(int w, int h, bool withAlpha = true) {
  TPixelImage img;
  img.Width = w;
  img.Height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The mask wraps alpha round: x = 7, y = 0 gives 259, stored as 3.
      const uint32_t a = withAlpha ? uint32_t((x * 37 + y * 11) & 0xFF) : 0xFF;
      // Spreads 0 to 255 across the width, so x = 3 of 7 gives 765 / 6 = 127. A width of 1 divides
      // by 1 instead of 0.
      const uint32_t r = uint32_t(x * 255 / (w > 1 ? w - 1 : 1));
      const uint32_t g = uint32_t(y * 255 / (h > 1 ? h - 1 : 1));
      const uint32_t b = uint32_t((x ^ y) * 13 & 0xFF);
      img.Pixels.push_back((a << 24) | (r << 16) | (g << 8) | b);
    }
  return img;
}

inline TPixelImage Solid(int w, int h, uint32_t c) {
  TPixelImage img;
  img.Width = w;
  img.Height = h;
  img.Pixels.assign(size_t(w) * size_t(h), c);
  return img;
}

// Keeps the low 16 bits and writes them low byte first, as BMP and DPNG fields need.
inline void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// A BMP assembled field by field, so that tests can write what our encoder never does.
struct TBmpSpec {
  // Tests fill this struct by position, so the order of the fields matters.
  int width = 2, height = 2;   // height < 0 = top-down
  int bits = 24;
  uint32_t compression = 0;
  uint32_t headerSize = 40;    // 12, 40, 56, 108, 124
  std::vector<uint32_t> masks; // after a 40-byte header, or in the V4/V5 fields
  std::vector<uint32_t> palette;  // 0x00RRGGBB
  std::vector<std::vector<uint8_t>> rows;  // file order, unpadded
};

inline std::vector<uint8_t> BuildBmp(const TBmpSpec& s) {
  std::vector<uint8_t> info;
  // The 12-byte header has 16-bit dimensions and no fields for compression or palette size.
  if (s.headerSize == 12) {
    Put32(info, 12);
    Put16(info, uint32_t(s.width));
    Put16(info, uint32_t(s.height));
    Put16(info, 1);
    Put16(info, uint32_t(s.bits));
  } else {
    Put32(info, s.headerSize);
    Put32(info, uint32_t(s.width));
    Put32(info, uint32_t(s.height));
    Put16(info, 1);
    Put16(info, uint32_t(s.bits));
    Put32(info, s.compression);
    Put32(info, 0);
    Put32(info, 2835);
    Put32(info, 2835);
    Put32(info, uint32_t(s.palette.size()));
    Put32(info, 0);
    // After a 40-byte header the masks are extra bytes outside its declared size. Larger headers
    // contain four mask slots, unused ones zero, and are then padded to size: 124 needs 68 more
    // bytes after the first 56.
    if (s.headerSize == 40)
      for (uint32_t m : s.masks) Put32(info, m);
    else
      for (size_t i = 0; i < 4; ++i) Put32(info, i < s.masks.size() ? s.masks[i] : 0);
    while (info.size() < s.headerSize && s.headerSize != 40) info.push_back(0);
  }
  std::vector<uint8_t> pal;
  // Entries are stored blue, green, red, with a fourth byte except after the 12-byte header.
  for (uint32_t c : s.palette) {
    pal.push_back(uint8_t(c));
    pal.push_back(uint8_t(c >> 8));
    pal.push_back(uint8_t(c >> 16));
    if (s.headerSize != 12) pal.push_back(0);
  }
  // Four palette entries after a plain 40-byte header put the pixels at 14 + 40 + 16 = 70.
  const uint32_t offset = uint32_t(14 + info.size() + pal.size());
  std::vector<uint8_t> file{'B', 'M'};
  Put32(file, 0);
  Put32(file, 0);
  Put32(file, offset);
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), pal.begin(), pal.end());
  // Rounds a row up to 4 bytes: 2 pixels at 24 bits are 48 bits, and 79 / 32 = 2 words make 8
  // bytes. Rows absent from the spec are not written, which is how tests get a header without
  // data.
  const size_t stride = ((size_t(s.width) * size_t(s.bits) + 31) / 32) * 4;
  for (const auto& row : s.rows) {
    std::vector<uint8_t> r = row;
    r.resize(stride, 0);
    file.insert(file.end(), r.begin(), r.end());
  }
  return file;
}

// A file a decoder must refuse; `reasonPart` is a part of the reason it must
// give ("" takes any reason).
struct TBadFile {
  const char* name;
  std::vector<uint8_t> file;
  const char* reasonPart = "";
};

// Each file is refused with a reason, and the image it was decoded into,
// whatever it held before, is left empty.
template <class Decode>
void ExpectRefused(const std::vector<TBadFile>& cases, Decode decode) {
  for (const TBadFile& b : cases) {
    SCOPED_TRACE(b.name);
    TPixelImage img = Gradient(2, 2);
    std::string reason;
    EXPECT_FALSE(decode(b.file.data(), b.file.size(), img, reason));
    EXPECT_TRUE(img.Empty());
    EXPECT_EQ(img.Width, 0);
    EXPECT_FALSE(reason.empty());
    EXPECT_NE(reason.find(b.reasonPart), std::string::npos) << reason;
  }
}

}  // namespace codec_fixtures
