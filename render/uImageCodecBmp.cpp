// Our own BMP reader and writer, plus the helpers every codec shares.
#include "uImageCodec.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {

// Turns BMP bytes into a top-down pixel image and back, and holds the allocation, task and message
// helpers the codecs share. Decoding checks header, depth, compression, masks and data length in
// that order, and allocates pixels only once the file is known to hold them all. Encoding writes
// the header first and appends the rows bottom-up. Multi-byte header fields pass through small
// little-endian helpers. Failures are reported by a false result, with a reason text when decoding
// or allocating.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Building the word from bytes works at any alignment, which matters because the header fields
// start at offset 10 or 14. The casts keep the top byte's shift out of signed arithmetic.
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
// Low half first, which together with Put16 gives little-endian order on any machine.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// One channel described by a bit mask, scaled to 0..255.
struct TMaskChannel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // Finds the lowest set bit, then the length of the run of ones above it: 0x07E0 gives shift 5
  // and bits 6. A zero mask must leave early, since the search for a set bit would not end.
  explicit TMaskChannel(uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  // Masks must be one run of bits; anything else is a damaged header.
  bool Contiguous() const {
    if (!mask) return true;
    // Computed in 64 bits so that a run of 32 ones does not overflow. For 0x0F0F the run found is
    // 0x000F, which differs from the mask.
    uint64_t run = ((uint64_t(1) << bits) - 1) << shift;
    return run == mask;
  }
  // Returns `absent` for a channel without a mask, which is how missing alpha becomes 255 and
  // missing colour 0.
  uint32_t Get(uint32_t word, uint32_t absent) const {
    if (!bits) return absent;
    uint32_t v = (word & mask) >> shift;
    // Wide channels keep their top eight bits. Narrow ones are scaled with rounding so that full
    // scale reaches 255: a 5-bit 16 gives (16 * 255 + 15) / 31 = 132.
    if (bits >= 8) return v >> (bits - 8);
    return (v * 255u + ((1u << bits) - 1) / 2) / ((1u << bits) - 1);
  }
};

constexpr uint32_t kBiRgb = 0, kBiBitfields = 3, kBiAlphaBitfields = 6;

}  // namespace

// ---- shared helpers ------------------------------------------------------------

bool AllocatePixelImage(TPixelImage& img, long long width, long long height, std::string& reason) {
  // Clearing first means every failure leaves an empty image. Width and Height are set only after
  // the pixels exist, so they never describe a missing buffer.
  img.Clear();
  if (width <= 0 || height <= 0) {
    reason = "empty image (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    return false;
  }
  if (width > kMaxImageSide || height > kMaxImageSide) {
    reason = "image too large (" + std::to_string(width) + " x " + std::to_string(height) +
             ", at most " + std::to_string(kMaxImageSide) + " per side)";
    return false;
  }
  try {
    img.Pixels.assign(size_t(width) * size_t(height), 0u);
  } catch (const std::bad_alloc&) {
    reason = std::string(kNotEnoughMemory) + " for " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels";
    img.Clear();
    return false;
  }
  img.Width = int(width);
  img.Height = int(height);
  return true;
}

void RunTasksInOrder(std::vector<std::function<void()>>& tasks) {
  // A task that throws ends the run, and the tasks after it are not started.
  for (auto& t : tasks) t();
}

namespace {
std::atomic<TRenderMessageHook> g_hook{nullptr};
}
void SetRenderMessageHook(TRenderMessageHook hook) { g_hook = hook; }
void RenderMessage(const std::string& text) {
  // The hook is read once, so another thread clearing it between the test and the call cannot lead
  // to a null call.
  if (TRenderMessageHook hook = g_hook.load()) hook(text);
}

// ---- BMP ----------------------------------------------------------------------

bool DecodeBmp(const uint8_t* data, size_t size, TPixelImage& out, std::string& reason) {
  out.Clear();
  // The length test comes first, so the signature bytes are read only when they exist. 26 bytes is
  // the file header plus the smallest info header.
  if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M') {
    reason = size < 26 ? "file too short for a BMP header" : "not a BMP file (no \"BM\" signature)";
    return false;
  }
  const uint32_t pixelOffset = Get32(data + 10);
  const uint8_t* ih = data + 14;
  const uint32_t headerSize = Get32(ih);
  const bool core = headerSize == 12;
  if (!core && (headerSize < 40 || headerSize > 1024)) {
    reason = "unsupported BMP header size " + std::to_string(headerSize);
    return false;
  }
  // From here on every field of the declared header can be read without further length checks.
  if (14 + size_t(headerSize) > size) {
    reason = "truncated BMP header";
    return false;
  }
  long long width, height;
  int bits;
  uint32_t compression = kBiRgb, colorsUsed = 0;
  if (core) {
    width = Get16(ih + 4);
    // The short header stores an unsigned width, but its height is read as signed so that a
    // negative one means top-down here too.
    height = int16_t(Get16(ih + 6));
    bits = Get16(ih + 10);
  } else {
    width = int32_t(Get32(ih + 4));
    height = int32_t(Get32(ih + 8));
    bits = Get16(ih + 14);
    compression = Get32(ih + 16);
    colorsUsed = Get32(ih + 32);
  }
  const bool topDown = height < 0;
  // Height is a long long, so negating even the lowest 32-bit value does not overflow.
  if (topDown) height = -height;

  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    reason = "unsupported BMP bit depth " + std::to_string(bits);
    return false;
  }
  const bool bitfields = compression == kBiBitfields || compression == kBiAlphaBitfields;
  // Run-length compression is refused, and bit fields pass only at 16 or 32 bits.
  if (compression != kBiRgb && !(bitfields && (bits == 16 || bits == 32))) {
    reason = "unsupported BMP compression " + std::to_string(compression) + " at " +
             std::to_string(bits) + " bits";
    return false;
  }

  // Masks: in the V2+ header fields, or right after a 40-byte header.
  uint32_t rMask = 0, gMask = 0, bMask = 0, aMask = 0;
  bool alphaByte = false;  // a plain 32-bit file keeps its fourth byte as alpha
  if (bitfields) {
    // One offset serves both layouts: longer headers keep their masks 40 bytes in, exactly where
    // they follow a 40-byte header. A fourth mask taken from a header of 56 bytes or more ends at
    // byte 70, which the header length check already covers.
    const size_t maskAt = 14 + 40;
    const size_t maskCount = compression == kBiAlphaBitfields ? 4 : 3;
    if (maskAt + 4 * maskCount > size) {
      reason = "truncated BMP bit fields";
      return false;
    }
    rMask = Get32(data + maskAt);
    gMask = Get32(data + maskAt + 4);
    bMask = Get32(data + maskAt + 8);
    // Like every depth below 32 bits, a 16-bit file loads opaque whatever its alpha mask.
    if (bits == 32 && (maskCount == 4 || headerSize >= 56)) aMask = Get32(data + maskAt + 12);
  } else if (bits == 16) {
    // Without bit fields, 16-bit pixels are five bits per channel with the top bit unused.
    rMask = 0x7C00, gMask = 0x03E0, bMask = 0x001F;
  } else if (bits == 32) {
    alphaByte = true;
  }
  const TMaskChannel rc(rMask), gc(gMask), bc(bMask), ac(aMask);
  // TMaskChannel::Get shifts and scales by the run length alone, so a mask with gaps would give
  // wrong values.
  if (!rc.Contiguous() || !gc.Contiguous() || !bc.Contiguous() || !ac.Contiguous()) {
    reason = "BMP bit field masks are not contiguous";
    return false;
  }

  // Palette.
  std::vector<uint32_t> palette;
  if (bits <= 8) {
    const uint32_t maxColors = 1u << bits;
    uint32_t count = colorsUsed == 0 || colorsUsed > maxColors ? maxColors : colorsUsed;
    const size_t entry = core ? 3 : 4;
    const size_t at = 14 + size_t(headerSize);
    // A short palette is common in files that leave the unused entries out.
    const size_t room = pixelOffset > at ? (std::min<size_t>(pixelOffset, size) - at) / entry : 0;
    count = uint32_t(std::min<size_t>(count, room));
    // The table always has the full 2, 16 or 256 entries, so no pixel index can fall outside it;
    // entries the file lacks are opaque black.
    palette.assign(maxColors, 0xFF000000u);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* p = data + at + i * entry;
      palette[i] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
  }

  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
    TPixelImage probe;  // only for the reason text
    // The size is already known to be out of range, so this call fails before allocating and only
    // fills in the reason.
    AllocatePixelImage(probe, width, height, reason);
    return false;
  }
  // Rows are padded to 4 bytes: 3 pixels at 24 bits use 9 bytes but take 12.
  const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
  const size_t rowBytes = (size_t(width) * bits + 7) / 8;
  // The last row may lack its padding, so two such rows need 12 + 9 = 21 bytes. The offset is
  // tested first because the unsigned subtraction would otherwise wrap.
  if (pixelOffset > size || size - pixelOffset < stride * size_t(height - 1) + rowBytes) {
    reason = "truncated BMP pixel data (" + std::to_string(size) + " bytes for " +
             std::to_string(width) + " x " + std::to_string(height) + " at " +
             std::to_string(bits) + " bits)";
    return false;
  }
  if (!AllocatePixelImage(out, width, height, reason)) return false;

  for (int y = 0; y < out.Height; ++y) {
    const size_t fileRow = topDown ? size_t(y) : size_t(out.Height - 1 - y);
    const uint8_t* row = data + pixelOffset + fileRow * stride;
    uint32_t* dst = &out.Pixels[size_t(y) * size_t(out.Width)];
    for (int x = 0; x < out.Width; ++x) {
      uint32_t c;
      // Packed pixels start at the high end of each byte: at 1 bit, x = 10 is bit 5 of byte 1; at
      // 4 bits, an even x is the high half.
      switch (bits) {
        case 1: c = palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: c = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
        case 8: c = palette[row[x]]; break;
        case 24: {
          const uint8_t* p = row + size_t(x) * 3;
          c = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
          break;
        }
        default: {
          const uint32_t w = bits == 16 ? Get16(row + size_t(x) * 2) : Get32(row + size_t(x) * 4);
          if (alphaByte) {
            c = w;
          } else {
            c = (ac.Get(w, 255) << 24) | (rc.Get(w, 0) << 16) | (gc.Get(w, 0) << 8) | bc.Get(w, 0);
          }
          break;
        }
      }
      dst[x] = c;
    }
  }
  return true;
}

bool EncodeBmpHeader(int width, int height, int bits, std::vector<uint8_t>& out) {
  out.clear();
  if (width < 1 || height < 1 || (bits != 8 && bits != 24 && bits != 32)) return false;
  const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
  const uint32_t paletteBytes = bits == 8 ? 256 * 4 : 0;
  const uint32_t offset = 14 + 40 + paletteBytes;
  // Summed in 64 bits, because the file size field holds only 32 and a larger total has to be
  // refused, not cut off.
  const uint64_t total = offset + uint64_t(stride) * uint64_t(height);
  if (total > 0xFFFFFFFFull) return false;
  out.push_back('B');
  out.push_back('M');
  Put32(out, uint32_t(total));
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, uint32_t(width));
  Put32(out, uint32_t(height));  // bottom-up
  // The number of colour planes, which is 1 in every BMP.
  Put16(out, 1);
  Put16(out, uint32_t(bits));
  Put32(out, kBiRgb);
  Put32(out, uint32_t(stride * size_t(height)));
  // The field counts pixels per metre: 72 / 0.0254 is about 2835.
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, bits == 8 ? 256 : 0);
  Put32(out, 0);
  // Entry i is the grey level i, so the 8-bit rows can store brightness directly as the index.
  if (bits == 8)
    for (uint32_t i = 0; i < 256; ++i) Put32(out, (i << 16) | (i << 8) | i);
  return true;
}

bool EncodeBmp(const TPixelImage& img, int bits, std::vector<uint8_t>& out) {
  if (img.Empty() || !EncodeBmpHeader(img.Width, img.Height, bits, out)) {
    out.clear();
    return false;
  }
  // Has to be the same formula as in EncodeBmpHeader, whose size fields already count on it.
  const size_t stride = ((size_t(img.Width) * bits + 31) / 32) * 4;
  const size_t header = out.size();
  // Zero filling also sets the padding bytes, which the loops below never write.
  out.resize(header + stride * size_t(img.Height), 0);
  uint8_t* d = out.data() + header;
  for (int y = img.Height - 1; y >= 0; --y, d += stride) {
    const uint32_t* row = &img.Pixels[size_t(y) * size_t(img.Width)];
    if (bits == 32) {
      // Words 0xAARRGGBB are the bytes B, G, R, A in memory, as the file stores them.
      std::memcpy(d, row, size_t(img.Width) * 4);
      continue;
    }
    for (int x = 0; x < img.Width; ++x) {
      const uint32_t c = row[x];
      const uint8_t b = uint8_t(c), g = uint8_t(c >> 8), r = uint8_t(c >> 16);
      // The weights sum to 1000, so white stays 255, and pure red gives (76245 + 500) / 1000 = 76.
      if (bits == 8) {
        // ITU-R BT.601 luma, rounded.
        d[x] = uint8_t((r * 299u + g * 587u + b * 114u + 500u) / 1000u);
      } else {
        d[3 * x] = b;
        d[3 * x + 1] = g;
        d[3 * x + 2] = r;
      }
    }
  }
  return true;
}
