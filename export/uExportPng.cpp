#include "uExportPng.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>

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
int BestFilter(const uint8_t* c, const uint8_t* u, size_t n, size_t bpp) {
  unsigned s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  for (size_t i = 0; i < bpp; ++i) {
    s0 += Mag(c[i]);
    s1 += Mag(c[i]);
    s2 += Mag(uint8_t(c[i] - u[i]));
    s3 += Mag(uint8_t(c[i] - (u[i] >> 1)));
    s4 += Mag(uint8_t(c[i] - u[i]));
  }
  const size_t step = 4 * bpp;
  for (size_t p = step; p + bpp <= n; p += step)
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

void ApplyFilter(int f, const uint8_t* c, const uint8_t* u, size_t n, size_t bpp, uint8_t* d) {
  switch (f) {
    case 0:
      std::memcpy(d, c, n);
      return;
    case 1:
      for (size_t i = 0; i < n; ++i) d[i] = uint8_t(c[i] - (i >= bpp ? c[i - bpp] : 0));
      return;
    case 2:
      for (size_t i = 0; i < n; ++i) d[i] = uint8_t(c[i] - u[i]);
      return;
    case 3:
      for (size_t i = 0; i < n; ++i) d[i] = uint8_t(c[i] - (((i >= bpp ? c[i - bpp] : 0) + u[i]) >> 1));
      return;
    default:
      for (size_t i = 0; i < n; ++i)
        d[i] = uint8_t(c[i] - (i >= bpp ? Paeth(c[i - bpp], u[i], u[i - bpp]) : u[i]));
  }
}

}  // namespace

struct TExportPngEncoder::Impl {
  libdeflate_compressor* c = nullptr;
  std::vector<uint8_t> raw;      // filtered rows with their filter bytes
  std::vector<uint8_t> prev, cur;
  std::vector<uint8_t> packed;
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
  m.raw.resize((rowBytes + 1) * size_t(img.Height));
  m.prev.assign(rowBytes, 0);
  m.cur.resize(rowBytes);

  for (int y = 0; y < img.Height; ++y) {
    const uint32_t* px = &img.Pixels[size_t(y) * size_t(img.Width)];
    uint8_t* d = m.cur.data();
    for (int x = 0; x < img.Width; ++x) {
      const uint32_t p = px[x];
      *d++ = uint8_t(p >> 16);
      *d++ = uint8_t(p >> 8);
      *d++ = uint8_t(p);
      if (alpha) *d++ = uint8_t(p >> 24);
    }
    const uint8_t* c = m.cur.data();
    const uint8_t* u = m.prev.data();
    uint8_t* row = &m.raw[size_t(y) * (rowBytes + 1)];
    // Rows of nothing and rows that repeat the one above are common in frames
    // (transparent margins, flat backgrounds); they need no search.
    int best;
    if (c[0] == 0 && std::memcmp(c, c + 1, rowBytes - 1) == 0) best = 0;
    else if (std::memcmp(c, u, rowBytes) == 0) best = 2;
    else best = BestFilter(c, u, rowBytes, bpp);
    row[0] = uint8_t(best);
    ApplyFilter(best, c, u, rowBytes, bpp, row + 1);
    m.prev.swap(m.cur);
  }

  m.packed.resize(libdeflate_zlib_compress_bound(m.c, m.raw.size()));
  const size_t n = libdeflate_zlib_compress(m.c, m.raw.data(), m.raw.size(), m.packed.data(),
                                            m.packed.size());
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
  Chunk(out, "IDAT", m.packed.data(), n);
  Chunk(out, "IEND", nullptr, 0);
  return true;
}
