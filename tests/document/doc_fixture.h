// Shared pieces of the document tests: a host that records what the document
// tells the user, a scratch folder, and the rig's saved bytes.
#pragma once

#include "uHost.h"
#include "uProjectCommon.h"
#include "uProjectScript.h"
#include "uUtf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace doctest {

// Both questions get the declining answer, so a test sees what the document does when the user
// refuses.
struct RecordingHost : THost {
  std::vector<std::string> lines, boxes;
  // The host registers itself for its own lifetime. Only one should live at a time: the destructor
  // sets the host to null and does not restore an earlier one.
  RecordingHost() { SetHost(this); }
  ~RecordingHost() override { SetHost(nullptr); }
  void LogLine(const std::u16string& line, LogKind) override { lines.push_back(ToUtf8(line)); }
  void MessageBox(TBoxKind, const std::u16string& text) override { boxes.push_back(ToUtf8(text)); }
  bool AskYesNo(const std::u16string&) override { return false; }
  TConfirmResult AskYesNoCancel(const std::u16string&) override { return crCancel; }
  // Counts lines, not occurrences: a line holding the part twice adds one.
  int Count(const std::string& part) const {
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
};

struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    // The process id keeps parallel test programs apart, the counter keeps folders within one
    // program apart.
    path = std::filesystem::temp_directory_path() /
           ("kinetra-doc-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    // A killed run may have left a folder under a reused process id.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() {
    // With an error code the removal reports failure instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::vector<uint8_t> RigBytes(TProjectFile& f) {
  TMemoryStream ms;
  // A failed save marks the test failed but does not stop it.
  EXPECT_TRUE(f.Anim().SaveToBinary(ms, false));
  return ms.Bytes();
}

// A new document, edited by calls or by script lines.
struct Doc {
  // Declared before the project, so it is registered before the project is built and outlives it.
  RecordingHost host;
  TProject project{false};
  // Bound once, at construction; it does not follow a later change of current file.
  TProjectFile& f = *project.CurrentFile();
  Doc() { f.Clear(); }
  std::string Run(const std::string& script, int expect = 0) {
    std::istringstream in(script);
    std::ostringstream out, err;
    EXPECT_EQ(RunProjectScript(project, in, "t", out, err), expect) << err.str();
    return out.str();
  }
  std::vector<int> Frames() {
    std::vector<int> r;
    for (const auto& k : f.CurrentLayer()->KeyList()) r.push_back(k->Frame);
    return r;
  }
};

// Every animation's objects match the rig-level ones in count, type and layer types.
inline bool Parallel(const TKinetra& rig) {
  for (const auto& a : rig.AnimationList()) {
    // Equal counts must be settled first, since the loop indexes both lists with the rig's count.
    if (a->ObjectCount() != rig.ObjectCount()) return false;
    for (int i = 0; i < rig.ObjectCount(); ++i) {
      const TKinetraObject &r = rig.Object(i), &x = a->Object(i);
      if (r.GetObjectType() != x.GetObjectType() || r.LayerCount() != x.LayerCount()) return false;
      for (int j = 0; j < r.LayerCount(); ++j)
        if (r.Layer(j).GetLayerType() != x.Layer(j).GetLayerType()) return false;
    }
  }
  return true;
}

}  // namespace doctest
