// Arbitrary bytes as "local_exportformat.txt": decoded as the holder reads it
// and every line converted with input names taken from the same bytes.
#include "fuzz_document.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TProject& project = FuzzedProject();
  TProjectFile& f = *project.CurrentFile();
  TStringList lines;
  if (!ReadTextInput(lines, data, size, u"local_exportformat.txt")) return 0;
  if (lines.size() > 256) lines.resize(256);
  TProjectInstance& inst = *f.GetObjectInstance(0);
  for (int i = 0; i < TProjectInstance::kInputs; ++i) {
    inst.InputName[i] = i < static_cast<int>(lines.size()) ? lines[i].substr(0, 64) : u"unnamed";
    inst.InputX[i] = float(i) * 0.5f;
  }
  project.ExportFormatList() = lines;
  project.ConvertExportFormat();
  return 0;
}
