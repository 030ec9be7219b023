// Textured-polygon throughput on one thread, each case next to its peer doing
// the same composite in the same run: pixman (affine transform, bilinear
// filter, OVER or the matching operator) and, for the one-to-one blit, memcpy.
// Counters: MPix/s over the pixels the quad covers.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "uALSG_TBitmap.h"

namespace {

constexpr int kDst = 640;
constexpr int kSrc = 256;

struct Images {
  TALSGBitmap opaque, alpha, dst;
  std::vector<uint32_t> pOpaque, pAlpha, pDst;  // pixman buffers (premultiplied)
  Images() {
    std::mt19937 rng(1);
    opaque.SetSize(kSrc, kSrc);
    alpha.SetSize(kSrc, kSrc);
    pOpaque.resize(kSrc * kSrc);
    pAlpha.resize(kSrc * kSrc);
    for (int y = 0; y < kSrc; ++y)
      for (int x = 0; x < kSrc; ++x) {
        const uint32_t c = rng();
        // Mostly opaque with soft edges, like sprite art.
        const uint32_t a = (x < 16 || y < 16) ? (c >> 24) : 255;
        opaque.SetPixel(x, y, c | 0xFF000000u);
        alpha.SetPixel(x, y, (c & 0xFFFFFF) | a << 24);
        pOpaque[y * kSrc + x] = c | 0xFF000000u;
        uint32_t pm = a << 24;
        for (int s = 0; s < 24; s += 8) pm |= (((c >> s) & 0xFF) * a / 255) << s;
        pAlpha[y * kSrc + x] = pm;
      }
    for (TALSGBitmap* b : {&opaque, &alpha}) {
      b->MakeBorder();
      b->AlphaCheck();
    }
    dst.SetSize(kDst, kDst);
    dst.FillPixel(0, 0, kDst, kDst, 0xFF336699);
    dst.InitScanData(0, 65535);
    pDst.assign(kDst * kDst, 0xFF336699);
  }
};

Images& Img() {
  static Images images;
  return images;
}

// Rotated by `angle`, scaled by `scale`, centred in the destination.
TALSGPolyData Quad(double scale, double angle, double offset = 0) {
  TALSGPolyData p;
  const double c = std::cos(angle) * scale * kSrc / 2, s = std::sin(angle) * scale * kSrc / 2;
  const double dx[4] = {-1, 1, 1, -1}, dy[4] = {-1, -1, 1, 1};
  for (int i = 0; i < 4; ++i) {
    p.x[i] = float(kDst / 2 + offset + dx[i] * c - dy[i] * s);
    p.y[i] = float(kDst / 2 + offset + dx[i] * s + dy[i] * c);
    p.tx[i] = dx[i] < 0 ? 0.f : 1.f;
    p.ty[i] = dy[i] < 0 ? 0.f : 1.f;
  }
  p.Point = 4;
  return p;
}

double CoveredPixels(double scale) { return scale * kSrc * scale * kSrc; }

void Report(benchmark::State& st, double pixels) {
  st.counters["MPix/s"] =
      benchmark::Counter(pixels * double(st.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// ---- ours ----
void Ours(benchmark::State& st, const TALSGBitmap& src, double scale, double angle,
          TALSGBlendMode mode, uint32_t mul, TALSGTextureFilter filter, double offset = 0) {
  Images& im = Img();
  const TALSGPolyData q = Quad(scale, angle, offset);
  for (auto _ : st) {
    im.dst.DrawPolygon(q, &src, 255, TMulColor(mul), TAddColor(0), mode, filter, nullptr, 0, 65535);
    benchmark::ClobberMemory();
  }
  Report(st, CoveredPixels(scale));
}

void BM_OneToOneOpaqueBlit(benchmark::State& st) {
  // x0 on a half pixel and whole texels: point sampling, plain copy.
  Ours(st, Img().opaque, 1.0, 0, bmAlpha, 0xFFFFFF, tfLinear, 0.5);
}
void BM_AxisScaledBilinearAlpha(benchmark::State& st) {
  Ours(st, Img().alpha, 1.5, 0, bmAlpha, 0xFFFFFF, tfLinear);
}
void BM_RotatedBilinearAlphaMultiply(benchmark::State& st) {
  Ours(st, Img().alpha, 1.5, 0.5236, bmAlpha, 0xC0A080, tfLinear);
}
void BM_RotatedBilinearMode(benchmark::State& st) {
  Ours(st, Img().alpha, 1.5, 0.5236, static_cast<TALSGBlendMode>(st.range(0)), 0xFFFFFF, tfLinear);
  st.SetLabel(std::to_string(st.range(0)));
}

// ---- peers ----
void BM_Memcpy(benchmark::State& st) {
  Images& im = Img();
  for (auto _ : st) {
    for (int y = 0; y < kSrc; ++y)
      std::memcpy(im.dst.ScanLine[y + 100] + 100, im.opaque.ScanLine[y], kSrc * 4);
    benchmark::ClobberMemory();
  }
  Report(st, CoveredPixels(1.0));
}

// One box per destination row spanning the quad's pixel centres on that row:
// lets pixman visit only the pixels the quad covers, as our rasteriser does.
std::vector<pixman_box32_t> QuadRows(double scale, double angle) {
  const TALSGPolyData q = Quad(scale, angle);
  std::vector<pixman_box32_t> rows;
  for (int y = 0; y < kDst; ++y) {
    const double cy = y + 0.5;
    double lo = 1e9, hi = -1e9;
    for (int i = 0; i < 4; ++i) {
      const double x0 = q.x[i], y0 = q.y[i], x1 = q.x[(i + 1) % 4], y1 = q.y[(i + 1) % 4];
      if ((cy < y0) == (cy < y1)) continue;
      const double x = x0 + (cy - y0) / (y1 - y0) * (x1 - x0);
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    const int a = int(std::ceil(lo - 0.5)), b = int(std::ceil(hi - 0.5));
    if (lo < hi && a < b) rows.push_back({a, y, b, y + 1});
  }
  return rows;
}

void Pixman(benchmark::State& st, std::vector<uint32_t>& srcPixels, double scale, double angle,
            pixman_op_t op, bool clipToQuad = false) {
  Images& im = Img();
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSrc, kSrc, srcPixels.data(),
                                                 kSrc * 4);
  pixman_image_t* dst =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kDst, kDst, im.pDst.data(), kDst * 4);
  // Destination -> source: translate to the centre, undo rotation and scale.
  pixman_f_transform ft;
  pixman_f_transform_init_identity(&ft);
  pixman_f_transform_translate(&ft, nullptr, -kDst / 2.0, -kDst / 2.0);
  pixman_f_transform_rotate(&ft, nullptr, std::cos(-angle), std::sin(-angle));
  pixman_f_transform_scale(&ft, nullptr, 1 / scale, 1 / scale);
  pixman_f_transform_translate(&ft, nullptr, kSrc / 2.0, kSrc / 2.0);
  pixman_transform t;
  pixman_transform_from_pixman_f_transform(&t, &ft);
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(src, angle == 0 ? PIXMAN_REPEAT_PAD : PIXMAN_REPEAT_NONE);
  // The destination box the quad can touch.
  const double half = scale * kSrc / 2 * (std::abs(std::cos(angle)) + std::abs(std::sin(angle)));
  const int x0 = int(std::floor(kDst / 2 - half)), x1 = int(std::ceil(kDst / 2 + half));
  pixman_region32_t clip;
  if (clipToQuad) {
    const std::vector<pixman_box32_t> rows = QuadRows(scale, angle);
    pixman_region32_init_rects(&clip, rows.data(), int(rows.size()));
    pixman_image_set_clip_region32(dst, &clip);
  }
  for (auto _ : st) {
    pixman_image_composite32(op, src, nullptr, dst, x0, x0, 0, 0, x0, x0, x1 - x0, x1 - x0);
    benchmark::ClobberMemory();
  }
  Report(st, CoveredPixels(scale));
  pixman_image_unref(src);
  pixman_image_unref(dst);
  if (clipToQuad) pixman_region32_fini(&clip);
}

void BM_PixmanOneToOneSrc(benchmark::State& st) {
  Pixman(st, Img().pOpaque, 1.0, 0, PIXMAN_OP_SRC);
}
void BM_PixmanAxisScaledBilinearOver(benchmark::State& st) {
  Pixman(st, Img().pAlpha, 1.5, 0, PIXMAN_OP_OVER);
}
void BM_PixmanRotatedBilinearOver(benchmark::State& st) {
  Pixman(st, Img().pAlpha, 1.5, 0.5236, PIXMAN_OP_OVER);
}
// The same composite clipped to the quad's rows: pixman no longer visits the
// transparent corners of the bounding box (fewer pixels, one rectangle a row).
void BM_PixmanRotatedBilinearOverClipped(benchmark::State& st) {
  Pixman(st, Img().pAlpha, 1.5, 0.5236, PIXMAN_OP_OVER, true);
}
void BM_PixmanRotatedBilinearOp(benchmark::State& st) {
  Pixman(st, Img().pAlpha, 1.5, 0.5236, static_cast<pixman_op_t>(st.range(0)));
  st.SetLabel(std::to_string(st.range(0)));
}

}  // namespace

BENCHMARK(BM_OneToOneOpaqueBlit);
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_PixmanOneToOneSrc);
BENCHMARK(BM_AxisScaledBilinearAlpha);
BENCHMARK(BM_PixmanAxisScaledBilinearOver);
BENCHMARK(BM_RotatedBilinearAlphaMultiply);
BENCHMARK(BM_PixmanRotatedBilinearOver);
BENCHMARK(BM_PixmanRotatedBilinearOverClipped);
// Other families: screen, modulate, add, overlay, and their pixman operators.
BENCHMARK(BM_RotatedBilinearMode)->Arg(bmScreen)->Arg(bmModulate)->Arg(bmAdd)->Arg(bmOverlay)
    ->Arg(bmSub)->Arg(bmExclusion);
BENCHMARK(BM_PixmanRotatedBilinearOp)->Arg(PIXMAN_OP_SCREEN)->Arg(PIXMAN_OP_MULTIPLY)
    ->Arg(PIXMAN_OP_ADD)->Arg(PIXMAN_OP_OVERLAY)->Arg(PIXMAN_OP_EXCLUSION);
BENCHMARK_MAIN();
