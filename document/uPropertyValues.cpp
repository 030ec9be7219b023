/*
 * Turns text into number-field rules and values and back. A definition list is searched by control
 * name and its tags are written into a value definition; a drag rule made from that then governs
 * parsing, moving, snapping and clamping. Key values take a second path, where a reserved range of
 * whole numbers stands for runtime inputs and is shown as reference text.
 */
#include "uPropertyValues.h"

#include "ProjectPaths.h"
#include "uMisc.h"
#include "uUtf.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

std::u16string_view Trimmed(std::u16string_view s) {
  while (!s.empty() && s.front() <= u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() <= u' ') s.remove_suffix(1);
  return s;
}

bool TPropertyValueList::LoadFromFile(const std::string& path, std::string& reason) {
  fLines.clear();
  std::vector<std::u16string> lines;
  if (!ProjectPaths::ReadTextLines(path, lines, reason)) return false;
  fLines = std::move(lines);
  return true;
}

// The first matching line wins, so a later duplicate has no effect. The pointer refers into the
// list and is valid until the list changes.
const std::u16string* TPropertyValueList::Find(std::u16string_view name) const {
  for (const auto& line : fLines) {
    const size_t eq = line.find(u'=');
    if (eq != std::u16string::npos && SameTextIgnoreCase(Trimmed(std::u16string_view(line).substr(0, eq)), name))
      return &line;
  }
  return nullptr;
}

std::u16string TPropertyValueList::ValueText(std::u16string_view name) const {
  const std::u16string* line = Find(name);
  // The fallback replaces a missing line as a whole. A control with its own line takes nothing
  // from "default", even for tags that line lacks.
  if (!line) line = Find(u"default");
  return line ? line->substr(line->find(u'=') + 1) : std::u16string();
}

void TPropertyValueList::ApplyTo(std::u16string_view name, TValueDefinition& d) const {
  // Items are applied from left to right, so a repeated tag keeps its last number.
  for (const auto& item : TKinetraMisc::DivideString(u",", ValueText(name))) {
    const size_t colon = item.find(u':');
    if (colon == std::u16string::npos) continue;
    const std::u16string_view tag = Trimmed(std::u16string_view(item).substr(0, colon));
    const std::u16string_view num = std::u16string_view(item).substr(colon + 1);
    const auto is = [&](std::u16string_view t) { return SameTextIgnoreCase(tag, t); };
    if (is(u"def")) d.def = float(NumberField::ParseOr(num, 0));
    else if (is(u"scale")) d.scale = float(NumberField::ParseOr(num, 0));
    else if (is(u"grid")) d.grid = float(NumberField::ParseOr(num, 0));
    else if (is(u"min")) d.vmin = float(NumberField::ParseOr(num, 0));
    else if (is(u"max")) d.vmax = float(NumberField::ParseOr(num, 1));
    else if (is(u"page")) d.page = float(NumberField::ParseOr(num, 1));
  }
}

namespace NumberField {

bool TryParse(std::u16string_view text, double& v) {
  const std::string a = ToUtf8(Trimmed(text));
  if (a.empty()) return false;
  // strtod would also read "nan", "inf" and hexadecimal forms; a field takes
  // plain decimal numbers only.
  for (char c : a)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;
  char* end = nullptr;
  const double d = std::strtod(a.c_str(), &end);
  // strtod stops where the number ends, so "1-2" passes the character test but fails here; "1e999"
  // overflows to infinity and is refused as well.
  if (end != a.c_str() + a.size() || !std::isfinite(d)) return false;
  v = d;
  return true;
}

double ParseOr(std::u16string_view text, double fallback) {
  double v = 0;
  return TryParse(text, v) ? v : fallback;
}

// With lo 5 and hi 2, a v of 3 exceeds hi and yields lo, and a v of 1 lies below lo and also
// yields 5.
double Clamp(double v, double lo, double hi) { return v > hi ? (hi < lo ? lo : hi) : v < lo ? lo : v; }

std::u16string Format3(double v) {
  // The largest double has 309 digits before the point, so sign, point and three decimals still
  // fit.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return FromUtf8(buf);
}

namespace {
constexpr std::u16string_view kInputPrefix = u"*input:";
}

bool IsInputReferenceText(std::u16string_view text) { return text.substr(0, kInputPrefix.size()) == kInputPrefix; }

bool IsInputReferenceValue(float v) {
  return v >= kInputReferenceBase && v < kInputReferenceBase + kInputReferenceCount && v == std::floor(v);
}

int InputReferenceIndex(std::u16string_view text) {
  // substr throws when its start lies past the end, so the start is limited for text shorter than
  // the prefix.
  const std::u16string_view rest = text.substr(std::min(text.size(), kInputPrefix.size()));
  double n = 0;
  if (!TryParse(rest, n)) return 0;
  return int(Clamp(std::trunc(n), 0, kInputReferenceCount - 1));
}

std::u16string InputReferenceText(int n) { return std::u16string(kInputPrefix) + FromUtf8(std::to_string(n)); }

std::u16string KeyValueText(float v) {
  return IsInputReferenceValue(v) ? InputReferenceText(int(v - kInputReferenceBase)) : Format3(v);
}

float KeyValueFromText(std::u16string_view text, double lo, double hi) {
  // References are tested first and bypass lo..hi, which would otherwise pull them out of their
  // reserved range.
  if (IsInputReferenceText(text)) return kInputReferenceBase + float(InputReferenceIndex(text));
  return float(Clamp(ParseOr(text, 0), lo, hi));
}

double SnapToGrid(double v, double grid, bool towardZero) {
  // Whole thousandths absorb the error of a grid stored as float. With grid 0.05, g is 50: 0.37
  // gives q 7.4 and snaps to 0.35, while -0.39 gives -7.8, hence -0.4 to the nearest or -0.35
  // toward zero.
  const double g = std::round(grid * 1000);
  if (!(g >= 1)) return v;
  const double q = std::round(v * 1000) / g;
  return (towardZero ? std::trunc(q) : std::round(q)) * g / 1000;
}

bool DragValue(const TDragRule& rule, std::u16string_view startText, int d, bool shift, double& v) {
  if (std::abs(d) <= kDragDeadZone) return false;
  // Taking the dead zone off makes the value start moving from its start without a jump: d 30
  // counts as 5, d -30 as -5.
  const int beyond = d > 0 ? d - kDragDeadZone : d + kDragDeadZone;
  v = ParseOr(startText, rule.def) + beyond * rule.scale;
  if (shift) v = SnapToGrid(v, rule.grid, rule.snapTowardZero);
  // Clamping comes after snapping, so a bound that is off the grid can still be reached and
  // snapping cannot leave the range.
  v = Clamp(v, rule.vmin, rule.vmax);
  return true;
}

}  // namespace NumberField
