/*
 * Walks a field table to find the first setting the record reader would refuse, or to rebase the
 * file names in it.
 */
#include "KinetraObjectFields.h"
#include "KinetraSaveChecks.h"
#include "uFilePath.h"

namespace KinetraObjectFields {

std::u16string SaveProblem(const TKinetraObject& object, std::span<const TObjectField> fields) {
  using namespace KinetraSaveChecks;
  for (const TObjectField& f : fields)
    if (f.getText)
      if (auto p = CheckString(f.getText(object), TKinetraMisc::kStringLimit, f.what); !p.empty()) return p;
  // Clamped floats are skipped because the reader pulls them into range itself; a BaseScale of -1
  // is checked, since its bound from 0 does not clamp.
  for (const TObjectField& f : fields)
    if (f.kind == fkFloat && !f.read.clamp)
      if (auto p = CheckStrictFloat(float(f.get(object)), f.read.lo, f.read.hi, f.what); !p.empty()) return p;
  return {};
}

void ChangeBasePath(TKinetraObject& object, std::span<const TObjectField> fields, const std::u16string& oldpath,
                    const std::u16string& newpath) {
  for (const TObjectField& f : fields) {
    if (!f.path) continue;
    std::u16string& name = f.text(object);
    // An empty name stays empty.
    if (!name.empty()) name = KinetraRelativePath(oldpath, name, newpath);
  }
}

}  // namespace KinetraObjectFields
