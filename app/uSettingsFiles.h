// The editor's own settings files: "local_layout.txt" (name=value lines) and
// "local_recentlist.txt" (one full path per line). Both are read with
// byte-order-mark detection and written as UTF-16LE with a mark; a file that
// cannot be read is an empty one, a write error is ignored by the callers.
// No Qt here, so the rules are testable without a window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

using TSettingLines = std::vector<std::u16string>;

class TLayoutFile {
 public:
  // False (and no lines) when the file cannot be read.
  bool Load(const std::string& path);
  bool Save(const std::string& path) const;

  // The text after the first "=" of the line named `name`; "" when missing.
  std::u16string Get(std::u16string_view name) const;
  bool Has(std::u16string_view name) const { return Find(name) >= 0; }
  // An existing line keeps its place, a new one is appended; an empty value
  // removes the line so that it reads back as its default.
  void Set(std::u16string_view name, std::u16string_view value);
  void SetBool(std::u16string_view name, bool v) { Set(name, v ? u"true" : u"false"); }
  void SetInt(std::u16string_view name, long long v);
  void SetFloat(std::u16string_view name, double v);

  // Only exactly "true" is true; empty or missing gives the default.
  bool GetBool(std::u16string_view name, bool def) const;
  // The default on a missing value or any parse error.
  long long GetInt(std::u16string_view name, long long def) const;
  double GetFloat(std::u16string_view name, double def) const;

  const TSettingLines& Lines() const { return fLines; }

 private:
  int Find(std::u16string_view name) const;
  TSettingLines fLines;
};

// The address of the line "kinetra.homepage" when it is an http or https one,
// else "": it is handed to the desktop's opener, which would run any scheme.
std::u16string HomePageAddress(const TLayoutFile& layout);

// The recent-file list, newest first.
class TRecentList {
 public:
  // Reads the list and drops entries whose file is gone.
  void Load(const std::string& path);
  bool Save(const std::string& path) const;
  // Moves `path` (compared ignoring letter case) to the top with its new spelling.
  void Add(const std::u16string& path);
  const TSettingLines& Items() const { return fItems; }

 private:
  TSettingLines fItems;
};
