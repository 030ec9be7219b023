/*
 * Sums record sizes bottom up: ObjectBytes multiplies KeyBytes by the key count of each layer and
 * adds StringBytes for the type names, while AnimationHeadBytes covers an animation's own two
 * texts and fixed fields.
 */
#include "KinetraSaveSize.h"

namespace KinetraSaveSize {

using namespace TKinetraMisc;

// Only the low 16 bits of the length count: 65537 characters are sized as 1, giving 4 bytes.
size_t StringBytes(std::u16string_view s) { return 2 + 2 * (s.size() & 0xFFFF); }

size_t KeyBytes(LayerType t) {
  constexpr size_t kCommon = 28, kText = 2 + 2 * 16;
  // A blend or seek key comes to 28 + 8 + 34 + 48 = 118 bytes.
  if (IsBlendLayer(t) || IsSeekLayer(t)) return kCommon + 8 + kText + 48;
  switch (t) {
    case anlTransform: return kCommon + 80;
    case anlEvent: return kCommon + 8 + 3 * kText + 16;
    case anlPriority: return kCommon + 20;
    case anlState: return kCommon + 16;
    case anlPhysicsForce: return kCommon + 8 + 2 * kText + 32;
    default: return kCommon;
  }
}

size_t ObjectBytes(const TKinetraObject& o) {
  size_t n = 8 + StringBytes(ObjectTypeToString(o.GetObjectType())) + 4;
  for (const auto& layer : o.LayerList()) {
    LayerType t = layer->GetLayerType();
    size_t keys = static_cast<size_t>(layer->KeyCount()) + 1;  // with the previous key
    n += 8 + StringBytes(LayerTypeToString(t)) + 2 + 4 + 4 + keys * KeyBytes(t);
  }
  return n;
}

size_t AnimationHeadBytes(const TKinetraAnimation& a) {
  return 8 + StringBytes(a.Name) + 12 + StringBytes(a.PreviewBaseAnimation) + 4;
}

}  // namespace KinetraSaveSize
