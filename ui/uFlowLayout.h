// A layout that places its items left to right and starts a new row when the
// next item would not fit, so a tool bar stays whole in a narrow pane instead
// of clipping its buttons.
#pragma once

#include <QLayout>
#include <QList>

class TFlowLayout : public QLayout {
 public:
  explicit TFlowLayout(QWidget* parent, int spacing = 6);
  ~TFlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(fItems.size()); }
  QLayoutItem* itemAt(int index) const override { return fItems.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places (or only measures) the items in `rect`; returns the height used.
  int Arrange(const QRect& rect, bool place) const;

  QList<QLayoutItem*> fItems;
  int fSpacing;
};
