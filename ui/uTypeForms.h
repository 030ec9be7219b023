// The two small modal choosers: which type of layer or object to add. A
// double click on a choice acts as OK; closing without a choice gives 0.
#pragma once

#include "KinetraTypes.h"

#include <QDialog>

#include <vector>

class QRadioButton;

// The radio group both choosers share: one button per type code.
class TTypeChooserForm : public QDialog {
 public:
  TTypeChooserForm(QWidget* parent, const QString& caption, const QString& group,
                   const std::vector<std::pair<QString, int>>& choices);
  // The code of the checked choice, 0 without one.
  int Chosen() const;
  QRadioButton* Choice(int code) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* ev) override;

 private:
  std::vector<std::pair<QRadioButton*, int>> fChoices;
};

class TLayerTypeForm : public TTypeChooserForm {
 public:
  explicit TLayerTypeForm(QWidget* parent);
  // The object type plays no part in the choice.
  void Setup(ObjectType) {}
  LayerType ResultType = anlNone;
};

class TObjectTypeForm : public TTypeChooserForm {
 public:
  explicit TObjectTypeForm(QWidget* parent);
  ObjectType ResultType = anoAny;
};

// Shown modally over `parent`: the chosen type, anlNone / anoAny when cancelled.
// The layer chooser is not shown without a current object (hasobject false).
LayerType ShowLayerTypeForm(QWidget* parent, bool hasobject);
ObjectType ShowObjectTypeForm(QWidget* parent);
