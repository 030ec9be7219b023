/*
 * Edits an easing mode and its power together and draws the curve they give. The dialog loads both
 * values from its target controls when it is shown, redraws the curve as the slider or the box
 * changes, and writes back on Set or Default; rejecting it leaves the targets as they were. The
 * slider counts in hundredths, so its 0 to 200 stands for a power of 0 to 2.
 */
#include "uPropertyEasingInputForm.h"

#include "KinetraEasing.h"
#include "uEditorHost.h"
#include "uPropertyForm.h"
#include "uPropertyValues.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

TEasingCurve::TEasingCurve(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("EasingCurveImage"));
  setMinimumSize(120, 60);
}

void TEasingCurve::SetCurve(EasingMode mode, float power) {
  if (mode == fMode && power == fPower) return;
  fMode = mode;
  fPower = power;
  update();
}

void TEasingCurve::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height();
  p.fillRect(rect(), QColor(68, 68, 68));
  const double span = std::max(1, w - 40);
  for (int i = 0; i < w; ++i) {
    // The outer 20 columns on each side rest at t = 0 and t = 1. At a width of 240 the span is
    // 200, so column 120 gives t = 0.5.
    const float t = float(std::clamp((i - 20) / span, 0.0, 1.0));
    const float e = TKinetraMisc::EasingFloat(fMode, 0, 1, t, fPower);
    // Value 1 sits at 20% of the height and value 0 at 80%, which leaves room for curves that
    // overshoot.
    const int top = int(std::lround(h * ((1.0 - e) * 0.6 + 0.2)));
    p.setPen(QColor(int(255 * t), 170, int(255 * (1 - t))));
    p.drawLine(i, h - 1, i, std::clamp(top, 0, h - 1));
  }
}

TPropertyEasingInputForm::TPropertyEasingInputForm(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setWindowTitle(QStringLiteral("Easing"));
  setObjectName(QStringLiteral("PropertyEasingInputForm"));
  auto* v = new QVBoxLayout(this);
  fEasing = new QComboBox(this);
  fEasing->setObjectName(QStringLiteral("EasingCombo"));
  fEasing->addItems(TPropertyForm::EasingList());
  fEasing->setFocusPolicy(Qt::NoFocus);
  v->addWidget(fEasing);
  fCurve = new TEasingCurve(this);
  fCurve->setMinimumSize(280, 120);
  v->addWidget(fCurve);
  fLabel = new QLabel(this);
  fLabel->setObjectName(QStringLiteral("PowerLabel"));
  v->addWidget(fLabel);
  fSlider = new QSlider(Qt::Horizontal, this);
  fSlider->setObjectName(QStringLiteral("PowerSlider"));
  fSlider->setRange(0, 200);
  fSlider->setPageStep(50);
  fSlider->setTickInterval(50);
  fSlider->setTickPosition(QSlider::TicksBelow);
  fSlider->setFocusPolicy(Qt::NoFocus);
  v->addWidget(fSlider);
  fActions = {[this] { GridClicked(); }, [this] { SetClicked(); }, [this] { DefaultClicked(); }, [this] { reject(); }};
  AddSliderDialogButtons(this, v, fActions);
  connect(fSlider, &QSlider::valueChanged, this, &TPropertyEasingInputForm::Changed);
  connect(fEasing, &QComboBox::currentIndexChanged, this, &TPropertyEasingInputForm::Changed);
}

double TPropertyEasingInputForm::Power() const {
  const double p = double(fSlider->value()) / mulscale;
  // With Shift held the value is read on the grid while the slider stays where it is.
  return QGuiApplication::keyboardModifiers() & Qt::ShiftModifier ? NumberField::SnapToGrid(p, grid) : p;
}

void TPropertyEasingInputForm::showEvent(QShowEvent* ev) {
  fOriginalBeta = TargetEdit ? TargetEdit->text() : QString();
  fOriginalEasing = TargetCombo ? TargetCombo->currentIndex() : -1;
  // Loading the slider and the box would each fire Changed with one value still old, so both are
  // set under the lock and Changed runs once after. Unreadable text counts as 1.0, slider position
  // 100.
  fEditLock = true;
  fSlider->setValue(int(std::floor(NumberField::ParseOr(FromQString(fOriginalBeta), 1.0) * mulscale)));
  fEasing->setCurrentIndex(std::max(0, fOriginalEasing));
  fEditLock = false;
  Changed();
  if (TargetEdit) PlaceUnderField(this, TargetEdit);
  QDialog::showEvent(ev);
}

void TPropertyEasingInputForm::Changed() {
  if (fEditLock) return;
  const double p = Power();
  fLabel->setText(QString::asprintf("%.2f", p));
  fCurve->SetCurve(std::max(0, fEasing->currentIndex()), float(p));
}

void TPropertyEasingInputForm::GridClicked() {
  const double p = NumberField::SnapToGrid(double(fSlider->value()) / mulscale, grid);
  fSlider->setValue(int(std::lround(p * mulscale)));
}

void TPropertyEasingInputForm::SetClicked() {
  // Setting the target's text fires its own change handler, which is how the value reaches the
  // key.
  if (TargetEdit) TargetEdit->setText(QString::asprintf("%.2f", Power()));
  if (TargetCombo) TargetCombo->setCurrentIndex(fEasing->currentIndex());
  accept();
}

void TPropertyEasingInputForm::DefaultClicked() {
  if (TargetEdit) TargetEdit->setText(QString::asprintf("%.2f", double(def)));
  if (TargetCombo) TargetCombo->setCurrentIndex(0);
  accept();
}

void TPropertyEasingInputForm::keyPressEvent(QKeyEvent* ev) {
  if (!SliderDialogKey(ev, fSlider, fActions)) QDialog::keyPressEvent(ev);
}
