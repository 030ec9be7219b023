// Where windows go on the screens: a stored position must not put a window
// where the user cannot reach its title bar, and a tool window opens beside
// the main window instead of over it.
#pragma once

#include <QList>
#include <QRect>

class QWidget;

// `frame` moved, as little as possible, so that its title bar lies on one of
// `screens` (available areas); unchanged when it already does. With no
// screens it stays where it is.
QPoint OnScreenPosition(const QRect& frame, const QList<QRect>& screens);
// The frame position of a window of frame size `size` beside `mainFrame`:
// right of it when that fits on `screen`, else left of it, else at the
// screen's right edge no higher than `belowY` (the top of the main window's
// panes, so its menu stays in sight).
QPoint BesidePosition(const QRect& mainFrame, const QSize& size, const QRect& screen, int belowY);

// The available areas of the screens the application has.
QList<QRect> AvailableScreenAreas();
// Moves the window `w` (a top-level) so that OnScreenPosition holds.
void KeepOnScreen(QWidget* w);
