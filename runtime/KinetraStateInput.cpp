// Input values of one object and the input-definition text that names them.
#include "KinetraEasing.h"
#include "KinetraState.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

using namespace TKinetraMisc;

namespace {

// The definition text is ASCII in practice; anything outside it cannot be
// part of a number, so it simply fails to parse.
bool ToAscii(std::u16string_view s, std::string& out) {
  out.clear();
  for (char16_t c : s) {
    if (c > 0x7F) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

// The whole text has to be a number: a blank, a leading plus, trailing characters or a value too
// large for int all give def, so "12x" never passes as 12.
int ParseInt(std::u16string_view s, int def) {
  std::string a;
  if (!ToAscii(s, a) || a.empty()) return def;
  int v = 0;
  auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), v);
  return ec == std::errc() && end == a.data() + a.size() ? v : def;
}

float ParseFloat(std::u16string_view s, float def) {
  std::string a;
  if (!ToAscii(s, a) || a.empty()) return def;
  float v = 0;
  auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), v);
  // from_chars also accepts the words "inf" and "nan", so the finite test keeps them out; a NaN
  // would pass through std::clamp unchanged.
  if (ec != std::errc() || end != a.data() + a.size() || !std::isfinite(v)) return def;
  return v;
}

// Keeps a definition below 65536, from where SlotOf takes a value as a slot reference: 65540
// becomes 65535 instead of meaning slot 4.
float ClampDefinition(float v) { return std::clamp(v, -65535.0f, 65535.0f); }

}  // namespace

TKinetraStateInput::TKinetraStateInput(TKinetraObject* o, int valuelength) : fObjectData(o) {
  SetValueCount(valuelength);
  Clear();
}

void TKinetraStateInput::Clear() {
  // Only the pointer is dropped, the renderer is not deleted here. Defaults, scales and names
  // survive, so SetDefaults still works afterwards.
  Renderer = nullptr;
  for (EasingData& d : Values) EasingValueClear(d);
}

void TKinetraStateInput::SetValueCount(int n) {
  n = std::max(n, 0);
  // An unchanged count keeps values and definitions; any other count resets all four lists, after
  // which SetupDefault has to run again.
  if (n == fValueCount) return;
  fValueCount = n;
  Values.assign(n, EasingData{});
  for (EasingData& d : Values) EasingValueClear(d);
  DefaultValues.assign(n, 0.0f);
  DefaultScales.assign(n, 1.0f);
  ValueNames.assign(n, std::u16string());
}

ObjectType TKinetraStateInput::GetObjectType() const {
  return fObjectData ? fObjectData->GetObjectType() : anoAny;
}

float TKinetraStateInput::GetValue(int index) const {
  return index >= 0 && index < fValueCount ? Values[index].Value : 0.0f;
}

void TKinetraStateInput::SetValue(int index, EasingMode mode, float value, float duration,
                                  float beta) {
  if (index < 0 || index >= fValueCount) return;
  EasingValueEase(Values[index], mode, value, duration, beta);
}

void TKinetraStateInput::SetDefaults(EasingMode mode, float duration, float beta) {
  for (int i = 0; i < fValueCount; ++i) SetValue(i, mode, DefaultValues[i], duration, beta);
}

void TKinetraStateInput::SetupDefault(const TKinetraObject* reserveobj) {
  if (!reserveobj) return;
  // Each line describes one x/y pair: "no:2,name:Eye,defx:0.5" sets slots 4 and 5 to defaults 0.5
  // and 0, scale 1, and names both "Eye".
  for (const std::u16string& line : reserveobj->InputPanelField()) {
    std::u16string_view no, name, defx, defy, scale;
    bool hasNo = false, hasDefx = false, hasDefy = false, hasScale = false;
    std::u16string_view rest(line);
    while (!rest.empty()) {
      size_t comma = rest.find(u',');
      std::u16string_view item = rest.substr(0, comma);
      // The npos test ends the loop on the last item; npos + 1 would wrap to 0 and yield the same
      // text forever.
      rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma + 1);
      size_t colon = item.find(u':');
      if (colon == std::u16string_view::npos) continue;
      std::u16string_view key = item.substr(0, colon);
      // Only the first colon separates, so a value may hold further colons, but a comma always
      // ends it. Keys must match exactly, blanks included, and a repeated key takes its last
      // value.
      std::u16string_view value = item.substr(colon + 1, 4096);
      if (key == u"no" || key == u"index") no = value, hasNo = true;
      else if (key == u"name") name = value;
      else if (key == u"defx") defx = value, hasDefx = true;
      else if (key == u"defy") defy = value, hasDefy = true;
      else if (key == u"scale" || key == u"range") scale = value, hasScale = true;
    }
    // A missing or unreadable number becomes -1, which drops the line below.
    const int n = hasNo ? ParseInt(no, -1) : -1;
    const float dx = ClampDefinition(hasDefx ? ParseFloat(defx, 0) : 0);
    const float dy = ClampDefinition(hasDefy ? ParseFloat(defy, 0) : 0);
    const float sc = ClampDefinition(hasScale ? ParseFloat(scale, 1) : 1);
    // 2n + 1 computed wide: a huge pair number must not wrap into range.
    if (n < 0 || 2LL * n + 1 >= fValueCount) continue;
    DefaultValues[2 * n] = dx;
    DefaultValues[2 * n + 1] = dy;
    DefaultScales[2 * n] = DefaultScales[2 * n + 1] = sc;
    // A later line for the same pair replaces everything, including fields it leaves out. The copy
    // is needed because name only views the line's text.
    ValueNames[2 * n] = ValueNames[2 * n + 1] = std::u16string(name);
  }
}

void TKinetraStateInput::Update(double deltatime) {
  for (EasingData& d : Values) EasingValueUpdate(d, deltatime);
  // The slots keep gliding even while the renderer is skipped for being disabled.
  if (Renderer && Renderer->RendererInheritedEnable) Renderer->Update(deltatime, deltatime);
}
