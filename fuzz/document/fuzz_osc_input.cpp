// Arbitrary bytes as a datagram of the live input link: parsed, and applied in
// test mode to a rig whose object is named "kit". A message that parses must
// encode back to a message of the same object; no input may leave its pair's scale.
#include "fuzz_document.h"
#include "uOscInput.h"
#include "uProjectEdit.h"
#include "uUtf.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TProjectFile& f = []() -> TProjectFile& {
    TProjectFile& file = *FuzzedProject().CurrentFile();
    TProjectEdit(file).ReserveObject()->Name = u"kit";
    file.SetPreviewMode(pmTest);
    return file;
  }();
  static TOscInputCounts counts;
  const std::span<const uint8_t> packet(data, size);
  if (const auto m = ParseOscInput(packet)) {
    // Tag "i" pairs and whole-number floats encode alike; a float pair re-encodes as an int.
    const std::string again = EncodeOscInput(ToUtf8(m->Object), m->Pair, m->X, m->Y);
    if (ParseOscInput({reinterpret_cast<const uint8_t*>(again.data()), again.size()})->Object != m->Object) std::abort();
  }
  ReceiveOscInput(f, packet, true, counts);
  const TProjectInstance& inst = *f.GetObjectInstance(0);
  for (int i = 0; i < TProjectInstance::kInputs; ++i)
    if (!std::isfinite(inst.InputX[i]) || !std::isfinite(inst.InputY[i]) || std::fabs(inst.InputX[i]) > inst.Scale[i] ||
        std::fabs(inst.InputY[i]) > inst.Scale[i])
      std::abort();
  return 0;
}
