// Building blocks of the rasteriser, shared by its tests: a span is produced in
// three stages over a small buffer, each chosen once per polygon.
//   fetch   texels of the span (point or bilinear; one-to-one, horizontal, general)
//   colour  the per-pixel steps before the combine: no-alpha modes,
//           mask, multiplied and added colour
//   combine the blend mode against the destination, then the store
// Every stage is SSE2 (the x86-64 baseline), the hottest also AVX2 behind a
// run-time check, and all must equal the plain reference of uALSG_TBitmap.h
// pixel for pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "uALSG_TBitmap.h"

bool ALSGIsNoAlphaMode(TALSGBlendMode m);

// The AVX2 forms of the hottest stages are used when the processor has them;
// tests switch them off to check the SSE2 forms too. Answers whether they are
// now on. Not to be switched while anything draws.
bool ALSGSetWideSimd(bool on);

// Texel fetch. U, V in 16.16 texel units; `rows` is the source's ScanLine.
// Point: texel (U >> 16, V >> 16). Bilinear: around (U - 0.5, V - 0.5).
void ALSGFetchPoint(const TALSGBitmap& src, int32_t U, int32_t V, int32_t DU, int32_t DV,
                    uint32_t* out, int n);
void ALSGFetchBilinear(const TALSGBitmap& src, int32_t U, int32_t V, int32_t DU, int32_t DV,
                       uint32_t* out, int n);
// One texel a pixel: U advances by exactly 1.0 and the weights are those of the start.
void ALSGFetchBilinearOneToOne(const TALSGBitmap& src, int32_t U, int32_t V, uint32_t* out,
                               int n);

// Bilinear fetch for the axis-aligned class, where every row shares one
// horizontal mapping: the source column and weight of each pixel offset are
// computed once per polygon, and each source row is filtered horizontally once
// and kept while the destination rows that read it are drawn (two rows are
// kept, so rows may come in either order). Gives the texels of
// ALSGFetchBilinear with DV = 0.
class TALSGBilinearColumns {
 public:
  // Pixel offset k of every row samples U + k * DU, k = 0 .. n - 1.
  void Init(const TALSGBitmap& src, int32_t U, int32_t DU, int n);
  // The row sampled at V will fetch offsets [k0, k0 + count).
  void BeginRow(int32_t V, int k0, int count);
  // Texels of offsets [k, k + m) of that row, in `out` or in the kept rows.
  const uint32_t* Fetch(int k, int m, uint32_t* out) const;

 private:
  struct Row {
    int32_t row = INT32_MIN;  // source row filtered, for offsets [lo, hi)
    int lo = 0, hi = 0;
    std::vector<uint32_t> px;
  };
  void Filter(Row& r, int row, int k0, int count);
  const Row* Need(int row, int k0, int count, const Row* keep);

  const TALSGBitmap* fSrc = nullptr;
  std::vector<int32_t> fCol;
  std::vector<uint64_t> fW;  // each weight in four 16-bit lanes
  Row fRows[2];
  const Row* fTop = nullptr;
  const Row* fBottom = nullptr;
  int fWv = 0;
};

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
