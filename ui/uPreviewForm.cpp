/*
 * Builds the preview pane and shows the engine's frames in it. Input runs from the widgets to the
 * engine and its switches; UpdateGUI and SwitchesChanged copy state back the other way with
 * fGUIEventLock raised, so that the widgets' signals are not taken for the user's choices.
 * DrawPreview renders, measures the overlays, collects the damaged places and repaints at once;
 * the paint box reports back through fFramePainted, and the damage and overlay records move on
 * only after a real paint. Export frames go through the same Frame() but skip damage and overlays.
 */
#include "uPreviewForm.h"

#include "uEditorHost.h"
#include "uFlowLayout.h"
#include "uPreviewOverlay.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QActionGroup>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Packs modifiers and held buttons into one bit set: Shift with the left button gives psShift |
// psLeft. On a release Qt has already taken the released button out of the held ones, so MouseUp
// learns it from ButtonOf.
unsigned ShiftState(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
  unsigned s = 0;
  if (m & Qt::ShiftModifier) s |= psShift;
  if (m & Qt::AltModifier) s |= psAlt;
  if (m & Qt::ControlModifier) s |= psCtrl;
  if (b & Qt::LeftButton) s |= psLeft;
  if (b & Qt::RightButton) s |= psRight;
  if (b & Qt::MiddleButton) s |= psMiddle;
  return s;
}

// Anything but right and middle counts as left, side buttons included.
TPreviewButton ButtonOf(Qt::MouseButton b) {
  return b == Qt::RightButton ? pbRight : b == Qt::MiddleButton ? pbMiddle : pbLeft;
}

// The items go in before a caller connects its handler, so the index change caused by the first
// item reaches nobody.
QComboBox* ListCombo(const std::vector<std::string>& items, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setMaxVisibleItems(32);
  for (const std::string& s : items) c->addItem(QString::fromStdString(s));
  return c;
}

// The test boxes list the rig's animations afresh each time they open.
class TTrackCombo : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override {
    // Has to run before the base class opens the popup, which is laid out from the items present
    // at that moment.
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};

}  // namespace

// The paint box: shows the buffer and hands the mouse to the engine.
class TPreviewPaintBox : public QWidget {
 public:
  explicit TPreviewPaintBox(TPreviewForm* form) : QWidget(form), fForm(form) {
    setObjectName(QStringLiteral("PreviewPaint"));
    // Without tracking Qt sends moves only while a button is held; the engine is to get hovering
    // too.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(64, 64);
    // Qt no longer clears the background, so paintEvent must cover each pixel of the region
    // itself, with the frame or with the grey fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  // The engine's surface is shown where it lies, without a copy of its own: it
  // keeps the pixels between frames (only changed bands are redrawn), so the
  // overlays go onto the window, never onto the surface. Only the event's
  // region is painted; the window keeps the rest.
  void paintEvent(QPaintEvent* ev) override {
    if (fForm->fShowingExport) {
      PaintExportFrame();
      return;
    }
    // A paint that DrawPreview did not ask for may draw overlays in a newer state than the last
    // frame's, so the record of what the window shows is extended before drawing.
    if (fForm->fFramePaint) fForm->fFramePainted = true;
    else fForm->OverlaysPaintedBetweenFrames();
    QPainter p(this);
    const QImage frame = fForm->Frame();
    const QColor back(68, 68, 68);
    // Fills what the frame leaves free on the right, then below: a frame 300 wide in a box of 400
    // gets a strip of 100 from x = 300. A null frame is 0 by 0, so the fill covers the whole box
    // before the return.
    if (frame.width() < width()) p.fillRect(frame.width(), 0, width() - frame.width(), height(), back);
    if (frame.height() < height()) p.fillRect(0, frame.height(), width(), height() - frame.height(), back);
    if (frame.isNull()) return;
    // One rectangle at a time as the clip: under the event's region as a
    // whole, the image would go through the per-span path.
    for (const QRect& r : ev->region()) {
      p.setClipRect(r);
      // The same rectangle gives position and source, because the frame lies unscaled at the
      // origin.
      p.drawImage(r.topLeft(), frame, r);
    }
    p.setClipping(false);
    // A frame's paint knows where the overlays lie: none in the region, none to draw.
    const auto& overlays = fForm->fOverlayNow;
    // Between frames fOverlayNow may hold an older list, left there by the swap in DrawPreview, so
    // it can't be used to skip the drawing.
    if (!fForm->fFramePaint || std::any_of(overlays.begin(), overlays.end(), [&](const TPaintExtent::TItem& o) {
          return ev->region().intersects(o.rect);
        }))
      DrawPreviewOverlays(p, *fForm->fEngine, fForm->fHandle, frame.width(), frame.height());
    if (fForm->OnFramePainted) fForm->OnFramePainted();
  }
  // The export's frame at the canvas size, without the editing overlays.
  void PaintExportFrame() {
    QPainter p(this);
    const QImage frame = fForm->Frame();
    p.fillRect(rect(), QColor(68, 68, 68));
    p.drawImage(0, 0, frame);
    if (fForm->OnFramePainted) fForm->OnFramePainted();
  }
  void mousePressEvent(QMouseEvent* ev) override {
    TPreviewEngine& e = fForm->Engine();
    if (e.PreviewMode() == pmTest) {
      fForm->Hint(QString());
    } else {
      // Indexed by the handle mode's value, so the table has to follow the enum's order and grow
      // with it; value 2 gives "left..Select", 0 and 1 give no left-button text.
      static const char* const kModeHint[] = {"", "", "left..Select", "left..Move", "left..Scale", "left..Rotate"};
      fForm->Hint(QString::fromLatin1(kModeHint[e.HandleMode()]) + QStringLiteral(" : right/alt+left..View"));
    }
    if (fForm->Locked()) return;
    const QPoint pos = ev->position().toPoint();
    e.MouseDown(ButtonOf(ev->button()), ShiftState(ev->modifiers(), ev->buttons()), pos.x(), pos.y());
  }
  void mouseMoveEvent(QMouseEvent* ev) override {
    if (fForm->Locked()) return;
    const QPoint pos = ev->position().toPoint();
    fForm->Engine().MouseMove(ShiftState(ev->modifiers(), ev->buttons()), pos.x(), pos.y());
  }
  void mouseReleaseEvent(QMouseEvent* ev) override {
    const QPoint pos = ev->position().toPoint();
    // While locked the engine is not told of the release, yet the focus and the refresh below
    // still happen.
    if (!fForm->Locked())
      fForm->Engine().MouseUp(ButtonOf(ev->button()), ShiftState(ev->modifiers(), ev->buttons()), pos.x(), pos.y());
    // A click also puts the keys on the preview.
    fForm->setFocus();
    fForm->MainUpdateGUI();
  }
  void wheelEvent(QWheelEvent* ev) override {
    // Only the sign of the vertical delta counts, so one event is one zoom step however far the
    // wheel turned. A purely horizontal turn has y = 0 and leaves the zoom alone.
    if (ev->angleDelta().y() < 0) fForm->fEngine->ZoomOut();
    else if (ev->angleDelta().y() > 0) fForm->fEngine->ZoomIn();
    fForm->UpdateGUI();
    ev->accept();
  }

 private:
  TPreviewForm* fForm;
};

// The engine is created in the initializer list because the panel and bar builders read its
// switches and settings for their starting values.
TPreviewForm::TPreviewForm(TProject& project, const QString& dataFolder, QWidget* parent)
    : QWidget(parent), fEngine(std::make_unique<TPreviewEngine>(project)) {
  setObjectName(QStringLiteral("PreviewForm"));
  setFocusPolicy(Qt::StrongFocus);
  fEngine->OnUpdateGUI = [this] { MainUpdateGUI(); };
  fEngine->OnHint = [this](const std::string& s) { Hint(QString::fromStdString(s)); };

  const QString handlePath = dataFolder + QStringLiteral("HandleImage.png");
  // A failed load is reported and leaves a null image; the form is still built. Otherwise the
  // image is converted once to premultiplied ARGB, which QPainter blends without converting at
  // each draw.
  if (!fHandle.load(handlePath)) ShowError(u"can not found resorce : handleImage.png", true);
  else fHandle = fHandle.convertToFormat(QImage::Format_ARGB32_Premultiplied);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* middle = new QHBoxLayout;
  middle->setSpacing(0);
  fPaintBox = new TPreviewPaintBox(this);
  middle->addWidget(fPaintBox, 1);
  // The eight tracks are taller than a small window's preview: they scroll
  // rather than make the main window grow when test mode shows them.
  auto* testScroll = new QScrollArea(this);
  testScroll->setFrameShape(QFrame::NoFrame);
  testScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  testScroll->setWidgetResizable(true);
  testScroll->setWidget(BuildTestPanel());
  // The panel's fixed width plus room for the vertical bar: 200 and a bar of 16 make 216.
  // Horizontal scrolling is off, so a narrower area would cut the controls.
  testScroll->setFixedWidth(testScroll->widget()->width() + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  fTestPanel = testScroll;
  middle->addWidget(fTestPanel);
  outer->addLayout(middle, 1);
  auto* bar = new QWidget(this);
  BuildBottomBar(bar);
  outer->addWidget(bar);
  fTestPanel->setVisible(false);
}

TPreviewForm::~TPreviewForm() = default;

QWidget* TPreviewForm::PaintBox() const { return fPaintBox; }

void TPreviewForm::BuildBottomBar(QWidget* bar) {
  // Three groups that wrap onto a second row in a narrow pane: playing, the
  // switches, the display and zoom.
  auto* flow = new TFlowLayout(bar, 12);
  flow->setContentsMargins(2, 2, 2, 2);
  QHBoxLayout* row = nullptr;
  // Points `row` and `bar` at a fresh group, which the widgets created afterwards take as layout
  // and parent. `row` is null until the first call, so a group must be started before a control is
  // added.
  auto startGroup = [&] {
    auto* group = new QWidget(bar);
    row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(group);
    bar = group;
  };
  startGroup();
  // The group is exclusive: checking one handle button unchecks the others, and UpdateGUI relies
  // on that by setting just the active one.
  auto* group = new QButtonGroup(this);
  static const char* const kHandleNames[] = {"SelectHandleButton", "MoveHandleButton", "ScaleHandleButton",
                                             "RotateHandleButton"};
  static const char* const kHandleText[] = {"Select", "Move", "Scale", "Rotate"};
  static const char* const kHandleHints[] = {
      "select key mode. transform layer only.", "move transform. transform layer only.",
      "scale transform. transform layer only.", "rotate transform. transform layer only."};
  for (int i = 0; i < 4; ++i) {
    auto* b = new QToolButton(bar);
    b->setObjectName(QLatin1String(kHandleNames[i]));
    b->setText(QLatin1String(kHandleText[i]));
    b->setCheckable(true);
    b->setAutoRaise(true);
    group->addButton(b);
    row->addWidget(b);
    fHandleButtons[static_cast<size_t>(i)] = b;
    // Button i stands for hmSelect + i, so the name, text and hint tables must keep the enum's
    // order. UpdateGUI makes the reverse step.
    const THandleMode mode = static_cast<THandleMode>(hmSelect + i);
    // `clicked` comes from the user alone; setChecked in UpdateGUI does not emit it, so no lock is
    // needed here.
    connect(b, &QToolButton::clicked, this, [this, mode, i] {
      fEngine->SetHandleMode(mode);
      Hint(QLatin1String(kHandleHints[i]));
    });
  }
  fHandleButtons[0]->setChecked(true);

  auto* top = new QPushButton(QStringLiteral("Play at top"), bar);
  top->setObjectName(QStringLiteral("PlayTopButton"));
  connect(top, &QPushButton::clicked, this, [this] { fEngine->PreviewPlayAtTop(); });
  row->addWidget(top);
  fPlayButton = new QPushButton(QStringLiteral("Play"), bar);
  fPlayButton->setObjectName(QStringLiteral("PlayButton"));
  connect(fPlayButton, &QPushButton::clicked, this, [this] { fEngine->TogglePlay(); });
  row->addWidget(fPlayButton);
  fPlaySpeedCombo = ListCombo(TPreviewEngine::kSpeedItems, bar);
  fPlaySpeedCombo->setObjectName(QStringLiteral("PlaySpeedCombo"));
  // Set before the connection, so the engine is not told of this starting choice.
  fPlaySpeedCombo->setCurrentIndex(3);
  connect(fPlaySpeedCombo, &QComboBox::currentIndexChanged, this, [this] {
    if (!Locked()) fEngine->SpeedItemChanged(fPlaySpeedCombo->currentText().toStdString());
  });
  row->addWidget(fPlaySpeedCombo);

  startGroup();

  // Makes a check box bound to one switch through a pointer to member. `toggled` also fires when
  // code changes the box, hence the lock test in the handler; the starting value is set before the
  // connection.
  auto check = [&](const char* text, bool TPreviewSwitches::*field) {
    auto* c = new QCheckBox(QLatin1String(text), bar);
    c->setObjectName(QLatin1String(text));
    c->setChecked(fEngine->Switches.*field);
    connect(c, &QCheckBox::toggled, this, [this, field](bool on) {
      if (!fGUIEventLock) fEngine->Switches.*field = on;
    });
    row->addWidget(c);
    return c;
  };
  fTexFilter = check("TexFilter", &TPreviewSwitches::TexFilter);
  fCamera = check("Camera", &TPreviewSwitches::Camera);
  fStopAnimation = check("StopAnimation", &TPreviewSwitches::StopAnimation);
  fStopPhysics = check("StopPhysics", &TPreviewSwitches::StopPhysics);

  startGroup();
  auto* display = new QPushButton(QStringLiteral("Display settings"), bar);
  display->setObjectName(QStringLiteral("DisplaySettingsButton"));
  fDisplayMenu = new QMenu(this);
  QAction* all = fDisplayMenu->addAction(QStringLiteral("All on / off"));
  connect(all, &QAction::triggered, this, [this] {
    if (Locked()) return;
    // The engine flips the switches behind the widgets' backs, so the ticks have to be copied back
    // afterwards.
    fEngine->Switches.ToggleAllDisplay();
    SwitchesChanged();
  });
  fDisplayMenu->addSeparator();
  // The order fixes the indices of fDisplayActions, and SwitchesChanged lists the same switches in
  // the same order. A new entry needs both tables and their counts of 6 changed.
  static constexpr std::pair<const char*, bool TPreviewSwitches::*> kDisplay[] = {
      {"Information", &TPreviewSwitches::Information}, {"Axis line", &TPreviewSwitches::AxisLine},
      {"Canvas size", &TPreviewSwitches::CanvasSize},  {"Inspect", &TPreviewSwitches::Inspect},
      {"Edit handle", &TPreviewSwitches::EditHandle},  {"Physics bone", &TPreviewSwitches::PhysicsBone}};
  for (size_t i = 0; i < 6; ++i) {
    QAction* a = fDisplayMenu->addAction(QLatin1String(kDisplay[i].first));
    a->setCheckable(true);
    a->setChecked(fEngine->Switches.*kDisplay[i].second);
    const auto field = kDisplay[i].second;
    connect(a, &QAction::triggered, this, [this, a, field] {
      if (Locked()) return;
      fEngine->Switches.*field = !(fEngine->Switches.*field);
      // Qt has already flipped the tick by itself; it is set again from the switch, so the switch
      // has the last word. setChecked does not emit `triggered`, so this doesn't come back here.
      a->setChecked(fEngine->Switches.*field);
    });
    fDisplayActions[i] = a;
  }
  AddOnionSkinMenu();
  // popup() returns at once, unlike exec(), so no nested event loop runs here while the menu is
  // open.
  connect(display, &QPushButton::clicked, this, [this] { fDisplayMenu->popup(QCursor::pos()); });
  row->addWidget(display);

  fFrameCombo = ListCombo(TPreviewEngine::kFrameItems, bar);
  fFrameCombo->setObjectName(QStringLiteral("FrameCombo"));
  connect(fFrameCombo, &QComboBox::currentIndexChanged, this, [this] {
    if (!Locked()) fEngine->FrameItemChanged(fFrameCombo->currentText().toStdString());
  });
  row->addWidget(fFrameCombo);
  fZoomCombo = ListCombo(TPreviewEngine::kZoomItems, bar);
  fZoomCombo->setObjectName(QStringLiteral("ZoomCombo"));
  fZoomCombo->setCurrentIndex(TPreviewEngine::SelectComboItem(TPreviewEngine::kZoomItems, 100));
  connect(fZoomCombo, &QComboBox::currentIndexChanged, this, [this] { ZoomChanged(); });
  row->addWidget(fZoomCombo);
  for (const char* text : {"-", "+", "center"}) {
    auto* b = new QPushButton(QLatin1String(text), bar);
    b->setObjectName(QStringLiteral("Button") + QLatin1String(text));
    // A second character tells the word from the signs: "center" may be 60 wide, "-" and "+" 24.
    b->setMaximumWidth(text[1] ? 60 : 24);
    // Capturing the bare pointer is fine: the texts are string literals and live as long as the
    // program.
    connect(b, &QPushButton::clicked, this, [this, text] {
      if (text[0] == '-') fEngine->ZoomOut();
      else if (text[0] == '+') fEngine->ZoomIn();
      else fEngine->CenterOnCanvas();
      UpdateGUI();
    });
    row->addWidget(b);
  }
}

QWidget* TPreviewForm::BuildTestPanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("AnimationTestPanel"));
  panel->setFixedWidth(200);
  auto* col = new QVBoxLayout(panel);
  auto* tracks = new QGroupBox(QStringLiteral("Tracks"), panel);
  auto* tl = new QVBoxLayout(tracks);
  for (int i = 0; i < TPreviewEngine::kTestTrackCount; ++i) {
    tl->addWidget(new QLabel(QStringLiteral("track.%1").arg(i), tracks));
    auto* c = new TTrackCombo(tracks);
    c->setObjectName(QStringLiteral("TrackCombo%1").arg(i));
    c->setMaxVisibleItems(32);
    // The list holds this one entry until the box is first opened or UpdateGUI adds the name of
    // the running track.
    c->addItem(QStringLiteral("none"));
    c->setProperty("track", i);
    c->OnDropDown = [this, i] { FillTrackItems(i); };
    connect(c, &QComboBox::currentIndexChanged, this, [this, i] { TrackChanged(i); });
    tl->addWidget(c);
    fTrackCombo[static_cast<size_t>(i)] = c;
  }
  fAutoFade = new QCheckBox(QStringLiteral("Auto fade"), tracks);
  fAutoFade->setChecked(fEngine->AutoFade);
  connect(fAutoFade, &QCheckBox::toggled, this, [this](bool on) { fEngine->AutoFade = on; });
  tl->addWidget(fAutoFade);
  auto* clear = new QPushButton(QStringLiteral("Clear all tracks"), tracks);
  connect(clear, &QPushButton::clicked, this, [this] {
    if (ConfirmYesNo(u"test.clear")) {
      fEngine->ClearPreviewTestTracks();
      UpdateGUI();
    }
  });
  tl->addWidget(clear);
  col->addWidget(tracks);
  auto* exp = new QGroupBox(QStringLiteral("Export"), panel);
  auto* el = new QVBoxLayout(exp);
  fExportButton = new QPushButton(QStringLiteral("Export images"), exp);
  fExportButton->setObjectName(QStringLiteral("ExportButton"));
  connect(fExportButton, &QPushButton::clicked, this, [this] {
    // Playing stops before the export is set up, even when no handler is attached.
    fEngine->PreviewPause();
    if (OnSetupExport) OnSetupExport();
  });
  el->addWidget(fExportButton);
  col->addWidget(exp);
  auto* debug = new QGroupBox(QStringLiteral("Debug"), panel);
  auto* dl = new QHBoxLayout(debug);
  for (const bool save : {true, false}) {
    auto* b = new QPushButton(save ? QStringLiteral("Save") : QStringLiteral("Load"), debug);
    connect(b, &QPushButton::clicked, this, [this, save] {
      std::string reason;
      const bool ok = save ? fEngine->SaveStateSnapshot("statedata.state", reason)
                           : fEngine->LoadStateSnapshot("statedata.state", reason);
      if (!ok) ShowError(u"statedata.state : " + FromQString(QString::fromStdString(reason)), true);
    });
    dl->addWidget(b);
  }
  debug->setVisible(false);
  col->addWidget(debug);
  col->addStretch(1);
  return panel;
}

// Refills one track's list while keeping its position. clear() and addItem() emit index changes,
// which must not reach the engine as a new choice, so the lock is raised around them.
void TPreviewForm::FillTrackItems(int i) {
  QComboBox* c = fTrackCombo[static_cast<size_t>(i)];
  const int index = c->currentIndex();
  const bool lock = fGUIEventLock;
  fGUIEventLock = true;
  c->clear();
  for (const std::u16string& name : fEngine->TestTrackItems()) c->addItem(ToQString(name));
  // The position is kept, not the name: index 3 stays when at least four items came back,
  // otherwise the first item is chosen.
  c->setCurrentIndex(index >= 0 && index < c->count() ? index : 0);
  // Puts back the earlier value instead of false, so a caller that already held the lock keeps it.
  fGUIEventLock = lock;
}

void TPreviewForm::TrackChanged(int i) {
  if (Locked()) return;
  // The name is passed, not the index, since the lists are refilled and extended and an index has
  // no lasting meaning.
  fEngine->ChangeTestTrack(i, FromQString(fTrackCombo[static_cast<size_t>(i)]->currentText()));
}

void TPreviewForm::ZoomChanged() {
  if (Locked()) return;
  fEngine->ZoomItemChanged(fZoomCombo->currentText().toStdString());
}

int TPreviewForm::FrameIndex() const { return fFrameCombo->currentIndex(); }

// An index outside the list changes nothing.
void TPreviewForm::SetFrameIndex(int index) {
  if (index < 0 || index >= fFrameCombo->count()) return;
  fFrameCombo->setCurrentIndex(index);
  // setCurrentIndex is silent when the index stays the same, so the engine is told here in any
  // case. After a real change it may hear the same text twice, once from the combo's handler.
  fEngine->FrameItemChanged(fFrameCombo->currentText().toStdString());
}

// "Onion skin" holds three choices of numbers; each item shows a tick while it is the setting.
void TPreviewForm::AddOnionSkinMenu() {
  fDisplayMenu->addSeparator();
  QMenu* onion = fDisplayMenu->addMenu(QStringLiteral("Onion skin"));
  onion->setObjectName(QStringLiteral("OnionSkinMenu"));
  // Each row names a setting by pointer to member with its inclusive range, so one loop builds the
  // three submenus. Step starts at 1, the ghost counts at 0, which means none.
  const struct {
    const char* title;
    const char* name;
    int first, last;
    int TOnionSkinSettings::*field;
  } kChoices[] = {{"Frames before", "OnionBefore", 0, TOnionSkinSettings::kMaxGhosts, &TOnionSkinSettings::Before},
                  {"Frames after", "OnionAfter", 0, TOnionSkinSettings::kMaxGhosts, &TOnionSkinSettings::After},
                  {"Step", "OnionStep", 1, TOnionSkinSettings::kMaxStep, &TOnionSkinSettings::Step}};
  for (const auto& c : kChoices) {
    QMenu* sub = onion->addMenu(QLatin1String(c.title));
    auto* group = new QActionGroup(sub);
    for (int v = c.first; v <= c.last; ++v) {
      QAction* a = sub->addAction(QString::number(v));
      a->setObjectName(QLatin1String(c.name) + QString::number(v));
      a->setCheckable(true);
      group->addAction(a);
      // Copied out because `c` refers to the local table, which is gone by the time the handlers
      // run.
      const auto field = c.field;
      connect(a, &QAction::triggered, this, [this, field, v] {
        if (!Locked()) fEngine->Switches.Onion.*field = v;
      });
      // The tick is worked out at each opening, so a setting changed elsewhere shows correctly
      // without a call to update this menu.
      connect(sub, &QMenu::aboutToShow, a, [this, a, field, v] { a->setChecked(fEngine->Switches.Onion.*field == v); });
    }
  }
}

void TPreviewForm::SwitchesChanged() {
  // The check boxes emit `toggled` when set from code. The lock is cleared at the end, not
  // restored, so this must not be called from a section that still needs it raised.
  fGUIEventLock = true;
  const TPreviewSwitches& s = fEngine->Switches;
  fTexFilter->setChecked(s.TexFilter);
  fCamera->setChecked(s.Camera);
  fStopAnimation->setChecked(s.StopAnimation);
  fStopPhysics->setChecked(s.StopPhysics);
  const bool display[6] = {s.Information, s.AxisLine, s.CanvasSize, s.Inspect, s.EditHandle, s.PhysicsBone};
  for (size_t i = 0; i < 6; ++i) fDisplayActions[i]->setChecked(display[i]);
  fGUIEventLock = false;
}

// Brings the widgets in line with the engine; it is called after changes made through the engine
// directly. Like SwitchesChanged it ends with the lock cleared, whatever it was before.
void TPreviewForm::UpdateGUI() {
  fEngine->PrepareEditTrack();
  fTestPanel->setVisible(fEngine->PreviewMode() == pmTest);
  fGUIEventLock = true;
  fFrameCombo->setCurrentIndex(TPreviewEngine::SelectComboItem(TPreviewEngine::kFrameItems, fEngine->PreviewFrame()));
  fZoomCombo->setCurrentIndex(TPreviewEngine::SelectComboItem(TPreviewEngine::kZoomItems, fEngine->Zoom()));
  // The engine's speed is a percentage and the list holds factors: 50 looks up 0.5. The
  // floating-point divisor keeps the fraction.
  fPlaySpeedCombo->setCurrentIndex(
      TPreviewEngine::SelectComboItem(TPreviewEngine::kSpeedItems, fEngine->PlaySpeed() / 100.0));
  const int handle = fEngine->HandleMode() - hmSelect;
  // A mode outside the four buttons leaves the checked one as it was.
  if (handle >= 0 && handle < 4) fHandleButtons[static_cast<size_t>(handle)]->setChecked(true);
  for (int i = 0; i < TPreviewEngine::kTestTrackCount; ++i) {
    QComboBox* c = fTrackCombo[static_cast<size_t>(i)];
    const QString name = ToQString(fEngine->TestTrackName(i));
    int index = c->findText(name);
    // The combos are filled on opening, so a track set from elsewhere may carry a name its list
    // lacks. It is appended and then selected; the next opening replaces the list.
    if (index < 0) {
      c->addItem(name);
      index = c->count() - 1;
    }
    c->setCurrentIndex(index);
  }
  fGUIEventLock = false;
}

void TPreviewForm::ShowExportFrame() {
  if (!fEngine->ExportMode()) return;
  fShowingExport = true;
  // repaint() draws before it returns, so this frame is on the screen before the export goes on to
  // another.
  fPaintBox->repaint();
}

void TPreviewForm::DrawPreview() {
  if (fEngine->ExportMode()) return;
  if (fShowingExport) {
    fShowingExport = false;
    // The export frame has covered the window, so the whole box is damaged and no overlay counts
    // as shown any more.
    fDamage.AddRect(0, 0, fPaintBox->width(), fPaintBox->height());
    fOverlayShown.clear();
  }
  // The fit waits for a visible box with a real size, as a zoom can't be worked out for an empty
  // one. The flag is dropped first, so it happens once per opened rig.
  if (fFitPending && fPaintBox->isVisible() && fPaintBox->width() > 0 && fPaintBox->height() > 0) {
    fFitPending = false;
    FitCanvas(100);
  }
  fEngine->RenderView(fPaintBox->width(), fPaintBox->height());
  fPlayButton->setText(fEngine->IsPlay() ? QStringLiteral("Pause") : QStringLiteral("Play"));
  // Must be set before the overlays are measured: Frame() returns a null image without it, and
  // OverlayExtent would then report none.
  fFrameDrawn = true;
  fDamage.Track(fEngine->ViewRenderer());
  fOverlayNow = OverlayExtent();
  MarkChangedOverlays();
  std::vector<QRect> rects;
  fDamage.ForEachRect([&](int x, int y, int w, int h) { rects.emplace_back(x, y, w, h); });
  QRegion region;
  // setRects requires disjoint rectangles sorted in bands from top to bottom and left to right, so
  // ForEachRect has to deliver them that way.
  region.setRects(rects.data(), int(rects.size()));
  // Each rectangle of a region costs the paint a clip and an image call, more
  // than copying a few more pixels: one rectangle round a compact region.
  const QRect bounds = region.boundingRect();
  double area = 0;
  for (const QRect& r : rects) area += double(r.width()) * r.height();
  // Two 100x100 squares 50 apart have bounds of 250x100 = 25000, under twice their 20000, and
  // become one rectangle. Two 10x10 marks in the corners of a 400x300 box stay apart: 120000
  // against 400. The products are doubles so that large sizes can't overflow an int.
  if (double(bounds.width()) * bounds.height() <= 2 * area) region = bounds;
  // Painted now, with the state the overlays were measured in: an update
  // would let events in between move them.
  fFramePaint = true;
  // Cleared just before the repaint and set by paintEvent, this tells a real paint from one Qt
  // left out. An empty region isn't painted either, and then there is nothing to record.
  fFramePainted = false;
  fPaintBox->repaint(region);
  fFramePaint = false;
  // Unshown (a hidden window) the marks stay for the next frame.
  if (!fFramePainted) return;
  fDamage.Clear();
  // The swap hands over the list without copying. If the record was mixed, all its items were
  // marked and have now been painted over, so one list describes the window again.
  fOverlayShown.swap(fOverlayNow);
  fOverlayMixed = false;
}

// Runs the real overlay drawing on a device that records rectangles, so measurement and painting
// can't drift apart. The font is set by hand because the recording device does not take it from
// the paint box, and text extents depend on it.
std::vector<TPaintExtent::TItem> TPreviewForm::OverlayExtent() const {
  const QImage frame = Frame();
  if (frame.isNull()) return {};
  TPaintExtent extent(*fPaintBox);
  {
    // The inner block ends the painter before the items are read and before the device it paints
    // on is destroyed.
    QPainter p(&extent);
    p.setFont(fPaintBox->font());
    DrawPreviewOverlays(p, *fEngine, fHandle, frame.width(), frame.height());
  }
  return extent.Items();
}

void TPreviewForm::MarkChangedOverlays() {
  // As with the surface's entries: where at every place in the drawing order
  // the item is the same or reaches neither the pixel, the overlays leave the
  // pixel as before.
  auto mark = [this](const TPaintExtent::TItem* o) {
    // QRect::right() and bottom() are the last pixels inside, while AddRect takes the edges past
    // them: a rectangle at 10 of width 5 has right() 14 and is passed as 15.
    if (o) fDamage.AddRect(o->rect.left(), o->rect.top(), o->rect.right() + 1, o->rect.bottom() + 1);
  };
  const size_t shown = fOverlayShown.size(), now = fOverlayNow.size();
  // Items are compared by position, up to the longer list. With X put in front of A, B the pairs
  // are A/X, B/A and none/B, so all of them are marked: more than needed, but no change is missed.
  for (size_t i = 0; i < std::max(shown, now); ++i) {
    const TPaintExtent::TItem* a = i < shown ? &fOverlayShown[i] : nullptr;
    const TPaintExtent::TItem* b = i < now ? &fOverlayNow[i] : nullptr;
    if (a && b && *a == *b && !fOverlayMixed) continue;
    mark(a);
    mark(b);
  }
}

void TPreviewForm::OverlaysPaintedBetweenFrames() {
  // Many such paints between two frames (a paused main loop) make one rectangle.
  constexpr size_t kMostItems = 4096;
  const std::vector<TPaintExtent::TItem> now = OverlayExtent();
  if (now == fOverlayShown) return;  // drew what the window shows
  // The paint covers just the event's region, so old overlays may remain elsewhere in the window.
  // Both lists are kept, and the mixed flag makes the next frame mark each item, even where the
  // lists agree.
  fOverlayShown.insert(fOverlayShown.end(), now.begin(), now.end());
  fOverlayMixed = true;
  // Past the limit the whole box stands in for the items. Its key of 0 needs no meaning, since the
  // mixed flag skips the comparison.
  if (fOverlayShown.size() > kMostItems) fOverlayShown = {{fPaintBox->rect(), 0}};
}

QImage TPreviewForm::Frame() const {
  if (!fFrameDrawn && !fShowingExport) return {};
  // Read-only over the surface's rows (0xAARRGGBB, alpha ignored): painting
  // reads it in place. Made afresh for every paint, as a resize moves the rows.
  const TALSGBitmap& surface =
      fShowingExport ? *fEngine->ExportRenderer().Surface()->Bitmap() : fEngine->ViewSurface();
  // Row 0 is addressed below, so an empty surface has to leave here.
  if (surface.Height() < 1) return {};
  // The image neither owns nor copies the rows, so it must not be kept beyond the current paint or
  // measurement.
  return QImage(reinterpret_cast<const uchar*>(surface.ScanLine[0]), surface.Width(), surface.Height(),
                surface.Pitch(), QImage::Format_RGB32);
}

void TPreviewForm::SetPreviewMode(TPreviewMode mode, bool force) {
  fEngine->SetPreviewMode(mode, force);
  UpdateGUI();
}

void TPreviewForm::SetHandleMode(THandleMode mode) {
  fEngine->SetHandleMode(mode);
  UpdateGUI();
}

void TPreviewForm::InitializePreviewParam() {
  fEngine->InitializePreviewParam();
  // A rig just opened is seen whole (never enlarged), once the view has its size.
  fFitPending = true;
  UpdateGUI();
}

void TPreviewForm::FitCanvas(int maxZoom) {
  fEngine->FitCanvas(fPaintBox->width(), fPaintBox->height(), maxZoom);
  // A new zoom or position can move any pixel, margins included, so the whole box is marked for
  // the next frame.
  fDamage.AddRect(0, 0, fPaintBox->width(), fPaintBox->height());
  UpdateGUI();
}

// Going through the button runs its handler, pause included; a disabled button ignores the call.
void TPreviewForm::ClickExportButton() { fExportButton->click(); }
