/*
 * Exercises TARGB8888 from encoded bytes to pixels and back. The tests build a small picture,
 * encode it in memory, load it under a file name whose extension picks the decoder, and then check
 * pixels, size, alpha flag, reduction levels or LastError. Two small helpers carry most of this:
 * one turns a picture into PNG bytes, the other copies the loaded bitmap out for comparison. The
 * message hook and the worker pool are process-wide, so the tests that set them also put them
 * back.
 */
#include "ARGB8888Lib.h"
#include "codec_fixtures.h"
#include "uFileIO.h"
#include "uMultiCore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace codec_fixtures;

namespace {

// A failed encode is recorded with EXPECT, since the fatal ASSERT form only compiles in functions
// returning void; the caller then carries on with whatever bytes were produced.
std::vector<uint8_t> Png(const TPixelImage& img, bool alpha = true) {
  std::vector<uint8_t> f;
  EXPECT_TRUE(EncodePng(img, 6, alpha, f));
  return f;
}

// Needs a successful load first, because Bitmap() is null after a failed one.
TPixelImage Visible(const TARGB8888& image) {
  TPixelImage img;
  img.Width = image.Bitmap()->Width();
  img.Height = image.Bitmap()->Height();
  img.Pixels = image.Bitmap()->ExtractPixels();
  return img;
}

TEST(ImageARGB8888, DecodesByLowerCasedExtension) {
  const TPixelImage src = Gradient(20, 10, false);
  std::vector<uint8_t> jpg, bmp;
  ASSERT_TRUE(EncodeJpeg(src, 90, false, jpg));
  ASSERT_TRUE(EncodeBmp(src, 24, bmp));
  const std::vector<uint8_t> png = Png(src);

  struct TCase {
    const char* name;
    const std::vector<uint8_t>* bytes;
    bool ok;
  };
  // One image object serves every case, so a refused name that follows an accepted one also shows
  // that the earlier picture is dropped. The last case holds valid PNG bytes under a .bmp name:
  // the extension decides and the content is not used to find another decoder.
  const std::vector<TCase> cases = {
      {"a.JPG", &jpg, true},       {"dir.x/a.jpg", &jpg, true}, {"a.jpeg", &jpg, false},
      {"a.Bmp", &bmp, true},       {"a.png", &png, true},       {"a.DPNG", &png, true},
      {"a.ppng", &png, false},     {"a.png.txt", &png, false},  {"noext", &png, false},
      {"a.bmp", &png, false},
  };
  TARGB8888 image;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = image.ID;
    EXPECT_EQ(image.LoadFromStream(*c.bytes, c.name), c.ok);
    EXPECT_NE(image.ID, before);  // every load, good or bad, is a new image
    if (c.ok) {
      EXPECT_EQ(image.Width(), 20);
      EXPECT_EQ(image.Height(), 10);
      EXPECT_TRUE(image.LastError.empty());
    } else {
      EXPECT_EQ(image.Bitmap(), nullptr);
      EXPECT_EQ(image.Width(), 0);
      EXPECT_TRUE(image.AlphaFlag());
      // rfind with position 0 can only match at the start, so this holds only when the message
      // begins with the file name.
      EXPECT_EQ(image.LastError.rfind(c.name, 0), 0u) << image.LastError;
    }
  }
}

TEST(ImageARGB8888, PngAfterFourForeignBytes) {
  const TPixelImage src = Gradient(9, 7);
  std::vector<uint8_t> f = {'X', 'Y', 'Z', 'W'};
  const std::vector<uint8_t> png = Png(src);
  f.insert(f.end(), png.begin(), png.end());
  TARGB8888 image;
  ASSERT_TRUE(image.LoadFromStream(f, "prefixed.png")) << image.LastError;
  EXPECT_EQ(Visible(image).Pixels, src.Pixels);
}

// A 24-bit BMP has no alpha channel and loads as opaque, while the 32-bit one is fully
// transparent.
TEST(ImageARGB8888, AlphaFlagFollowsThePixels) {
  std::vector<uint8_t> opaque, clear;
  ASSERT_TRUE(EncodeBmp(Gradient(8, 8), 24, opaque));
  ASSERT_TRUE(EncodeBmp(Solid(8, 8, 0x00FFFFFF), 32, clear));
  TARGB8888 image;
  ASSERT_TRUE(image.LoadFromStream(opaque, "o.bmp"));
  EXPECT_FALSE(image.AlphaFlag());
  ASSERT_TRUE(image.LoadFromStream(clear, "c.bmp"));
  EXPECT_TRUE(image.AlphaFlag());
  EXPECT_EQ(image.Bitmap()->Pixel(3, 3), 0x00FFFFFFu);
  // The callback overrides what the pixels say: the bitmap is still transparent, yet the flag
  // turns false.
  image.OnAlpha = [] { return false; };
  EXPECT_FALSE(image.AlphaFlag());
}

// A side of one pixel is doubled by repetition. The 1 x 1 picture yields four equal pixels, and
// the 5 x 1 row gets a second row equal to its first.
TEST(ImageARGB8888, OnePixelSidesLoadAsTwo) {
  TARGB8888 image;
  ASSERT_TRUE(image.LoadFromStream(Png(Solid(1, 1, 0x80102030)), "dot.png")) << image.LastError;
  EXPECT_EQ(Visible(image).Pixels, std::vector<uint32_t>(4, 0x80102030u));
  TPixelImage row = Gradient(5, 1);
  ASSERT_TRUE(image.LoadFromStream(Png(row), "row.png"));
  ASSERT_EQ(image.Height(), 2);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(image.Bitmap()->Pixel(x, 1), row.At(x, 0));
}

TEST(ImageARGB8888, ReductionChain) {
  TARGB8888 image;
  ASSERT_TRUE(image.LoadFromStream(Png(Gradient(100, 40)), "a.png"));
  ASSERT_EQ(image.MipMapCount(), 2);
  EXPECT_EQ(image.MipMap(0)->Width(), 50);
  EXPECT_EQ(image.MipMap(0)->Height(), 20);
  EXPECT_EQ(image.MipMap(1)->Width(), 25);
  EXPECT_EQ(image.MipMap(1)->Height(), 10);
  ASSERT_TRUE(image.LoadFromStream(Png(Gradient(16, 16)), "b.png"));
  EXPECT_EQ(image.MipMapCount(), 0);
  ASSERT_TRUE(image.LoadFromStream(Png(Gradient(1000, 600)), "c.png"));
  EXPECT_EQ(image.MipMapCount(), 4);
  // Odd sizes round up when halved: 125 / 2 = 62.5 becomes 63.
  EXPECT_EQ(image.MipMap(3)->Width(), 63);  // 1000 -> 500 -> 250 -> 125 -> 63
}

// Texture coordinates are in texels here, not 0..1, so texels / size is the reduction ratio. The
// size must not be zero, as it is a divisor.
TPolygonData Quad(float size, float texels) {
  TPolygonData p;
  const float xs[4] = {0, size, size, 0}, ys[4] = {0, 0, size, size};
  for (int i = 0; i < 4; ++i) {
    p.x[i] = xs[i];
    p.y[i] = ys[i];
    p.tx[i] = xs[i] / size * texels;
    p.ty[i] = ys[i] / size * texels;
  }
  return p;
}

// No picture is loaded, so the level comes from the polygon alone. It counts the doublings of a,
// starting at 2. A ratio of 256 / 60 = 4.27 gives level 1, not the 2 that a rounded-down base-2
// logarithm would give.
TEST(ImageARGB8888, ReductionLevelFromScreenToTextureRatio) {
  TARGB8888 image;
  const struct {
    float screen, texels;
    int level;
  } cases[] = {
      {60, 256, 1},      // ratio about 4.3
      {88, 256, 0},      // about 2.9
      {256, 256, 0},     // one to one
      {10, 256, 4},      // about 25.6: a = 2, 4, 8 and 16 fit
      {1, 4096, 8},      // capped at a = 256
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    EXPECT_EQ(image.MipMapLevelFor(Quad(c.screen, c.texels)), c.level);
  }
  TPolygonData far = Quad(60, 256);
  // One far corner is enough to change the result for the whole polygon; the same quad without it
  // gave level 1 above.
  far.x[1] = 20000;  // beyond 10000: ratio 1
  EXPECT_EQ(image.MipMapLevelFor(far), 0);
}

// In PNG, colour type 2 is RGB and 6 is RGB with alpha. Only awAuto looks at the pixels; awNone
// and awWrite give their type even when the pixels suggest the other.
TEST(ImageARGB8888, PngAlphaPolicy) {
  TARGB8888 image;
  image.SetSize(6, 4, 0xFF336699);
  struct TCase {
    TALSGPNGAlphaWrite option;
    bool transparentPixel;
    int colorType;
  };
  for (const TCase& c : {TCase{awAuto, false, 2}, TCase{awAuto, true, 6}, TCase{awNone, true, 2},
                         TCase{awWrite, false, 6}}) {
    SCOPED_TRACE(int(c.option) * 10 + c.transparentPixel);
    // Rewritten on every pass so that no case inherits the previous pixel. It is the last pixel of
    // the 6 x 4 image and its alpha is 254, so awAuto has to notice a single, barely transparent
    // pixel.
    image.Bitmap()->SetPixel(5, 3, c.transparentPixel ? 0xFE336699 : 0xFF336699);
    std::vector<uint8_t> f;
    ASSERT_TRUE(image.SavePngToStream(f, 9, c.option));
    TPixelImage back;
    std::string reason;
    TPngInfo info;
    ASSERT_TRUE(DecodePng(f.data(), f.size(), back, reason, &info));
    EXPECT_EQ(info.ColorType, c.colorType);
  }
  TARGB8888 empty;
  std::vector<uint8_t> f;
  EXPECT_FALSE(empty.SavePngToStream(f, 6, awWrite));
  EXPECT_FALSE(empty.SaveBmpToStream(f, pf32bit));
  EXPECT_FALSE(empty.SaveJpegToStream(f, 90));
}

TEST(ImageARGB8888, SaveAndReloadKeepPixels) {
  TARGB8888 image;
  ASSERT_TRUE(image.LoadFromStream(Png(Gradient(13, 11)), "a.png"));
  const TPixelImage before = Visible(image);
  for (const char* name : {"x.png", "x.bmp"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> f;
    // The third character tells the names apart: 'p' in x.png, 'b' in x.bmp.
    ASSERT_TRUE(name[2] == 'p' ? image.SavePngToStream(f, 6, awAuto) : image.SaveBmpToStream(f, pf32bit));
    TARGB8888 again;
    ASSERT_TRUE(again.LoadFromStream(f, name));
    EXPECT_EQ(Visible(again).Pixels, before.Pixels);
  }
  // JPEG is lossy and stores no alpha, so only the opaque flag is compared, not the pixels.
  std::vector<uint8_t> jpg;
  ASSERT_TRUE(image.SaveJpegToStream(jpg, 90));
  TARGB8888 again;
  ASSERT_TRUE(again.LoadFromStream(jpg, "x.jpg"));
  EXPECT_FALSE(again.AlphaFlag());
}

// Kept at namespace scope because Collect is a free function and has no other place to store what
// it receives.
std::vector<std::string> g_messages;
void Collect(const std::string& text) { g_messages.push_back(text); }

TEST(ImageARGB8888, OnlyAFailedJpegIsReported) {
  SetRenderMessageHook(Collect);
  g_messages.clear();
  TARGB8888 image;
  // The same bytes fail under all three names, so the extension alone decides whether a message is
  // sent.
  const std::vector<uint8_t> junk = {0xFF, 0xD8, 0xFF, 0xC0, 0, 1, 2};
  EXPECT_FALSE(image.LoadFromStream(junk, "broken.jpg"));
  EXPECT_FALSE(image.LoadFromStream(junk, "broken.png"));
  EXPECT_FALSE(image.LoadFromStream(junk, "broken.bmp"));
  // Unhooked before the fatal check below, which would otherwise leave the function and keep
  // Collect installed for later tests.
  SetRenderMessageHook(nullptr);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "規格外のJPEGを読み込みました。読み込みを中断します。");
}

TEST(ImageARGB8888, FilesAreReplacedWhole) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kinetra_image_test";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "out.png").string();
  TFileResult r = WriteFileAtomically(path, std::vector<uint8_t>{1, 2, 3});
  ASSERT_TRUE(r) << r.reason;
  // Overwrites the three bytes written above; the load that follows succeeds only if the new
  // content took their place.
  r = WriteFileAtomically(path, Png(Gradient(4, 4)));
  ASSERT_TRUE(r) << r.reason;
  TARGB8888 image;
  EXPECT_TRUE(image.LoadFromFile(path)) << image.LastError;
  // A folder that does not exist: nothing is written, the reason is given.
  EXPECT_FALSE(WriteFileAtomically((dir / "missing" / "x.png").string(), std::vector<uint8_t>{1}));
  EXPECT_FALSE(image.LoadFromFile((dir / "missing.png").string()));
  EXPECT_NE(image.LastError.find("missing.png"), std::string::npos);
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);  // no temporary left behind
  std::filesystem::remove_all(dir);
}

TEST(ImageARGB8888, ContainersDecodeTheSameOnTheWorkerPool) {
  const TPixelImage src = Gradient(40, 37);
  std::vector<uint8_t> dpng, argb;
  ASSERT_TRUE(EncodeDpng(src, 5, 6, dpng));
  ASSERT_TRUE(EncodeArgb(src, stJPEG_PNG, 90, 6, argb));
  TARGB8888 alone, pooled;
  ASSERT_TRUE(alone.LoadFromStream(argb, "a.argb"));
  // The reference is decoded before the pool is set up. The stJPEG_PNG container is compared with
  // this result rather than with the source, while DPNG must return the source pixels exactly.
  const TPixelImage argbAlone = Visible(alone);
  MultiCoreSetup(2);
  ASSERT_TRUE(pooled.LoadFromStream(dpng, "a.dpng")) << pooled.LastError;
  EXPECT_EQ(Visible(pooled).Pixels, src.Pixels);
  ASSERT_TRUE(pooled.LoadFromStream(argb, "a.argb")) << pooled.LastError;
  EXPECT_EQ(Visible(pooled).Pixels, argbAlone.Pixels);
  MultiCoreFree();
}

TEST(ImageARGB8888, BlendAndFilterMapping) {
  EXPECT_EQ(ARGB8888BlendToALSG(alNoneBlend), bmAlphaNA);
  EXPECT_EQ(ARGB8888BlendToALSG(alPut), bmAlphaNA);
  EXPECT_EQ(ARGB8888BlendToALSG(alPass), bmAlpha);
  EXPECT_EQ(ARGB8888BlendToALSG(alPinlight), bmPinLight);
  EXPECT_EQ(ARGB8888BlendToALSG(alModulatePMA), bmModulatePMA);
  EXPECT_EQ(ARGB8888BlendToALSG(0x80 | alScreen), bmScreen);  // top bit ignored
  // Codes without a mapping of their own fall back to bmAlpha. 0xFF first loses its top bit and
  // becomes 0x7F.
  EXPECT_EQ(ARGB8888BlendToALSG(20), bmAlpha);
  EXPECT_EQ(ARGB8888BlendToALSG(0xFF), bmAlpha);
  EXPECT_EQ(ARGB8888FilterToALSG(alTexPass), tfPoint);
  EXPECT_EQ(ARGB8888FilterToALSG(alTexPointLinear), tfPointLinear);
}

}  // namespace
