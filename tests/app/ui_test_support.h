// What the editor's window tests share: the form's options, the timeline's
// coordinates, mouse events and a paint box the size of the canvas.
#pragma once

#include "uMainForm.h"
#include "uPreviewForm.h"
#include "uTimelineForm.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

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
