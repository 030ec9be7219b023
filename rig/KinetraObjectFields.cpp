#include "KinetraObjectFields.h"

namespace KinetraObjectFields {

void ClearFields(TKinetraObject& object, std::span<const TObjectField> fields) {
  for (const TObjectField& f : fields) {
    if (f.clear != tcSet) continue;
    if (f.text) f.text(object) = f.initialText;
    else f.set(object, f.initial);
  }
}

void AssignFields(TKinetraObject& object, const TKinetraObject& src, std::span<const TObjectField> fields) {
  for (const TObjectField& f : fields) {
    if (f.assign == tcKeep) continue;
    if (f.text) f.text(object) = f.assign == tcSet ? f.getText(src) : std::u16string();
    else f.set(object, f.assign == tcSet ? f.get(src) : 0);
  }
}

}  // namespace KinetraObjectFields
