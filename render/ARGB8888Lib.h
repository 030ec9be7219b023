// TARGB8888: the image object the rest of the program handles (textures, draw
// targets, exported frames). It owns one pixel surface, a chain of half-size
// reductions for drawing small, and an identity number that changes with every
// load; it reads and writes image files by their extension and maps its own blend
// and filter enumerations onto the rasteriser's.
#pragma once

#include "uALSG_TBitmap.h"
#include "uImageCodec.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

enum TARGB8888Blend : uint8_t {
  alNoneBlend, alPass, alPut, alAlpha, alScreen, alModulate, alAbs, alHigh, alLow, alAdd,
  alSub, alSubNot, alOverlay, alHardlight, alExclusion, alLinearlight, alPinlight,
  alAlphaPMA, alScreenPMA, alModulatePMA,
};
constexpr int kARGB8888BlendCount = 20;

// A blend byte holds its TARGB8888Blend in the low seven bits; the top bit is
// not part of the mode and every reader of the byte drops it.
constexpr uint8_t kARGB8888BlendMask = 0x7F;
constexpr uint8_t ARGB8888BlendOf(uint32_t blendByte) { return uint8_t(blendByte & kARGB8888BlendMask); }

// What each image blend is, indexed by its code: its name and the rasteriser
// mode it draws with (codes past the table draw as bmAlpha).
struct TARGB8888BlendFacts {
  const char* name;
  TALSGBlendMode mode;
};
inline constexpr TARGB8888BlendFacts kARGB8888BlendFacts[] = {
    {"alNoneBlend", bmAlphaNA},     {"alPass", bmAlpha},         {"alPut", bmAlphaNA},
    {"alAlpha", bmAlpha},           {"alScreen", bmScreen},      {"alModulate", bmModulate},
    {"alAbs", bmAbs},               {"alHigh", bmHigh},          {"alLow", bmLow},
    {"alAdd", bmAdd},               {"alSub", bmSub},            {"alSubNot", bmSubNot},
    {"alOverlay", bmOverlay},       {"alHardlight", bmHardlight}, {"alExclusion", bmExclusion},
    {"alLinearlight", bmLinearlight}, {"alPinlight", bmPinLight}, {"alAlphaPMA", bmAlphaPMA},
    {"alScreenPMA", bmScreenPMA},   {"alModulatePMA", bmModulatePMA},
};
static_assert(std::size(kARGB8888BlendFacts) == kARGB8888BlendCount);
static_assert(alModulatePMA + 1 == kARGB8888BlendCount, "a new blend needs its line in kARGB8888BlendFacts");
static_assert(kARGB8888BlendCount <= kARGB8888BlendMask + 1, "every blend fits the blend byte's mask");

enum TARGB8888Filter : uint8_t { alTexPass, alTexPoint, alTexLinear, alTexLinearPoint, alTexPointLinear };

enum TALSGPNGAlphaWrite : uint8_t { awNone, awWrite, awAuto };

// Pixel formats the BMP writer knows: 8-bit grey, 24-bit colour, 32-bit with alpha.
enum TBmpPixelFormat : uint8_t { pf8bit = 8, pf24bit = 24, pf32bit = 32 };

// The rasteriser's polygon, with tx, ty in pixels of the texture image.
using TPolygonData = TALSGPolyData;

TALSGBlendMode ARGB8888BlendToALSG(uint8_t blend);
TALSGTextureFilter ARGB8888FilterToALSG(TARGB8888Filter filter);

// ".png" for "dir/A.PNG"; empty without an extension. Readers and writers choose by it.
std::string ARGB8888LowerExtension(const std::string& filename);

class TARGB8888 {
 public:
  using TARGB8888AlphaEvent = std::function<bool()>;
  using TARGB8888GetIntegerEvent = std::function<int()>;

  static constexpr int kMaxMipMaps = 4;
  static constexpr int kMipMapMinSide = 16;  // a reduction needs both sides above this

  explicit TARGB8888(bool AddList = false);
  virtual ~TARGB8888();
  TARGB8888(const TARGB8888&) = delete;
  TARGB8888& operator=(const TARGB8888&) = delete;

  void Init();
  void SetSize(int w, int h, uint32_t bgcolor);

  int Width() const;
  int Height() const;
  size_t Size() const;
  bool AlphaFlag() const;
  void AlphaFlagRefresh();
  void AttachBitmap(TALSGBitmap* b);
  // Interlaced drawing touches every other row: those of parity 1 - phase.
  void SetInterlace(bool on, int phase = 0);
  bool Interlace() const { return FInterlace; }

  void FillPixel(int dx1, int dy1, int dx2, int dy2, uint32_t col);
  void MakeBorder();
  // Copies the visible area [sx1, sx2) x [sy1, sy2) to (dx, dy) of a 32-bit pixel
  // view of destW x destH, clipped to both.
  void RenderingToDC(uint32_t* dest, int destW, int destH, std::ptrdiff_t destStrideBytes, int dx,
                     int dy, int sx1, int sy1, int sx2, int sy2) const;

  bool LoadFromFile(const std::string& filename);
  // The decoder is chosen by the lower-cased extension of Filename.
  bool LoadFromStream(const uint8_t* data, size_t size, const std::string& Filename);
  bool LoadFromStream(const std::vector<uint8_t>& ss, const std::string& Filename) {
    return LoadFromStream(ss.data(), ss.size(), Filename);
  }

  bool SaveBmpToStream(std::vector<uint8_t>& ss, TBmpPixelFormat pf) const;
  bool SaveJpegToStream(std::vector<uint8_t>& ss, int Level) const;
  bool SavePngToStream(std::vector<uint8_t>& ss, int Level, TALSGPNGAlphaWrite option) const;
  // Whether any visible pixel has alpha below 255.
  bool HasTransparentPixel() const;

  void DrawPolygon(TARGB8888* dest, const TPolygonData& PolyData, TAddColor AddCol,
                   TMulColor MulCol, uint32_t Alp, uint8_t BlendMode, TARGB8888Filter TexFilter,
                   const TARGB8888* mask, int sl, int el) const;
  void DrawPolygonFill(const TPolygonData& PolyData, TAddColor AddCol, TMulColor MulCol,
                       uint32_t Alp, uint8_t BlendMode, const TARGB8888* mask, int sl, int el);
  // The reduction level DrawPolygon samples for a polygon whose tx, ty are in pixels
  // (0 = the base surface).
  int MipMapLevelFor(const TPolygonData& PolyData) const;

  TALSGBitmap* Bitmap() const { return FBMP; }
  TALSGBitmap* Image() const { return FImage.get(); }
  int MipMapCount() const { return FMipMapCount; }
  const TALSGBitmap* MipMap(int i) const { return FMipMap[size_t(i)].get(); }

  TARGB8888AlphaEvent OnAlpha;           // FAlphaEvent
  TARGB8888GetIntegerEvent OnWidth;      // FWidthEvent
  TARGB8888GetIntegerEvent OnHeight;     // FHeightEvent
  int OffsetX = 0;                       // FOffsetX
  int OffsetY = 0;                       // FOffsetY
  uint32_t ID = 0;
  void* UserPtr = nullptr;
  // Why the last load failed, naming the file; empty after a success.
  std::string LastError;
  // The last load failed for want of memory, not for the file.
  bool OutOfMemory = false;

 protected:
  // Decodes by extension; none (null) when the data or the extension is not readable.
  virtual std::unique_ptr<TALSGBitmap> DecodeStream(const uint8_t* data, size_t size,
                                                    const std::string& Filename,
                                                    std::string& reason);

 private:
  void FreeMipMaps();
  void MakeMipMaps();

  std::unique_ptr<TALSGBitmap> FImage;
  TALSGBitmap* FAttach = nullptr;
  TALSGBitmap* FBMP = nullptr;
  bool FAlphaFlag = true;
  int FScanDataCount = 0;
  TARGB8888* FScreenMask = nullptr;
  bool FInterlace = false;
  int FMipMapCount = 0;
  std::vector<std::unique_ptr<TALSGBitmap>> FMipMap;
  bool FListed = false;
};

