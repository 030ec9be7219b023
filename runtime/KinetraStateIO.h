// Snapshot reading helpers shared by the state and its tracks.
#pragma once

#include "KinetraMisc.h"

namespace KinetraStateIO {

// The end of a skip block whose length field stands at the position. A block
// must end after its own length field and inside the data: a length pointing
// backward would make readers walk the same bytes again and again.
inline int64_t ReadBlockEnd(TMemoryStream& ms) {
  const int64_t end = TKinetraMisc::ReadSkipBegin(ms);
  if (end < static_cast<int64_t>(ms.Position()) || end > static_cast<int64_t>(ms.Size()))
    throw EKinetraError(u"ReadSkipBegin : out of range.");
  return end;
}

}  // namespace KinetraStateIO
