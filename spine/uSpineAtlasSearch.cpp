/*
 * Picks the atlas for a skeleton by testing names in a fixed order and stopping at the first
 * regular file. Candidates pass through one lambda, which records the name, tests the disk and
 * fills Found; a folder scan comes last. Failure is an empty Found, with Tried left for the
 * message.
 */
#include "uSpineAtlasSearch.h"

#include "uUtf.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool EndsWith(const std::u16string& s, std::u16string_view tail) {
  return s.size() >= tail.size() && std::u16string_view(s).substr(s.size() - tail.size()) == tail;
}

bool IsFile(const std::u16string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::path(ToUtf8(path)), ec);
}

bool IsAbsoluteName(const std::u16string& name) {
  // A drive prefix such as "C:" counts as absolute too.
  return (!name.empty() && (name[0] == u'/' || name[0] == u'\\')) || (name.size() > 1 && name[1] == u':');
}

std::u16string WithoutLastExtension(const std::u16string& file) {
  const size_t dot = file.rfind(u'.');
  // A dot at index 0 stays, so ".json" does not shrink to an empty stem.
  return dot == std::u16string::npos || dot == 0 ? file : file.substr(0, dot);
}

bool IsAtlasName(const std::u16string& name) { return EndsWith(name, u".atlas") || EndsWith(name, u".atlas.txt"); }

}  // namespace

std::u16string TAtlasSearch::TriedText() const {
  std::u16string out;
  for (const auto& t : Tried) {
    if (!out.empty()) out += u", ";
    out += t;
  }
  return out;
}

TAtlasSearch FindAtlasFile(const std::u16string& folder, const std::u16string& skeleton, const std::u16string& chosen) {
  TAtlasSearch s;
  const auto at = [&](const std::u16string& name) { return IsAbsoluteName(name) ? name : folder + name; };
  const auto tryName = [&](const std::u16string& name) {
    if (std::find(s.Tried.begin(), s.Tried.end(), name) != s.Tried.end()) return false;
    s.Tried.push_back(name);
    if (!IsFile(at(name))) return false;
    s.Found = name;
    return true;
  };
  if (!chosen.empty()) {
    tryName(chosen);
    return s;
  }
  const std::u16string base = WithoutLastExtension(skeleton);
  s.Ambiguous = IsFile(folder + base + u".atlas.txt") && IsFile(folder + base + u".atlas");
  std::vector<std::u16string> stems{base};
  // Tails are tested against the base, so one is cut, not several: "hero-pro.json" gives the stems
  // "hero-pro" and "hero".
  for (std::u16string_view tail : {u".skel", u".json", u"-pro"})
    if (EndsWith(base, tail) && base.size() > tail.size()) stems.push_back(base.substr(0, base.size() - tail.size()));
  for (const auto& stem : stems)
    if (tryName(stem + u".atlas.txt") || tryName(stem + u".atlas")) return s;

  s.Tried.push_back(u"*.atlas");
  std::vector<std::u16string> atlases;
  std::error_code ec;
  const fs::path dir = folder.empty() ? fs::path(".") : fs::path(ToUtf8(folder));
  // The error code ends the scan on an unreadable folder instead of throwing.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::u16string name = FromUtf8(it->path().filename().string());
    if (IsAtlasName(name) && it->is_regular_file(ec)) atlases.push_back(name);
  }
  // Two or more candidates leave Found empty rather than guess.
  if (atlases.size() == 1) s.Found = atlases.front();
  return s;
}
