// The draw-log renderer: polygons submitted during a frame are only logged;
// Rendering sorts the log, projects it, culls what cannot be seen, and redraws
// just the horizontal bands (cells) whose log content changed since the last
// frame, one worker-pool task per band.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ARGB8888Lib.h"
#include "uALSG_TBitmap.h"

struct T3DPolygonData {
  float V[4][4];    // x, y, z, w
  float UV[4][2];   // fractions of the texture when submitted; texels once logged
  float UV2[4][2];  // second set, unused here
  int32_t Point;
};

enum TARGB8888Method : uint32_t {
  alPolygon, alPolygonMosaic, al2Blend, al2Fade, al2Mask, al2Overlap, alMesh, alMaskFill,
  alMaskPolygon, alMaskPolygonMosaic, alMask2Blend, alMask2Fade, alMask2Mask, alMask2Overlap,
  alTransformReset, alTransform, alTransformReturn, alAlphaFadeBlend, alMosicFadeBlend,
};

enum TARGB8888OutputFormat : int32_t { aofRGB, aofARGB, aofAlphaOnly };

// The part of a log entry compared byte for byte between frames. Entries are
// built from a zeroed record so that padding compares equal too.
struct TDrawLogCmpData {
  uint32_t Method;
  uint32_t BlendMode;
  uint32_t TexFilter1;
  TARGB8888* src1;
  TARGB8888* src2;
  T3DPolygonData poly;
  uint32_t HiddenMode;
  int32_t PriZ;
  int32_t PosZ;
  int32_t IdxZ;
  uint32_t Alpha;
  uint32_t AddColor;
  uint32_t MulColor;
  uint32_t CheckSum;
  int32_t Option1, Option2;
};

struct TDrawLog {
  TDrawLogCmpData Cmp;
  int32_t AreaCheckSkip;
  int32_t minX, minY, maxX, maxY;
  int32_t AlphaWrite;
};

// A stack of fixed-size records that keeps its memory between frames: blocks
// of CellLength records, one block given back every CompactionCount-th Init
// when the high-water mark allows. It grows without bound: a frame with more
// polygons than last time costs one more block, never a dropped polygon.
// ReserveCount only sizes the pointer buffers up front.
template <class T>
class TFastDataStack {
 public:
  TFastDataStack(int CompactionCount, int CellLength, int MinDataCount, int ReserveCount)
      : FMinDataCount(MinDataCount),
        FCompactionCount(std::min(std::max(CompactionCount, 1), 61440)),
        FCellLength(std::max(CellLength, 64)) {
    const size_t reserve = size_t(std::clamp(ReserveCount, 1, 65536));
    FPtrBuffer.reserve(reserve);
    FSortBuffer.reserve(reserve);
  }

  // Copies the record in.
  void Add(const T& rec) {
    if (FDataCount >= Allocated()) FBlocks.push_back(std::make_unique<T[]>(FCellLength));
    T* slot = &FBlocks[FDataCount / FCellLength][FDataCount % FCellLength];
    std::memcpy(static_cast<void*>(slot), &rec, sizeof(T));
    FPtrBuffer.push_back(slot);
    ++FDataCount;
    FSorted = false;
  }

  void Init() {
    FDataCountMaxValue = std::max(FDataCountMaxValue, FDataCount);
    FDataCount = 0;
    FPtrBuffer.clear();
    FSorted = false;
    if (++FCompactionIndex >= FCompactionCount) {
      FCompactionIndex = 0;
      const int mark = std::max(FDataCountMaxValue, FMinDataCount);
      if (mark / FCellLength + 1 < int(FBlocks.size())) FBlocks.pop_back();
      FDataCountMaxValue = 0;
    }
  }
  void Clear() { Init(); }

  // `less(a, b)`: a sorts before b. A template so that the comparison is
  // inlined into the sort rather than called through a pointer per step.
  template <class Less>
  void Sort(Less less) {
    FSortBuffer.assign(FPtrBuffer.begin(), FPtrBuffer.end());
    std::sort(FSortBuffer.begin(), FSortBuffer.end(), [&less](const T* a, const T* b) { return less(*a, *b); });
    FSorted = true;
  }

  // Insertion order, or sorted order after Sort.
  T& Get(int n) { return *(FSorted ? FSortBuffer : FPtrBuffer)[n]; }
  const T& Get(int n) const { return *(FSorted ? FSortBuffer : FPtrBuffer)[n]; }
  int Count() const { return FDataCount; }
  int BlockCount() const { return int(FBlocks.size()); }

 private:
  int Allocated() const { return int(FBlocks.size()) * FCellLength; }

  int FMinDataCount;
  std::vector<T*> FPtrBuffer;
  std::vector<T*> FSortBuffer;
  int FCompactionCount;
  int FCompactionIndex = 0;
  int FCellLength;
  std::vector<std::unique_ptr<T[]>> FBlocks;
  int FDataCount = 0;
  int FDataCountMaxValue = 0;
  bool FSorted = false;
};

using TDrawLogStack = TFastDataStack<TDrawLog>;

class TARGB8888CellDraw {
 public:
  // MaxLogCount: the visible entries a frame is expected to hold (memory
  // reserved up front; more are still kept).
  TARGB8888CellDraw(bool UseMultiCore, int MaxLogCount);
  ~TARGB8888CellDraw();
  TARGB8888CellDraw(const TARGB8888CellDraw&) = delete;
  TARGB8888CellDraw& operator=(const TARGB8888CellDraw&) = delete;

  void SetSize(int w, int h);
  void SetPerspectiveLH(float w, float h, float nearZ, float farZ);
  void SetViewPort(float x1, float y1, float x2, float y2);

  // Logs one polygon (model coordinates, UVs as fractions of src). Entries with
  // Alpha 0 or a Point other than 3 or 4 are dropped; the log has no capacity
  // limit.
  void PolygonMatrix(const TMatrix4& matrix, const T3DPolygonData& poly, bool AlphaWrite,
                     bool ScreenMaskMode, bool AreaCheckSkip, int HiddenMode,
                     TARGB8888Filter Filter, uint8_t Blend, uint32_t MulColor, uint32_t AddColor,
                     uint32_t Alpha, TARGB8888* src, float PosZ, float PriZ);
  // Renders the frame and empties the log.
  void Rendering(uint32_t BGColor, bool Interlace = false, float ax = 0, float ay = 0,
                 float sw = 1, float sh = 1, TARGB8888Filter TexFilter = alTexPass,
                 int DrawZ = 1048575);
  // A new image owned by the caller.
  std::unique_ptr<TARGB8888> GetAlphaBitmap(TARGB8888OutputFormat format_) const;
  // The pixels of GetAlphaBitmap's image, rows [y0, y1) only (y1 < 0: to the
  // last row), written to dest (row y0 first, rows `stride` words apart; a
  // negative stride writes bottom-up). Reads only the surfaces, so disjoint
  // row ranges may be taken on several threads at once.
  void GetAlphaPixels(TARGB8888OutputFormat format_, uint32_t* dest, std::ptrdiff_t stride,
                      int y0 = 0, int y1 = -1) const;
  TVector3 TransformProjection(const TMatrix4& matrix, const TVector3& v) const;

  TARGB8888* Surface() const { return FSurface.get(); }
  TARGB8888* AlphaSurface() const { return FAlphaSurface.get(); }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  bool UseMultiCore() const { return FUseMultiCore; }
  void SetUseMultiCore(bool v) { FUseMultiCore = v; }
  // Cells laid out as for `parts` workers whatever the pool (0: as the pool
  // gives), so that a renderer drawing on one thread still redraws only the
  // cells whose entries changed.
  void SetCellParts(int parts);
  bool RenderingAlpha() const { return FRenderingAlpha; }
  void SetRenderingAlpha(bool v);
  bool RenderingAlphaBleedMode() const { return FRenderingAlphaBleedMode; }
  void SetRenderingAlphaBleedMode(bool v);
  bool AlertLinear() const { return FAlertLinear; }
  void SetAlertLinear(bool v);
  bool AlertJaggy() const { return FAlertJaggy; }
  void SetAlertJaggy(bool v);
  const TMatrix4& ProjectionMatrix() const { return FProjectionMatrix; }
  float ProjectionNearZ() const { return FProjectionNearZ; }
  const TMatrix4& Convert2DMatrix() const { return FConvert2DMatrix; }
  int PolygonCount() const { return FLog.Count(); }
  int GetPolygonCount() const { return FLog.Count(); }

  int CellHeight() const { return FCellHeight; }
  int CellCount() const { return FCellCount; }
  int CellRefreshCount() const { return FCellRefreshCount; }
  // Whether the last Rendering redrew `cell`: rows of cells it kept hold the
  // pixels of the frame before.
  bool CellRedrawn(int cell) const { return FCellReDrawCount[size_t(cell)] > 0; }
  // Entries that survived culling in the last frame.
  int VisibleCount() const { return FPreCell->Count(); }
  // Entry n (< VisibleCount()) of the last frame, in drawing order, with its
  // pixel bounds.
  const TDrawLog& VisibleEntry(int n) const { return FPreCell->Get(n); }

 private:
  // Rows [r0, r1) of a redrawn cell and the entries (FNowCell indices, in
  // drawing order) that reach them. With several workers, redrawn cells are
  // cut into a few bands per worker that the workers take one by one, so
  // that a worker whose bands are cheap takes more of them: one band per
  // worker would leave the frame as slow as its most crowded band.
  struct Band {
    int r0, r1;
    std::vector<int> entries;
  };
  static void BandWorkerRun(void* p);

  void LayoutCells();
  int ThreadCountForCells() const;
  int CellParts() const { return FCellParts > 0 ? FCellParts : ThreadCountForCells(); }
  void Visibility(const TMatrix4& frame, int DrawZ);
  bool CellChanged(int r0, int r1) const;
  void PlanBands(const std::vector<int>& cells);
  void RedrawBand(const Band& band);
  void RecreateAlphaSurface();

  int FWidth = 0, FHeight = 0;
  TMatrix4 FProjectionMatrix;
  float FProjectionNearZ = 50;
  float FViewX1 = 0, FViewY1 = 0, FViewX2 = 0, FViewY2 = 0;
  std::unique_ptr<TARGB8888> FSurface;
  bool FUseMultiCore;
  int FCellThreadCount = 0;  // the parts of the current layout
  int FCellParts = 0;
  int FCellHeight = 32;
  int FCellCount = 0;
  bool FRefreshCell = true;
  std::vector<int> FCellReDrawCount;
  bool FRenderingAlpha = false;
  std::unique_ptr<TARGB8888> FAlphaSurface;
  bool FRenderingAlphaBleedMode = false;
  int FCellRefreshCount = 0;
  TDrawLogStack FLog;
  std::unique_ptr<TDrawLogStack> FPreCell;
  std::unique_ptr<TDrawLogStack> FNowCell;
  bool FAlertLinear = false, FAlertJaggy = false;
  // Which rows the next interlaced frame draws; each renderer keeps its own.
  int FInterlacePhase = 0;
  void SetSurfaceAlerts(bool linear, bool jaggy);
  TMatrix4 FConvert2DMatrix;
  std::vector<Band> FBands;
  int FBandCount = 0;  // of FBands, in use this frame
  std::atomic<int> FNextBand{0};
};
