// The value dialog: a slider for one number field, set up from the field's
// definition. With one key selected the field follows the slider at once;
// with several, only "Set" or "Default" write (so the keys keep their own
// values until the user commits one). Closing without either gives a single
// key's field its text back.
#pragma once

#include "uPropertyValues.h"

#include <QDialog>
#include <QPoint>
#include <QString>

#include <functional>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

// What the value and easing dialogs share: "Grid", "Set", "Default" and
// "Cancel" (Space, Enter, Backspace, Esc; Left and Right move the slider one
// unit), buttons that never take the focus so the keys reach the dialog, and
// the place under the field being edited.
struct TSliderDialogActions {
  std::function<void()> grid, set, def, cancel;
};
void AddSliderDialogButtons(QDialog* dialog, QVBoxLayout* layout, const TSliderDialogActions& actions);
bool SliderDialogKey(QKeyEvent* ev, QSlider* slider, const TSliderDialogActions& actions);
// Centred under the field, 20 pixels below its top, moved back onto the screen.
void PlaceUnderField(QWidget* dialog, const QWidget* field);

// The dialog holds the definition it was set up with (`def`, `scale`, `grid`,
// `vmin`, `vmax`, `page`); `scale` starts at 1 so a dialog without one
// resolves whole units.
class TPropertyInputForm : public QDialog, public TValueDefinition {
 public:
  explicit TPropertyInputForm(QWidget* parent = nullptr);

  // The field the dialog edits; set before showing.
  QLineEdit* TargetEdit = nullptr;
  bool MultiSelected = false;

  // Takes the tags `name`'s line (or "default") carries; others stay.
  void Setup(const TPropertyValueList& settings, std::u16string_view name);
  void SetDefinition(const TValueDefinition& d);

  // Shows the dialog modally for the field and returns when it closes.
  int Run();

  bool Canceled() const { return fCanceled; }
  double Value() const { return fValue; }
  int MulScale() const { return mulscale; }
  QSlider* Slider() const { return fSlider; }
  QLabel* ValueLabel() const { return fValueLabel; }
  QPushButton* Button(const QString& caption) const;

  // The hint the dialog shows for its keys.
  static constexpr const char* kHint = "BackSpace:Default Space:Grid";

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* ev) override;
  void keyPressEvent(QKeyEvent* ev) override;
  void mousePressEvent(QMouseEvent* ev) override;
  void mouseMoveEvent(QMouseEvent* ev) override;
  void mouseReleaseEvent(QMouseEvent* ev) override;

 private:
  void Prepare();
  void SliderMoved(bool snap);
  void WriteTarget(double v);
  void SetClicked();
  void DefaultClicked();
  void GridClicked();

  TSliderDialogActions fActions;
  bool fEditLock = false;
  QString fOriginalString;
  int mulscale = 1;
  bool fMouseDownFlag = false;
  QPoint fMousePrevPosition;
  bool fCanceled = true;
  double fValue = 0;
  QSlider* fSlider = nullptr;
  QLabel* fValueLabel = nullptr;
};
