/*
 * Shows the selected object's layers as rows of keys under a frame ruler and turns mouse, wheel
 * and button input into selections and edits of the project. The project is read anew at each
 * refresh; the form keeps only view state such as zoom, grid and scroll positions. UpdateRows fits
 * the row widgets and the layer scroll bar, then DrawTimeline paints fTimelineBuffer, which the
 * paint box copies to the screen. Mouse events go from the paint box to fGesture, and the form
 * reacts to the resulting mode. GUIEventLock is raised around the form's own widget changes so
 * they do not count as user input.
 */
#include "uTimelineForm.h"

#include "uEditorHost.h"
#include "uKeyRouting.h"
#include "uProjectEdit.h"
#include "KinetraMisc.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor kPanelColor(80, 80, 80);
// The row number is appended to these prefixes to name a row's widgets, and RowOfWidget reads it
// back in the event filter. No prefix may be the start of another, or a widget could match the
// wrong kind.
const char* const kEditPrefix = "LayerNameEdit";
const char* const kLabelPrefix = "LayerNameLabel";
const char* const kCheckPrefix = "LayerEnableCheck";
const QString kSelectHint = QStringLiteral(
    "left+ctrl(+shift)..MultiSelect : right/alt+left..view : ctrl+a..SelectAll : ctrl+i..Add : ctrl+d..Delete : "
    "ctrl+r..Clear : ctrl+c..Copy : ctrl+v..Paste");

QPushButton* SmallButton(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  // Taking no focus, the button leaves it in the name edit, so a click does not count as leaving
  // that field.
  b->setFocusPolicy(Qt::NoFocus);
  b->setMaximumWidth(std::max(28, b->fontMetrics().horizontalAdvance(text) + 16));
  return b;
}

// Vertical line within lo .. width - lo, solid or dotted.
void VLine(QPainter& p, int x, int lo, int width, int y0, int y1, const QColor& c, bool dotted = false) {
  // A position outside the area sticks to its edge: with lo 2 and width 100, 150 becomes 98 and -5
  // becomes 2. The inner max keeps the upper bound from falling below lo in a very narrow area,
  // which std::clamp does not allow.
  x = std::clamp(x, lo, std::max(lo, width - lo));
  QPen pen(c);
  pen.setWidth(1);
  if (dotted) pen.setStyle(Qt::DotLine);
  p.setPen(pen);
  p.drawLine(x, y0, x, y1);
}

}  // namespace

// The key area: the buffer on screen, the mouse to the timeline.
class TTimelinePaintBox : public QWidget {
 public:
  explicit TTimelinePaintBox(TTimelineForm& form, QWidget* parent) : QWidget(parent), fForm(form) {
    setObjectName(QStringLiteral("TimelinePaint"));
    setFocusPolicy(Qt::ClickFocus);
    // The buffer covers the whole widget, so Qt need not clear the background before each paint,
    // which would flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The buffer may still have an old size when a paint comes in. DrawTimeline makes it fit and
    // schedules another paint, which then finds equal sizes, so the two do not keep calling each
    // other.
    if (fForm.fTimelineBuffer.size() != size()) fForm.DrawTimeline();
    p.drawImage(0, 0, fForm.fTimelineBuffer);
  }
  void resizeEvent(QResizeEvent*) override { fForm.DrawTimeline(); }
  void mousePressEvent(QMouseEvent* ev) override { fForm.TimelineMouseDown(ev, false); }
  // Qt reports the second press of a double click by this event in place of a press, so it has to
  // start a gesture as well.
  void mouseDoubleClickEvent(QMouseEvent* ev) override { fForm.TimelineMouseDown(ev, true); }
  void mouseMoveEvent(QMouseEvent* ev) override { fForm.TimelineMouseMove(ev); }
  void mouseReleaseEvent(QMouseEvent* ev) override { fForm.TimelineMouseUp(ev); }

 private:
  TTimelineForm& fForm;
};

TTimelineForm::TTimelineForm(TPreviewEngine& engine, QWidget* parent) : QWidget(parent), fEngine(engine) {
  setObjectName(QStringLiteral("TimelineForm"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* top = new QWidget(this);
  BuildTopBar(top);
  col->addWidget(top);
  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  fLayerNamePanel = new QWidget(this);
  fLayerNamePanel->setObjectName(QStringLiteral("LayerNamePanel"));
  // UpdateRows places the row widgets at fixed coordinates within this width; the check box ends
  // at 228 + 18 = 246.
  fLayerNamePanel->setFixedWidth(250);
  fLayerNamePanel->setAutoFillBackground(true);
  QPalette pal = fLayerNamePanel->palette();
  pal.setColor(QPalette::Window, kPanelColor);
  fLayerNamePanel->setPalette(pal);
  BuildNamePanel(fLayerNamePanel);
  body->addWidget(fLayerNamePanel);
  auto* grid = new QGridLayout;
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  fTimelinePaint = new TTimelinePaintBox(*this, this);
  fTimelinePaint->setMinimumSize(40, HeaderHeight + RowHeight);
  fLayerScrollbar = new QScrollBar(Qt::Vertical, this);
  fLayerScrollbar->setObjectName(QStringLiteral("LayerScrollbar"));
  fTimeScrollbar = new QScrollBar(Qt::Horizontal, this);
  fTimeScrollbar->setObjectName(QStringLiteral("TimeScrollbar"));
  // The bar's values are frames: ScrollPos hands them to the geometry and the ruler without
  // conversion.
  fTimeScrollbar->setRange(0, 10000);
  fTimeScrollbar->setPageStep(1000);
  grid->addWidget(fTimelinePaint, 0, 0);
  grid->addWidget(fLayerScrollbar, 0, 1);
  grid->addWidget(fTimeScrollbar, 1, 0);
  body->addLayout(grid, 1);
  col->addLayout(body, 1);
  // Another position shows other layers in the same row widgets, so these are refilled before the
  // keys are drawn. The time bar below moves only the drawing.
  connect(fLayerScrollbar, &QScrollBar::valueChanged, this, [this] {
    if (Locked()) return;
    UpdateRows();
    UpdateZoomControls();
    DrawTimeline();
  });
  connect(fTimeScrollbar, &QScrollBar::valueChanged, this, [this] {
    if (!Locked()) DrawTimeline();
  });
}

TTimelineForm::~TTimelineForm() = default;

QWidget* TTimelineForm::TimelinePaint() const { return fTimelinePaint; }

bool TTimelineForm::EditMode() const { return File() && File()->PreviewMode() != pmTest; }

void TTimelineForm::BuildTopBar(QWidget* bar) {
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 2, 4, 2);
  auto combo = [&](const char* label, const char* name) {
    row->addWidget(new QLabel(QString::fromLatin1(label), bar));
    auto* c = new QComboBox(bar);
    c->setObjectName(QString::fromLatin1(name));
    c->setMaxVisibleItems(16);
    c->setMinimumWidth(110);
    c->addItem(QStringLiteral("none"));
    // activated comes only from a user's choice, so refilling the boxes in UpdateSelectCombos does
    // not select anything.
    connect(c, &QComboBox::activated, this, [this] { SelectFromCombos(); });
    row->addWidget(c);
    return c;
  };
  fObjectSelectCombo = combo("Object", "ObjectSelectCombo");
  fAnimationsetSelectCombo = combo("Animation", "AnimationsetSelectCombo");
  fLayerSelectCombo = combo("Layer", "LayerSelectCombo");
  row->addSpacing(8);
  row->addWidget(new QLabel(QStringLiteral("Key "), bar));
  for (const char* item : {"Add", "Delete", "Clear"}) {
    QPushButton* b = SmallButton(QString::fromLatin1(item), bar);
    b->setObjectName(QStringLiteral("KeyButton") + QString::fromLatin1(item));
    connect(b, &QPushButton::clicked, this, [this, item] {
      if (EditMode()) MenuCommand(QStringLiteral("Key"), QString::fromLatin1(item));
    });
    row->addWidget(b);
  }
  row->addSpacing(8);
  fZoomLabel = new QLabel(bar);
  fZoomLabel->setObjectName(QStringLiteral("ZoomLabel"));
  fZoomLabel->setMinimumWidth(40);
  fZoomLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(fZoomLabel);
  fZoomOut = SmallButton(QStringLiteral("-"), bar);
  fZoomOut->setObjectName(QStringLiteral("ZoomOutButton"));
  fZoomIn = SmallButton(QStringLiteral("+"), bar);
  fZoomIn->setObjectName(QStringLiteral("ZoomInButton"));
  // Halves the zoom but not below 25, and SetZoomFrame rounds down to a multiple of 5: 100 gives
  // 50, 50 gives 25, 125 gives 62 and then 60.
  connect(fZoomOut, &QPushButton::clicked, this, [this] {
    SetZoomFrame(fZoomFrame > 25 ? fZoomFrame / 2 : fZoomFrame);
    UpdateGUI();
  });
  connect(fZoomIn, &QPushButton::clicked, this, [this] {
    SetZoomFrame(fZoomFrame < 800 ? fZoomFrame * 2 : fZoomFrame);
    UpdateGUI();
  });
  row->addWidget(fZoomOut);
  row->addWidget(fZoomIn);
  row->addSpacing(8);
  row->addWidget(new QLabel(QStringLiteral("Grid"), bar));
  fGridCombo = new QComboBox(bar);
  fGridCombo->setObjectName(QStringLiteral("GridCombo"));
  fGridCombo->setEditable(true);
  fGridCombo->addItems({"5", "10", "15", "20", "30"});
  fGridCombo->setCurrentText(QStringLiteral("10"));
  fGridCombo->setMaximumWidth(60);
  // Text that is not a positive whole number, such as an empty box while typing, falls back to 10.
  // SetGridFrame raises GUIEventLock to keep its own text change from ending up here.
  connect(fGridCombo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (GUIEventLock) return;
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // A grid of 0 or less would divide by zero when keys snap.
    fGridFrame = ok && v > 0 ? v : 10;
    DrawTimeline();
  });
  row->addWidget(fGridCombo);
  row->addStretch(1);
}

void TTimelineForm::BuildNamePanel(QWidget* panel) {
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  fRowArea = new QWidget(panel);
  fRowArea->setObjectName(QStringLiteral("LayerRowArea"));
  fRowArea->installEventFilter(this);
  col->addWidget(fRowArea, 1);
  auto* buttons = new QWidget(panel);
  buttons->setObjectName(QStringLiteral("LayerButtonBar"));
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(2, 2, 2, 2);
  const std::pair<const char*, const char*> kButtons[] = {
      {"Add", "Add"}, {"Delete", "Delete"}, {"Up", "Swap previous"}, {"Down", "Swap next"}};
  for (const auto& [text, item] : kButtons) {
    QPushButton* b = SmallButton(QString::fromLatin1(text), buttons);
    b->setObjectName(QStringLiteral("LayerButton") + QString::fromLatin1(text));
    connect(b, &QPushButton::clicked, this, [this, item] {
      if (!EditMode() || Locked()) return;
      MenuCommand(QStringLiteral("Layer"), QString::fromLatin1(item));
      UpdateGUI();
    });
    row->addWidget(b);
  }
  col->addWidget(buttons);
}

// ------------------------------------------------------------------ properties and coordinates

void TTimelineForm::SetZoomFrame(int v) { fZoomFrame = std::clamp(v / 5 * 5, 25, 800); }

// Values below 1 become 1, as DrawTimeline takes frames modulo the grid. With the handler locked
// out nothing is redrawn here; that is left to the caller.
void TTimelineForm::SetGridFrame(int v) {
  fGridFrame = std::max(1, v);
  GUIEventLock = true;
  fGridCombo->setCurrentText(QString::number(fGridFrame));
  GUIEventLock = false;
}

int TTimelineForm::ScrollPos() const { return fTimeScrollbar->value(); }
int TTimelineForm::LayerPos() const { return fLayerScrollbar->value(); }

// Built from the present scroll, zoom and width at each call, so drawing and hit tests share one
// mapping between frames and pixels. The width is 0 until the paint box exists.
TTimelineGeometry TTimelineForm::Geometry() const {
  return {ScrollPos(), LayerPos(), fZoomFrame, fTimelinePaint ? fTimelinePaint->width() : 0};
}

int TTimelineForm::FrameToX(double frame) const { return Geometry().FrameToX(frame); }
int TTimelineForm::XToFrame(int x) const { return Geometry().XToFrame(x); }

int TTimelineForm::RowToLayer(int y) const {
  return File() ? TTimelineGesture::RowToLayer(*File(), Geometry(), y) : -1;
}

int TTimelineForm::KeyAtPoint(int x, int y) const {
  return File() ? TTimelineGesture::KeyAtPoint(*File(), Geometry(), x, y) : -1;
}

int TTimelineForm::VisibleRows() const {
  return std::max(0, (fRowArea->height() - HeaderHeight) / RowHeight);
}

// ------------------------------------------------------------------ refresh

void TTimelineForm::UpdateGUI() {
  // Rows come first: UpdateRows sets the range, and with it possibly the value, of the layer
  // scroll bar that DrawTimeline reads through LayerPos.
  UpdateRows();
  UpdateSelectCombos();
  UpdateZoomControls();
  DrawTimeline();
}

void TTimelineForm::InitializeTimelineParam() {
  fZoomFrame = 100;
  GUIEventLock = true;
  fTimeScrollbar->setValue(0);
  GUIEventLock = false;
  UpdateGUI();
}

// Keeps as many row widgets as there are visible rows or layers, whichever is fewer, and refills
// them for the layers from LayerPos on. Type and enable state come from the current object, names
// from the reserve object.
void TTimelineForm::UpdateRows() {
  TProjectFile* f = File();
  const TKinetraObject* o = f ? f->CurrentObject() : nullptr;
  const TKinetraObject* ro = f ? f->CurrentReserveObject() : nullptr;
  const int layers = o ? o->LayerCount() : 0;
  const int n = std::min(VisibleRows(), layers);
  GUIEventLock = true;
  // The three lists shrink and grow together, since one row index is used for all of them.
  // Deleting a child widget also takes it out of fRowArea.
  while (static_cast<int>(fLayerEditList.size()) > n) {
    delete fLayerEditList.back();
    delete fLayerLabelList.back();
    delete fLayerCheckList.back();
    fLayerEditList.pop_back();
    fLayerLabelList.pop_back();
    fLayerCheckList.pop_back();
  }
  while (static_cast<int>(fLayerEditList.size()) < n) {
    // i is the row, not the layer, and stays fixed for the widget's life. It gives the object
    // name, the position and the row passed to NameEditChanged, which adds LayerPos itself.
    const int i = static_cast<int>(fLayerEditList.size());
    const int y = i * RowHeight + HeaderHeight;
    auto* label = new QLabel(fRowArea);
    label->setObjectName(QString::fromLatin1(kLabelPrefix) + QString::number(i));
    label->setGeometry(4, y, 96, RowHeight);
    label->setStyleSheet(QStringLiteral("color: aqua;"));
    label->setCursor(Qt::SizeAllCursor);
    label->installEventFilter(this);
    auto* edit = new QLineEdit(fRowArea);
    edit->setObjectName(QString::fromLatin1(kEditPrefix) + QString::number(i));
    MarkFreeText(edit);
    edit->setGeometry(100, y + 1, 122, RowHeight - 2);
    edit->setFrame(false);
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textEdited, this, [this, i](const QString& t) { NameEditChanged(i, t); });
    auto* check = new QCheckBox(fRowArea);
    check->setObjectName(QString::fromLatin1(kCheckPrefix) + QString::number(i));
    check->setFocusPolicy(Qt::NoFocus);
    check->setGeometry(228, y + 2, 18, RowHeight - 4);
    check->installEventFilter(this);
    fLayerLabelList.push_back(label);
    fLayerEditList.push_back(edit);
    fLayerCheckList.push_back(check);
    // Tab order follows the rows: edit, then the next row's edit.
    if (i > 0) setTabOrder(fLayerEditList[static_cast<size_t>(i - 1)], edit);
    label->show();
    edit->show();
    check->show();
  }
  // Scroll bar first: the rows show the layers from its position on.
  if (layers - n > 0) {
    // With 12 layers and 5 rows the range is 0 to 7; at 7 the rows show layers 7 to 11. Setting
    // the range also pulls a value that is now too large back inside.
    fLayerScrollbar->setRange(0, layers - n);
    fLayerScrollbar->setPageStep(1);
    fLayerScrollbar->setEnabled(true);
  } else {
    fLayerScrollbar->setValue(0);
    fLayerScrollbar->setRange(0, 0);
    fLayerScrollbar->setEnabled(false);
  }
  const int selected = f ? f->SelectLayer() : -1;
  for (int i = 0; i < n; ++i) {
    const int l = i + LayerPos();
    QLabel* label = fLayerLabelList[static_cast<size_t>(i)];
    QLineEdit* edit = fLayerEditList[static_cast<size_t>(i)];
    QCheckBox* check = fLayerCheckList[static_cast<size_t>(i)];
    const bool shown = l < layers;
    label->setVisible(shown);
    edit->setVisible(shown);
    check->setVisible(shown);
    if (!shown) continue;
    label->setText(QStringLiteral("%1:").arg(l) + ToQString(TKinetraMisc::LayerTypeToString(o->Layer(l).GetLayerType())));
    const QString name = ro && l < ro->LayerCount() ? ToQString(ro->Layer(l).Name) : QString();
    // setText moves the caret to the end, so it is skipped while the name already matches, as it
    // does during typing.
    if (edit->text() != name) edit->setText(name);
    // Style sheets are costly to apply: only when the row's state changes.
    const bool mark = l == selected;
    // An unset property reads 0, so the two states are stored as 1 and 2; a new row therefore gets
    // its style on the first pass, marked or not.
    if (edit->property("selected").toInt() != int(mark) + 1) {
      edit->setProperty("selected", int(mark) + 1);
      edit->setStyleSheet(QStringLiteral("QLineEdit { background: rgb(%1); color: rgb(238,238,238); }")
                              .arg(mark ? QStringLiteral("51,51,51") : QStringLiteral("80,80,80")));
    }
    check->setChecked(o->Layer(l).Enable);
  }
  GUIEventLock = false;
}

void TTimelineForm::UpdateSelectCombos() {
  TProjectFile* f = File();
  GUIEventLock = true;
  // An empty list shows a disabled "none", and the disabled state is what tells SelectFromCombos
  // to ignore the box. An index outside the list is moved to its nearest end.
  auto fill = [](QComboBox* c, const QStringList& items, int index) {
    c->clear();
    if (items.isEmpty()) {
      c->addItem(QStringLiteral("none"));
      c->setEnabled(false);
      return;
    }
    c->addItems(items);
    c->setCurrentIndex(std::clamp(index, 0, static_cast<int>(items.size()) - 1));
    c->setEnabled(true);
  };
  QStringList anims, objects, layers;
  if (f) {
    const TKinetra& rig = f->Anim();
    for (int i = 0; i < rig.AnimationCount(); ++i)
      anims << QStringLiteral("%1 : ").arg(i) + ToQString(rig.Animation(i).Name);
    for (int i = 0; i < rig.ObjectCount(); ++i) objects << QStringLiteral("%1 : ").arg(i) + ToQString(rig.Object(i).Name);
    const TKinetraObject* ro = f->CurrentReserveObject();
    if (ro && f->PreviewMode() != pmTest)
      for (int i = 0; i < ro->LayerCount(); ++i) layers << QStringLiteral("%1 : ").arg(i) + ToQString(ro->Layer(i).Name);
  }
  fill(fAnimationsetSelectCombo, anims, f ? f->SelectAnimation() : -1);
  fill(fObjectSelectCombo, objects, f ? f->SelectObject() : -1);
  fill(fLayerSelectCombo, layers, f ? f->SelectLayer() : -1);
  GUIEventLock = false;
}

void TTimelineForm::UpdateZoomControls() {
  fZoomLabel->setText(QStringLiteral("%1%").arg(fZoomFrame));
  fZoomOut->setEnabled(fZoomFrame > 25);
  fZoomIn->setEnabled(fZoomFrame < 800);
}

void TTimelineForm::SelectFromCombos() {
  TProjectFile* f = File();
  if (Locked() || !f) return;
  // Each enabled box is written, not only the one just used. The object goes before the layer,
  // because a layer index refers to the selected object.
  if (fAnimationsetSelectCombo->isEnabled()) f->SetSelectAnimation(fAnimationsetSelectCombo->currentIndex());
  if (fObjectSelectCombo->isEnabled()) f->SetSelectObject(fObjectSelectCombo->currentIndex());
  if (fLayerSelectCombo->isEnabled()) f->SetSelectLayer(fLayerSelectCombo->currentIndex());
  MainUpdateGUI();
}

void TTimelineForm::resizeEvent(QResizeEvent* ev) {
  QWidget::resizeEvent(ev);
  if (!Locked()) UpdateRows();
}

// ------------------------------------------------------------------ drawing

void TTimelineForm::DrawTimeline() {
  TProjectFile* f = File();
  if (f) f->UpdateGUIKey();
  const QSize size = fTimelinePaint->size();
  if (fTimelineBuffer.size() != size) fTimelineBuffer = QImage(size, QImage::Format_RGB32);
  fTimelineBuffer.fill(QColor(68, 68, 68));
  const int width = size.width(), height = size.height();
  QPainter p(&fTimelineBuffer);
  const double z = fZoomFrame / 100.0;
  const TKinetraAnimation* anim = f ? f->CurrentAnimation() : nullptr;

  // Ruler.
  p.fillRect(0, 0, width, HeaderHeight, QColor(51, 51, 51));
  if (anim && anim->LoopEnable && anim->LoopBeginFrame() < anim->LoopEndFrame()) {
    const int b = FrameToX(anim->LoopBeginFrame()), e = FrameToX(anim->LoopEndFrame());
    if (b > 0) p.fillRect(0, 0, b, HeaderHeight, QColor(85, 51, 51));
    if (e < width) p.fillRect(e, 0, width - e, HeaderHeight, QColor(85, 51, 51));
  }
  if (f) {
    const int rate = std::max(1, f->Anim().Framerate());
    const int first = ScrollPos() - LeadFrames;
    // The frames that fit at 100 percent plus 10 spare ones, divided by the zoom: an area 100
    // frames wide gives 110 at 100 percent, 55 at 200 and 440 at 25.
    const int count = static_cast<int>(std::lround((width / double(PixelsPerFrame) + 10) / z));
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    for (int fr = first; fr < first + count; ++fr) {
      const int x = FrameToX(fr);
      // Second marks win over grid lines on the same frame. At a rate of 30, frame 60 gets a line
      // through the whole height and the label 2. Frames left of 0 work as well: -30 leaves no
      // remainder and is labelled -1.
      if (fr % rate == 0) {
        p.setPen(QColor(102, 102, 102));
        p.drawLine(x, 0, x, height);
        p.setPen(QColor(68, 170, 68));
        p.drawText(x + 2, (HeaderHeight - 12) / 2 + 12 - 2, QString::number(fr / rate));
      } else if (fr % fGridFrame == 0) {
        p.setPen(QColor(34, 34, 34));
        p.drawLine(x, HeaderHeight, x, height);
      }
    }
  }

  // Play cursor of the edit track.
  if (f) {
    TKinetraStateTrack* track = f->AnimState().TrackCount() > TPreviewEngine::EditTrackIndex
                                    ? f->AnimState().Track(TPreviewEngine::EditTrackIndex)
                                    : nullptr;
    if (track && track->Animation()) {
      const double looped = track->Animation()->GetLoopedFrame(track->PlayFrame);
      // Painted before PaintKeys, so the keys cover the play cursor, while the yellow line of the
      // selected frame is painted over them.
      VLine(p, FrameToX(std::round(looped)), 2, width, 0, height,
            fEngine.IsPlay() ? QColor(136, 255, 255) : QColor(34, 102, 102));
    }
  }

  PaintKeys(p, width);

  if (f && anim) {
    VLine(p, FrameToX(f->SelectFrame()), 4, width, 0, height, QColor(255, 255, 68));
    // The cursor's frame in the ruler, so that stepping by keys can be followed.
    const QString frame = QString::number(f->SelectFrame());
    const int fx = FrameToX(f->SelectFrame()) + 3, fw = p.fontMetrics().horizontalAdvance(frame) + 4;
    p.fillRect(fx, 2, fw, HeaderHeight - 4, QColor(255, 255, 68));
    p.setPen(QColor(34, 34, 34));
    p.drawText(QRect(fx, 2, fw, HeaderHeight - 4), Qt::AlignCenter, frame);
    // A disabled loop keeps its two lines, but darker and dotted; an empty or reversed range has
    // none.
    if (anim->LoopEndFrame() > anim->LoopBeginFrame()) {
      const bool on = anim->LoopEnable;
      const QColor c = on ? QColor(255, 68, 68) : QColor(170, 34, 34);
      VLine(p, FrameToX(anim->LoopBeginFrame()), 2, width, 0, height, c, !on);
      VLine(p, FrameToX(anim->LoopEndFrame()), 2, width, 0, height, c, !on);
    }
  }
  if (f && f->PreviewMode() == pmTest) p.fillRect(0, 0, width, height, QColor(34, 34, 34, 128));
  p.end();
  fTimelinePaint->update();
}

void TTimelineForm::PaintKeys(QPainter& p, int width) {
  TProjectFile* f = File();
  const QColor prompt(68, 187, 187);
  auto say = [&](const char* text) {
    p.setPen(prompt);
    p.drawText(100, HeaderHeight + 10 + 12, QString::fromLatin1(text));
  };
  if (!f || !f->CurrentObject()) return say("select object");
  if (!f->CurrentAnimation()) return say("select animation");
  const TKinetraObject& o = *f->CurrentObject();
  if (o.LayerCount() == 0) return say("empty layers");

  const int selLayer = f->SelectLayer(), selKey = f->SelectKey();
  // The multi-selection by layer, sorted, so each drawn key asks in log time.
  std::vector<std::vector<int>> multi(static_cast<size_t>(o.LayerCount()));
  for (int i = 0; i < f->MultiKeyCount(); ++i) {
    const TSelectKey& m = f->MultiKey(i);
    if (m.Layer >= 0 && m.Layer < o.LayerCount()) multi[static_cast<size_t>(m.Layer)].push_back(m.Key);
  }
  for (auto& v : multi) std::sort(v.begin(), v.end());

  const int rows = static_cast<int>(fLayerEditList.size());
  const QPen dotted(QColor(170, 170, 170), 1, Qt::DotLine);
  const QPen solid(QColor(170, 170, 170), 1, Qt::SolidLine);
  // At least one row is painted even if the name panel had no room for a row widget. The breaks
  // below end the loop after the last layer or at the lower edge.
  for (int row = 0; row < std::max(rows, 1); ++row) {
    const int l = row + LayerPos();
    if (l >= o.LayerCount()) break;
    const int y = HeaderHeight + row * RowHeight;
    if (y >= fTimelineBuffer.height()) break;
    const TKinetraLayer& layer = o.Layer(l);
    const int n = layer.KeyCount();
    if (n == 0) {
      p.setPen(QColor(136, 136, 136));
      p.drawText(100, y + 4 + 12, QStringLiteral("empty"));
    } else {
      const auto& held = multi[static_cast<size_t>(l)];
      // The selected key's yellow takes priority over the cyan of the multi-selection, and both
      // over the plain colour passed in.
      auto colour = [&](int k, QColor plain) {
        if (l == selLayer && k == selKey) return QColor(255, 255, 68);
        if (std::binary_search(held.begin(), held.end(), k)) return QColor(68, 255, 255);
        return plain;
      };
      // The line runs to the next key and is drawn first, so that the box covers its start. The
      // last key passes nextx equal to x and gets no line.
      auto drawKey = [&](int x, int nextx, bool line, const QColor& c, bool mark) {
        p.setPen(line ? solid : dotted);
        if (nextx != x) p.drawLine(x, y + 10, nextx, y + 10);
        p.fillRect(x, y, 6, 20, QColor(34, 34, 34));
        p.fillRect(x + 1, y + 1, 4, 18, c);
        if (mark) p.fillRect(x + 7, y + 4, 2, 2, c);
      };
      layer.PrevKey().Frame = 0;
      // Keys are sorted by frame: those left of the area matter only for the line into it.
      for (int k = 0; k < n; ++k) {
        const TKinetraKey& key = layer.Key(k);
        const int x = FrameToX(key.Frame);
        // The keys being in frame order, all later ones lie right of the area too, so the loop can
        // stop.
        if (x > width) break;
        const int nextx = k + 1 < n ? FrameToX(layer.Key(k + 1).Frame) : x;
        // Skipped only if the next key is left of the area as well: with x at -20 and nextx at 50
        // the line between them still has to be drawn.
        if (nextx < 0 && x < 0) continue;
        // Frame order puts keys on the same frame side by side, so looking at both neighbours is
        // enough: with frames 10, 20, 20, 30 the middle two turn pink.
        const bool twin = (k > 0 && layer.Key(k - 1).Frame == key.Frame) ||
                          (k + 1 < n && layer.Key(k + 1).Frame == key.Frame);
        drawKey(x, nextx, key.GUILine != 0, colour(k, twin ? QColor(255, 68, 170) : QColor(170, 170, 170)),
                key.GUIMark >= 1);
      }
      // A quarter frame left of frame 0 would put the previous key over a key at frame 0
      // at most zooms: it stands just left of the first key's box instead.
      const TKinetraKey& prev = layer.PrevKey();
      const int x0 = FrameToX(layer.Key(0).Frame);
      // With the first key at x 40 and the quarter frame at 38, px becomes 34, and the 6 pixel box
      // ends where the key's box begins. In the colour test, -2 is the previous key's index in the
      // selection.
      const int px = std::min(FrameToX(-0.25), x0 - 6);
      if (px <= width) drawKey(px, x0, prev.GUILine != 0, colour(-2, QColor(136, 136, 255)), prev.GUIMark >= 1);
    }
    if (l == selLayer) {
      p.setPen(QColor(136, 136, 68));
      p.setBrush(Qt::NoBrush);
      p.drawRect(1, y, width - 3, RowHeight - 1);
    }
  }
}

// ------------------------------------------------------------------ mouse in the key area

void TTimelineForm::SeekToSelectFrame() { fEngine.PreviewSeek(File()->SelectTime()); }

namespace {
unsigned Modifiers(Qt::KeyboardModifiers m) {
  const Qt::KeyboardModifiers known = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
  return (m & Qt::ShiftModifier ? tmShift : 0u) | (m & Qt::ControlModifier ? tmCtrl : 0u) |
         (m & Qt::AltModifier ? tmAlt : 0u) | (m & ~known ? tmOther : 0u);
}
}  // namespace

// The press flags and any old gesture are reset before the early return, so a press while locked
// leaves nothing behind. fGesture.Press then decides from button, modifiers and position what is
// being started.
void TTimelineForm::TimelineMouseDown(QMouseEvent* ev, bool dblclick) {
  fTimelinePaint->setFocus();
  fTimelineMouseDown = true;
  fGesture.Cancel();
  fViewMoved = false;
  if (dblclick) fMouseDblClickEvent = true;
  TProjectFile* f = File();
  if (Locked() || !f) return;
  const QPoint at = ev->position().toPoint();
  if (ev->button() == Qt::LeftButton && OnSetPanel) OnSetPanel(QStringLiteral("key"));
  const TTimelineButton button = ev->button() == Qt::LeftButton    ? tbLeft
                                 : ev->button() == Qt::RightButton ? tbRight
                                                                   : tbOther;
  switch (fGesture.Press(*f, Geometry(), button, Modifiers(ev->modifiers()), at.x(), at.y())) {
    // These presses can change the selection, so everything is refreshed. A time press needs only
    // the seek and a repaint, and the remaining modes have nothing to do until the mouse moves.
    case teMove:
    case teMultiSelect:
      SeekToSelectFrame();
      MainUpdateGUI();
      Hint(kSelectHint);
      break;
    case teTime:
      SeekToSelectFrame();
      DrawTimeline();
      break;
    default: break;
  }
}

void TTimelineForm::TimelineMouseMove(QMouseEvent* ev) {
  if (!fTimelineMouseDown || Locked()) return;
  // No button is down although no release was seen here, so the drag is ended now instead of
  // following a free pointer.
  if (ev->buttons() == Qt::NoButton) {
    fTimelineMouseDown = false;
    return;
  }
  TProjectFile* f = File();
  if (!f) return;
  int scroll = 0;
  // Drag fills scroll, which is used only in view mode; a false result leaves nothing to follow
  // up.
  if (!fGesture.Drag(*f, Geometry(), Modifiers(ev->modifiers()), ev->position().toPoint().x(), scroll)) return;
  switch (fGesture.Mode()) {
    case teMove:
      if (f->SelectKey() == -2)
        Hint(QStringLiteral("key move : select the PreviousKey. frame position is fixed."));
      else if (const TKinetraKey* key = f->CurrentKey())
        Hint(QStringLiteral("key move : %1frame : alt..keep next key position : shift..grid position").arg(key->Frame));
      break;
    case teView:
      // The lock keeps the bar's own handler from drawing, as DrawTimeline runs at the end anyway.
      // The bar limits the sum to its range, so the hint reads the value back from it.
      GUIEventLock = true;
      fTimeScrollbar->setValue(fTimeScrollbar->value() + scroll);
      GUIEventLock = false;
      fViewMoved = true;
      Hint(QStringLiteral("frame offset : %1frame").arg(fTimeScrollbar->value()));
      break;
    case teTime: {
      SeekToSelectFrame();
      const int frame = f->SelectFrame();
      Hint(QStringLiteral("frame position : %1frame : ").arg(frame) +
           QString::asprintf("%.2fsec", double(frame) / std::max(1, f->Anim().Framerate())));
      break;
    }
    default: break;
  }
  DrawTimeline();
}

void TTimelineForm::TimelineMouseUp(QMouseEvent* ev) {
  fTimelineMouseDown = false;
  TProjectFile* f = File();
  if (Locked() || !f) return;
  const TTimelineEditMode mode = fGesture.Release(*f, Modifiers(ev->modifiers()), fGridFrame);
  if (mode == teMove) MainUpdateGUI();
  // A right click that did not pan offers the key commands.
  if (mode == teView && ev->button() == Qt::RightButton && !fViewMoved && EditMode())
    ShowContextMenu(QStringLiteral("Key"), ev->globalPosition().toPoint());
  // The double click was only noted at the press; the jump waits until the gesture is released.
  // Only keys from index 0 on are jumped to, which leaves out the previous key at -2.
  if (fMouseDblClickEvent) {
    fMouseDblClickEvent = false;
    if (const TKinetraKey* key = f->CurrentKey(); key && f->SelectKey() >= 0) {
      f->SetSelectFrame(key->Frame);
      SeekToSelectFrame();
      MainUpdateGUI();
    }
  }
}

void TTimelineForm::ShowContextMenu(const QString& menu, const QPoint& global) {
  if (!MainMenu) return;
  // popup does not block, so this returns while the menu is still open. If MainMenu gives no menu
  // for the name, nothing happens.
  if (QMenu* m = MainMenu(menu)) m->popup(global);
}

void TTimelineForm::wheelEvent(QWheelEvent* ev) {
  if (!fLayerScrollbar->isEnabled()) return;
  const int dy = ev->angleDelta().y();
  if (dy == 0) return;
  // Four layers per wheel event, however large the delta. The bar stops at its ends, and its
  // valueChanged handler does the refresh.
  fLayerScrollbar->setValue(fLayerScrollbar->value() + (dy < 0 ? 4 : -4));
  ev->accept();
}

// ------------------------------------------------------------------ selection moves

void TTimelineForm::MoveSelectKey(int ax, int ay, bool multiselect) {
  TProjectFile* f = File();
  // A layer without keys has no key selected; moving on to the next layer still works from there.
  if (!f || f->SelectLayer() < 0 || (f->SelectKey() == -1 && ax != 0)) return;
  // The mode is set for this one move and put back at the end; holding Ctrl counts the same as
  // multiselect.
  const bool was = f->MultiSelectMode();
  f->SetMultiSelectMode(multiselect || (QApplication::keyboardModifiers() & Qt::ControlModifier));
  // Read before SetSelectLayer, so that the step counts from the key that was selected in the
  // layer being left.
  const int key = f->SelectKey();
  f->SetSelectLayer(f->SelectLayer() + ay);
  int k = key + ax;
  // Index -1 means no key and is stepped over: one step left from key 0 lands on -2, the previous
  // key, and one step right from -2 lands on 0.
  if (k == -1) k = ax <= 0 ? -2 : 0;
  f->SetSelectKey(k);
  f->SetMultiSelectMode(was);
  ViewCurrent();
}

// Scrolls only if the selected layer or key is out of view; the layer then becomes the top row and
// the key's frame the scroll position. The bars do not refresh anything under the lock, so the
// caller has to.
void TTimelineForm::ViewCurrent() {
  TProjectFile* f = File();
  if (!f) return;
  const int layer = f->SelectLayer();
  const int rows = std::max(1, static_cast<int>(fLayerEditList.size()));
  GUIEventLock = true;
  if (layer >= 0) {
    if (layer < LayerPos())
      fLayerScrollbar->setValue(layer);
    else if (layer > LayerPos() + rows - 1)
      fLayerScrollbar->setValue(layer);
  }
  if (const TKinetraKey* key = f->CurrentKey(); key && f->SelectKey() >= 0) {
    const int v = static_cast<int>(std::floor(100.0 / fZoomFrame * fTimelinePaint->width() / PixelsPerFrame));
    if (key->Frame < ScrollPos() || key->Frame > ScrollPos() + v) fTimeScrollbar->setValue(key->Frame);
  }
  GUIEventLock = false;
}

// ------------------------------------------------------------------ layer rows

int TTimelineForm::RowOfWidget(const QObject* w, const char* prefix) const {
  // "LayerNameEdit3" gives 3. Another prefix, or a rest that is no number, gives -1, which lets
  // the event filter try one kind of widget after the other.
  const QString name = w->objectName();
  const QString p = QString::fromLatin1(prefix);
  if (!name.startsWith(p)) return -1;
  bool ok = false;
  const int row = name.mid(p.size()).toInt(&ok);
  return ok ? row : -1;
}

QWidget* TTimelineForm::RowWidgetAt(const QPoint& global) const {
  return fRowArea->childAt(fRowArea->mapFromGlobal(global));
}

void TTimelineForm::NameEditEnter(int row) {
  TProjectFile* f = File();
  if (Locked() || !f) return;
  f->SetSelectLayer(row + LayerPos());
  f->SetSelectKey(f->SelectKey());
  MainUpdateGUI();
}

void TTimelineForm::NameEditChanged(int row, const QString& text) {
  TProjectFile* f = File();
  if (Locked() || !f) return;
  const int l = row + LayerPos();
  if (!f->CurrentReserveObject() || l >= f->CurrentReserveObject()->LayerCount()) return;
  // Typing into one name is one undo step, up to leaving the field.
  TProjectEdit edit(*f, &fLayerEditList);
  // Names are written to the reserve object, which is also where UpdateRows reads them; a name
  // written elsewhere would be replaced in the edit at the next refresh.
  edit.ReserveObject()->Layer(l).Name = FromQString(text);
}

void TTimelineForm::NameEditExit() {
  TProjectFile* f = File();
  if (Locked() || !f) return;
  f->EndGesture();
  MainUpdateGUI();
}

void TTimelineForm::SetLayerEnable(int row, bool on) {
  TProjectFile* f = File();
  TKinetraObject* o = f ? f->CurrentObject() : nullptr;
  const int l = row + LayerPos();
  if (!o || l >= o->LayerCount() || row >= static_cast<int>(fLayerCheckList.size())) return;
  // The box is set before the comparison, so it is right even when the layer already has that
  // state. Returning then avoids an undo step without a change.
  GUIEventLock = true;
  fLayerCheckList[static_cast<size_t>(row)]->setChecked(on);
  GUIEventLock = false;
  if (o->Layer(l).Enable == on) return;
  // A press and the rows the mouse paints after it are one undo step.
  TProjectEdit edit(*f, &fLayerCheckList);
  edit.Object()->Layer(l).Enable = on;
}

// Returning true swallows an event, false lets the widget handle it. The check boxes get no mouse
// events of their own for that reason, since Qt would toggle them a second time. Name edits are
// only observed.
bool TTimelineForm::eventFilter(QObject* watched, QEvent* ev) {
  if (watched == fRowArea) {
    if (ev->type() == QEvent::Resize && !Locked()) {
      UpdateRows();
      DrawTimeline();
    }
    return false;
  }
  const auto type = ev->type();
  if (const int row = RowOfWidget(watched, kEditPrefix); row >= 0) {
    if (type == QEvent::FocusIn) NameEditEnter(row);
    if (type == QEvent::FocusOut) NameEditExit();
    return false;
  }
  const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
                     type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
  // Null for any other event, so the branches below have to test the type before they use it.
  auto* me = mouse ? static_cast<QMouseEvent*>(ev) : nullptr;
  if (const int row = RowOfWidget(watched, kCheckPrefix); row >= 0) {
    switch (type) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (me->button() != Qt::LeftButton) return true;
        if (!EditMode() || Locked()) return true;
        // A press starts painting the opposite state across the rows the mouse passes.
        FLayerEnableMouseDown = true;
        FLayerEnableSender = fLayerCheckList[static_cast<size_t>(row)];
        FLayerEnableMouseChecked = !FLayerEnableSender->isChecked();
        SetLayerEnable(row, FLayerEnableMouseChecked);
        DrawTimeline();
        return true;
      case QEvent::MouseMove:
        if (FLayerEnableMouseDown && (me->buttons() & Qt::LeftButton)) {
          // Qt sends the moves to the widget that was pressed, so the row under the pointer has to
          // be found from the global position.
          QWidget* under = RowWidgetAt(me->globalPosition().toPoint());
          if (const int r = under ? RowOfWidget(under, kCheckPrefix) : -1; r >= 0) {
            SetLayerEnable(r, FLayerEnableMouseChecked);
            DrawTimeline();
          }
        }
        return true;
      case QEvent::MouseButtonRelease:
        if (FLayerEnableMouseDown) {
          FLayerEnableMouseDown = false;
          FLayerEnableSender = nullptr;
          if (TProjectFile* f = File()) f->EndGesture();
        }
        return true;
      default: return false;
    }
  }
  if (const int row = RowOfWidget(watched, kLabelPrefix); row >= 0) {
    if (type == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
      fLabelDragRow = EditMode() && !Locked() ? row : -1;
      return true;
    }
    // The pressed label also gets the release, so the target is looked up under the pointer; the
    // label or name edit of a row counts. Rows become layers by adding LayerPos: scrolled by 3,
    // dragging row 0 to row 2 moves layer 3 to 5.
    if (type == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton && fLabelDragRow >= 0) {
      const int from = fLabelDragRow;
      fLabelDragRow = -1;
      QWidget* under = RowWidgetAt(me->globalPosition().toPoint());
      int to = under ? RowOfWidget(under, kLabelPrefix) : -1;
      if (to < 0 && under) to = RowOfWidget(under, kEditPrefix);
      TProjectFile* f = File();
      if (to < 0 || to == from || !f || Locked()) return true;
      f->MoveLayer(from + LayerPos(), to + LayerPos());
      f->SetSelectLayer(to + LayerPos());
      MainUpdateGUI();
      return true;
    }
    if (type == QEvent::ContextMenu && EditMode()) {
      if (TProjectFile* f = File(); f && !Locked()) {
        f->SetSelectLayer(row + LayerPos());
        MainUpdateGUI();
      }
      ShowContextMenu(QStringLiteral("Layer"), static_cast<QContextMenuEvent*>(ev)->globalPos());
      return true;
    }
  }
  return false;
}
