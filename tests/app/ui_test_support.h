// What the editor's window tests share: the form's options, the timeline's
// coordinates, mouse events, a paint box the size of the canvas, the test
// track played, and the folders, boxes and window a test keeps between cases.
#pragma once

#include "uEditorHost.h"
#include "uMainForm.h"
#include "uPreviewForm.h"
#include "uTimelineForm.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

// A window that keeps its settings and recovery files in the given folders.
inline TMainFormOptions TestFormOptions(const QString& settings, const QString& recovery) {
  TMainFormOptions o;
  o.settingsFolder = settings;
  o.recoveryFolder = recovery;
  o.runInBackground = true;
  return o;
}

// Where a frame lies in a timeline row (the row's middle height).
inline QPoint TimelineFramePoint(TTimelineForm& t, int row, int frame) {
  return {t.FrameToX(frame), TTimelineForm::HeaderHeight + row * TTimelineForm::RowHeight + 10};
}

// Triggers a main-menu item as a click would; a missing item fails the test.
inline void TriggerMenu(TMainForm& form, const char* menu, const char* item) {
  QAction* a = form.MenuAction(menu, item);
  QVERIFY2(a, item);
  a->trigger();
}

// The widget's window made the active one, as a click on it would; false when it never became so.
inline bool Activate(QWidget* w) {
  QApplication::setActiveWindow(w);
  return QTest::qWaitForWindowActive(w);
}

// The view surface is the paint box rounded down to 4 plus 4: a box 4 pixels
// under the canvas makes the surface the canvas, shown at 100% (a rig just
// opened is fitted to whatever view it had). The display overlays go off.
inline void FitPaintBoxToCanvas(TMainForm& form) {
  TPreviewForm& preview = form.Preview();
  TPreviewEngine& e = preview.Engine();
  form.resize(e.CanvasWidth() + 600, e.CanvasHeight() + 400);
  preview.PaintBox()->setFixedSize(e.CanvasWidth() - 4, e.CanvasHeight() - 4);
  QTest::qWait(0);
  e.SetZoom(100);
  if (e.Switches.AllDisplayOn()) e.Switches.ToggleAllDisplay();
}

// A mouse event as a hand gives it: the button is held until it is released,
// and a move names no button of its own.
inline void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent ev(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held, mods);
  QApplication::sendEvent(w, &ev);
}
inline void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::KeyboardModifiers mods) {
  Mouse(w, type, pos, Qt::LeftButton, mods);
}

// The start-up canvas shown at 100% with the paint box fitted to it; empty
// when it cannot be (it is not a multiple of 4 pixels wide and high).
inline QSize FitPaintBoxToStartupCanvas(TMainForm& form) {
  const TPreviewEngine& e = form.Preview().Engine();
  if (e.CanvasWidth() % 4 || e.CanvasHeight() % 4) return {};
  FitPaintBoxToCanvas(form);
  return {e.CanvasWidth(), e.CanvasHeight()};
}

// Test mode playing the rig's first animation on track 0 from the top, the
// canvas centred; answers the animation, "" when the rig has none to choose.
inline std::u16string PlayFirstAnimationOnTestTrack(TMainForm& form) {
  form.Preview().SetPreviewMode(pmTest, true);
  TPreviewEngine& e = form.Preview().Engine();
  const auto items = e.TestTrackItems();
  if (items.size() <= 1) return {};
  e.ChangeTestTrack(0, items[1]);
  e.CenterOnCanvas();
  e.PreviewPlayAtTop();
  return items[1];
}

// What a window test keeps from case to case: fresh folders for the settings,
// the recovery copies and its own files; the boxes asked (texts and buttons),
// each answered with fAnswer; and the window of the tests that drive one
// through their helpers.
class TWindowTest {
 protected:
  std::unique_ptr<QTemporaryDir> fSettings, fRecovery, fWork;
  QStringList fBoxes;
  QList<int> fBoxButtons;
  TConfirmResult fAnswer = crNo;
  std::unique_ptr<TMainForm> fForm;

  // For init(): new folders, no box asked yet, every box answered `answer`,
  // the file dialogs without a hook.
  void FreshCase(TConfirmResult answer) {
    fSettings = std::make_unique<QTemporaryDir>();
    fRecovery = std::make_unique<QTemporaryDir>();
    fWork = std::make_unique<QTemporaryDir>();
    ForgetBoxes(answer);
    TEditorHost::SetBoxHook([this](TBoxKind, const QString& text, int buttons) {
      fBoxes << text;
      fBoxButtons << buttons;
      return fAnswer;
    });
    SetFileDialogHook({});
  }

  // No box asked so far; the next ones answered `answer`.
  void ForgetBoxes(TConfirmResult answer) {
    fBoxes.clear();
    fBoxButtons.clear();
    fAnswer = answer;
  }

  // A window on the test's folders, shown at `size` (its own size when empty).
  std::unique_ptr<TMainForm> ShowForm(QSize size = {}, QStringList args = {}) const {
    TMainFormOptions o = TestFormOptions(fSettings->path(), fRecovery->path());
    o.arguments = std::move(args);
    auto form = std::make_unique<TMainForm>(o);
    if (size.isValid()) form->resize(size);
    form->show();
    return form;
  }
  // An argument that opens nothing: the window starts on a new document.
  QStringList NoRig() const { return {fSettings->path() + QStringLiteral("/absent.kinetra")}; }
  // fForm shown and exposed, and active when asked (for the shortcuts).
  void OpenForm(QSize size, QStringList args, bool activate) {
    fForm = ShowForm(size, std::move(args));
    QVERIFY(QTest::qWaitForWindowExposed(fForm.get()));
    if (!activate) return;
    fForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fForm.get()));
  }

  TProjectFile& F() { return fForm->File(); }
  TTimelineForm& T() { return fForm->Timeline(); }
  QWidget* Paint() { return T().TimelinePaint(); }
  void Menu(const char* menu, const char* item) { TriggerMenu(*fForm, menu, item); }
  // Where a frame lies in a row, and the middle of a key's box there.
  QPoint FramePoint(int row, int frame) { return TimelineFramePoint(T(), row, frame); }
  QPoint KeyPoint(int row, int frame) { return FramePoint(row, frame) + QPoint(3, 0); }
  void Click(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Mouse(Paint(), QEvent::MouseButtonPress, p, Qt::LeftButton, mods);
    Mouse(Paint(), QEvent::MouseButtonRelease, p, Qt::LeftButton, mods);
  }
  // A named widget of the window; a missing one ends the run.
  template <class W>
  W* Child(const char* name) {
    W* w = fForm->findChild<W*>(QString::fromLatin1(name));
    if (!w) qFatal("no widget %s", name);
    return w;
  }
};
