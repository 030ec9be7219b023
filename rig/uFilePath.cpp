/*
 * Expresses a file name relative to another folder: both paths are made absolute, split into drive
 * and parts, and compared from the root to find the folders they share.
 */
#include "uFilePath.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "uMisc.h"
#include "uUtf.h"

bool IsAbsolutePath(std::u16string_view p) {
  return (!p.empty() && (p[0] == u'/' || p[0] == u'\\')) ||
         (p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')));
}

TSplitPath SplitPath(std::u16string path) {
  std::replace(path.begin(), path.end(), u'\\', u'/');
  TSplitPath r;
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
      // At the root there is nothing to pop, so "/../a" gives just "a".
      if (!r.parts.empty()) r.parts.pop_back();
    } else if (!part.empty() && part != u".") {
      r.parts.push_back(part);
    }
    i = j + 1;
  }
  return r;
}

namespace {

std::u16string Absolute(const std::u16string& path) {
  if (IsAbsolutePath(path)) return path;
  std::error_code ec;
  // With an error code this does not throw; on failure the folder is empty and the name is taken
  // from the root.
  return FromUtf8(std::filesystem::current_path(ec).string()) + u"/" + path;
}

}  // namespace

std::u16string KinetraRelativePath(const std::u16string& oldpath, const std::u16string& filename,
                                   const std::u16string& newpath) {
  // No separator is inserted, so a non-empty oldpath must end with one.
  std::u16string full = IsAbsolutePath(filename) ? filename : oldpath + filename;
  TSplitPath file = SplitPath(Absolute(full));
  TSplitPath base = SplitPath(Absolute(newpath));
  auto join = [](const TSplitPath& p) {
    std::u16string s = p.drive;
    for (const auto& part : p.parts) s += u"/" + part;
    return s;
  };
  if (file.parts.empty() || !SameTextIgnoreCase(file.drive, base.drive)) return join(file);
  // The last part is the file's own name and stays out of the comparison, so it is always left to
  // append.
  size_t folders = file.parts.size() - 1;
  size_t common = 0;
  while (common < folders && common < base.parts.size() &&
         SameTextIgnoreCase(file.parts[common], base.parts[common]))
    ++common;
  // For "/a/b/c.png" seen from "/a/d", common is 1: "d" gives "../", then "b/" and the name
  // follow, making "../b/c.png".
  std::u16string r;
  for (size_t i = common; i < base.parts.size(); ++i) r += u"../";
  for (size_t i = common; i < folders; ++i) r += file.parts[i] + u"/";
  return r + file.parts.back();
}
