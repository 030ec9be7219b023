/*
 * Loads a rig file into the project's current file while a collecting host stands in for the
 * program's own, so messages are held back until the outcome is known. A good load then prints
 * them to standard error, and a failed one passes a single error to the caller through the reason
 * string.
 */
#include "rig_open.h"

#include "ProjectPaths.h"
#include "uHost.h"
#include "uMessage.h"
#include "uProjectCommon.h"
#include "uUtf.h"

#include <cstdio>
#include <vector>

namespace {

// Keeps what the document says while a rig opens, so that a failed open
// becomes one line and a good one still shows its warnings.
class TCollectHost : public THost {
 public:
  void LogLine(const std::u16string& line, LogKind kind) override {
    Lines.push_back(ToUtf8(line));
    if (kind == lkError && FirstError.empty()) FirstError = ToUtf8(line);
  }
  void MessageBox(TBoxKind kind, const std::u16string& text) override {
    LogLine(text, kind == TBoxKind::Error ? lkError : lkPlain);
  }
  bool AskYesNo(const std::u16string&) override { return false; }
  TConfirmResult AskYesNoCancel(const std::u16string&) override { return crCancel; }
  std::vector<std::string> Lines;
  std::string FirstError;
};

}  // namespace

bool OpenRigProject(TProject& project, const std::string& rig, std::string& reason) {
  // The message texts are loaded before the rig, so they are in place when the load reports
  // something.
  LoadMessageFile(ProjectPaths::Native(ProjectPaths::DataFolder()) + "message.u.txt");
  TProjectFile& f = *project.CurrentFile();
  THost* outer = GetHost();
  TCollectHost collect;
  SetHost(&collect);
  f.SetFilename(FromUtf8(rig));
  const bool ok = f.LoadFromBinary();
  // The outer host goes back before any return, because the collecting one lives on this stack
  // frame.
  SetHost(outer);
  if (!ok) {
    std::string why = collect.FirstError.empty() ? "cannot load the rig" : collect.FirstError;
    // "error : no such file" becomes "no such file", since the rig's path is put in front instead.
    if (why.rfind("error : ", 0) == 0) why.erase(0, 8);
    reason = rig + ": " + why;
    return false;
  }
  for (const auto& line : collect.Lines) std::fprintf(stderr, "%s\n", line.c_str());
  return true;
}
