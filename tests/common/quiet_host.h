// A host that shows nothing and declines every question, for programs that
// drive the document without a user: fuzz targets and benchmarks.
#pragma once

#include "uHost.h"

struct QuietHost : THost {
  void LogLine(const std::u16string&, LogKind) override {}
  void MessageBox(TBoxKind, const std::u16string&) override {}
  bool AskYesNo(const std::u16string&) override { return false; }
  TConfirmResult AskYesNoCancel(const std::u16string&) override { return crCancel; }
};
