/*
 * Tests the PNG and JPEG codecs on their own: what the encoders write must decode back, exactly
 * for PNG and within a tolerance for JPEG, and broken or lying files must be refused. Further PNG
 * input comes from WriteRawPng, which drives libpng directly, and PngHeaderOnly, which lays out
 * the bytes by hand. The lying JPEGs are encoded files whose frame header is patched afterwards.
 * Pixels are compared as 0xAARRGGBB words.
 */
#include "codec_fixtures.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>

using namespace codec_fixtures;

namespace {

// Writes a PNG of any colour type and depth straight through libpng, so the
// reader meets forms our encoder never writes. `samples` are packed rows.
struct TRawPng {
  // Colour type and bit depth are given as IHDR stores them. A row needs width x channels x depth
  // bits, rounded up to whole bytes.
  int width, height, colorType, bitDepth;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<png_color> palette;
  // One alpha byte per palette entry from index 0, possibly fewer than the palette has. If empty,
  // no tRNS chunk is written.
  std::vector<uint8_t> trns;
};

void Append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

std::vector<uint8_t> WriteRawPng(const TRawPng& p) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here. Aborting ends the run at once, so locals changed
  // since setjmp are not read after the jump.
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, Append, nullptr);
  png_set_IHDR(png, info, p.width, p.height, p.bitDepth, p.colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Both chunks must be set before png_write_info, which writes what precedes the image data.
  if (!p.palette.empty()) png_set_PLTE(png, info, p.palette.data(), int(p.palette.size()));
  if (!p.trns.empty()) png_set_tRNS(png, info, p.trns.data(), int(p.trns.size()), nullptr);
  png_write_info(png, info);
  for (const auto& r : p.rows) png_write_row(png, r.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

bool Decode(const std::vector<uint8_t>& f, TPixelImage& img, std::string& reason, TPngInfo* info = nullptr) {
  return DecodePng(f.data(), f.size(), img, reason, info);
}

TEST(CodecPng, RoundTripKeepsPixelsAtEveryLevel) {
  const TPixelImage src = Gradient(33, 17);
  for (int level : {0, 6, 9}) {
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodePng(src, level, true, file));
    TPixelImage img;
    std::string reason;
    TPngInfo info;
    ASSERT_TRUE(Decode(file, img, reason, &info)) << reason;
    EXPECT_EQ(info.ColorType, 6);
    EXPECT_EQ(img.Pixels, src.Pixels) << "level " << level;
  }
  // Without alpha the file is RGB and loads opaque with the same colours.
  std::vector<uint8_t> file;
  ASSERT_TRUE(EncodePng(src, 6, false, file));
  TPixelImage img;
  std::string reason;
  TPngInfo info;
  ASSERT_TRUE(Decode(file, img, reason, &info));
  EXPECT_EQ(info.ColorType, 2);
  // Colours must survive even where the source alpha was low: alpha is dropped without blending or
  // premultiplying.
  for (size_t i = 0; i < src.Pixels.size(); ++i) ASSERT_EQ(img.Pixels[i], src.Pixels[i] | 0xFF000000u);
}

TEST(CodecPng, ReadsEveryColourType) {
  struct TCase {
    const char* name;
    TRawPng png;
    std::vector<uint32_t> expected;
  };
  const std::vector<png_color> pal = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  // Packed samples run from the high bits down: 0x12 0x00 at 4 bits is indices 1, 2, 0, and 0xA0
  // at 1 bit is 1, 0, 1. A 16-bit sample keeps its high byte, so bytes 1 to 8 give R 1, G 3, B 5,
  // A 7.
  const std::vector<TCase> cases = {
      // Index 2 lies beyond the two tRNS entries and stays opaque.
      {"palette with tRNS", {3, 1, PNG_COLOR_TYPE_PALETTE, 8, {{0, 1, 2}}, pal, {0, 128}},
       {0x00FF0000, 0x8000FF00, 0xFF0000FF}},
      {"palette without tRNS", {3, 1, PNG_COLOR_TYPE_PALETTE, 8, {{2, 1, 0}}, pal, {}},
       {0xFF0000FF, 0xFF00FF00, 0xFFFF0000}},
      {"4-bit palette", {3, 1, PNG_COLOR_TYPE_PALETTE, 4, {{0x12, 0x00}}, pal, {}},
       {0xFF00FF00, 0xFF0000FF, 0xFFFF0000}},
      {"grey", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {{0x10, 0xF0}}, {}, {}}, {0xFF101010, 0xFFF0F0F0}},
      {"1-bit grey", {3, 1, PNG_COLOR_TYPE_GRAY, 1, {{0xA0}}, {}, {}}, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}},
      {"grey-alpha", {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{0x10, 0x00, 0xF0, 0x7F}}, {}, {}},
       {0x00101010, 0x7FF0F0F0}},
      {"16-bit RGBA is stripped", {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {{1, 2, 3, 4, 5, 6, 7, 8}}, {}, {}},
       {0x07010305}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPixelImage img;
    std::string reason;
    TPngInfo info;
    ASSERT_TRUE(Decode(WriteRawPng(c.png), img, reason, &info)) << reason;
    // The info describes the file as stored, although the pixels have been converted to 8-bit
    // ARGB.
    EXPECT_EQ(info.ColorType, c.png.colorType);
    EXPECT_EQ(info.BitDepth, c.png.bitDepth);
    EXPECT_EQ(img.Pixels, c.expected);
  }
}

// An 8-byte signature and an IHDR chunk with a correct CRC claiming w x h.
std::vector<uint8_t> PngHeaderOnly(uint32_t w, uint32_t h) {
  std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {w, h}) for (int s = 24; s >= 0; s -= 8) f.push_back(uint8_t(v >> s));
  f.insert(f.end(), {8, 6, 0, 0, 0});
  // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes, starting after
  // the 8-byte signature and the 4-byte length.
  const uLong crc = crc32(0, f.data() + 12, 17);
  for (int s = 24; s >= 0; s -= 8) f.push_back(uint8_t(crc >> s));
  return f;
}

TEST(CodecPng, RefusesDamagedData) {
  std::vector<uint8_t> good;
  ASSERT_TRUE(EncodePng(Gradient(40, 40), 6, true, good));
  std::vector<uint8_t> badCrc = good;
  badCrc[40] ^= 0x55;  // inside the first IDAT
  // IEND takes 12 bytes, so cutting those leaves the pixel data complete. The two large headers
  // meet different checks: 100000 x 100000 is over the size limit, while 16384 x 16384 gets past
  // it and fails because 33 bytes cannot hold 1 GiB of pixels.
  ExpectRefused({
      {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, "signature"},
      {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)), ""},
      {"no IEND", std::vector<uint8_t>(good.begin(), good.end() - 12), ""},
      {"corrupt IDAT", badCrc, ""},
      {"header only", PngHeaderOnly(4, 4), ""},
      {"oversized header", PngHeaderOnly(100000, 100000), "too large"},
      // A header that claims more pixels than its bytes could ever inflate to.
      {"lying header", PngHeaderOnly(16384, 16384), "PNG data too short for a 16384 x 16384 image"},
  }, [](auto&&... a) { return DecodePng(a...); });
}

// ---- JPEG ----------------------------------------------------------------------

int MaxChannelError(const TPixelImage& a, const TPixelImage& b) {
  // Alpha is left out of the comparison. `a` sets the range of the loop, so `b` must have at least
  // as many pixels.
  int worst = 0;
  for (size_t i = 0; i < a.Pixels.size(); ++i)
    for (int s = 0; s < 24; s += 8)
      worst = std::max(worst, std::abs(int((a.Pixels[i] >> s) & 0xFF) - int((b.Pixels[i] >> s) & 0xFF)));
  return worst;
}

TEST(CodecJpeg, ColourAndGreyRoundTrips) {
  const TPixelImage src = Gradient(32, 24, false);
  std::vector<uint8_t> file;
  ASSERT_TRUE(EncodeJpeg(src, 100, false, file));
  TPixelImage img;
  std::string reason;
  int comps = 0;
  ASSERT_TRUE(DecodeJpeg(file.data(), file.size(), img, reason, &comps)) << reason;
  EXPECT_EQ(comps, 3);
  ASSERT_EQ(img.Width, 32);
  ASSERT_EQ(img.Height, 24);
  EXPECT_LE(MaxChannelError(img, src), 40);  // 4:2:0 chroma on a busy pattern
  for (uint32_t c : img.Pixels) ASSERT_EQ(c >> 24, 0xFFu);

  // Grey keeps the blue channel, one component, and decodes to R = G = B.
  TPixelImage grey = src;
  // The expected image has blue copied into all three channels: 0x1A * 0x010101 = 0x1A1A1A.
  for (uint32_t& c : grey.Pixels) c = 0xFF000000u | (c & 0xFF) * 0x010101u;
  ASSERT_TRUE(EncodeJpeg(src, 95, true, file));
  ASSERT_TRUE(DecodeJpeg(file.data(), file.size(), img, reason, &comps)) << reason;
  EXPECT_EQ(comps, 1);
  EXPECT_LE(MaxChannelError(img, grey), 12);
  for (uint32_t c : img.Pixels) ASSERT_EQ(c & 0xFF, (c >> 8) & 0xFF);

  // Lower quality gives a smaller file.
  std::vector<uint8_t> small;
  ASSERT_TRUE(EncodeJpeg(src, 10, false, small));
  // `file` holds the grey JPEG by now, so the colour one is encoded again to compare like with
  // like.
  ASSERT_TRUE(EncodeJpeg(src, 100, false, file));
  EXPECT_LT(small.size(), file.size());
}

// The file with its frame header (SOF0) patched to claim another size.
std::vector<uint8_t> Resized(std::vector<uint8_t> file, int w, int h) {
  // After FF C0 come a two-byte length and a precision byte, so height starts at i + 5 and width
  // at i + 7, high byte first: 16384 becomes 40 00. The bound on i + 8 keeps the last write
  // inside, and a file without the marker is returned unchanged.
  for (size_t i = 0; i + 8 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {
      file[i + 5] = uint8_t(h >> 8), file[i + 6] = uint8_t(h);
      file[i + 7] = uint8_t(w >> 8), file[i + 8] = uint8_t(w);
      break;
    }
  return file;
}

TEST(CodecJpeg, RefusesDamagedData) {
  std::vector<uint8_t> good, small;
  ASSERT_TRUE(EncodeJpeg(Gradient(64, 64, false), 90, false, good));
  ASSERT_TRUE(EncodeJpeg(Gradient(8, 8, false), 90, false, small));
  std::vector<uint8_t> hugeSof = good;
  // Patch the frame header's height and width (SOF0 marker FF C0).
  for (size_t i = 0; i + 8 < hugeSof.size(); ++i)
    if (hugeSof[i] == 0xFF && hugeSof[i + 1] == 0xC0) {
      hugeSof[i + 5] = hugeSof[i + 7] = 0xFF;
      hugeSof[i + 6] = hugeSof[i + 8] = 0x00;
      break;
    }
  ExpectRefused({
      {"not a JPEG", {'B', 'M', 0, 0, 0, 0}},
      {"only SOI", {0xFF, 0xD8, 0xFF, 0xD9}},
      {"truncated in the scan", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() * 2 / 3))},
      {"truncated in the header", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
      {"65280 x 65280 frame", hugeSof},
      // Frames patched to claim more than the coded data holds.
      {"16384 x 16384 frame", Resized(good, 16384, 16384)},
      {"8 x 8 data in a 64 x 64 frame", Resized(small, 64, 64)},
  }, [](auto&&... a) { return DecodeJpeg(a...); });
  std::string reason;
  TPixelImage img;
  // Decoded again for its exact message: the frame claims 256 x 256 = 65536 times the pixels that
  // were coded, and the reason must name that rather than some other JPEG error.
  const std::vector<uint8_t> huge = Resized(good, 16384, 16384);
  EXPECT_FALSE(DecodeJpeg(huge.data(), huge.size(), img, reason));
  EXPECT_EQ(reason, "JPEG data too short for a 16384 x 16384 image");
}

}  // namespace
