/*
 * Checked binary transfer for the rig's records: strings, lists, skip blocks and the easing
 * record, plus the name tables for object and layer types. Failed checks leave as EKinetraError
 * carrying a UTF-16 message, and the easing loader turns that into a false result. Code that moves
 * multi-byte values consults the shared HostOrderIsFileOrder flag. Skip blocks work in pairs: the
 * position returned by the begin call must be handed to the matching end call.
 */
#include "KinetraMisc.h"

#include "uUtf.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

// The base class is initialised before fMessage, so ToUtf8 still sees the full text before it is
// moved away.
EKinetraError::EKinetraError(std::u16string message)
    : std::runtime_error(ToUtf8(message)), fMessage(std::move(message)) {}

namespace TKinetraMisc {

bool HostOrderIsFileOrder = true;

namespace {

[[noreturn]] void Fail(std::u16string message) { throw EKinetraError(std::move(message)); }

// Widens char by char, which is correct only for ASCII input such as the digits of a formatted
// number.
std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

struct LayerName {
  LayerType type;
  const char16_t* name;
};

// The position in this table is the numeric ObjectType, so the order must follow the enumeration.
constexpr std::array<const char16_t*, 5> kObjectNames = {u"any", u"spine", u"null", u"camera", u"abmp"};

// Names older files wrote, read besides the written names of the facts table.
constexpr LayerName kLayerAliases[] = {{anlAnimBlend4, u"spine4"}, {anlAnimBlend1, u"spine1"}};

}  // namespace

std::string FloatToText(float v) {
  char buf[64];
  // to_chars writes no terminating zero; the length comes from r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace detail {

void FailCannotRead(const char16_t* reader) { Fail(std::u16string(reader) + u" : can not read stream."); }
void FailIntegerRange(int32_t v) { Fail(u"ReadIntegerFromBinary : out of range : " + Ascii(std::to_string(v))); }
void FailFloatRange(float v) { Fail(u"ReadFloatFromBinary : out of range : " + Ascii(FloatToText(v))); }
void FailWordLength(uint16_t v) { Fail(u"ReadWordFromBinary : out of length : " + Ascii(std::to_string(v))); }
void FailInputValue() { Fail(u"IsInputValue : out of range."); }
void FailHead(std::u16string_view name) { Fail(u"ReadHead : head miss match : " + std::u16string(name)); }
void SwapUnit(void* p, int size) { BitSwap(p, size, 1); }

}  // namespace detail

float CheckStrictFloat(float v, float min_, float max_, bool checkspecial) {
  // A value in the input-slot range bypasses min_ and max_ altogether; only its slot number is
  // checked.
  if (checkspecial && v >= kInputValueBase) {
    if (InputValueSlot(v) >= kInputValueSlots) detail::FailInputValue();
    return v;
  }
  // The lower bound is tested in negated form so that NaN, which fails every comparison, is
  // rejected too.
  if (!(v >= min_) || v > max_) detail::FailFloatRange(v);
  return v;
}

void WriteString(TMemoryStream& ms, std::u16string_view s) {
  // The length travels modulo 65536 and exactly that many units follow; the
  // rig's savers refuse anything the readers would reject before they get here.
  size_t n = s.size() & 0xFFFF;
  WriteWord(ms, static_cast<uint16_t>(n));
  if (n == 0) return;
  uint8_t* p = ms.Extend(n * 2);
  if (HostOrderIsFileOrder) {
    std::memcpy(p, s.data(), n * 2);
  } else {
    for (size_t i = 0; i < n; ++i) StoreUnit(p + 2 * i, static_cast<uint16_t>(s[i]));
  }
}

void WriteStringList(TMemoryStream& ms, const TStringList& sl) {
  WriteInteger(ms, static_cast<int32_t>(sl.size()));
  for (const auto& s : sl) WriteString(ms, s);
}

std::u16string ReadString(TMemoryStream& ms, uint16_t max_) {
  std::u16string s;
  ReadStringInto(ms, max_, s);
  return s;
}

void ReadStringInto(TMemoryStream& ms, uint16_t max_, std::u16string& s) {
  uint16_t n = ReadWord(ms, max_);
  // A string cut short by the end of the data fails like every other reader.
  const uint8_t* p = ms.Peek(n * 2u);
  // Consumes the rest of the data before failing, as ReadUnit does on a short read.
  if (!p) {
    ms.Seek(ms.Position() + ms.Remaining());
    detail::FailCannotRead(u"ReadWordFromBinary");
  }
  // Resizing waits until the data is known to be there, so a failed read leaves the caller's
  // string as it was.
  s.resize(n);
  if (n == 0) return;
  std::memcpy(s.data(), p, n * 2u);
  ms.Seek(ms.Position() + n * 2u);
  if (!HostOrderIsFileOrder) BitSwap(s.data(), 2, n);
}

void ReadStringList(TMemoryStream& ms, TStringList& sl) {
  sl.clear();
  // The count is limited to 65535. The list is already empty by now, and an error in a later
  // string leaves the earlier ones in it.
  int32_t n = ReadInteger(ms, 0, 65535, false, false);
  for (int32_t i = 0; i < n; ++i) sl.push_back(ReadString(ms, kStringLimit));
}

size_t WriteSkipBegin(TMemoryStream& ms) {
  size_t p = ms.Position();
  // Zero is a placeholder that WriteSkipEnd overwrites once the block's length is known.
  WriteInteger(ms, 0);
  return p;
}

void WriteSkipEnd(TMemoryStream& ms, size_t pos_) {
  size_t e = ms.Position();
  ms.Seek(pos_);
  // The length is measured from the prefix itself. With the prefix at 100 and 20 bytes of content,
  // the end is 124 and 24 is stored.
  WriteInteger(ms, static_cast<int32_t>(e - pos_));
  ms.Seek(e);
}

int64_t ReadSkipBegin(TMemoryStream& ms) {
  // Taken before ReadInteger advances the stream, because the stored length counts its own four
  // bytes: 100 + 24 gives 124.
  int64_t p = static_cast<int64_t>(ms.Position());
  return p + ReadInteger(ms, -268435455, 268435455, false, false);
}

void JumpSkipEnd(TMemoryStream& ms, int64_t pos_) {
  // A damaged length may point before the start of the data: stand at 0 then.
  size_t target = pos_ < 0 ? 0 : static_cast<size_t>(pos_);
  if (ms.Position() != target) ms.Seek(target);
}

int32_t InputValueSlot(float f) {
  // Rounds to the nearest slot: an offset of 2.4 from the base gives 2, and 2.5 gives 3.
  double slot = std::floor(static_cast<double>(f) - kInputValueBase + 0.5);
  // NaN also lands here. Both limits are handled before the cast, since converting an out-of-range
  // double to int32_t is undefined.
  if (!(slot > -2147483648.0)) return INT32_MIN;
  return slot >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(slot);
}

bool IsInputValue(float f) {
  // There are three outcomes: ordinary numbers and NaN give false, a valid slot gives true, and a
  // slot past the last one throws.
  if (!(f >= kInputValueBase)) return false;
  if (InputValueSlot(f) < kInputValueSlots) return true;
  Fail(u"IsInputValue : out of range.");
}

void BitSwap(void* buffer, int typesize, size_t count) {
  if (typesize <= 1) return;
  if (typesize != 2 && typesize != 4)
    Fail(u"BitSwap : unsupport bit swap type length : " + Ascii(std::to_string(typesize)));
  auto* p = static_cast<uint8_t*>(buffer);
  // Reverses each unit in place, so 01 02 03 04 becomes 04 03 02 01; a second call restores it.
  for (size_t i = 0; i < count; ++i, p += typesize) std::reverse(p, p + typesize);
}

std::u16string ObjectTypeToString(ObjectType t) {
  if (t < 0 || t >= static_cast<int32_t>(kObjectNames.size())) Fail(u"ObjectTypeToString : detect undefined type.");
  return kObjectNames[t];
}

ObjectType StringToObjectType(std::u16string_view s) {
  for (size_t i = 0; i < kObjectNames.size(); ++i)
    if (s == kObjectNames[i]) return static_cast<ObjectType>(i);
  Fail(u"StringToObjectType : detect undefined type : " + std::u16string(s));
}

std::u16string LayerTypeToString(LayerType t) {
  // An entry without a name in the facts table counts as undefined, just like a code out of range.
  if (t >= 0 && t < kLayerTypeCount && kLayerTypeFacts[t].name) return kLayerTypeFacts[t].name;
  Fail(u"LayerTypeToString : detect undefined type.");
}

LayerType StringToLayerType(std::u16string_view s) {
  for (int t = 0; t < kLayerTypeCount; ++t)
    if (kLayerTypeFacts[t].name && s == kLayerTypeFacts[t].name) return static_cast<LayerType>(t);
  // Aliases are tried after the written names and are accepted on reading only; LayerTypeToString
  // takes its names from the facts table.
  for (const auto& e : kLayerAliases)
    if (s == e.name) return e.type;
  Fail(u"StringToLayerType : detect undefined type : " + std::u16string(s));
}

void EasingValueSaveToBinary(const EasingData& d, TMemoryStream& ms) {
  WriteHead(ms, u"easing");
  WriteInteger(ms, 1);
  WriteBool(ms, d.Done);
  WriteFloat(ms, d.Value);
  // A finished easing stops here at 16 bytes; a running one goes on to 40. The loader branches on
  // the same flag, so both must change together.
  if (d.Done) return;
  WriteFloat(ms, d.PreValue);
  WriteFloat(ms, d.SetValue);
  WriteFloat(ms, d.Duration);
  WriteFloat(ms, d.Beta);
  WriteFloat(ms, static_cast<float>(d.Playtime));
  WriteInteger(ms, d.Mode);
}

bool EasingValueLoadFromBinary(EasingData& d, TMemoryStream& ms) {
  constexpr float kLimit = kRecordIntegerLimit;
  try {
    ReadHead(ms, u"easing");
    // Versions 0 and 1 share one layout, so the number is only range-checked.
    ReadInteger(ms, 0, 1, false, false);
    d.Done = ReadBool(ms);
    if (d.Done) {
      float v = ReadFloat(ms, -kLimit, kLimit, false, false);
      // The short form stores one value, which fills all three. Duration, Beta, Playtime and Mode
      // keep what they held before.
      d.Value = d.PreValue = d.SetValue = v;
      return true;
    }
    d.Value = ReadFloat(ms, -kLimit, kLimit, false, false);
    d.PreValue = ReadFloat(ms, -kLimit, kLimit, false, false);
    d.SetValue = ReadFloat(ms, -kLimit, kLimit, false, false);
    d.Duration = ReadFloat(ms, -kLimit, kLimit, false, false);
    d.Beta = ReadFloat(ms, -kLimit, kLimit, false, false);
    d.Playtime = ReadFloat(ms, -kLimit, kLimit, false, false);
    d.Mode = ReadEasing(ms);
    return true;
  } catch (const EKinetraError&) {
    // Fields read before the error keep their new values, so d may be partly updated when false is
    // returned.
    return false;
  }
}

}  // namespace TKinetraMisc
