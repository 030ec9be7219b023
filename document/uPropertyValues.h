// Number fields of the editor: their value definitions (default, drag scale,
// snap grid, bounds, page step) read from a name=value list such as
// "property_values.txt", the vertical-drag arithmetic they share, and the
// "*input:n" text that binds a key value to a runtime input instead of a number.
// Widget-free so that the command-line tool and the tests reach the same rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One field's definition. A fresh one is all zeros: dragging then changes
// nothing and every value clamps to 0.
struct TValueDefinition {
  float def = 0;
  float scale = 0;  // value change per pixel of vertical drag
  float grid = 0;   // snap step with Shift; 0 does not snap
  float vmin = 0;
  float vmax = 0;
  float page = 0;  // page step of the value dialog's slider
};

// The lines of a definition file: "ControlName=tag:number,tag:number,...".
// A control without its own line uses the line "default". Tags (def, scale,
// grid, min, max, page) compare ignoring case; items without ":" and unknown
// tags are ignored; a number that does not parse gives 1 for max and page and
// 0 otherwise. Names compare ignoring case.
class TPropertyValueList {
 public:
  void Clear() { fLines.clear(); }
  void SetLines(std::vector<std::u16string> lines) { fLines = std::move(lines); }
  const std::vector<std::u16string>& Lines() const { return fLines; }
  // Replaces the list with the file's lines; false with the reason (list
  // emptied) when the file cannot be read.
  bool LoadFromFile(const std::string& path, std::string& reason);

  // The value text of `name`'s own line, else of "default", else "".
  std::u16string ValueText(std::u16string_view name) const;
  // Overwrites the members of `d` whose tags `name`'s line (or "default")
  // carries; absent tags leave `d` as it was.
  void ApplyTo(std::u16string_view name, TValueDefinition& d) const;
  TValueDefinition Definition(std::u16string_view name) const {
    TValueDefinition d;
    ApplyTo(name, d);
    return d;
  }

 private:
  const std::u16string* Find(std::u16string_view name) const;
  std::vector<std::u16string> fLines;
};

// The text without leading and trailing blanks and control characters.
std::u16string_view Trimmed(std::u16string_view s);

namespace NumberField {

// The whole text (blanks at both ends allowed) as a finite number; false for
// letters, "nan", "inf" and values beyond double range. Callers clamp before
// storing a Single, so a huge but finite number still counts.
bool TryParse(std::u16string_view text, double& v);
double ParseOr(std::u16string_view text, double fallback);

// Bounds that never invert: a definition whose min lies above its max pins
// every value to min instead of failing.
double Clamp(double v, double lo, double hi);

// "%.3f", the form every number field shows.
std::u16string Format3(double v);

// Key values 65536 + n (n = 0..31) refer to runtime input n; their field text
// is "*input:" + n.
constexpr float kInputReferenceBase = 65536.0f;
constexpr int kInputReferenceCount = 32;
bool IsInputReferenceText(std::u16string_view text);
bool IsInputReferenceValue(float v);
// n of "*input:n"; letters give 0, values above 31 give 31, below 0 give 0.
int InputReferenceIndex(std::u16string_view text);
std::u16string InputReferenceText(int n);
// What a key field shows for a stored value: "*input:n" or "%.3f".
std::u16string KeyValueText(float v);
// A key field's text as a stored value: a reference becomes 65536 + n, a number
// is clamped to lo..hi, anything else becomes 0 clamped to lo..hi.
float KeyValueFromText(std::u16string_view text, double lo, double hi);

// Snaps v to a multiple of grid, counting in thousandths: to the nearest
// multiple, or toward zero. A grid below a thousandth leaves v alone.
double SnapToGrid(double v, double grid, bool towardZero = false);

// The vertical-drag rule of a number field. d is press y minus current y
// (upwards positive). Within the 25-pixel dead zone there is no new value;
// beyond it the start value (or def when the start text is not a number) moves
// by (|d| - 25) x scale in d's direction, snaps to the grid when asked, and is
// clamped to vmin..vmax.
struct TDragRule {
  double def = 0, scale = 0, grid = 0, vmin = 0, vmax = 0;
  bool snapTowardZero = false;  // the physics dialog's grid snaps toward zero
  static TDragRule From(const TValueDefinition& d, bool towardZero = false) {
    return {d.def, d.scale, d.grid, d.vmin, d.vmax, towardZero};
  }
};
constexpr int kDragDeadZone = 25;
bool DragValue(const TDragRule& rule, std::u16string_view startText, int d, bool shift, double& v);

}  // namespace NumberField
