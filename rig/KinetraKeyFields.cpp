/*
 * Finds the row behind a property panel control by searching the field tables in turn; the first
 * match wins, so control names must stay unique across them.
 */
#include "KinetraKeyFields.h"

namespace KinetraKeyFields {

const TKeyField* FieldForControl(std::string_view control) {
  // Rows without a control hold "", so an empty name would otherwise match the first of them,
  // Frame.
  if (control.empty()) return nullptr;
  for (std::span<const TKeyField> table : {std::span<const TKeyField>(kCommonFields), std::span<const TKeyField>(kAnimBlendFields),
                                           std::span<const TKeyField>(kSeekBlendFields), std::span<const TKeyField>(kTransformFields),
                                           std::span<const TKeyField>(kEventFields), std::span<const TKeyField>(kPriorityFields),
                                           std::span<const TKeyField>(kStateFields), std::span<const TKeyField>(kPhysicsForceFields)})
    for (const TKeyField& f : table)
      if (f.control == control) return &f;
  return nullptr;
}

}  // namespace KinetraKeyFields
