/*
 * Checks TExportPngEncoder from two sides: what it writes must decode back to the source pixels,
 * and its bytes must not depend on the frames it encoded before. Pattern and Sparse build the
 * images from a seed, so a failing case comes back with the same pixels. The last test renders a
 * frame of the shape source and holds the file size against EncodePng at level 7.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "uExportFrameSource.h"
#include "uExportPng.h"
#include "uImageCodec.h"
#include "uMultiCore.h"

namespace {

// Smooth areas, noise and runs: every row filter wins somewhere.
TPixelImage Pattern(int w, int h, uint32_t seed) {
  TPixelImage img;
  img.Width = w;
  img.Height = h;
  img.Pixels.resize(size_t(w) * size_t(h));
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t p;
      // For w = 64 the left half raises alpha from 0 to 31 * 255 / 64 = 123, which covers
      // translucent pixels; w = 1 has no left half.
      if (y % 3 == 0) p = rng();
      else if (x < w / 2) p = (uint32_t(x * 255 / w) << 24) | (uint32_t(y * 7) << 16) | uint32_t(x * 3);
      else p = 0x80FF0000u | uint32_t(y);
      img.At(x, y) = p;
    }
  return img;
}

// A transparent frame with a figure in it: empty rows, rows whose content
// starts, ends or shifts against the row above, content at either edge, and
// pixels that are zero but for their alpha.
TPixelImage Sparse(int w, int h, uint32_t seed) {
  TPixelImage img;
  img.Width = w;
  img.Height = h;
  img.Pixels.assign(size_t(w) * size_t(h), 0);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    if (y % 4 == 3) continue;
    // At least one pixel is filled, as to is from + 1 or more; with w = 97, from = 90 and a draw
    // of 20 the row is cut at 97.
    const int from = int(rng() % uint32_t(w)), to = std::min(w, from + 1 + int(rng() % uint32_t(w)));
    for (int x = from; x < to; ++x) img.At(x, y) = (x + y) % 5 == 0 ? 0xFF000000u : rng();
  }
  return img;
}

}  // namespace

TEST(ExportPng, DecodesBackToThePixels) {
  TExportPngEncoder enc;
  for (auto [w, h] : {std::pair{1, 1}, {3, 7}, {64, 33}, {257, 5}, {300, 40}})
    for (const TPixelImage& img : {Pattern(w, h, uint32_t(w * 31 + h)), Sparse(w, h, uint32_t(w + h))})
      for (bool alpha : {true, false}) {
        std::vector<uint8_t> png;
        ASSERT_TRUE(enc.Encode(img, alpha, png));
        TPixelImage back;
        std::string reason;
        TPngInfo info;
        ASSERT_TRUE(DecodePng(png.data(), png.size(), back, reason, &info)) << reason;
        EXPECT_EQ(info.ColorType, alpha ? 6 : 2);
        ASSERT_EQ(back.Width, w);
        ASSERT_EQ(back.Height, h);
        // A file without alpha decodes as opaque, so 0x40123456 is expected back as 0xFF123456.
        for (size_t i = 0; i < img.Pixels.size(); ++i)
          ASSERT_EQ(back.Pixels[i], alpha ? img.Pixels[i] : (img.Pixels[i] | 0xFF000000u))
              << w << "x" << h << " pixel " << i;
      }
  TPixelImage empty;
  std::vector<uint8_t> png;
  EXPECT_FALSE(enc.Encode(empty, true, png));
}

// The encoder keeps its rows between frames and clears only what a frame
// wrote; whatever came before, a frame must give the bytes a new encoder gives.
TEST(ExportPng, AReusedEncoderWritesWhatANewOneWrites) {
  const int w = 97, h = 23;
  TPixelImage empty = Sparse(w, h, 1);
  std::fill(empty.Pixels.begin(), empty.Pixels.end(), 0u);
  TPixelImage repeated = Sparse(w, h, 2);
  for (int y = 1; y < h; y += 2)
    std::copy_n(&repeated.At(0, y - 1), w, &repeated.At(0, y));
  TPixelImage full = Pattern(w, h, 3);
  // With alpha set everywhere no pixel is zero, so stale bytes would show in the sparse frame
  // after it.
  for (uint32_t& p : full.Pixels) p |= 0xFF000000u;
  // The frame of width w + 1 forces a change of size, and the last one the way back.
  const TPixelImage frames[] = {Sparse(w, h, 4), full, Sparse(w, h, 5), empty, repeated,
                                Pattern(w, h, 6), Sparse(w, h, 7), Sparse(w + 1, h, 8), Sparse(w, h, 9)};
  TExportPngEncoder reused;
  int i = 0;
  for (const TPixelImage& img : frames)
    for (bool alpha : {true, false, true}) {
      // The passes switch alpha off and on again within one image. The number i counts encodes,
      // three to an image: 7 is frames[2] without alpha.
      std::vector<uint8_t> a, b;
      ASSERT_TRUE(reused.Encode(img, alpha, a));
      ASSERT_TRUE(TExportPngEncoder().Encode(img, alpha, b));
      EXPECT_EQ(a, b) << "frame " << i << (alpha ? " with" : " without") << " alpha";
      ++i;
    }
}

TEST(ExportPng, KeepsTheSizeOfLevelSeven) {
  MultiCoreSetup(2);
  TExportShapeSource src(640, 360);
  TARGB8888CellDraw r(true, 32768);
  r.SetSize(640, 360);
  r.SetRenderingAlpha(true);
  src.SetupExport(1.0);
  src.DrawExport(r);
  r.Rendering(0);
  TPixelImage img;
  img.Width = 640;
  img.Height = 360;
  img.Pixels = r.GetAlphaBitmap(aofARGB)->Bitmap()->ExtractPixels();
  std::vector<uint8_t> ours, reference;
  ASSERT_TRUE(TExportPngEncoder().Encode(img, true, ours));
  ASSERT_TRUE(EncodePng(img, 7, true, reference));
  // A reference of 100000 bytes allows a little under 105000.
  EXPECT_LT(double(ours.size()), 1.05 * double(reference.size()))
      << ours.size() << " against " << reference.size();
}
