// The pixel surface of the software renderer: a 32-bit store with a two-pixel
// replicated margin and a row table, the blend-mode arithmetic, and the
// textured-polygon rasteriser that draws into it.
//
// Pixels are 0xAARRGGBB words (bytes B, G, R, A in memory), straight alpha.
// The store is top-down: Pitch is positive and ScanLine[y] addresses visible
// pixel (0, y); the margin lets the rasteriser read one texel past any edge.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "uZeroStore.h"

// Layout twins of Matrix4 / Vector3 of the rig layer (render knows nothing of
// rigs; of rig/ it uses the file reading of uFileIO.h alone): row vectors,
// p' = p x M, translation in the fourth row.
struct TVector3 {
  float x = 0, y = 0, z = 0, _dummy = 0;
};

struct TMatrix4 {
  float _11 = 1, _12 = 0, _13 = 0, _14 = 0;
  float _21 = 0, _22 = 1, _23 = 0, _24 = 0;
  float _31 = 0, _32 = 0, _33 = 1, _34 = 0;
  float _41 = 0, _42 = 0, _43 = 0, _44 = 1;

  float* row(int r) { return &_11 + 4 * r; }
  const float* row(int r) const { return &_11 + 4 * r; }
};
static_assert(sizeof(TMatrix4) == 64 && sizeof(TVector3) == 16);

// a x b for TMatrix4 and for the rig's twin alike, so that every layer sums in
// the same order and their frames agree to the bit.
template <class M>
M MatrixProduct(const M& a, const M& b) {
  M r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.row(i)[k] * b.row(k)[j];
      r.row(i)[j] = s;
    }
  return r;
}

enum TALSGAlphaFlag : int32_t { afNoAlpha = 0, afAlpha = 1, afAlphaScanLine = 2 };

// Visible pixels of a row lie in columns [minX, maxX).
struct TALSGAlphaScanLine {
  int32_t minX = 0, maxX = 0;
};
constexpr int32_t kAlphaRowEmptyMin = 65536, kAlphaRowEmptyMax = -65536;  // wholly transparent
constexpr int32_t kAlphaRowFullMin = -65536, kAlphaRowFullMax = 65536;    // visible right across

// Rasteriser scratch, one per destination row.
struct TALSGScanData {
  float minX, maxX, minTx, maxTx, minTy, maxTy, minTx2, maxTx2, minTy2, maxTy2;
};
constexpr float kScanEmptyMin = 16777215.0f, kScanEmptyMax = -16777215.0f;

enum TALSGBlendMode : int32_t {
  bmCopy, bmLuminanceAlpha, bmCopyAlpha,
  bmAlpha, bmAlphaNA, bmAlphaPMA,
  bmScreen, bmScreenNA, bmScreenPMA,
  bmModulate, bmModulateNA, bmModulatePMA,
  bmAbs, bmAbsNA, bmHigh, bmHighNA, bmLow, bmLowNA,
  bmAdd, bmAddNA, bmSub, bmSubNA, bmSubNot, bmSubNotNA,
  bmOverlay, bmOverlayNA, bmHardlight, bmHardlightNA,
  bmExclusion, bmExclusionNA, bmLinearlight, bmLinearlightNA,
  bmPinLight, bmPinLightNA,
};
constexpr int kBlendModeCount = 34;

// What each blend mode is, indexed by its code: the rasteriser's choices and
// the names tools read and print come from this one table; the formula of
// each family is written once beside the plain reference (uALSG_Blend.cpp).
struct TALSGBlendFacts {
  const char* name;
  TALSGBlendMode family;  // the plain mode whose formula it uses
  bool noAlpha;           // "NA": the result is opaque whatever the source alpha
  bool premultiplied;     // "PMA": the source colour is premultiplied by its alpha
};
inline constexpr TALSGBlendFacts kBlendFacts[kBlendModeCount] = {
    {"bmCopy", bmCopy, false, false},
    {"bmLuminanceAlpha", bmLuminanceAlpha, false, false},
    {"bmCopyAlpha", bmCopyAlpha, false, false},
    {"bmAlpha", bmAlpha, false, false},
    {"bmAlphaNA", bmAlpha, true, false},
    {"bmAlphaPMA", bmAlpha, false, true},
    {"bmScreen", bmScreen, false, false},
    {"bmScreenNA", bmScreen, true, false},
    {"bmScreenPMA", bmScreen, false, true},
    {"bmModulate", bmModulate, false, false},
    {"bmModulateNA", bmModulate, true, false},
    {"bmModulatePMA", bmModulate, false, true},
    {"bmAbs", bmAbs, false, false},
    {"bmAbsNA", bmAbs, true, false},
    {"bmHigh", bmHigh, false, false},
    {"bmHighNA", bmHigh, true, false},
    {"bmLow", bmLow, false, false},
    {"bmLowNA", bmLow, true, false},
    {"bmAdd", bmAdd, false, false},
    {"bmAddNA", bmAdd, true, false},
    {"bmSub", bmSub, false, false},
    {"bmSubNA", bmSub, true, false},
    {"bmSubNot", bmSubNot, false, false},
    {"bmSubNotNA", bmSubNot, true, false},
    {"bmOverlay", bmOverlay, false, false},
    {"bmOverlayNA", bmOverlay, true, false},
    {"bmHardlight", bmHardlight, false, false},
    {"bmHardlightNA", bmHardlight, true, false},
    {"bmExclusion", bmExclusion, false, false},
    {"bmExclusionNA", bmExclusion, true, false},
    {"bmLinearlight", bmLinearlight, false, false},
    {"bmLinearlightNA", bmLinearlight, true, false},
    {"bmPinLight", bmPinLight, false, false},
    {"bmPinLightNA", bmPinLight, true, false},
};
constexpr const TALSGBlendFacts& BlendFacts(TALSGBlendMode m) {
  return kBlendFacts[static_cast<uint32_t>(m) < uint32_t(kBlendModeCount) ? m : bmCopy];
}

enum TALSGTextureFilter : int32_t { tfPoint, tfLinear, tfLinearPoint, tfPointLinear };

// One triangle or quadrilateral. x, y in destination pixels (pixel (i, j) is
// sampled at (i, j)); tx, ty as fractions of the source; Point 3 or 4.
struct TALSGPolyData {
  float x[4] = {0, 0, 0, 0}, y[4] = {0, 0, 0, 0};
  float tx[4] = {0, 0, 0, 0}, ty[4] = {0, 0, 0, 0};
  float tx2[4] = {0, 0, 0, 0}, ty2[4] = {0, 0, 0, 0};
  int32_t Point = 4;
};

// The colours of a draw call, 0xRRGGBB, each of its own type so that a
// multiply and an add colour passed the wrong way round do not compile.
struct TMulColor {
  uint32_t rgb;
  constexpr explicit TMulColor(uint32_t v = 0xFFFFFF) : rgb(v) {}
};
struct TAddColor {
  uint32_t rgb;
  constexpr explicit TAddColor(uint32_t v = 0) : rgb(v) {}
};

class TALSGBitmap {
 public:
  // Largest side a surface accepts; larger requests leave the surface unchanged.
  static constexpr int kMaxSide = 32768;

  TALSGBitmap();
  virtual ~TALSGBitmap();
  TALSGBitmap(const TALSGBitmap&) = delete;
  TALSGBitmap& operator=(const TALSGBitmap&) = delete;

  void Init() { SetSize(2, 2); }
  // Nothing happens for the current size, a side below 2 or above kMaxSide.
  // Returns whether the surface now has the size asked for. After a real resize
  // every pixel, the margin included, is zero.
  bool SetSize(int w, int h);
  void InitScanData(int n1, int n2);
  void MakeBorder();
  void AlphaCheck();
  void FillPixel(int dx1, int dy1, int dx2, int dy2, uint32_t c);

  // Stands in for the platform bitmap copy: sizes the surface to w x h and
  // copies 32-bit words (rows `strideBytes` apart, may be negative). False for
  // an empty or unusable source. AlphaFlag := afAlpha; with EnableMakeBorder
  // also AlphaCheck and MakeBorder.
  bool LoadFromPixels(const uint32_t* src, int w, int h, std::ptrdiff_t strideBytes,
                      bool EnableMakeBorder);
  // The 24-bit form: three bytes B, G, R a pixel, alpha 0.
  bool LoadFromRGB24(const uint8_t* src, int w, int h, std::ptrdiff_t strideBytes,
                     bool EnableMakeBorder);
  // Copies the visible pixels into dest (w x h must match); false otherwise.
  bool RenderingToPixels(uint32_t* dest, int w, int h, std::ptrdiff_t strideBytes) const;
  // A tight top-down copy of the visible pixels.
  std::vector<uint32_t> ExtractPixels() const;

  void LinearFilterOptimize(int LimitAlpha, uint32_t AlphaZeroColor);
  bool MakeMipmapNextImage(const TALSGBitmap* src);

  // The rasteriser. Only rows MaskY1 <= y < MaskY2 are touched; `mask` is used
  // only when it has this surface's size.
  void DrawPolygon(const TALSGPolyData& PolyData, const TALSGBitmap* src, uint32_t Alp,
                   TMulColor MulCol, TAddColor AddCol, TALSGBlendMode BlendMode,
                   TALSGTextureFilter Filter, const TALSGBitmap* mask, int MaskY1,
                   int MaskY2);
  void DrawPolygonFill(const TALSGPolyData& PolyData, uint32_t Alp, TMulColor MulCol,
                       TAddColor AddCol, TALSGBlendMode BlendMode, const TALSGBitmap* mask,
                       int MaskY1, int MaskY2);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int Pitch() const { return FPitch; }
  TALSGAlphaFlag AlphaFlag() const { return FAlphaFlag.load(std::memory_order_relaxed); }
  void SetAlphaFlag(TALSGAlphaFlag f) { FAlphaFlag.store(f, std::memory_order_relaxed); }
  int InterlaceIndex() const { return FInterlaceIndex; }
  void SetInterlaceIndex(int i) { FInterlaceIndex = i; }
  // Debugging tints of the draws into this surface: bilinear polygons
  // (linear) or scaled point-sampled ones (jaggy) are drawn in a warning
  // colour. The cell draw sets them for one frame of its own surface.
  void SetAlerts(bool linear, bool jaggy) {
    FAlertLinear = linear;
    FAlertJaggy = jaggy;
  }

  uint32_t Pixel(int x, int y) const { return ScanLine[y][x]; }
  void SetPixel(int x, int y, uint32_t c) { ScanLine[y][x] = c; }

  // ScanLine[y] addresses visible pixel (0, y); indexes -2 .. W + 1 and rows
  // -2 .. H + 1 (through the pitch) stay inside the store.
  std::vector<uint32_t*> ScanLine;
  std::vector<TALSGAlphaScanLine> AlphaScanLine;

 private:
  friend struct TALSGRaster;

  TZeroStore<uint32_t> FBitmap;
  int FWidth = 0;
  int FHeight = 0;
  int FPitch = 0;
  int FInterlaceIndex = -1;
  bool FAlertLinear = false, FAlertJaggy = false;
  std::vector<TALSGScanData> FScanData;
  int FScanDataCount = 0;
  // Band-parallel drawing writes afAlpha here from every worker at once.
  std::atomic<TALSGAlphaFlag> FAlphaFlag{afNoAlpha};
};

// The plain per-pixel reference of the blend arithmetic: one texel T combined
// with destination D. `mask` is the mask pixel's blue byte, or -1 without a
// mask. MulCol's top byte must already be Alp and AddCol's top byte clear.
// The rasteriser's fast paths must give exactly this.
uint32_t ALSGReferencePixel(uint32_t T, uint32_t D, TALSGBlendMode mode, int mask,
                            uint32_t MulCol, uint32_t AddCol);
// The same for a flat fill: T is the fill colour, colour steps skipped.
uint32_t ALSGReferenceFillPixel(uint32_t T, uint32_t D, TALSGBlendMode mode, int mask);
// The combine table alone (step 5 and the store of step 6).
uint32_t ALSGReferenceCombine(uint32_t C, uint32_t D, TALSGBlendMode mode);
// Bilinear texel from the four neighbours with 7-bit weights wu, wv (0 .. 128).
uint32_t ALSGReferenceBilinear(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, int wu,
                               int wv);
