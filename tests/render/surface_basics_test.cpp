// The pixel surface: sizing, fills, transparency classes, border, reductions,
// filter preparation, and the blend formulas at their documented corners.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "uALSG_TBitmap.h"

#include "../../rig/KinetraTypes.h"

namespace {

void FillAll(TALSGBitmap& b, uint32_t c) { b.FillPixel(0, 0, b.Width(), b.Height(), c); }

// The multiply and add colours of the draw calls cannot be passed the wrong
// way round, nor as bare numbers: such calls do not compile.
static_assert(!std::is_convertible_v<uint32_t, TMulColor> && !std::is_convertible_v<uint32_t, TAddColor>);
static_assert(!std::is_convertible_v<TAddColor, TMulColor> && !std::is_convertible_v<TMulColor, TAddColor>);

TEST(Surface, MatrixAndVectorShareTheRigLayout) {
  static_assert(sizeof(TMatrix4) == sizeof(Matrix4) && sizeof(TVector3) == sizeof(Vector3));
  static_assert(offsetof(TMatrix4, _43) == offsetof(Matrix4, _43));
  static_assert(offsetof(TVector3, z) == offsetof(Vector3, z));
  Matrix4 m;
  m._41 = 5;
  const TMatrix4 t = std::bit_cast<TMatrix4>(m);
  EXPECT_EQ(t._41, 5);
  EXPECT_EQ(t._44, 1);
}

TEST(Surface, SetSizeRefusesTinyAndHugeAndKeepsPixelsOnSameSize) {
  TALSGBitmap b;
  EXPECT_EQ(b.Width(), 2);
  ASSERT_TRUE(b.SetSize(10, 6));
  FillAll(b, 0xFF112233);
  EXPECT_FALSE(b.SetSize(1, 100));
  EXPECT_FALSE(b.SetSize(TALSGBitmap::kMaxSide + 1, 4));
  EXPECT_EQ(b.Width(), 10);
  EXPECT_TRUE(b.SetSize(10, 6));
  EXPECT_EQ(b.Pixel(9, 5), 0xFF112233u);
  EXPECT_GE(b.Pitch(), (10 + 4) * 4);
  EXPECT_EQ(b.Pitch() % 16, 0);
}

// Surfaces made with a zero background are not filled: a resized store must
// read zero throughout, margin included, even where its memory held pixels
// of a surface freed just before (small stores and ones of many pages).
TEST(Surface, AResizedStoreIsZeroMarginAndAll) {
  auto allZero = [](const TALSGBitmap& b) {
    const std::ptrdiff_t stride = b.Pitch() / 4;
    const uint32_t* first = b.ScanLine[0] - 2 * stride - 2;
    const size_t words = size_t(stride) * size_t(b.Height() + 4);
    for (size_t i = 0; i < words; ++i)
      if (first[i]) return false;
    return true;
  };
  for (auto [w, h] : {std::pair{7, 5}, {130, 90}, {1021, 717}}) {
    {
      TALSGBitmap dirty;
      ASSERT_TRUE(dirty.SetSize(w, h));
      FillAll(dirty, 0xFFFFFFFFu);
      dirty.MakeBorder();
    }
    TALSGBitmap b;
    ASSERT_TRUE(b.SetSize(w, h));
    EXPECT_TRUE(allZero(b)) << w << 'x' << h;
    FillAll(b, 0x80FF00FFu);
    b.MakeBorder();
    ASSERT_TRUE(b.SetSize(w + 3, h + 1));
    EXPECT_TRUE(allZero(b)) << w << 'x' << h << " resized";
  }
}

TEST(Surface, FillPixelSetsTheWholeSurfaceFlagAndClips) {
  TALSGBitmap b;
  b.SetSize(8, 8);
  FillAll(b, 0);
  b.FillPixel(-5, 2, 3, 100, 0xFF0000FF);
  EXPECT_EQ(b.AlphaFlag(), afNoAlpha);
  EXPECT_EQ(b.Pixel(0, 7), 0xFF0000FFu);
  EXPECT_EQ(b.Pixel(3, 7), 0u);
  EXPECT_EQ(b.Pixel(0, 1), 0u);
  b.FillPixel(0, 0, 1, 1, 0xFE000000);
  EXPECT_EQ(b.AlphaFlag(), afAlpha);
}

TEST(Surface, AlphaCheckRowRanges) {
  TALSGBitmap b;
  b.SetSize(20, 20);
  FillAll(b, 0x01FFFFFF);
  b.AlphaCheck();
  EXPECT_EQ(b.AlphaFlag(), afAlphaScanLine);
  for (int y = 0; y < 20; ++y) {
    EXPECT_EQ(b.AlphaScanLine[y].minX, kAlphaRowEmptyMin);
    EXPECT_EQ(b.AlphaScanLine[y].maxX, kAlphaRowEmptyMax);
  }
  b.SetPixel(5, 5, 0xFF000000);
  b.AlphaCheck();
  for (int y = 0; y < 20; ++y) {
    if (y >= 4 && y <= 6) {
      EXPECT_EQ(b.AlphaScanLine[y].minX, 4) << y;
      EXPECT_EQ(b.AlphaScanLine[y].maxX, 7) << y;
    } else {
      EXPECT_EQ(b.AlphaScanLine[y].minX, kAlphaRowEmptyMin) << y;
    }
  }
  // Visible pixels at both edges: the row cannot be trimmed.
  b.SetPixel(0, 10, 0x80000000);
  b.SetPixel(19, 10, 0x80000000);
  b.AlphaCheck();
  EXPECT_EQ(b.AlphaScanLine[11].minX, kAlphaRowFullMin);
  EXPECT_EQ(b.AlphaScanLine[11].maxX, kAlphaRowFullMax);
  FillAll(b, 0xFF000000);
  b.AlphaCheck();
  EXPECT_EQ(b.AlphaFlag(), afNoAlpha);
}

TEST(Surface, MakeBorderClampsOneRing) {
  TALSGBitmap b;
  b.SetSize(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) b.SetPixel(x, y, uint32_t(10 * y + x + 1));
  b.MakeBorder();
  const std::ptrdiff_t s = b.Pitch() / 4;
  const uint32_t* p = b.ScanLine[0];
  EXPECT_EQ(p[-1], 1u);
  EXPECT_EQ(p[3], 3u);
  EXPECT_EQ(p[-s - 1], 1u);
  EXPECT_EQ(p[-s + 1], 2u);
  EXPECT_EQ(p[2 * s + 3], 13u);
  EXPECT_EQ(p[2 * s - 1], 11u);
}

TEST(Surface, HalfSizeReductionAveragesInTwoStages) {
  TALSGBitmap src, half;
  src.SetSize(5, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) src.SetPixel(x, y, 0xFF000000u | uint32_t(x * 40 + y * 3));
  src.MakeBorder();
  ASSERT_TRUE(half.MakeMipmapNextImage(&src));
  EXPECT_EQ(half.Width(), 3);
  EXPECT_EQ(half.Height(), 2);
  // Row 0 from source rows 0, 1; the last row from source row 2 twice.
  // (0, 0): blue 0, 40, 3, 43 -> 20, 23 -> 21.
  EXPECT_EQ(half.Pixel(0, 0), 0xFF000015u);
  // (1, 1): row 2 only: 86, 126 -> 106.
  EXPECT_EQ(half.Pixel(1, 1), 0xFF00006Au);
  // (2, 1): column 4 and the border copy of it: 166.
  EXPECT_EQ(half.Pixel(2, 1), 0xFF0000A6u);
  EXPECT_EQ(half.AlphaFlag(), afNoAlpha);
  TALSGBitmap tiny;
  tiny.SetSize(3, 2);
  EXPECT_FALSE(half.MakeMipmapNextImage(&tiny));
  EXPECT_FALSE(half.MakeMipmapNextImage(nullptr));
}

TEST(Surface, LinearFilterOptimizeGivesInvisiblePixelsNeighbourColour) {
  TALSGBitmap b;
  b.SetSize(3, 3);
  FillAll(b, 0x00000000);
  b.SetPixel(0, 0, 0xFF0A1420);
  b.SetPixel(2, 0, 0x01FFFFFF);  // below the limit: becomes invisible
  b.SetPixel(1, 1, 0x80141E30);
  b.LinearFilterOptimize(2, 0x123456);
  EXPECT_EQ(b.Pixel(2, 0), 0x00141E30u);  // only (1, 1) still visible around it
  // (0, -1) clamps onto (0, 0), so that neighbour counts twice next to (1, 1).
  EXPECT_EQ(b.Pixel(1, 0), 0x000D1725u);
  EXPECT_EQ(b.Pixel(0, 0), 0xFF0A1420u);
  TALSGBitmap lonely;
  lonely.SetSize(2, 2);
  FillAll(lonely, 0x00FFFFFF);
  lonely.LinearFilterOptimize(0, 0xAB123456);
  EXPECT_EQ(lonely.Pixel(1, 1), 0x00123456u);
}

struct CombineCase {
  const char* name;
  TALSGBlendMode mode;
  uint32_t C, D, want;
};

TEST(Surface, BlendFormulasAtTheirCorners) {
  const CombineCase cases[] = {
      {"alpha opaque gives C", bmAlpha, 0xFF336699, 0x80ABCDEF, 0xFF336699},
      {"alpha zero keeps D, alpha 255", bmAlpha, 0x00336699, 0x00ABCDEF, 0xFFABCDEF},
      {"add transparent keeps D", bmAdd, 0x00FFFFFF, 0xFF102030, 0xFF102030},
      {"add white saturates", bmAdd, 0xFFFFFFFF, 0xFF102030, 0xFFFFFFFF},
      {"modulate white keeps D", bmModulate, 0xFFFFFFFF, 0xFF6699CC, 0xFF6699CC},
      {"modulate transparent keeps D", bmModulate, 0x00000000, 0xFF6699CC, 0xFF6699CC},
      {"modulate black gives black", bmModulate, 0xFF000000, 0xFF6699CC, 0xFF000000},
      {"copy keeps computed alpha", bmCopy, 0x40102030, 0xFFFFFFFF, 0x40102030},
      {"copy alpha", bmCopyAlpha, 0x40102030, 0xFFA0B0C0, 0x40A0B0C0},
      {"luminance alpha takes blue", bmLuminanceAlpha, 0xFF102030, 0xFFA0B0C0, 0x30A0B0C0},
      // Overlay by the destination: D = 0x40 (low branch), grey source N = 128: (2*128*64)>>8 = 64.
      {"overlay low keeps D under grey", bmOverlay, 0xFF808080, 0xFF404040, 0xFF404040},
      // Hardlight by the faded source: N = 255 > 128, high branch: screen-like brightening.
      {"hardlight white source", bmHardlight, 0xFFFFFFFF, 0xFF404040, 0xFFFFFFFF},
      {"overlay white source on dark D", bmOverlay, 0xFFFFFFFF, 0xFF404040, 0xFF7F7F7F},
      {"sub white removes", bmSub, 0xFFFFFFFF, 0xFF405060, 0xFF000000},
      {"high is max", bmHigh, 0xFF10F010, 0xFF808080, 0xFF80F080},
      {"low is min", bmLow, 0xFF10F010, 0xFF808080, 0xFF108010},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ALSGReferenceCombine(c.C, c.D, c.mode), c.want) << c.name << std::hex << " got "
                                                              << ALSGReferenceCombine(c.C, c.D, c.mode);
  // The mask: blue 0 hides the source, 255 leaves it.
  EXPECT_EQ(ALSGReferenceFillPixel(0xFFFFFFFF, 0xFF000000, bmAlpha, 0), 0xFF000000u);
  EXPECT_EQ(ALSGReferenceFillPixel(0xFFFFFFFF, 0xFF000000, bmAlpha, 255), 0xFFFFFFFFu);
  // NA modes ignore the texel's alpha.
  EXPECT_EQ(ALSGReferencePixel(0x00FFFFFF, 0xFF000000, bmAlphaNA, -1, 0xFFFFFFFF, 0), 0xFFFFFFFFu);
  // Added colour tints dark texels only.
  EXPECT_EQ(ALSGReferencePixel(0xFF000000, 0, bmCopy, -1, 0xFFFFFFFF, 0x0000FF), 0xFF0000FEu);
  EXPECT_EQ(ALSGReferencePixel(0xFFFFFFFF, 0, bmCopy, -1, 0xFFFFFFFF, 0x0000FF), 0xFFFFFFFFu);
}

}  // namespace
