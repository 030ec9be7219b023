// Room for the per-animation records, so that a save makes room once
// instead of growing the stream step by step. The sizes follow the record
// writers field for field; the texts of blend, seek, event and physics keys
// are counted as 16 characters each (the stream still grows when they are longer).
#pragma once

#include <cstddef>
#include <string_view>

#include "Kinetra.h"

namespace KinetraSaveSize {

size_t StringBytes(std::u16string_view s);
size_t KeyBytes(LayerType t);
size_t ObjectBytes(const TKinetraObject& o);
size_t AnimationHeadBytes(const TKinetraAnimation& a);

}  // namespace KinetraSaveSize
