/*
 * Round-trips images through the DPNG strip container and the two-part ".argb" container, then
 * hands the decoders damaged files that they must refuse. Valid files come from the encoders or
 * from builders that write the header fields one by one. Many of the damaged ones are patched at
 * fixed offsets, so these tests depend on the header layouts. Decoding work goes to a task runner,
 * and several tests pass one that runs backwards to show that task order does not change the
 * pixels.
 */
#include "codec_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace codec_fixtures;

namespace {

// Overwrites four bytes in the little-endian order Put32 appends in; `at + 3` must lie inside the
// vector. Casting to unsigned before the shift keeps a negative value's bit pattern: -1 becomes FF
// FF FF FF.
void SetI32(std::vector<uint8_t>& f, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

// Runs the tasks last to first: results must not depend on the order.
void RunReversed(std::vector<std::function<void()>>& tasks) {
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) (*it)();
}

TEST(CodecDpng, RoundTripInStripsInAnyOrder) {
  const TPixelImage src = Gradient(21, 30);
  std::vector<uint8_t> file;
  // Strips of 8 rows cut the 30 rows into 8 + 8 + 8 + 6, hence the four tasks expected below.
  ASSERT_TRUE(EncodeDpng(src, 8, 6, file));
  int taskCount = 0;
  const TTaskRunner runner = [&](std::vector<std::function<void()>>& tasks) {
    taskCount = int(tasks.size());
    RunReversed(tasks);
  };
  for (int version : {0, 1}) {
    SetI32(file, 4, version);
    TPixelImage img;
    std::string reason;
    ASSERT_TRUE(DecodePngOrDpng(file.data(), file.size(), img, reason, runner)) << reason;
    EXPECT_EQ(img.Pixels, src.Pixels);
    EXPECT_EQ(taskCount, 4);
  }
  SetI32(file, 4, 2);
  TPixelImage img;
  std::string reason;
  EXPECT_FALSE(DecodePngOrDpng(file.data(), file.size(), img, reason));
  EXPECT_NE(reason.find("version 2"), std::string::npos);
}

// A DPNG built by hand: 4 x 6, one cleared band with no data, one band with a
// 4 x 2 PNG, the rest untouched.
std::vector<uint8_t> HandDpng(int32_t stripCount, bool overlap) {
  // The file header is 20 bytes: signature, version, strip count, width, height. The count is
  // written as given, so a caller can claim more than the two strips that follow.
  std::vector<uint8_t> f{'D', 'P', 'N', 'G'};
  Put32(f, 1);
  Put32(f, uint32_t(stripCount));
  Put32(f, 4);
  Put32(f, 6);
  // A strip header is 28 bytes: five 32-bit values (x, y, width, height, data length), the clear
  // flag and seven filler bytes. The PNG follows directly.
  auto strip = [&](int y, int h, const std::vector<uint8_t>& png, bool clear) {
    for (int v : {0, y, 4, h, int(png.size())}) Put32(f, uint32_t(v));
    f.push_back(clear ? 1 : 0);
    f.insert(f.end(), 7, 0);
    f.insert(f.end(), png.begin(), png.end());
  };
  std::vector<uint8_t> png;
  EncodePng(Solid(4, 2, 0x80112233u), 6, true, png);
  strip(0, 2, {}, true);
  strip(overlap ? 1 : 2, 2, png, false);
  return f;
}

std::vector<uint8_t> NoStrips(int w, int h) {
  std::vector<uint8_t> f{'D', 'P', 'N', 'G'};
  for (int v : {1, 0, w, h}) Put32(f, uint32_t(v));
  return f;
}

std::vector<uint8_t> OneClearBand(int w, int h, int rows = 1) {
  std::vector<uint8_t> f = NoStrips(w, h);
  SetI32(f, 8, 1);
  for (int v : {0, 0, w, rows, 0}) Put32(f, uint32_t(v));
  f.push_back(1);
  f.insert(f.end(), 7, 0);
  return f;
}

TEST(CodecDpng, ClearedBandsAndUntouchedRows) {
  TPixelImage img;
  std::string reason;
  const std::vector<uint8_t> f = HandDpng(2, false);
  ASSERT_TRUE(DecodePngOrDpng(f.data(), f.size(), img, reason, RunReversed)) << reason;
  // Rows 0-1 are cleared, 2-3 come from the PNG and 4-5 belong to no strip; the last row of each
  // pair is sampled. A cleared pixel is grey with alpha 0, an untouched one all zero.
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(img.At(x, 1), 0x00888888u);
    EXPECT_EQ(img.At(x, 3), 0x80112233u);
    EXPECT_EQ(img.At(x, 5), 0u);
  }
  // Overlapping strips are read in order, the later one winning.
  const std::vector<uint8_t> o = HandDpng(2, true);
  // `img` still holds the first picture, where row 3 was 0x80112233, so the 0 expected there also
  // shows that nothing of an earlier decode remains.
  ASSERT_TRUE(DecodePngOrDpng(o.data(), o.size(), img, reason, RunReversed)) << reason;
  EXPECT_EQ(img.At(0, 0), 0x00888888u);
  EXPECT_EQ(img.At(0, 1), 0x80112233u);
  EXPECT_EQ(img.At(0, 3), 0u);  // the strip is clipped to its declared band
  // A mid-sized image of clear bands alone is still read.
  const std::vector<uint8_t> clear = OneClearBand(1024, 1024, 1024);
  ASSERT_TRUE(DecodePngOrDpng(clear.data(), clear.size(), img, reason)) << reason;
  EXPECT_EQ(img.At(1023, 1023), 0x00888888u);
}

TEST(CodecDpng, RefusesDamagedContainers) {
  std::vector<uint8_t> good;
  ASSERT_TRUE(EncodeDpng(Gradient(8, 8), 4, 6, good));
  std::vector<uint8_t> hugeCount = HandDpng(0x7FFFFFFF, false);
  std::vector<uint8_t> hugeSize = HandDpng(2, false);
  SetI32(hugeSize, 12, 1 << 20);
  std::vector<uint8_t> badStrip = good;
  // Past the 20-byte file header and the 28-byte strip header, this hits byte 20 of the PNG: the
  // height in its IHDR, which the chunk's CRC covers.
  badStrip[20 + 28 + 20] ^= 0xFF;  // inside the first strip's PNG
  // 16384 x 65 is 1,064,960 pixels, one row of 16384 more than the 1024 x 1024 clear image that
  // the test above accepts.
  ExpectRefused({
      {"short header", {'D', 'P', 'N', 'G', 1, 0, 0, 0}},
      {"strip count beyond the data", hugeCount},
      {"truncated strip", std::vector<uint8_t>(good.begin(), good.end() - 5)},
      {"oversized image", hugeSize},
      {"damaged strip PNG", badStrip},
      // Headers that claim far more rows than the strips draw.
      {"no strips, 16384 x 16384", NoStrips(16384, 16384)},
      {"one cleared row, 16384 x 16384", OneClearBand(16384, 16384)},
      // 48 bytes whose one clear strip would fill 1 GiB of pixels.
      {"one cleared band, 16384 x 16384", OneClearBand(16384, 16384, 16384)},
      {"one cleared band, 16384 x 65", OneClearBand(16384, 65, 65)},
  }, [](auto&&... a) { return DecodePngOrDpng(a...); });
}

// ---- ".argb" --------------------------------------------------------------------

TEST(CodecArgb, RoundTripsPerEncoding) {
  const TPixelImage src = Gradient(24, 16);
  struct TCase {
    TARGBSaveType type;
    int colourTolerance, alphaTolerance;
  };
  for (const TCase& c : {TCase{stBMP, 0, 0}, TCase{stPNG, 0, 0}, TCase{stJPEG, 48, 16},
                         TCase{stJPEG_PNG, 48, 0}, TCase{stPNG_JPEG, 0, 16}}) {
    SCOPED_TRACE(int(c.type));
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodeArgb(src, c.type, 95, 6, file));
    TPixelImage img;
    std::string reason;
    ASSERT_TRUE(DecodeArgb(file.data(), file.size(), img, reason, RunReversed)) << reason;
    ASSERT_EQ(img.Pixels.size(), src.Pixels.size());
    int colour = 0, alpha = 0;
    // The worst error is kept apart for alpha (bits 24-31) and colour, because one part may be
    // JPEG while the other is lossless: stJPEG_PNG must keep alpha exactly.
    for (size_t i = 0; i < src.Pixels.size(); ++i)
      for (int s = 0; s < 32; s += 8) {
        const int d = std::abs(int((img.Pixels[i] >> s) & 0xFF) - int((src.Pixels[i] >> s) & 0xFF));
        (s == 24 ? alpha : colour) = std::max(s == 24 ? alpha : colour, d);
      }
    EXPECT_LE(colour, c.colourTolerance);
    EXPECT_LE(alpha, c.alphaTolerance);
  }
}

TEST(CodecArgb, SignatureAndParts) {
  const TPixelImage src = Gradient(8, 8);
  std::vector<uint8_t> file;
  ASSERT_TRUE(EncodeArgb(src, stPNG, 90, 6, file));
  std::string reason;
  TPixelImage img;

  std::vector<uint8_t> lower = file;
  // These 13 bytes are signature text matched without regard to case; index 12, changed to '2'
  // further down, is the last of them.
  std::transform(lower.begin(), lower.begin() + 13, lower.begin(), [](uint8_t c) { return uint8_t(std::tolower(c)); });
  ASSERT_TRUE(DecodeArgb(lower.data(), lower.size(), img, reason)) << reason;
  EXPECT_EQ(img.Pixels, src.Pixels);

  // A colour part must be RGB when it is a PNG: an RGBA one is refused.
  std::vector<uint8_t> rgbaColour;
  {
    std::vector<uint8_t> colour, alpha;
    ASSERT_TRUE(EncodePng(src, 6, true, colour));
    ASSERT_TRUE(EncodeJpeg(src, 90, true, alpha));
    // The layout is 16 signature bytes, the encoding at 16, the colour length at 17, the alpha
    // length at 21 and the parts from 25 on. The patches below rely on these offsets.
    rgbaColour.assign(file.begin(), file.begin() + 16);
    rgbaColour.push_back(stPNG_JPEG);
    Put32(rgbaColour, uint32_t(colour.size()));
    Put32(rgbaColour, uint32_t(alpha.size()));
    rgbaColour.insert(rgbaColour.end(), colour.begin(), colour.end());
    rgbaColour.insert(rgbaColour.end(), alpha.begin(), alpha.end());
  }
  std::vector<uint8_t> wrongSig = file;
  wrongSig[12] = '2';
  std::vector<uint8_t> longPart = file;
  SetI32(longPart, 17, int32_t(file.size()));
  std::vector<uint8_t> negative = file;
  SetI32(negative, 21, -1);
  std::vector<uint8_t> badType = file;
  badType[16] = 9;
  std::vector<uint8_t> mismatched;
  {
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(EncodeArgb(Gradient(8, 8), stJPEG, 90, 6, a));
    ASSERT_TRUE(EncodeArgb(Gradient(8, 9), stJPEG, 90, 6, b));
    // Two bytes of each length are enough here, as long as the parts stay under 65536 bytes.
    const int32_t l1 = int32_t(a[17] | a[18] << 8), l2b = int32_t(b[21] | b[22] << 8);
    // Joins the colour part of an 8 x 8 file to the alpha part of an 8 x 9 one and corrects the
    // alpha length, so that the lengths fit and the picture sizes alone disagree.
    mismatched.assign(a.begin(), a.begin() + 25 + l1);
    mismatched.insert(mismatched.end(), b.end() - l2b, b.end());
    SetI32(mismatched, 21, l2b);
  }
  ExpectRefused({
      {"short", std::vector<uint8_t>(file.begin(), file.begin() + 20)},
      {"wrong signature", wrongSig},
      {"part longer than the file", longPart},
      {"negative length", negative},
      {"unknown encoding", badType},
      {"RGBA colour PNG", rgbaColour},
      {"parts of different sizes", mismatched},
      {"truncated part", std::vector<uint8_t>(file.begin(), file.end() - 10)},
  }, [](auto&&... a) { return DecodeArgb(a...); });
}

}  // namespace
