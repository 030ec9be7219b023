// The recovery copy of unsaved work: while a document has unsaved changes the
// editor writes a copy of it a moment after each edit settles, so that a
// killed or crashed editor loses almost nothing. The copies live in the user's
// data folder, never beside or over the user's own file. Each copy is named
// after its document and carries the writing process's id, so two editors never
// write, offer or remove each other's copy. A clean save or close removes the
// copy; the next start offers the copies whose writer is gone. No Qt here.
#pragma once

#include <string>
#include <vector>

class TProjectFile;

// One copy on disk: "NAME-PID.kinetra", its preset sidecar, and "NAME-PID.txt"
// holding the document's own file name.
class TRecoveryCopy {
 public:
  TRecoveryCopy() = default;
  explicit TRecoveryCopy(std::string rigPath) : fRigPath(std::move(rigPath)) {}

  const std::string& RigPath() const { return fRigPath; }
  std::string InfoPath() const;
  bool Exists() const;
  // The id of the process that wrote it; 0 when the name carries none.
  int WriterPid() const;
  // The file name the copy belongs to ("" for an unnamed rig).
  std::u16string OriginalFilename() const;
  // Loads the copy into `f`: the document takes its old file name back and
  // stays marked changed, so nothing is saved over the user's file unasked.
  // False (the document as the failed load left it) when the copy is unreadable.
  bool Restore(TProjectFile& f) const;
  void Remove() const;

 private:
  std::string fRigPath;
};

// This process's side: its copy of the open document and its session mark.
class TRecoveryFile {
 public:
  // `folder` ends with "/" and is created on the first write.
  explicit TRecoveryFile(std::string folder, int pid = 0);

  const std::string& Folder() const { return fFolder; }
  int Pid() const { return fPid; }
  // The copy this process wrote last (its path is empty before the first write).
  const TRecoveryCopy& Copy() const { return fCopy; }
  bool Exists() const { return !fCopy.RigPath().empty() && fCopy.Exists(); }
  std::string RigPathFor(const std::u16string& filename) const;

  // Writes the rig and its file name together (both or neither), and drops the
  // copy made under the document's previous name. File names inside the rig are
  // rewritten relative to the recovery folder, so the copy finds its skeletons
  // from there. False with the reason on failure.
  bool Write(TProjectFile& f, std::string& reason);
  void Remove();
  // Lets go of the copy without removing it (after this process ends it is an orphan again).
  void Forget() { fCopy = TRecoveryCopy(); }

  // The copies whose writer no longer runs, newest first.
  std::vector<TRecoveryCopy> Orphans() const;
  // Makes an orphan this process's own copy (renamed to this process's id),
  // so that an editor started at the same moment does not offer it too.
  // False when another editor took it first.
  bool Claim(const TRecoveryCopy& orphan);

  // The session mark says which rig this process has open; a clean close ends
  // it. A mark left by a process that is gone tells of a crash.
  void MarkSession(const std::u16string& filename) const;
  void EndSession() const;
  // The rig a crashed editor had open (the newest such mark; "" when none or
  // unnamed); the marks of crashed editors are removed.
  std::u16string TakeCrashedSessionRig() const;

 private:
  std::string SessionPath(int pid) const;

  std::string fFolder;
  int fPid;
  TRecoveryCopy fCopy;
};
