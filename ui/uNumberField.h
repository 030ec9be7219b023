// Number fields that double as sliders: pressing in the field and moving the
// mouse vertically changes its value (25-pixel dead zone, then a scale per
// pixel, Shift snaps to the grid, clamped), a plain click selects the whole
// text, a double click can open a value dialog. The arithmetic is
// NumberField's (document/uPropertyValues.h); this class only watches the
// mouse on the fields attached to it.
#pragma once

#include "uPropertyValues.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>

class QLineEdit;

class TNumberFieldDrag : public QObject {
 public:
  // Asked at every drag step for the field's rule, so that a rule that hangs
  // on live state (an input's value range) follows it.
  using TRuleSource = std::function<NumberField::TDragRule(QLineEdit* field)>;

  TNumberFieldDrag(QObject* parent, TRuleSource rule);

  // Gives the field the vertical-resize cursor and starts watching it. Works
  // for an editable combo box through its lineEdit().
  void Attach(QLineEdit* field);

  // A double click in an attached field (the field's own word selection is
  // skipped when this is set).
  std::function<void(QLineEdit* field)> OnDoubleClick;

  // The field that got the last press, and whether a drag is under way.
  QLineEdit* EnteredField() const { return fEditEnterObject; }
  bool Pressed() const { return fEditDownFlag; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Press(QLineEdit* field, const QPoint& pos);
  void Move(QLineEdit* field, const QPoint& pos, bool shift);
  void Release(QLineEdit* field);

  TRuleSource fRule;
  QPointer<QLineEdit> fEditEnterObject;
  bool fEditEnterFlag = false;
  bool fEditDownFlag = false;
  QPoint fEditDownPosition;
  bool fEditValueChangeFlag = false;
  QString fEditValueString;
};
