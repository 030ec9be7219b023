/*
 * Filters the mouse events of the attached fields into one gesture at a time: Press stores the
 * field, position and text, Move works out a value from that stored start, and Release ends it. A
 * press in another field replaces the stored gesture. Presses and moves still reach the field
 * afterwards, while left releases and handled double clicks end here.
 */
#include "uNumberField.h"

#include "uEditorHost.h"

#include <QLineEdit>
#include <QMouseEvent>

TNumberFieldDrag::TNumberFieldDrag(QObject* parent, TRuleSource rule) : QObject(parent), fRule(std::move(rule)) {}

void TNumberFieldDrag::Attach(QLineEdit* field) {
  field->setCursor(Qt::SizeVerCursor);
  field->installEventFilter(this);
}

bool TNumberFieldDrag::eventFilter(QObject* watched, QEvent* event) {
  auto* field = qobject_cast<QLineEdit*>(watched);
  if (!field) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(event);
      if (m->button() == Qt::LeftButton) Press(field, m->position().toPoint());
      break;
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(event);
      if (fEditDownFlag && field == fEditEnterObject)
        Move(field, m->position().toPoint(), m->modifiers() & Qt::ShiftModifier);
      break;
    }
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The field handles its release first, so that the selection made
        // here is the last word.
        field->event(event);
        Release(field);
        return true;
      }
      break;
    case QEvent::MouseButtonDblClick:
      if (OnDoubleClick && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // With the flag cleared, the release that follows the double click selects nothing and
        // later moves drag nothing.
        fEditDownFlag = false;
        OnDoubleClick(field);
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

void TNumberFieldDrag::Press(QLineEdit* field, const QPoint& pos) {
  // True only when the last press was in another field, so a second click in the same field can
  // place the cursor.
  fEditEnterFlag = field != fEditEnterObject;
  fEditEnterObject = field;
  fEditDownFlag = true;
  fEditDownPosition = pos;
  fEditValueString = field->text();
  fEditValueChangeFlag = false;
}

void TNumberFieldDrag::Move(QLineEdit* field, const QPoint& pos, bool shift) {
  const std::u16string start = FromQString(fEditValueString);
  // A field bound to a runtime input holds no number to drag.
  if (NumberField::IsInputReferenceText(start) || field->isReadOnly()) return;
  // Upward is positive: pressed at y 40 and moved to y 10 gives 30. The distance counts from the
  // press, so steps don't accumulate.
  const int d = fEditDownPosition.y() - pos.y();
  double v = 0;
  if (NumberField::DragValue(fRule(field), start, d, shift, v)) {
    fEditValueChangeFlag = true;
    field->setText(ToQString(NumberField::Format3(v)));
  } else if (fEditValueChangeFlag) {
    double s = 0;
    // An earlier step changed the text but this one yields no value: the starting number returns,
    // or the raw text if it doesn't parse.
    field->setText(NumberField::TryParse(start, s) ? ToQString(NumberField::Format3(s)) : fEditValueString);
    fEditValueChangeFlag = false;
  }
}

void TNumberFieldDrag::Release(QLineEdit* field) {
  if (fEditDownFlag && fEditEnterFlag && field == fEditEnterObject && !field->hasSelectedText()) field->selectAll();
  fEditDownFlag = false;
}
