/*
 * Computes window positions from plain rectangles, with no state kept between calls. KeepOnScreen
 * takes the widget's outer frame and the live available areas, lets OnScreenPosition decide and
 * applies the answer. Newly computed positions pass through ClampStart, one axis at a time.
 */
#include "uWindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// How much of the title bar must be reachable: its height and a width to grab.
constexpr int kTitleHeight = 24, kGrabWidth = 64;

// A length beyond the span leaves only lo, so the left or top edge stays visible and std::clamp
// gets a valid range. With lo 0, length 300 and span 1000, v 900 becomes 700.
int ClampStart(int v, int lo, int length, int span) { return std::clamp(v, lo, lo + std::max(0, span - length)); }

}  // namespace

QPoint OnScreenPosition(const QRect& frame, const QList<QRect>& screens) {
  if (screens.isEmpty()) return frame.topLeft();
  const QRect title(frame.left(), frame.top(), frame.width(), kTitleHeight);
  for (const QRect& s : screens) {
    const QRect on = s.intersected(title);
    // A frame narrower than the grab width must show its whole width.
    if (on.height() >= kTitleHeight && on.width() >= std::min(kGrabWidth, frame.width())) return frame.topLeft();
  }
  // Onto the screen nearest to the window's top-left corner.
  const QRect* best = &screens.front();
  long long bestDistance = -1;
  for (const QRect& s : screens) {
    const long long dx = std::max({s.left() - frame.left(), frame.left() - s.right(), 0});
    const long long dy = std::max({s.top() - frame.top(), frame.top() - s.bottom(), 0});
    const long long d = dx * dx + dy * dy;
    // The strict comparison keeps the earlier screen on a tie.
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = &s;
    }
  }
  return {ClampStart(frame.left(), best->left(), frame.width(), best->width()),
          ClampStart(frame.top(), best->top(), frame.height(), best->height())};
}

QPoint BesidePosition(const QRect& mainFrame, const QSize& size, const QRect& screen, int belowY) {
  int x;
  int y = mainFrame.top();
  // QRect::right() is the last column inside, hence the + 1.
  if (mainFrame.right() + 1 + size.width() <= screen.right() + 1) {
    x = mainFrame.right() + 1;
  } else if (mainFrame.left() - size.width() >= screen.left()) {
    x = mainFrame.left() - size.width();
  } else {
    // No room on either side: over the main window's right-hand panes, not its preview or menu.
    x = screen.right() + 1 - size.width();
    y = std::max(y, belowY);
  }
  return {ClampStart(x, screen.left(), size.width(), screen.width()),
          ClampStart(y, screen.top(), size.height(), screen.height())};
}

QList<QRect> AvailableScreenAreas() {
  QList<QRect> out;
  for (const QScreen* s : QGuiApplication::screens()) out << s->availableGeometry();
  return out;
}

void KeepOnScreen(QWidget* w) {
  const QPoint at = OnScreenPosition(w->frameGeometry(), AvailableScreenAreas());
  // For a top-level, pos() includes the frame, so it compares directly with the frame position.
  if (at != w->pos()) w->move(at);
}
