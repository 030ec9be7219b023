// Arbitrary bytes as a ".preset.txt" sidecar: decoded as the document reads it,
// every preset applied to the object's inputs and one stored back. The input
// definitions of the object are read from the same lines.
#include "fuzz_document.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TProjectFile& f = *FuzzedProject().CurrentFile();
  TStringList lines;
  if (!ReadTextInput(lines, data, size, u"r.kinetra.preset.txt")) return 0;
  f.InputPreset() = lines;
  for (int i = 0; i < static_cast<int>(lines.size()) && i < 64; ++i) f.LoadInputPreset(i, 0);
  // A preset's value is held to its input's scale; a default is not (the
  // evaluator reads the definitions as they stand), so an input no preset
  // reached may still hold the default an earlier input gave it.
  TProjectInstance& inst = *f.GetObjectInstance(0);
  auto fits = [&](float v, float def, float scale) { return !std::isnan(v) && (std::fabs(v) <= scale || v == def); };
  for (int i = 0; i < TProjectInstance::kInputs; ++i)
    if (!fits(inst.InputX[i], inst.DefInputX[i], inst.Scale[i]) ||
        !fits(inst.InputY[i], inst.DefInputY[i], inst.Scale[i]))
      std::abort();
  f.AddInputPreset(u"fuzz");
  f.Anim().Object(0).InputPanelField() = lines;
  f.LoadInputValueFromObject(0);
  for (float s : inst.Scale)
    if (!(s >= 1 && s <= 65535)) std::abort();
  return 0;
}
