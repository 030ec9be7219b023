// Where the preview looks: pan, zoom, the bottom bar's frame rate and speed
// boxes, and the edit and camera matrices built from them. The projections go
// through the view renderer, so a point lands on the pixel the renderer draws
// it on.
#pragma once

#include "ARGB8888CellDrawLib.h"
#include "uProjectCommon.h"

#include <string>
#include <vector>

// A point in view pixels (origin top left, y down).
struct TPreviewPoint {
  int x = 0, y = 0;
  bool operator==(const TPreviewPoint&) const = default;
};

namespace kpreview {
// Whole units of values that come from the rig: a damaged rig's huge or
// undefined numbers must not overflow the conversion.
int WholeUnits(double v);
// To the nearest whole number; projections of points at the eye give huge values.
int Round(double v);
}  // namespace kpreview

class TPreviewView {
 public:
  // The combo box items of the bottom bar, in the order shown.
  static const std::vector<std::string> kSpeedItems;  // "x4.0" .. "x0.25"
  static const std::vector<std::string> kFrameItems;  // "60fps" .. "10fps"
  static const std::vector<std::string> kZoomItems;   // "800%" .. "10%"

  TPreviewView(TProject& project, TARGB8888CellDraw& cell);

  int CamX() const { return fCamX; }
  int CamY() const { return fCamY; }
  void SetCam(int x, int y) { fCamX = x; fCamY = y; }
  int Zoom() const { return fZoom; }
  void SetZoom(int percent);
  int PreviewFrame() const { return fPreviewFrame; }
  void SetPreviewFrame(int fps);
  int PlaySpeed() const { return fPlaySpeed; }
  void SetPlaySpeed(int percent);
  // Pan 0,0, zoom 100, speed 100.
  void Reset();

  static double ComboNumber(const std::string& item, double fallback);
  static int SelectComboItem(const std::vector<std::string>& items, double value);
  void ZoomItemChanged(const std::string& item);
  void FrameItemChanged(const std::string& item);
  void SpeedItemChanged(const std::string& item);
  void ZoomOut();
  void ZoomIn();

  void CenterOnCanvas();
  void FitCanvas(int viewWidth, int viewHeight, int maxZoom);
  Matrix4 AlignCenterMatrix() const;
  // `camera`: the current renderer's camera joins the camera matrix.
  void UpdateMatrices(bool camera);
  const Matrix4& EditMatrix() const { return fEditMatrix; }
  const Matrix4& InvEditMatrix() const { return fInvEditMatrix; }
  const Matrix4& CamMatrix() const { return fCamMatrix; }
  const Matrix4& InvCamMatrix() const { return fInvCamMatrix; }
  TPreviewPoint WorldToView(const Vector3& point, bool useEdit) const;
  TPreviewPoint ViewToWorld(int px, int py, bool useEdit) const;

 private:
  TProject& fProject;
  TARGB8888CellDraw& fCell;
  int fCamX = 0, fCamY = 0;
  int fZoom = 100;
  int fPreviewFrame = 60;
  int fPlaySpeed = 100;
  Matrix4 fCamMatrix, fInvCamMatrix, fEditMatrix, fInvEditMatrix;
};
