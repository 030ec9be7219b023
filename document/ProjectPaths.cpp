#include "ProjectPaths.h"

#include "uFileIO.h"
#include "uFilePath.h"
#include "uMisc.h"
#include "uUtf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace ProjectPaths {
namespace {

TWriteStepHook gHook;

// True means go on, which is also the answer when no hook is set. On false, ReplaceFiles() reports
// a system error without doing the step.
bool Step(const char* step, const std::string& path) { return !gHook || gHook(step, path); }

bool HasDrive(std::u16string_view p) {
  return p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'));
}

}  // namespace

std::u16string Normalize(std::u16string path) {
  std::replace(path.begin(), path.end(), u'\\', u'/');
  return path;
}

bool IsAbsolute(std::u16string_view p) { return IsAbsolutePath(p); }

// Keeps the trailing slash, so a file name can be appended directly: "a\b.txt" gives "a/". A bare
// name gives an empty string.
std::u16string ExtractFileDir(const std::u16string& filename) {
  std::u16string n = Normalize(filename);
  size_t s = n.rfind(u'/');
  return s == std::u16string::npos ? std::u16string() : n.substr(0, s + 1);
}

std::u16string ExtractFileName(const std::u16string& filename) {
  std::u16string n = Normalize(filename);
  size_t s = n.rfind(u'/');
  return s == std::u16string::npos ? n : n.substr(s + 1);
}

std::u16string RelativePath(const std::u16string& oldpath, const std::u16string& filename,
                            const std::u16string& newpath) {
  return KinetraRelativePath(Normalize(oldpath), Normalize(filename), Normalize(newpath));
}

// The folder must end in a slash, as names are simply appended. An absolute path without a drive
// letter is returned even if nothing exists there.
std::u16string Resolve(const std::u16string& folder, const std::u16string& name) {
  std::u16string n = Normalize(name);
  if (!IsAbsolute(n)) return folder + n;
  if (!HasDrive(n) || FileExists(n)) return n;
  const TSplitPath p = SplitPath(n);
  // Looks for a file from another machine under the folder, longest tail first. Parts art, img,
  // a.png are tried as art/img/a.png, img/a.png, then a.png. If none exists, the normalized name
  // comes back.
  for (size_t first = 0; first < p.parts.size(); ++first) {
    std::u16string tail;
    for (size_t i = first; i < p.parts.size(); ++i) tail += (i > first ? u"/" : u"") + p.parts[i];
    if (FileExists(folder + tail)) return folder + tail;
  }
  return n;
}

std::u16string ProgramFolder() {
  char buf[PATH_MAX];
  // readlink() does not terminate the buffer, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return u"./";
  return ExtractFileDir(FromUtf8(std::string(buf, static_cast<size_t>(n))));
}

namespace {

// A path under the prefix whose bin/ holds the program ("/usr" for "/usr/bin/").
std::u16string UnderPrefix(const std::u16string& programFolder, const char* rest) {
  const std::filesystem::path prefix = std::filesystem::path(Native(programFolder)).parent_path().parent_path();
  return FromUtf8((prefix / rest).lexically_normal().string());
}

}  // namespace

std::u16string DataFolderOf(const std::u16string& programFolder) {
  // The message file is the one data file every program of ours reads first.
  const std::u16string probe = u"message.u.txt";
  if (FileExists(programFolder + probe)) return programFolder;
  const std::u16string installed = UnderPrefix(programFolder, "share/kinetra") + u"/";
  return FileExists(installed + probe) ? installed : programFolder;
}

std::u16string DataFolder() { return DataFolderOf(ProgramFolder()); }

std::u16string ManualFileOf(const std::u16string& programFolder) {
  return UnderPrefix(programFolder, "share/doc/kinetra/index.html");
}

std::string Native(const std::u16string& path) { return ToUtf8(path); }

// Follows symbolic links and accepts regular files only; a directory counts as missing.
bool FileExists(const std::u16string& path) {
  struct stat st {};
  return !path.empty() && ::stat(Native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void SetWriteStepHook(TWriteStepHook hook) { gHook = std::move(hook); }

namespace {

// A set of two or more files is replaced under a journal beside the first: it
// exists exactly while some targets may be new and others old, and names the
// backup of each target, so that the next open after a kill puts back the old
// set. One line per target: the six characters after ".old" of its backup,
// "-" when the target did not exist, "=" when it existed but no backup could
// be made (that one is then left as it is).
constexpr std::string_view kJournalHead = "replace-set 1";

std::string JournalPath(const std::string& first) { return first + ".journal"; }

bool IsBackupSuffix(std::string_view s) {
  return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

void SyncFolder(const std::string& file) {
  const std::string folder = std::filesystem::path(file).parent_path().string();
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Backups of TARGET ("NAME.oldXXXXXX") that no journal names any more: either
// still a second link of the target itself or the old file of a finished
// replace, so nothing is lost by removing them.
void RemoveStrayBackups(const std::string& target) {
  const std::filesystem::path t(target);
  const std::string prefix = t.filename().string() + ".old";
  std::error_code ec;
  const std::filesystem::path folder = t.has_parent_path() ? t.parent_path() : std::filesystem::path(".");
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
        IsBackupSuffix(std::string_view(name).substr(prefix.size())) && it->is_regular_file(ec) &&
        !it->is_symlink(ec))
      ::unlink(it->path().c_str());
  }
}

}  // namespace

bool ReplaceFiles(const std::vector<TFileImage>& files, std::string& reason) {
  auto fail = [&](const std::string& path, int err) {
    reason = path + ": " + std::strerror(err);
    return false;
  };
  auto failed = [&](const TFileResult& r) {
    reason = r.Message();
    return false;
  };
  // Every new file is complete in its temporary before any target changes.
  std::vector<std::unique_ptr<TAtomicFile>> temps;
  for (const TFileImage& f : files) {
    TAtomicFile& t = *temps.emplace_back(std::make_unique<TAtomicFile>());
    if (!Step("create", f.path)) return fail(f.path, EACCES);
    if (TFileResult r = t.Open(f.path); !r) return failed(r);
    if (!Step("write", f.path)) return fail(f.path, ENOSPC);
    if (TFileResult r = t.Write(f.bytes.data(), f.bytes.size()); !r) return failed(r);
  }
  // From the first backup to the last cleanup a signal would leave the set half
  // replaced or the backups behind.
  const TSignalDeferral quiet;
  const bool journaled = files.size() >= 2;
  // Hard links keep the old targets reachable until every file is in place.
  std::vector<std::string> backups(files.size());
  std::vector<bool> existed(files.size());
  std::string journal = std::string(kJournalHead) + "\n";
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& target = temps[i]->Target();
    existed[i] = ::access(target.c_str(), F_OK) == 0;
    std::string entry = existed[i] ? "=" : "-";
    if (existed[i] && journaled) {
      std::string b = target + ".oldXXXXXX";
      const int fd = ::mkstemp(b.data());
      if (fd >= 0) {
        ::close(fd);
        ::unlink(b.c_str());
        if (::link(target.c_str(), b.c_str()) == 0) {
          backups[i] = b;
          entry = b.substr(b.size() - 6);
        }
      }
    }
    journal += entry + "\n";
  }
  auto dropBackups = [&] {
    for (const std::string& b : backups)
      if (!b.empty()) ::unlink(b.c_str());
  };
  const std::string journalPath = journaled ? JournalPath(files[0].path) : std::string();
  if (journaled) {
    if (TFileResult r = WriteFileAtomically(journalPath, journal.data(), journal.size()); !r) {
      dropBackups();
      return failed(r);
    }
  }
  auto closeJournal = [&] {
    if (journaled) {
      ::unlink(journalPath.c_str());
      SyncFolder(journalPath);
    }
    dropBackups();
  };
  for (size_t i = 0; i < files.size(); ++i) {
    TFileResult r;
    if (!Step("flush", files[i].path))
      r = {files[i].path, std::strerror(EIO)};
    else if (!Step("rename", files[i].path))
      r = {files[i].path, std::strerror(EACCES)};
    else
      r = temps[i]->Commit();
    if (r) continue;
    // Put back what the earlier commits replaced.
    for (size_t k = 0; k < i; ++k) {
      const std::string& target = temps[k]->Target();
      if (!backups[k].empty() && std::rename(backups[k].c_str(), target.c_str()) == 0)
        backups[k].clear();
      else if (!existed[k])
        ::unlink(target.c_str());
    }
    closeJournal();
    return failed(r);
  }
  closeJournal();
  return true;
}

bool RecoverFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return false;
  std::vector<std::string> targets;
  for (const std::string& p : paths) targets.push_back(ResolveLinks(p));
  const std::string journalPath = JournalPath(paths[0]);
  bool restored = false;
  struct stat st {};
  if (::lstat(journalPath.c_str(), &st) == 0) {
    std::string text;
    TReadOptions options;
    options.limit = 4096;
    if (!ReadWholeFile(journalPath, text, options)) return false;
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      const size_t nl = text.find('\n', at);
      if (nl == std::string::npos) return false;
      lines.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
    // Not one of ours, or not for this set: left alone, and so are the backups.
    if (lines.size() != targets.size() + 1 || lines[0] != kJournalHead) return false;
    for (size_t i = 0; i < targets.size(); ++i)
      if (lines[i + 1] != "-" && lines[i + 1] != "=" && !IsBackupSuffix(lines[i + 1])) return false;
    const TSignalDeferral quiet;
    for (size_t i = 0; i < targets.size(); ++i) {
      const std::string& entry = lines[i + 1];
      if (entry == "-")
        ::unlink(targets[i].c_str());
      else if (entry != "=")
        std::rename((targets[i] + ".old" + entry).c_str(), targets[i].c_str());
      SyncFolder(targets[i]);
    }
    ::unlink(journalPath.c_str());
    SyncFolder(journalPath);
    restored = true;
  }
  for (const std::string& t : targets) RemoveStrayBackups(t);
  return restored;
}

// Side files are small text: anything larger is not one of ours.
constexpr size_t kTextFileCap = size_t(16) << 20;

bool ReadTextLines(const std::string& path, std::vector<std::u16string>& lines, std::string& reason) {
  std::vector<uint8_t> bytes;
  TReadOptions options;
  options.limit = kTextFileCap;
  if (const TFileResult r = ReadWholeFile(path, bytes, options); !r) {
    reason = r.reason;
    return false;
  }
  // The view borrows from bytes, which must live until decoding is done.
  std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!LoadTextStream(lines, view, FromUtf8(path))) {
    reason = "cannot decode the text";
    return false;
  }
  return true;
}

// Writes a little-endian byte order mark and low byte first whatever the host order. Each line,
// the last included, ends in CR LF: "A" gives FF FE 41 00 0D 00 0A 00. No lines give the mark
// alone.
std::vector<uint8_t> Utf16Lines(const std::vector<std::u16string>& lines) {
  std::vector<uint8_t> b{0xFF, 0xFE};
  auto put = [&](char16_t c) {
    b.push_back(static_cast<uint8_t>(c & 0xFF));
    b.push_back(static_cast<uint8_t>(c >> 8));
  };
  for (const auto& line : lines) {
    for (char16_t c : line) put(c);
    put(u'\r');
    put(u'\n');
  }
  return b;
}

}  // namespace ProjectPaths
