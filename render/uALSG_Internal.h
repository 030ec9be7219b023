// Building blocks of the rasteriser, shared by its tests: a span is produced in
// three stages over a small buffer, each chosen once per polygon.
//   fetch   texels of the span (point or bilinear; one-to-one, horizontal, general)
//   colour  the per-pixel steps before the combine: no-alpha modes,
//           mask, multiplied and added colour
//   combine the blend mode against the destination, then the store
// Every stage is SSE2 (the x86-64 baseline, so no run-time check is needed)
// and must equal the plain reference of uALSG_TBitmap.h pixel for pixel.
#pragma once

#include <cstdint>

#include "uALSG_TBitmap.h"

bool ALSGIsNoAlphaMode(TALSGBlendMode m);

// Texel fetch. U, V in 16.16 texel units; `rows` is the source's ScanLine.
// Point: texel (U >> 16, V >> 16). Bilinear: around (U - 0.5, V - 0.5).
void ALSGFetchPoint(const TALSGBitmap& src, int32_t U, int32_t V, int32_t DU, int32_t DV,
                    uint32_t* out, int n);
void ALSGFetchBilinear(const TALSGBitmap& src, int32_t U, int32_t V, int32_t DU, int32_t DV,
                       uint32_t* out, int n);
// One texel a pixel: U advances by exactly 1.0 and the weights are those of the start.
void ALSGFetchBilinearOneToOne(const TALSGBitmap& src, int32_t U, int32_t V, uint32_t* out,
                               int n);

// Steps before the combine. MulCol's top byte is Alp, AddCol's top byte clear.
struct TALSGColourParams {
  bool noAlpha = false;       // T.a := 255 first
  bool colour = true;         // apply MulCol / AddCol (false for fills)
  uint32_t MulCol = 0xFFFFFFFFu;
  uint32_t AddCol = 0;
};
// `mask` is the mask row at the span's first pixel, or null.
void ALSGColourSpan(const TALSGColourParams& p, const uint32_t* T, const uint32_t* mask,
                    uint32_t* C, int n);

// Combine C with the destination in place and store (clamp, alpha override).
using TALSGCombineSpan = void (*)(const uint32_t* C, uint32_t* D, int n);
TALSGCombineSpan ALSGCombineSpanFor(TALSGBlendMode mode);
// Opaque class: D := C | 0xFF000000.
void ALSGStoreOpaque(const uint32_t* C, uint32_t* D, int n);
