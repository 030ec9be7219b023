// SSE2 stages of the rasteriser. Every lane holds one channel as a 16-bit value;
// the formulas are arranged so that no intermediate leaves 16 bits (signed where
// a difference may be negative, unsigned for products of two bytes).
#include <emmintrin.h>

#include <array>
#include <cstring>
#include <utility>

#include "uALSG_Internal.h"

namespace {

inline __m128i Load2(const uint32_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}
inline __m128i Load1(const uint32_t* p) {
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(*p)), _mm_setzero_si128());
}
inline void Store2(uint32_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
}
inline void Store1(uint32_t* p, __m128i v) {
  *p = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
}
inline __m128i Splat(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
// Lanes of one colour word, repeated for both pixels.
inline __m128i ColourLanes(uint32_t c) {
  const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c)), _mm_setzero_si128());
  return _mm_unpacklo_epi64(v, v);
}
inline __m128i AlphaOf(__m128i c) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xFF), 0xFF);
}
inline __m128i Select(__m128i m, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}
inline __m128i AlphaLaneMask() { return _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0); }

// ---- helper quantities of the combine table ----
inline __m128i Premul(__m128i c, __m128i ca) {
  const __m128i a = _mm_add_epi16(ca, _mm_srli_epi16(ca, 7));
  return _mm_srli_epi16(_mm_mullo_epi16(c, a), 8);
}
inline __m128i FadeK(__m128i ca) {
  const __m128i h = _mm_srli_epi16(ca, 1);
  return _mm_add_epi16(h, _mm_srli_epi16(h, 6));
}
inline __m128i FadeTo(__m128i c, __m128i k, int base) {
  const __m128i b = Splat(base);
  return _mm_add_epi16(b, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(c, b), k), 7));
}
inline __m128i MulShr8(__m128i a, __m128i b) { return _mm_srli_epi16(_mm_mullo_epi16(a, b), 8); }
inline __m128i OverlayHigh(__m128i n, __m128i d) {
  const __m128i s = _mm_subs_epu16(_mm_adds_epu16(n, d), MulShr8(n, d));
  return _mm_max_epi16(_mm_setzero_si128(), _mm_sub_epi16(_mm_add_epi16(s, s), Splat(255)));
}
// (2 * n * d) >> 8 == (n * d) >> 7; only used where it fits 16 bits.
inline __m128i OverlayLow(__m128i n, __m128i d) { return _mm_srli_epi16(_mm_mullo_epi16(n, d), 7); }

template <TALSGBlendMode M>
inline __m128i Combine(__m128i c, __m128i d) {
  const __m128i ca = AlphaOf(c);
  switch (M) {
    case bmCopy:
      return c;
    case bmLuminanceAlpha:
      return Select(AlphaLaneMask(), _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0), 0), d);
    case bmCopyAlpha:
      return Select(AlphaLaneMask(), c, d);
    case bmAlpha:
    case bmAlphaNA: {
      const __m128i w = _mm_srli_epi16(_mm_add_epi16(ca, Splat(1)), 1);
      return _mm_add_epi16(d, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(c, d), w), 7));
    }
    case bmAlphaPMA: {
      const __m128i w = _mm_srli_epi16(_mm_sub_epi16(Splat(256), ca), 1);
      return _mm_add_epi16(c, _mm_srli_epi16(_mm_mullo_epi16(d, w), 7));
    }
    case bmScreen:
    case bmScreenNA:
    case bmScreenPMA: {
      const __m128i p = Premul(c, ca);
      return _mm_subs_epu16(_mm_adds_epu16(p, d), MulShr8(p, d));
    }
    case bmModulate:
    case bmModulateNA:
    case bmModulatePMA: {
      const __m128i wh = FadeTo(c, FadeK(ca), 255);
      return MulShr8(_mm_adds_epu16(wh, _mm_srli_epi16(wh, 7)), d);
    }
    case bmAbs:
    case bmAbsNA: {
      const __m128i x = _mm_sub_epi16(Premul(c, ca), d);
      return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
    }
    case bmHigh:
    case bmHighNA:
      return _mm_max_epi16(Premul(c, ca), d);
    case bmLow:
    case bmLowNA:
      return _mm_min_epi16(FadeTo(c, FadeK(ca), 255), d);
    case bmAdd:
    case bmAddNA:
      return _mm_min_epi16(_mm_add_epi16(Premul(c, ca), d), Splat(255));
    case bmSub:
    case bmSubNA:
      return _mm_subs_epu16(d, Premul(c, ca));
    case bmSubNot:
    case bmSubNotNA: {
      const __m128i inv = _mm_xor_si128(c, _mm_set_epi16(0, 255, 255, 255, 0, 255, 255, 255));
      return _mm_subs_epu16(d, Premul(inv, ca));
    }
    case bmOverlay:
    case bmOverlayNA:
    case bmHardlight:
    case bmHardlightNA: {
      const __m128i n = FadeTo(c, FadeK(ca), 128);
      const bool byDest = M == bmOverlay || M == bmOverlayNA;
      const __m128i hi = _mm_cmpgt_epi16(byDest ? d : n, Splat(128));
      return Select(hi, OverlayHigh(n, d), OverlayLow(n, d));
    }
    case bmExclusion:
    case bmExclusionNA: {
      const __m128i p = Premul(c, ca);
      const __m128i pd = MulShr8(p, d);
      return _mm_subs_epu16(_mm_adds_epu16(p, d), _mm_add_epi16(pd, pd));
    }
    case bmLinearlight:
    case bmLinearlightNA: {
      const __m128i n = FadeTo(c, FadeK(ca), 128);
      const __m128i s = _mm_adds_epu16(_mm_add_epi16(n, n), d);
      return _mm_max_epi16(_mm_setzero_si128(), _mm_sub_epi16(s, Splat(255)));
    }
    case bmPinLight:
    case bmPinLightNA: {
      const __m128i n8 =
          _mm_min_epi16(_mm_max_epi16(FadeTo(c, FadeK(ca), 128), _mm_setzero_si128()), Splat(255));
      const __m128i n2 = _mm_add_epi16(n8, n8);
      const __m128i hi =
          _mm_max_epi16(d, _mm_max_epi16(_mm_setzero_si128(), _mm_sub_epi16(n2, Splat(255))));
      const __m128i lo = _mm_min_epi16(d, n2);
      return Select(_mm_cmpgt_epi16(n8, Splat(128)), hi, lo);
    }
  }
  return c;
}

template <TALSGBlendMode M>
void CombineSpan(const uint32_t* C, uint32_t* D, int n) {
  constexpr bool forceAlpha = M >= bmAlpha;
  const __m128i ff = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128i r = Combine<M>(Load2(C + i), Load2(D + i));
    __m128i p = _mm_packus_epi16(r, r);
    if (forceAlpha) p = _mm_or_si128(p, ff);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(D + i), p);
  }
  if (i < n) {
    const __m128i r = Combine<M>(Load1(C + i), Load1(D + i));
    uint32_t p = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
    D[i] = forceAlpha ? (p | 0xFF000000u) : p;
  }
}

template <int... I>
constexpr auto MakeTable(std::integer_sequence<int, I...>) {
  return std::array<TALSGCombineSpan, sizeof...(I)>{
      &CombineSpan<static_cast<TALSGBlendMode>(I)>...};
}
constexpr auto kCombineTable = MakeTable(std::make_integer_sequence<int, kBlendModeCount>{});

}  // namespace

TALSGCombineSpan ALSGCombineSpanFor(TALSGBlendMode mode) {
  return kCombineTable[static_cast<unsigned>(mode) < kBlendModeCount ? mode : bmAlpha];
}

void ALSGStoreOpaque(const uint32_t* C, uint32_t* D, int n) {
  const __m128i ff = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 4 <= n; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D + i),
                     _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(C + i)), ff));
  for (; i < n; ++i) D[i] = C[i] | 0xFF000000u;
}

void ALSGColourSpan(const TALSGColourParams& p, const uint32_t* T, const uint32_t* mask,
                    uint32_t* C, int n) {
  const __m128i alphaFF = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
  const __m128i mul = ColourLanes(p.MulCol);
  const __m128i mulK = _mm_add_epi16(_mm_srli_epi16(mul, 1), _mm_srli_epi16(mul, 7));
  const __m128i add = ColourLanes(p.AddCol & 0x00FFFFFFu);
  const __m128i c255 = Splat(255);
  auto step = [&](__m128i t, int m0, int m1) {
    if (p.noAlpha) t = _mm_or_si128(t, alphaFF);
    if (mask) {
      const __m128i mv = _mm_set_epi16(static_cast<short>((m1 + 1) >> 1), 128, 128, 128,
                                       static_cast<short>((m0 + 1) >> 1), 128, 128, 128);
      t = _mm_srli_epi16(_mm_mullo_epi16(t, mv), 7);
    }
    if (!p.colour) return t;
    __m128i c = _mm_srli_epi16(_mm_mullo_epi16(t, mulK), 7);
    const __m128i tint = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(c255, t), add), 8);
    return _mm_min_epi16(_mm_add_epi16(c, tint), c255);
  };
  int i = 0;
  for (; i + 2 <= n; i += 2)
    Store2(C + i, step(Load2(T + i), mask ? int(mask[i] & 0xFF) : 0,
                       mask ? int(mask[i + 1] & 0xFF) : 0));
  if (i < n) Store1(C + i, step(Load1(T + i), mask ? int(mask[i] & 0xFF) : 0, 0));
}

void ALSGFetchPoint(const TALSGBitmap& src, int32_t U, int32_t V, int32_t DU, int32_t DV,
                    uint32_t* out, int n) {
  const uint32_t* base = src.ScanLine[0];
  const std::ptrdiff_t stride = src.Pitch() / 4;
  if (DV == 0) {
    const uint32_t* row = base + (V >> 16) * stride;
    for (int i = 0; i < n; ++i, U += DU) out[i] = row[U >> 16];
    return;
  }
  for (int i = 0; i < n; ++i, U += DU, V += DV) out[i] = base[(V >> 16) * stride + (U >> 16)];
}

namespace {
// left = [T00 | T01], right = [T10 | T11]; horizontal then vertical, as the
// reference orders the roundings.
inline uint32_t Bilerp(const uint32_t* p, std::ptrdiff_t stride, __m128i wu, __m128i wv) {
  const __m128i a = Load2(p), b = Load2(p + stride);
  const __m128i left = _mm_unpacklo_epi64(a, b), right = _mm_unpackhi_epi64(a, b);
  const __m128i h =
      _mm_add_epi16(left, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(right, left), wu), 7));
  const __m128i bottom = _mm_unpackhi_epi64(h, h);
  const __m128i t =
      _mm_add_epi16(h, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(bottom, h), wv), 7));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(t, t)));
}
inline int Weight(int32_t f) { return ((f & 0xFFFF) + 1) >> 9; }
}  // namespace

void ALSGFetchBilinear(const TALSGBitmap& src, int32_t U, int32_t V, int32_t DU, int32_t DV,
                       uint32_t* out, int n) {
  const uint32_t* base = src.ScanLine[0];
  const std::ptrdiff_t stride = src.Pitch() / 4;
  U -= 32768;
  V -= 32768;
  for (int i = 0; i < n; ++i, U += DU, V += DV) {
    const uint32_t* p = base + (V >> 16) * stride + (U >> 16);
    out[i] = Bilerp(p, stride, Splat(Weight(U)), Splat(Weight(V)));
  }
}

void ALSGFetchBilinearOneToOne(const TALSGBitmap& src, int32_t U, int32_t V, uint32_t* out,
                               int n) {
  const std::ptrdiff_t stride = src.Pitch() / 4;
  U -= 32768;
  V -= 32768;
  const uint32_t* p = src.ScanLine[0] + (V >> 16) * stride + (U >> 16);
  const __m128i wu = Splat(Weight(U)), wv = Splat(Weight(V));
  for (int i = 0; i < n; ++i) out[i] = Bilerp(p + i, stride, wu, wv);
}
