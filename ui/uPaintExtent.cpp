#include "uPaintExtent.h"

#include <QPaintEngine>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

class TPaintExtent::TEngine : public QPaintEngine {
 public:
  explicit TEngine(std::vector<QRect>& rects) : QPaintEngine(QPaintEngine::AllFeatures), fRects(rects) {}

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return QPaintEngine::User; }
  void updateState(const QPaintEngineState& s) override {
    if (s.state() & DirtyPen) fPen = s.pen();
    if (s.state() & DirtyBrush) fBrush = s.brush();
    if (s.state() & DirtyTransform) fTransform = s.transform();
  }

  void drawRects(const QRectF* r, int n) override {
    for (int i = 0; i < n; ++i) Shape(QPolygonF(r[i]), true);
  }
  void drawRects(const QRect* r, int n) override {
    for (int i = 0; i < n; ++i) Shape(QPolygonF(QRectF(r[i])), true);
  }
  void drawLines(const QLineF* l, int n) override {
    for (int i = 0; i < n; ++i) Line(l[i]);
  }
  void drawLines(const QLine* l, int n) override {
    for (int i = 0; i < n; ++i) Line(QLineF(l[i]));
  }
  void drawPolygon(const QPointF* p, int n, PolygonDrawMode mode) override {
    Shape(QPolygonF(QList<QPointF>(p, p + n)), mode != PolylineMode);
  }
  void drawPolygon(const QPoint* p, int n, PolygonDrawMode mode) override {
    QPolygonF f;
    for (int i = 0; i < n; ++i) f << QPointF(p[i]);
    Shape(f, mode != PolylineMode);
  }
  void drawEllipse(const QRectF& r) override { Area(r, PenReach()); }
  void drawEllipse(const QRect& r) override { Area(QRectF(r), PenReach()); }
  void drawPath(const QPainterPath& path) override { Area(path.controlPointRect(), PenReach()); }
  void drawPoints(const QPointF* p, int n) override {
    for (int i = 0; i < n; ++i) Area(QRectF(p[i], p[i]), PenReach());
  }
  void drawPoints(const QPoint* p, int n) override {
    for (int i = 0; i < n; ++i) Area(QRectF(QPointF(p[i]), QPointF(p[i])), PenReach());
  }
  void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override { Area(r, 0); }
  void drawImage(const QRectF& r, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { Area(r, 0); }
  void drawTiledPixmap(const QRectF& r, const QPixmap&, const QPointF&) override { Area(r, 0); }
  void drawTextItem(const QPointF& p, const QTextItem& t) override {
    // Glyphs may reach a little past their advance and the line's ascent and
    // descent; the slack covers that.
    Area(QRectF(p.x(), p.y() - t.ascent(), t.width(), t.ascent() + t.descent()), 3);
  }

 private:
  double PenReach() const {
    if (fPen.style() == Qt::NoPen) return 0;
    return std::max(1.0, fPen.widthF()) / 2;
  }
  // The pixels around r (in the painter's coordinates), widened by `reach`
  // pixels and a pixel for rounding.
  void Area(const QRectF& r, double reach) { Mark(fTransform.mapRect(r.normalized()), reach); }
  void Mark(const QRectF& device, double reach) {
    const QRectF d = device.adjusted(-reach, -reach, reach, reach);
    const int x0 = int(std::floor(d.left())) - 1, y0 = int(std::floor(d.top())) - 1;
    const int x1 = int(std::ceil(d.right())) + 1, y1 = int(std::ceil(d.bottom())) + 1;
    fRects.emplace_back(QPoint(x0, y0), QPoint(x1, y1));
  }
  // A slanted line's bounds would be mostly empty: it is cut into pieces of
  // at most kPiece pixels along its longer side.
  void Line(const QLineF& l) {
    constexpr double kPiece = 32;
    const double reach = PenReach();
    if (reach == 0) return;
    const QLineF d = fTransform.map(l);
    const int pieces = std::max(1, int(std::ceil(std::max(std::abs(d.dx()), std::abs(d.dy())) / kPiece)));
    for (int i = 0; i < pieces; ++i)
      Mark(QRectF(d.pointAt(double(i) / pieces), d.pointAt(double(i + 1) / pieces)).normalized(), reach);
  }
  void Shape(const QPolygonF& p, bool closed) {
    if (p.isEmpty()) return;
    if (closed && fBrush.style() != Qt::NoBrush) Area(p.boundingRect(), PenReach());
    for (int i = 0; i + 1 < p.size(); ++i) Line(QLineF(p[i], p[i + 1]));
    if (closed && p.size() > 2) Line(QLineF(p.back(), p.front()));
  }

  std::vector<QRect>& fRects;
  QPen fPen;
  QBrush fBrush;
  QTransform fTransform;
};

TPaintExtent::TPaintExtent(const QWidget& like)
    : fEngine(std::make_unique<TEngine>(fRects)),
      fWidth(like.width()),
      fHeight(like.height()),
      fDpiX(like.logicalDpiX()),
      fDpiY(like.logicalDpiY()),
      fPhysicalDpiX(like.physicalDpiX()),
      fPhysicalDpiY(like.physicalDpiY()),
      fDepth(like.depth()),
      fRatio(like.devicePixelRatioF()) {}

TPaintExtent::~TPaintExtent() = default;

QPaintEngine* TPaintExtent::paintEngine() const { return fEngine.get(); }

int TPaintExtent::metric(PaintDeviceMetric m) const {
  switch (m) {
    case PdmWidth: return fWidth;
    case PdmHeight: return fHeight;
    case PdmWidthMM: return int(fWidth * 25.4 / std::max(fPhysicalDpiX, 1));
    case PdmHeightMM: return int(fHeight * 25.4 / std::max(fPhysicalDpiY, 1));
    case PdmNumColors: return 0;
    case PdmDepth: return fDepth;
    case PdmDpiX: return fDpiX;
    case PdmDpiY: return fDpiY;
    case PdmPhysicalDpiX: return fPhysicalDpiX;
    case PdmPhysicalDpiY: return fPhysicalDpiY;
    case PdmDevicePixelRatio: return int(fRatio);
    case PdmDevicePixelRatioScaled: return int(fRatio * devicePixelRatioFScale());
  }
  return 0;
}
