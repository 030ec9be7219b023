// What the property panel's page files share: the typed row of a key field,
// the box that refills itself, and the modal dialog the tests answer.
#pragma once

#include "uPropertyForm.h"

#include <QComboBox>
#include <QStringList>

#include <functional>
#include <string>

class QDialog;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace KinetraKeyFields {
struct TKeyField;
}

// Runs a dialog modally, or hands it to the test hook when one is set.
int RunPropertyDialog(QDialog& d);

// A box that refills its items when it drops down.
class TDropCombo : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override;
};

// One row of the Key page: how it is edited, what it reads and writes in a key
// (the rig's field description), and the state of its widget. A row shown for
// several keys that disagree is `mixed`: it shows nothing and writes nothing
// until the user puts a value in it.
struct TPropertyForm::TKeyRow {
  enum TKind { Number, Item, Text, Memo, Color };
  // Where a text box finds its extra choices when it drops down.
  enum TSource { NoSource, Animations, ObjectTargets, PhysicsTargets };

  QString control;
  QString label;
  TKind kind = Number;
  int sheet = 0;  // 0 the common sheet, else the layer type's
  QStringList items;
  TSource source = NoSource;
  const KinetraKeyFields::TKeyField* field = nullptr;
  double lo = 0, hi = 0;
  bool refs = false;  // may hold an input reference

  QLineEdit* edit = nullptr;  // Number
  QComboBox* combo = nullptr;  // Item, Text, Color
  QPlainTextEdit* memo = nullptr;  // Memo
  QPushButton* swatch = nullptr;  // Color
  bool mixed = false;

  QWidget* Widget() const;
  // What the row shows for the key, and what its widget holds now.
  QString Shown(const TKinetraKey& key) const;
  QString Held() const;
  void Show(const TKinetraKey& key);
  void ShowMixed();
  // Writes the widget's value into the key, within the row's bounds.
  void Write(TKinetraKey& key) const;
  double Value(const TKinetraKey& key) const;  // a number or code
};
