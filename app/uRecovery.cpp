/*
 * Keeps the open document's copy and a session mark in one folder, tying each file to a process by
 * the id at the end of its name. Write builds the copy in memory and puts its three files down in
 * one step, and fCopy remembers which copy is this process's own. A later start scans the same
 * folder with Orphans and TakeCrashedSessionRig, which both skip files whose process ProcessRuns
 * finds alive. Claim moves an orphan's files to this process's id, so after it Restore has to be
 * called on Copy(), as the orphan's old path is gone.
 */
#include "uRecovery.h"

#include "ProjectPaths.h"
#include "uMemoryStream.h"
#include "uProjectCommon.h"
#include "uUtf.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kRigExt = ".kinetra";
// "session-PID.session": the extension keeps it apart from a copy's "NAME-PID.txt".
constexpr const char* kSessionPrefix = "session-";
constexpr const char* kSessionExt = ".session";

bool EndsWith(const std::string& s, const std::string& tail) {
  // The size test comes first because the unsigned subtraction would wrap for a string shorter
  // than the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The digits after the last '-' of `stem`; 0 when there are none.
int TrailingPid(const std::string& stem) {
  // Only the last dash counts, so "cat-2-4711" gives 4711, while "cat-12a" gives 0 because of the
  // letter.
  const size_t dash = stem.rfind('-');
  if (dash == std::string::npos || dash + 1 == stem.size()) return 0;
  long long v = 0;
  for (size_t i = dash + 1; i < stem.size(); ++i) {
    if (stem[i] < '0' || stem[i] > '9' || v > 1'000'000'000) return 0;
    v = v * 10 + (stem[i] - '0');
  }
  return static_cast<int>(v);
}

std::string ExeOf(const std::string& proc) {
  // An empty result means the link could not be read; ProcessRuns takes that as a process it may
  // not look into.
  std::error_code ec;
  const fs::path exe = fs::read_symlink(proc + "/exe", ec);
  return ec ? std::string() : exe.string();
}

// The writer still runs: a process of that id that is this same program (after
// a restart the id may belong to something else; one we may not look into counts).
bool ProcessRuns(int pid) {
  if (pid <= 0) return false;
  if (pid == static_cast<int>(::getpid())) return true;
  // Signal 0 delivers nothing and only tests whether the process exists; EPERM means that it
  // exists but belongs to another user.
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  const std::string exe = ExeOf("/proc/" + std::to_string(pid));
  return exe.empty() || exe == ExeOf("/proc/self");
}

// The document's name without folder and rig extension, safe as a file name.
std::string CopyStem(const std::u16string& filename) {
  std::string name = ToUtf8(ProjectPaths::ExtractFileName(filename));
  // At most one extension goes: "cat.kinetra.bytes" and "cat.kinetra" both become "cat".
  for (const char* ext : {".kinetra.bytes", ".kinetra"})
    if (EndsWith(name, ext)) {
      name.resize(name.size() - std::char_traits<char>::length(ext));
      break;
    }
  // Short enough for any file system, cut between characters.
  if (name.size() > 80) {
    // name[80] is the first byte to be dropped. While it is a UTF-8 continuation byte the cut
    // moves back to the character's lead byte: a three-byte character at 79 to 81 gives a cut at
    // 79, so it is dropped whole.
    size_t n = 80;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    name.resize(n);
  }
  std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; }, '_');
  return name.empty() ? "unnamed" : name;
}

fs::file_time_type WriteTime(const std::string& path) {
  // A file whose time cannot be read counts as the oldest instead of raising an error.
  std::error_code ec;
  const auto t = fs::last_write_time(path, ec);
  return ec ? fs::file_time_type::min() : t;
}

}  // namespace

// ------------------------------------------------------------------ one copy

std::string TRecoveryCopy::InfoPath() const {
  // The extension is replaced here but kept for the preset: "cat-42.kinetra" goes with
  // "cat-42.txt" and "cat-42.kinetra.preset.txt".
  std::string stem = fRigPath;
  if (EndsWith(stem, kRigExt)) stem.resize(stem.size() - std::char_traits<char>::length(kRigExt));
  return stem + ".txt";
}

bool TRecoveryCopy::Exists() const {
  // A copy killed half-way written is its previous self again.
  ProjectPaths::RecoverFiles({fRigPath, fRigPath + ".preset.txt", InfoPath()});
  return fs::is_regular_file(fRigPath);
}

int TRecoveryCopy::WriterPid() const {
  // stem() takes off the extension, which leaves the id's digits at the very end, where
  // TrailingPid looks for them.
  const std::string stem = fs::path(fRigPath).stem().string();
  return TrailingPid(stem);
}

std::u16string TRecoveryCopy::OriginalFilename() const {
  std::vector<std::u16string> lines;
  std::string reason;
  // An info file that is missing or empty gives the same answer as an unnamed document.
  if (!ProjectPaths::ReadTextLines(InfoPath(), lines, reason) || lines.empty()) return {};
  return lines.front();
}

bool TRecoveryCopy::Restore(TProjectFile& f) const {
  const std::u16string original = OriginalFilename();
  const std::u16string previous = f.Filename();
  // LoadFromBinary takes no path and reads from the document's own file name, so the document
  // points at the copy during the load and gets its previous name back if that fails.
  f.SetFilename(FromUtf8(fRigPath));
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

void TRecoveryCopy::Remove() const {
  // With an empty path the names below would become ".preset.txt" and ".txt" in the working
  // directory.
  if (fRigPath.empty()) return;
  std::error_code ec;
  fs::remove(fRigPath, ec);
  fs::remove(fRigPath + ".preset.txt", ec);
  fs::remove(InfoPath(), ec);
}

// ------------------------------------------------------------------ this process

TRecoveryFile::TRecoveryFile(std::string folder, int pid)
    : fFolder(std::move(folder)), fPid(pid > 0 ? pid : static_cast<int>(::getpid())) {}

std::string TRecoveryFile::RigPathFor(const std::u16string& filename) const {
  // For process 42 a document "cat.kinetra" gives "cat-42.kinetra". The folder is joined without a
  // separator, so it must already end with one.
  return fFolder + CopyStem(filename) + "-" + std::to_string(fPid) + kRigExt;
}

bool TRecoveryFile::Write(TProjectFile& f, std::string& reason) {
  std::error_code ec;
  fs::create_directories(fFolder, ec);
  if (ec) {
    reason = fFolder + ": " + ec.message();
    return false;
  }
  // The rig through a copy whose file names are rebased onto the recovery
  // folder; the open document is left as it is.
  TMemoryStream image;
  // Going through memory gives a second, independent rig, so ChangeBasePath below never touches
  // the objects being edited.
  if (!f.Anim().SaveToBinary(image, false)) {
    reason = ToUtf8(f.Anim().LastError());
    return false;
  }
  TKinetra copy;
  // Saving leaves the stream position at the end, so it goes back to the start before the load.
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
  const TRecoveryCopy next(RigPathFor(f.Filename()));
  if (!ProjectPaths::ReplaceFiles({{next.RigPath(), rebased.Bytes()},
                                   {next.RigPath() + ".preset.txt", ProjectPaths::Utf16Lines(f.InputPreset())},
                                   {next.InfoPath(), ProjectPaths::Utf16Lines({f.Filename()})}},
                                  reason))
    return false;
  // Saved under a new name: the copy under the old one is the same work.
  if (fCopy.RigPath() != next.RigPath()) fCopy.Remove();
  fCopy = next;
  return true;
}

void TRecoveryFile::Remove() {
  fCopy.Remove();
  fCopy = TRecoveryCopy();
}

std::vector<TRecoveryCopy> TRecoveryFile::Orphans() const {
  std::vector<std::pair<fs::file_time_type, TRecoveryCopy>> found;
  std::error_code ec;
  for (fs::directory_iterator it(fFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string();
    // The preset, info and session files end differently, so just the rigs pass and each copy is
    // listed once.
    if (!EndsWith(path, kRigExt) || !it->is_regular_file(ec)) continue;
    TRecoveryCopy c(path);
    // A name without an id gives 0, which ProcessRuns answers with false, so such a copy is
    // offered as well.
    if (ProcessRuns(c.WriterPid())) continue;
    // The time is read once per copy, so the sort compares fixed values even if a file changes
    // meanwhile.
    found.emplace_back(WriteTime(path), std::move(c));
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<TRecoveryCopy> out;
  for (auto& [time, c] : found) out.push_back(std::move(c));
  return out;
}

bool TRecoveryFile::Claim(const TRecoveryCopy& orphan) {
  // The original name is read before the renames, because they move the info file away from the
  // orphan's path.
  const TRecoveryCopy mine(RigPathFor(orphan.OriginalFilename()));
  std::error_code ec;
  // Renaming the rig decides who owns the copy; its two small files follow.
  fs::rename(orphan.RigPath(), mine.RigPath(), ec);
  if (ec) return false;
  // Errors from here on are ignored: a missing preset or info file does not undo the claim.
  fs::rename(orphan.RigPath() + ".preset.txt", mine.RigPath() + ".preset.txt", ec);
  fs::rename(orphan.InfoPath(), mine.InfoPath(), ec);
  fCopy = mine;
  return true;
}

std::string TRecoveryFile::SessionPath(int pid) const {
  return fFolder + kSessionPrefix + std::to_string(pid) + kSessionExt;
}

void TRecoveryFile::MarkSession(const std::u16string& filename) const {
  std::error_code ec;
  fs::create_directories(fFolder, ec);
  std::string reason;
  // The result is ignored, so an editor that cannot write its mark carries on without one.
  ProjectPaths::ReplaceFiles({{SessionPath(fPid), ProjectPaths::Utf16Lines({filename})}}, reason);
}

void TRecoveryFile::EndSession() const {
  std::error_code ec;
  fs::remove(SessionPath(fPid), ec);
}

std::u16string TRecoveryFile::TakeCrashedSessionRig() const {
  std::u16string rig;
  fs::file_time_type newest = fs::file_time_type::min();
  std::error_code ec;
  std::vector<std::string> crashed;
  for (fs::directory_iterator it(fFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (name.rfind(kSessionPrefix, 0) != 0 || !EndsWith(name, kSessionExt)) continue;
    const std::string stem = name.substr(0, name.size() - std::char_traits<char>::length(kSessionExt));
    // This process's own mark is skipped here too, since its id counts as running.
    if (ProcessRuns(TrailingPid(stem))) continue;
    const std::string path = it->path().string();
    // Removal waits until the scan is over, so the folder does not change under the iterator.
    // Marks that are unreadable or name no rig are collected and removed as well.
    crashed.push_back(path);
    std::vector<std::u16string> lines;
    std::string reason;
    const auto time = WriteTime(path);
    // "newest" starts at the lowest time and the test includes equality, so a mark whose time
    // could not be read can still supply the rig.
    if (ProjectPaths::ReadTextLines(path, lines, reason) && !lines.empty() && !lines.front().empty() &&
        time >= newest) {
      newest = time;
      rig = lines.front();
    }
  }
  for (const std::string& p : crashed) fs::remove(p, ec);
  return rig;
}
