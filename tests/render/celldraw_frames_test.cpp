// The cell draw over whole frames: cell layout, change detection, occlusion
// culling, the near plane, coverage and output formats, and identical frames
// whatever the number of workers, and frames of more polygons than any log
// reserves.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ARGB8888CellDrawLib.h"
#include "uMultiCore.h"

namespace {

// Builds an upright rectangle with its corners in the order top left, top right, bottom right,
// bottom left, and the whole texture stretched over it. Point is the number of corners used;
// Scene::Submit lowers it to 3 to get a triangle from the same data.
T3DPolygonData Rect(float x0, float y0, float x1, float y1, float z = 0) {
  T3DPolygonData p{};
  const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    p.V[i][0] = xs[i];
    p.V[i][1] = ys[i];
    p.V[i][2] = z;
    p.V[i][3] = 1;
    p.UV[i][0] = us[i];
    p.UV[i][1] = vs[i];
  }
  p.Point = 4;
  return p;
}

// The same seed gives the same pixels, so pictures can be compared between renderers. Without
// opaque the alpha is random too, which covers partly transparent texels.
std::unique_ptr<TARGB8888> Texture(int w, int h, uint32_t seed, bool opaque) {
  auto t = std::make_unique<TARGB8888>(false);
  t->SetSize(w, h, 0);
  std::mt19937 rng(seed);
  TALSGBitmap* b = t->Bitmap();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixel(x, y, opaque ? (rng() | 0xFF000000u) : rng());
  // These calls follow the last SetPixel, so that they work on the finished pixels.
  b->MakeBorder();
  b->AlphaCheck();
  t->AlphaFlagRefresh();
  return t;
}

// Adds one untinted rectangle to the next Rendering. Polygons count for one frame only, so a test
// has to submit the scene again before every Rendering, even when nothing has changed.
void Sprite(TARGB8888CellDraw& cd, TARGB8888* tex, float x, float y, float w, float h,
            uint8_t blend = alAlpha, uint32_t alpha = 255, bool alphaWrite = true) {
  cd.PolygonMatrix(cd.Convert2DMatrix(), Rect(x, y, x + w, y + h), alphaWrite, false, false, 0,
                   alTexLinear, blend, 0xFFFFFF, 0, alpha, tex, 0, 0);
}

class CellDraw : public ::testing::Test {
 protected:
  // Several tests change the worker count, and with it the cell layout, so each one starts again
  // from two.
  void SetUp() override { MultiCoreSetup(2, 2); }
  void TearDown() override { MultiCoreFree(); }
};

TEST_F(CellDraw, CellLayoutAndMinimumSize) {
  TARGB8888CellDraw cd(true, 600);
  cd.SetSize(2, 2);
  // A size below 4 is raised to 4 in both directions.
  EXPECT_EQ(cd.Width(), 4);
  EXPECT_EQ(cd.Height(), 4);
  MultiCoreSetup(4, 4);
  cd.SetSize(50, 100);
  // (100 / 4 + 3) / 4 * 4 would be 28, but a cell has at least 32 rows. Four cells cover the 100
  // rows, the last one with only 4.
  EXPECT_EQ(cd.CellHeight(), 32);
  EXPECT_EQ(cd.CellCount(), 4);
  cd.SetSize(50, 1080);
  EXPECT_EQ(cd.CellHeight(), 272);  // (1080 / 4 + 3) / 4 * 4
  EXPECT_EQ(cd.CellCount(), 4);
  MultiCoreSetup(2, 2);
  cd.Rendering(0);  // the thread count changed: cells are laid out again
  // (1080 / 2 + 3) / 4 * 4 = 540, so two cells of equal height.
  EXPECT_EQ(cd.CellHeight(), 540);
  EXPECT_EQ(cd.CellCount(), 2);
}

TEST_F(CellDraw, UnchangedFramesRedrawNothingAndMovesRedrawNearbyCells) {
  auto tex = Texture(16, 16, 1, false);
  TARGB8888CellDraw many(true, 600);
  MultiCoreSetup(8, 8);
  many.SetSize(64, 256);  // (256 / 8 + 3) / 4 * 4 = 32: eight cells
  ASSERT_EQ(many.CellCount(), 8);
  // A frame of the one sprite with its top at row y: the cells it redrew.
  auto frameAt = [&](float y) {
    Sprite(many, tex.get(), 10, y, 12, 12);
    many.Rendering(0);
    return many.CellRefreshCount();
  };
  EXPECT_EQ(frameAt(28), 8);  // first frame: all
  const auto first = many.Surface()->Bitmap()->ExtractPixels();
  EXPECT_EQ(frameAt(28), 0);
  EXPECT_EQ(many.Surface()->Bitmap()->ExtractPixels(), first);
  // Moving it from rows 28..40 to rows 200..212: cells 0 and 1 near the old
  // box, cell 6 near the new one.
  EXPECT_EQ(frameAt(200), 3);
  // A reloaded texture (new identity number) redraws the cells it touches.
  tex->Init();
  tex->SetSize(16, 16, 0xFF00FF00);
  EXPECT_EQ(frameAt(200), 1);
  EXPECT_EQ(many.Surface()->Bitmap()->Pixel(15, 205), 0xFF00FF00u);
}

TEST_F(CellDraw, OpaqueFullScreenQuadCullsWhatLiesBelow) {
  auto opaque = Texture(8, 8, 2, true);
  auto small = Texture(8, 8, 3, false);
  for (uint32_t alpha : {255u, 254u}) {
    TARGB8888CellDraw cd(false, 600);
    cd.SetSize(40, 30);
    Sprite(cd, small.get(), 3, 3, 10, 10);
    // Reaches from -2 to 42 and from -2 to 32, beyond all four edges of the 40 x 30 surface.
    Sprite(cd, opaque.get(), -2, -2, 44, 34, alAlpha, alpha);
    cd.Rendering(0);
    // The background counts as visible too. At alpha 255 the quad hides background and sprite,
    // leaving 1; at 254 both shine through and all 3 have to be drawn.
    EXPECT_EQ(cd.VisibleCount(), alpha == 255 ? 1 : 3) << alpha;
  }
  // A quad that stops inside the last pixel column does not cull: that
  // column would otherwise keep stale pixels.
  TARGB8888CellDraw cd(false, 600);
  cd.SetSize(40, 30);
  Sprite(cd, opaque.get(), 0, 0, 39.2f, 30);
  cd.Rendering(0x123456);
  // Background and quad both remain. The centre of column 39 lies at 39.5, right of the edge at
  // 39.2, so the background colour has to show there.
  EXPECT_EQ(cd.VisibleCount(), 2);
  EXPECT_EQ(cd.Surface()->Bitmap()->Pixel(39, 10), 0xFF123456u);
}

TEST_F(CellDraw, NearPlaneDropsOrFlattens) {
  auto tex = Texture(8, 8, 4, true);
  TARGB8888CellDraw cd(false, 600);
  cd.SetSize(64, 64);
  // Model z: Convert2DMatrix adds 1000, so z = -990 puts a vertex at 10 (< 50).
  T3DPolygonData behind = Rect(10, 10, 30, 30, -990);
  cd.PolygonMatrix(cd.Convert2DMatrix(), behind, true, false, false, 0, alTexPoint, alAlpha,
                   0xFFFFFF, 0, 255, tex.get(), 0, 0);
  cd.Rendering(0);
  EXPECT_EQ(cd.VisibleCount(), 1);  // the background only
  T3DPolygonData partly = Rect(10, 10, 30, 30);
  // Only one corner lies in front of the near plane now. Such a polygon is kept and drawn, whereas
  // the one above, with all four corners there, was dropped.
  partly.V[2][2] = -990;
  cd.PolygonMatrix(cd.Convert2DMatrix(), partly, true, false, false, 0, alTexPoint, alAlpha,
                   0xFFFFFF, 0, 255, tex.get(), 0, 0);
  cd.Rendering(0);
  EXPECT_EQ(cd.VisibleCount(), 2);
}

TEST_F(CellDraw, CoverageAndOutputFormats) {
  auto tex = std::make_unique<TARGB8888>(false);
  tex->SetSize(4, 4, 0x80FFFFFF);
  for (bool bleed : {false, true}) {
    TARGB8888CellDraw cd(false, 600);
    cd.SetSize(16, 16);
    cd.SetRenderingAlpha(true);
    cd.SetRenderingAlphaBleedMode(bleed);
    Sprite(cd, tex.get(), 2, 2, 8, 8);
    cd.Rendering(0);
    // White at alpha 0x80 over black comes out as 0x7F, and the coverage in the next check has the
    // same value, 127.
    EXPECT_EQ(cd.Surface()->Bitmap()->Pixel(5, 5), 0xFF7F7F7Fu);
    EXPECT_EQ(cd.AlphaSurface()->Bitmap()->Pixel(5, 5) & 0xFF, 127u);
    const auto argb = cd.GetAlphaBitmap(aofARGB);
    // Without bleed the colour stays multiplied by the coverage. With bleed it is divided by it
    // again, so 127 at alpha 127 returns to 255.
    EXPECT_EQ(argb->Bitmap()->Pixel(5, 5), bleed ? 0x7FFFFFFFu : 0x7F7F7F7Fu);
    EXPECT_EQ(argb->Bitmap()->Pixel(14, 14) >> 24, 0u);
    EXPECT_TRUE(argb->AlphaFlag());
    EXPECT_EQ(cd.GetAlphaBitmap(aofAlphaOnly)->Bitmap()->Pixel(5, 5), 0xFF7F7F7Fu);
    EXPECT_EQ(cd.GetAlphaBitmap(aofRGB)->Bitmap()->Pixel(5, 5), 0xFF7F7F7Fu);
    EXPECT_FALSE(cd.GetAlphaBitmap(aofRGB)->AlphaFlag());
  }
  TARGB8888CellDraw plain(false, 600);
  plain.SetSize(8, 8);
  plain.Rendering(0x102030);
  // Without a coverage surface every pixel counts as covered: ARGB is the opaque colour and alpha
  // only is white.
  EXPECT_EQ(plain.GetAlphaBitmap(aofARGB)->Bitmap()->Pixel(1, 1), 0xFF102030u);
  EXPECT_EQ(plain.GetAlphaBitmap(aofAlphaOnly)->Bitmap()->Pixel(1, 1), 0xFFFFFFFFu);
}

// A random scene that changes a little every frame; the renderer that redraws
// only changed cells must match one that draws every frame from scratch, in
// colour and in coverage, and 1 and 2 workers must agree bit for bit.
struct Scene {
  std::vector<std::unique_ptr<TARGB8888>> tex;
  struct Item {
    int tex;
    float x, y, w, h;
    uint8_t blend;
    uint32_t alpha, mul;
    bool alphaWrite;
  };
  std::vector<Item> items;

  explicit Scene(uint32_t seed) {
    std::mt19937 rng(seed);
    // Four sizes, 8 x 8, 17 x 13, 26 x 18 and 35 x 23; only the first texture is opaque.
    for (int i = 0; i < 4; ++i) tex.push_back(Texture(8 + i * 9, 8 + i * 5, seed + i, i == 0));
    const uint8_t blends[] = {alAlpha, alPut, alScreen, alAdd, alModulate, alOverlay, alSub};
    for (int i = 0; i < 120; ++i) {
      std::uniform_real_distribution<float> pos(-20, 180), size(2, 60);
      // Positions from -20 to 180 let items hang over the edges or lie outside. Values in braces
      // are evaluated from left to right, so the random numbers are drawn in a fixed order and
      // equal seeds give equal scenes.
      items.push_back({int(rng() % 4), pos(rng), pos(rng), size(rng), size(rng),
                       blends[rng() % 7], uint32_t(1 + rng() % 255), uint32_t(rng() & 0xFFFFFF), rng() % 3 != 0});
    }
  }
  void Step(std::mt19937& rng) {
    // Moves up to three items by whole pixels, at most 20 down or up and 5 sideways. So few moves
    // give cells a chance to stay unchanged, which the incremental test depends on.
    for (int k = 0; k < 3; ++k) {
      Item& it = items[rng() % items.size()];
      it.y += float(int(rng() % 41) - 20);
      it.x += float(int(rng() % 11) - 5);
    }
  }
  void Submit(TARGB8888CellDraw& cd) const {
    for (size_t i = 0; i < items.size(); ++i) {
      const Item& it = items[i];
      T3DPolygonData p = Rect(it.x, it.y, it.x + it.w, it.y + it.h);
      // Every second item becomes a triangle. The choice hangs on the index alone, so submitting
      // the scene twice gives the same polygons in the same order, which matters because they
      // overlap and blend.
      if (i % 2) p.Point = 3;
      cd.PolygonMatrix(cd.Convert2DMatrix(), p, it.alphaWrite, false, false, 0,
                       i % 3 ? alTexLinear : alTexPoint, it.blend, it.mul, 0, it.alpha,
                       tex[it.tex].get(), float(i % 5), float(i % 2));
    }
  }
};

std::vector<uint32_t> Pixels(const TARGB8888CellDraw& cd, TARGB8888OutputFormat f) {
  return cd.GetAlphaBitmap(f)->Bitmap()->ExtractPixels();
}

// The output formats as plain per-pixel arithmetic over the two surfaces, with
// the bleed fill done by the surface's own filter over the whole image.
std::vector<uint32_t> ReferenceOutput(const TARGB8888CellDraw& cd, TARGB8888OutputFormat f) {
  const int w = cd.Width(), h = cd.Height();
  const TALSGBitmap* s = cd.Surface()->Bitmap();
  const TALSGBitmap* a = cd.AlphaSurface() ? cd.AlphaSurface()->Bitmap() : nullptr;
  TALSGBitmap out;
  out.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The coverage is the lowest byte of the alpha surface.
      const uint32_t c = s->Pixel(x, y), cover = a ? a->Pixel(x, y) & 0xFF : 0;
      uint32_t p = c | 0xFF000000u;
      if (f == aofARGB && a) p = (c & 0xFFFFFF) | cover << 24;
      if (f == aofAlphaOnly) p = a ? 0xFF000000u | cover * 0x010101u : 0xFFFFFFFFu;
      out.SetPixel(x, y, p);
    }
  if (f == aofARGB && a && cd.RenderingAlphaBleedMode()) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t p = out.Pixel(x, y), al = p >> 24;
        // Nearly transparent and nearly opaque pixels keep their colour. The limit below 2 also
        // keeps an alpha of 0 away from the division.
        if (al < 2 || al > 253) continue;
        uint32_t q = al << 24;
        // Divides each channel by the alpha in fixed point: 261120 is 255 * 1024, and 512 rounds.
        // For colour 127 and alpha 127, 127 * 2056 + 512 = 261624, and shifted by 10 bits that is
        // 255.
        for (int sh = 0; sh < 24; sh += 8)
          q |= std::min<uint32_t>(255, (((p >> sh) & 0xFF) * (261120 / al) + 512) >> 10) << sh;
        out.SetPixel(x, y, q);
      }
    // Runs after all pixels are divided and over the whole picture. Output made in bands has to
    // give the same result at the band edges.
    out.LinearFilterOptimize(2, 0);
  }
  return out.ExtractPixels();
}

TEST_F(CellDraw, OutputPixelsMatchThePlainFormulaWholeOrInBands) {
  Scene scene(44);
  std::mt19937 rng(9);
  for (bool bleed : {false, true}) {
    TARGB8888CellDraw cd(true, 32768);
    cd.SetSize(150, 97);
    cd.SetRenderingAlpha(true);
    cd.SetRenderingAlphaBleedMode(bleed);
    for (int frame = 0; frame < 3; ++frame) {
      scene.Step(rng);
      scene.Submit(cd);
      cd.Rendering(0);
      for (TARGB8888OutputFormat f : {aofRGB, aofARGB, aofAlphaOnly}) {
        const std::vector<uint32_t> want = ReferenceOutput(cd, f);
        ASSERT_EQ(Pixels(cd, f), want) << "bleed " << bleed << " format " << f;
        // Bands of 10 rows (the last one short), and the whole frame bottom-up.
        std::vector<uint32_t> bands(want.size()), flipped(want.size());
        // The last call asks for rows 90 to 100 although the picture ends at 97. The end has to be
        // cut, as the buffer has no room for more rows.
        for (int y = 0; y < 97; y += 10) cd.GetAlphaPixels(f, &bands[size_t(y) * 150], 150, y, y + 10);
        // With a negative stride the pointer starts at the last row and steps back, so row 0 of
        // the picture lands in row 96 of the buffer.
        cd.GetAlphaPixels(f, &flipped[96 * 150], -150);
        ASSERT_EQ(bands, want) << "bleed " << bleed << " format " << f;
        for (int y = 0; y < 97; ++y)
          ASSERT_TRUE(std::equal(&flipped[size_t(96 - y) * 150], &flipped[size_t(97 - y) * 150], &want[size_t(y) * 150]));
      }
    }
  }
  // Without a coverage surface ARGB is opaque colour and alpha only is white.
  TARGB8888CellDraw plain(false, 600);
  plain.SetSize(20, 20);
  scene.Submit(plain);
  plain.Rendering(0x102030);
  for (TARGB8888OutputFormat f : {aofRGB, aofARGB, aofAlphaOnly}) EXPECT_EQ(Pixels(plain, f), ReferenceOutput(plain, f));
}

TEST_F(CellDraw, IncrementalFramesEqualFullRedrawsInColourAndCoverage) {
  Scene scene(21);
  std::mt19937 rng(5);
  TARGB8888CellDraw inc(true, 32768);
  inc.SetSize(160, 170);
  inc.SetRenderingAlpha(true);
  int partial = 0;
  for (int frame = 0; frame < 12; ++frame) {
    if (frame) scene.Step(rng);
    scene.Submit(inc);
    inc.Rendering(0);
    if (inc.CellRefreshCount() < inc.CellCount()) ++partial;
    // A new renderer has no earlier frame and must draw every cell, whereas inc lives through all
    // frames and may keep cells.
    TARGB8888CellDraw full(true, 32768);
    full.SetSize(160, 170);
    full.SetRenderingAlpha(true);
    scene.Submit(full);
    full.Rendering(0);
    ASSERT_EQ(Pixels(inc, aofARGB), Pixels(full, aofARGB)) << "frame " << frame;
    ASSERT_EQ(inc.Surface()->Bitmap()->ExtractPixels(), full.Surface()->Bitmap()->ExtractPixels());
  }
  EXPECT_GT(partial, 0);  // the comparison did cover frames with kept cells
}

TEST_F(CellDraw, OneAndTwoWorkersGiveIdenticalFrames) {
  std::vector<std::vector<uint32_t>> frames[2];
  for (int workers = 1; workers <= 2; ++workers) {
    MultiCoreSetup(workers, workers);
    // Random generator and scene are made anew from the same seeds in each pass, so both worker
    // counts get the same frames.
    std::mt19937 rng(6);
    Scene s(33);
    TARGB8888CellDraw cd(true, 32768);
    // One worker gets a single cell for the 150 rows, two get (150 / 2 + 3) / 4 * 4 = 76 rows per
    // cell, so two cell layouts are compared as well.
    cd.SetSize(200, 150);
    cd.SetRenderingAlpha(true);
    cd.SetRenderingAlphaBleedMode(true);
    for (int frame = 0; frame < 5; ++frame) {
      if (frame) s.Step(rng);
      s.Submit(cd);
      cd.Rendering(0x334455);
      frames[workers - 1].push_back(Pixels(cd, aofARGB));
    }
  }
  ASSERT_EQ(frames[0].size(), frames[1].size());
  for (size_t i = 0; i < frames[0].size(); ++i) EXPECT_EQ(frames[0][i], frames[1][i]) << i;
}

// A crowd of 100 characters of 200 pixel-sized quads each (20,000 polygons,
// beyond what the logs reserve) draws every character exactly as it draws
// alone.
TEST_F(CellDraw, ACrowdDrawsEveryCharacterAsItDrawsAlone) {
  constexpr int kCols = 10, kRows = 10, kCw = 20, kCh = 10, kW = kCols * kCw, kH = kRows * kCh;
  auto tex = Texture(8, 8, 9, true);
  auto character = [&](TARGB8888CellDraw& cd, int c) {
    const float x0 = float(c % kCols * kCw), y0 = float(c / kCols * kCh);
    for (int y = 0; y < kCh; ++y)
      for (int x = 0; x < kCw; ++x) Sprite(cd, tex.get(), x0 + x, y0 + y, 1, 1);
  };
  auto frame = [&](const std::vector<int>& characters) {
    TARGB8888CellDraw cd(true, 600);
    cd.SetSize(kW, kH);
    for (int c : characters) character(cd, c);
    EXPECT_EQ(cd.PolygonCount(), int(characters.size()) * kCw * kCh);
    cd.Rendering(0);
    return cd.Surface()->Bitmap()->ExtractPixels();
  };
  std::vector<int> all(kCols * kRows);
  for (int c = 0; c < int(all.size()); ++c) all[size_t(c)] = c;
  const std::vector<uint32_t> crowd = frame(all);
  for (int c : all) {
    const std::vector<uint32_t> alone = frame({c});
    bool drawn = false;
    for (int y = c / kCols * kCh; y < (c / kCols + 1) * kCh; ++y)
      for (int x = c % kCols * kCw; x < (c % kCols + 1) * kCw; ++x) {
        const size_t i = size_t(y) * kW + size_t(x);
        ASSERT_EQ(crowd[i], alone[i]) << "character " << c << " at " << x << ", " << y;
        drawn = drawn || (alone[i] & 0xFFFFFF) != 0;
      }
    EXPECT_TRUE(drawn) << "character " << c << " drew nothing alone";
  }
}

}  // namespace
