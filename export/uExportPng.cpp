#include "uExportPng.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "uZeroStore.h"

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  out.insert(out.end(), b, b + 4);
}

void Chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t n) {
  Put32(out, uint32_t(n));
  const size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  if (n) out.insert(out.end(), data, data + n);
  Put32(out, libdeflate_crc32(0, out.data() + at, n + 4));
}

inline int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

inline unsigned Mag(uint8_t v) { return v < 128 ? v : 256u - v; }

// The filter whose output has the least sum of magnitudes (bytes read as signed
// values), the usual choice among the five, costed in one pass without storing
// and on every fourth pixel only: the choice is nearly always the same and the
// full costing would take most of the encoding time.
// Only bytes before `end` are costed past the first pixel: the caller knows that
// from there on the row and the one above hold zeros, where every filter gives
// zeros (the pixel after the last non-zero one is included, as Sub, Average and
// Paeth read one pixel back). Positions skipped at the start add nothing either.
int BestFilter(const uint8_t* c, const uint8_t* u, size_t n, size_t bpp, size_t begin, size_t end) {
  unsigned s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  for (size_t i = 0; i < bpp; ++i) {
    s0 += Mag(c[i]);
    s1 += Mag(c[i]);
    s2 += Mag(uint8_t(c[i] - u[i]));
    s3 += Mag(uint8_t(c[i] - (u[i] >> 1)));
    s4 += Mag(uint8_t(c[i] - u[i]));
  }
  const size_t step = 4 * bpp;
  for (size_t p = std::max(step, begin / step * step); p + bpp <= n && p < end; p += step)
    for (size_t i = p; i < p + bpp; ++i) {
      const int a = c[i - bpp], b = u[i], cc = u[i - bpp];
      s0 += Mag(c[i]);
      s1 += Mag(uint8_t(c[i] - a));
      s2 += Mag(uint8_t(c[i] - b));
      s3 += Mag(uint8_t(c[i] - ((a + b) >> 1)));
      s4 += Mag(uint8_t(c[i] - Paeth(a, b, cc)));
    }
  const unsigned s[5] = {s0, s1, s2, s3, s4};
  int best = 0;
  for (int k = 1; k < 5; ++k)
    if (s[k] < s[best]) best = k;
  return best;
}

// Filters bytes begin .. end of the row; the caller zeroes the rest (see BestFilter).
void ApplyFilter(int f, const uint8_t* c, const uint8_t* u, size_t begin, size_t end, size_t bpp, uint8_t* d) {
  switch (f) {
    case 0:
      std::memcpy(d + begin, c + begin, end - begin);
      return;
    case 1:
      for (size_t i = begin; i < end; ++i) d[i] = uint8_t(c[i] - (i >= bpp ? c[i - bpp] : 0));
      return;
    case 2:
      for (size_t i = begin; i < end; ++i) d[i] = uint8_t(c[i] - u[i]);
      return;
    case 3:
      for (size_t i = begin; i < end; ++i) d[i] = uint8_t(c[i] - (((i >= bpp ? c[i - bpp] : 0) + u[i]) >> 1));
      return;
    default:
      for (size_t i = begin; i < end; ++i)
        d[i] = uint8_t(c[i] - (i >= bpp ? Paeth(c[i - bpp], u[i], u[i - bpp]) : u[i]));
  }
}

// Zeroes what [oldBegin, oldEnd) held outside [begin, end): a buffer that is
// kept zero outside its written range never needs clearing as a whole.
void ZeroOutside(uint8_t* p, size_t oldBegin, size_t oldEnd, size_t begin, size_t end) {
  if (oldEnd <= oldBegin) return;
  if (end <= begin) {
    std::memset(p + oldBegin, 0, oldEnd - oldBegin);
    return;
  }
  if (oldBegin < begin) std::memset(p + oldBegin, 0, std::min(oldEnd, begin) - oldBegin);
  if (oldEnd > end) {
    const size_t from = std::max(oldBegin, end);
    std::memset(p + from, 0, oldEnd - from);
  }
}

// First and last pixel (exclusive) with a used bit, eight pixels at a time
// across the empty stretches that fill most rows of an exported frame.
void UsedRange(const uint32_t* px, size_t n, uint32_t used, size_t& x0, size_t& x1) {
  x0 = 0;
  while (x0 + 8 <= n) {
    uint32_t any = 0;
    for (size_t k = 0; k < 8; ++k) any |= px[x0 + k];
    if (any & used) break;
    x0 += 8;
  }
  while (x0 < n && !(px[x0] & used)) ++x0;
  x1 = n;
  while (x1 >= x0 + 8) {
    uint32_t any = 0;
    for (size_t k = 1; k <= 8; ++k) any |= px[x1 - k];
    if (any & used) break;
    x1 -= 8;
  }
  while (x1 > x0 && !(px[x1 - 1] & used)) --x1;
}

struct Range {
  size_t begin = 0, end = 0;
};

}  // namespace

struct TExportPngEncoder::Impl {
  libdeflate_compressor* c = nullptr;
  // Filtered rows with their filter bytes, kept between frames of one size:
  // each row is zero outside the range its last frame wrote (`written`).
  // Made zero without writing it: the pages of rows no frame writes stay
  // unmade (the compressor only reads them).
  TZeroStore<uint8_t> raw;
  std::vector<Range> written;
  size_t rawRowBytes = 0;
  // The unfiltered row and the one above, zero outside `curUsed`/`prevUsed`.
  std::vector<uint8_t> prev, cur;
  Range prevUsed, curUsed;
  // Sized for the worst case but mostly unused: not zeroed, so the pages
  // beyond what a frame compresses to are never touched.
  std::unique_ptr<uint8_t[]> packed;
  size_t packedSize = 0;
};

TExportPngEncoder::TExportPngEncoder(int level) : fImpl(std::make_unique<Impl>()) {
  fImpl->c = libdeflate_alloc_compressor(level);
}

TExportPngEncoder::~TExportPngEncoder() {
  if (fImpl->c) libdeflate_free_compressor(fImpl->c);
}

bool TExportPngEncoder::Encode(const TPixelImage& img, bool alpha, std::vector<uint8_t>& out) {
  out.clear();
  Impl& m = *fImpl;
  if (!m.c || img.Width <= 0 || img.Height <= 0) return false;
  const size_t bpp = alpha ? 4 : 3;
  const size_t rowBytes = size_t(img.Width) * bpp;
  const size_t rawBytes = (rowBytes + 1) * size_t(img.Height);
  if (m.rawRowBytes != rowBytes || m.raw.size() != rawBytes) {
    m.raw.Reset(rawBytes);
    m.written.assign(size_t(img.Height), Range{});
    m.rawRowBytes = rowBytes;
    m.prev.assign(rowBytes, 0);
    m.cur.assign(rowBytes, 0);
    m.prevUsed = m.curUsed = Range{};
  }
  // The last row of the previous frame may still be in either buffer.
  ZeroOutside(m.prev.data(), m.prevUsed.begin, m.prevUsed.end, 0, 0);
  m.prevUsed = Range{};
  // Exported frames are mostly empty (a character on a transparent canvas):
  // each row is worked on between its first and last pixel that gives a
  // non-zero byte, and so is the one above; the rest stays zero.
  const uint32_t used = alpha ? 0xFFFFFFFFu : 0x00FFFFFFu;

  for (int y = 0; y < img.Height; ++y) {
    const uint32_t* px = &img.Pixels[size_t(y) * size_t(img.Width)];
    size_t x0, x1;
    UsedRange(px, size_t(img.Width), used, x0, x1);
    uint8_t* c = m.cur.data();
    const size_t curBegin = x0 * bpp, curEnd = x1 * bpp;
    ZeroOutside(c, m.curUsed.begin, m.curUsed.end, curBegin, curEnd);
    uint8_t* d = c + curBegin;
    for (size_t x = x0; x < x1; ++x) {
      const uint32_t p = px[x];
      *d++ = uint8_t(p >> 16);
      *d++ = uint8_t(p >> 8);
      *d++ = uint8_t(p);
      if (alpha) *d++ = uint8_t(p >> 24);
    }
    m.curUsed = {curBegin, curEnd};
    const uint8_t* u = m.prev.data();
    const size_t prevBegin = m.prevUsed.begin, prevEnd = m.prevUsed.end;
    size_t begin = curBegin, end = curEnd;
    if (prevEnd > prevBegin) {
      begin = curEnd > curBegin ? std::min(curBegin, prevBegin) : prevBegin;
      end = std::max(curEnd, prevEnd);
    }
    end = std::min(rowBytes, end + bpp);
    uint8_t* row = &m.raw[size_t(y) * (rowBytes + 1)];
    // Rows of nothing and rows that repeat the one above are common in frames
    // (transparent margins, flat backgrounds); they need no search. Both rows
    // are zero outside their used ranges, so only those can differ.
    int best;
    if (curEnd == curBegin) {
      best = 0;
    } else if (curBegin == prevBegin && curEnd == prevEnd &&
               std::memcmp(c + curBegin, u + curBegin, curEnd - curBegin) == 0) {
      best = 2;
    } else {
      best = BestFilter(c, u, rowBytes, bpp, begin, end);
    }
    row[0] = uint8_t(best);
    Range& w = m.written[size_t(y)];
    ZeroOutside(row + 1, w.begin, w.end, begin, end);
    ApplyFilter(best, c, u, begin, end, bpp, row + 1);
    w = {begin, end};
    std::swap(m.prev, m.cur);
    std::swap(m.prevUsed, m.curUsed);
  }

  const size_t bound = libdeflate_zlib_compress_bound(m.c, m.raw.size());
  if (m.packedSize < bound) {
    m.packed.reset(new uint8_t[bound]);
    m.packedSize = bound;
  }
  const size_t n = libdeflate_zlib_compress(m.c, m.raw.data(), m.raw.size(), m.packed.get(), bound);
  if (n == 0) return false;

  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.reserve(n + 64);
  out.insert(out.end(), kSig, kSig + 8);
  uint8_t ihdr[13];
  const uint32_t w = uint32_t(img.Width), h = uint32_t(img.Height);
  const uint8_t hdr[13] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
                           uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h),
                           8, uint8_t(alpha ? 6 : 2), 0, 0, 0};
  std::memcpy(ihdr, hdr, 13);
  Chunk(out, "IHDR", ihdr, 13);
  Chunk(out, "IDAT", m.packed.get(), n);
  Chunk(out, "IEND", nullptr, 0);
  return true;
}
