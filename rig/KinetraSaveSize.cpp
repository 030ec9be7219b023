#include "KinetraSaveSize.h"

#include "KinetraKeyFields.h"

namespace KinetraSaveSize {

using namespace TKinetraMisc;

// Only the low 16 bits of the length count: 65537 characters are sized as 1, giving 4 bytes.
size_t StringBytes(std::u16string_view s) { return 2 + 2 * (s.size() & 0xFFFF); }

namespace {

// A record is its head and version, then its fields: four bytes for each
// number or code, a text counted as 16 characters.
constexpr size_t RecordBytes(std::span<const KinetraKeyFields::TKeyField> fields) {
  size_t n = 8;
  for (const auto& f : fields) n += f.kind == KinetraKeyFields::fkText ? 2 + 2 * 16 : 4;
  return n;
}

}  // namespace

size_t KeyBytes(LayerType t) {
  constexpr size_t kCommon = RecordBytes(KinetraKeyFields::kCommonFields);
  static_assert(kCommon == 28);
  const auto fields = KinetraKeyFields::FieldsOf(t);
  return fields.empty() ? kCommon : kCommon + RecordBytes(fields);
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
