#include "ProjectPaths.h"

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

std::string Native(const std::u16string& path) { return ToUtf8(path); }

bool FileExists(const std::u16string& path) {
  struct stat st {};
  return !path.empty() && ::stat(Native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void SetWriteStepHook(TWriteStepHook hook) { gHook = std::move(hook); }

namespace {

bool WriteTemp(const TFileImage& f, std::string& temp, std::string& reason) {
  temp = f.path + ".tmpXXXXXX";
  errno = 0;
  int fd = Step("create", f.path) ? ::mkstemp(temp.data()) : -1;
  if (fd < 0) {
    reason = f.path + ": " + std::strerror(errno ? errno : EACCES);
    temp.clear();
    return false;
  }
  auto fail = [&](int err) {
    reason = f.path + ": " + std::strerror(err);
    ::close(fd);
    return false;
  };
  size_t done = 0;
  if (!Step("write", f.path)) return fail(ENOSPC);
  while (done < f.bytes.size()) {
    ssize_t w = ::write(fd, f.bytes.data() + done, f.bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return fail(w < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(w);
  }
  ::fchmod(fd, 0644);
  if (!Step("flush", f.path)) return fail(EIO);
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    reason = f.path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool ReplaceFiles(const std::vector<TFileImage>& files, std::string& reason) {
  std::vector<std::string> temps(files.size()), backups(files.size());
  std::vector<bool> existed(files.size());
  for (size_t i = 0; i < files.size(); ++i) existed[i] = ::access(files[i].path.c_str(), F_OK) == 0;
  auto cleanup = [&] {
    for (auto& t : temps)
      if (!t.empty()) ::unlink(t.c_str());
    for (auto& b : backups)
      if (!b.empty()) ::unlink(b.c_str());
  };
  for (size_t i = 0; i < files.size(); ++i)
    if (!WriteTemp(files[i], temps[i], reason)) {
      cleanup();
      return false;
    }
  // Hard links keep the old files reachable until every rename went through.
  for (size_t i = 0; i < files.size() && files.size() > 1; ++i) {
    std::string b = files[i].path + ".oldXXXXXX";
    int fd = ::mkstemp(b.data());
    if (fd < 0) continue;
    ::close(fd);
    ::unlink(b.c_str());
    if (::link(files[i].path.c_str(), b.c_str()) == 0) backups[i] = b;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    errno = 0;
    if (!Step("rename", files[i].path) || std::rename(temps[i].c_str(), files[i].path.c_str()) != 0) {
      reason = files[i].path + ": " + std::strerror(errno ? errno : EACCES);
      for (size_t k = 0; k < i; ++k) {
        if (!backups[k].empty()) {
          std::rename(backups[k].c_str(), files[k].path.c_str());
          backups[k].clear();
        } else if (!existed[k]) {
          ::unlink(files[k].path.c_str());
        }
        temps[k].clear();
      }
      cleanup();
      return false;
    }
    temps[i].clear();
  }
  cleanup();
  return true;
}

}  // namespace ProjectPaths
