/*
 * Holds the preview's pan, zoom, speed and frame rate, and converts between world positions and
 * view pixels. Texts from the combo lists are parsed into numbers and pass through the setters,
 * which keep them in range. UpdateMatrices builds the matrices from pan, zoom and the optional
 * camera; WorldToView and ViewToWorld read what it last built, so a new zoom takes effect there
 * only after the next call.
 */
#include "uPreviewView.h"

#include "KinetraMath.h"
#include "uProjectInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Infinities and NaN become 0, and the clamp keeps the value within the range of int before the
// conversion.
int kpreview::WholeUnits(double v) { return std::isfinite(v) ? int(std::clamp(std::floor(v), -1e9, 1e9)) : 0; }
// Halves round upwards: 2.5 gives 3 and -2.5 gives -2.
int kpreview::Round(double v) { return WholeUnits(v + 0.5); }

using kpreview::Round;
using kpreview::WholeUnits;

// The items must run from largest to smallest, as SelectComboItem and the zoom steps depend on
// that order.
const std::vector<std::string> TPreviewView::kSpeedItems = {"x4.0", "x3.0", "x2.0", "x1.0",
                                                            "x0.75", "x0.5", "x0.25"};
const std::vector<std::string> TPreviewView::kFrameItems = {"60fps", "30fps", "20fps",
                                                            "15fps", "12fps", "10fps"};
const std::vector<std::string> TPreviewView::kZoomItems = {"800%", "400%", "300%", "250%",
                                                           "200%", "150%", "100%", "75%",
                                                           "50%",  "25%",  "10%"};

TPreviewView::TPreviewView(TProject& project, TARGB8888CellDraw& cell) : fProject(project), fCell(cell) {}

// At least 1, because UpdateMatrices divides by the zoom.
void TPreviewView::SetZoom(int percent) { fZoom = std::max(percent, 1); }
void TPreviewView::SetPreviewFrame(int fps) { fPreviewFrame = std::clamp(fps, 10, 60); }
void TPreviewView::SetPlaySpeed(int percent) { fPlaySpeed = std::max(percent, 0); }

void TPreviewView::Reset() {
  fCamX = fCamY = 0;
  fZoom = 100;
  fPlaySpeed = 100;
}

// Strips the units, so "x0.75" gives 0.75 and "30fps" gives 30. Text left over after the number,
// or no number at all, gives the fallback.
double TPreviewView::ComboNumber(const std::string& item, double fallback) {
  std::string t = item;
  for (size_t at; (at = t.find("fps")) != std::string::npos;) t.erase(at, 3);
  std::erase_if(t, [](char c) { return c == '%' || c == 'x'; });
  if (t.empty()) return fallback;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  return *end == 0 && std::isfinite(v) ? v : fallback;
}

// Finds the last item that is not below the value: a zoom of 120 selects "150%". A value above all
// items selects the first. The small tolerance absorbs rounding in fractional values.
int TPreviewView::SelectComboItem(const std::vector<std::string>& items, double value) {
  int index = 0;
  for (int i = 0; i < int(items.size()); ++i)
    if (!(ComboNumber(items[size_t(i)], 0) < value - 0.00001)) index = i;
  return index;
}

void TPreviewView::ZoomItemChanged(const std::string& item) { SetZoom(Round(ComboNumber(item, 100))); }
// The fallback of 100 ends up as 60 through the clamp in SetPreviewFrame.
void TPreviewView::FrameItemChanged(const std::string& item) { SetPreviewFrame(Round(ComboNumber(item, 100))); }
void TPreviewView::SpeedItemChanged(const std::string& item) { SetPlaySpeed(Round(ComboNumber(item, 1.0) * 100)); }

// Steps to the next smaller item: 120 counts as "150%" and goes to 100. At the last item nothing
// changes.
void TPreviewView::ZoomOut() {
  const int i = SelectComboItem(kZoomItems, fZoom);
  if (i + 1 < int(kZoomItems.size())) ZoomItemChanged(kZoomItems[size_t(i + 1)]);
}

void TPreviewView::ZoomIn() {
  const int i = SelectComboItem(kZoomItems, fZoom);
  if (i > 0) ZoomItemChanged(kZoomItems[size_t(i - 1)]);
}

void TPreviewView::CenterOnCanvas() {
  fCamX = fCamY = 0;
  TProjectFile* f = fProject.CurrentFile();
  if (!f) return;
  const TKinetra& rig = f->Anim();
  if (rig.Size.x > 0 || rig.Size.y > 0 || rig.Size.z > 0) {
    // The pan is the negated centre, rounded to whole units: width 101 with offset 0 gives -51.
    fCamX = -WholeUnits(double(rig.Size.x) / 2 + rig.Offset.x + 0.5);
    fCamY = -WholeUnits(double(rig.Size.y) / 2 + rig.Offset.y + 0.5);
  }
}

void TPreviewView::FitCanvas(int viewWidth, int viewHeight, int maxZoom) {
  TProjectFile* f = fProject.CurrentFile();
  if (!f || viewWidth <= 0 || viewHeight <= 0) return;
  const TKinetra& rig = f->Anim();
  if (rig.Size.x <= 0 || rig.Size.y <= 0) return;
  // The view's surface is the box rounded as RenderView rounds it. A canvas
  // that fits as it is keeps the largest zoom allowed; a fitted one keeps a
  // border of 5% of the view on each side, so that its frame shows.
  const int w = viewWidth / 4 * 4 + 4, h = viewHeight / 4 * 4 + 4;
  // An 800 x 600 view counts as 804 x 604. For a 1000 x 500 canvas the smaller ratio is 80.4, and
  // with a maxZoom of 100 the zoom becomes 72.
  const double exact = 100.0 * std::min(w / double(rig.Size.x), h / double(rig.Size.y));
  const double fit = exact >= maxZoom ? maxZoom : 0.9 * exact;
  // The upper bound is raised to at least 1, since std::clamp needs its bounds in order.
  SetZoom(std::clamp(int(std::floor(fit)), 1, std::max(maxZoom, 1)));
  CenterOnCanvas();
}

// Moves the centre of the canvas, depth included, to the origin. It ignores pan and zoom, so
// ExportMatrix does not depend on how the view is set.
Matrix4 TPreviewView::AlignCenterMatrix() const {
  Matrix4 m = TKinetraMisc::IdentityMatrix;
  if (TProjectFile* f = fProject.CurrentFile()) {
    const TKinetra& rig = f->Anim();
    TKinetraMisc::m4PushMove(m, -rig.Offset.x - rig.Size.x / 2, -rig.Offset.y - rig.Size.y / 2,
                             -rig.Offset.z - rig.Size.z / 2);
  }
  return m;
}

void TPreviewView::UpdateMatrices(bool camera) {
  using namespace TKinetraMisc;
  const float z = fZoom / 100.0f;
  fEditMatrix = IdentityMatrix;
  m4PushMove(fEditMatrix, float(fCamX), float(fCamY), 0);
  m4PushScale(fEditMatrix, z, z, z);
  m4PushMove(fEditMatrix, 0, 0, 1000);
  // Undoes scale and pan in the reverse order of the edit matrix. The depth of 1000 is not part of
  // it, as ViewToWorld starts from z = 0.
  fInvEditMatrix = IdentityMatrix;
  m4PushScale(fInvEditMatrix, 1 / z, 1 / z, 1 / z);
  m4PushMove(fInvEditMatrix, -float(fCamX), -float(fCamY), 0);
  fCamMatrix = fInvCamMatrix = IdentityMatrix;
  TProjectFile* f = fProject.CurrentFile();
  if (camera && f)
    if (TKinetraStateRenderer* r = f->CurrentRenderer()) {
      bool valid = true;
      fCamMatrix = r->CameraMatrix;
      fInvCamMatrix = m4InvertMatrix(r->CameraMatrix, valid);
    }
  m43PushMatrix(fCamMatrix, fEditMatrix);
  m43PushMatrix(fInvCamMatrix, fInvEditMatrix);
}

// With useEdit the point goes through pan and zoom only; otherwise the camera set by
// UpdateMatrices is included.
TPreviewPoint TPreviewView::WorldToView(const Vector3& point, bool useEdit) const {
  const TVector3 v{point.x, point.y, point.z};
  const TVector3 p = fCell.TransformProjection(kdoc::ToRender(useEdit ? fEditMatrix : fCamMatrix), v);
  return {Round(p.x), Round(p.y)};
}

TPreviewPoint TPreviewView::ViewToWorld(int px, int py, bool useEdit) const {
  // Pixels count from the top left, while the matrices expect the origin in the middle and y
  // upwards. In a 400 x 300 view, pixel (250, 100) becomes (50, 50).
  const Vector3 v{float(px - fCell.Width() / 2.0), float(-(py - fCell.Height() / 2.0)), 0};
  const Vector3 w = TKinetraMisc::m4Transform(v, useEdit ? fInvEditMatrix : fInvCamMatrix);
  return {Round(w.x), Round(w.y)};
}
