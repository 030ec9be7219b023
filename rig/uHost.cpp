/*
 * Passes log lines and message boxes to the one host registered through SetHost, whose pointer is
 * shared by all the functions here. ShowError and ShowWarning log first and then open a box if
 * asked; TStderrHost is the host that prints to standard error.
 */
#include "uHost.h"

#include "uUtf.h"

#include <cstdio>

namespace {
THost* g_host = nullptr;
}

void SetHost(THost* host) { g_host = host; }
THost* GetHost() { return g_host; }

void AddLog(std::u16string_view text, int kind) {
  if (!g_host) return;
  std::u16string line;
  if (kind == lkError) line = u"error : ";
  else if (kind == lkWarning) line = u"warning : ";
  line += text;
  // Unknown kinds, say 7, reach the host as lkPlain.
  g_host->LogLine(line, static_cast<LogKind>(kind == lkError || kind == lkWarning ? kind : lkPlain));
}

void ShowError(std::u16string_view text, bool box) {
  AddLog(text, lkError);
  // The box gets the bare text; the "error : " prefix belongs to the log line.
  if (box && g_host) g_host->MessageBox(TBoxKind::Error, std::u16string(text));
}

void ShowWarning(std::u16string_view text, bool box) {
  AddLog(text, lkWarning);
  if (box && g_host) g_host->MessageBox(TBoxKind::Warning, std::u16string(text));
}

void TStderrHost::LogLine(const std::u16string& line, LogKind) {
  std::fprintf(stderr, "%s\n", ToUtf8(line).c_str());
}

void TStderrHost::MessageBox(TBoxKind kind, const std::u16string& text) {
  // Error and warning boxes repeat what AddLog already printed.
  if (kind == TBoxKind::Error || kind == TBoxKind::Warning) return;
  std::fprintf(stderr, "%s\n", ToUtf8(text).c_str());
}

bool TStderrHost::AskYesNo(const std::u16string& text) {
  std::fprintf(stderr, "%s [no]\n", ToUtf8(text).c_str());
  return false;
}

TConfirmResult TStderrHost::AskYesNoCancel(const std::u16string& text) {
  std::fprintf(stderr, "%s [cancel]\n", ToUtf8(text).c_str());
  return crCancel;
}
