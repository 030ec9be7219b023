// Image file codecs on a plain pixel buffer: BMP (our own), PNG (libpng), JPEG
// (libjpeg), and the two containers built on them (striped PNG ".dpng" and the
// colour-plus-alpha ".argb"). Nothing here knows about surfaces; the image class
// copies the buffer into one.
//
// Every decoder answers false with an empty image and a reason on bad input; none
// of them throws, and none allocates more than the size limit below allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Pixels 0xAARRGGBB, rows top-down, no padding.
struct TPixelImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Pixels;

  bool Empty() const { return Pixels.empty(); }
  uint32_t& At(int x, int y) { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
  uint32_t At(int x, int y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
  void Clear() { Width = Height = 0; Pixels.clear(); Pixels.shrink_to_fit(); }
};

// Largest side any decoder accepts; anything beyond is refused before allocating.
constexpr int kMaxImageSide = 16384;

// Checks a claimed size against the limit and sizes `img` (pixels zero). False with
// a reason when the size is empty, too large, or the memory cannot be had.
bool AllocatePixelImage(TPixelImage& img, long long width, long long height, std::string& reason);
// How every decoder's reason begins when the pixels could not be allocated.
inline constexpr std::string_view kNotEnoughMemory = "not enough memory";

// Runs independent tasks and returns when all have finished. The default runs them
// in order on the calling thread; the image class passes one that uses the worker pool.
using TTaskRunner = std::function<void(std::vector<std::function<void()>>& tasks)>;
void RunTasksInOrder(std::vector<std::function<void()>>& tasks);

// ---- BMP -------------------------------------------------------------------
// Reads 1, 4, 8, 16, 24 and 32 bits, uncompressed or with bit fields, top-down and
// bottom-up. Only a 32-bit file keeps its stored alpha byte (or the channel its
// alpha mask names); every other depth loads opaque.
bool DecodeBmp(const uint8_t* data, size_t size, TPixelImage& out, std::string& reason);
// bits = 8 (grey palette, alpha dropped), 24 (alpha dropped) or 32 (alpha kept).
bool EncodeBmp(const TPixelImage& img, int bits, std::vector<uint8_t>& out);
// What EncodeBmp writes before the rows of a width x height image (with the grey
// palette at 8 bits); the rows follow bottom-up, each padded to 4 bytes. At 32
// bits a row is the image row's words as they lie in memory. False for an empty
// size, another depth, or a file beyond 4 GB.
bool EncodeBmpHeader(int width, int height, int bits, std::vector<uint8_t>& out);

// ---- PNG -------------------------------------------------------------------
struct TPngInfo {
  int ColorType = -1;  // as stored in the header (0, 2, 3, 4, 6)
  int BitDepth = 0;
};
// Every colour type and depth is decoded to 8-bit RGBA (16 bits are stripped,
// 1/2/4 bits expanded). Only a palette image takes its transparency from tRNS;
// grey and RGB load opaque, grey-alpha and RGBA keep their alpha.
// Whether a PNG of `size` bytes could hold the pixels its header claims:
// deflate packs at most 1032 bytes into one, so fewer bytes than the rows
// need over that are a header that lies. False with a reason.
bool PngCouldHoldItsImage(const uint8_t* data, size_t size, std::string& reason);
bool DecodePng(const uint8_t* data, size_t size, TPixelImage& out, std::string& reason,
               TPngInfo* info = nullptr);
// level 0 (store) to 9 (smallest); alpha false writes RGB.
bool EncodePng(const TPixelImage& img, int level, bool alpha, std::vector<uint8_t>& out);

// ---- JPEG ------------------------------------------------------------------
// Decodes baseline and progressive files to opaque RGB; a grey file gives R = G = B.
// `components` (when given) receives 1 for grey output, 3 for colour.
bool DecodeJpeg(const uint8_t* data, size_t size, TPixelImage& out, std::string& reason,
                int* components = nullptr);
// quality 0 to 100, baseline, not progressive; grey writes one component
// (the blue channel, which is what the alpha planes of ".argb" carry).
bool EncodeJpeg(const TPixelImage& img, int quality, bool grey, std::vector<uint8_t>& out);

// ---- Containers --------------------------------------------------------------
// The PNG reader of ".png"/".dpng" files: a "DPNG" striped container or one PNG.
bool DecodePngOrDpng(const uint8_t* data, size_t size, TPixelImage& out, std::string& reason,
                     const TTaskRunner& run = RunTasksInOrder);
// Writes `img` as a version-1 DPNG with bands of `stripHeight` rows.
bool EncodeDpng(const TPixelImage& img, int stripHeight, int level, std::vector<uint8_t>& out);

enum TARGBSaveType : uint8_t { stBMP, stPNG, stJPEG, stJPEG_PNG, stPNG_JPEG };
bool DecodeArgb(const uint8_t* data, size_t size, TPixelImage& out, std::string& reason,
                const TTaskRunner& run = RunTasksInOrder);
bool EncodeArgb(const TPixelImage& img, TARGBSaveType type, int quality, int level,
                std::vector<uint8_t>& out);

// ---- Reporting ---------------------------------------------------------------
// The render layer shows no windows. The one message it must bring to the user (a
// JPEG it cannot read) goes through this hook, which the program connects to its
// host; unset, the message is dropped. The text is UTF-8.
using TRenderMessageHook = void (*)(const std::string& text);
void SetRenderMessageHook(TRenderMessageHook hook);
void RenderMessage(const std::string& text);
