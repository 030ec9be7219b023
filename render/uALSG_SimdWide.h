// Wider (AVX2) forms of the hottest rasteriser stages, compiled for AVX2 in
// their own file and only called when the processor has it. Each handles a
// multiple of eight pixels and returns how many it did; the SSE2 stage does the
// rest. Plain pointers only, so that nothing shared with the SSE2 build is
// compiled with AVX2 here.
#pragma once

#include <cstddef>
#include <cstdint>

// Bilinear fetch, general step; `base` is the address of texel (0, 0).
int ALSGWideFetchBilinear(const uint32_t* base, std::ptrdiff_t stride, int32_t U, int32_t V,
                          int32_t DU, int32_t DV, uint32_t* out, int n);
// The colour steps (no-alpha, mask, multiplied and added colour).
int ALSGWideColourSpan(bool noAlpha, bool colour, uint32_t MulCol, uint32_t AddCol,
                       const uint32_t* T, const uint32_t* mask, uint32_t* C, int n);
// The alpha blend combine (bmAlpha, bmAlphaNA) with its store.
int ALSGWideCombineAlpha(const uint32_t* C, uint32_t* D, int n);
// The opaque store: D := C | 0xFF000000.
int ALSGWideStoreOpaque(const uint32_t* C, uint32_t* D, int n);
// One source row filtered horizontally at the columns `col` with the weights
// `w` (each in four 16-bit lanes).
int ALSGWideFilterRow(const uint32_t* line, const int32_t* col, const uint64_t* w, uint32_t* out,
                      int n);
// Two filtered rows blended vertically with weight wv.
int ALSGWideLerpRows(const uint32_t* top, const uint32_t* bottom, int wv, uint32_t* out, int n);
