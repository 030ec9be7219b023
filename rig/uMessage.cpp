/*
 * Keeps one message table and answers key lookups and key-based boxes from it. LoadMessageFile
 * decodes the file into lines and builds a new table, which GetMessageText searches section by
 * section. The confirm and info functions turn a key into text and pass it to the current host.
 * Table and lines live in one static state without a lock.
 */
#include "uMessage.h"

#include "uFileIO.h"
#include "uHost.h"

#include <memory>

namespace {

// Function-local so that lookups from other static initialisers find a table.
struct MessageState {
  TStringList lines;
  std::unique_ptr<TSectionStringList> table = std::make_unique<TSectionStringList>(nullptr, true, true);
};
MessageState& State() {
  static MessageState state;
  return state;
}

// Replaces every occurrence of `marker`, compared ignoring case.
void ReplaceMarker(std::u16string& text, std::u16string_view marker) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    // Near the end substr gives a shorter piece, which fails the length check in
    // SameTextIgnoreCase, so the tail is copied unchanged.
    if (SameTextIgnoreCase(std::u16string_view(text).substr(i, marker.size()), marker)) {
      out += u"\n\r";
      i += marker.size();
    } else {
      out += text[i++];
    }
  }
  text = std::move(out);
}

std::u16string ConfirmText(std::u16string_view key) {
  std::u16string text = GetMessageText(key, true);
  if (text.empty()) text = std::u16string(kMessageNotFoundText) + std::u16string(key);
  return text;
}

}  // namespace

bool LoadMessageFile(const std::string& filename) {
  std::string bytes;
  if (!ReadWholeFile(filename, bytes)) return false;
  if (DetectTextBOM(bytes) == tbNone) {
    if (THost* host = GetHost()) host->MessageBox(TBoxKind::Error, std::u16string(kMessageNoBomText));
  }
  TStringList lines;
  const bool ok = LoadTextStream(lines, bytes, u"");
  MessageState& state = State();
  // After a failed decode the lines are empty, so the old messages are dropped as well.
  state.lines = std::move(lines);
  state.table = std::make_unique<TSectionStringList>(&state.lines, true, true);
  return ok;
}

std::u16string GetMessageText(std::u16string_view key, bool breaks) {
  const TSectionStringList& table = *State().table;
  const int lcid = GetUserDefaultLCID();
  // For 1041 the sections tried are "jp", "1041" and "root". An empty value counts as missing and
  // moves on to the next.
  std::u16string text = table.Values(GetLanguageCode(false, lcid), key);
  if (text.empty()) text = table.Values(GetLanguageCode(true, lcid), key);
  if (text.empty()) text = table.Values(u"root", key);
  if (breaks) {
    ReplaceMarker(text, u"[n]");
    ReplaceMarker(text, u"%%%n");
  }
  return text;
}

// The reference lasts only until the next LoadMessageFile, which destroys this table.
const TSectionStringList& MessageTable() { return *State().table; }

bool ConfirmYesNo(std::u16string_view key) {
  THost* host = GetHost();
  return host && host->AskYesNo(ConfirmText(key));
}

TConfirmResult ConfirmYesNoCancel(std::u16string_view key) {
  THost* host = GetHost();
  return host ? host->AskYesNoCancel(ConfirmText(key)) : crCancel;
}

void ShowInfo(std::u16string_view key) {
  if (THost* host = GetHost()) host->MessageBox(TBoxKind::Question, ConfirmText(key));
}
