// A paint device that draws nothing: for every drawing call made on it, it
// keeps a rectangle holding every pixel the same call could touch on a widget
// of the same size and resolution. The preview learns from it where its
// overlays lie, to repaint their old and new places alone.
#pragma once

#include <QPaintDevice>
#include <QRect>

#include <memory>
#include <vector>

class QWidget;

class TPaintExtent : public QPaintDevice {
 public:
  explicit TPaintExtent(const QWidget& like);
  ~TPaintExtent() override;

  QPaintEngine* paintEngine() const override;
  // In device pixels, in drawing order; long slanted lines give several.
  const std::vector<QRect>& Rects() const { return fRects; }

 protected:
  int metric(PaintDeviceMetric m) const override;

 private:
  class TEngine;
  std::vector<QRect> fRects;
  std::unique_ptr<TEngine> fEngine;
  int fWidth, fHeight, fDpiX, fDpiY, fPhysicalDpiX, fPhysicalDpiY, fDepth;
  double fRatio;
};
