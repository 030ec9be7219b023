// The host interface: how every layer below the windows talks to the user.
// The editor implements it with Qt message boxes, kinetra-cli on standard error
// with default answers. Until a host is set, everything is silently dropped.
#pragma once

#include <string>
#include <string_view>

enum LogKind : int { lkPlain = 0, lkError = 1, lkWarning = 2 };

// Buttons of the yes/no/cancel confirmation.
enum TConfirmResult : int { crYes = 0, crNo = 1, crCancel = 2 };

enum class TBoxKind { Error, Warning, Information, Question };

class THost {
 public:
  virtual ~THost() = default;
  // One finished log line ("error : ..." / "warning : ..." prefixes already applied).
  virtual void LogLine(const std::u16string& line, LogKind kind) = 0;
  // A modal box with an OK button.
  virtual void MessageBox(TBoxKind kind, const std::u16string& text) = 0;
  virtual bool AskYesNo(const std::u16string& text) = 0;
  virtual TConfirmResult AskYesNoCancel(const std::u16string& text) = 0;
};

// The host is not owned; pass nullptr to detach it.
void SetHost(THost* host);
THost* GetHost();

// Builds the line as "error : " + text for kind 1, "warning : " + text for kind 2,
// text alone otherwise, and hands it to the host.
void AddLog(std::u16string_view text, int kind = lkPlain);
void ShowError(std::u16string_view text, bool box);
void ShowWarning(std::u16string_view text, bool box);

// Key-based boxes: the text comes from GetMessageText(key, true); a missing key
// shows "message text not found : " + key.
bool ConfirmYesNo(std::u16string_view key);
TConfirmResult ConfirmYesNoCancel(std::u16string_view key);
void ShowInfo(std::u16string_view key);

// The host of programs without a window: every line and box goes to standard
// error; yes/no answers No, yes/no/cancel answers Cancel, so nothing is
// overwritten or discarded unasked.
class TStderrHost : public THost {
 public:
  void LogLine(const std::u16string& line, LogKind kind) override;
  void MessageBox(TBoxKind kind, const std::u16string& text) override;
  bool AskYesNo(const std::u16string& text) override;
  TConfirmResult AskYesNoCancel(const std::u16string& text) override;
};
