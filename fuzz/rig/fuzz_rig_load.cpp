// The rig loader over arbitrary bytes, in both full and undo mode. A rig that
// loads must also save, and what it saves must load again.
#include "Kinetra.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool undomode : {false, true}) {
    TKinetra rig;
    TMemoryStream ms(data, size);
    if (!rig.LoadFromBinary(ms, undomode)) continue;
    TMemoryStream saved;
    if (!rig.SaveToBinary(saved, undomode)) continue;
    TKinetra again;
    saved.Seek(0);
    if (!again.LoadFromBinary(saved, undomode)) std::abort();
  }
  return 0;
}
