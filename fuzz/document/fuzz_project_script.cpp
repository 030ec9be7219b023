// Arbitrary bytes as a project script (lines that would touch files left
// out): whatever the edits do, every animation keeps the rig's objects and
// layers, every key stays in 0..16777215 in frame order, the rig saves, and
// undoing to the start and redoing to where the script stopped give back
// both rigs' bytes.
#include "quiet_host.h"
#include "uProjectCommon.h"
#include "uProjectScript.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(TKinetra& rig) {
  TMemoryStream ms;
  if (!rig.SaveToBinary(ms, false)) std::abort();
  return ms.Bytes();
}

void CheckKeys(const TKinetra& rig) {
  if (StructureProblem(rig)) std::abort();
  for (const auto& a : rig.AnimationList())
    for (const auto& o : a->ObjectList())
      for (const auto& l : o->LayerList())
        for (int k = 0; k < l->KeyCount(); ++k) {
          const int32_t f = l->Key(k).Frame;
          if (f < 0 || f > 16777215 || (k > 0 && f < l->Key(k - 1).Frame)) std::abort();
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietHost host;
  SetHost(&host);
  TProject project(false);
  TProjectFile& f = *project.CurrentFile();
  f.Clear();
  f.UndoData().SetLimit(1000);
  std::string script;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  int lines = 0;
  for (std::string line; std::getline(in, line) && lines < 400; ++lines)
    if (line.rfind("save", 0) != 0 && line.rfind("file", 0) != 0) script += line + '\n';
  const auto start = Bytes(f.Anim());
  std::istringstream run(script);
  std::ostringstream out, err;
  RunProjectScript(project, run, "fuzz", out, err);
  CheckKeys(f.Anim());
  const auto end = Bytes(f.Anim());
  const int at = f.UndoData()._Index();
  const bool whole = f.UndoData().Count() < 1000;  // else the oldest steps were dropped
  while (f.UndoData()._Index() > 0) f.ExecuteUndo();
  if (whole && Bytes(f.Anim()) != start) std::abort();
  while (f.UndoData()._Index() < at) f.ExecuteRedo();
  if (Bytes(f.Anim()) != end) std::abort();
  SetHost(nullptr);
  return 0;
}
