// The SSE2 stages against the plain reference, over many random texels,
// destinations, colours, alphas and masks, for every blend mode.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "uALSG_Internal.h"

namespace {

// Random pixels biased towards the interesting alphas (0, 1, 127, 128, 254, 255).
uint32_t RandomPixel(std::mt19937& rng) {
  static const uint32_t kAlphas[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
  uint32_t p = rng();
  if (rng() % 3 == 0) p = (p & 0x00FFFFFFu) | kAlphas[rng() % 9] << 24;
  if (rng() % 7 == 0) p |= 0x00FFFFFFu;
  if (rng() % 7 == 0) p &= 0xFF000000u;
  return p;
}

class SimdEveryMode : public ::testing::TestWithParam<int> {};

// Runs every case with the AVX2 stages off, then on (where the processor has them).
template <class F>
void ForEachSimdWidth(F&& f) {
  for (bool wide : {false, true}) {
    ALSGSetWideSimd(wide);
    f(wide);
  }
  ALSGSetWideSimd(true);
}

TEST_P(SimdEveryMode, ColourAndCombineMatchReference) {
  ForEachSimdWidth([&](bool wide) {
    const auto mode = static_cast<TALSGBlendMode>(GetParam());
    std::mt19937 rng(1234 + GetParam());
    for (int round = 0; round < 400; ++round) {
      const int n = 29 + round % 12;  // every tail after steps of 8, 4 and 2
      // Long opaque and transparent runs: the alpha blend's shortcuts.
      const bool runs = round % 4 == 1;
      std::vector<uint32_t> T(n), D(n), M(n), C(n);
      for (int i = 0; i < n; ++i) {
        T[i] = RandomPixel(rng);
        D[i] = RandomPixel(rng);
        M[i] = RandomPixel(rng);
        if (runs) T[i] = (T[i] & 0x00FFFFFFu) | (i < n / 2 ? 0xFF000000u : 0);
      }
      const uint32_t alp = runs || round % 5 == 0 ? 255 : rng() % 256;
      TALSGColourParams p;
      p.noAlpha = ALSGIsNoAlphaMode(mode);
      p.MulCol = (round % 4 < 2 ? 0xFFFFFFu : rng() & 0xFFFFFFu) | alp << 24;
      p.AddCol = round % 3 == 0 || runs ? 0 : rng() & 0xFFFFFFu;
      const bool withMask = round & 2;
      ALSGColourSpan(p, T.data(), withMask ? M.data() : nullptr, C.data(), n);
      std::vector<uint32_t> R = D;
      ALSGCombineSpanFor(mode)(C.data(), R.data(), n);
      for (int i = 0; i < n; ++i) {
        const uint32_t want = ALSGReferencePixel(T[i], D[i], mode, withMask ? int(M[i] & 0xFF) : -1,
                                                 p.MulCol, p.AddCol);
        ASSERT_EQ(R[i], want) << "wide " << wide << " mode " << mode << " T " << std::hex << T[i]
                              << " D " << D[i] << " mul " << p.MulCol << " add " << p.AddCol
                              << " mask " << (withMask ? M[i] & 0xFF : 999);
      }
      // Fills skip the colour steps.
      p.colour = false;
      ALSGColourSpan(p, T.data(), withMask ? M.data() : nullptr, C.data(), n);
      R = D;
      ALSGCombineSpanFor(mode)(C.data(), R.data(), n);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(R[i], ALSGReferenceFillPixel(T[i], D[i], mode, withMask ? int(M[i] & 0xFF) : -1));
    }
  });
}

INSTANTIATE_TEST_SUITE_P(AllModes, SimdEveryMode, ::testing::Range(0, kBlendModeCount));

TEST(SimdStages, OpaqueStoreForcesAlpha) {
  std::vector<uint32_t> C = {0x00123456, 0x80ABCDEF, 0xFF000000, 0x01010101, 0x7F7F7F7F};
  std::vector<uint32_t> D(C.size(), 0xDEADBEEF);
  ALSGStoreOpaque(C.data(), D.data(), int(C.size()));
  for (size_t i = 0; i < C.size(); ++i) EXPECT_EQ(D[i], C[i] | 0xFF000000u);
  // Long rows at every alignment: the aligning head, the wide loops and the tail,
  // and nothing written past the end.
  std::mt19937 rng(5);
  ForEachSimdWidth([&](bool wide) {
    for (int offset = 0; offset < 8; ++offset) {
      std::vector<uint32_t> src(90), dst(100, 0x12345678);
      for (uint32_t& p : src) p = rng();
      const int n = 83 - offset;
      ALSGStoreOpaque(src.data() + 1, dst.data() + offset, n);
      for (int i = 0; i < 100; ++i) {
        const bool in = i >= offset && i < offset + n;
        ASSERT_EQ(dst[i], in ? src[i - offset + 1] | 0xFF000000u : 0x12345678u)
            << "wide " << wide << " offset " << offset << " at " << i;
      }
    }
  });
}

// A source filled with random texels; the fetchers must give the reference
// bilinear (or nearest) texel for every step pattern.
TEST(SimdStages, FetchersMatchReferenceSampling) {
  ForEachSimdWidth([](bool wide) {
    std::mt19937 rng(99);
    TALSGBitmap src;
    src.SetSize(23, 17);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) src.SetPixel(x, y, RandomPixel(rng));
    src.MakeBorder();
    auto texel = [&](int x, int y) {
      x = std::clamp(x, -1, 23);
      y = std::clamp(y, -1, 17);
      return src.ScanLine[0][y * (src.Pitch() / 4) + x];
    };
    TALSGBilinearColumns columns;
    for (int round = 0; round < 500; ++round) {
      int n = 1 + rng() % 40;
      const int32_t U = int32_t(rng() % (20 * 65536)) + 32768;
      const int32_t V = int32_t(rng() % (14 * 65536)) + 32768;
      const int32_t DU = round % 3 == 0 ? 65536 : int32_t(rng() % 30000) - 15000;
      const int32_t DV = round % 4 == 0 ? 0 : int32_t(rng() % 20000) - 10000;
      // Stay where the border still clamps (texel -1 .. W).
      for (int i = 0; i < n; ++i) {
        const int32_t u = U + i * DU, v = V + i * DV;
        if (u < 32768 || u >= 23 * 65536 + 32768 || v < 32768 || v >= 17 * 65536 + 32768) n = i;
      }
      if (n == 0) continue;
      std::vector<uint32_t> got(n);
      ALSGFetchBilinear(src, U, V, DU, DV, got.data(), n);
      for (int i = 0; i < n; ++i) {
        const int32_t u = U + i * DU - 32768, v = V + i * DV - 32768;
        const int cx = u >> 16, cy = v >> 16;
        const uint32_t want = ALSGReferenceBilinear(
            texel(cx, cy), texel(cx + 1, cy), texel(cx, cy + 1), texel(cx + 1, cy + 1),
            ((u & 0xFFFF) + 1) >> 9, ((v & 0xFFFF) + 1) >> 9);
        ASSERT_EQ(got[i], want) << "wide " << wide << " round " << round << " pixel " << i;
      }
      // The shared column mapping of the axis-aligned class: rows in any order,
      // repeated, neighbouring and far apart, over sub-ranges of the offsets.
      if (DV == 0) {
        columns.Init(src, U, DU, n);
        for (int row = 0; row < 6; ++row) {
          const int32_t v = row % 3 == 2 ? int32_t(rng() % (16 * 65536)) + 32768
                                         : V + (row % 2 ? 1 : -1) * int32_t(rng() % 70000);
          if (v < 32768 || v >= 17 * 65536) continue;
          const int k0 = int(rng() % n), count = 1 + int(rng() % (n - k0));
          columns.BeginRow(v, k0, count);
          std::vector<uint32_t> buf(count), want(count);
          const int k = k0 + int(rng() % count), m = 1 + int(rng() % (k0 + count - k));
          const uint32_t* texels = columns.Fetch(k, m, buf.data());
          ALSGFetchBilinear(src, U + k * DU, v, DU, 0, want.data(), m);
          for (int i = 0; i < m; ++i)
            ASSERT_EQ(texels[i], want[i]) << "round " << round << " row " << row << " pixel " << i;
        }
      }
      ALSGFetchPoint(src, U, V, DU, DV, got.data(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(got[i], texel((U + i * DU) >> 16, (V + i * DV) >> 16));
      const int n1 = std::min(n, 20 - (U >> 16));
      if (n1 > 0) {
        ALSGFetchBilinearOneToOne(src, U, V, got.data(), n1);
        std::vector<uint32_t> general(n1);
        ALSGFetchBilinear(src, U, V, 65536, 0, general.data(), n1);
        for (int i = 0; i < n1; ++i) ASSERT_EQ(got[i], general[i]);
      }
    }
  });
}

}  // namespace
