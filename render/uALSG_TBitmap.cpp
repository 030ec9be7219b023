// The pixel surface: storage, border, transparency classes, fills, copies,
// filtering helpers and mipmap reduction. The rasteriser lives in
// uALSG_Raster.cpp, the blend arithmetic in uALSG_Blend.cpp.
#include "uALSG_TBitmap.h"

#include <algorithm>
#include <cstring>


// Keeps a 32-bit pixel store with a margin, moves pixels in and out of it, and derives the
// replicated edge, the visible columns of each row and the alpha class. SetSize lays out the store
// and the row table through which the other methods reach pixels. The loaders size the surface,
// copy the rows and, on request, run AlphaCheck and MakeBorder. FillPixel and LinearFilterOptimize
// leave margin and row ranges as they were, so those two calls must follow before anything relies
// on them.
TALSGBitmap::TALSGBitmap() { Init(); }

TALSGBitmap::~TALSGBitmap() = default;

// An unchanged size returns early with pixels, margin and alpha data kept, so a caller wanting a
// blank surface has to fill it.
bool TALSGBitmap::SetSize(int w, int h) {
  if (w == FWidth && h == FHeight) return true;
  if (w < 2 || h < 2 || w > kMaxSide || h > kMaxSide) return false;
  // Two margin pixels on each side, rounded up to a multiple of four: w = 5 needs 9, so bw = 12
  // and the pitch is 48 bytes.
  const int bw = (w + 4 + 3) / 4 * 4;
  const int bh = h + 4;
  FBitmap.Reset(static_cast<size_t>(bw) * static_cast<size_t>(bh));
  FWidth = w;
  FHeight = h;
  FPitch = bw * 4;
  ScanLine.resize(h);
  // These pointers lead into FBitmap and have to be rebuilt whenever it is reset.
  for (int y = 0; y < h; ++y) ScanLine[y] = FBitmap.data() + static_cast<size_t>(y + 2) * bw + 2;
  AlphaScanLine.assign(h, TALSGAlphaScanLine{});
  FAlphaFlag = afNoAlpha;
  return true;
}

// Gives rows n1 to n2, both included, an inverted range that the first min/max update replaces.
// Other rows keep their old values.
void TALSGBitmap::InitScanData(int n1, int n2) {
  if (FScanDataCount != FHeight) {
    FScanData.resize(FHeight);
    FScanDataCount = FHeight;
  }
  const int a = std::max(n1, 0), b = std::min(n2, FHeight - 1);
  for (int y = a; y <= b; ++y) {
    FScanData[y].minX = kScanEmptyMin;
    FScanData[y].maxX = kScanEmptyMax;
  }
}

// Fills the inner ring of the margin only. The row copies must precede the loop, which takes the
// corners from them: row -1 then holds pixel (0, 0) at column 0 and repeats it at column -1.
void TALSGBitmap::MakeBorder() {
  const int w = FWidth, h = FHeight;
  const std::ptrdiff_t stride = FPitch / 4;
  // Row -1 and row H, one extra pixel at each end.
  std::memcpy(ScanLine[0] - stride - 1, ScanLine[0] - 1, (w + 2) * sizeof(uint32_t));
  std::memcpy(ScanLine[h - 1] + stride - 1, ScanLine[h - 1] - 1, (w + 2) * sizeof(uint32_t));
  for (int y = -1; y <= h; ++y) {
    uint32_t* row = ScanLine[0] + y * stride;
    row[-1] = row[0];
    row[w] = row[w - 1];
  }
  // The corners of rows -1 and H now hold the clamped corner pixels too.
}

// Finds the exact range of each row first, then widens it by one pixel in every direction, so that
// filtering across an edge stays inside it. A lone visible pixel at (5, 5) gives {4, 7} on rows 4
// to 6.
void TALSGBitmap::AlphaCheck() {
  const int w = FWidth, h = FHeight;
  std::vector<TALSGAlphaScanLine> raw(h);
  uint32_t andAlpha = 0xFF;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = ScanLine[y];
    int mn = kAlphaRowEmptyMin, mx = kAlphaRowEmptyMax;
    for (int x = 0; x < w; ++x) {
      const uint32_t a = row[x] >> 24;
      andAlpha &= a;
      // Alpha 1 counts as transparent here, yet it still rules out afNoAlpha through andAlpha.
      if (a >= 2) {
        if (mn == kAlphaRowEmptyMin) mn = x;
        mx = x + 1;
      }
    }
    raw[y] = {mn, mx};
  }
  FAlphaFlag = andAlpha == 0xFF ? afNoAlpha : afAlphaScanLine;
  for (int y = 0; y < h; ++y) {
    int mn = kAlphaRowEmptyMin, mx = kAlphaRowEmptyMax;
    for (int r = std::max(0, y - 1); r <= std::min(h - 1, y + 1); ++r) {
      // An empty row holds the extreme values, so it never narrows or shifts the merged range.
      mn = std::min(mn, raw[r].minX);
      mx = std::max(mx, raw[r].maxX);
    }
    if (mn == kAlphaRowEmptyMin) {
      AlphaScanLine[y] = {kAlphaRowEmptyMin, kAlphaRowEmptyMax};
      continue;
    }
    mn = std::max(0, mn - 1);
    mx = std::min(w, mx + 1);
    if (mn == 0 && mx == w)
      AlphaScanLine[y] = {kAlphaRowFullMin, kAlphaRowFullMax};
    else
      AlphaScanLine[y] = {mn, mx};
  }
}

void TALSGBitmap::FillPixel(int dx1, int dy1, int dx2, int dy2, uint32_t c) {
  dx1 = std::max(dx1, 0);
  dy1 = std::max(dy1, 0);
  dx2 = std::min(dx2, FWidth);
  dy2 = std::min(dy2, FHeight);
  if (dx2 > dx1)
    for (int y = dy1; y < dy2; ++y) std::fill(ScanLine[y] + dx1, ScanLine[y] + dx2, c);
  FAlphaFlag = c >= 0xFF000000u ? afNoAlpha : afAlpha;
}

bool TALSGBitmap::LoadFromPixels(const uint32_t* src, int w, int h, std::ptrdiff_t strideBytes,
                                 bool EnableMakeBorder) {
  if (!src || w < 1 || h < 1) return false;
  // SetSize refuses a side of 1, so such a source fails here with the surface untouched.
  if (!SetSize(w, h)) return false;
  for (int y = 0; y < h; ++y)
    std::memcpy(ScanLine[y],
                reinterpret_cast<const uint8_t*>(src) + static_cast<std::ptrdiff_t>(y) * strideBytes,
                static_cast<size_t>(w) * 4);
  FAlphaFlag = afAlpha;
  if (EnableMakeBorder) {
    AlphaCheck();
    MakeBorder();
  }
  return true;
}

bool TALSGBitmap::LoadFromRGB24(const uint8_t* src, int w, int h, std::ptrdiff_t strideBytes,
                                bool EnableMakeBorder) {
  if (!src || w < 1 || h < 1) return false;
  if (!SetSize(w, h)) return false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * strideBytes;
    uint32_t* d = ScanLine[y];
    for (int x = 0; x < w; ++x, s += 3)
      d[x] = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16;
  }
  FAlphaFlag = afAlpha;
  if (EnableMakeBorder) {
    AlphaCheck();
    MakeBorder();
  }
  return true;
}

bool TALSGBitmap::RenderingToPixels(uint32_t* dest, int w, int h,
                                    std::ptrdiff_t strideBytes) const {
  if (!dest || w != FWidth || h != FHeight) return false;
  for (int y = 0; y < h; ++y)
    std::memcpy(reinterpret_cast<uint8_t*>(dest) + static_cast<std::ptrdiff_t>(y) * strideBytes,
                ScanLine[y], static_cast<size_t>(w) * 4);
  return true;
}

std::vector<uint32_t> TALSGBitmap::ExtractPixels() const {
  std::vector<uint32_t> out(static_cast<size_t>(FWidth) * FHeight);
  RenderingToPixels(out.data(), FWidth, FHeight, static_cast<std::ptrdiff_t>(FWidth) * 4);
  return out;
}

// Gives transparent pixels the mean colour of their non-transparent neighbours, so that filtering
// does not pull in a foreign colour. Working in place is sound: a rewritten pixel keeps alpha 0
// and is never a source for a later one.
void TALSGBitmap::LinearFilterOptimize(int LimitAlpha, uint32_t AlphaZeroColor) {
  const int w = FWidth, h = FHeight;
  if (LimitAlpha >= 2)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (int(ScanLine[y][x] >> 24) < LimitAlpha) ScanLine[y][x] &= 0x00FFFFFFu;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (ScanLine[y][x] >> 24) continue;
      int sum[3] = {0, 0, 0}, n = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (!dx && !dy) continue;
          // Clamping can count an edge pixel twice: for (0, 0), pixel (1, 0) is met at dy = -1 and
          // at dy = 0.
          const int yy = std::clamp(y + dy, 0, h - 1), xx = std::clamp(x + dx, 0, w - 1);
          const uint32_t p = ScanLine[yy][xx];
          if (!(p >> 24)) continue;
          sum[0] += p & 0xFF;
          sum[1] += (p >> 8) & 0xFF;
          sum[2] += (p >> 16) & 0xFF;
          ++n;
        }
      ScanLine[y][x] = n ? uint32_t(sum[0] / n) | uint32_t(sum[1] / n) << 8 |
                               uint32_t(sum[2] / n) << 16
                         : (AlphaZeroColor & 0x00FFFFFFu);
    }
  }
}

// Needs src to have its border made: with an odd width of 5, the last of 3 columns averages
// columns 4 and 5, and 5 is margin. It must also be another surface, because SetSize discards this
// one's pixels before src is read.
bool TALSGBitmap::MakeMipmapNextImage(const TALSGBitmap* src) {
  if (!src) return false;
  const int sw = src->FWidth, sh = src->FHeight;
  const int w = (sw + 1) / 2, h = (sh + 1) / 2;
  if (w < 2 || h < 2) return false;
  if (!SetSize(w, h)) return false;
  auto avg = [](uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (int s = 0; s < 32; s += 8) {
      // The shift rounds down in either order: 10 and 13 give 10 + 1, 13 and 10 give 13 - 2, both
      // 11.
      const int ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
      r |= uint32_t(ca + ((cb - ca) >> 1)) << s;
    }
    return r;
  };
  for (int i = 0; i < h; ++i) {
    const int r0 = 2 * i, r1 = (i == h - 1) ? 2 * i : 2 * i + 1;
    const uint32_t* a = src->ScanLine[r0];
    const uint32_t* b = src->ScanLine[std::min(r1, sh - 1)];
    for (int j = 0; j < w; ++j)
      ScanLine[i][j] = avg(avg(a[2 * j], a[2 * j + 1]), avg(b[2 * j], b[2 * j + 1]));
  }
  MakeBorder();
  AlphaCheck();
  return true;
}
