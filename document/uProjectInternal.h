// Small helpers shared by the document's source files.
#pragma once

#include "uUtf.h"

#include <string>

namespace kdoc {

inline std::u16string Num(long long v) { return FromUtf8(std::to_string(v)); }

// The insert rule of every "add": into an empty list at 0; below 0 at 0;
// within the list after the index; beyond it at the end.
inline int InsertPosition(int index, int count) {
  if (count == 0 || index < 0) return 0;
  return index < count ? index + 1 : count;
}

}  // namespace kdoc
