/*
 * Computes SHA-256 with nettle: each entry point starts a context and feeds it bytes, then Digest
 * closes it and Hex spells the result. Only the file variant can report failure.
 */
#include "uExportHash.h"

#include <nettle/sha2.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::string Hex(const uint8_t* d, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    // High half first: 0xa7 becomes "a", then "7".
    s[2 * i] = digits[d[i] >> 4];
    s[2 * i + 1] = digits[d[i] & 15];
  }
  return s;
}

std::string Digest(sha256_ctx& c) {
  uint8_t d[SHA256_DIGEST_SIZE];
  sha256_digest(&c, sizeof d, d);
  return Hex(d, sizeof d);
}

}  // namespace

std::string Sha256Hex(const void* data, size_t size) {
  sha256_ctx c;
  sha256_init(&c);
  sha256_update(&c, size, static_cast<const uint8_t*>(data));
  return Digest(c);
}

std::string Sha256Pixels(const TPixelImage& img) {
  sha256_ctx c;
  sha256_init(&c);
  // Hashing the size first keeps a 2 x 8 and a 4 x 4 image with the same pixel words apart.
  const uint32_t size[2] = {uint32_t(img.Width), uint32_t(img.Height)};
  sha256_update(&c, sizeof size, reinterpret_cast<const uint8_t*>(size));
  sha256_update(&c, img.Pixels.size() * sizeof(uint32_t), reinterpret_cast<const uint8_t*>(img.Pixels.data()));
  return Digest(c);
}

bool Sha256File(const std::string& path, std::string& hex, std::string& reason) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    reason = std::strerror(errno);
    return false;
  }
  sha256_ctx c;
  sha256_init(&c);
  std::vector<uint8_t> buf(size_t(1) << 16);
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) sha256_update(&c, n, buf.data());
  const bool failed = std::ferror(f);
  // Taken before fclose, which may change errno itself; on failure hex stays as the caller passed
  // it.
  if (failed) reason = std::strerror(errno);
  std::fclose(f);
  if (failed) return false;
  hex = Digest(c);
  return true;
}
