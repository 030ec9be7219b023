// The easing dialog (an easing box and its power field edited together, with
// the curve they give) and the curve picture it shares with the Key page.
#pragma once

#include "KinetraTypes.h"
#include "uPropertyInputForm.h"

#include <QDialog>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

// The eased value over a key's span: one vertical bar per pixel column from the
// bottom up to the value, coloured from the start of the span to its end.
class TEasingCurve : public QWidget {
 public:
  explicit TEasingCurve(QWidget* parent = nullptr);
  void SetCurve(EasingMode mode, float power);
  EasingMode Mode() const { return fMode; }
  float Power() const { return fPower; }
  QSize sizeHint() const override { return {240, 96}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  EasingMode fMode = 1;
  float fPower = 1.0f;
};

class TPropertyEasingInputForm : public QDialog {
 public:
  explicit TPropertyEasingInputForm(QWidget* parent = nullptr);

  QLineEdit* TargetEdit = nullptr;   // the power field
  QComboBox* TargetCombo = nullptr;  // its easing box, or null

  float def = 1.0f, scale = 0.01f, grid = 0.1f, vmin = 0, vmax = 2.0f, page = 0.5f;

  int Run() { return exec(); }
  QComboBox* EasingCombo() const { return fEasing; }
  QSlider* Slider() const { return fSlider; }
  QLabel* PowerLabel() const { return fLabel; }
  TEasingCurve* Curve() const { return fCurve; }
  double Power() const;

 protected:
  void showEvent(QShowEvent* ev) override;
  void keyPressEvent(QKeyEvent* ev) override;

 private:
  void Changed();
  void SetClicked();
  void DefaultClicked();
  void GridClicked();

  TSliderDialogActions fActions;
  bool fEditLock = false;
  QString fOriginalBeta;
  int fOriginalEasing = -1;
  int mulscale = 100;
  QComboBox* fEasing = nullptr;
  QSlider* fSlider = nullptr;
  QLabel* fLabel = nullptr;
  TEasingCurve* fCurve = nullptr;
};
