/*
 * Both settings files are held in memory as plain lists of lines, and changes reach the disk only
 * through Save. In TLayoutFile the getters look up and parse the text on each call, and the
 * setters all end in Set, the one place that edits a line. Lines without "=" are never matched,
 * but they are kept and written back.
 */
#include "uSettingsFiles.h"

#include "ProjectPaths.h"
#include "uMisc.h"
#include "uUtf.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

std::u16string_view NameOf(std::u16string_view line) {
  const size_t eq = line.find(u'=');
  return eq == std::u16string_view::npos ? line : line.substr(0, eq);
}

bool WriteLines(const std::string& path, const TSettingLines& lines) {
  std::string reason;
  return ProjectPaths::ReplaceFiles({{path, ProjectPaths::Utf16Lines(lines)}}, reason);
}

}  // namespace

bool TLayoutFile::Load(const std::string& path) {
  std::string reason;
  TSettingLines lines;
  const bool ok = ProjectPaths::ReadTextLines(path, lines, reason);
  fLines = ok ? std::move(lines) : TSettingLines{};
  return ok;
}

bool TLayoutFile::Save(const std::string& path) const { return WriteLines(path, fLines); }

int TLayoutFile::Find(std::u16string_view name) const {
  // Names are compared exactly, letter case included, and the first of several equal names wins.
  for (size_t i = 0; i < fLines.size(); ++i)
    if (fLines[i].find(u'=') != std::u16string::npos && NameOf(fLines[i]) == name) return static_cast<int>(i);
  return -1;
}

std::u16string TLayoutFile::Get(std::u16string_view name) const {
  const int i = Find(name);
  if (i < 0) return {};
  const std::u16string& line = fLines[static_cast<size_t>(i)];
  // Only the first "=" separates, so "a=b=c" gives "b=c".
  return line.substr(line.find(u'=') + 1);
}

void TLayoutFile::Set(std::u16string_view name, std::u16string_view value) {
  const int i = Find(name);
  if (value.empty()) {
    if (i >= 0) fLines.erase(fLines.begin() + i);
    return;
  }
  std::u16string line(name);
  line += u'=';
  line += value;
  if (i >= 0) fLines[static_cast<size_t>(i)] = std::move(line);
  else fLines.push_back(std::move(line));
}

void TLayoutFile::SetInt(std::u16string_view name, long long v) { Set(name, FromUtf8(std::to_string(v))); }

void TLayoutFile::SetFloat(std::u16string_view name, double v) {
  char buf[64];
  // Six significant digits are kept: 0.123456789 is stored as 0.123457.
  std::snprintf(buf, sizeof buf, "%.6g", v);
  Set(name, FromUtf8(buf));
}

bool TLayoutFile::GetBool(std::u16string_view name, bool def) const {
  const std::u16string v = Get(name);
  return v.empty() ? def : v == u"true";
}

long long TLayoutFile::GetInt(std::u16string_view name, long long def) const {
  const std::string v = ToUtf8(Get(name));
  long long out = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // The whole text has to be a number: "12px" stops at the "p" and gives the default, as does a
  // value too large for the type.
  return v.empty() || ec != std::errc() || end != v.data() + v.size() ? def : out;
}

double TLayoutFile::GetFloat(std::u16string_view name, double def) const {
  const std::string v = ToUtf8(Get(name));
  double out = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // from_chars also accepts "inf" and "nan", which the isfinite test turns into the default.
  return v.empty() || ec != std::errc() || end != v.data() + v.size() || !std::isfinite(out) ? def : out;
}

std::u16string HomePageAddress(const TLayoutFile& layout) {
  const std::u16string v = layout.Get(u"kinetra.homepage");
  const auto starts = [&](std::u16string_view scheme) {
    return v.size() > scheme.size() && SameTextIgnoreCase(std::u16string_view(v).substr(0, scheme.size()), scheme);
  };
  return starts(u"http://") || starts(u"https://") ? v : std::u16string();
}

void TRecentList::Load(const std::string& path) {
  std::string reason;
  fItems.clear();
  // Clearing again drops lines that a failed read may have left behind.
  if (!ProjectPaths::ReadTextLines(path, fItems, reason)) fItems.clear();
  std::erase_if(fItems, [](const std::u16string& f) { return f.empty() || !ProjectPaths::FileExists(f); });
}

bool TRecentList::Save(const std::string& path) const { return WriteLines(path, fItems); }

void TRecentList::Add(const std::u16string& path) {
  for (auto it = fItems.begin(); it != fItems.end(); ++it)
    if (SameTextIgnoreCase(*it, path)) {
      // Erasing invalidates the iterator, so the loop ends right here; one match is enough as long
      // as entries are added through Add.
      fItems.erase(it);
      break;
    }
  fItems.insert(fItems.begin(), path);
}
