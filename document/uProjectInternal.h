// Small helpers shared by the document's source files.
#pragma once

#include "KinetraTypes.h"
#include "uALSG_TBitmap.h"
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

// The rig's matrix in the renderer's type (the same 4 x 4 row layout).
inline TMatrix4 ToRender(const Matrix4& m) {
  TMatrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.row(i)[j] = m.row(i)[j];
  return r;
}

}  // namespace kdoc
