// The two containers: striped PNG ("DPNG") and colour-plus-alpha (".argb").
#include "uImageCodec.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Unpacks and builds two wrapper formats whose payloads are complete images, handing each payload
// to the PNG, JPEG or BMP codec. For a striped file the strip records are gathered first, weighed
// against the claimed height, and only then is the image allocated and drawn. An ".argb" file
// yields either one finished image or a colour and an alpha image that are merged pixel by pixel.
// Decoding work goes to the caller's runner as tasks that refer to local variables and report into
// separate slots, so the runner must finish them all before it returns.
int32_t GetI32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                 (uint32_t(p[3]) << 24));
}
void PutI32(std::vector<uint8_t>& v, int32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(uint32_t(x) >> (8 * i)));
}

// Alpha is zero, so cleared rows are fully transparent with grey underneath.
constexpr uint32_t kClearColor = 0x00888888u;

// One strip record. `png` points into the caller's file bytes and is null when the strip has no
// payload; `h` is the declared band height, which may differ from the height of the PNG.
struct TStrip {
  int x, y, h;
  const uint8_t* png;
  size_t pngSize;
  bool clear;
};

// Copies `src` into `dst` at (x, y), clipped to the image and to the rows
// [bandTop, bandEnd) the strip declares, so strips with disjoint bands never
// write the same row.
void Blit(TPixelImage& dst, const TPixelImage& src, int x, int y, long long bandTop,
          long long bandEnd) {
  // The positions come from the file, so the sums are made in 64 bits. With x = -2, a source 10
  // wide and a target 6 wide, columns 0 to 5 are filled from source column 2 onwards.
  const long long x0 = std::max(0, x), x1 = std::min<long long>(dst.Width, (long long)x + src.Width);
  const long long y0 = std::max<long long>({0, y, bandTop});
  const long long y1 = std::min<long long>({dst.Height, (long long)y + src.Height, bandEnd});
  // A negative width would turn into a huge byte count in memcpy. An empty row range needs no
  // test, since the loop then does not run.
  if (x0 >= x1) return;
  for (long long yy = y0; yy < y1; ++yy)
    std::memcpy(&dst.At(int(x0), int(yy)),
                &src.Pixels[size_t(yy - y) * size_t(src.Width) + size_t(x0 - x)], size_t(x1 - x0) * 4);
}

bool DecodeDpngBody(const uint8_t* data, size_t size, TPixelImage& out, std::string& reason,
                    const TTaskRunner& run) {
  if (size < 20) {
    reason = "truncated DPNG header";
    return false;
  }
  const int32_t version = GetI32(data + 4);
  if (version > 1) {
    reason = "unsupported DPNG version " + std::to_string(version);
    return false;
  }
  // Clear strips fill whole rows from 28 bytes each, so the claimed area is
  // held to what PNG data of this size could inflate to (deflate stays under
  // 1032:1), beyond a small image made of nothing but clear bands.
  const int32_t width = GetI32(data + 12), height = GetI32(data + 16);
  if (width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide) {
    const uint64_t area = uint64_t(width) * uint64_t(height);
    constexpr uint64_t kFreeArea = uint64_t(1) << 20;
    if (area > kFreeArea && area * 4 / 1032 > size) {
      reason = "DPNG data too short for a " + std::to_string(width) + " x " + std::to_string(height) + " image";
      return false;
    }
  }
  const int32_t count = GetI32(data + 8);
  // Strips are gathered from the bytes actually present, never from the count alone.
  std::vector<TStrip> strips;
  size_t pos = 20;
  for (int32_t i = 0; i < count; ++i) {
    if (size - pos < 28) {
      reason = "truncated DPNG strip header " + std::to_string(i);
      return false;
    }
    const uint8_t* sh = data + pos;
    const int32_t len = GetI32(sh + 16);
    pos += 28;
    TStrip s{GetI32(sh), GetI32(sh + 4), GetI32(sh + 12), nullptr, 0, sh[20] == 1};
    if (len > 0) {
      if (size_t(len) > size - pos) {
        reason = "truncated DPNG strip " + std::to_string(i);
        return false;
      }
      s.png = data + pos;
      s.pngSize = size_t(len);
      pos += size_t(len);
    }
    strips.push_back(s);
  }
  // Rows that no strip draws stay zero, but they are made from nothing: a
  // header that claims far more rows than its strips draw (more untouched rows
  // than drawn ones, beyond a small allowance) is refused before the pixels
  // are allocated. A strip draws when it clears its band or carries a PNG that
  // could hold its own size.
  {
    std::vector<std::pair<long long, long long>> bands;
    for (const TStrip& s : strips) {
      std::string why;
      if (s.clear || (s.png && PngCouldHoldItsImage(s.png, s.pngSize, why)))
        bands.emplace_back(std::max(0, s.y), std::min<long long>(height, (long long)s.y + std::max(s.h, 0)));
    }
    std::sort(bands.begin(), bands.end());
    long long drawn = 0, reached = 0;
    for (const auto& [top, end] : bands) {
      const long long from = std::max(top, reached);
      if (end > from) drawn += end - from;
      reached = std::max(reached, end);
    }
    constexpr long long kUntouchedAllowance = 64;
    if (height > 0 && height - drawn > drawn + kUntouchedAllowance) {
      reason = "DPNG strips draw " + std::to_string(drawn) + " of the " + std::to_string(height) +
               " rows the header claims";
      return false;
    }
  }
  if (!AllocatePixelImage(out, width, height, reason)) return false;

  std::vector<std::string> failures(strips.size());
  auto work = [&](size_t i) {
    const TStrip& s = strips[i];
    if (s.clear) {
      const long long y0 = std::max<long long>(0, s.y);
      const long long y1 = std::min<long long>(out.Height, (long long)s.y + s.h);
      for (long long y = y0; y < y1; ++y)
        std::fill_n(&out.At(0, int(y)), size_t(out.Width), kClearColor);
    }
    if (!s.png) return;
    // A worker pool swallows exceptions, so none may leave a task unreported.
    try {
      TPixelImage part;
      std::string why;
      if (!DecodePng(s.png, s.pngSize, part, why))
        failures[i] = "DPNG strip " + std::to_string(i) + ": " + why;
      else
        Blit(out, part, s.x, s.y, s.y, (long long)s.y + s.h);
    } catch (const std::exception& e) {
      failures[i] = "DPNG strip " + std::to_string(i) + ": " + e.what();
    }
  };

  // Parallel only when no two strips can touch the same row: a damaged file with
  // overlapping strips is then read in order instead of racing.
  bool disjoint = true;
  {
    std::vector<std::pair<long long, long long>> bands;
    for (const TStrip& s : strips) bands.emplace_back(s.y, (long long)s.y + std::max(s.h, 0));
    std::sort(bands.begin(), bands.end());
    for (size_t i = 1; i < bands.size(); ++i)
      if (bands[i].first < bands[i - 1].second) disjoint = false;
  }
  std::vector<std::function<void()>> tasks;
  for (size_t i = 0; i < strips.size(); ++i) tasks.push_back([&work, i] { work(i); });
  if (disjoint && tasks.size() > 1) run(tasks);
  else RunTasksInOrder(tasks);

  for (const std::string& f : failures)
    if (!f.empty()) {
      reason = f;
      out.Clear();
      return false;
    }
  return true;
}

}  // namespace

bool DecodePngOrDpng(const uint8_t* data, size_t size, TPixelImage& out, std::string& reason,
                     const TTaskRunner& run) {
  out.Clear();
  if (size >= 4 && std::memcmp(data, "DPNG", 4) == 0) return DecodeDpngBody(data, size, out, reason, run);
  return DecodePng(data, size, out, reason);
}

bool EncodeDpng(const TPixelImage& img, int stripHeight, int level, std::vector<uint8_t>& out) {
  out.clear();
  if (img.Empty() || stripHeight < 1) return false;
  // Rounds up: 100 rows in strips of 32 give 131 / 32 = 4 strips, the last with 4 rows.
  const int count = (img.Height + stripHeight - 1) / stripHeight;
  out.insert(out.end(), {'D', 'P', 'N', 'G'});
  PutI32(out, 1);
  PutI32(out, count);
  PutI32(out, img.Width);
  PutI32(out, img.Height);
  for (int y = 0; y < img.Height; y += stripHeight) {
    TPixelImage strip;
    strip.Width = img.Width;
    strip.Height = std::min(stripHeight, img.Height - y);
    strip.Pixels.assign(img.Pixels.begin() + ptrdiff_t(size_t(y) * size_t(img.Width)),
                        img.Pixels.begin() + ptrdiff_t(size_t(y + strip.Height) * size_t(img.Width)));
    std::vector<uint8_t> png;
    if (!EncodePng(strip, level, true, png)) return false;
    // Five 4-byte fields and the 8 bytes after them form the 28-byte record that DecodeDpngBody
    // steps over.
    PutI32(out, 0);
    PutI32(out, y);
    PutI32(out, strip.Width);
    PutI32(out, strip.Height);
    PutI32(out, int32_t(png.size()));
    out.insert(out.end(), 8, 0);  // clear flag and 7 reserved bytes
    out.insert(out.end(), png.begin(), png.end());
  }
  return true;
}

// ---- ".argb" --------------------------------------------------------------------

namespace {

constexpr char kArgbSignature[] = "ARGBSaveData1";
// The signature field of 16 bytes, one type byte and two 4-byte lengths.
constexpr size_t kArgbHeader = 25;

// RgbPng demands a plain PNG of colour type 2, while AnyPng takes every colour type and striped
// files too.
enum class TPart { Jpeg, RgbPng, AnyPng, Bmp };

// Decodes one part and checks the form the container requires of it.
bool DecodePart(const uint8_t* data, size_t size, TPart kind, bool alphaPart, TPixelImage& out,
                std::string& reason, const TTaskRunner& run) {
  const char* name = alphaPart ? "alpha part" : "colour part";
  bool ok = false;
  switch (kind) {
    case TPart::Bmp: ok = DecodeBmp(data, size, out, reason); break;
    case TPart::AnyPng: ok = DecodePngOrDpng(data, size, out, reason, run); break;
    case TPart::RgbPng: {
      TPngInfo info;
      ok = DecodePng(data, size, out, reason, &info);
      // The colour type is known only after decoding, so a PNG of the wrong form is rejected here
      // although its pixels were read.
      if (ok && info.ColorType != 2) {
        reason = "PNG is not RGB (colour type " + std::to_string(info.ColorType) + ")";
        ok = false;
      }
      break;
    }
    case TPart::Jpeg: {
      int comps = 0;
      ok = DecodeJpeg(data, size, out, reason, &comps);
      // A greyscale JPEG is acceptable as alpha but not as colour.
      if (ok && !alphaPart && comps != 3) {
        reason = "JPEG colour part is not 24-bit colour";
        ok = false;
      }
      break;
    }
  }
  // Common exit for decoder errors and wrong forms: the reason gains the name of the part, and
  // pixels already decoded are dropped.
  if (!ok) {
    reason = std::string(name) + ": " + reason;
    out.Clear();
  }
  return ok;
}

}  // namespace

bool DecodeArgb(const uint8_t* data, size_t size, TPixelImage& out, std::string& reason,
                const TTaskRunner& run) {
  out.Clear();
  // This test also ensures that the 16 signature bytes read below exist.
  if (size < kArgbHeader) {
    reason = "truncated ARGB header";
    return false;
  }
  // The signature is the text before the first NUL, compared without case.
  const size_t textLen = strnlen(reinterpret_cast<const char*>(data), 16);
  // The length must match exactly, so a longer text that merely begins with the signature fails.
  // sizeof counts the closing NUL, hence the minus one.
  bool signature = textLen == sizeof kArgbSignature - 1;
  for (size_t i = 0; signature && i < textLen; ++i)
    signature = std::tolower(data[i]) == std::tolower(uint8_t(kArgbSignature[i]));
  if (!signature) {
    reason = "not an ARGB file (bad signature)";
    return false;
  }
  const uint8_t type = data[16];
  const int32_t len1 = GetI32(data + 17), len2 = GetI32(data + 21);
  const size_t room = size - kArgbHeader;
  // The second length is compared with what the first leaves over, so the two are never added and
  // cannot overflow.
  if (len1 < 0 || len2 < 0 || size_t(len1) > room || size_t(len2) > room - size_t(len1)) {
    reason = "ARGB part lengths exceed the file";
    return false;
  }
  const uint8_t* part1 = data + kArgbHeader;
  const uint8_t* part2 = part1 + len1;

  TPart colour, alpha;
  switch (type) {
    // These two types hold a single image with its own alpha; the second part is not decoded. With
    // no outer tasks here, the caller's runner can be passed on for the strips of a DPNG.
    case stBMP: return DecodePart(part1, size_t(len1), TPart::Bmp, false, out, reason, run);
    case stPNG: return DecodePart(part1, size_t(len1), TPart::AnyPng, false, out, reason, run);
    case stJPEG: colour = TPart::Jpeg, alpha = TPart::Jpeg; break;
    case stJPEG_PNG: colour = TPart::Jpeg, alpha = TPart::RgbPng; break;
    case stPNG_JPEG: colour = TPart::RgbPng, alpha = TPart::Jpeg; break;
    default:
      reason = "unknown ARGB encoding " + std::to_string(type);
      return false;
  }

  TPixelImage alphaImage;
  std::string reason1, reason2;
  // Both start as false, so a task that ends in an exception counts as failed.
  bool ok1 = false, ok2 = false;
  // Exceptions stay inside the tasks: a worker pool would swallow them.
  auto part = [](const uint8_t* p, int32_t len, TPart kind, bool isAlpha, TPixelImage& img,
                 std::string& why, bool& ok) {
    try {
      // The in-order runner keeps a task from handing work to the runner it is itself running in.
      ok = DecodePart(p, size_t(len), kind, isAlpha, img, why, RunTasksInOrder);
    } catch (const std::exception& e) {
      why = e.what();
    }
  };
  // The tasks share no output: each has its own image, reason and result flag, so they may run at
  // the same time.
  std::vector<std::function<void()>> tasks{
      [&] { part(part1, len1, colour, false, out, reason1, ok1); },
      [&] { part(part2, len2, alpha, true, alphaImage, reason2, ok2); }};
  run(tasks);
  if (!ok1 || !ok2) {
    // When both parts fail, the colour part's reason is the one reported.
    reason = !ok1 ? reason1 : reason2;
    if (reason.empty()) reason = "cannot decode the image parts";
    out.Clear();
    return false;
  }
  // The merge below uses one index for both pixel arrays, so the sizes must be equal.
  if (alphaImage.Width != out.Width || alphaImage.Height != out.Height) {
    reason = "alpha part is " + std::to_string(alphaImage.Width) + " x " +
             std::to_string(alphaImage.Height) + ", colour part " + std::to_string(out.Width) +
             " x " + std::to_string(out.Height);
    out.Clear();
    return false;
  }
  // Alpha is the first stored byte of each alpha pixel: blue in B, G, R order.
  for (size_t i = 0; i < out.Pixels.size(); ++i)
    out.Pixels[i] = (out.Pixels[i] & 0x00FFFFFFu) | (alphaImage.Pixels[i] << 24);
  return true;
}

bool EncodeArgb(const TPixelImage& img, TARGBSaveType type, int quality, int level,
                std::vector<uint8_t>& out) {
  out.clear();
  if (img.Empty()) return false;
  std::vector<uint8_t> part1, part2;
  // Stays false for a type above stPNG_JPEG, which no branch below handles.
  bool ok = false;
  // For stBMP and stPNG the alpha stays inside the single image; part2 remains empty and is
  // written with length 0.
  if (type == stBMP) {
    ok = EncodeBmp(img, 32, part1);
  } else if (type == stPNG) {
    ok = EncodePng(img, level, true, part1);
  } else if (type <= stPNG_JPEG) {
    // Alpha is copied into all three colour channels, so 0x80 becomes 0xFF808080. The lowest byte,
    // which DecodeArgb reads back, then holds the alpha whether the part is an RGB PNG or a grey
    // JPEG.
    TPixelImage grey = img;
    for (uint32_t& c : grey.Pixels) {
      const uint32_t a = c >> 24;
      c = 0xFF000000u | (a << 16) | (a << 8) | a;
    }
    // stJPEG makes both parts JPEG, and each mixed type replaces one of them with PNG. Alpha
    // stored as JPEG is lossy and may come back slightly changed.
    const bool colourJpeg = type != stPNG_JPEG, alphaJpeg = type != stJPEG_PNG;
    ok = (colourJpeg ? EncodeJpeg(img, quality, false, part1) : EncodePng(img, level, false, part1)) &&
         (alphaJpeg ? EncodeJpeg(grey, quality, true, part2) : EncodePng(grey, level, false, part2));
  }
  if (!ok) return false;
  // The text is copied without its NUL and then padded with zeros to 16 bytes, which gives the
  // reader the terminator it looks for.
  out.assign(kArgbSignature, kArgbSignature + sizeof kArgbSignature - 1);
  out.resize(16, 0);
  out.push_back(uint8_t(type));
  PutI32(out, int32_t(part1.size()));
  PutI32(out, int32_t(part2.size()));
  out.insert(out.end(), part1.begin(), part1.end());
  out.insert(out.end(), part2.begin(), part2.end());
  return true;
}
