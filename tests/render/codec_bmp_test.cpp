/*
 * Checks the BMP codec in both directions. Images encoded at 32, 24 and 8 bits are decoded again
 * and compared with their source, so these checks depend on encoder and decoder together. Files
 * built by hand from a header spec and raw rows test the decoder alone, on depths, headers and
 * masks. Damaged or unsupported files must be refused with a fitting reason.
 */
#include "codec_fixtures.h"

#include <gtest/gtest.h>

using namespace codec_fixtures;

namespace {

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed decode
// the test therefore goes on with the image as the decoder left it.
TPixelImage MustDecode(const std::vector<uint8_t>& file) {
  TPixelImage img;
  std::string reason;
  EXPECT_TRUE(DecodeBmp(file.data(), file.size(), img, reason)) << reason;
  return img;
}

TEST(CodecBmp, RoundTripsPerDepth) {
  // At 24 bits a row of 7 pixels takes 21 bytes and is padded to 24, since BMP rows end on 4-byte
  // boundaries.
  const TPixelImage src = Gradient(7, 5);  // odd width exercises row padding
  std::vector<uint8_t> file;

  ASSERT_TRUE(EncodeBmp(src, 32, file));
  EXPECT_EQ(MustDecode(file).Pixels, src.Pixels);  // alpha bytes survive

  ASSERT_TRUE(EncodeBmp(src, 24, file));
  TPixelImage got = MustDecode(file);
  // 24-bit pixels store no alpha, so the source's alpha is lost and every pixel must come back
  // opaque.
  for (size_t i = 0; i < src.Pixels.size(); ++i)
    ASSERT_EQ(got.Pixels[i], src.Pixels[i] | 0xFF000000u) << i;

  // Grey input survives the 8-bit grey form exactly; colour becomes its luma.
  TPixelImage grey = src;
  // Copying the blue byte into all three channels makes the luma equal that byte; alpha is forced
  // to 255 because the 8-bit form cannot carry it.
  for (uint32_t& c : grey.Pixels) c = 0xFF000000u | (c & 0xFF) * 0x010101u;
  ASSERT_TRUE(EncodeBmp(grey, 8, file));
  EXPECT_EQ(MustDecode(file).Pixels, grey.Pixels);
  ASSERT_TRUE(EncodeBmp(Solid(3, 2, 0xFFFF0000u), 8, file));
  EXPECT_EQ(MustDecode(file).Pixels[0], 0xFF4C4C4Cu);  // 255 * 0.299 = 76
}

// An image whose alpha bytes are all zero must stay transparent, not be turned opaque, and must
// keep its colour.
TEST(CodecBmp, ZeroAlpha32BitLoadsTransparent) {
  std::vector<uint8_t> file;
  ASSERT_TRUE(EncodeBmp(Solid(4, 4, 0x00123456u), 32, file));
  for (uint32_t c : MustDecode(file).Pixels) EXPECT_EQ(c, 0x00123456u);
}

// Hand-built files of every variant the reader accepts, each 2 x 2, with the
// pixels expected top-down.
struct TVariant {
  const char* name;
  // Rows are listed in file order: with a positive height the first is the bottom one. In the
  // 1-bit case 0x40 gives indices 0, 1 for the bottom row and 0x80 gives 1, 0 for the top.
  TBmpSpec spec;
  std::vector<uint32_t> expected;
};

TEST(CodecBmp, ReadsEveryVariant) {
  const std::vector<uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  const std::vector<TVariant> cases = {
      {"1-bit bottom-up", {2, 2, 1, 0, 40, {}, {0x102030, 0xA0B0C0}, {{0x40}, {0x80}}},
       {0xFFA0B0C0, 0xFF102030, 0xFF102030, 0xFFA0B0C0}},
      {"4-bit", {2, 2, 4, 0, 40, {}, pal, {{0x12}, {0x30}}},
       {0xFF0000FF, 0xFF000000, 0xFFFF0000, 0xFF00FF00}},
      {"8-bit top-down", {2, -2, 8, 0, 40, {}, pal, {{1, 2}, {3, 0}}},
       {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000}},
      {"8-bit core header", {2, 2, 8, 0, 12, {}, pal, {{1, 2}, {3, 0}}},
       {0xFF0000FF, 0xFF000000, 0xFFFF0000, 0xFF00FF00}},
      {"8-bit index past palette", {2, 2, 8, 0, 40, {}, {0x112233}, {{0, 9}, {0, 0}}},
       {0xFF112233, 0xFF112233, 0xFF112233, 0xFF000000}},
      {"16-bit 5-5-5", {2, -2, 16, 0, 40, {}, {}, {{0x00, 0x7C, 0xE0, 0x03}, {0x1F, 0x00, 0xFF, 0x7F}}},
       {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
      {"16-bit 5-6-5 bit fields",
       {2, -2, 16, 3, 40, {0xF800, 0x07E0, 0x001F}, {}, {{0x00, 0xF8, 0xE0, 0x07}, {0x1F, 0x00, 0x00, 0x00}}},
       {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000}},
      {"24-bit", {2, -2, 24, 0, 40, {}, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}},
       {0xFF030201, 0xFF060504, 0xFF090807, 0xFF0C0B0A}},
      {"32-bit keeps alpha byte", {2, -2, 32, 0, 40, {}, {}, {{1, 2, 3, 0, 5, 6, 7, 0x80}, {0, 0, 0, 255, 9, 9, 9, 9}}},
       {0x00030201, 0x80070605, 0xFF000000, 0x09090909}},
      {"32-bit V5 with alpha mask",
       {2, -2, 32, 3, 124, {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
        {}, {{0x7F, 1, 2, 3, 0, 0, 0, 0}, {0xFF, 0, 0, 0xFF, 0, 0, 0, 0}}},
       {0x7F010203, 0x00000000, 0xFF0000FF, 0x00000000}},
      {"32-bit bit fields without alpha", {2, -2, 32, 3, 40, {0xFF0000, 0xFF00, 0xFF}, {},
                                          {{1, 2, 3, 0, 4, 5, 6, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}},
       {0xFF030201, 0xFF060504, 0xFF000000, 0xFF000000}},
  };
  for (const TVariant& v : cases) {
    // Names the variant in failures, including those raised inside MustDecode.
    SCOPED_TRACE(v.name);
    const TPixelImage img = MustDecode(BuildBmp(v.spec));
    EXPECT_EQ(img.Width, 2);
    // Top-down files store the height as -2, but the image must report 2.
    EXPECT_EQ(img.Height, 2);
    EXPECT_EQ(img.Pixels, v.expected);
  }
}

TEST(CodecBmp, RefusesWhatItCannotRead) {
  std::vector<uint8_t> good;
  ASSERT_TRUE(EncodeBmp(Gradient(8, 8), 24, good));
  // 30 bytes is more than one 24-byte row, so real pixel data is missing, not just padding.
  const std::vector<uint8_t> truncated(good.begin(), good.end() - 30);
  const std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 40);

  ExpectRefused({
      {"empty", {}, "too short"},
      {"no signature", std::vector<uint8_t>(good.begin() + 2, good.end()), "signature"},
      {"truncated pixels", truncated, "truncated"},
      {"truncated header", headerOnly, "truncated"},
      {"RLE8", BuildBmp({2, 2, 8, 1, 40, {}, {0}, {{0, 0}, {0, 0}}}), "compression"},
      {"2 bits", BuildBmp({2, 2, 2, 0, 40, {}, {0}, {{0}, {0}}}), "bit depth"},
      {"zero width", BuildBmp({0, 2, 24, 0, 40, {}, {}, {}}), "empty"},
      {"oversized header", BuildBmp({20000, 20000, 24, 0, 40, {}, {}, {}}), "too large"},
      {"huge but under the limit, no data", BuildBmp({16000, 16000, 32, 0, 40, {}, {}, {}}), "truncated"},
      {"non-contiguous mask", BuildBmp({2, 2, 16, 3, 40, {0xF00F, 0x0F00, 0x00F0}, {}, {{0}, {0}}}), "contiguous"},
  }, DecodeBmp);
}

}  // namespace
