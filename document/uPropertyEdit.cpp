/*
 * Normalises canvas sizes and edits physics settings kept as plain name=value lines. Reading and
 * writing a setting share one lookup, which takes the first matching name and passes over lines
 * without "=". The line list itself is the only state, so comments and unrelated settings keep
 * their order.
 */
#include "uPropertyEdit.h"
#include "uPropertyValues.h"

#include <cmath>

void CenterCanvas(Vector3& size, Vector3& offset) {
  for (int i = 0; i < 3; ++i) {
    // A size of -4.7 becomes 4 with offset -2; 5.2 becomes 5, is raised to 6 and gets offset -3.
    double s = std::floor(std::fabs(double((&size.x)[i])));
    if (std::fmod(s, 2.0) != 0) s += 1;
    (&size.x)[i] = float(s);
    (&offset.x)[i] = float(-s / 2);
  }
}

namespace PhysicsSettingText {

std::u16string GroupOfLine(std::u16string_view line) {
  const size_t eq = line.find(u'=');
  if (eq == std::u16string_view::npos) return {};
  const size_t dot = line.find(u'.');
  if (dot == std::u16string_view::npos || dot > eq) return {};
  const std::u16string_view group = Trimmed(line.substr(0, dot));
  if (group.empty() || group.find(u"//") != std::u16string_view::npos) return {};
  return std::u16string(group);
}

int Find(const TStringList& lines, std::u16string_view name) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t eq = lines[i].find(u'=');
    if (eq != std::u16string::npos && SameTextIgnoreCase(Trimmed(std::u16string_view(lines[i]).substr(0, eq)), name))
      return int(i);
  }
  return -1;
}

std::u16string Get(const TStringList& lines, std::u16string_view name) {
  const int i = Find(lines, name);
  return i < 0 ? std::u16string() : lines[size_t(i)].substr(lines[size_t(i)].find(u'=') + 1);
}

void Set(TStringList& lines, const std::u16string& group, std::u16string_view key, const std::u16string& value) {
  // Group and key are joined as they stand, so the key must bring its own leading dot for the
  // prefix search below to find the new line later.
  const std::u16string name = group + std::u16string(key);
  const int at = Find(lines, name);
  if (at >= 0) {
    if (value.empty()) lines.erase(lines.begin() + at);
    else lines[size_t(at)] = name + u"=" + value;
    return;
  }
  if (value.empty()) return;
  const std::u16string prefix = group + u".";
  size_t insert = lines.size();
  // Searching from the end places a new line after its group's last one, which keeps the group
  // together.
  for (size_t i = lines.size(); i-- > 0;)
    if (lines[i].find(prefix) != std::u16string::npos) {
      insert = i + 1;
      break;
    }
  lines.insert(lines.begin() + std::ptrdiff_t(insert), name + u"=" + value);
}

}  // namespace PhysicsSettingText
