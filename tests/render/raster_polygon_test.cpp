// The rasteriser seen from its interface: coverage, classes, bands, masks,
// interlace, transparent-run skipping and the alert tint.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "uALSG_Internal.h"

namespace {

TALSGPolyData Quad(float x0, float y0, float x1, float y1, float t0 = 0, float t1 = 1) {
  TALSGPolyData p;
  const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  const float us[4] = {t0, t1, t1, t0}, vs[4] = {t0, t0, t1, t1};
  for (int i = 0; i < 4; ++i) {
    p.x[i] = xs[i];
    p.y[i] = ys[i];
    p.tx[i] = us[i];
    p.ty[i] = vs[i];
  }
  p.Point = 4;
  return p;
}

TALSGPolyData Triangle(float x0, float y0, float x1, float y1, float x2, float y2) {
  TALSGPolyData p;
  const float xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  for (int i = 0; i < 3; ++i) {
    p.x[i] = xs[i];
    p.y[i] = ys[i];
  }
  p.Point = 3;
  return p;
}

// A quad turned by `angle` radians about its centre, texture 0..1.
TALSGPolyData Rotated(float cx, float cy, float half, float angle) {
  TALSGPolyData p = Quad(0, 0, 0, 0);
  const float c = std::cos(angle) * half, s = std::sin(angle) * half;
  const float dx[4] = {-1, 1, 1, -1}, dy[4] = {-1, -1, 1, 1};
  for (int i = 0; i < 4; ++i) {
    p.x[i] = cx + dx[i] * c - dy[i] * s;
    p.y[i] = cy + dx[i] * s + dy[i] * c;
  }
  return p;
}

void Random(TALSGBitmap& b, std::mt19937& rng, uint32_t orMask = 0) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.SetPixel(x, y, rng() | orMask);
  b.MakeBorder();
  b.AlphaCheck();
}

void Fill(TALSGBitmap& b, uint32_t c) {
  b.FillPixel(0, 0, b.Width(), b.Height(), c);
  b.MakeBorder();
}

// A w x h bitmap of random pixels, or of one colour.
void Random(TALSGBitmap& b, int w, int h, std::mt19937& rng, uint32_t orMask = 0) {
  b.SetSize(w, h);
  Random(b, rng, orMask);
}
void Fill(TALSGBitmap& b, int w, int h, uint32_t c) {
  b.SetSize(w, h);
  Fill(b, c);
}

// `src` drawn through `p` at full alpha, neither tinted nor offset.
void Blit(TALSGBitmap& dst, const TALSGPolyData& p, const TALSGBitmap& src, TALSGBlendMode mode,
          TALSGTextureFilter filter, const TALSGBitmap* mask = nullptr, int maskY1 = 0, int maskY2 = 65535) {
  dst.DrawPolygon(p, &src, 255, TMulColor(0xFFFFFF), TAddColor(0), mode, filter, mask, maskY1, maskY2);
}

// Pixels a fill of the same polygon covers (fills share the coverage rules).
std::vector<bool> Coverage(const TALSGPolyData& p, int w, int h) {
  TALSGBitmap b;
  Fill(b, w, h, 0);
  b.DrawPolygonFill(p, 255, TMulColor(0xFFFFFF), TAddColor(0), bmCopy, nullptr, 0, 65535);
  std::vector<bool> c(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) c[size_t(y) * w + x] = b.Pixel(x, y) != 0;
  return c;
}

TEST(Raster, OneToOneBlitIsTexelExactEvenWhenBilinearAsked) {
  std::mt19937 rng(7);
  TALSGBitmap src, dst;
  Random(src, 10, 10, rng);
  Fill(dst, 30, 30, 0x11223344);
  Blit(dst, Quad(9.5f, 9.5f, 19.5f, 19.5f), src, bmCopy, tfLinear);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool in = x >= 10 && x < 20 && y >= 10 && y < 20;
      ASSERT_EQ(dst.Pixel(x, y), in ? src.Pixel(x - 10, y - 10) : 0x11223344u) << x << "," << y;
    }
  EXPECT_EQ(dst.AlphaFlag(), afAlpha);
}

TEST(Raster, AxisAlignedDoubleSizeSamplesEachTexelTwice) {
  std::mt19937 rng(8);
  TALSGBitmap src, dst;
  Random(src, 8, 8, rng, 0xFF000000);
  Fill(dst, 20, 20, 0);
  Blit(dst, Quad(1.5f, 1.5f, 17.5f, 17.5f), src, bmAlpha, tfPoint);
  for (int y = 2; y < 18; ++y)
    for (int x = 2; x < 18; ++x)
      ASSERT_EQ(dst.Pixel(x, y), src.Pixel((x - 2) / 2, (y - 2) / 2)) << x << "," << y;
}

TEST(Raster, ClampsTextureCoordinatesAndDrawsTwoPointsAsQuad) {
  std::mt19937 rng(9);
  TALSGBitmap src, a, b;
  Random(src, 16, 16, rng);
  for (TALSGBitmap* d : {&a, &b}) {
    d->SetSize(24, 24);
    Fill(*d, 0xFF000000);
  }
  TALSGPolyData wide = Rotated(12, 12, 8, 0.3f);
  TALSGPolyData clamped = wide;
  for (int i = 0; i < 4; ++i) {
    wide.tx[i] = wide.tx[i] > 0.5f ? 1.5f : -0.2f;
    wide.ty[i] = wide.ty[i] > 0.5f ? 7.0f : -3.0f;
  }
  wide.Point = 2;
  a.DrawPolygon(wide, &src, 200, TMulColor(0xFFFFFF), TAddColor(0), bmAlpha, tfLinear, nullptr, 0, 65535);
  b.DrawPolygon(clamped, &src, 200, TMulColor(0xFFFFFF), TAddColor(0), bmAlpha, tfLinear, nullptr, 0, 65535);
  EXPECT_EQ(a.ExtractPixels(), b.ExtractPixels());
  EXPECT_NE(b.ExtractPixels(), std::vector<uint32_t>(24 * 24, 0xFF000000));
}

// Every class and mode against the reference: a one-colour texture gives the
// same texel under any sampling, so each covered pixel must be the reference
// combine of that texel with its own destination pixel.
TEST(Raster, EveryClassAndModeMatchesReferencePerPixel) {
  std::mt19937 rng(11);
  const TALSGPolyData shapes[] = {
      Quad(3.5f, 4.5f, 19.5f, 17.5f, 0, 1),  // one-to-one on a 16 x 13 source
      Quad(2.25f, 3.75f, 21.5f, 19.0f),      // axis-aligned, scaled
      Rotated(12, 11, 9, 0.41f),             // general
  };
  const char* shapeNames[] = {"one-to-one", "axis-aligned", "general"};
  int checked = 0;
  for (int s = 0; s < 3; ++s) {
    TALSGPolyData poly = shapes[s];
    const std::vector<bool> cover = Coverage(poly, 24, 22);
    for (int mode = 0; mode < kBlendModeCount; ++mode)
      for (int variant = 0; variant < 12; ++variant) {
        // 8 to 11: full alpha, white, nothing added, no mask: the colour steps
        // drop out, and with an opaque texel the alpha modes become a copy.
        const bool plain = variant >= 8;
        const bool bilinear = variant & 1, withMask = !plain && (variant & 2);
        const bool opaque = plain ? variant >= 10 : (variant & 4) != 0;
        const uint32_t texel = opaque ? (rng() | 0xFF000000u) : rng();
        const uint32_t alp = plain || (variant >> 1) % 2 ? 255 : 1 + rng() % 254;
        const bool white = plain || variant == 4 || variant == 5;
        const uint32_t mul = white ? 0xFFFFFF : rng() & 0xFFFFFF;
        const uint32_t add = white ? 0 : rng() & 0xFFFFFF;
        TALSGBitmap src, dst, mask;
        Fill(src, 16, 13, texel);
        src.AlphaCheck();
        dst.SetSize(24, 22);
        mask.SetSize(24, 22);
        Random(dst, rng);
        Random(mask, rng);
        std::vector<uint32_t> before = dst.ExtractPixels();
        const auto m = static_cast<TALSGBlendMode>(mode);
        dst.DrawPolygon(poly, &src, alp, TMulColor(mul), TAddColor(add), m, bilinear ? tfLinear : tfPoint,
                        withMask ? &mask : nullptr, 0, 65535);
        for (int y = 0; y < 22; ++y)
          for (int x = 0; x < 24; ++x) {
            const uint32_t d0 = before[size_t(y) * 24 + x];
            const uint32_t want =
                cover[size_t(y) * 24 + x]
                    ? ALSGReferencePixel(texel, d0, m, withMask ? int(mask.Pixel(x, y) & 0xFF) : -1,
                                         mul | alp << 24, add)
                    : d0;
            ASSERT_EQ(dst.Pixel(x, y), want) << shapeNames[s] << " mode " << mode << " variant "
                                             << variant << " at " << x << "," << y;
            ++checked;
          }
      }
  }
  EXPECT_GT(checked, 0);
}

TEST(Raster, FillsMatchReferenceForEveryMode) {
  std::mt19937 rng(12);
  const TALSGPolyData poly = Rotated(10, 10, 7, 0.7f);
  const std::vector<bool> cover = Coverage(poly, 20, 20);
  for (int mode = 0; mode < kBlendModeCount; ++mode)
    for (int variant = 0; variant < 4; ++variant) {
      const bool withMask = variant & 1;
      const uint32_t alp = variant & 2 ? 255 : 1 + rng() % 254;
      const uint32_t mul = rng() & 0xFFFFFF, add = rng() & 0xFFFFFF;
      TALSGBitmap dst, mask;
      dst.SetSize(20, 20);
      mask.SetSize(20, 20);
      Random(dst, rng);
      Random(mask, rng);
      const std::vector<uint32_t> before = dst.ExtractPixels();
      auto m = static_cast<TALSGBlendMode>(mode);
      dst.DrawPolygonFill(poly, alp, TMulColor(mul), TAddColor(add), m, withMask ? &mask : nullptr, 0, 65535);
      uint32_t colour = alp << 24;
      for (int s = 0; s < 24; s += 8)
        colour |= std::min<uint32_t>(255, ((mul >> s) & 0xFF) + ((add >> s) & 0xFF)) << s;
      // Without a mask the alpha modes blend with the plain alpha formula.
      const TALSGBlendMode formula = (!withMask && m == bmAlphaPMA) ? bmAlpha : m;
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
          const uint32_t d0 = before[size_t(y) * 20 + x];
          const uint32_t want =
              cover[size_t(y) * 20 + x]
                  ? ALSGReferenceFillPixel(colour, d0, formula,
                                           withMask ? int(mask.Pixel(x, y) & 0xFF) : -1)
                  : d0;
          ASSERT_EQ(dst.Pixel(x, y), want) << "mode " << mode << " variant " << variant;
        }
    }
}

// Bilinear sampling in context: a quad given in another vertex order is no
// longer recognised as a rectangle, so it is drawn as a general polygon and
// must match the axis-aligned class (which shares one column mapping between
// rows) wherever DV is zero. Every drawing is made with the AVX2 stages off
// and on.
TEST(Raster, GeneralClassAgreesWithAxisAlignedOnUnrotatedQuads) {
  std::mt19937 rng(13);
  TALSGBitmap small, sprite;
  Random(small, 12, 9, rng);
  // A sprite with transparent surroundings, so that wide spans are trimmed.
  Fill(sprite, 40, 30, 0);
  for (int y = 6; y < 24; ++y)
    for (int x = 9 + y % 5; x < 33; ++x) sprite.SetPixel(x, y, rng() | 0x80000000u);
  sprite.MakeBorder();
  sprite.AlphaCheck();
  struct Case {
    const TALSGBitmap* src;
    TALSGPolyData quad;
    bool compareClasses;  // trimming may differ from the untrimmed general class
  };
  TALSGPolyData flipped = Quad(3.3f, 2.8f, 120.6f, 70.1f);
  for (int i = 0; i < 4; ++i) flipped.ty[i] = 1 - flipped.ty[i];
  const Case cases[] = {
      {&small, Quad(2.3f, 3.6f, 25.1f, 19.9f), true},
      {&sprite, Quad(1.7f, 4.2f, 100.9f, 66.4f), false},
      {&sprite, flipped, false},
  };
  for (const Case& c : cases) {
    TALSGPolyData general = c.quad;
    for (int i = 0; i < 4; ++i) {
      general.x[i] = c.quad.x[(i + 1) % 4];
      general.y[i] = c.quad.y[(i + 1) % 4];
      general.tx[i] = c.quad.tx[(i + 1) % 4];
      general.ty[i] = c.quad.ty[(i + 1) % 4];
    }
    for (auto f : {tfPoint, tfLinear}) {
      std::vector<uint32_t> out[2][2];  // [wide][general]
      for (bool wide : {false, true}) {
        ALSGSetWideSimd(wide);
        for (bool gen : {false, true}) {
          TALSGBitmap d;
          Fill(d, 128, 80, 0xFF203040);
          Blit(d, gen ? general : c.quad, *c.src, bmAlpha, f);
          out[wide][gen] = d.ExtractPixels();
        }
      }
      ALSGSetWideSimd(true);
      const int k = int(&c - cases);
      EXPECT_EQ(out[0][0], out[1][0]) << "case " << k << " filter " << f;
      EXPECT_EQ(out[0][1], out[1][1]) << "case " << k << " filter " << f;
      if (c.compareClasses) {
        EXPECT_EQ(out[0][0], out[0][1]) << "case " << k << " filter " << f;
      }
    }
  }
}

// Fills every polygon with bmAdd of 1 in every channel, so that a pixel's
// channels count the fills that wrote it.
void CountWrites(TALSGBitmap& b, std::initializer_list<TALSGPolyData> polys) {
  for (const TALSGPolyData& p : polys)
    b.DrawPolygonFill(p, 255, TMulColor(0x010101), TAddColor(0), bmAdd, nullptr, 0, 65535);
}

TEST(Raster, SharedEdgesDrawEachPixelOnce) {
  std::mt19937 rng(14);
  std::uniform_real_distribution<float> turn(0, 1.5f), radius(3, 19);
  for (int round = 0; round < 50; ++round) {
    TALSGBitmap b;
    Fill(b, 40, 40, 0xFF000000);
    // A convex quad: corners on one circle at rising angles, one per quarter turn.
    float px[4], py[4];
    const float r = radius(rng);
    for (int i = 0; i < 4; ++i) {
      const float a = (i + turn(rng) * 0.6f) * 1.5707963f;
      px[i] = 20 + r * std::cos(a);
      py[i] = 20 + r * std::sin(a);
    }
    const float ax = px[0], ay = py[0], bx = px[1], by = py[1], cx = px[2], cy = py[2], dx = px[3],
                dy = py[3];
    CountWrites(b, {Triangle(ax, ay, bx, by, cx, cy), Triangle(ax, ay, cx, cy, dx, dy)});
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        ASSERT_LE(b.Pixel(x, y) & 0xFF, 1u)
            << round << " at " << x << "," << y << " quad " << ax << "," << ay << " " << bx << ","
            << by << " " << cx << "," << cy << " " << dx << "," << dy;
    // A square split along its diagonal leaves no gap either.
    TALSGBitmap sq;
    Fill(sq, 40, 40, 0xFF000000);
    CountWrites(sq, {Triangle(4.3f, 5.1f, 30.7f, 5.1f, 30.7f, 33.9f), Triangle(4.3f, 5.1f, 30.7f, 33.9f, 4.3f, 33.9f)});
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool inside = x >= 5 && x <= 30 && y >= 6 && y <= 33;
        ASSERT_EQ(sq.Pixel(x, y) & 0xFF, inside ? 1u : 0u) << x << "," << y;
      }
  }
}

TEST(Raster, BandsMasksInterlaceAndZeroAlpha) {
  std::mt19937 rng(15);
  TALSGBitmap src, dst, wrongMask;
  Random(src, 16, 16, rng);
  Fill(dst, 96, 96, 0xFF000000);
  Blit(dst, Rotated(48, 48, 60, 0.2f), src, bmAlphaNA, tfLinear, nullptr, 32, 64);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) {
      if (y >= 32 && y < 64) continue;
      ASSERT_EQ(dst.Pixel(x, y), 0xFF000000u) << y;
    }
  EXPECT_NE(dst.Pixel(48, 40), 0xFF000000u);

  // A mask of another size is ignored.
  TALSGBitmap a, b;
  a.SetSize(20, 20);
  b.SetSize(20, 20);
  Fill(a, 0xFF000000);
  Fill(b, 0xFF000000);
  Fill(wrongMask, 20, 21, 0);
  Blit(a, Rotated(10, 10, 6, 0.5f), src, bmAlpha, tfPoint, &wrongMask, 0, 65535);
  Blit(b, Rotated(10, 10, 6, 0.5f), src, bmAlpha, tfPoint);
  EXPECT_EQ(a.ExtractPixels(), b.ExtractPixels());

  // Interlace: rows of the skipped parity stay as they were.
  TALSGBitmap il;
  Fill(il, 20, 20, 0);
  il.SetInterlaceIndex(1);
  il.DrawPolygonFill(Quad(0, 0, 20, 20), 255, TMulColor(0xFFFFFF), TAddColor(0), bmAlpha, nullptr, 0, 65535);
  EXPECT_EQ(il.Pixel(5, 4), 0xFFFFFFFFu);
  EXPECT_EQ(il.Pixel(5, 5), 0u);

  // Alp 0 draws nothing and still marks the destination.
  TALSGBitmap z;
  Fill(z, 8, 8, 0xFF000000);
  ASSERT_EQ(z.AlphaFlag(), afNoAlpha);
  z.DrawPolygon(Quad(0, 0, 8, 8), &src, 0, TMulColor(0xFFFFFF), TAddColor(0), bmAlpha, tfPoint, nullptr, 0, 65535);
  EXPECT_EQ(z.AlphaFlag(), afAlpha);
  EXPECT_EQ(z.Pixel(3, 3), 0xFF000000u);
}

// A pixel (x, y) is drawn when L <= x < R and top <= y < bottom, inside the
// surface and the band. Rectangles that end exactly on (or just short of) an
// edge of the surface or of the band must not be pulled onto it.
TEST(Raster, RangesOutsideTheSurfaceOrBandDrawNothing) {
  struct Case {
    float x0, y0, x1, y1;
    int band0, band1;
  };
  const Case cases[] = {
      {-20, 20, 0, 30, 0, 65535},    // ends exactly on the left edge
      {63.5f, 20, 80, 30, 0, 65535}, // starts past the last pixel centre
      {10, -10, 30, 0, 0, 65535},    // ends exactly on the top edge
      {10, 20, 30, 32, 32, 64},      // ends exactly on the band's top
      {10, 31.5f, 30, 40, 0, 32},    // starts past the band's last row
      {10, 20, 30, 40, 24, 20},      // a band that is empty
      {-5, 10, 3, 12, 0, 65535},     // partly outside: only what it covers
      {60.25f, 30, 70, 36, 33, 35},  // partly outside and cut by the band
  };
  TALSGBitmap src;
  Fill(src, 4, 4, 0xFFFFFFFF);
  for (const Case& c : cases) {
    for (const bool textured : {false, true}) {
      TALSGBitmap dst;
      Fill(dst, 64, 64, 0);
      const TALSGPolyData p = Quad(c.x0, c.y0, c.x1, c.y1);
      if (textured)
        Blit(dst, p, src, bmCopy, tfPoint, nullptr, c.band0, c.band1);
      else
        dst.DrawPolygonFill(p, 255, TMulColor(0xFFFFFF), TAddColor(0), bmCopy, nullptr, c.band0, c.band1);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          const bool inside = c.x0 <= x && x < c.x1 && c.y0 <= y && y < c.y1 && c.band0 <= y &&
                              y < c.band1;
          ASSERT_EQ(dst.Pixel(x, y) != 0, inside)
              << "rect " << c.x0 << "," << c.y0 << " .. " << c.x1 << "," << c.y1 << " band "
              << c.band0 << ".." << c.band1 << (textured ? " textured" : " fill") << " at " << x
              << "," << y;
        }
    }
  }
}

TEST(Raster, WideBlitSkipsTransparentSourceRowsUnlessNoAlphaMode) {
  TALSGBitmap src;
  Fill(src, 100, 8, 0xFF8080FF);
  for (int y = 3; y <= 5; ++y)
    for (int x = 0; x < 100; ++x) src.SetPixel(x, y, 0x00FFFFFF);
  src.MakeBorder();
  src.AlphaCheck();
  ASSERT_EQ(src.AlphaFlag(), afAlphaScanLine);
  for (auto mode : {bmAlpha, bmAlphaNA}) {
    TALSGBitmap dst;
    Fill(dst, 110, 12, 0x00000000);
    Blit(dst, Quad(1.5f, 1.5f, 101.5f, 9.5f), src, mode, tfPoint);
    // Source row 4 (transparent, and so are its neighbours) lands on
    // destination row 6. bmAlpha never visits it (the destination keeps alpha
    // 0); the NA mode draws it opaque.
    EXPECT_EQ(dst.Pixel(40, 6), mode == bmAlpha ? 0u : 0xFFFFFFFFu) << mode;
    EXPECT_EQ(dst.Pixel(40, 5), mode == bmAlpha ? 0xFF000000u : 0xFFFFFFFFu) << mode;
    EXPECT_EQ(dst.Pixel(40, 3), 0xFF8080FFu);
  }
}

TEST(Raster, AlertTintMarksBilinearPolygons) {
  TALSGBitmap src, dst;
  Fill(src, 8, 8, 0xFFFFFFFF);
  src.AlphaCheck();
  Fill(dst, 16, 16, 0xFF000000);
  dst.SetAlerts(true, false);
  Blit(dst, Rotated(8, 8, 5, 0.3f), src, bmAlpha, tfLinear);
  EXPECT_EQ(dst.Pixel(8, 8),
            ALSGReferencePixel(0xFFFFFFFF, 0xFF000000, bmAlpha, -1, 0xFF444444, 0x6666FF));
  // A one-to-one blit is not tinted by the jaggy alert.
  TALSGBitmap one;
  Fill(one, 16, 16, 0);
  one.SetAlerts(false, true);
  Blit(one, Quad(-0.5f, -0.5f, 7.5f, 7.5f), src, bmAlpha, tfPoint);
  EXPECT_EQ(one.Pixel(3, 3), 0xFFFFFFFFu);
  // The alerts belong to the surface drawn into: another surface is untouched by them.
  TALSGBitmap other;
  Fill(other, 16, 16, 0xFF000000);
  Blit(other, Rotated(8, 8, 5, 0.3f), src, bmAlpha, tfLinear);
  EXPECT_EQ(other.Pixel(8, 8), 0xFFFFFFFFu);
}

TEST(Raster, DegenerateAndHostileInputDrawsNothingOrStaysInside) {
  std::mt19937 rng(16);
  TALSGBitmap src, dst;
  Random(src, 4, 4, rng);
  constexpr int W = 32, H = 32, kMargin = 2;
  dst.SetSize(W, H);
  const std::ptrdiff_t stride = dst.Pitch() / 4;
  // Every word of the store, margin ring included, through the row pointers.
  auto at = [&](int x, int y) -> uint32_t& { return dst.ScanLine[0][y * stride + x]; };
  constexpr uint32_t kUntouched = 0x5A5A5A5A;
  std::uniform_real_distribution<float> wild(-1e6f, 1e6f);
  for (int round = 0; round < 300; ++round) {
    TALSGPolyData p;
    for (int i = 0; i < 4; ++i) {
      p.x[i] = round % 3 ? wild(rng) / 1000 : wild(rng);
      p.y[i] = round % 3 ? wild(rng) / 1000 : wild(rng);
      p.tx[i] = wild(rng) / 1e5f;
      p.ty[i] = wild(rng) / 1e5f;
    }
    p.Point = int(rng() % 7) - 1;
    if (round == 5) p.x[1] = std::numeric_limits<float>::quiet_NaN();
    for (int y = -kMargin; y < H + kMargin; ++y)
      for (int x = -kMargin; x < W + kMargin; ++x) at(x, y) = kUntouched;
    const int y1 = int(rng() % 40) - 4, y2 = int(rng() % 40);
    dst.DrawPolygon(p, &src, 255, TMulColor(rng()), TAddColor(rng()), static_cast<TALSGBlendMode>(rng() % 34),
                    static_cast<TALSGTextureFilter>(rng() % 4), nullptr, y1, y2);
    const int f1 = int(rng() % 40) - 4, f2 = int(rng() % 40);
    dst.DrawPolygonFill(p, 128, TMulColor(rng()), TAddColor(rng()), static_cast<TALSGBlendMode>(rng() % 34), nullptr,
                        f1, f2);
    // Nothing lands in the margin ring, nor on a row that neither band holds.
    for (int y = -kMargin; y < H + kMargin; ++y)
      for (int x = -kMargin; x < W + kMargin; ++x) {
        const bool inside = x >= 0 && x < W && y >= 0 && y < H;
        const bool banded = (y >= y1 && y < y2) || (y >= f1 && y < f2);
        if (!inside || !banded) {
          ASSERT_EQ(at(x, y), kUntouched) << "round " << round << " at " << x << ", " << y;
        }
      }
  }
}

}  // namespace
