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

std::u16string Resolve(const std::u16string& folder, const std::u16string& name) {
  std::u16string n = Normalize(name);
  if (!IsAbsolute(n)) return folder + n;
  if (!HasDrive(n) || FileExists(n)) return n;
  const TSplitPath p = SplitPath(n);
  for (size_t first = 0; first < p.parts.size(); ++first) {
    std::u16string tail;
    for (size_t i = first; i < p.parts.size(); ++i) tail += (i > first ? u"/" : u"") + p.parts[i];
    if (FileExists(folder + tail)) return folder + tail;
  }
  return n;
}

std::u16string ProgramFolder() {
  char buf[PATH_MAX];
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

bool FileExists(const std::u16string& path) {
  struct stat st {};
  return !path.empty() && ::stat(Native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void SetWriteStepHook(TWriteStepHook hook) { gHook = std::move(hook); }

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
  // Hard links keep the old targets reachable until every file is in place.
  std::vector<std::string> backups(files.size());
  std::vector<bool> existed(files.size());
  auto dropBackups = [&] {
    for (const std::string& b : backups)
      if (!b.empty()) ::unlink(b.c_str());
  };
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& target = temps[i]->Target();
    existed[i] = ::access(target.c_str(), F_OK) == 0;
    if (!existed[i] || files.size() < 2) continue;
    std::string b = target + ".oldXXXXXX";
    const int fd = ::mkstemp(b.data());
    if (fd < 0) continue;
    ::close(fd);
    ::unlink(b.c_str());
    if (::link(target.c_str(), b.c_str()) == 0) backups[i] = b;
  }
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
    dropBackups();
    return failed(r);
  }
  dropBackups();
  return true;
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
  std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!LoadTextStream(lines, view, FromUtf8(path))) {
    reason = "cannot decode the text";
    return false;
  }
  return true;
}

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
