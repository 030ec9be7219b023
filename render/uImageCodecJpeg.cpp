// JPEG through libjpeg. Its fatal errors arrive by longjmp into the frames below,
// which hold only plain data; buffers belong to the callers.
#include "uImageCodec.h"

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct TJpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool truncated;
};

void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// A file that ends early, or whose coded data stops before the image it claims
// is complete, decodes as grey filler with a warning; we refuse it instead, so
// a truncated file never passes for a good one.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
  if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER)) {
    err->truncated = true;
    (*cinfo->err->format_message)(cinfo, err->message);
  }
  if (level < 0) cinfo->err->num_warnings++;
}
void JpegOutputMessage(j_common_ptr) {}

void InitError(TJpegError& err) {
  jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegEmitMessage;
  err.mgr.output_message = JpegOutputMessage;
  err.message[0] = 0;
  err.truncated = false;
}

struct TJpegHeader {
  JDIMENSION width = 0, height = 0;
  int components = 0;
  // Every 8 x 8 block of every component costs at least one bit of Huffman
  // code, so the blocks bound the bytes a true file must hold.
  uint64_t blocks = 0;
  bool arithmetic = false;
};

bool JpegReadHeader(jpeg_decompress_struct* cinfo, TJpegError* err, const uint8_t* data,
                    size_t size, TJpegHeader* h) {
  if (setjmp(err->jump)) return false;
  jpeg_create_decompress(cinfo);
  // Progressive files keep every coefficient in memory; cap that instead of
  // letting a header claim gigabytes.
  cinfo->mem->max_memory_to_use = 1L << 30;
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  // Best speed, no smoothing: the settings the image loader always used.
  cinfo->dct_method = JDCT_IFAST;
  cinfo->do_fancy_upsampling = FALSE;
  cinfo->do_block_smoothing = FALSE;
  cinfo->out_color_space = cinfo->jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_calc_output_dimensions(cinfo);
  h->width = cinfo->output_width;
  h->height = cinfo->output_height;
  h->components = cinfo->output_components;
  for (int c = 0; c < cinfo->num_components; ++c)
    h->blocks += uint64_t(cinfo->comp_info[c].width_in_blocks) * cinfo->comp_info[c].height_in_blocks;
  h->arithmetic = cinfo->arith_code;
  return true;
}

bool JpegReadPixels(jpeg_decompress_struct* cinfo, TJpegError* err, uint8_t* row,
                    uint32_t* pixels) {
  if (setjmp(err->jump)) return false;
  jpeg_start_decompress(cinfo);
  const JDIMENSION w = cinfo->output_width;
  const int comps = cinfo->output_components;
  while (cinfo->output_scanline < cinfo->output_height && !err->truncated) {
    uint32_t* dst = pixels + size_t(cinfo->output_scanline) * w;
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(cinfo, rows, 1) != 1) break;
    for (JDIMENSION x = 0; x < w; ++x) {
      const uint8_t* p = row + size_t(x) * size_t(comps);
      const uint32_t r = p[0], g = comps == 3 ? p[1] : p[0], b = comps == 3 ? p[2] : p[0];
      dst[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  if (err->truncated || cinfo->output_scanline < cinfo->output_height) return false;
  jpeg_finish_decompress(cinfo);
  return !err->truncated;
}

bool JpegWriteAll(jpeg_compress_struct* cinfo, TJpegError* err, const TPixelImage* img,
                  int quality, bool grey, uint8_t* row, unsigned char** buf,
                  unsigned long* len) {
  if (setjmp(err->jump)) return false;
  jpeg_create_compress(cinfo);
  jpeg_mem_dest(cinfo, buf, len);
  cinfo->image_width = JDIMENSION(img->Width);
  cinfo->image_height = JDIMENSION(img->Height);
  cinfo->input_components = grey ? 1 : 3;
  cinfo->in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, std::clamp(quality, 0, 100), TRUE);
  cinfo->dct_method = JDCT_ISLOW;  // best quality
  cinfo->smoothing_factor = 0;
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < cinfo->image_height) {
    const uint32_t* src = &img->Pixels[size_t(cinfo->next_scanline) * size_t(img->Width)];
    for (int x = 0; x < img->Width; ++x) {
      const uint32_t c = src[x];
      if (grey) {
        row[x] = uint8_t(c);
      } else {
        row[size_t(x) * 3] = uint8_t(c >> 16);
        row[size_t(x) * 3 + 1] = uint8_t(c >> 8);
        row[size_t(x) * 3 + 2] = uint8_t(c);
      }
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(cinfo, rows, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, TPixelImage& out, std::string& reason,
                int* components) {
  out.Clear();
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
    reason = "not a JPEG file (no start-of-image marker)";
    return false;
  }
  jpeg_decompress_struct cinfo{};
  TJpegError err;
  InitError(err);
  cinfo.err = &err.mgr;
  TJpegHeader h;
  bool ok = JpegReadHeader(&cinfo, &err, data, size, &h);
  if (!ok) {
    reason = err.message;
  } else if (!h.arithmetic && h.width <= JDIMENSION(kMaxImageSide) &&
             h.height <= JDIMENSION(kMaxImageSide) && h.blocks / 8 > size) {
    // Checked before the pixels are allocated: a patched header must not cost
    // the memory of the size it claims.
    ok = false;
    reason = "JPEG data too short for a " + std::to_string(h.width) + " x " +
             std::to_string(h.height) + " image";
  } else if (ok = AllocatePixelImage(out, h.width, h.height, reason); ok) {
    std::vector<uint8_t> row;
    try {
      row.resize(size_t(h.width) * size_t(std::max(h.components, 3)));
    } catch (const std::bad_alloc&) {
      ok = false;
      reason = std::string(kNotEnoughMemory);
    }
    if (ok) {
      ok = JpegReadPixels(&cinfo, &err, row.data(), out.Pixels.data());
      if (!ok) reason = err.message[0] ? err.message : "damaged JPEG data";
    }
  }
  jpeg_destroy_decompress(&cinfo);
  if (!ok) {
    out.Clear();
    if (reason.empty()) reason = "damaged JPEG data";
    return false;
  }
  if (components) *components = h.components;
  return true;
}

bool EncodeJpeg(const TPixelImage& img, int quality, bool grey, std::vector<uint8_t>& out) {
  out.clear();
  if (img.Empty()) return false;
  std::vector<uint8_t> row(size_t(img.Width) * 3);
  jpeg_compress_struct cinfo{};
  TJpegError err;
  InitError(err);
  cinfo.err = &err.mgr;
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  const bool ok = JpegWriteAll(&cinfo, &err, &img, quality, grey, row.data(), &buf, &len);
  jpeg_destroy_compress(&cinfo);
  if (ok && buf) out.assign(buf, buf + len);
  std::free(buf);
  return ok && !out.empty();
}
