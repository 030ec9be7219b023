#include "uRecovery.h"

#include "ProjectPaths.h"
#include "uMemoryStream.h"
#include "uProjectCommon.h"
#include "uUtf.h"

#include <filesystem>
#include <system_error>

bool TRecoveryFile::Exists() const {
  // A recovery copy killed half-way written is its previous self again.
  ProjectPaths::RecoverFiles({RigPath(), RigPath() + ".preset.txt", InfoPath()});
  return std::filesystem::is_regular_file(RigPath());
}

bool TRecoveryFile::Write(TProjectFile& f, std::string& reason) const {
  std::error_code ec;
  std::filesystem::create_directories(fFolder, ec);
  if (ec) {
    reason = fFolder + ": " + ec.message();
    return false;
  }
  // The rig through a copy whose file names are rebased onto the recovery
  // folder; the open document is left as it is.
  TMemoryStream image;
  if (!f.Anim().SaveToBinary(image, false)) {
    reason = ToUtf8(f.Anim().LastError());
    return false;
  }
  TKinetra copy;
  image.Seek(0);
  if (!copy.LoadFromBinary(image, false)) {
    reason = ToUtf8(copy.LastError());
    return false;
  }
  const std::u16string here = FromUtf8(fFolder);
  for (auto& o : copy.ObjectList()) o->ChangeBasePath(f.FilePath(), here);
  TMemoryStream rebased;
  if (!copy.SaveToBinary(rebased, false)) {
    reason = ToUtf8(copy.LastError());
    return false;
  }
  return ProjectPaths::ReplaceFiles({{RigPath(), rebased.Bytes()},
                                     {RigPath() + ".preset.txt", ProjectPaths::Utf16Lines(f.InputPreset())},
                                     {InfoPath(), ProjectPaths::Utf16Lines({f.Filename()})}},
                                    reason);
}

std::u16string TRecoveryFile::OriginalFilename() const {
  std::vector<std::u16string> lines;
  std::string reason;
  if (!ProjectPaths::ReadTextLines(InfoPath(), lines, reason) || lines.empty()) return {};
  return lines.front();
}

bool TRecoveryFile::Restore(TProjectFile& f) const {
  const std::u16string original = OriginalFilename();
  const std::u16string previous = f.Filename();
  f.SetFilename(FromUtf8(RigPath()));
  if (!f.LoadFromBinary()) {
    f.SetFilename(previous);
    return false;
  }
  // Back to the user's name: the file names inside follow to its folder.
  f.SetFilename(original);
  f.RebuildInstance(true);
  f.SetChanged(true);
  return true;
}

void TRecoveryFile::Remove() const {
  std::error_code ec;
  std::filesystem::remove(RigPath(), ec);
  std::filesystem::remove(RigPath() + ".preset.txt", ec);
  std::filesystem::remove(InfoPath(), ec);
}
