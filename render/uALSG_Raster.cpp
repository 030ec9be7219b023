// The polygon rasteriser: set-up and classification once per polygon, an edge
// walk into the destination's per-row scratch, then spans drawn through the
// fetch / colour / combine stages of uALSG_Internal.h.
#include <algorithm>
#include <cmath>

#include "uALSG_Internal.h"

namespace {

// Passed through FloorP, these turn an edge pair into a half-open pixel range: 3.0 to 5.0 covers 3
// and 4, and 3.25 starts at 4. Polygons sharing an edge thus do not draw its pixels twice.
constexpr double kCeilBias = 1.0 - 1.0 / 131072.0;  // 1 - 2^-17
constexpr double kFloorBias = 1.0 / 131072.0;       // 2^-17
constexpr int kChunk = 256;

// The rounding rule: trunc for v >= 0, trunc - 1 below (so -2.0 gives -3).
// Values far outside any surface are pinned so that the cast stays defined.
inline int64_t FloorP(double v) {
  // The negated test also catches NaN, which would make the cast undefined.
  if (!(v > -1e15)) v = -1e15;
  if (v > 1e15) v = 1e15;
  const auto t = static_cast<int64_t>(v);
  return v >= 0 ? t : t - 1;
}
inline int ClampInt(int64_t v, int lo, int hi) {
  return static_cast<int>(std::clamp<int64_t>(v, lo, hi));
}
// Narrows the pixel range [a, b] to [lo, hi]: the ends only move inwards, so a
// range that lies wholly outside comes back empty (first > last) instead of
// being pulled onto the edge row or column.
inline void Narrow(int64_t a, int64_t b, int lo, int hi, int& first, int& last) {
  // For example [-5, -2] against [0, 9] gives first = 0, last = -1, which callers read as empty.
  first = static_cast<int>(std::clamp<int64_t>(a, lo, int64_t(hi) + 1));
  last = static_cast<int>(std::clamp<int64_t>(b, int64_t(lo) - 1, hi));
}
inline double Frac(double v) { return v - std::floor(v); }

enum class Shape { OneToOne, AxisAligned, General };
// Copy stores texels with alpha forced to 255, Opaque runs the colour stage before the same store,
// and Blend is the one class that reads the destination.
enum class Cls { Copy, Opaque, Blend };

// Everything that stays fixed for the whole polygon; the row loops pass only positions and texture
// steps beside it.
struct Span {
  const TALSGBitmap* src = nullptr;  // null for fills
  bool bilinear = false;
  Cls cls = Cls::Blend;
  TALSGColourParams colour;
  TALSGCombineSpan combine = nullptr;
  const TALSGBitmap* mask = nullptr;
  uint32_t fill = 0;  // fills: the colour after the no-alpha step
  TALSGBilinearColumns* columns = nullptr;  // axis-aligned bilinear: the shared mapping
};

// The texel reach of a span, checked at both ends (the mapping is linear), so
// that a degenerate slope can never read outside the source's margin.
bool FetchInside(const TALSGBitmap& src, int64_t U, int64_t V, int64_t DU, int64_t DV, int n,
                 bool bilinear) {
  // The margin is two texels wide: point sampling may reach texel -2 .. W + 1,
  // the bilinear pair at most texel W + 1 on its far side.
  const int64_t lo = -65536;
  // Bilinear sampling starts half a texel back and reads one texel further, so U below W + 1.5
  // keeps its far texel at W + 1. Point sampling reads U >> 16 itself and may go up to W + 2.
  const int64_t reach = bilinear ? 65536 + 32768 : 2 * 65536;
  const int64_t hiU = int64_t(src.Width()) * 65536 + reach;
  const int64_t hiV = int64_t(src.Height()) * 65536 + reach;
  // The last pixel is n - 1 steps away; 64-bit arithmetic keeps a steep slope from wrapping into
  // the accepted range.
  const int64_t U1 = U + DU * (n - 1), V1 = V + DV * (n - 1);
  return std::min(U, U1) >= lo && std::max(U, U1) < hiU && std::min(V, V1) >= lo &&
         std::max(V, V1) < hiV;
}

// `k0` is the span's first pixel offset in the polygon's shared column mapping
// (axis-aligned class), when there is one.
void DrawSpan(const Span& s, uint32_t* dst, const uint32_t* maskRow, int x0, int n, int32_t U,
              int32_t V, int32_t DU, int32_t DV, bool oneToOne, int k0 = 0) {
  alignas(16) uint32_t tbuf[kChunk];
  alignas(16) uint32_t cbuf[kChunk];
  // A span with either end out of reach is dropped whole, not clipped. One-to-one fetches ignore
  // DU and DV, so the test uses the steps they really take, 1.0 and 0.
  if (s.src && !FetchInside(*s.src, U, V, oneToOne ? 65536 : DU, oneToOne ? 0 : DV, n, s.bilinear))
    return;
  // Pitch is in bytes, the stride in pixels. Rows are reached from ScanLine[0] by stride, so a
  // margin row such as -1 needs no negative index into ScanLine.
  const std::ptrdiff_t stride = s.src ? s.src->Pitch() / 4 : 0;
  if (s.cls == Cls::Copy && oneToOne && !s.bilinear) {
    // A plain copy of one source row: no buffer, no chunks.
    ALSGStoreOpaque(s.src->ScanLine[0] + (V >> 16) * stride + (U >> 16), dst + x0, n);
    return;
  }
  // The whole span is announced before the first Fetch, because the chunks below ask for parts of
  // it.
  if (s.columns) s.columns->BeginRow(V, k0, n);
  for (int done = 0; done < n;) {
    const int m = std::min(kChunk, n - done);
    const uint32_t* T = tbuf;
    if (!s.src) {
      std::fill(tbuf, tbuf + m, s.fill);
    } else if (s.columns) {
      T = s.columns->Fetch(k0 + done, m, tbuf);
    } else if (oneToOne) {
      // This branch and the column mapping derive their position from done, while the general one
      // advances U and V after each chunk. Mixing the two ways would count a chunk twice.
      if (s.bilinear)
        ALSGFetchBilinearOneToOne(*s.src, U + done * 65536, V, tbuf, m);
      else
        T = s.src->ScanLine[0] + (V >> 16) * stride + (U >> 16) + done;
    } else {
      if (s.bilinear)
        ALSGFetchBilinear(*s.src, U, V, DU, DV, tbuf, m);
      else
        ALSGFetchPoint(*s.src, U, V, DU, DV, tbuf, m);
      U += DU * m;
      V += DV * m;
    }
    uint32_t* d = dst + x0 + done;
    if (s.cls == Cls::Copy) {
      ALSGStoreOpaque(T, d, m);
    } else {
      const uint32_t* C = T;
      // When no step would change a texel, the combine reads the fetched texels directly and cbuf
      // stays unused.
      if (s.colour.colour || s.colour.noAlpha || s.mask) {
        ALSGColourSpan(s.colour, T, s.mask ? maskRow + x0 + done : nullptr, cbuf, m);
        C = cbuf;
      }
      if (s.cls == Cls::Opaque)
        ALSGStoreOpaque(C, d, m);
      else
        s.combine(C, d, m);
    }
    done += m;
  }
}

struct Verts {
  double x[4], y[4], tx[4], ty[4];
  int n;
};

}  // namespace

// Holds no state of its own. Polygon and Fill both go through Snap, Walk and DrawSpan, and the row
// extents they share lie in the destination's FScanData, so two draws into one bitmap must not run
// at the same time.
struct TALSGRaster {
  // Edge walk: fills the scratch rows of [ry0, ry1] and answers false when
  // nothing can be drawn.
  static bool Walk(TALSGBitmap& d, const Verts& v, bool withTex, int MaskY1, int MaskY2,
                   int& ry0, int& ry1) {
    const int H = d.FHeight;
    double ymin = v.y[0], ymax = v.y[0];
    for (int i = 1; i < v.n; ++i) {
      ymin = std::min(ymin, v.y[i]);
      ymax = std::max(ymax, v.y[i]);
    }
    // The row limits are half-open: MaskY1 is drawn, MaskY2 is not.
    const int lo = std::max(0, MaskY1), hi = std::min(H - 1, MaskY2 - 1);
    if (lo > hi) return false;
    ry0 = ClampInt(FloorP(ymin - 2), lo, hi);
    ry1 = ClampInt(FloorP(ymax + 2), lo, hi);
    // Clamping alone would pull a polygon lying wholly above or below onto the edge row, so the
    // unclamped values are tested as well.
    if (FloorP(ymin - 2) > hi || FloorP(ymax + 2) < lo) return false;
    d.InitScanData(ry0, ry1);
    const int il = d.FInterlaceIndex;
    for (int i = 0; i < v.n; ++i) {
      int a = i, b = (i + 1) % v.n;
      // Each edge is walked downwards, so the winding of the vertices does not matter.
      if (v.y[a] > v.y[b]) std::swap(a, b);
      const double yt = v.y[a], yb = v.y[b];
      // Nearly horizontal edges are left out: dividing by their height would blow up the slopes,
      // and the neighbouring edges supply their end points.
      if (yb - yt < 0.001 || yt > H - 1 || yb < 0 || yt > MaskY2 || yb < MaskY1) continue;
      int y0, y1;
      Narrow(FloorP(yt + kCeilBias), FloorP(yb - kFloorBias), ry0, ry1, y0, y1);
      if (y1 < y0) continue;
      const double dy = yb - yt;
      const double dx = (v.x[b] - v.x[a]) / dy;
      const double dtx = withTex ? (v.tx[b] - v.tx[a]) / dy : 0;
      const double dty = withTex ? (v.ty[b] - v.ty[a]) / dy : 0;
      // Moves the start from the vertex to the first row drawn, so yt = 2.25 with y0 = 3 advances
      // by 0.75. An edge starting above the surface skips its hidden part in the same step.
      const double adv = std::max(0.0, y0 - yt);
      double x = v.x[a] + adv * dx, tx = v.tx[a] + adv * dtx, ty = v.ty[a] + adv * dty;
      for (int y = y0; y <= y1; ++y, x += dx, tx += dtx, ty += dty) {
        if ((il == 0 || il == 1) && (y & 1) == il) continue;
        TALSGScanData& r = d.FScanData[y];
        // Each row keeps just its leftmost and rightmost crossing, with their texture positions.
        // Both tests must run, since the first edge to reach a row sets both ends. A concave quad
        // is filled between its outermost crossings.
        if (x < r.minX) {
          r.minX = float(x);
          r.minTx = float(tx);
          r.minTy = float(ty);
        }
        if (x > r.maxX) {
          r.maxX = float(x);
          r.maxTx = float(tx);
          r.maxTy = float(ty);
        }
      }
    }
    return true;
  }

  // Horizontal extent of one scratch row; false when the row draws nothing.
  struct RowSpan {
    // x0 and x1 are both inclusive; u and v are texel positions at pixel x0, du and dv the steps
    // per pixel.
    int x0, x1;
    double u, v, du, dv;
  };
  static bool Extent(const TALSGBitmap& d, const TALSGScanData& r, RowSpan& o) {
    const double L = r.minX, R = r.maxX;
    if (R < 0 || L > d.FWidth - 1 || R - L < 0) return false;
    // A row narrower than one pixel is treated as one wide, so that dividing by a tiny width
    // cannot produce a huge texture step.
    const double w = std::max(1.0, R - L);
    Narrow(FloorP(L + kCeilBias), FloorP(R - kFloorBias), 0, d.FWidth - 1, o.x0, o.x1);
    if (o.x1 < o.x0) return false;
    o.du = (double(r.maxTx) - r.minTx) / w;
    o.dv = (double(r.maxTy) - r.minTy) / w;
    // The texture position is moved from the exact left edge to pixel x0: L = 10.25 and x0 = 11
    // add 0.75 steps. A left part cut off by the surface is skipped likewise.
    const double s = std::max(0.0, o.x0 - L);
    o.u = r.minTx + o.du * s;
    o.v = r.minTy + o.dv * s;
    return true;
  }
  // Rounds to 16.16, so 1.5 becomes 98304. Results are pinned to 2^30 either way, which is 16384
  // texels.
  static int32_t Fixed(double v) {
    return static_cast<int32_t>(std::clamp<int64_t>(FloorP(v * 65536 + 0.5), INT32_MIN / 2,
                                                    INT32_MAX / 2));
  }
  // Must agree with the parity test in Walk: rows left out there receive no extents. An index
  // other than 0 or 1 skips nothing.
  static bool Skipped(const TALSGBitmap& d, int y) {
    return (d.FInterlaceIndex == 0 || d.FInterlaceIndex == 1) && (y & 1) == d.FInterlaceIndex;
  }

  // Rounds vertices to 1/256 pixel, 10.3 becoming 2637 / 256. That lets Polygon compare corners
  // with == when it looks for rectangles. All four entries must be finite, even for a triangle.
  static bool Snap(const TALSGPolyData& pd, Verts& v) {
    v.n = (pd.Point < 3 || pd.Point > 4) ? 4 : pd.Point;
    for (int i = 0; i < 4; ++i) {
      if (!std::isfinite(pd.x[i]) || !std::isfinite(pd.y[i])) return false;
      v.x[i] = double(FloorP(double(pd.x[i]) * 256 + 0.5)) / 256;
      v.y[i] = double(FloorP(double(pd.y[i]) * 256 + 0.5)) / 256;
    }
    return true;
  }

  static void Polygon(TALSGBitmap& d, const TALSGPolyData& pd, const TALSGBitmap* src,
                      uint32_t Alp, uint32_t MulCol, uint32_t AddCol, TALSGBlendMode mode,
                      TALSGTextureFilter filter, const TALSGBitmap* mask, int MaskY1,
                      int MaskY2) {
    // Set before any early return, so even a call that draws nothing leaves the destination marked
    // afAlpha.
    d.FAlphaFlag = afAlpha;
    if (!src || Alp == 0 || d.FWidth <= 0 || d.FHeight <= 0 || src->Width() <= 0 ||
        src->Height() <= 0)
      return;
    Alp = std::min<uint32_t>(Alp, 255);
    if (static_cast<unsigned>(mode) >= kBlendModeCount) mode = bmAlpha;
    Verts v;
    if (!Snap(pd, v)) return;
    const double sw = src->Width(), sh = src->Height();
    for (int i = 0; i < 4; ++i) {
      // Coordinates come in as fractions of the source and leave as texels, 0.5 of a 64-wide
      // source being 32. Written this way the test also turns NaN into 0.
      const float tx = pd.tx[i] >= 0 ? std::min(pd.tx[i], 1.0f) : 0.0f;
      const float ty = pd.ty[i] >= 0 ? std::min(pd.ty[i], 1.0f) : 0.0f;
      v.tx[i] = float(tx * sw);
      v.ty[i] = float(ty * sh);
    }

    Shape shape = Shape::General;
    if (v.n == 4) {
      // Expects the corners in ring order, with 0 and 1 sharing a row and 1 and 2 a column. Any
      // other arrangement takes the general path.
      const bool rect = v.x[0] == v.x[3] && v.x[1] == v.x[2] && v.y[0] == v.y[1] &&
                        v.y[2] == v.y[3];
      const bool trect = v.tx[0] == v.tx[3] && v.tx[1] == v.tx[2] && v.ty[0] == v.ty[1] &&
                         v.ty[2] == v.ty[3];
      if (rect && trect) {
        const double w = v.x[2] - v.x[0], h = v.y[2] - v.y[0];
        const double tw = v.tx[2] - v.tx[0], th = v.ty[2] - v.ty[0];
        // A mirrored rectangle has a negative extent and so becomes AxisAligned, because the
        // one-to-one fetch can only step forward.
        shape = (w >= 0 && h >= 0 && tw >= 0 && th >= 0 && std::abs(w - tw) < 1.0 / 128 &&
                 std::abs(h - th) < 1.0 / 128)
                    ? Shape::OneToOne
                    : Shape::AxisAligned;
      }
    }

    bool bilinear = filter == tfLinear || filter == tfLinearPoint;
    if (bilinear && shape == Shape::OneToOne) {
      auto half = [](double a) {
        const double f = Frac(std::abs(a));
        return f > 0.4921875 && f < 0.5078125;
      };
      auto whole = [](double a) {
        const double f = Frac(std::abs(a));
        return f < 0.0078125 || f > 0.9921875;
      };
      // A rectangle at x = 10.5 with tx = 0 puts pixel 11 at U = 0.5, exactly a texel centre. Both
      // bilinear weights are then zero and point sampling gives the same texels for less work. The
      // tolerance is 1/128.
      if (half(v.x[0]) && half(v.y[0]) && whole(v.tx[0]) && whole(v.ty[0])) bilinear = false;
    }

    // The mask is indexed by destination x and y, so one of another size is ignored.
    const bool usableMask = mask && mask->Width() == d.FWidth && mask->Height() == d.FHeight;
    Span s;
    s.src = src;
    s.bilinear = bilinear;
    s.mask = usableMask ? mask : nullptr;
    s.cls = Cls::Blend;
    // Opaque is allowed only where the destination cannot show through: plain alpha, no mask, full
    // Alp, and texels made opaque by the mode or known to be so from the source's flag.
    const bool alphaMode = BlendFacts(mode).family == bmAlpha && !BlendFacts(mode).premultiplied;
    if (alphaMode && !usableMask && Alp == 255 &&
        (mode == bmAlphaNA || src->AlphaFlag() == afNoAlpha))
      s.cls = Cls::Opaque;
    // The alert flags tint polygons by the sampling they use. This comes before the Copy test,
    // which would otherwise store the texels untinted.
    if ((d.FAlertLinear && bilinear) || (d.FAlertJaggy && !bilinear && shape != Shape::OneToOne)) {
      MulCol = 0x444444;
      AddCol = 0x6666FF;
    }
    if (s.cls == Cls::Opaque && (AddCol & 0xFFFFFF) == 0 && (MulCol & 0xFFFFFF) == 0xFFFFFF)
      s.cls = Cls::Copy;
    s.colour.noAlpha = ALSGIsNoAlphaMode(mode);
    // Alp travels as the top byte of MulCol, so the colour stage fades alpha in the same
    // multiplication.
    s.colour.MulCol = (MulCol & 0x00FFFFFFu) | Alp << 24;
    s.colour.AddCol = AddCol & 0x00FFFFFFu;
    // White multiplied at full alpha with nothing added leaves every lane as it is.
    s.colour.colour = s.colour.MulCol != 0xFFFFFFFFu || s.colour.AddCol != 0;
    s.combine = ALSGCombineSpanFor(mode);

    int ry0, ry1;
    if (!Walk(d, v, true, MaskY1, MaskY2, ry0, ry1)) return;
    auto maskRow = [&](int y) { return usableMask ? mask->ScanLine[y] : nullptr; };

    if (shape == Shape::General) {
      for (int y = ry0; y <= ry1; ++y) {
        if (Skipped(d, y)) continue;
        RowSpan r;
        if (!Extent(d, d.FScanData[y], r)) continue;
        const int32_t U = Fixed(r.u), V = Fixed(r.v), DU = Fixed(r.du);
        int32_t DV = Fixed(r.dv);
        if (U < -65536 || V < -65536) continue;
        // A slope of one unit, 1/65536 texel, is taken as level; over 1000 pixels that moves the
        // sample by less than 1/60 of a texel.
        if (std::abs(DV) <= 1) DV = 0;
        DrawSpan(s, d.ScanLine[y], maskRow(y), r.x0, r.x1 - r.x0 + 1, U, V, DU, DV, false);
      }
      return;
    }

    // One-to-one and axis-aligned: the horizontal mapping of the first row serves all.
    int first = -1;
    // Looks for the first drawn row that an edge crossed; an untouched row has minX above maxX.
    for (int y = ry0; y <= ry1 && first < 0; ++y)
      if (!Skipped(d, y) && d.FScanData[y].minX <= d.FScanData[y].maxX) first = y;
    if (first < 0) return;
    const TALSGScanData& fr = d.FScanData[first];
    if (fr.maxX - fr.minX < 0.001f) return;
    RowSpan r;
    if (!Extent(d, fr, r)) return;
    const int32_t U = Fixed(r.u), DU = Fixed(r.du);
    if (U < -65536) return;
    const bool oneToOne = shape == Shape::OneToOne;
    // n is the offset of the last pixel, not a count, hence the n + 1 passed on below.
    const int n = r.x1 - r.x0;
    // Trimming relies on transparent texels leaving the destination alone. Modes below bmAlpha
    // store them and no-alpha modes make them opaque, so both are excluded, as are short spans
    // where it would gain little.
    const bool trim = mode >= bmAlpha && !ALSGIsNoAlphaMode(mode) &&
                      src->AlphaFlag() == afAlphaScanLine && n > 63;
    const double maxTx = fr.maxTx;
    // One horizontal mapping for every row (kept per thread, so that drawing
    // allocates only when a wider span than before comes along).
    thread_local TALSGBilinearColumns columns;
    // Only the horizontal reach is tested here, with V = 0; DrawSpan tests each row's own V. If it
    // fails, columns stays null and the ordinary fetch is used.
    if (!oneToOne && bilinear && FetchInside(*src, U, 0, DU, 0, n + 1, true)) {
      columns.Init(*src, U, DU, n + 1);
      s.columns = &columns;
    }
    for (int y = ry0; y <= ry1; ++y) {
      if (Skipped(d, y)) continue;
      const TALSGScanData& sd = d.FScanData[y];
      if (!(sd.minX <= sd.maxX)) continue;
      const int32_t V = Fixed(sd.minTy);
      int lo = 0, hi = n;
      if (trim) {
        const int row = std::clamp((V - 32768) >> 16, 0, src->Height() - 1);
        const TALSGAlphaScanLine a = src->AlphaScanLine[row];
        if (a.minX == kAlphaRowEmptyMin && a.maxX == kAlphaRowEmptyMax) continue;
        const bool whole = (a.minX <= r.u && a.maxX >= maxTx) ||
                           (a.minX == kAlphaRowFullMin && a.maxX == kAlphaRowFullMax) || DU == 0;
        const int64_t T = static_cast<int64_t>(double(DU) * n / 65536);
        // A span narrower than one texel is drawn whole: trimming it by the
        // texel ranges would keep only its first two pixels.
        if (!whole && T != 0) {
          // Converts the row's texel range to pixel offsets. With U = 0, DU = 0.5 and n = 128, T
          // is 64, so texels 10 to 20 give offsets 20 to 41, one extra at the end. A mirrored
          // mapping yields e > g, hence the swap.
          const int u0 = U >> 16;
          const double f = 1.0 / double(T);
          const int64_t e = FloorP(n * double(a.minX - u0) * f);
          const int64_t g = FloorP(n * double(a.maxX - u0) * f);
          int64_t l = e < g ? e : g, h = e < g ? g + 1 : e + 1;
          // The limits n + 1 and -1 let a range wholly beside the span end with hi < lo, which
          // skips the row.
          lo = l > 0 ? int(std::min<int64_t>(l, n + 1)) : 0;
          hi = h < n ? int(std::max<int64_t>(h, -1)) : n;
          if (hi < lo) continue;
        }
      }
      // Pixel, texture position and column offset all move by lo together; shifting just one would
      // slide the image within the row.
      DrawSpan(s, d.ScanLine[y], maskRow(y), r.x0 + lo, hi - lo + 1, U + lo * DU, V, DU, 0,
               oneToOne, lo);
    }
  }

  static void Fill(TALSGBitmap& d, const TALSGPolyData& pd, uint32_t Alp, uint32_t MulCol,
                   uint32_t AddCol, TALSGBlendMode mode, const TALSGBitmap* mask, int MaskY1,
                   int MaskY2) {
    d.FAlphaFlag = afAlpha;
    if (Alp == 0 || d.FWidth <= 0 || d.FHeight <= 0) return;
    Alp = std::min<uint32_t>(Alp, 255);
    if (static_cast<unsigned>(mode) >= kBlendModeCount) mode = bmAlpha;
    Verts v;
    if (!Snap(pd, v)) return;
    for (int i = 0; i < 4; ++i) v.tx[i] = v.ty[i] = 0;
    uint32_t colour = 0;
    // Without a texture the colour is MulCol plus AddCol, each channel stopping at 255 so that 200
    // + 100 cannot carry into the next one.
    for (int sh = 0; sh < 24; sh += 8)
      colour |= std::min<uint32_t>(255, ((MulCol >> sh) & 0xFF) + ((AddCol >> sh) & 0xFF)) << sh;
    const bool usableMask = mask && mask->Width() == d.FWidth && mask->Height() == d.FHeight;
    Span s;
    s.mask = usableMask ? mask : nullptr;
    s.colour.noAlpha = ALSGIsNoAlphaMode(mode);
    s.colour.colour = false;
    // Alp becomes the fill's alpha, but no-alpha modes overwrite it with 255, so beyond the Alp ==
    // 0 exit only a mask can fade them.
    s.fill = colour | Alp << 24;
    if (s.colour.noAlpha) s.fill |= 0xFF000000u;
    s.colour.noAlpha = false;  // folded into the fill colour
    const bool alphaMode = BlendFacts(mode).family == bmAlpha;
    if (alphaMode && !usableMask) {
      s.cls = Alp == 255 ? Cls::Opaque : Cls::Blend;
      // The fill colour is not multiplied by its alpha, so without a mask the premultiplied
      // variant is also combined as plain bmAlpha.
      s.combine = ALSGCombineSpanFor(bmAlpha);
    } else {
      s.cls = Cls::Blend;
      s.combine = ALSGCombineSpanFor(mode);
    }
    int ry0, ry1;
    if (!Walk(d, v, false, MaskY1, MaskY2, ry0, ry1)) return;
    for (int y = ry0; y <= ry1; ++y) {
      if (Skipped(d, y)) continue;
      RowSpan r;
      if (!Extent(d, d.FScanData[y], r)) continue;
      DrawSpan(s, d.ScanLine[y], usableMask ? mask->ScanLine[y] : nullptr, r.x0,
               r.x1 - r.x0 + 1, 0, 0, 0, 0, false);
    }
  }
};

// PolyData's tx and ty are fractions of the source here, not pixels. Rows are limited to MaskY1 up
// to, but not including, MaskY2, with or without a mask.
void TALSGBitmap::DrawPolygon(const TALSGPolyData& PolyData, const TALSGBitmap* src,
                              uint32_t Alp, TMulColor MulCol, TAddColor AddCol,
                              TALSGBlendMode BlendMode, TALSGTextureFilter Filter,
                              const TALSGBitmap* mask, int MaskY1, int MaskY2) {
  TALSGRaster::Polygon(*this, PolyData, src, Alp, MulCol.rgb, AddCol.rgb, BlendMode, Filter, mask,
                       MaskY1, MaskY2);
}

void TALSGBitmap::DrawPolygonFill(const TALSGPolyData& PolyData, uint32_t Alp, TMulColor MulCol,
                                  TAddColor AddCol, TALSGBlendMode BlendMode,
                                  const TALSGBitmap* mask, int MaskY1, int MaskY2) {
  TALSGRaster::Fill(*this, PolyData, Alp, MulCol.rgb, AddCol.rgb, BlendMode, mask, MaskY1, MaskY2);
}
