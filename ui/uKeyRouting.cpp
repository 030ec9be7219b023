/*
 * Settles whether a key goes to the focused text field or to a shortcut. The event filter sits on
 * the application, picks out ShortcutOverride, narrows it to editable fields in routed windows,
 * then joins the key rule with the field's text hint. The hint is read afresh per key, so
 * MarkFreeText takes effect from the next press.
 */
#include "uKeyRouting.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

// A combo box's own line edit speaks for the combo box.
const QWidget* FieldOwner(const QWidget* w) {
  if (qobject_cast<const QLineEdit*>(w))
    if (auto* combo = qobject_cast<const QComboBox*>(w->parentWidget())) return combo;
  return w;
}

}  // namespace

bool IsTextField(const QWidget* w) {
  if (!w) return false;
  w = FieldOwner(w);
  // For a combo box its editable state decides; the inner line edit's read-only flag is not asked.
  if (auto* combo = qobject_cast<const QComboBox*>(w)) return combo->isEditable();
  if (auto* edit = qobject_cast<const QLineEdit*>(w)) return !edit->isReadOnly();
  if (auto* memo = qobject_cast<const QPlainTextEdit*>(w)) return !memo->isReadOnly();
  if (auto* rich = qobject_cast<const QTextEdit*>(w)) return !rich->isReadOnly();
  return false;
}

bool HasTextHint(const QWidget* w) {
  if (!w) return false;
  w = FieldOwner(w);
  const QLatin1String txt("txt");
  return w->property("hint").toString().contains(txt) || w->toolTip().contains(txt);
}

void MarkFreeText(QWidget* w) { w->setProperty("hint", QStringLiteral("txt")); }

bool IsTextInputKey(int key, Qt::KeyboardModifiers modifiers, bool freeText) {
  // Later tests override earlier ones: Ctrl+C is kept, Ctrl+Alt+C is not.
  bool keep = key != Qt::Key_Space || freeText;
  if (modifiers & Qt::ControlModifier)
    keep = key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_Z || key == Qt::Key_X;
  if (modifiers & Qt::AltModifier) keep = false;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) keep = false;
  return keep;
}

TShortcutRouter::TShortcutRouter(std::function<bool(const QWidget*)> routes, QObject* parent)
    : QObject(parent), fRoutes(std::move(routes)) {
  qApp->installEventFilter(this);
}

TShortcutRouter::~TShortcutRouter() {
  // qApp is null once the application object is gone.
  if (qApp) qApp->removeEventFilter(this);
}

bool TShortcutRouter::eventFilter(QObject* watched, QEvent* ev) {
  if (ev->type() != QEvent::ShortcutOverride) return false;
  auto* focus = qobject_cast<QWidget*>(watched);
  if (!focus || !IsTextField(focus) || !fRoutes(focus->window())) return false;
  auto* key = static_cast<QKeyEvent*>(ev);
  // Accepting the override hands the key to the field; ignoring it lets the shortcut match.
  if (IsTextInputKey(key->key(), key->modifiers(), HasTextHint(focus)))
    ev->accept();
  else
    ev->ignore();
  // Filtering the event out keeps the widget's own override handling from changing the answer.
  return true;
}
