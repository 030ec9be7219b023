// A paint device that draws nothing: for every drawing call made on it, it
// keeps a rectangle holding every pixel the same call could touch on a widget
// of the same size and resolution, and a key of everything the call's pixels
// depend on (its geometry, text, image and the painter's state). The preview
// learns from it where its overlays lie and which of them changed, to repaint
// those places alone.
#pragma once

#include <QPaintDevice>
#include <QRect>

#include <cstddef>
#include <memory>
#include <vector>

class QWidget;

class TPaintExtent : public QPaintDevice {
 public:
  struct TItem {
    QRect rect;  // device pixels
    size_t key;  // equal keys and rectangles: the same pixels
    bool operator==(const TItem& o) const { return key == o.key && rect == o.rect; }
  };

  explicit TPaintExtent(const QWidget& like);
  ~TPaintExtent() override;

  QPaintEngine* paintEngine() const override;
  // In drawing order; a long slanted line gives several.
  const std::vector<TItem>& Items() const { return fItems; }

 protected:
  int metric(PaintDeviceMetric m) const override;

 private:
  class TEngine;
  std::vector<TItem> fItems;
  std::unique_ptr<TEngine> fEngine;
  int fWidth, fHeight, fDpiX, fDpiY, fPhysicalDpiX, fPhysicalDpiY, fDepth;
  double fRatio;
};
