/*
 * Turns the settings text of a physics object into plain structs and copies those into a live
 * group. Value finds the line for a key, Number and Mask interpret its text, and the Read
 * functions combine these with a default and bounds per key. Bad text therefore never raises an
 * error but falls back to the default. ApplyTo then writes the result into a group; Enable is not
 * passed on there, so the caller has to act on it.
 */
#include "KinetraPhysicsSettings.h"

#include "uMisc.h"

#include <charconv>
#include <cmath>

namespace {

// The text after "=" of the first line named prefix + key, or "" when none.
std::u16string_view Value(const std::vector<std::u16string>& setting, std::u16string_view prefix,
                          std::u16string_view key) {
  // The result is a view into the line itself, valid only while the list is left unchanged. A
  // first match with nothing after "=" ends the search too, so a later line with the same name is
  // not consulted.
  for (const std::u16string& line : setting) {
    const size_t eq = line.find(u'=');
    // Comparing lengths first keeps both substr calls below in range and rules out names that
    // merely begin alike.
    if (eq == std::u16string::npos || eq != prefix.size() + key.size()) continue;
    const std::u16string_view name(line.data(), eq);
    if (SameTextIgnoreCase(name.substr(0, prefix.size()), prefix) &&
        SameTextIgnoreCase(name.substr(prefix.size()), key))
      return std::u16string_view(line).substr(eq + 1);
  }
  return {};
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Item `index` of the comma-separated numbers in `text`, read as a double and
// held within [lo, hi]; `def` when it is missing or does not read as a finite
// number.
double Number(std::u16string_view text, size_t index, double def, double lo, double hi) {
  // Drops one item per comma. For "0,-1", index 2 runs out of commas and gives the default.
  for (size_t i = 0; i < index; ++i) {
    const size_t comma = text.find(u',');
    if (comma == std::u16string_view::npos) return def;
    text.remove_prefix(comma + 1);
  }
  text = text.substr(0, text.find(u','));
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // Also guards the 64-byte buffer below.
  if (text.empty() || text.size() > 64) return def;
  char buf[64];
  for (size_t i = 0; i < text.size(); ++i) {
    // Narrowing a wider character could turn it into a digit by accident, so the item is refused.
    if (text[i] > 0x7F) return def;
    buf[i] = static_cast<char>(text[i]);
  }
  const char* b = buf;
  const char* e = buf + text.size();
  if (*b == '+') ++b;
  double v = 0;
  auto [end, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || end != e || !std::isfinite(v)) return def;
  // An out-of-range number is pulled to the nearest bound, not replaced by the default: .k=20000
  // gives 10000, .k=0 gives 0.1.
  return v < lo ? lo : v > hi ? hi : v;
}

double Number(const std::vector<std::u16string>& setting, std::u16string_view prefix, std::u16string_view key,
              double def, double lo, double hi) {
  return Number(Value(setting, prefix, key), 0, def, lo, hi);
}

bool Enabled(const std::vector<std::u16string>& setting, std::u16string_view prefix) {
  // Compared exactly: "False" does not disable.
  return Value(setting, prefix, u".enable") != u"false";
}

// Bit 1 is x, 2 is y and 4 is z, the bits TPhysicsSpringElement::Update tests: "xz" gives 5. Only
// lower-case letters count.
int Mask(const std::vector<std::u16string>& setting, std::u16string_view prefix, std::u16string_view key) {
  std::u16string_view text = Value(setting, prefix, key);
  if (text.empty()) text = u"xyz";
  if (text == u"none") return 0;
  return (text.find(u'x') != text.npos ? 1 : 0) | (text.find(u'y') != text.npos ? 2 : 0) |
         (text.find(u'z') != text.npos ? 4 : 0);
}

void ReadCommon(TPhysicsCommonSettings& p, const std::vector<std::u16string>& setting, std::u16string_view prefix) {
  p.Enable = Enabled(setting, prefix);
  p.K = Number(setting, prefix, u".k", 100, 0.1, 10000);
  p.Damping = Number(setting, prefix, u".damping", 10, 0.1, 10000);
  p.Mass = Number(setting, prefix, u".mass", 1, 0.001, 1000);
  p.LimitVelocity = Number(setting, prefix, u".limitvelocity", 1000, 1, 65535);
}

}  // namespace

TPhysicsSpringSettings TPhysicsSpringSettings::Read(const std::vector<std::u16string>& setting,
                                                    std::u16string_view prefix) {
  TPhysicsSpringSettings s;
  ReadCommon(s, setting, prefix);
  const std::u16string_view mode = Value(setting, prefix, u".mode");
  s.Mode = mode.empty() || mode == u"bone" ? gsmBone
           : mode == u"strbone"            ? gsmStrBone
           : mode == u"point"              ? gsmPoint
                                           : gsmStrPoint;
  s.Gravity = Number(setting, prefix, u".gravity", 0, 0, 1000000);
  const std::u16string_view gv = Value(setting, prefix, u".gravityvector");
  // Each component has its own default, so "3,4" reads as (3, 4, 0) and becomes (0.6, 0.8, 0).
  TPhysicsVector3 v{Number(gv, 0, 0, -1000, 1000), Number(gv, 1, -1, -1000, 1000), Number(gv, 2, 0, -1000, 1000)};
  const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A vector too short to have a direction is kept as it is, which avoids dividing by zero.
  if (length >= 0.00001) v = {v.x / length, v.y / length, v.z / length};
  s.GravityVector = v;
  const std::u16string_view angle = Value(setting, prefix, u".limitangle");
  // The lower limit cannot exceed 0 nor the upper fall below it, so the bounds never cross and the
  // rest direction stays allowed. The defaults lie beyond a full turn, which switches the limit
  // off.
  s.LimitAngleMin = Number(angle, 0, -255, -255, 0);
  s.LimitAngleMax = Number(angle, 1, 255, 0, 255);
  s.LimitMove = Number(setting, prefix, u".limitmove", 255, 0, 255);
  s.Alpha = Number(setting, prefix, u".alpha", 1, 0, 1);
  s.Force = Number(setting, prefix, u".force", 1, -10, 10);
  s.Wiggle = Number(setting, prefix, u".wiggle", 0, 0, 1);
  s.ForceRotate = Number(setting, prefix, u".forcerotate", 1, 0, 10);
  return s;
}

void TPhysicsSpringSettings::ApplyTo(TPhysicsGroupSpringBone& g) const {
  g.SetMode(Mode);
  // Copies just the shared base part: K, Damping, Mass and LimitVelocity.
  static_cast<TPhysicsSpringParams&>(g) = *this;
  g.Gravity = Gravity;
  g.GravityVector = GravityVector;
  g.LimitAngleMin = LimitAngleMin;
  g.LimitAngleMax = LimitAngleMax;
  g.LimitMoveRatio = LimitMove;
  g.Alpha = Alpha;
  g.ForceRatio = Force;
  g.ForceWiggle = Wiggle;
  g.ForceRotateRatio = ForceRotate;
}

TPhysicsElementSettings TPhysicsElementSettings::Read(const std::vector<std::u16string>& setting,
                                                      std::u16string_view prefix) {
  TPhysicsElementSettings s;
  ReadCommon(s, setting, prefix);
  s.MaskPos = Mask(setting, prefix, u".maskpos");
  s.MaskScale = Mask(setting, prefix, u".maskscale");
  s.MaskRot = Mask(setting, prefix, u".maskrot");
  // Up to 2 here: above 1 the shown swing is larger than the simulated one.
  s.Alpha = Number(setting, prefix, u".alpha", 1, 0, 2);
  return s;
}

void TPhysicsElementSettings::ApplyTo(TPhysicsGroupElementBone& g) const {
  static_cast<TPhysicsSpringParams&>(g) = *this;
  g.SpringPosition().Mask = MaskPos;
  g.SpringScale().Mask = MaskScale;
  g.SpringRotate().Mask = MaskRot;
  for (TPhysicsSpringElement* s : {&g.SpringPosition(), &g.SpringScale(), &g.SpringRotate()}) s->Alpha = Alpha;
}
