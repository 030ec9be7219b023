// Runtime snapshots from outside: a load must never crash or read out of
// range, and whatever it accepted must play and save again.
#include "KinetraState.h"
#include "snapshot_rig.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TKinetra* rig = [] {
    auto* r = new TKinetra;
    BuildSnapshotRig(*r);
    return r;
  }();
  TKinetraState state(rig);
  TMemoryStream ms(data, size);
  state.LoadFromBinary(ms);
  state.Update(1.0 / 30);
  state.Seek(0, 0.5, true);
  TMemoryStream out;
  state.SaveToBinary(out);
  return 0;
}
