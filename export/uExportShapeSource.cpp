/*
 * Draws a synthetic animation for the export run: a spinning textured square and a pulsing
 * triangle, worked out from the canvas size, Time and Input alone. SetupExport sets Time, each
 * UpdateExport moves it on, and DrawExport turns it into positions without changing it. Input
 * picks the tint and stands for the preset, so a preset run goes MemoryInputValues,
 * LoadInputPreset, drawing, then RestoreInputValues.
 */
#include <algorithm>
#include <cmath>

#include "uExportFrameSource.h"

namespace {

constexpr uint32_t kTints[] = {0xFF8080, 0x80FF80, 0x8080FF, 0xFFFFFF};

// A corner-to-corner gradient with a soft round alpha, so that every frame has
// translucent edges, filtered texels and colour to compress.
std::unique_ptr<TARGB8888> MakeTexture() {
  auto t = std::make_unique<TARGB8888>();
  constexpr int n = 64;
  t->SetSize(n, n, 0);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // The middle of 64 texels lies at 31.5. A texel beside it has r = 0.022 and alpha 249; a
      // corner has r = 1.39, which the clamp turns into alpha 0.
      const double dx = x - 31.5, dy = y - 31.5;
      const double r = std::sqrt(dx * dx + dy * dy) / 32.0;
      const int a = int(std::clamp(1.0 - r, 0.0, 1.0) * 255.0 + 0.5);
      // No channel spills into its neighbour: x * 4 and y * 4 reach 252 at most, and 255 - x * 2
      // falls no lower than 129.
      const uint32_t c = (uint32_t(a) << 24) | (uint32_t(x * 4) << 16) | (uint32_t(y * 4) << 8) |
                         uint32_t(255 - x * 2);
      t->FillPixel(x, y, x + 1, y + 1, c);
    }
  t->MakeBorder();
  t->AlphaFlagRefresh();
  return t;
}

T3DPolygonData Quad(const float xy[4][2], const float uv[4][2]) {
  T3DPolygonData p{};
  for (int i = 0; i < 4; ++i) {
    p.V[i][0] = xy[i][0];
    p.V[i][1] = xy[i][1];
    p.V[i][3] = 1;
    p.UV[i][0] = uv[i][0];
    p.UV[i][1] = uv[i][1];
  }
  p.Point = 4;
  return p;
}

}  // namespace

TExportShapeSource::TExportShapeSource(int width, int height, int baseFramerate,
                                       std::string rigFolder)
    : fWidth(width), fHeight(height), fBaseFramerate(baseFramerate),
      fRigFolder(std::move(rigFolder)), fTexture(MakeTexture()) {}

TExportShapeSource::~TExportShapeSource() = default;

// The 0 returned is the object index that the preset methods accept. A second call before the
// restore replaces the saved Input.
int TExportShapeSource::MemoryInputValues(const std::string& objectName) {
  if (objectName != PresetObject) return -1;
  fSavedInput = Input;
  fRemembered = true;
  return 0;
}

int TExportShapeSource::InputPresetCount(int objectIndex) const {
  return objectIndex == 0 ? int(PresetNames.size()) : 0;
}

std::string TExportShapeSource::InputPresetName(int objectIndex, int presetIndex) const {
  if (objectIndex != 0 || presetIndex < 0 || presetIndex >= int(PresetNames.size())) return {};
  return PresetNames[size_t(presetIndex)];
}

// The index is stored unchecked; DrawExport wraps it, so preset 5 draws with tint 1.
void TExportShapeSource::LoadInputPreset(int presetIndex, int objectIndex) {
  if (objectIndex == 0) Input = presetIndex;
}

// The counter goes up even when nothing was remembered, but a saved Input is put back only once.
void TExportShapeSource::RestoreInputValues() {
  ++RestoreCount;
  if (fRemembered) Input = fSavedInput;
  fRemembered = false;
}

void TExportShapeSource::SetupExport(double startTime) {
  ExportMode = true;
  Time = startTime;
}

void TExportShapeSource::UpdateExport(double deltaTime) { Time += deltaTime; }

void TExportShapeSource::DrawExport(TARGB8888CellDraw& r) {
  const float w = float(fWidth), h = float(fHeight);
  const TMatrix4& m = r.Convert2DMatrix();
  const uint32_t tint = kTints[(Input < 0 ? 3 : Input) % 4];

  // The sprite: a turning square crossing the canvas once every 4 seconds.
  const double phase = std::fmod(Time / 4.0, 1.0);
  // At Time 5 the phase is 0.25, so the centre stands at 0.3 of the width.
  const float cx = float(w * (0.1 + 0.8 * phase)), cy = h * 0.5f;
  const float half = std::min(w, h) * 0.3f;
  const float ang = float(Time * 1.3);
  float xy[4][2];
  for (int i = 0; i < 4; ++i) {
    // Corners lie a quarter turn apart, and half is the distance from centre to corner, not half a
    // side.
    const float a = ang + float(i) * 1.5707964f;
    xy[i][0] = cx + half * std::cos(a);
    xy[i][1] = cy + half * std::sin(a);
  }
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  r.PolygonMatrix(m, Quad(xy, uv), true, false, false, 0, alTexLinear, alAlpha, tint, 0, 255,
                  fTexture.get(), 0, 1);

  // A translucent triangle growing from the top left corner.
  const float g = float(0.2 + 0.6 * std::fabs(std::sin(Time)));
  T3DPolygonData tri{};
  const float pts[3][2] = {{0, 0}, {w * g, h * 0.1f}, {w * 0.1f, h * g}};
  for (int i = 0; i < 3; ++i) {
    tri.V[i][0] = pts[i][0];
    tri.V[i][1] = pts[i][1];
    tri.V[i][3] = 1;
  }
  tri.Point = 3;
  r.PolygonMatrix(m, tri, true, false, false, 0, alTexPoint, alAlpha, 0x20C0FF, 0, 160, nullptr, 0,
                  2);
}

void TExportShapeSource::FinishExport(bool) { ExportMode = false; }
