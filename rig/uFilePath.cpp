#include "uFilePath.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "uMisc.h"

namespace {

struct SplitPath {
  std::u16string drive;  // "C:" for a Windows form, empty for a POSIX path
  std::vector<std::u16string> parts;
};

}  // namespace

bool IsAbsolutePath(std::u16string_view p) {
  return (!p.empty() && (p[0] == u'/' || p[0] == u'\\')) ||
         (p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')));
}

namespace {

// Splits an absolute path into drive and folder names, resolving "." and "..".
SplitPath Split(std::u16string path) {
  std::replace(path.begin(), path.end(), u'\\', u'/');
  SplitPath r;
  size_t start = 0;
  if (path.size() >= 2 && path[1] == u':') {
    r.drive = path.substr(0, 2);
    start = 2;
  }
  size_t i = start;
  while (i <= path.size()) {
    size_t j = path.find(u'/', i);
    if (j == std::u16string::npos) j = path.size();
    std::u16string part = path.substr(i, j - i);
    if (part == u"..") {
      if (!r.parts.empty()) r.parts.pop_back();
    } else if (!part.empty() && part != u".") {
      r.parts.push_back(part);
    }
    i = j + 1;
  }
  return r;
}

std::u16string Absolute(const std::u16string& path) {
  if (IsAbsolutePath(path)) return path;
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  return std::u16string(cwd.begin(), cwd.end()) + u"/" + path;
}

}  // namespace

std::u16string KinetraRelativePath(const std::u16string& oldpath, const std::u16string& filename,
                                   const std::u16string& newpath) {
  std::u16string full = IsAbsolutePath(filename) ? filename : oldpath + filename;
  SplitPath file = Split(Absolute(full));
  SplitPath base = Split(Absolute(newpath));
  auto join = [](const SplitPath& p) {
    std::u16string s = p.drive;
    for (const auto& part : p.parts) s += u"/" + part;
    return s;
  };
  if (file.parts.empty() || !SameTextIgnoreCase(file.drive, base.drive)) return join(file);
  size_t folders = file.parts.size() - 1;
  size_t common = 0;
  while (common < folders && common < base.parts.size() &&
         SameTextIgnoreCase(file.parts[common], base.parts[common]))
    ++common;
  std::u16string r;
  for (size_t i = common; i < base.parts.size(); ++i) r += u"../";
  for (size_t i = common; i < folders; ++i) r += file.parts[i] + u"/";
  return r + file.parts.back();
}
