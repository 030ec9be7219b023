/*
 * Turns encoded image bytes into a drawable surface with a chain of half-size reductions, and
 * passes drawing, filling and saving on to that surface. A load runs Init, DecodeStream picks a
 * decoder by extension, SurfaceFrom builds the surface, and MakeMipMaps derives the reductions
 * from it. FImage is the surface the object owns, while FBMP is the one that drawing and saving
 * use, either FImage or an attached outside surface. Code that replaces FImage must therefore
 * repoint FBMP and refresh the cached alpha flag, as SetSize and LoadFromStream do.
 */
#include "ARGB8888Lib.h"

#include "uFileIO.h"
#include "uMultiCore.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The next identity to hand out, shared by all images; being atomic, it gives concurrent Init
// calls different numbers.
std::atomic<uint32_t> g_nextId{0};

// Images created with AddList; nothing reads the list, it only mirrors their lifetime.
std::mutex g_registryLock;
// Built on first use, so an image that is itself a static object can register before this file's
// other statics exist. Hold g_registryLock while using the result.
std::vector<TARGB8888*>& Registry() {
  static std::vector<TARGB8888*> list;
  return list;
}

// Returns the value before the increment and wraps from 0xFFFFFF to 0, so identities stay within
// 24 bits and repeat after 16,777,216 calls.
uint32_t NextId() {
  uint32_t id = g_nextId.load();
  // A failed exchange reloads id with the current value, which is why the loop body can be empty.
  while (!g_nextId.compare_exchange_weak(id, (id + 1) & 0xFFFFFF)) {
  }
  return id;
}

// A surface from decoded pixels, with the alpha classes and the border made. A
// side of one pixel is widened to two by repeating it, since surfaces are at
// least 2 x 2 and such an image still has to draw as itself.
std::unique_ptr<TALSGBitmap> SurfaceFrom(const TPixelImage& img, std::string& reason) {
  // No reason is set here; LoadFromStream puts in a general message when it finds the reason
  // empty.
  if (img.Empty()) return nullptr;
  const TPixelImage* src = &img;
  TPixelImage padded;
  if (img.Width < 2 || img.Height < 2) {
    padded.Width = std::max(img.Width, 2);
    padded.Height = std::max(img.Height, 2);
    padded.Pixels.resize(size_t(padded.Width) * size_t(padded.Height));
    // The min calls repeat the last column or row: a 1 x 5 image becomes 2 x 5, with both columns
    // read from column 0.
    for (int y = 0; y < padded.Height; ++y)
      for (int x = 0; x < padded.Width; ++x)
        padded.At(x, y) = img.At(std::min(x, img.Width - 1), std::min(y, img.Height - 1));
    src = &padded;
  }
  auto bmp = std::make_unique<TALSGBitmap>();
  if (!bmp->LoadFromPixels(src->Pixels.data(), src->Width, src->Height,
                           std::ptrdiff_t(src->Width) * 4, true)) {
    reason = "cannot make a surface of " + std::to_string(src->Width) + " x " +
             std::to_string(src->Height);
    return nullptr;
  }
  return bmp;
}

TPixelImage PixelsOf(const TALSGBitmap& bmp) {
  TPixelImage img;
  img.Width = bmp.Width();
  img.Height = bmp.Height();
  img.Pixels = bmp.ExtractPixels();
  return img;
}

// Decoding of DPNG strips and ".argb" parts goes to the worker pool when it has
// more than one thread.
TTaskRunner DecodeRunner() {
  TMultiCoreThreadManager* pool = MultiCoreManager();
  if (!pool || pool->Count() <= 1) return RunTasksInOrder;
  // The pool receives pointers into the tasks vector, so the vector must neither be resized nor
  // destroyed until the tasks have run.
  return [pool](std::vector<std::function<void()>>& tasks) {
    const TMultiCoreFunc runOne = [](void* p) { (*static_cast<std::function<void()>*>(p))(); };
    for (auto& task : tasks) pool->Add(runOne, &task);
    pool->Start(false);
    pool->Sync(0);
  };
}

// Shown for every failed JPEG decode, whatever the decoder's own reason was.
const char kJpegFailure[] = "規格外のJPEGを読み込みました。読み込みを中断します。";

}  // namespace

// ---- mappings --------------------------------------------------------------------

TALSGBlendMode ARGB8888BlendToALSG(uint8_t blend) {
  // 0x83 loses its top bit and becomes 3, alAlpha. Codes 20 to 127 lie past the table and must not
  // index it.
  const uint8_t b = ARGB8888BlendOf(blend);
  return b < kARGB8888BlendCount ? kARGB8888BlendFacts[b].mode : bmAlpha;
}

TALSGTextureFilter ARGB8888FilterToALSG(TARGB8888Filter filter) {
  switch (filter) {
    case alTexLinear: return tfLinear;
    case alTexLinearPoint: return tfLinearPoint;
    case alTexPointLinear: return tfPointLinear;
    default: return tfPoint;
  }
}

std::string ARGB8888LowerExtension(const std::string& filename) {
  const size_t slash = filename.find_last_of('/');
  const size_t dot = filename.find_last_of('.');
  // A dot before the last slash belongs to a directory: "dir.v2/readme" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = filename.substr(dot);
  // The cast matters because tolower is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}


// ---- life ------------------------------------------------------------------------

TARGB8888::TARGB8888(bool AddList) {
  Init();
  if (AddList) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    Registry().push_back(this);
    FListed = true;
  }
}

TARGB8888::~TARGB8888() {
  Init();
  // Init leaves FListed alone, so it still tells here whether the image has to leave the list.
  if (FListed) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto& list = Registry();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  FreeMipMaps();
}

// Returns the object to an empty image under a new ID. Offsets, callbacks and the attachment are
// dropped, so they have to be set after a load, which calls this first. UserPtr, LastError, the
// interlace flag and list membership survive. An attached surface is merely forgotten, not
// deleted.
void TARGB8888::Init() {
  FImage.reset();
  FAttach = nullptr;
  FBMP = nullptr;
  OnAlpha = nullptr;
  OnWidth = nullptr;
  OnHeight = nullptr;
  FScreenMask = nullptr;
  OffsetX = OffsetY = 0;
  ID = NextId();
  FreeMipMaps();
  AlphaFlagRefresh();
}

// The new surface is built aside and moved in once its size is accepted, so a refused size leaves
// the current one in place. An attached surface stays the drawing target.
void TARGB8888::SetSize(int w, int h, uint32_t bgcolor) {
  auto bmp = std::make_unique<TALSGBitmap>();
  if (!bmp->SetSize(w, h)) return;  // the surface refuses sides below 2
  FImage = std::move(bmp);
  FBMP = FAttach ? FAttach : FImage.get();
  if (bgcolor != 0) {
    FImage->FillPixel(OffsetX, OffsetY, w + OffsetX, h + OffsetY, bgcolor);
    FImage->MakeBorder();
  } else {
    // A new store is zero, margin and all: writing zero over it would only
    // make the pages of a surface that frames may never draw on.
    FImage->SetAlphaFlag(afAlpha);
  }
  AlphaFlagRefresh();
}

int TARGB8888::Width() const {
  if (OnWidth) return OnWidth();
  return FBMP ? FBMP->Width() : 0;
}
int TARGB8888::Height() const {
  if (OnHeight) return OnHeight();
  return FBMP ? FBMP->Height() : 0;
}
// Bytes of the real surface, ignoring OnWidth and OnHeight: 64 x 32 gives 8192.
size_t TARGB8888::Size() const { return FBMP ? size_t(FBMP->Width()) * size_t(FBMP->Height()) * 4 : 0; }
bool TARGB8888::AlphaFlag() const { return OnAlpha ? OnAlpha() : FAlphaFlag; }
// Judged by the owned surface, even while another is attached; having no surface counts as having
// alpha.
void TARGB8888::AlphaFlagRefresh() { FAlphaFlag = !FImage || FImage->AlphaFlag() != afNoAlpha; }

// The caller keeps ownership and must keep b alive while it is attached. Null goes back to the
// owned surface.
void TARGB8888::AttachBitmap(TALSGBitmap* b) {
  FAttach = b;
  FBMP = b ? b : FImage.get();
}

void TARGB8888::SetInterlace(bool on, int phase) {
  FInterlace = on;
  // Phase 0 gives index 1, phase 1 gives index 0, and -1 turns interlacing off. The index goes to
  // the surface current at this call.
  if (FBMP) FBMP->SetInterlaceIndex(on ? ((phase & 1) ^ 1) : -1);
}

void TARGB8888::FillPixel(int dx1, int dy1, int dx2, int dy2, uint32_t col) {
  if (FBMP) FBMP->FillPixel(dx1 + OffsetX, dy1 + OffsetY, dx2 + OffsetX, dy2 + OffsetY, col);
}
void TARGB8888::MakeBorder() {
  if (FBMP) FBMP->MakeBorder();
}

void TARGB8888::RenderingToDC(uint32_t* dest, int destW, int destH, std::ptrdiff_t destStrideBytes,
                              int dx, int dy, int sx1, int sy1, int sx2, int sy2) const {
  if (!FBMP || !dest) return;
  // Clip the source to the surface, then the destination to the view.
  const int w0 = FBMP->Width(), h0 = FBMP->Height();
  // Cutting the source's left edge moves the destination right by the same amount: sx1 = -3 with
  // dx = 10 becomes sx1 = 0 with dx = 13. The shift has to come before sx1 is zeroed.
  if (sx1 < 0) dx -= sx1, sx1 = 0;
  if (sy1 < 0) dy -= sy1, sy1 = 0;
  sx2 = std::min(sx2, w0);
  sy2 = std::min(sy2, h0);
  // The reverse case: dx = -5 skips five source columns. Width and height are taken after all four
  // edges are settled, so a copy entirely outside ends up zero or negative.
  if (dx < 0) sx1 -= dx, dx = 0;
  if (dy < 0) sy1 -= dy, dy = 0;
  const int w = std::min(sx2 - sx1, destW - dx), h = std::min(sy2 - sy1, destH - dy);
  if (w <= 0 || h <= 0) return;
  // The row offset is computed signed, so a view with a negative stride works too.
  for (int y = 0; y < h; ++y)
    std::memcpy(reinterpret_cast<uint8_t*>(dest) + std::ptrdiff_t(dy + y) * destStrideBytes + dx * 4,
                FBMP->ScanLine[size_t(sy1 + y)] + sx1, size_t(w) * 4);
}

// ---- loading ---------------------------------------------------------------------

bool TARGB8888::LoadFromFile(const std::string& filename) {
  std::vector<uint8_t> bytes;
  if (const TFileResult r = ReadWholeFile(filename, bytes); !r) {
    // A file that cannot be read also leaves an empty image, not the previous one.
    Init();
    LastError = r.Message();
    // Lack of memory is recognised by the start of the message, so reasons of that kind must begin
    // with kNotEnoughMemory.
    OutOfMemory = r.reason.compare(0, kNotEnoughMemory.size(), kNotEnoughMemory) == 0;
    return false;
  }
  return LoadFromStream(bytes, filename);
}

bool TARGB8888::LoadFromStream(const uint8_t* data, size_t size, const std::string& Filename) {
  Init();
  std::string reason;
  // The decoders account for their own pixels; the surface and its reductions
  // are further copies that a large page may not get.
  try {
    FImage = DecodeStream(data, size, Filename, reason);
    AttachBitmap(nullptr);
    if (FImage) {
      LastError.clear();
      OutOfMemory = false;
      AlphaFlagRefresh();
      // Stays inside the try block: an allocation failure here discards the whole image, whereas a
      // level that merely reports failure just shortens the chain.
      MakeMipMaps();
      return true;
    }
  } catch (const std::bad_alloc&) {
    FreeMipMaps();
    // The surface goes before AttachBitmap, which copies the now null FImage into FBMP; the other
    // order would leave FBMP dangling.
    FImage.reset();
    AttachBitmap(nullptr);
    reason = std::string(kNotEnoughMemory) + " for the image";
  }
  OutOfMemory = reason.compare(0, kNotEnoughMemory.size(), kNotEnoughMemory) == 0;
  LastError = Filename + ": " + (reason.empty() ? "cannot read the image" : reason);
  AlphaFlagRefresh();
  return false;
}

std::unique_ptr<TALSGBitmap> TARGB8888::DecodeStream(const uint8_t* data, size_t size,
                                                     const std::string& Filename,
                                                     std::string& reason) {
  const std::string ext = ARGB8888LowerExtension(Filename);
  TPixelImage img;
  bool ok = false;
  if (ext == ".bmp") {
    ok = DecodeBmp(data, size, img, reason);
  } else if (ext == ".jpg") {
    ok = DecodeJpeg(data, size, img, reason);
    if (!ok) RenderMessage(kJpegFailure);
  } else if (ext == ".png" || ext == ".dpng") {
    // Some writers put four bytes of their own before the data: skip them unless
    // they are the start of a signature.
    if (size < 4) {
      reason = "file too short";
    } else {
      // The size test above keeps both comparisons inside the data and stops size - skip from
      // wrapping below zero.
      const bool signature = std::memcmp(data, "\x89PNG", 4) == 0 || std::memcmp(data, "DPNG", 4) == 0;
      const size_t skip = signature ? 0 : 4;
      ok = DecodePngOrDpng(data + skip, size - skip, img, reason, DecodeRunner());
    }
  } else if (ext == ".argb") {
    ok = DecodeArgb(data, size, img, reason, DecodeRunner());
  } else {
    reason = "unknown image type \"" + ext + "\"";
  }
  if (!ok) return nullptr;
  return SurfaceFrom(img, reason);
}

void TARGB8888::FreeMipMaps() {
  FMipMap.clear();
  FMipMapCount = 0;
}

void TARGB8888::MakeMipMaps() {
  FreeMipMaps();
  if (!FImage) return;
  int w = FImage->Width(), h = FImage->Height(), count = 0;
  // 64 x 64 gives two levels, 32 and 16, because 16 is no longer above the minimum. 1024 x 1024
  // stops at the limit of four, ending at 64.
  while (count < kMaxMipMaps && w > kMipMapMinSide && h > kMipMapMinSide) {
    w /= 2;
    h /= 2;
    ++count;
  }
  const TALSGBitmap* prev = FImage.get();
  for (int i = 0; i < count; ++i) {
    auto level = std::make_unique<TALSGBitmap>();
    // Each level is made from the one before it, so the chain ends at the first failure and the
    // count covers the levels that exist.
    if (!level->MakeMipmapNextImage(prev)) break;
    prev = level.get();
    FMipMap.push_back(std::move(level));
  }
  FMipMapCount = int(FMipMap.size());
}

// ---- saving ----------------------------------------------------------------------

bool TARGB8888::HasTransparentPixel() const {
  if (!FBMP) return false;
  for (int y = 0; y < FBMP->Height(); ++y)
    for (int x = 0; x < FBMP->Width(); ++x)
      if ((FBMP->Pixel(x, y) >> 24) != 0xFF) return true;
  return false;
}

bool TARGB8888::SaveBmpToStream(std::vector<uint8_t>& ss, TBmpPixelFormat pf) const {
  // The enumerators equal their bit depths, so the cast hands the encoder 8, 24 or 32.
  return FBMP && EncodeBmp(PixelsOf(*FBMP), int(pf), ss);
}

bool TARGB8888::SaveJpegToStream(std::vector<uint8_t>& ss, int Level) const {
  return FBMP && EncodeJpeg(PixelsOf(*FBMP), Level, false, ss);
}

bool TARGB8888::SavePngToStream(std::vector<uint8_t>& ss, int Level, TALSGPNGAlphaWrite option) const {
  if (!FBMP) return false;
  // The pixel scan runs for awAuto alone, and it stops at the first pixel that is not opaque.
  const bool alpha = option == awWrite || (option == awAuto && HasTransparentPixel());
  return EncodePng(PixelsOf(*FBMP), Level, alpha, ss);
}

// ---- drawing ---------------------------------------------------------------------

int TARGB8888::MipMapLevelFor(const TPolygonData& p) const {
  if (std::fabs(p.x[0] - p.x[2]) > 10000 || std::fabs(p.y[0] - p.y[2]) > 10000 ||
      std::fabs(p.x[0] - p.x[1]) > 10000 || std::fabs(p.y[0] - p.y[1]) > 10000)
    return 0;  // ratio 1
  const int n = std::clamp(int(p.Point), 1, 4);
  // Sums of squared edge lengths, on screen and in the texture. Starting at 1 and the floor of 1.0
  // below keep a polygon collapsed to a point from dividing by zero.
  double screen = 1, texture = 1;
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    const double dx = double(p.x[j]) - p.x[i], dy = double(p.y[j]) - p.y[i];
    const double tx = double(p.tx[j]) - p.tx[i], ty = double(p.ty[j]) - p.ty[i];
    screen += dx * dx + dy * dy;
    texture += tx * tx + ty * ty;
  }
  const double div = n == 3 ? 3 : 4;
  const double ratio = std::sqrt((texture / div) / std::max(screen / div, 1.0));
  int level = 0;
  // Level 1 starts at a ratio of 3, level 2 at 6, level 3 at 12. A 100 x 100 texture area drawn at
  // 10 x 10 has a ratio just under 10 and gets level 2.
  for (int a = 2; a <= 256 && a + a / 2 <= ratio; a *= 2) ++level;
  return level;
}

void TARGB8888::DrawPolygon(TARGB8888* dest, const TPolygonData& PolyData, TAddColor AddCol,
                            TMulColor MulCol, uint32_t Alp, uint8_t BlendMode,
                            TARGB8888Filter TexFilter, const TARGB8888* mask, int sl, int el) const {
  if (!FBMP || !dest || !dest->FBMP || Alp == 0) return;
  TALSGPolyData q;
  const float bw = float(FBMP->Width()), bh = float(FBMP->Height());
  for (int i = 0; i < 4; ++i) {
    q.x[i] = PolyData.x[i];
    q.y[i] = PolyData.y[i];
    // Dividing by the base size turns pixels into fractions, which fit every reduction: 32 on a
    // surface 64 wide is 0.5 at any level.
    q.tx[i] = (float(OffsetX) + PolyData.tx[i]) / bw;
    q.ty[i] = (float(OffsetY) + PolyData.ty[i]) / bh;
  }
  q.Point = PolyData.Point;
  const int level = MipMapLevelFor(PolyData);
  const TALSGBitmap* src = FBMP;
  // Level 1 is FMipMap[0]. A level deeper than the chain takes the smallest reduction: level 5
  // with two reductions uses FMipMap[1].
  if (level > 0 && FMipMapCount > 0) src = FMipMap[size_t(std::min(level, FMipMapCount) - 1)].get();
  dest->FBMP->DrawPolygon(q, src, Alp, MulCol, AddCol, ARGB8888BlendToALSG(BlendMode),
                          ARGB8888FilterToALSG(TexFilter), mask ? mask->FBMP : nullptr, sl, el);
}

void TARGB8888::DrawPolygonFill(const TPolygonData& PolyData, TAddColor AddCol, TMulColor MulCol,
                                uint32_t Alp, uint8_t BlendMode, const TARGB8888* mask, int sl,
                                int el) {
  if (!FBMP || Alp == 0) return;
  TALSGPolyData q = PolyData;
  // Here the offsets move the corners on the target, while in DrawPolygon they move the texture
  // coordinates.
  for (int i = 0; i < 4; ++i) {
    q.x[i] += float(OffsetX);
    q.y[i] += float(OffsetY);
  }
  FBMP->DrawPolygonFill(q, Alp, MulCol, AddCol, ARGB8888BlendToALSG(BlendMode),
                        mask ? mask->FBMP : nullptr, sl, el);
}
