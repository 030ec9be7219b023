/*
 * Runs a modal slider that edits one number field through its text. Showing the dialog reads the
 * field, picks how many slider units make one value unit and sets the slider; from then on fValue
 * is the value in hand, and label, slider and field are brought into line with it. fEditLock marks
 * slider moves made by code, so they are not taken for the user's. Closing ends in done(), where
 * fCanceled decides whether the old text goes back. The free functions take their actions as a
 * parameter, so another slider dialog can share buttons, keys and placement.
 */
#include "uPropertyInputForm.h"

#include "uEditorHost.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Slider positions stay well inside int for definitions of any size.
int SliderUnits(double v, int mul) { return int(NumberField::Clamp(std::floor(v * mul), -1.0e9, 1.0e9)); }

bool ShiftHeld() { return QGuiApplication::keyboardModifiers() & Qt::ShiftModifier; }

}  // namespace

void AddSliderDialogButtons(QDialog* dialog, QVBoxLayout* layout, const TSliderDialogActions& actions) {
  auto* row = new QHBoxLayout;
  const std::pair<const char*, std::function<void()>> buttons[] = {
      {"Grid", actions.grid}, {"Set", actions.set}, {"Default", actions.def}, {"Cancel", actions.cancel}};
  for (const auto& [caption, action] : buttons) {
    auto* b = new QPushButton(QString::fromLatin1(caption), dialog);
    b->setFocusPolicy(Qt::NoFocus);
    // Push buttons inside a QDialog are auto-default unless told otherwise; Enter belongs to
    // SliderDialogKey here.
    b->setAutoDefault(false);
    // The connection keeps its own copy of the action, so `actions` need not outlive this call.
    QObject::connect(b, &QPushButton::clicked, dialog, action);
    row->addWidget(b);
  }
  layout->addLayout(row);
  auto* hint = new QLabel(QString::fromLatin1(TPropertyInputForm::kHint), dialog);
  hint->setObjectName(QStringLiteral("HintLabel"));
  layout->addWidget(hint);
}

// Returns false and leaves the event alone for keys it does not know, so the caller can pass them
// to its base class. The arrow keys need no bounds check, as QSlider clamps to its range.
bool SliderDialogKey(QKeyEvent* ev, QSlider* slider, const TSliderDialogActions& actions) {
  switch (ev->key()) {
    case Qt::Key_Space: actions.grid(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: actions.set(); break;
    case Qt::Key_Backspace: actions.def(); break;
    case Qt::Key_Escape: actions.cancel(); break;
    case Qt::Key_Left: slider->setValue(slider->value() - 1); break;
    case Qt::Key_Right: slider->setValue(slider->value() + 1); break;
    default: return false;
  }
  ev->accept();
  return true;
}

void PlaceUnderField(QWidget* dialog, const QWidget* field) {
  // The size must be settled first, since the centring below uses the dialog's width.
  dialog->adjustSize();
  const QPoint top = field->mapToGlobal(QPoint(field->width() / 2, 0));
  QRect r(QPoint(top.x() - dialog->width() / 2, top.y() + 20), dialog->size());
  if (const QScreen* s = field->screen()) {
    const QRect area = s->availableGeometry();
    // Right and bottom are pulled in before left and top, so for a dialog larger than the screen
    // area the last two moves win and its top left corner stays visible.
    r.moveRight(std::min(r.right(), area.right()));
    r.moveBottom(std::min(r.bottom(), area.bottom()));
    r.moveLeft(std::max(r.left(), area.left()));
    r.moveTop(std::max(r.top(), area.top()));
  }
  dialog->move(r.topLeft());
}

TPropertyInputForm::TPropertyInputForm(QWidget* parent) : QDialog(parent, Qt::Tool), TValueDefinition{.scale = 1} {
  setWindowTitle(QStringLiteral("value"));
  setObjectName(QStringLiteral("PropertyInputForm"));
  setStyleSheet(QStringLiteral("QDialog, QLabel { background: rgb(68, 68, 68); color: rgb(238, 238, 238); }"));
  auto* v = new QVBoxLayout(this);
  fValueLabel = new QLabel(this);
  fValueLabel->setObjectName(QStringLiteral("ValueLabel"));
  v->addWidget(fValueLabel);
  fSlider = new QSlider(Qt::Horizontal, this);
  fSlider->setObjectName(QStringLiteral("ValueSlider"));
  fSlider->setTickPosition(QSlider::TicksBelow);
  fSlider->setFocusPolicy(Qt::NoFocus);
  fSlider->setMinimumWidth(280);
  v->addWidget(fSlider);
  // The actions have to be filled before the buttons are made, because the buttons copy them.
  // "Cancel" and Esc share reject().
  fActions = {[this] { GridClicked(); }, [this] { SetClicked(); }, [this] { DefaultClicked(); }, [this] { reject(); }};
  AddSliderDialogButtons(this, v, fActions);
  connect(fSlider, &QSlider::valueChanged, this, [this] { SliderMoved(ShiftHeld()); });
}

QPushButton* TPropertyInputForm::Button(const QString& caption) const {
  for (auto* b : findChildren<QPushButton*>())
    if (b->text() == caption) return b;
  return nullptr;
}

void TPropertyInputForm::Setup(const TPropertyValueList& settings, std::u16string_view name) {
  settings.ApplyTo(name, *this);
}

void TPropertyInputForm::SetDefinition(const TValueDefinition& d) { TValueDefinition::operator=(d); }

int TPropertyInputForm::Run() { return exec(); }

void TPropertyInputForm::showEvent(QShowEvent* ev) {
  // Runs on each show, so a dialog used again starts from the field's present text.
  Prepare();
  if (TargetEdit) PlaceUnderField(this, TargetEdit);
  QDialog::showEvent(ev);
}

// Works out mulscale, the slider units per value unit, as a power of ten: a scale of 1 keeps 1,
// 0.1 gives 10, 0.05 gives 100 and 0.001 gives 1000.
void TPropertyInputForm::Prepare() {
  fCanceled = true;
  fOriginalString = TargetEdit ? TargetEdit->text() : QString();
  // Enough slider units per value unit to resolve one drag step; a thousandth
  // is the finest a field shows, and a zero scale must not spin forever.
  mulscale = 1;
  while (mulscale < 1000 && mulscale + 1 <= 1.0 / double(scale)) mulscale *= 10;
  fValue = NumberField::ParseOr(FromQString(fOriginalString), def);
  // setRange and setValue can both emit valueChanged; without the lock SliderMoved would write to
  // the field before the user has touched anything.
  fEditLock = true;
  const int lo = SliderUnits(vmin, mulscale);
  // The upper end is never below the lower one, even for a definition whose limits are swapped.
  // The range is set before the value because QSlider clamps the value to it.
  fSlider->setRange(lo, std::max(lo, SliderUnits(vmax, mulscale)));
  fSlider->setPageStep(std::max(1, SliderUnits(page, mulscale)));
  fSlider->setTickInterval(std::max(1, SliderUnits(page, mulscale)));
  fSlider->setValue(SliderUnits(fValue, mulscale));
  fEditLock = false;
  fValueLabel->setText(ToQString(NumberField::Format3(fValue)));
}

void TPropertyInputForm::SliderMoved(bool snap) {
  if (fEditLock) return;
  // With mulscale 10, slider position 37 means 3.7.
  const double raw = double(fSlider->value()) / mulscale;
  fValue = snap ? NumberField::SnapToGrid(raw, grid) : raw;
  fValueLabel->setText(ToQString(NumberField::Format3(fValue)));
  if (!MultiSelected) WriteTarget(fValue);
  if (fValue != raw) {
    // The slider jumps to the snapped value under the lock, otherwise this method would run again
    // for its own move.
    fEditLock = true;
    fSlider->setValue(SliderUnits(fValue, mulscale));
    fEditLock = false;
  }
}

void TPropertyInputForm::WriteTarget(double v) {
  if (TargetEdit) TargetEdit->setText(ToQString(NumberField::Format3(v)));
}

void TPropertyInputForm::GridClicked() {
  fValue = NumberField::SnapToGrid(fValue, grid);
  // Without the lock SliderMoved would work fValue out again from the whole slider unit: 0.25 at
  // mulscale 10 sits at unit 2 and would come back as 0.2.
  fEditLock = true;
  fSlider->setValue(SliderUnits(fValue, mulscale));
  fEditLock = false;
  fValueLabel->setText(ToQString(NumberField::Format3(fValue)));
  WriteTarget(fValue);
}

void TPropertyInputForm::SetClicked() {
  if (ShiftHeld()) fValue = NumberField::SnapToGrid(fValue, grid);
  WriteTarget(fValue);
  // Must be cleared before accept(), which leads to done(), where a set flag can put the old text
  // back.
  fCanceled = false;
  accept();
}

void TPropertyInputForm::DefaultClicked() {
  fValue = def;
  WriteTarget(fValue);
  fCanceled = false;
  accept();
}

void TPropertyInputForm::done(int result) {
  // Still set here means that neither "Set" nor "Default" closed the dialog. A field that was
  // empty at the start is not restored.
  if (fCanceled && !MultiSelected && TargetEdit && !fOriginalString.isEmpty() && TargetEdit->text() != fOriginalString)
    TargetEdit->setText(fOriginalString);
  QDialog::done(result);
}

void TPropertyInputForm::keyPressEvent(QKeyEvent* ev) {
  if (!SliderDialogKey(ev, fSlider, fActions)) QDialog::keyPressEvent(ev);
}

// The dialog has no title bar to speak of; its body moves it.
void TPropertyInputForm::mousePressEvent(QMouseEvent* ev) {
  fMouseDownFlag = ev->button() == Qt::LeftButton;
  // Screen coordinates, because the window moves under the mouse and positions relative to it
  // would shift with every step.
  fMousePrevPosition = ev->globalPosition().toPoint();
}

void TPropertyInputForm::mouseMoveEvent(QMouseEvent* ev) {
  if (!fMouseDownFlag) return;
  const QPoint p = ev->globalPosition().toPoint();
  move(pos() + p - fMousePrevPosition);
  fMousePrevPosition = p;
}

void TPropertyInputForm::mouseReleaseEvent(QMouseEvent*) { fMouseDownFlag = false; }
