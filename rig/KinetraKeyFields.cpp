#include "KinetraKeyFields.h"

namespace KinetraKeyFields {

const TKeyField* FieldForControl(std::string_view control) {
  if (control.empty()) return nullptr;
  for (std::span<const TKeyField> table : {std::span<const TKeyField>(kCommonFields), std::span<const TKeyField>(kAnimBlendFields),
                                           std::span<const TKeyField>(kSeekBlendFields), std::span<const TKeyField>(kTransformFields),
                                           std::span<const TKeyField>(kEventFields), std::span<const TKeyField>(kPriorityFields),
                                           std::span<const TKeyField>(kStateFields), std::span<const TKeyField>(kPhysicsForceFields)})
    for (const TKeyField& f : table)
      if (f.control == control) return &f;
  return nullptr;
}

void ClearFields(TKinetraKey& key, std::span<const TKeyField> fields) {
  for (const TKeyField& f : fields) {
    if (f.clear != tcSet) continue;
    if (f.setText) f.setText(key, f.initialText);
    else f.set(key, f.initial);
  }
}

void AssignFields(TKinetraKey& key, const TKinetraKey& src, std::span<const TKeyField> fields) {
  for (const TKeyField& f : fields) {
    if (f.assign == tcKeep) continue;
    if (f.setText) f.setText(key, f.assign == tcSet ? std::u16string_view(f.getText(src)) : std::u16string_view());
    else f.set(key, f.assign == tcSet ? f.get(src) : 0);
  }
}

}  // namespace KinetraKeyFields
