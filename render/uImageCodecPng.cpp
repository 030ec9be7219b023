// PNG through libpng. libpng reports errors by longjmp, so every function that
// calls it keeps its C++ objects in the caller's frame and only plain data in the
// frame that holds the jump buffer.
#include "uImageCodec.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct TPngReadSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

struct TPngErrorState {
  char message[160];
};

void PngRead(png_structp png, png_bytep dst, png_size_t n) {
  auto* src = static_cast<TPngReadSource*>(png_get_io_ptr(png));
  if (n > src->size - src->pos) png_error(png, "truncated PNG data");
  std::memcpy(dst, src->data + src->pos, n);
  src->pos += n;
}

void PngError(png_structp png, png_const_charp msg) {
  auto* err = static_cast<TPngErrorState*>(png_get_error_ptr(png));
  std::snprintf(err->message, sizeof err->message, "%s", msg ? msg : "PNG error");
  png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// What the header pass learns, and the stage the reader reached.
struct TPngHeader {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = -1;
};

// Stage 1: header and transforms. Only C data lives in this frame.
bool PngReadHeader(png_structp png, png_infop info, TPngHeader& h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  int interlace = 0;
  png_get_IHDR(png, info, &h.width, &h.height, &h.bitDepth, &h.colorType, &interlace, nullptr,
               nullptr);
  png_set_strip_16(png);
  png_set_packing(png);
  if (h.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  }
  if (h.colorType == PNG_COLOR_TYPE_GRAY || h.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    if (h.bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  png_set_bgr(png);  // bytes B, G, R, A = our little-endian 0xAARRGGBB
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) == size_t(h.width) * 4;
}

// Stage 2: the pixels, into rows the caller allocated.
bool PngReadRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  (void)info;
  return true;
}

struct TPngWriteSink {
  std::vector<uint8_t>* out;
  bool failed;
};
void PngWrite(png_structp png, png_bytep src, png_size_t n) {
  auto* sink = static_cast<TPngWriteSink*>(png_get_io_ptr(png));
  try {
    sink->out->insert(sink->out->end(), src, src + n);
  } catch (...) {
    sink->failed = true;
    png_error(png, "out of memory");
  }
}
void PngFlush(png_structp) {}

bool PngWriteAll(png_structp png, png_infop info, const TPixelImage& img, int level, bool alpha,
                 png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, png_uint_32(img.Width), png_uint_32(img.Height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, std::clamp(level, 0, 9));
  png_write_info(png, info);
  png_set_bgr(png);
  if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the fourth byte
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool PngCouldHoldItsImage(const uint8_t* data, size_t size, std::string& reason) {
  // The header is judged alone, before libpng reads further chunks, so the
  // reason names the size even when the rest of the file is missing.
  if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return true;  // libpng says why
  const png_uint_32 w = png_get_uint_32(data + 16), h = png_get_uint_32(data + 20);
  if (w > png_uint_32(kMaxImageSide) || h > png_uint_32(kMaxImageSide)) {
    TPixelImage none;
    AllocatePixelImage(none, w, h, reason);
    return false;
  }
  if (size < 26) return true;
  const int depth = data[24];
  int channels = 1;
  switch (data[25]) {
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: break;
  }
  // Each row is a filter byte and its packed samples (fewer than interlaced
  // passes take, so the bound stays on the safe side).
  const uint64_t raw = uint64_t(h) * (1 + (uint64_t(w) * channels * depth + 7) / 8);
  if (raw / 1032 > size) {
    reason = "PNG data too short for a " + std::to_string(w) + " x " + std::to_string(h) + " image";
    return false;
  }
  return true;
}

bool DecodePng(const uint8_t* data, size_t size, TPixelImage& out, std::string& reason,
               TPngInfo* pinfo) {
  out.Clear();
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    reason = "not a PNG file (bad signature)";
    return false;
  }
  if (!PngCouldHoldItsImage(data, size, reason)) return false;
  TPngErrorState err{};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    reason = "cannot set up the PNG decoder";
    return false;
  }
  TPngReadSource src{data, size, 0};
  png_set_read_fn(png, &src, PngRead);
  png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_DEFAULT);

  TPngHeader h;
  bool ok = PngReadHeader(png, info, h);
  if (!ok && !err.message[0]) std::snprintf(err.message, sizeof err.message, "unexpected PNG layout");
  if (ok) ok = AllocatePixelImage(out, h.width, h.height, reason);
  else reason = err.message;
  if (ok) {
    std::vector<png_bytep> rows(size_t(out.Height));
    for (int y = 0; y < out.Height; ++y)
      rows[size_t(y)] = reinterpret_cast<png_bytep>(&out.Pixels[size_t(y) * size_t(out.Width)]);
    ok = PngReadRows(png, info, rows.data());
    if (!ok) reason = err.message;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    out.Clear();
    if (reason.empty()) reason = "damaged PNG data";
    return false;
  }
  // Grey and RGB with a tRNS colour load opaque; the filler already gave them 255.
  if (pinfo) {
    pinfo->ColorType = h.colorType;
    pinfo->BitDepth = h.bitDepth;
  }
  return true;
}

bool EncodePng(const TPixelImage& img, int level, bool alpha, std::vector<uint8_t>& out) {
  out.clear();
  if (img.Empty()) return false;
  TPngErrorState err{};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  TPngWriteSink sink{&out, false};
  png_set_write_fn(png, &sink, PngWrite, PngFlush);
  std::vector<png_bytep> rows(size_t(img.Height));
  for (int y = 0; y < img.Height; ++y)
    rows[size_t(y)] = reinterpret_cast<png_bytep>(
        const_cast<uint32_t*>(&img.Pixels[size_t(y) * size_t(img.Width)]));
  const bool ok = PngWriteAll(png, info, img, level, alpha, rows.data()) && !sink.failed;
  png_destroy_write_struct(&png, &info);
  if (!ok) out.clear();
  return ok;
}
