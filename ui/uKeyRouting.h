// Which keys a focused text field keeps and which go to the menu shortcuts:
// typing in a field must not fire W or Space, yet Space still plays in a
// number field and Ctrl+S still saves from any field.
#pragma once

#include <QObject>

#include <functional>

class QWidget;

// A single-line edit, a memo, or a combo box one can type into.
bool IsTextField(const QWidget* w);
// Free-text fields (names, file paths, memos) carry the hint "txt".
bool HasTextHint(const QWidget* w);
void MarkFreeText(QWidget* w);
// True when the key stays with the focused text field.
bool IsTextInputKey(int key, Qt::KeyboardModifiers modifiers, bool freeText);

// Installed on the application: while one of the windows `Routes` accepts is
// active and a text field there has the focus, a key is left to the field
// exactly when IsTextInputKey says so; otherwise the shortcut fires.
class TShortcutRouter : public QObject {
 public:
  TShortcutRouter(std::function<bool(const QWidget* window)> routes, QObject* parent);
  ~TShortcutRouter() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* ev) override;

 private:
  std::function<bool(const QWidget*)> fRoutes;
};
