/*
 * Records painting as rectangles and hash keys through a custom QPaintEngine that never touches a
 * pixel. QPainter reports state changes to updateState, which folds them into fState; each drawing
 * method then mixes its own geometry into fCall and passes its bounds through Area or Line to
 * Mark, which appends the item. Call must therefore run before anything that marks. Items are only
 * appended, so painting twice on one device keeps both passes.
 */
#include "uPaintExtent.h"

#include <QHashFunctions>
#include <QPaintEngine>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

size_t HashPen(const QPen& p) {
  size_t h = qHashMulti(0, p.color().rgba(), p.widthF(), int(p.style()), int(p.capStyle()), int(p.joinStyle()),
                        p.dashOffset(), p.isCosmetic(), p.brush().style());
  return p.style() == Qt::CustomDashLine ? qHashRange(p.dashPattern().begin(), p.dashPattern().end(), h) : h;
}

// Textures are told apart by cacheKey, not by their pixels: an image built anew each frame gets a
// new key even if it looks the same.
size_t HashBrush(const QBrush& b) {
  return qHashMulti(0, int(b.style()), b.color().rgba(), b.texture().cacheKey(), b.textureImage().cacheKey());
}

size_t HashTransform(const QTransform& t) {
  return qHashMulti(0, t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33());
}

size_t HashRect(const QRectF& r, size_t seed) { return qHashMulti(seed, r.x(), r.y(), r.width(), r.height()); }

}  // namespace

class TPaintExtent::TEngine : public QPaintEngine {
 public:
  // AllFeatures tells QPainter that nothing needs emulating, so calls arrive with their transform,
  // pen and brush left in the state.
  explicit TEngine(std::vector<TItem>& items) : QPaintEngine(QPaintEngine::AllFeatures), fItems(items) {}

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return QPaintEngine::User; }
  void updateState(const QPaintEngineState& s) override {
    // Only the parts flagged dirty are read from the state. The others keep their last value in
    // the members, because the hash below needs the full set each time.
    const DirtyFlags f = s.state();
    if (f & DirtyPen) fPen = s.pen();
    if (f & DirtyBrush) fBrush = s.brush();
    if (f & DirtyTransform) fTransform = s.transform();
    if (f & DirtyFont) fFontKey = qHash(s.font());
    if (f & DirtyOpacity) fOpacity = s.opacity();
    if (f & DirtyHints) fHints = int(s.renderHints());
    if (f & DirtyCompositionMode) fComposition = int(s.compositionMode());
    fState = qHashMulti(0, HashPen(fPen), HashBrush(fBrush), HashTransform(fTransform), fFontKey, fOpacity, fHints,
                        fComposition);
  }

  void drawRects(const QRectF* r, int n) override {
    for (int i = 0; i < n; ++i) {
      Call(HashRect(r[i], 1));
      Shape(QPolygonF(r[i]), true);
    }
  }
  void drawRects(const QRect* r, int n) override {
    // The one-element temporary lives until the end of the full expression, so its pointer stays
    // valid during the call. The other integer overloads below rely on the same.
    for (int i = 0; i < n; ++i) drawRects(std::array<QRectF, 1>{QRectF(r[i])}.data(), 1);
  }
  void drawLines(const QLineF* l, int n) override {
    for (int i = 0; i < n; ++i) {
      Call(qHashMulti(2, l[i].x1(), l[i].y1(), l[i].x2(), l[i].y2()));
      Line(l[i]);
    }
  }
  void drawLines(const QLine* l, int n) override {
    for (int i = 0; i < n; ++i) drawLines(std::array<QLineF, 1>{QLineF(l[i])}.data(), 1);
  }
  void drawPolygon(const QPointF* p, int n, PolygonDrawMode mode) override {
    size_t h = qHash(3 + int(mode));
    for (int i = 0; i < n; ++i) h = qHashMulti(h, p[i].x(), p[i].y());
    Call(h);
    // A polyline is open: it gets neither a filled area nor a closing edge.
    Shape(QPolygonF(QList<QPointF>(p, p + n)), mode != PolylineMode);
  }
  void drawPolygon(const QPoint* p, int n, PolygonDrawMode mode) override {
    QList<QPointF> f;
    for (int i = 0; i < n; ++i) f << QPointF(p[i]);
    drawPolygon(f.constData(), n, mode);
  }
  void drawEllipse(const QRectF& r) override {
    Call(HashRect(r, 4));
    Area(r, PenReach());
  }
  void drawEllipse(const QRect& r) override { drawEllipse(QRectF(r)); }
  void drawPath(const QPainterPath& path) override {
    size_t h = qHash(5 + int(path.fillRule()));
    for (int i = 0; i < path.elementCount(); ++i) {
      const QPainterPath::Element& e = path.elementAt(i);
      h = qHashMulti(h, int(e.type), e.x, e.y);
    }
    Call(h);
    // The control points enclose every curve of the path, so their rectangle may be larger than
    // the drawn shape but not smaller, and it needs no curve solving.
    Area(path.controlPointRect(), PenReach());
  }
  void drawPoints(const QPointF* p, int n) override {
    for (int i = 0; i < n; ++i) {
      Call(qHashMulti(6, p[i].x(), p[i].y()));
      // A point has an empty rectangle; its size comes from the pen's reach and the padding in
      // Mark.
      Area(QRectF(p[i], p[i]), PenReach());
    }
  }
  void drawPoints(const QPoint* p, int n) override {
    for (int i = 0; i < n; ++i) drawPoints(std::array<QPointF, 1>{QPointF(p[i])}.data(), 1);
  }
  void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
    Call(HashRect(sr, HashRect(r, qHashMulti(7, pm.cacheKey()))));
    // Images ignore the pen, so only the padding in Mark widens the target.
    Area(r, 0);
  }
  void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags flags) override {
    Call(HashRect(sr, HashRect(r, qHashMulti(8, image.cacheKey(), int(flags)))));
    Area(r, 0);
  }
  void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& at) override {
    Call(HashRect(r, qHashMulti(9, pm.cacheKey(), at.x(), at.y())));
    Area(r, 0);
  }
  void drawTextItem(const QPointF& p, const QTextItem& t) override {
    Call(qHashMulti(10, p.x(), p.y(), t.text(), qHash(t.font()), int(t.renderFlags())));
    // Glyphs may reach a little past their advance and the line's ascent and
    // descent; the slack covers that.
    Area(QRectF(p.x(), p.y() - t.ascent(), t.width(), t.ascent() + t.descent()), 3);
  }

 private:
  // Half the pen's width lies on each side of the outline. A width of 0 still draws one pixel,
  // hence at least 0.5; a width of 10 gives 5.
  double PenReach() const {
    if (fPen.style() == Qt::NoPen) return 0;
    return std::max(1.0, fPen.widthF()) / 2;
  }
  // The pixels around r (in the painter's coordinates), widened by `reach`
  // pixels and a pixel for rounding.
  void Area(const QRectF& r, double reach) { Mark(fTransform.mapRect(r.normalized()), reach); }
  // Coordinates far outside any window (or not numbers at all, from a
  // degenerate projection) are held to a range that converts to int safely.
  static int Held(double v, bool up) {
    constexpr double kFar = 1 << 24;
    // NaN and infinity go to the far end on the side asked for, so a broken coordinate makes the
    // rectangle too large instead of losing it.
    if (!std::isfinite(v)) return up ? int(kFar) : -int(kFar);
    return int(std::clamp(up ? std::ceil(v) : std::floor(v), -kFar, kFar));
  }
  void Mark(const QRectF& device, double reach) {
    // Rounds outward, then adds a pixel: with reach 0.5, a left edge at 10.2 becomes 9.7, then 9,
    // then 8, and a right edge at 20 becomes 20.5, then 21, then 22. The bounds also enter the
    // key, which tells the pieces of one call apart.
    const QRectF d = device.adjusted(-reach, -reach, reach, reach);
    const int x0 = Held(d.left(), false) - 1, y0 = Held(d.top(), false) - 1;
    const int x1 = Held(d.right(), true) + 1, y1 = Held(d.bottom(), true) + 1;
    fItems.push_back({QRect(QPoint(x0, y0), QPoint(x1, y1)), qHashMulti(fCall, x0, y0, x1, y1)});
  }
  // A slanted line's bounds would be mostly empty: it is cut into pieces of
  // kPiece pixels along its longer side (longer pieces past kMostPieces).
  void Line(const QLineF& l) {
    constexpr double kPiece = 32, kMostPieces = 256;
    const double reach = PenReach();
    if (reach == 0) return;
    const QLineF d = fTransform.map(l);
    const double length = std::max(std::abs(d.dx()), std::abs(d.dy()));
    const int pieces = std::isfinite(length) ? int(std::clamp(std::ceil(length / kPiece), 1.0, kMostPieces)) : 1;
    for (int i = 0; i < pieces; ++i)
      Mark(QRectF(d.pointAt(double(i) / pieces), d.pointAt(double(i + 1) / pieces)).normalized(), reach);
  }
  void Call(size_t key) { fCall = qHashMulti(fState, key); }
  void Shape(const QPolygonF& p, bool closed) {
    if (p.isEmpty()) return;
    // Without a brush only the edges are marked, so a large empty frame doesn't claim its inside.
    // Two points need no closing edge, as it would retrace the first.
    if (closed && fBrush.style() != Qt::NoBrush) Area(p.boundingRect(), PenReach());
    for (int i = 0; i + 1 < p.size(); ++i) Line(QLineF(p[i], p[i + 1]));
    if (closed && p.size() > 2) Line(QLineF(p.back(), p.front()));
  }

  std::vector<TItem>& fItems;
  QPen fPen;
  QBrush fBrush;
  QTransform fTransform;
  size_t fFontKey = 0;
  double fOpacity = 1;
  int fHints = 0, fComposition = 0;
  size_t fState = 0, fCall = 0;
};

// The widget is read only here, so later resizes aren't followed. The engine keeps a reference to
// fItems, which must stay declared before fEngine so that it is built first and destroyed last.
TPaintExtent::TPaintExtent(const QWidget& like)
    : fEngine(std::make_unique<TEngine>(fItems)),
      fWidth(like.width()),
      fHeight(like.height()),
      fDpiX(like.logicalDpiX()),
      fDpiY(like.logicalDpiY()),
      fPhysicalDpiX(like.physicalDpiX()),
      fPhysicalDpiY(like.physicalDpiY()),
      fDepth(like.depth()),
      fRatio(like.devicePixelRatioF()) {}

// Defined here because the header only declares TEngine, and unique_ptr needs the complete type to
// delete it.
TPaintExtent::~TPaintExtent() = default;

QPaintEngine* TPaintExtent::paintEngine() const { return fEngine.get(); }

int TPaintExtent::metric(PaintDeviceMetric m) const {
  switch (m) {
    case PdmWidth: return fWidth;
    case PdmHeight: return fHeight;
    // Pixels to millimetres: 1920 pixels at 96 dpi give 508. The lower bound of 1 prevents a
    // division by zero.
    case PdmWidthMM: return int(fWidth * 25.4 / std::max(fPhysicalDpiX, 1));
    case PdmHeightMM: return int(fHeight * 25.4 / std::max(fPhysicalDpiY, 1));
    case PdmNumColors: return 0;
    case PdmDepth: return fDepth;
    case PdmDpiX: return fDpiX;
    case PdmDpiY: return fDpiY;
    case PdmPhysicalDpiX: return fPhysicalDpiX;
    case PdmPhysicalDpiY: return fPhysicalDpiY;
    // The plain ratio loses its fraction; the scaled one keeps it as fixed point, so 1.5 is
    // reported as 1 here and as 98304 below.
    case PdmDevicePixelRatio: return int(fRatio);
    case PdmDevicePixelRatioScaled: return int(fRatio * devicePixelRatioFScale());
  }
  return 0;
}
