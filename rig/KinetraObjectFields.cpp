#include "KinetraObjectFields.h"

namespace KinetraObjectFields {

using namespace KinetraRecord;
using namespace TKinetraMisc;

void ReadFields(TMemoryStream& ms, int32_t version, TKinetraObject& object, std::span<const TObjectField> fields) {
  for (const TObjectField& f : fields) {
    if (version < f.since) continue;
    switch (f.kind) {
      case fkText: {
        std::u16string text = ReadString(ms, kStringLimit);
        f.setText(object, f.path ? FileNameOut(std::move(text)) : text);
        break;
      }
      case fkBool: f.set(object, ReadBool(ms)); break;
      case fkInteger: f.set(object, ReadInteger(ms, int32_t(f.read.lo), int32_t(f.read.hi), f.read.clamp)); break;
      default: f.set(object, ReadFloat(ms, f.read.lo, f.read.hi, f.read.clamp, f.read.refs)); break;
    }
  }
}

void WriteFields(TMemoryStream& ms, const TKinetraObject& object, std::span<const TObjectField> fields) {
  for (const TObjectField& f : fields) {
    switch (f.kind) {
      case fkText: WriteString(ms, f.path ? FileNameOut(f.getText(object)) : f.getText(object)); break;
      case fkBool: WriteBool(ms, f.get(object) != 0); break;
      case fkInteger: WriteInteger(ms, int32_t(f.get(object))); break;
      default: WriteFloat(ms, float(f.get(object))); break;
    }
  }
}

void ClearFields(TKinetraObject& object, std::span<const TObjectField> fields) {
  for (const TObjectField& f : fields) {
    if (f.clear != tcSet) continue;
    if (f.setText) f.setText(object, f.initialText);
    else f.set(object, f.initial);
  }
}

void AssignFields(TKinetraObject& object, const TKinetraObject& src, std::span<const TObjectField> fields) {
  for (const TObjectField& f : fields) {
    if (f.assign == tcKeep) continue;
    if (f.setText) f.setText(object, f.assign == tcSet ? std::u16string_view(f.getText(src)) : std::u16string_view());
    else f.set(object, f.assign == tcSet ? f.get(src) : 0);
  }
}

}  // namespace KinetraObjectFields
