/*
 * Flows items into rows, with one routine, Arrange, both measuring the height for a width and
 * placing the items, so the two cannot disagree. The layout owns its items until takeAt hands one
 * to the caller.
 */
#include "uFlowLayout.h"

#include <QWidget>

#include <algorithm>

TFlowLayout::TFlowLayout(QWidget* parent, int spacing) : QLayout(parent), fSpacing(spacing) {}

TFlowLayout::~TFlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void TFlowLayout::addItem(QLayoutItem* item) { fItems.append(item); }

QLayoutItem* TFlowLayout::takeAt(int index) {
  return index >= 0 && index < fItems.size() ? fItems.takeAt(index) : nullptr;
}

QSize TFlowLayout::minimumSize() const {
  QSize s;
  // The widest and the tallest item set the minimum, because the layout can shrink to one item per
  // row.
  for (const QLayoutItem* item : fItems) s = s.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const {
  // One row when there is room for it.
  int w = 0, h = 0;
  for (const QLayoutItem* item : fItems) {
    if (item->isEmpty()) continue;
    w += (w ? fSpacing : 0) + item->sizeHint().width();
    h = std::max(h, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

void TFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  Arrange(rect, true);
}

int TFlowLayout::Arrange(const QRect& rect, bool place) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x(), y = area.y(), rowHeight = 0;
  for (QLayoutItem* item : fItems) {
    if (item->isEmpty()) continue;
    const QSize size = item->sizeHint();
    // The first item of a row never wraps, even when it is too wide. QRect::right() is the last
    // pixel inside, hence the + 1: in a width of 100 with spacing 6, two items of 47 end exactly
    // at 100 and share a row.
    if (x > area.x() && x + size.width() > area.right() + 1) {
      x = area.x();
      y += rowHeight + fSpacing;
      rowHeight = 0;
    }
    if (place) item->setGeometry(QRect(QPoint(x, y), size));
    x += size.width() + fSpacing;
    rowHeight = std::max(rowHeight, size.height());
  }
  const QMargins m = contentsMargins();
  return y + rowHeight - rect.y() + m.bottom();
}
