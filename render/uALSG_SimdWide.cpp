// AVX2 stages: the SSE2 formulas of uALSG_Simd.cpp on eight pixels a step.
// 256-bit unpack and pack work within each 128-bit half, so every step keeps
// pixels 0-3 in the low half's order and 4-7 in the high half's until the pack
// puts them back in place.
#include "uALSG_SimdWide.h"

#include <immintrin.h>

// Only the functions below are AVX2: nothing included above may be compiled
// for it, since an inline copy could be the one the SSE2 build links.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

inline __m256i Splat(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
// Computes a + ((b - a) * w >> 7) for weights 0 to 128, so 0 gives exactly a and 128 exactly b.
// The largest product, 255 * 128 = 32640, still fits a signed 16-bit lane. The arithmetic shift
// rounds down: a = 100, b = 50, w = 64 gives 75.
inline __m256i Lerp(__m256i a, __m256i b, __m256i w) {
  return _mm256_add_epi16(a, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(b, a), w), 7));
}
// [A0 B0 A1 B1 || A2 B2 A3 B3] (texel and right neighbour) to filtered lanes.
inline __m256i LerpPairs(__m256i t, __m256i w) {
  // Reorders each half to [A0 A1 B0 B1], so the low unpack yields the texels and the high unpack
  // their right neighbours.
  t = _mm256_shuffle_epi32(t, 0xD8);
  const __m256i zero = _mm256_setzero_si256();
  return Lerp(_mm256_unpacklo_epi8(t, zero), _mm256_unpackhi_epi8(t, zero), w);
}
// Loads two texels at each address without needing alignment. The right neighbour is read even
// when its weight is 0, so it must be readable.
inline __m128i Pairs2(const uint32_t* a, const uint32_t* b) {
  return _mm_castpd_si128(
      _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))),
                   reinterpret_cast<const double*>(b)));
}
// Pixels 0 and 1 go to the low half, 2 and 3 to the high half. An off of one stride selects the
// row below.
inline __m256i Pairs4(const uint32_t* base, const int32_t* idx, std::ptrdiff_t off) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(Pairs2(base + idx[0] + off, base + idx[1] + off)),
      Pairs2(base + idx[2] + off, base + idx[3] + off), 1);
}
// Eight 32-bit weights to lanes: pixels 0-3 as [w0 w1 || w2 w3], 4-7 likewise,
// each weight in its pixel's four lanes.
inline void SpreadWeights(__m256i w, __m256i& w0123, __m256i& w4567) {
  // Packing narrows the weights to 16 bits, and the two unpack steps double each one twice, to
  // four copies. The permutes then gather the low halves for pixels 0-3 and the high halves for
  // 4-7.
  __m256i h = _mm256_packs_epi32(w, w);
  h = _mm256_unpacklo_epi16(h, h);
  const __m256i a = _mm256_unpacklo_epi32(h, h);  // [w0 w1 || w4 w5]
  const __m256i b = _mm256_unpackhi_epi32(h, h);  // [w2 w3 || w6 w7]
  w0123 = _mm256_permute2x128_si256(a, b, 0x20);
  w4567 = _mm256_permute2x128_si256(a, b, 0x31);
}
// Maps a 16-bit fraction to 0 to 128: 0 gives 0, 0x8000 gives 64 and 0xFFFF gives 128, so Lerp can
// reach both ends.
inline __m256i Weights(__m256i f) {
  return _mm256_srli_epi32(
      _mm256_add_epi32(_mm256_and_si256(f, _mm256_set1_epi32(0xFFFF)), _mm256_set1_epi32(1)), 9);
}
// Works unsigned because signed overflow is undefined; the result wraps just as the vector
// additions do.
inline int32_t Step(int32_t v, int32_t d, int k) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d) * uint32_t(k));
}
// Copies lane 3, the alpha, over all four lanes of each pixel.
inline __m256i AlphaOf(__m256i c) {
  return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(c, 0xFF), 0xFF);
}

}  // namespace

int ALSGWideFetchBilinear(const uint32_t* base, std::ptrdiff_t stride, int32_t U, int32_t V,
                          int32_t DU, int32_t DV, uint32_t* out, int n) {
  // Half a texel in 16.16, so that a position at a texel's centre has weight 0 for its neighbour.
  // U = 0 becomes column -1 with weight 64, so pixels just outside the image must be readable from
  // base.
  U -= 32768;
  V -= 32768;
  __m256i u8 = _mm256_setr_epi32(U, Step(U, DU, 1), Step(U, DU, 2), Step(U, DU, 3), Step(U, DU, 4),
                                 Step(U, DU, 5), Step(U, DU, 6), Step(U, DU, 7));
  __m256i v8 = _mm256_setr_epi32(V, Step(V, DV, 1), Step(V, DV, 2), Step(V, DV, 3), Step(V, DV, 4),
                                 Step(V, DV, 5), Step(V, DV, 6), Step(V, DV, 7));
  const __m256i du8 = _mm256_set1_epi32(Step(0, DU, 8)), dv8 = _mm256_set1_epi32(Step(0, DV, 8));
  const __m256i strideV = _mm256_set1_epi32(static_cast<int>(stride));
  int i = 0;
  // Takes whole groups of eight and returns how many pixels were done: for n = 20 it returns 16,
  // leaving four to the caller. The other functions here do the same.
  for (; i + 8 <= n; i += 8) {
    alignas(32) int32_t idx[8];
    // The index is row * stride + column, with stride in pixels. The arithmetic shifts round
    // negative coordinates down.
    _mm256_store_si256(reinterpret_cast<__m256i*>(idx),
                       _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(v8, 16), strideV),
                                        _mm256_srai_epi32(u8, 16)));
    __m256i wuA, wuB, wvA, wvB;
    // Weights must be taken before u8 and v8 advance, so that they belong to the same pixels as
    // idx.
    SpreadWeights(Weights(u8), wuA, wuB);
    SpreadWeights(Weights(v8), wvA, wvB);
    u8 = _mm256_add_epi32(u8, du8);
    v8 = _mm256_add_epi32(v8, dv8);
    // Filters along each row first, then between the rows. Each step rounds down, so swapping them
    // could change a result by one and break the match with the other forms.
    const __m256i a =
        Lerp(LerpPairs(Pairs4(base, idx, 0), wuA), LerpPairs(Pairs4(base, idx, stride), wuA), wvA);
    const __m256i b = Lerp(LerpPairs(Pairs4(base, idx + 4, 0), wuB),
                           LerpPairs(Pairs4(base, idx + 4, stride), wuB), wvB);
    // Here a holds pixels 0-3 and b holds 4-7, so the pack leaves the pairs as 0-1, 4-5, 2-3, 6-7;
    // 0xD8 swaps the middle two.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
  }
  return i;
}

int ALSGWideColourSpan(bool noAlpha, bool colour, uint32_t MulCol, uint32_t AddCol,
                       const uint32_t* T, const uint32_t* mask, uint32_t* C, int n) {
  const __m256i ff = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i zero = _mm256_setzero_si256();
  auto lanes = [&](uint32_t c) {
    return _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(c)), zero);
  };
  const __m256i mul = lanes(MulCol);
  // Stretches 0 to 255 onto 0 to 128: 255 gives 127 + 1 = 128, which leaves a texel unchanged
  // after the shift by 7, and 128 gives 65.
  const __m256i mulK = _mm256_add_epi16(_mm256_srli_epi16(mul, 1), _mm256_srli_epi16(mul, 7));
  // With a zero top byte, the addition leaves alpha to the multiplication alone.
  const __m256i add = lanes(AddCol & 0x00FFFFFFu);
  const __m256i c255 = Splat(255);
  const __m256i k128 = _mm256_set1_epi32(0x00800080);
  auto tint = [&](__m256i t) {
    const __m256i c = _mm256_srli_epi16(_mm256_mullo_epi16(t, mulK), 7);
    // The added part scales with the distance of the original texel from 255, not of the
    // multiplied one. The product can reach 65025, so the shift must be logical. For t = 100, a
    // multiplier of 128 and an added 128, the parts are 50 and 77, giving 127.
    const __m256i a = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(c255, t), add), 8);
    return _mm256_min_epi16(_mm256_add_epi16(c, a), c255);
  };
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(T + i));
    // Comes before the mask, so in the no-alpha modes the mask scales a full 255.
    if (noAlpha) t = _mm256_or_si256(t, ff);
    __m256i lo = _mm256_unpacklo_epi8(t, zero), hi = _mm256_unpackhi_epi8(t, zero);
    if (mask) {
      const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i));
      // The mask's low byte becomes a weight of 0 to 128: 255 gives 128 and 127 gives 64.
      const __m256i w = _mm256_srli_epi32(
          _mm256_add_epi32(_mm256_and_si256(m, _mm256_set1_epi32(0xFF)), _mm256_set1_epi32(1)), 1);
      // Builds the lanes 128, 128, 128, w for each pixel, so colour passes unchanged and alpha
      // alone is scaled.
      const __m256i s = _mm256_or_si256(_mm256_slli_epi32(w, 16), _mm256_set1_epi32(0x80));
      lo = _mm256_srli_epi16(_mm256_mullo_epi16(lo, _mm256_unpacklo_epi32(k128, s)), 7);
      hi = _mm256_srli_epi16(_mm256_mullo_epi16(hi, _mm256_unpackhi_epi32(k128, s)), 7);
    }
    if (colour) {
      lo = tint(lo);
      hi = tint(hi);
    }
    // No permute is needed: lo and hi came from unpacking within the halves, and the pack undoes
    // exactly that.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(C + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}

int ALSGWideCombineAlpha(const uint32_t* C, uint32_t* D, int n) {
  const __m256i ff = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = Splat(1);
  auto blend = [&](__m256i c, __m256i d) {
    // Alpha 255 gives weight 128 and alpha 0 gives 0, so the two shortcuts below equal the full
    // blend.
    const __m256i w = _mm256_srli_epi16(_mm256_add_epi16(AlphaOf(c), one), 1);
    return Lerp(d, c, w);
  };
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(C + i));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(D + i));
    const __m256i ca = _mm256_and_si256(c, ff);
    __m256i r;
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(ca, ff)) == -1) {
      r = c;
    } else if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(ca, zero)) == -1) {
      r = _mm256_or_si256(d, ff);
    } else {
      const __m256i lo = blend(_mm256_unpacklo_epi8(c, zero), _mm256_unpacklo_epi8(d, zero));
      const __m256i hi = blend(_mm256_unpackhi_epi8(c, zero), _mm256_unpackhi_epi8(d, zero));
      // The blend mixes the alpha lane as well, so the stored alpha is forced back to 255.
      r = _mm256_or_si256(_mm256_packus_epi16(lo, hi), ff);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + i), r);
  }
  return i;
}

int ALSGWideStoreOpaque(const uint32_t* C, uint32_t* D, int n) {
  const __m256i ff = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    auto* in = reinterpret_cast<const __m256i*>(C + i);
    auto* out = reinterpret_cast<__m256i*>(D + i);
    const __m256i a = _mm256_loadu_si256(in), b = _mm256_loadu_si256(in + 1);
    const __m256i c = _mm256_loadu_si256(in + 2), d = _mm256_loadu_si256(in + 3);
    _mm256_storeu_si256(out, _mm256_or_si256(a, ff));
    _mm256_storeu_si256(out + 1, _mm256_or_si256(b, ff));
    _mm256_storeu_si256(out + 2, _mm256_or_si256(c, ff));
    _mm256_storeu_si256(out + 3, _mm256_or_si256(d, ff));
  }
  // Takes up what the 32-pixel loop left, eight at a time: n = 45 is 32 + 8, and 40 is returned.
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(D + i),
        _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(C + i)), ff));
  return i;
}

int ALSGWideFilterRow(const uint32_t* line, const int32_t* col, const uint64_t* w, uint32_t* out,
                      int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    // The weights of four columns are 4 x 4 lanes in a row: [w0 w1 || w2 w3].
    const __m256i wA = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
    const __m256i wB = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i + 4));
    // The weights arrive already spread to lanes, and a single row is read. This is the horizontal
    // half of the bilinear filter; ALSGWideLerpRows does the vertical half.
    const __m256i a = LerpPairs(Pairs4(line, col + i, 0), wA);
    const __m256i b = LerpPairs(Pairs4(line, col + i + 4, 0), wB);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
  }
  return i;
}

int ALSGWideLerpRows(const uint32_t* top, const uint32_t* bottom, int wv, uint32_t* out, int n) {
  // One weight, 0 to 128, serves the whole row. At 0 the result is the top row, yet bottom is
  // still read and must be valid.
  const __m256i w = Splat(wv), zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + i));
    const __m256i lo = Lerp(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), w);
    const __m256i hi = Lerp(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), w);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
