/*
 * Routes log lines and questions from the program to a sink or to Qt boxes, and asks for file
 * names. The box calls all end in Ask, which lets a hook answer first and otherwise builds a
 * message box; AskFileName puts its own hook before its dialog in the same way. A host makes
 * itself the current one on construction and hands the place back on destruction.
 */
#include "uEditorHost.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {
// The hook lives in a function static, built on first use, so it can be set before a host exists.
TEditorHost::TBoxHook& BoxHook() {
  static TEditorHost::TBoxHook hook;
  return hook;
}
}  // namespace

TEditorHost::TEditorHost() : fPrevious(GetHost()) { SetHost(this); }

TEditorHost::~TEditorHost() {
  // Only the host that is still current restores its predecessor; one registered later stays in
  // place.
  if (GetHost() == this) SetHost(fPrevious);
}

void TEditorHost::SetBoxHook(TBoxHook hook) { BoxHook() = std::move(hook); }

void TEditorHost::LogLine(const std::u16string& line, LogKind kind) {
  if (fLogSink) fLogSink(ToQString(line), kind);
}

TConfirmResult TEditorHost::Ask(TBoxKind kind, const QString& text, int buttons) {
  // The hook gets the text with its CR characters still in it; they are removed only for a real
  // box.
  if (BoxHook()) return BoxHook()(kind, text, buttons);
  // Message texts break lines with LF CR; the CR would show as a glyph.
  QString shown = text;
  shown.remove(QLatin1Char('\r'));
  QMessageBox box(fParent);
  box.setWindowTitle(QStringLiteral("SpineKinetra"));
  box.setText(shown);
  switch (kind) {
    case TBoxKind::Error: box.setIcon(QMessageBox::Critical); break;
    case TBoxKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case TBoxKind::Information: box.setIcon(QMessageBox::Information); break;
    case TBoxKind::Question: box.setIcon(QMessageBox::Question); break;
  }
  if (buttons == 0) {
    box.setStandardButtons(QMessageBox::Ok);
  } else {
    box.setStandardButtons(buttons == 3 ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                                        : QMessageBox::Yes | QMessageBox::No);
    // Closing the box is the safe answer: keep what is there.
    box.setEscapeButton(buttons == 3 ? QMessageBox::Cancel : QMessageBox::No);
  }
  const int answer = box.exec();
  if (answer == QMessageBox::Yes) return crYes;
  if (answer == QMessageBox::No) return crNo;
  // An OK box ends here too, and MessageBox drops the result.
  return crCancel;
}

void TEditorHost::MessageBox(TBoxKind kind, const std::u16string& text) { Ask(kind, ToQString(text), 0); }

bool TEditorHost::AskYesNo(const std::u16string& text) {
  return Ask(TBoxKind::Question, ToQString(text), 2) == crYes;
}

TConfirmResult TEditorHost::AskYesNoCancel(const std::u16string& text) {
  return Ask(TBoxKind::Question, ToQString(text), 3);
}

namespace {
TFileDialogHook& FileDialogHook() {
  static TFileDialogHook hook;
  return hook;
}
}  // namespace

void SetFileDialogHook(TFileDialogHook hook) { FileDialogHook() = std::move(hook); }

QString AskFileName(QWidget* parent, bool save, const QString& title, const QString& start, const QString& filter,
                    const QString& defaultSuffix) {
  // The hook is not told the filter or the suffix, and its answer is returned unchanged.
  if (FileDialogHook()) return FileDialogHook()(save, title, start);
  QFileDialog dialog(parent, title, start, filter);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!defaultSuffix.isEmpty()) dialog.setDefaultSuffix(defaultSuffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}
