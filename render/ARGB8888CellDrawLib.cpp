#include "ARGB8888CellDrawLib.h"

#include <cmath>

#include "uMultiCore.h"

namespace {

// Parts of CheckSum: the first stands in for the texture ID on untextured entries, the second is
// added to both kinds. An ID may happen to equal the first, but src1 is compared as well, so the
// entries still differ.
constexpr uint32_t kNoTextureSum1 = 0xFE8426, kNoTextureSum2 = 0x73FE49;

// The rounding rule of the rasteriser (trunc, one lower below zero), pinned to
// the integer range for coordinates far off screen.
int32_t FloorP(double v) {
  // The negated test also catches NaN, which fails any comparison, so the cast below never sees
  // it.
  if (!(v > -1e9)) v = -1e9;
  if (v > 1e9) v = 1e9;
  const auto t = static_cast<int64_t>(v);
  // 3.7 gives 3 and -0.5 gives -1, but a whole negative number also drops by one: -2.0 gives -3.
  return static_cast<int32_t>(v >= 0 ? t : t - 1);
}

TMatrix4 Translate(float x, float y, float z) {
  TMatrix4 m;
  m._41 = x;
  m._42 = y;
  m._43 = z;
  return m;
}
TMatrix4 Scale(float x, float y, float z) {
  TMatrix4 m;
  m._11 = x;
  m._22 = y;
  m._33 = z;
  return m;
}
// (x, y, z, w) x m, all four columns.
void Transform4(const TMatrix4& m, const float in[4], float out[4]) {
  for (int j = 0; j < 4; ++j)
    out[j] = in[0] * m.row(0)[j] + in[1] * m.row(1)[j] + in[2] * m.row(2)[j] + in[3] * m.row(3)[j];
}

// A closure type rather than a function, so that the sort inlines it.
constexpr auto SortsBefore = [](const TDrawLog& a, const TDrawLog& b) {
  if (a.Cmp.PriZ != b.Cmp.PriZ) return a.Cmp.PriZ < b.Cmp.PriZ;
  if (a.Cmp.PosZ != b.Cmp.PosZ) return a.Cmp.PosZ > b.Cmp.PosZ;
  return a.Cmp.IdxZ < b.Cmp.IdxZ;
};

// Overlap of an entry with a band, judged by the distance of their middles with some rows of
// slack. For band 32 to 64, rows 10 to 20 give distance 33 against a limit of 25, so not near;
// rows 10 to 30 give 28 against 30, so near. CellChanged and RedrawCell must share this test, or a
// band could paint an entry whose changes it never compared.
bool Near(const TDrawLog& e, int r0, int r1) {
  const int m1 = (e.minY + e.maxY) / 2, m2 = (r0 + r1) / 2;
  return std::abs(m1 - m2) < 4 + ((e.maxY - e.minY) + (r1 - r0)) / 2;
}

// Whether the entry's pixels cannot depend on what lies below. Textured
// screen/high/add/sub/modulate/low entries never count: their colour steps do
// not make the source white or black for every texel.
bool IsOverwrite(const TDrawLogCmpData& c) {
  if (c.Alpha != 255) return false;
  const uint32_t blend = ARGB8888BlendOf(c.BlendMode);
  const bool plain = blend == alPass || blend == alPut || blend == alAlpha;
  if (c.src1) return !c.src1->AlphaFlag() && plain;
  if (plain) return true;
  uint32_t fill = 0;
  for (int s = 0; s < 24; s += 8)
    fill |= std::min<uint32_t>(255, ((c.MulColor >> s) & 0xFF) + ((c.AddColor >> s) & 0xFF)) << s;
  switch (blend) {
    case alScreen: case alHigh: case alAdd: case alSub:
      return fill == 0xFFFFFF;
    case alModulate: case alLow:
      return fill == 0;
    default:
      return false;
  }
}

}  // namespace

TARGB8888CellDraw::TARGB8888CellDraw(bool UseMultiCore, int MaxLogCount)
    : FUseMultiCore(UseMultiCore), FLog(600, 256, 0, 16384) {
  FPreCell = std::make_unique<TDrawLogStack>(600, 512, 0, MaxLogCount);
  FNowCell = std::make_unique<TDrawLogStack>(600, 512, 0, MaxLogCount);
  SetSize(128, 128);
  FLog.Clear();
}

TARGB8888CellDraw::~TARGB8888CellDraw() = default;

void TARGB8888CellDraw::SetSize(int w, int h) {
  w = std::clamp(w, 4, TALSGBitmap::kMaxSide);
  h = std::clamp(h, 4, TALSGBitmap::kMaxSide);
  if (FSurface && w == FWidth && h == FHeight) return;
  FWidth = w;
  FHeight = h;
  FSurface = std::make_unique<TARGB8888>(false);
  FSurface->SetSize(w, h, 0);
  FSurface->Bitmap()->InitScanData(0, 65535);
  if (FRenderingAlpha) RecreateAlphaSurface();
  LayoutCells();
  FRefreshCell = true;
  SetPerspectiveLH(float(w), float(h), 50, 5000);
  SetViewPort(0, 0, float(w), float(h));
  FConvert2DMatrix = MatrixProduct(MatrixProduct(Translate(0, 0, 1000), Translate(-w / 2.0f, -h / 2.0f, 0)),
                                   Scale(1, -1, 1));
  FLog.Clear();
  FPreCell->Clear();
}

void TARGB8888CellDraw::SetPerspectiveLH(float w, float h, float nearZ, float farZ) {
  // Kept for TransformProjection and Visibility, which pin closer points to this depth before
  // dividing.
  FProjectionNearZ = nearZ;
  FProjectionMatrix = TMatrix4{};
  FProjectionMatrix._11 = 2000 / w;
  FProjectionMatrix._22 = 2000 / h;
  // Together with _43 this maps nearZ to 0 and farZ to 1 after the division by w, and _34 copies z
  // into w. farZ must differ from nearZ. No forced refresh is needed, since the projected corners
  // in the compared entries change with the matrix.
  FProjectionMatrix._33 = farZ / (farZ - nearZ);
  FProjectionMatrix._34 = 1;
  FProjectionMatrix._43 = -nearZ * farZ / (farZ - nearZ);
  FProjectionMatrix._44 = 0;
}

void TARGB8888CellDraw::SetViewPort(float x1, float y1, float x2, float y2) {
  FViewX1 = x1;
  FViewY1 = y1;
  FViewX2 = x2;
  FViewY2 = y2;
}

void TARGB8888CellDraw::RecreateAlphaSurface() {
  FAlphaSurface = std::make_unique<TARGB8888>(false);
  // Left zero rather than filled with the empty coverage (0xFF000000): each
  // band clears its rows before it draws, the next Rendering redraws every
  // band, and the output reads the coverage byte alone.
  FAlphaSurface->SetSize(FWidth, FHeight, 0);
  FAlphaSurface->Bitmap()->InitScanData(0, 65535);
}

void TARGB8888CellDraw::SetRenderingAlpha(bool v) {
  FRenderingAlpha = v;
  if (v)
    RecreateAlphaSurface();
  else
    FAlphaSurface.reset();
  // A new coverage surface holds nothing yet: every cell must draw into it.
  FRefreshCell = true;
}

void TARGB8888CellDraw::SetRenderingAlphaBleedMode(bool v) {
  // Which blends reach the coverage surface depends on this mode.
  if (v != FRenderingAlphaBleedMode) FRefreshCell = true;
  FRenderingAlphaBleedMode = v;
}

void TARGB8888CellDraw::SetAlertLinear(bool v) {
  if (v != FAlertLinear) FRefreshCell = true;
  FAlertLinear = v;
}

void TARGB8888CellDraw::SetAlertJaggy(bool v) {
  if (v != FAlertJaggy) FRefreshCell = true;
  FAlertJaggy = v;
}

// Never below 1, because LayoutCells divides by the result.
int TARGB8888CellDraw::ThreadCountForCells() const {
  const TMultiCoreThreadManager* pool = MultiCoreManager();
  return FUseMultiCore && pool && pool->Count() >= 1 ? pool->Count() : 1;
}

void TARGB8888CellDraw::SetCellParts(int parts) {
  FCellParts = std::max(parts, 0);
  if (CellParts() != FCellThreadCount) LayoutCells();
}

void TARGB8888CellDraw::LayoutCells() {
  FCellThreadCount = CellParts();
  FCellHeight = (FHeight / FCellThreadCount + 3) / 4 * 4;
  if (FCellHeight < 29) FCellHeight = 32;
  FCellCount = FHeight / FCellHeight + (FHeight % FCellHeight ? 1 : 0);
  FCellReDrawCount.assign(FCellCount, 0);
  FRefreshCell = true;
}

// Moves the corners into camera space and stores the entry; projection waits for Rendering. src is
// kept as a pointer and must stay alive until that Rendering has drawn it. Later frames compare
// its address and ID, not its texels, so editing pixels under the same ID does not by itself cause
// a redraw.
void TARGB8888CellDraw::PolygonMatrix(const TMatrix4& matrix, const T3DPolygonData& poly,
                                      bool AlphaWrite, bool /*ScreenMaskMode*/,
                                      bool AreaCheckSkip, int HiddenMode, TARGB8888Filter Filter,
                                      uint8_t Blend, uint32_t MulColor, uint32_t AddColor,
                                      uint32_t Alpha, TARGB8888* src, float PosZ, float PriZ) {
  if (poly.Point != 3 && poly.Point != 4) return;
  if (Alpha == 0) return;
  TDrawLog e;
  std::memset(&e, 0, sizeof e);
  TDrawLogCmpData& c = e.Cmp;
  c.Method = alPolygon;
  c.BlendMode = Blend;
  c.TexFilter1 = Filter;
  c.src1 = src;
  c.src2 = nullptr;
  c.poly = poly;
  c.HiddenMode = static_cast<uint32_t>(HiddenMode);
  c.PriZ = FloorP(PriZ);
  // Depth is held in steps of 1/128: 1.5 becomes 192. Entries that fall into the same step keep
  // their submission order.
  c.PosZ = FloorP(double(PosZ) * 128);
  c.IdxZ = FLog.Count();
  c.Alpha = Alpha;
  c.AddColor = AddColor;
  c.MulColor = MulColor;
  // The address alone would miss a texture reloaded in place; its new ID shows up here.
  c.CheckSum = (src ? src->ID : kNoTextureSum1) + kNoTextureSum2;
  e.AreaCheckSkip = AreaCheckSkip ? 1 : 0;
  e.AlphaWrite = AlphaWrite ? 1 : 0;
  for (int i = 0; i < 4; ++i) {
    const float x = poly.V[i][0], y = poly.V[i][1], z = poly.V[i][2];
    c.poly.V[i][0] = x * matrix._11 + y * matrix._21 + z * matrix._31 + matrix._41;
    c.poly.V[i][1] = x * matrix._12 + y * matrix._22 + z * matrix._32 + matrix._42;
    c.poly.V[i][2] = x * matrix._13 + y * matrix._23 + z * matrix._33 + matrix._43;
  }
  // Fractions become texels, so 0.5 on a 256 wide texture is 128. Untextured entries get 0, and
  // UV2 is zeroed, so values the caller left in unused fields cannot make equal entries compare
  // different.
  const float tw = src ? float(src->Width()) : 0, th = src ? float(src->Height()) : 0;
  for (int i = 0; i < 4; ++i) {
    c.poly.UV[i][0] *= tw;
    c.poly.UV[i][1] *= th;
    c.poly.UV2[i][0] = 0;
    c.poly.UV2[i][1] = 0;
  }
  FLog.Add(e);
}

// The same projection as in Visibility, without the pan and zoom given to Rendering. The y is
// negated because rows grow downwards.
TVector3 TARGB8888CellDraw::TransformProjection(const TMatrix4& matrix, const TVector3& v) const {
  const float in[4] = {v.x, v.y, v.z, 1};
  float p[4], q[4];
  Transform4(matrix, in, p);
  if (p[2] < FProjectionNearZ) p[2] = FProjectionNearZ;
  Transform4(FProjectionMatrix, p, q);
  TVector3 r;
  r.x = FViewX1 + (q[0] / q[3] + 1) * (FViewX2 - FViewX1) / 2;
  r.y = FViewY1 + (-q[1] / q[3] + 1) * (FViewY2 - FViewY1) / 2;
  r.z = q[2] / q[3];
  r._dummy = 0;
  return r;
}

void TARGB8888CellDraw::Visibility(const TMatrix4& frame, int DrawZ) {
  const int W = FWidth, H = FHeight;
  for (int n = 0; n < FLog.Count(); ++n) {
    // A copy, because the entry is projected in place below and FLog has to keep its own values.
    TDrawLog e = FLog.Get(n);
    TDrawLogCmpData& c = e.Cmp;
    if (c.PriZ >= DrawZ) continue;
    const int pts = c.poly.Point;
    int raised = 0;
    for (int i = 0; i < pts; ++i) {
      float* v = c.poly.V[i];
      // Corners in front of the near plane are moved onto it rather than clipped, which bends the
      // polygon. When this happens to all of them, the polygon is dropped after the loop.
      if (v[2] < FProjectionNearZ) {
        v[2] = FProjectionNearZ;
        ++raised;
      }
      const float in[4] = {v[0], v[1], v[2], 1};
      float o[4];
      Transform4(frame, in, o);
      const float x = o[0] / o[3], y = -o[1] / o[3];
      v[0] = FViewX1 + (x + 1) * (FViewX2 - FViewX1) / 2;
      v[1] = FViewY1 + (y + 1) * (FViewY2 - FViewY1) / 2;
      v[2] = o[2] / o[3];
      v[3] = 1;
    }
    if (raised == pts) continue;
    float lx = c.poly.V[0][0], gx = lx, ly = c.poly.V[0][1], gy = ly;
    bool same = true;
    for (int i = 1; i < pts; ++i) {
      const float x = c.poly.V[i][0], y = c.poly.V[i][1];
      lx = std::min(lx, x);
      gx = std::max(gx, x);
      ly = std::min(ly, y);
      gy = std::max(gy, y);
      if (x != c.poly.V[0][0] || y != c.poly.V[0][1]) same = false;
    }
    if (!std::isfinite(lx) || !std::isfinite(gx) || !std::isfinite(ly) || !std::isfinite(gy))
      continue;
    e.minX = FloorP(lx);
    // Adding 0.9999 rounds up without moving whole numbers: 10.2 becomes 11 and 10.0 stays 10.
    e.maxX = FloorP(double(gx) + 0.9999);
    e.minY = FloorP(ly);
    e.maxY = FloorP(double(gy) + 0.9999);
    if (same || e.maxX < 0 || e.minX > W - 1 || e.maxY < 0 || e.minY > H - 1 || c.Alpha == 0)
      continue;
    // Cheap tests on the bounding box first; the exact corner test runs just for large opaque
    // candidates.
    if (IsOverwrite(c) && !e.AreaCheckSkip && e.minX <= 0 && e.minY <= 0 && e.maxX >= W - 1 &&
        e.maxY >= H - 1 && gy - ly >= 0.8f * (H - 1) && gx - lx >= 0.8f * (W - 1)) {
      // The corners of the whole pixel area, not just the outer pixel
      // positions: a pixel is drawn when its centre lies inside, so a polygon
      // that only reaches the last pixel position would leave a column of
      // stale pixels once everything below it is culled.
      const float corners[4][2] = {{0, 0}, {float(W), 0}, {0, float(H)}, {float(W), float(H)}};
      // Each corner of the area must lie on the inner side of each edge. The sign fits the order
      // left-top, right-top, right-bottom, left-bottom; a polygon wound the other way fails and
      // simply culls nothing.
      bool covers = true;
      for (int k = 0; k < pts && covers; ++k) {
        const float* a = c.poly.V[(k + pts - 1) % pts];
        const float* b = c.poly.V[k];
        for (const auto& p : corners)
          if ((b[0] - a[0]) * (p[1] - b[1]) - (b[1] - a[1]) * (p[0] - b[0]) < 0) covers = false;
      }
      // The log is sorted bottom first, so what is in FNowCell by now lies under this polygon.
      if (covers) FNowCell->Clear();
    }
    // Order is already expressed by the place in the list. Clearing the keys lets an entry compare
    // equal when its depth or index changed but its place did not; left in, one extra polygon
    // early in the frame would shift IdxZ and redraw unrelated bands.
    c.PriZ = c.PosZ = c.IdxZ = 0;
    FNowCell->Add(e);
  }
}

// Walks both lists in step, skipping entries that are not near the band, so a change at the bottom
// of the picture leaves the top band alone.
bool TARGB8888CellDraw::CellChanged(int r0, int r1) const {
  int a = 0, b = 0;
  const int na = FNowCell->Count(), nb = FPreCell->Count();
  for (;;) {
    while (a < na && !Near(FNowCell->Get(a), r0, r1)) ++a;
    while (b < nb && !Near(FPreCell->Get(b), r0, r1)) ++b;
    // Both lists running out together means equal; one running out first means an entry came or
    // went.
    if (a == na || b == nb) return (a == na) != (b == nb);
    const TDrawLog& x = FNowCell->Get(a);
    const TDrawLog& y = FPreCell->Get(b);
    // The coverage surface also depends on AlphaWrite, which sits outside
    // the compared record.
    if (std::memcmp(&x.Cmp, &y.Cmp, sizeof x.Cmp) != 0 || x.AlphaWrite != y.AlphaWrite)
      return true;
    ++a;
    ++b;
  }
}

void TARGB8888CellDraw::BandWorkerRun(void* p) {
  auto* self = static_cast<TARGB8888CellDraw*>(p);
  for (int k; (k = self->FNextBand.fetch_add(1, std::memory_order_relaxed)) < self->FBandCount;)
    self->RedrawBand(self->FBands[size_t(k)]);
}

void TARGB8888CellDraw::PlanBands(const std::vector<int>& cells) {
  // Every pixel depends only on the entries over it, never on how the rows
  // are cut. A polygon over two bands is set up twice, so bands are only cut
  // finer than cells to give each worker a few to balance with.
  const int workers = ThreadCountForCells();
  const int bandRows = workers > 1 ? std::max(32, (FHeight / (4 * workers) + 3) / 4 * 4) : FHeight;
  FBandCount = 0;
  for (int j : cells) {
    const int c0 = j * FCellHeight, c1 = std::min((j + 1) * FCellHeight, FHeight);
    for (int r0 = c0; r0 < c1; r0 += bandRows) {
      if (FBandCount == int(FBands.size())) FBands.emplace_back();
      Band& band = FBands[size_t(FBandCount++)];
      band.r0 = r0;
      band.r1 = std::min(r0 + bandRows, c1);
      band.entries.clear();
    }
  }
  if (!FBandCount) return;
  // A polygon draws only rows within [minY, maxY] (pixel centres inside it):
  // a band gets the entries whose rows, a row either side, reach into it.
  // Bands are in row order.
  const auto end = FBands.begin() + FBandCount;
  for (int n = 0; n < FNowCell->Count(); ++n) {
    const TDrawLog& e = FNowCell->Get(n);
    const int lo = e.minY - 1, hi = e.maxY + 1;
    auto it = std::partition_point(FBands.begin(), end, [lo](const Band& b) { return b.r1 <= lo; });
    for (; it != end && it->r0 <= hi; ++it) it->entries.push_back(n);
  }
}

void TARGB8888CellDraw::RedrawBand(const Band& band) {
  const int r0 = band.r0, r1 = band.r1;
  TARGB8888* cover = FAlphaSurface.get();
  // Coverage is cleared per redrawn band, so that cells kept from the last
  // frame keep their (identical) coverage.
  if (cover)
    for (int y = r0; y < r1; ++y) {
      uint32_t* row = cover->Bitmap()->ScanLine[y];
      std::fill(row, row + FWidth, 0xFF000000u);
    }
  for (int n : band.entries) {
    const TDrawLog& e = FNowCell->Get(n);
    const TDrawLogCmpData& c = e.Cmp;
    TPolygonData poly;
    for (int i = 0; i < 4; ++i) {
      poly.x[i] = c.poly.V[i][0] - 0.5f;
      poly.y[i] = c.poly.V[i][1] - 0.5f;
      poly.tx[i] = c.poly.UV[i][0];
      poly.ty[i] = c.poly.UV[i][1];
      poly.tx2[i] = c.poly.UV2[i][0];
      poly.ty2[i] = c.poly.UV2[i][1];
    }
    poly.Point = c.poly.Point;
    const auto blend = static_cast<uint8_t>(c.BlendMode);
    const auto filter = static_cast<TARGB8888Filter>(c.TexFilter1);
    if (c.src1)
      c.src1->DrawPolygon(FSurface.get(), poly, TAddColor(c.AddColor), TMulColor(c.MulColor), c.Alpha, blend, filter,
                          nullptr, r0, r1);
    else
      FSurface->DrawPolygonFill(poly, TAddColor(c.AddColor), TMulColor(c.MulColor), c.Alpha, blend, nullptr, r0, r1);
    const uint32_t b7 = ARGB8888BlendOf(c.BlendMode);
    if (cover && e.AlphaWrite &&
        (FRenderingAlphaBleedMode || (b7 != alScreen && b7 != alHigh && b7 != alAdd))) {
      if (c.src1)
        c.src1->DrawPolygon(cover, poly, TAddColor(0xFFFFFF), TMulColor(0xFFFFFF), c.Alpha, alAlpha, filter, nullptr,
                            r0, r1);
      else
        cover->DrawPolygonFill(poly, TAddColor(0xFFFFFF), TMulColor(0xFFFFFF), c.Alpha, alAlpha, nullptr, r0, r1);
    }
  }
}

void TARGB8888CellDraw::Rendering(uint32_t BGColor, bool Interlace, float ax, float ay, float sw,
                                  float sh, TARGB8888Filter /*TexFilter*/, int DrawZ) {
  if (CellParts() != FCellThreadCount) LayoutCells();
  FNowCell->Clear();
  const float W = float(FWidth), H = float(FHeight);
  const TMatrix4 view =
      MatrixProduct(MatrixProduct(MatrixProduct(Translate(-W / 2, -H / 2, 0), Scale(sw, sh, 1)), Translate(ax, ay, 0)),
                    Translate(W / 2, H / 2, 0));
  const TMatrix4 frame = MatrixProduct(view, FProjectionMatrix);

  T3DPolygonData bg;
  std::memset(&bg, 0, sizeof bg);
  const float bx0 = -(W + 10), by0 = -(H + 10), bx1 = W + 10, by1 = H + 10;
  const float corners[4][2] = {{bx0, by0}, {bx1, by0}, {bx1, by1}, {bx0, by1}};
  for (int i = 0; i < 4; ++i) {
    bg.V[i][0] = corners[i][0];
    bg.V[i][1] = corners[i][1];
    bg.V[i][3] = 1;
  }
  bg.Point = 4;
  PolygonMatrix(FConvert2DMatrix, bg, false, false, false, 0, alTexPoint, alAlpha, BGColor, 0,
                255, nullptr, 0, -65535);

  FSurface->SetInterlace(Interlace, FInterlacePhase);
  if (Interlace) FInterlacePhase ^= 1;
  SetSurfaceAlerts(FAlertLinear, FAlertJaggy);
  FLog.Sort(SortsBefore);
  Visibility(frame, DrawZ);

  FCellRefreshCount = 0;
  std::vector<int> redraw;
  redraw.reserve(FCellCount);
  for (int j = 0; j < FCellCount; ++j) {
    if (FCellReDrawCount[j] > 0) --FCellReDrawCount[j];
    const int r0 = j * FCellHeight, r1 = std::min((j + 1) * FCellHeight, FHeight);
    if (FRefreshCell || CellChanged(r0, r1)) FCellReDrawCount[j] = 1;
    if (FCellReDrawCount[j] > 0) redraw.push_back(j);
  }
  FCellRefreshCount = int(redraw.size());

  PlanBands(redraw);
  FNextBand.store(0, std::memory_order_relaxed);
  TMultiCoreThreadManager* pool = MultiCoreManager();
  if (FUseMultiCore && pool && pool->Count() > 1 && FBandCount > 1) {
    const int workers = std::min(pool->Count(), FBandCount);
    for (int t = 0; t < workers; ++t) pool->Add(&BandWorkerRun, this, 1, t);
    pool->Start(false);
    pool->Sync(0);
  } else {
    BandWorkerRun(this);
  }

  std::swap(FNowCell, FPreCell);
  FLog.Clear();
  FNowCell->Clear();
  FRefreshCell = false;
  SetSurfaceAlerts(false, false);
}

void TARGB8888CellDraw::SetSurfaceAlerts(bool linear, bool jaggy) {
  for (TARGB8888* s : {FSurface.get(), FAlphaSurface.get()})
    if (s && s->Bitmap()) s->Bitmap()->SetAlerts(linear, jaggy);
}

namespace {

// One row of the output format from the colour and coverage rows. For bleed
// ARGB the row is left straight but unfiltered: alpha 2 to 253 un-premultiplied,
// alpha below 2 made 0 (the filter then fills those pixels).
void OutputRow(TARGB8888OutputFormat format_, bool bleed, const uint32_t* sr, const uint32_t* ar,
               uint32_t* dr, int w) {
  if (format_ == aofAlphaOnly) {
    if (ar)
      for (int x = 0; x < w; ++x) dr[x] = 0xFF000000u | (ar[x] & 0xFF) * 0x010101u;
    else
      std::fill(dr, dr + w, 0xFFFFFFFFu);
    return;
  }
  if (format_ != aofARGB || !ar) {
    for (int x = 0; x < w; ++x) dr[x] = sr[x] | 0xFF000000u;
    return;
  }
  for (int x = 0; x < w; ++x) dr[x] = (sr[x] & 0x00FFFFFFu) | (ar[x] & 0xFF) << 24;
  if (!bleed) return;
  for (int x = 0; x < w; ++x) {
    const uint32_t al = dr[x] >> 24;
    if (al > 253) continue;
    if (al < 2) {
      dr[x] &= 0x00FFFFFFu;
      continue;
    }
    // 255 * 1024 / alpha, so the division is done once per pixel. Alpha 128 gives 2040, and a
    // channel of 64 becomes (64 * 2040 + 512) >> 10 = 128. The cap matters where a channel exceeds
    // its alpha.
    const uint32_t k = 261120 / al;
    uint32_t p = al << 24;
    for (int sh = 0; sh < 24; sh += 8)
      p |= std::min<uint32_t>(255, (((dr[x] >> sh) & 0xFF) * k + 512) >> 10) << sh;
    dr[x] = p;
  }
}

// [first, last] column with a visible (non-zero alpha) pixel; first > last when none.
std::pair<int, int> VisibleSpan(const uint32_t* row, int w) {
  int a = 0, b = w - 1;
  while (a < w && !(row[a] >> 24)) ++a;
  while (b >= a && !(row[b] >> 24)) --b;
  return {a, b};
}

}  // namespace

void TARGB8888CellDraw::GetAlphaPixels(TARGB8888OutputFormat format_, uint32_t* dest,
                                       std::ptrdiff_t stride, int y0, int y1) const {
  const int W = FWidth, H = FHeight;
  y0 = std::max(y0, 0);
  y1 = y1 < 0 ? H : std::min(y1, H);
  if (y0 >= y1) return;
  const TALSGBitmap* s = FSurface->Bitmap();
  const TALSGBitmap* a = FAlphaSurface ? FAlphaSurface->Bitmap() : nullptr;
  const bool bleed = format_ == aofARGB && a && FRenderingAlphaBleedMode;
  auto convert = [&](int y, uint32_t* d) {
    OutputRow(format_, bleed, s->ScanLine[y], a ? a->ScanLine[y] : nullptr, d, W);
  };
  for (int y = y0; y < y1; ++y) convert(y, dest + (y - y0) * stride);
  if (!bleed) return;

  // Fully transparent pixels take the average colour of their visible
  // neighbours (rows and columns clamped at the edges, so edge neighbours
  // count twice), black when there is none. Filled pixels stay transparent,
  // and transparent neighbours are never read, so the rows are filled in place.
  // The rows just outside [y0, y1) are converted into a scratch of their own.
  std::vector<uint32_t> halo(size_t(W) * 2);
  // With these rows a partial range gives the same pixels as those rows of a full call. At the
  // image edge the half stays unfilled and unread, since row() clamps y first.
  if (y0 > 0) convert(y0 - 1, halo.data());
  if (y1 < H) convert(y1, halo.data() + W);
  auto row = [&](int y) -> uint32_t* {
    y = std::clamp(y, 0, H - 1);
    return y < y0 ? halo.data() : y >= y1 ? halo.data() + W : dest + (y - y0) * stride;
  };
  for (int y = y0; y < y1; ++y) {
    const uint32_t* near[3] = {row(y - 1), row(y), row(y + 1)};
    int lo = W, hi = -1;
    for (const uint32_t* r : near) {
      const auto [first, last] = VisibleSpan(r, W);
      lo = std::min(lo, first);
      hi = std::max(hi, last);
    }
    uint32_t* d = row(y);
    // Beyond one pixel of every visible one, nothing is near: black.
    const int from = std::max(lo - 1, 0), to = std::min(hi + 1, W - 1);
    for (int x = 0; x < W; ++x) {
      if (d[x] >> 24) continue;
      if (x < from || x > to) {
        d[x] = 0;
        continue;
      }
      int sum[3] = {0, 0, 0}, n = 0;
      for (int dy = 0; dy < 3; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (dy == 1 && !dx) continue;
          const uint32_t p = near[dy][std::clamp(x + dx, 0, W - 1)];
          if (!(p >> 24)) continue;
          sum[0] += p & 0xFF;
          sum[1] += (p >> 8) & 0xFF;
          sum[2] += (p >> 16) & 0xFF;
          ++n;
        }
      // The average rounds down, and alpha stays 0, which keeps a filled pixel from feeding its
      // neighbours.
      d[x] = n ? uint32_t(sum[0] / n) | uint32_t(sum[1] / n) << 8 | uint32_t(sum[2] / n) << 16 : 0;
    }
  }
}

std::unique_ptr<TARGB8888> TARGB8888CellDraw::GetAlphaBitmap(TARGB8888OutputFormat format_) const {
  auto out = std::make_unique<TARGB8888>(false);
  out->SetSize(FWidth, FHeight, 0);
  TALSGBitmap* d = out->Bitmap();
  // Pitch is in bytes and the stride in 32-bit words, hence the division by 4.
  GetAlphaPixels(format_, d->ScanLine[0], d->Pitch() / 4);
  // The pixels were written directly, so the alpha class and border are made afterwards;
  // AlphaFlagRefresh reads that class and must come last.
  d->AlphaCheck();
  d->MakeBorder();
  out->AlphaFlagRefresh();
  return out;
}
