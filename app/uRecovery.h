// The recovery copy of unsaved work: while the document has unsaved changes
// the editor writes it here now and then, so that a killed or crashed editor
// loses at most that interval. It lives in the user's data folder, never
// beside or over the user's own file; a clean save or close removes it, the
// next start offers it back. No Qt here.
#pragma once

#include <string>

class TProjectFile;

class TRecoveryFile {
 public:
  // `folder` ends with "/" and is created on the first write.
  explicit TRecoveryFile(std::string folder) : fFolder(std::move(folder)) {}

  const std::string& Folder() const { return fFolder; }
  std::string RigPath() const { return fFolder + "recovery.kinetra"; }
  // One line: the document's own file name (empty for an unnamed rig).
  std::string InfoPath() const { return fFolder + "recovery.txt"; }
  bool Exists() const;

  // Writes the rig and its file name together (both or neither). File names
  // inside the rig are rewritten relative to the recovery folder, so the copy
  // finds its skeletons from there. False with the reason on failure.
  bool Write(TProjectFile& f, std::string& reason) const;
  // Loads the copy into `f`: the document takes its old file name back and
  // stays marked changed, so nothing is saved over the user's file unasked.
  // False (the document as the failed load left it) when the copy is unreadable.
  bool Restore(TProjectFile& f) const;
  // The file name the copy belongs to ("" for an unnamed rig).
  std::u16string OriginalFilename() const;
  void Remove() const;

 private:
  std::string fFolder;
};
