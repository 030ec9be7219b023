/*
 * Shows the current layer's key values as curves over time and lets the mouse edit them. A
 * checkable list chooses the fields, and a paint box hands its painting and mouse events to the
 * form. The form turns the layer and the box size into a geometry, which both drawing and hit
 * testing use, while fView carries out the key drags on the document. A press freezes that
 * geometry until the drag or scrub ends. UpdateGUI has to be called after the current layer
 * changes, as it rebuilds the list.
 */
#include "uCurveForm.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

class TCurvePaintBox : public QWidget {
 public:
  explicit TCurvePaintBox(TCurveForm& form, QWidget* parent) : QWidget(parent), fForm(form) {
    setObjectName(QStringLiteral("CurvePaintBox"));
    setMinimumSize(200, 80);
  }

 protected:
  void paintEvent(QPaintEvent*) override { fForm.Paint(*this); }
  void mousePressEvent(QMouseEvent* e) override { fForm.Press(e); }
  void mouseMoveEvent(QMouseEvent* e) override { fForm.Move(e); }
  void mouseReleaseEvent(QMouseEvent* e) override { fForm.Release(e); }

 private:
  TCurveForm& fForm;
};

namespace {

// One colour a field: x, y, z as the axis lines are; scale lighter, rotation darker.
QColor FieldColor(TCurveField f) {
  static const QColor axis[3] = {QColor(235, 80, 80), QColor(90, 220, 90), QColor(90, 140, 255)};
  // The subtractions rely on position, scale and rotation each being declared in the order x, y,
  // z, and on the three groups following one another in the enum.
  if (f <= cfPositionZ) return axis[f - cfPositionX];
  if (f <= cfScaleZ) return axis[f - cfScaleX].lighter(150);
  if (f <= cfRotateZ) return axis[f - cfRotateX].darker(130);
  if (f == cfAlpha) return QColor(230, 230, 230);
  if (f == cfBlendX || f == cfSeekX) return QColor(255, 200, 60);
  return QColor(200, 120, 255);
}

unsigned Mods(const QMouseEvent* e) {
  unsigned m = 0;
  if (e->modifiers() & Qt::ShiftModifier) m |= tmShift;
  if (e->modifiers() & Qt::ControlModifier) m |= tmCtrl;
  if (e->modifiers() & Qt::AltModifier) m |= tmAlt;
  return m;
}

}  // namespace

TCurveForm::TCurveForm(TPreviewEngine& engine, QWidget* parent) : QWidget(parent), fEngine(engine) {
  setObjectName(QStringLiteral("CurveForm"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  fFields = new QListWidget(this);
  fFields->setObjectName(QStringLiteral("CurveFieldList"));
  fFields->setMaximumWidth(130);
  row->addWidget(fFields);
  fBox = new TCurvePaintBox(*this, this);
  row->addWidget(fBox, 1);
  connect(fFields, &QListWidget::itemChanged, this, [this] {
    // Filling the list or setting ticks from code raises itemChanged for every item; fFilling
    // holds those back so that one repaint follows at the end.
    if (!fFilling) fBox->update();
  });
}

QWidget* TCurveForm::PaintBox() const { return fBox; }

// The ticks in the list are the only record of which fields are shown, so the result follows the
// list's order.
std::vector<TCurveField> TCurveForm::Shown() const {
  std::vector<TCurveField> r;
  for (int i = 0; i < fFields->count(); ++i)
    if (fFields->item(i)->checkState() == Qt::Checked)
      r.push_back(TCurveField(fFields->item(i)->data(Qt::UserRole).toInt()));
  return r;
}

void TCurveForm::SetShown(const std::vector<TCurveField>& fields) {
  fFilling = true;
  for (int i = 0; i < fFields->count(); ++i) {
    const auto f = TCurveField(fFields->item(i)->data(Qt::UserRole).toInt());
    fFields->item(i)->setCheckState(std::find(fields.begin(), fields.end(), f) != fields.end() ? Qt::Checked
                                                                                                : Qt::Unchecked);
  }
  fFilling = false;
  fBox->update();
}

void TCurveForm::UpdateGUI() {
  TProjectFile* f = fEngine.File();
  const TKinetraLayer* layer = f ? f->CurrentLayer() : nullptr;
  const int type = layer ? int(layer->GetLayerType()) : -1;
  // The list is rebuilt only when the kind of layer changes, so the user's ticks survive a move
  // between layers of the same kind. No layer counts as type -1 and empties the list.
  if (type != fLayerType) {
    // A new kind of layer: its fields, the first two shown (x and y, or both weights).
    fLayerType = type;
    fFilling = true;
    fFields->clear();
    const std::vector<TCurveField> fields = layer ? TCurveView::Fields(*layer) : std::vector<TCurveField>{};
    for (size_t i = 0; i < fields.size(); ++i) {
      auto* item = new QListWidgetItem(QString::fromLatin1(TCurveView::FieldName(fields[i])), fFields);
      item->setData(Qt::UserRole, int(fields[i]));
      QPixmap swatch(12, 12);
      swatch.fill(FieldColor(fields[i]));
      item->setIcon(QIcon(swatch));
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(i < 2 ? Qt::Checked : Qt::Unchecked);
    }
    fFilling = false;
  }
  fBox->update();
}

TCurveGeometry TCurveForm::Geometry() const {
  TCurveGeometry g;
  g.height = fBox->height();
  g.time.width = fBox->width();
  TProjectFile* f = fEngine.File();
  const TKinetraLayer* layer = f ? f->CurrentLayer() : nullptr;
  int first = 0, last = 60;
  if (layer && layer->KeyCount() > 0) {
    first = layer->Key(0).Frame;
    // At least ten frames are spanned, so a lone key at frame 12 gives 12 to 22, and frames below
    // is 20 with the margins. This also keeps the divisor of the zoom well above zero.
    last = std::max(layer->Key(layer->KeyCount() - 1).Frame, first + 10);
  }
  // The keys fill the box with five frames to spare on either side.
  const double frames = last - first + 10;
  // Zoom is a whole percentage of PixelsPerFrame, cut down rather than rounded so the span still
  // fits, then held between 1 and 800. A box 700 pixels wide showing 70 frames needs 10 pixels a
  // frame.
  g.time.zoom = std::clamp(int(g.time.width * 100.0 / (frames * TTimelineGeometry::PixelsPerFrame)), 1, 800);
  g.time.scroll = first - 5 + TTimelineGeometry::LeadFrames;
  if (layer) TCurveView::FitRange(*layer, Shown(), g.low, g.high);
  // The value axis keeps a band free at top and bottom for the key points.
  const float pad = (g.high - g.low) * 0.08f;
  // The pad is taken from the range before either end moves, so both get the same margin: 0 to 100
  // becomes -8 to 108.
  g.low -= pad;
  g.high += pad;
  return g;
}

void TCurveForm::Paint(QWidget& box) {
  QPainter p(&box);
  p.fillRect(box.rect(), QColor(52, 52, 52));
  TProjectFile* f = fEngine.File();
  const TKinetraLayer* layer = f ? f->CurrentLayer() : nullptr;
  if (!layer) return;
  // While a drag is under way the axes stay as they were at the press, so the key stays under the mouse.
  const TCurveGeometry g = fView.Dragging() || fScrub ? fDragGeometry : Geometry();
  p.setRenderHint(QPainter::Antialiasing);
  // The zero line and the frame cursor.
  p.setPen(QColor(90, 90, 90));
  const int zy = g.ValueToY(0);
  p.drawLine(0, zy, box.width(), zy);
  p.setPen(QColor(200, 60, 60));
  const int cx = g.time.FrameToX(f->SelectFrame());
  p.drawLine(cx, 0, cx, box.height());
  const double from = g.time.XToFrame(0), to = g.time.XToFrame(box.width());
  // One sample for every two pixels: at 10 pixels a frame the step is 0.2 frames. Above 40 pixels
  // a frame the floor of 0.05 limits the number of samples.
  const double step = std::max(0.05, 2.0 / (g.time.zoom / 100.0 * TTimelineGeometry::PixelsPerFrame));
  // A key index means something only within its layer, so entries of the multiple selection count
  // only if they belong to the selected layer.
  auto selected = [&](int key) {
    if (f->SelectKey() == key) return true;
    for (int i = 0; i < f->MultiKeyCount(); ++i)
      if (f->MultiKey(i).Layer == f->SelectLayer() && f->MultiKey(i).Key == key) return true;
    return false;
  };
  for (TCurveField field : Shown()) {
    const std::vector<TCurvePoint> line = TCurveView::Sample(*layer, field, from, to, step);
    QPainterPath path;
    for (size_t i = 0; i < line.size(); ++i) {
      const QPointF pt(g.time.FrameToX(line[i].Frame), g.ValueToY(line[i].Value));
      if (i == 0)
        path.moveTo(pt);
      else
        path.lineTo(pt);
    }
    p.setPen(QPen(FieldColor(field), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // The key points come after their own curve so that the squares lie on top of it.
    for (int k = 0; k < layer->KeyCount(); ++k) {
      const QPoint c(g.time.FrameToX(layer->Key(k).Frame), g.ValueToY(TCurveView::Value(layer->Key(k), field)));
      p.setPen(Qt::black);
      p.setBrush(selected(k) ? QColor(255, 255, 68) : FieldColor(field));
      p.drawRect(c.x() - 3, c.y() - 3, 6, 6);
    }
  }
}

void TCurveForm::Press(QMouseEvent* e) {
  TProjectFile* f = fEngine.File();
  // With no IsMainLocked callback set, the form counts as unlocked.
  if (!f || (IsMainLocked && IsMainLocked()) || e->button() != Qt::LeftButton) return;
  const QPoint pos = e->position().toPoint();
  // Taken before the hit test, so the press, the moves that follow and the painting all work with
  // the same axes.
  fDragGeometry = Geometry();
  if (fView.Press(*f, fDragGeometry, Shown(), Mods(e), pos.x(), pos.y())) {
    // The press may have changed the selection, so the frame cursor jumps to the key that is
    // current now.
    if (f->CurrentKey()) Seek(*f, f->CurrentKey()->Frame);
  } else if (f->PreviewMode() == pmEdit) {
    // Away from the key points the box is a ruler: press and drag to scrub.
    fScrub = true;
    Seek(*f, fDragGeometry.time.XToFrame(pos.x()));
  }
  if (OnMainUpdateGUI) OnMainUpdateGUI();
  fBox->update();
}

void TCurveForm::Seek(TProjectFile& f, int frame) {
  // The box shows a margin left of the first key, so a scrub there can give a negative frame; it
  // is held at 0. The frame must be set first, since SelectTime is read from the document right
  // after.
  f.SetSelectFrame(std::max(frame, 0));
  fEngine.PreviewSeek(f.SelectTime());
}

void TCurveForm::Move(QMouseEvent* e) {
  TProjectFile* f = fEngine.File();
  const QPoint pos = e->position().toPoint();
  if (f && fScrub) {
    Seek(*f, fDragGeometry.time.XToFrame(pos.x()));
    fBox->update();
    return;
  }
  if (!f || !fView.Dragging()) return;
  // A false result ends the move here, without refreshing the rest of the window.
  if (!fView.Drag(*f, Mods(e), pos.x(), pos.y())) return;
  if (OnMainUpdateGUI) OnMainUpdateGUI();
  fBox->update();
}

void TCurveForm::Release(QMouseEvent*) {
  TProjectFile* f = fEngine.File();
  // Cleared before the early return, so a scrub ends even when no file or key drag is there.
  fScrub = false;
  if (!f || !fView.Dragging()) return;
  fView.Release(*f);
  if (OnMainUpdateGUI) OnMainUpdateGUI();
  // With the drag over, this repaint uses a fresh geometry, and the axes fit themselves to the
  // moved keys.
  fBox->update();
}
