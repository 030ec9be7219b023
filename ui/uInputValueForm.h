// The input value window: the 16 named x/y input pairs of the current object's
// instance with their ranges and defaults, edited by typing, on a circular pad
// and through named presets. The preview copies the instance's values into the
// runtime every frame, so every change acts at once.
#pragma once

#include "uProjectCommon.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TInputPad;
class TInputValueExportForm;
class TNumberFieldDrag;

class TInputValueForm : public QWidget {
 public:
  static constexpr int kValues = TProjectInstance::kInputs;

  TInputValueForm(TProject& project, QWidget* parent = nullptr);
  ~TInputValueForm() override;

  // The main window's UpdateGUI(keepplay), and its window alpha (128..255).
  std::function<void(bool keepplay)> OnMainUpdateGUI;
  std::function<int()> WindowAlpha;
  // Runs each time before the window shows: where it goes on the screen.
  std::function<void()> OnPlace;
  // The one-line text query of the preset buttons (tests answer without a dialog):
  // false when cancelled.
  std::function<bool(const QString& caption, const QString& prompt, QString& value)> AskText;

  void UpdateGUI();
  void DrawGUI();
  // The selected value 0..15, or -1.
  int SelectedValue() const;
  void SelectValue(int a);
  void SelectNextValue(int delta);
  void ResetAllValues();
  void ClearAllValueSettings();
  void ResetToDefault();
  void ExportClipboard();
  void EntryPreset();
  void RenamePreset();
  void DeletePreset();
  void LoadPreset(int index);
  TInputValueExportForm& ExportForm();
  // The value dialog for InputXEdit or InputYEdit, as a double click opens it.
  void OpenValueDialog(QLineEdit* field);

  QListWidget* ValueListBox = nullptr;
  QLineEdit* NameEdit = nullptr;
  TInputPad* InputImage = nullptr;
  QLabel* InputXLabel = nullptr;
  QLabel* InputYLabel = nullptr;
  QLineEdit* InputXEdit = nullptr;
  QLineEdit* InputYEdit = nullptr;
  QLineEdit* DefInputXEdit = nullptr;
  QLineEdit* DefInputYEdit = nullptr;
  QComboBox* ScaleCombo = nullptr;
  QListWidget* PresetListBox = nullptr;

 protected:
  void showEvent(QShowEvent* ev) override;

 private:
  friend class TInputPad;
  TProjectFile& File() const { return *fProject.CurrentFile(); }
  TProjectInstance* Instance() const;
  void Store(bool typing = false);
  void FieldChanged();
  void FieldLeft();
  void FillFields();
  void MarkChanged();
  // After a preset was added or renamed: the list in name order, the rig marked changed, shown again.
  void PresetsEdited();
  bool Ask(const QString& caption, const QString& prompt, QString& value);
  void PadPress(QPoint p);
  void PadMove(QPoint p);
  void PadRelease(bool shift);
  // The selected value's range for the drags and the value dialog: Scale clamped to 1..65535.
  float DragRange() const;

  TProject& fProject;
  TInputValueExportForm* fExportForm = nullptr;
  TNumberFieldDrag* fDrag = nullptr;
  bool GUIEventLock = false;
  bool fMouseDownFlag = false;
  int fMouseDownX = 0, fMouseDownY = 0;
};

// The circular pad: the selected value's live point and default point in its range.
class TInputPad : public QWidget {
 public:
  explicit TInputPad(TInputValueForm& form, QWidget* parent);
  // The pad's radius in pixels.
  int Radius() const;
  // Where a value pair is drawn, clamped into the pad.
  QPoint PointOf(float x, float y, float scale) const;

 protected:
  void paintEvent(QPaintEvent* ev) override;
  void mousePressEvent(QMouseEvent* ev) override;
  void mouseMoveEvent(QMouseEvent* ev) override;
  void mouseReleaseEvent(QMouseEvent* ev) override;

 private:
  TInputValueForm& fForm;
  QImage fTempBuffer;
};
