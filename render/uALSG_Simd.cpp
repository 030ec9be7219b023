// SSE2 stages of the rasteriser. Every lane holds one channel as a 16-bit value;
// the formulas are arranged so that no intermediate leaves 16 bits (signed where
// a difference may be negative, unsigned for products of two bytes).
#include <emmintrin.h>

#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#include "uALSG_Internal.h"
#include "uALSG_SimdWide.h"

namespace {

// The CPU is queried once, on the first call, which comes from the initialiser of gWide.
// __builtin_cpu_init must run before __builtin_cpu_supports here because that happens during
// static initialisation.
bool HasWide() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return has;
}
// Relaxed order is enough: the flag only chooses between two code paths and publishes no other
// data. A switch in the middle of a span is harmless as long as both paths give the same pixels.
std::atomic<bool> gWide{HasWide()};
inline bool Wide() { return gWide.load(std::memory_order_relaxed); }

// Reads exactly eight bytes, so the second pixel must exist. Lanes 0-3 hold the first pixel and
// 4-7 the second, with alpha in lanes 3 and 7.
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
// The pack saturates to 0..255, so a formula may leave a lane slightly out of range and still
// store correctly.
inline void Store1(uint32_t* p, __m128i v) {
  *p = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
}
inline __m128i Splat(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
// Lanes of one colour word, repeated for both pixels.
inline __m128i ColourLanes(uint32_t c) {
  const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c)), _mm_setzero_si128());
  return _mm_unpacklo_epi64(v, v);
}
// Copies lane 3 over lanes 0-3 and lane 7 over lanes 4-7, so each pixel's alpha can multiply its
// own channels.
inline __m128i AlphaOf(__m128i c) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xFF), 0xFF);
}
// Bitwise choice: a where m is set, b elsewhere. Each lane of m must be all ones or all zeros, as
// the compares and AlphaLaneMask produce, or the bits of a and b get mixed.
inline __m128i Select(__m128i m, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}
inline __m128i AlphaLaneMask() { return _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0); }

// ---- helper quantities of the combine table ----
inline __m128i Premul(__m128i c, __m128i ca) {
  // Adding the top bit stretches 255 to 256, so an opaque source passes unchanged: 200 * 256 >> 8
  // = 200. The largest product, 255 * 256 = 65280, still fits an unsigned lane, hence the logical
  // shift.
  const __m128i a = _mm_add_epi16(ca, _mm_srli_epi16(ca, 7));
  return _mm_srli_epi16(_mm_mullo_epi16(c, a), 8);
}
// Maps alpha 0..255 to a weight 0..128 with both ends exact: 255 gives 127 + (127 >> 6) = 128, and
// 128 gives 64 + 1 = 65.
inline __m128i FadeK(__m128i ca) {
  const __m128i h = _mm_srli_epi16(ca, 1);
  return _mm_add_epi16(h, _mm_srli_epi16(h, 6));
}
// Moves c towards base as k falls: k = 128 gives c, k = 0 gives base. Using 7-bit weights keeps
// the signed product in range, the extreme being -255 * 128 = -32640; an 8-bit weight would
// overflow. The base is the neutral value of the blend, so a transparent source has little or no
// effect.
inline __m128i FadeTo(__m128i c, __m128i k, int base) {
  const __m128i b = Splat(base);
  return _mm_add_epi16(b, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(c, b), k), 7));
}
inline __m128i MulShr8(__m128i a, __m128i b) { return _mm_srli_epi16(_mm_mullo_epi16(a, b), 8); }
// Computes 2 * screen(n, d) - 255, held at 0 from below. The top can overshoot: n = d = 255 gives
// s = 510 - 254 = 256 and a result of 257, which the caller's pack brings back to 255.
inline __m128i OverlayHigh(__m128i n, __m128i d) {
  const __m128i s = _mm_subs_epu16(_mm_adds_epu16(n, d), MulShr8(n, d));
  return _mm_max_epi16(_mm_setzero_si128(), _mm_sub_epi16(_mm_add_epi16(s, s), Splat(255)));
}
// (2 * n * d) >> 8 == (n * d) >> 7; only used where it fits 16 bits.
inline __m128i OverlayLow(__m128i n, __m128i d) { return _mm_srli_epi16(_mm_mullo_epi16(n, d), 7); }

// Blends one or two pixels of source c over destination d. M is a template argument, so the switch
// is settled at compile time. Results may exceed 255 and rely on the saturating pack that follows;
// the alpha lane goes through the same formula as the colours and is overwritten later when the
// mode forces alpha.
template <TALSGBlendMode M>
inline __m128i Combine(__m128i c, __m128i d) {
  const __m128i ca = AlphaOf(c);
  switch (M) {
    case bmCopy:
      return c;
    case bmLuminanceAlpha:
      // Lane 0 of the source, its lowest byte, becomes the new alpha, while the destination
      // colours stay.
      return Select(AlphaLaneMask(), _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0), 0), d);
    case bmCopyAlpha:
      return Select(AlphaLaneMask(), c, d);
    case bmAlpha:
    case bmAlphaNA: {
      // Weight 0..128: alpha 255 gives 128 and so exactly c, alpha 0 gives 0 and so exactly d. The
      // difference is signed, which is why the shift is arithmetic.
      const __m128i w = _mm_srli_epi16(_mm_add_epi16(ca, Splat(1)), 1);
      return _mm_add_epi16(d, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(c, d), w), 7));
    }
    case bmAlphaPMA: {
      // The source is already multiplied by its alpha, so only d is scaled, by (256 - ca) >> 1.
      // Alpha 255 gives 0 and drops d; alpha 0 gives 128 and keeps it whole. A source colour
      // larger than its alpha can push the sum over 255, where the pack clamps it.
      const __m128i w = _mm_srli_epi16(_mm_sub_epi16(Splat(256), ca), 1);
      return _mm_add_epi16(c, _mm_srli_epi16(_mm_mullo_epi16(d, w), 7));
    }
    case bmScreen:
    case bmScreenNA:
    case bmScreenPMA: {
      const __m128i p = Premul(c, ca);
      // Two full channels give 510 - 254 = 256, one too many, and the pack clamps that to 255.
      return _mm_subs_epu16(_mm_adds_epu16(p, d), MulShr8(p, d));
    }
    case bmModulate:
    case bmModulateNA:
    case bmModulatePMA: {
      const __m128i wh = FadeTo(c, FadeK(ca), 255);
      // White is neutral here. With alpha 0, wh is 255, stretched to 256, and 256 * d >> 8 returns
      // d unchanged; without the stretch each pass would darken the destination.
      return MulShr8(_mm_adds_epu16(wh, _mm_srli_epi16(wh, 7)), d);
    }
    case bmAbs:
    case bmAbsNA: {
      const __m128i x = _mm_sub_epi16(Premul(c, ca), d);
      // SSE2 has no 16-bit absolute value, so the larger of x and -x is taken.
      return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
    }
    case bmHigh:
    case bmHighNA:
      return _mm_max_epi16(Premul(c, ca), d);
    case bmLow:
    case bmLowNA:
      // The source fades to 255 rather than to 0, since a minimum with 0 would turn transparent
      // areas black.
      return _mm_min_epi16(FadeTo(c, FadeK(ca), 255), d);
    case bmAdd:
    case bmAddNA:
      return _mm_min_epi16(_mm_add_epi16(Premul(c, ca), d), Splat(255));
    case bmSub:
    case bmSubNA:
      return _mm_subs_epu16(d, Premul(c, ca));
    case bmSubNot:
    case bmSubNotNA: {
      // Inverts the colour lanes only; the zeros in the mask leave alpha alone. ca was taken from
      // c beforehand, so the weight is that of the original source.
      const __m128i inv = _mm_xor_si128(c, _mm_set_epi16(0, 255, 255, 255, 0, 255, 255, 255));
      return _mm_subs_epu16(d, Premul(inv, ca));
    }
    case bmOverlay:
    case bmOverlayNA:
    case bmHardlight:
    case bmHardlightNA: {
      const __m128i n = FadeTo(c, FadeK(ca), 128);
      // The two pairs share both formulas and differ only in which operand picks the branch: the
      // destination for overlay, the source for hard light. The chosen operand is at most 128 in
      // the low branch, so n * d >> 7 stays within 255.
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
      // Computes 2n + d - 255, clamped at 0 here and at 255 by the pack. The neutral n = 128
      // yields d + 1, not d.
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
      // A light source raises d to at least 2n - 255, a dark one lowers it to at most 2n. At n =
      // 128 the limit is 256, so d is untouched.
      return Select(_mm_cmpgt_epi16(n8, Splat(128)), hi, lo);
    }
  }
  return c;
}

// Blends n pixels of C into D in place. The wide routine, when used, handles whole groups of eight
// and returns how many it did; the loops below finish the rest in fours, a pair and a single
// pixel, so nothing past n is read or written. Where a group is split must not change the pixels.
template <TALSGBlendMode M>
void CombineSpan(const uint32_t* C, uint32_t* D, int n) {
  // This depends on the order of the enum: modes from bmAlpha upwards write an alpha of 255,
  // earlier ones keep the alpha that Combine returns. Moving an enumerator across bmAlpha changes
  // its output.
  constexpr bool forceAlpha = M >= bmAlpha;
  // For the alpha blend an opaque source gives C itself and a transparent one
  // leaves D (alpha forced): sprites are mostly such runs.
  constexpr bool alphaBlend = M == bmAlpha || M == bmAlphaNA;
  const __m128i ff = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  if constexpr (alphaBlend)
    if (Wide()) i = ALSGWideCombineAlpha(C, D, n);
  for (; i + 4 <= n; i += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(C + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D + i));
    if (alphaBlend) {
      const __m128i ca = _mm_and_si128(c, ff);
      // Both shortcuts need all four pixels to agree, and they match the formula: weight 128 gives
      // c and weight 0 gives d. Mixed groups fall through to the full blend.
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(ca, ff)) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D + i), c);
        continue;
      }
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(ca, zero)) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D + i), _mm_or_si128(d, ff));
        continue;
      }
    }
    const __m128i lo = Combine<M>(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero));
    const __m128i hi = Combine<M>(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero));
    __m128i p = _mm_packus_epi16(lo, hi);
    if (forceAlpha) p = _mm_or_si128(p, ff);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D + i), p);
  }
  for (; i + 2 <= n; i += 2) {
    const __m128i r = Combine<M>(Load2(C + i), Load2(D + i));
    __m128i p = _mm_packus_epi16(r, r);
    if (forceAlpha) p = _mm_or_si128(p, ff);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(D + i), p);
  }
  if (i < n) {
    // Load1 reads a single pixel; Load2 would touch the one after the end of the span.
    const __m128i r = Combine<M>(Load1(C + i), Load1(D + i));
    uint32_t p = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
    D[i] = forceAlpha ? (p | 0xFF000000u) : p;
  }
}

// Instantiates one span function per mode, placed at the index equal to the enum value. The enum
// must therefore run from 0 to kBlendModeCount - 1 without gaps.
template <int... I>
constexpr auto MakeTable(std::integer_sequence<int, I...>) {
  return std::array<TALSGCombineSpan, sizeof...(I)>{
      &CombineSpan<static_cast<TALSGBlendMode>(I)>...};
}
constexpr auto kCombineTable = MakeTable(std::make_integer_sequence<int, kBlendModeCount>{});

}  // namespace

// Returns the state in force, not the one asked for: switching on has no effect on a CPU without
// AVX2.
bool ALSGSetWideSimd(bool on) {
  gWide = on && HasWide();
  return Wide();
}

TALSGCombineSpan ALSGCombineSpanFor(TALSGBlendMode mode) {
  // The cast turns a negative mode into a huge number, so one comparison catches both ends of the
  // range; anything outside falls back to the alpha blend.
  return kCombineTable[static_cast<unsigned>(mode) < kBlendModeCount ? mode : bmAlpha];
}

// Copies C to D with alpha set to 255. Single pixels are written until D reaches the alignment
// boundary, then blocks follow, then the leftovers.
void ALSGStoreOpaque(const uint32_t* C, uint32_t* D, int n) {
  const __m128i ff = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  // Aligned stores: a store across two cache lines costs as much as two.
  const int align = Wide() ? 31 : 15;
  for (; i < n && (reinterpret_cast<uintptr_t>(D + i) & align) != 0; ++i) D[i] = C[i] | 0xFF000000u;
  // The wide routine advances by multiples of eight pixels, 32 bytes, so D + i keeps its alignment
  // and the aligned stores below stay valid. The in and out pointers must be taken after this
  // step.
  if (Wide()) i += ALSGWideStoreOpaque(C + i, D + i, n - i);
  auto* in = reinterpret_cast<const __m128i*>(C + i);
  auto* out = reinterpret_cast<__m128i*>(D + i);
  for (; i + 16 <= n; i += 16, in += 4, out += 4) {
    const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);
    const __m128i c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
    _mm_store_si128(out, _mm_or_si128(a, ff));
    _mm_store_si128(out + 1, _mm_or_si128(b, ff));
    _mm_store_si128(out + 2, _mm_or_si128(c, ff));
    _mm_store_si128(out + 3, _mm_or_si128(d, ff));
  }
  for (; i + 4 <= n; i += 4, ++in, ++out)
    _mm_store_si128(out, _mm_or_si128(_mm_loadu_si128(in), ff));
  for (; i < n; ++i) D[i] = C[i] | 0xFF000000u;
}

// Turns texels into source colours in a fixed order: force alpha, scale alpha by the mask, then
// tint. A null mask skips the masking. T and C may be the same array, since each group is loaded
// before it is stored at the same index.
void ALSGColourSpan(const TALSGColourParams& p, const uint32_t* T, const uint32_t* mask,
                    uint32_t* C, int n) {
  const __m128i ff = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  const __m128i mul = ColourLanes(p.MulCol);
  // Maps 0..255 to 0..128, so a multiplier of 255 becomes 127 + 1 = 128 and leaves the texel
  // unchanged.
  const __m128i mulK = _mm_add_epi16(_mm_srli_epi16(mul, 1), _mm_srli_epi16(mul, 7));
  // Clearing the top byte keeps the added colour out of the alpha lane, which is then only
  // multiplied.
  const __m128i add = ColourLanes(p.AddCol & 0x00FFFFFFu);
  const __m128i c255 = Splat(255);
  // Mask weights as lanes (128, 128, 128, (m + 1) >> 1) per pixel, from four
  // mask pixels: the colour lanes keep their value, the alpha lane is scaled.
  const __m128i k128 = _mm_set1_epi32(0x00800080);
  auto maskLanes = [&](__m128i m, __m128i& lo, __m128i& hi) {
    // The weight comes from the lowest byte of each mask pixel: 255 gives 128 and keeps alpha, 0
    // gives 0.
    const __m128i w =
        _mm_srli_epi32(_mm_add_epi32(_mm_and_si128(m, _mm_set1_epi32(0xFF)), _mm_set1_epi32(1)), 1);
    const __m128i s = _mm_or_si128(_mm_slli_epi32(w, 16), _mm_set1_epi32(0x80));
    lo = _mm_unpacklo_epi32(k128, s);
    hi = _mm_unpackhi_epi32(k128, s);
  };
  // The added colour counts in proportion to how dark the texel is. For t = 100, a multiplier of
  // 255 and an added 128, the result is 100 + (155 * 128 >> 8) = 100 + 77 = 177.
  auto colour = [&](__m128i t) {
    const __m128i c = _mm_srli_epi16(_mm_mullo_epi16(t, mulK), 7);
    const __m128i tint = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(c255, t), add), 8);
    return _mm_min_epi16(_mm_add_epi16(c, tint), c255);
  };
  int i = Wide() ? ALSGWideColourSpan(p.noAlpha, p.colour, p.MulCol, p.AddCol, T, mask, C, n) : 0;
  for (; i + 4 <= n; i += 4) {
    __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(T + i));
    if (p.noAlpha) t = _mm_or_si128(t, ff);
    __m128i lo = _mm_unpacklo_epi8(t, zero), hi = _mm_unpackhi_epi8(t, zero);
    if (mask) {
      __m128i mlo, mhi;
      maskLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i)), mlo, mhi);
      lo = _mm_srli_epi16(_mm_mullo_epi16(lo, mlo), 7);
      hi = _mm_srli_epi16(_mm_mullo_epi16(hi, mhi), 7);
    }
    if (p.colour) {
      lo = colour(lo);
      hi = colour(hi);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(C + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < n; ++i) {
    __m128i t = Load1(T + i);
    if (p.noAlpha) t = _mm_or_si128(t, _mm_set_epi16(0, 0, 0, 0, 255, 0, 0, 0));
    if (mask) {
      __m128i mlo, mhi;
      // With one mask pixel loaded, only the first four lanes of mlo matter; the second pixel is
      // never stored.
      maskLanes(_mm_cvtsi32_si128(static_cast<int>(mask[i])), mlo, mhi);
      t = _mm_srli_epi16(_mm_mullo_epi16(t, mlo), 7);
    }
    if (p.colour) t = colour(t);
    Store1(C + i, t);
  }
}

// Nearest-texel sampling with 16.16 coordinates. Nothing is clamped here, so the caller must keep
// each sample inside the surface.
void ALSGFetchPoint(const TALSGBitmap& src, int32_t U, int32_t V, int32_t DU, int32_t DV,
                    uint32_t* out, int n) {
  const uint32_t* base = src.ScanLine[0];
  // Pitch is in bytes; dividing by 4 gives the row step in pixels.
  const std::ptrdiff_t stride = src.Pitch() / 4;
  if (DV == 0) {
    const uint32_t* row = base + (V >> 16) * stride;
    for (int i = 0; i < n; ++i, U += DU) out[i] = row[U >> 16];
    return;
  }
  for (int i = 0; i < n; ++i, U += DU, V += DV) out[i] = base[(V >> 16) * stride + (U >> 16)];
}

namespace {
// Weights run 0..128, which keeps (b - a) * w within a signed lane. The arithmetic shift rounds
// down, also for negative differences: a = 10, b = 5, w = 64 gives 10 + (-320 >> 7) = 7.
inline __m128i Lerp(__m128i a, __m128i b, __m128i w) {
  return _mm_add_epi16(a, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(b, a), w), 7));
}
// Two texel pairs [A0 B0 | A1 B1] (each pair a texel and its right neighbour)
// to the horizontally filtered lanes of both pixels; w holds each pixel's
// weight in its four lanes.
inline __m128i LerpPairs(__m128i t, __m128i w) {
  t = _mm_shuffle_epi32(t, _MM_SHUFFLE(3, 1, 2, 0));  // [A0 A1 B0 B1]
  const __m128i zero = _mm_setzero_si128();
  return Lerp(_mm_unpacklo_epi8(t, zero), _mm_unpackhi_epi8(t, zero), w);
}
// Reads two texels at each pointer, so the right neighbour must be readable even when its weight
// is 0.
inline __m128i LoadPairs(const uint32_t* a, const uint32_t* b) {
  return _mm_castpd_si128(
      _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))),
                   reinterpret_cast<const double*>(b)));
}
// Four 32-bit weights to per-pixel lanes: [w0 x4 | w1 x4] and [w2 x4 | w3 x4].
inline void SpreadWeights(__m128i w, __m128i& w01, __m128i& w23) {
  // The signed pack cannot saturate here, as the weights are at most 128.
  __m128i h = _mm_packs_epi32(w, w);
  h = _mm_unpacklo_epi16(h, h);
  w01 = _mm_unpacklo_epi32(h, h);
  w23 = _mm_unpackhi_epi32(h, h);
}
// Reduces the 16-bit fraction to 0..128: 0x8000 gives 32769 >> 9 = 64 and 0xFFFF gives 65536 >> 9
// = 128.
inline __m128i Weights4(__m128i f) {
  return _mm_srli_epi32(_mm_add_epi32(_mm_and_si128(f, _mm_set1_epi32(0xFFFF)), _mm_set1_epi32(1)),
                        9);
}
// left = [T00 | T01], right = [T10 | T11]; horizontal then vertical, as the
// reference orders the roundings.
inline uint32_t Bilerp(const uint32_t* p, std::ptrdiff_t stride, __m128i wu, __m128i wv) {
  const __m128i a = Load2(p), b = Load2(p + stride);
  const __m128i h = Lerp(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b), wu);
  const __m128i t = Lerp(h, _mm_unpackhi_epi64(h, h), wv);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(t, t)));
}
// Low 32 bits of a * b per lane; b holds the same value in every lane.
inline __m128i MulLo32(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), b);
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}
inline int Weight(int32_t f) { return ((f & 0xFFFF) + 1) >> 9; }
// Adds through unsigned arithmetic so that stepping beyond the last sample wraps instead of being
// signed overflow, which is undefined.
inline int32_t Step(int32_t v, int32_t d, int k = 1) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d) * uint32_t(k));
}
}  // namespace

void ALSGFetchBilinear(const TALSGBitmap& src, int32_t U, int32_t V, int32_t DU, int32_t DV,
                       uint32_t* out, int n) {
  const uint32_t* base = src.ScanLine[0];
  const std::ptrdiff_t stride = src.Pitch() / 4;
  if (Wide()) {
    // The wide routine takes the coordinates before the half-texel shift and applies it itself. U
    // and V are advanced by the pixels it did, and only then shifted below; shifting first would
    // do it twice.
    const int done = ALSGWideFetchBilinear(base, stride, U, V, DU, DV, out, n);
    U = Step(U, DU, done);
    V = Step(V, DV, done);
    out += done;
    n -= done;
  }
  // Texel centres lie at half units, so 0.5 is taken off. U = 1.5 becomes 1.0: texel 1 with weight
  // 0 for its neighbour.
  U -= 32768;
  V -= 32768;
  int i = 0;
  if (n >= 4) {
    __m128i u4 = _mm_setr_epi32(U, Step(U, DU), Step(U, DU, 2), Step(U, DU, 3));
    __m128i v4 = _mm_setr_epi32(V, Step(V, DV), Step(V, DV, 2), Step(V, DV, 3));
    const __m128i du4 = _mm_set1_epi32(Step(0, DU, 4)), dv4 = _mm_set1_epi32(Step(0, DV, 4));
    // Texel indices four at a time: (V >> 16) * stride + (U >> 16) stays well
    // inside 32 bits for any surface side the store accepts.
    const __m128i strideV = _mm_set1_epi32(static_cast<int>(stride));
    for (; i + 4 <= n; i += 4) {
      alignas(16) int32_t idx[4];
      _mm_store_si128(
          reinterpret_cast<__m128i*>(idx),
          _mm_add_epi32(MulLo32(_mm_srai_epi32(v4, 16), strideV), _mm_srai_epi32(u4, 16)));
      const uint32_t* p[4] = {base + idx[0], base + idx[1], base + idx[2], base + idx[3]};
      __m128i wu01, wu23, wv01, wv23;
      // Weights and indices must both be taken before u4 and v4 step on to the next four pixels.
      SpreadWeights(Weights4(u4), wu01, wu23);
      SpreadWeights(Weights4(v4), wv01, wv23);
      u4 = _mm_add_epi32(u4, du4);
      v4 = _mm_add_epi32(v4, dv4);
      const __m128i t01 = LerpPairs(LoadPairs(p[0], p[1]), wu01);
      const __m128i b01 = LerpPairs(LoadPairs(p[0] + stride, p[1] + stride), wu01);
      const __m128i t23 = LerpPairs(LoadPairs(p[2], p[3]), wu23);
      const __m128i b23 = LerpPairs(LoadPairs(p[2] + stride, p[3] + stride), wu23);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                       _mm_packus_epi16(Lerp(t01, b01, wv01), Lerp(t23, b23, wv23)));
    }
    // Brings the scalar coordinates up to the first pixel the loop left over.
    U = Step(U, DU, i);
    V = Step(V, DV, i);
  }
  for (; i < n; ++i, U = Step(U, DU), V = Step(V, DV)) {
    const uint32_t* p = base + (V >> 16) * stride + (U >> 16);
    out[i] = Bilerp(p, stride, Splat(Weight(U)), Splat(Weight(V)));
  }
}

// For a step of exactly one texel per pixel along a row. The fractions never change, so one pair
// of weights serves the whole span, and the right neighbours are the same row loaded one texel
// further on. It reads n + 1 texels from each of two rows.
void ALSGFetchBilinearOneToOne(const TALSGBitmap& src, int32_t U, int32_t V, uint32_t* out, int n) {
  const std::ptrdiff_t stride = src.Pitch() / 4;
  U -= 32768;
  V -= 32768;
  const uint32_t* p = src.ScanLine[0] + (V >> 16) * stride + (U >> 16);
  const __m128i wu = Splat(Weight(U)), wv = Splat(Weight(V));
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    auto load = [&](const uint32_t* q) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    const __m128i a = load(p + i), a1 = load(p + i + 1);
    const __m128i b = load(p + stride + i), b1 = load(p + stride + i + 1);
    const __m128i lo = Lerp(Lerp(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(a1, zero), wu),
                            Lerp(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(b1, zero), wu), wv);
    const __m128i hi = Lerp(Lerp(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(a1, zero), wu),
                            Lerp(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(b1, zero), wu), wv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < n; ++i) out[i] = Bilerp(p + i, stride, wu, wv);
}

// Precomputes column and weight for n output pixels. The address of src is kept, so the bitmap
// must outlive this use.
void TALSGBilinearColumns::Init(const TALSGBitmap& src, int32_t U, int32_t DU, int n) {
  fSrc = &src;
  fCol.resize(size_t(n));
  fW.resize(size_t(n));
  for (int k = 0; k < n; ++k) {
    // 64-bit arithmetic keeps k * DU from overflowing on long spans.
    const int64_t u = int64_t(U) - 32768 + int64_t(k) * DU;
    fCol[size_t(k)] = static_cast<int32_t>(u >> 16);
    // The multiplication copies the weight into four 16-bit lanes, ready to load: 64 becomes
    // 0x0040004000400040.
    fW[size_t(k)] = uint64_t(((u & 0xFFFF) + 1) >> 9) * 0x0001000100010001ull;
  }
  for (Row& r : fRows) {
    // Marks the slot empty. Row numbers come from a 32-bit value shifted right by 16, so they
    // cannot equal INT32_MIN. Old rows must go, because they were filtered for other columns.
    r.row = INT32_MIN;
    r.px.resize(size_t(n));
  }
}

// Filters one source row horizontally into r for columns k0 to k0 + count - 1. Only that range is
// valid afterwards; the rest of px may hold pixels of an earlier row, so lo and hi are replaced,
// not widened.
void TALSGBilinearColumns::Filter(Row& r, int row, int k0, int count) {
  const uint32_t* line = fSrc->ScanLine[0] + std::ptrdiff_t(row) * (fSrc->Pitch() / 4);
  const int32_t* col = fCol.data();
  int k = k0;
  const int end = k0 + count;
  if (Wide()) k += ALSGWideFilterRow(line, col + k0, &fW[size_t(k0)], &r.px[size_t(k0)], count);
  for (; k + 4 <= end; k += 4) {
    const __m128i w01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&fW[size_t(k)]));
    const __m128i w23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&fW[size_t(k) + 2]));
    const __m128i h01 = LerpPairs(LoadPairs(line + col[k], line + col[k + 1]), w01);
    const __m128i h23 = LerpPairs(LoadPairs(line + col[k + 2], line + col[k + 3]), w23);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&r.px[size_t(k)]), _mm_packus_epi16(h01, h23));
  }
  for (; k < end; ++k) {
    const __m128i t = Load2(line + col[k]);
    Store1(&r.px[size_t(k)], Lerp(t, _mm_unpackhi_epi64(t, t), Splat(int(fW[size_t(k)] & 0xFFFF))));
  }
  r.row = row;
  r.lo = k0;
  r.hi = end;
}

// Returns the filtered row, from the cache if its range covers the request. Moving down from rows
// 5 and 6 to 6 and 7, row 6 is found and only row 7 is filtered, over the slot of row 5. The
// pointer is good until that slot is refilled.
const TALSGBilinearColumns::Row* TALSGBilinearColumns::Need(int row, int k0, int count,
                                                            const Row* keep) {
  for (Row& r : fRows)
    if (r.row == row && r.lo <= k0 && r.hi >= k0 + count) return &r;
  // Reuse the slot that the next row will not need: not the one kept for this
  // row, and preferably not the row below.
  Row* r = &fRows[0];
  if (keep == r || (!keep && fRows[0].row == row + 1)) r = &fRows[1];
  Filter(*r, row, k0, count);
  return r;
}

// Must run before Fetch for each output row. The top row is fetched first and passed as keep, so
// that filtering the bottom one cannot overwrite it. With weight 0 the row below is not touched,
// which matters on the last row.
void TALSGBilinearColumns::BeginRow(int32_t V, int k0, int count) {
  V -= 32768;
  fWv = Weight(V);
  fTop = Need(V >> 16, k0, count, nullptr);
  fBottom = fWv ? Need((V >> 16) + 1, k0, count, fTop) : fTop;
}

// k counts from the first column given to Init, and k to k + m must lie in the range given to
// BeginRow. With weight 0 the cached row is returned and out stays unwritten, so callers must read
// through the returned pointer.
const uint32_t* TALSGBilinearColumns::Fetch(int k, int m, uint32_t* out) const {
  const uint32_t* top = fTop->px.data() + k;
  if (fWv == 0) return top;
  const uint32_t* bottom = fBottom->px.data() + k;
  const __m128i wv = Splat(fWv), zero = _mm_setzero_si128();
  int i = Wide() ? ALSGWideLerpRows(top, bottom, fWv, out, m) : 0;
  for (; i + 4 <= m; i += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
    const __m128i lo = Lerp(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), wv);
    const __m128i hi = Lerp(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), wv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < m; ++i) Store1(out + i, Lerp(Load1(top + i), Load1(bottom + i), wv));
  return out;
}
