// The editor's side of the host interface: log lines go to the main window's
// log (and hint line), boxes are Qt message boxes over the main window. Tests
// and scripted runs answer the boxes through a hook instead, so nothing blocks.
#pragma once

#include "uHost.h"

#include <QString>

#include <functional>

class QWidget;

class TEditorHost : public THost {
 public:
  using TLogSink = std::function<void(const QString& line, LogKind kind)>;
  // Gets the box kind, its text and whether it asks (0 OK only, 2 yes/no,
  // 3 yes/no/cancel); answers a TConfirmResult (ignored for OK boxes).
  using TBoxHook = std::function<TConfirmResult(TBoxKind kind, const QString& text, int buttons)>;

  TEditorHost();
  ~TEditorHost() override;

  void SetLogSink(TLogSink sink) { fLogSink = std::move(sink); }
  void SetBoxParent(QWidget* parent) { fParent = parent; }
  // Process-wide, so that it also reaches boxes shown during start-up.
  static void SetBoxHook(TBoxHook hook);

  void LogLine(const std::u16string& line, LogKind kind) override;
  void MessageBox(TBoxKind kind, const std::u16string& text) override;
  bool AskYesNo(const std::u16string& text) override;
  TConfirmResult AskYesNoCancel(const std::u16string& text) override;

 private:
  TConfirmResult Ask(TBoxKind kind, const QString& text, int buttons);

  TLogSink fLogSink;
  QWidget* fParent = nullptr;
  THost* fPrevious = nullptr;
};

inline QString ToQString(std::u16string_view s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::u16string FromQString(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

// A file name from the open or save dialog ("" when cancelled). Tests and
// scripted runs answer through the hook instead of a dialog.
using TFileDialogHook = std::function<QString(bool save, const QString& title, const QString& start)>;
void SetFileDialogHook(TFileDialogHook hook);
QString AskFileName(QWidget* parent, bool save, const QString& title, const QString& start, const QString& filter,
                    const QString& defaultSuffix = QString());
