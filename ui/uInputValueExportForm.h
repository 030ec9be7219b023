// The export format dialog: edits the project holder's export-format templates
// and shows them converted with the current input values, with loading from and
// saving to a text file.
#pragma once

#include "uProjectCommon.h"

#include <QDialog>

class QPlainTextEdit;

class TInputValueExportForm : public QDialog {
 public:
  explicit TInputValueExportForm(TProject& project, QWidget* parent = nullptr);

  // The lower memo follows the upper one and the current inputs.
  void Refresh();

  QPlainTextEdit* FormatMemo = nullptr;
  QPlainTextEdit* ResultMemo = nullptr;

 private:
  void FormatChanged();
  void LoadFromFile();
  void SaveToFile();

  TProject& fProject;
  bool fEditLock = false;
};
