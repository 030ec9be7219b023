// The rig's chief utility header: enumeration names, the checked binary
// primitives every record is built from, and (through the included headers)
// math and easing. TKinetraMisc is a namespace so that other files can add
// their operations to it.
#pragma once

#include "KinetraTypes.h"
#include "uMemoryStream.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The one error type of the rig layer: read errors of the primitives, type
// mismatches of Assign, unsupported types. It carries the exact message.
class EKinetraError : public std::runtime_error {
 public:
  explicit EKinetraError(std::u16string message);
  const std::u16string& Message() const { return fMessage; }

 private:
  std::u16string fMessage;
};

using TStringList = std::vector<std::u16string>;

namespace TKinetraMisc {

// Host byte order equals file order (little-endian). Only when false do the
// writers and readers swap bytes.
extern bool HostOrderIsFileOrder;

// Longest string the record readers accept, and the shorter limit of an
// animation's preview base name.
constexpr uint16_t kStringLimit = 4096;
constexpr uint16_t kShortStringLimit = 256;

constexpr int32_t GetStringHash(std::u16string_view s) {
  uint32_t h = 0;
  size_t n = s.size() < 256 ? s.size() : 256;
  for (size_t i = 0; i < n; ++i) h += static_cast<uint32_t>(s[i]) << (i % 8);
  return static_cast<int32_t>(h);
}

// A chunk name with its hash worked out once, for the record readers and writers.
struct TChunkHead {
  std::u16string_view name;
  int32_t hash;
  constexpr TChunkHead(std::u16string_view n) : name(n), hash(GetStringHash(n)) {}
};

// The primitives are inline: a rig file is millions of them. What a field
// means (bounds, clamping, the error it raises) lives in the Check and Decode
// functions, shared by the stream readers below and by record readers that
// take a run of fixed-size fields straight from the buffer after one length
// check (Peek).
namespace detail {
[[noreturn]] void FailCannotRead(const char16_t* reader);
[[noreturn]] void FailIntegerRange(int32_t v);
[[noreturn]] void FailFloatRange(float v);
[[noreturn]] void FailWordLength(uint16_t v);
[[noreturn]] void FailInputValue();
[[noreturn]] void FailHead(std::u16string_view name);
void SwapUnit(void* p, int size);
}  // namespace detail

template <typename T>
inline T LoadUnit(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  if (!HostOrderIsFileOrder) detail::SwapUnit(&v, sizeof(T));
  return v;
}

template <typename T>
inline void StoreUnit(uint8_t* p, T v) {
  if (!HostOrderIsFileOrder) detail::SwapUnit(&v, sizeof(T));
  std::memcpy(p, &v, sizeof(T));
}

// The input slot of an input-value reference (only meaningful when IsInputValue).
int32_t InputValueSlot(float f);

[[gnu::always_inline]] inline int32_t CheckInteger(int32_t v, int32_t min_, int32_t max_, bool round_) {
  if (round_) {
    v = v < min_ ? min_ : v;
    return v > max_ ? max_ : v;
  }
  if (v < min_ || v > max_) detail::FailIntegerRange(v);
  return v;
}

// Floats read without clamping are rare on the per-key path: kept out of line.
float CheckStrictFloat(float v, float min_, float max_, bool checkspecial);

[[gnu::always_inline]] inline float CheckFloat(float v, float min_, float max_, bool round_, bool checkspecial) {
  if (!round_) return CheckStrictFloat(v, min_, max_, checkspecial);
  if (v >= kInputValueBase && checkspecial) {
    constexpr float kLastSlot = kInputValueBase + (kInputValueSlots - 1);
    v = v > min_ ? v : min_;
    return v >= kLastSlot ? kLastSlot : v;
  }
  v = v > min_ ? v : min_;
  return v < max_ ? v : max_;
}

// Stored easing and spline codes 0 to 255; out-of-range codes fold onto the last one of their band.
inline EasingMode DecodeEasing(int32_t stored) {
  int32_t c = CheckInteger(stored, 0, 255, false);
  if (c < 128) return c < 25 ? c : 25;
  return c < 135 ? c : 135;
}
inline SplineKind DecodeSpline(int32_t stored) {
  int32_t c = CheckInteger(stored, 0, 255, false);
  if (c < 128) return c < 3 ? c : 3;
  return c < 135 ? c : 135;
}
// Code 7 lies outside the enumeration on purpose: it applies no rotation.
inline RotateOrder DecodeRotateOrder(int32_t stored) {
  return static_cast<RotateOrder>(CheckInteger(stored, 0, 7, true));
}
inline bool DecodeBool(int32_t stored) { return CheckInteger(stored, 0, 1, false) == 1; }

template <typename T>
inline T ReadUnit(TMemoryStream& ms, const char16_t* reader) {
  if (const uint8_t* p = ms.Peek(sizeof(T))) {
    ms.Seek(ms.Position() + sizeof(T));
    return LoadUnit<T>(p);
  }
  ms.Seek(ms.Position() + ms.Remaining());  // a short read still consumes what was there
  detail::FailCannotRead(reader);
}

inline void WriteInteger(TMemoryStream& ms, int32_t value) { StoreUnit(ms.Extend(4), value); }
inline void WriteFloat(TMemoryStream& ms, float value) { StoreUnit(ms.Extend(4), value); }
inline void WriteBool(TMemoryStream& ms, bool b) { WriteInteger(ms, b ? 1 : 0); }
inline void WriteWord(TMemoryStream& ms, uint16_t value) { StoreUnit(ms.Extend(2), value); }
void WriteString(TMemoryStream& ms, std::u16string_view s);
void WriteStringList(TMemoryStream& ms, const TStringList& sl);
inline void WriteHead(TMemoryStream& ms, const TChunkHead& h) { WriteInteger(ms, h.hash); }
inline void WriteHead(TMemoryStream& ms, std::u16string_view s) { WriteInteger(ms, GetStringHash(s)); }

inline int32_t ReadInteger(TMemoryStream& ms, int32_t min_, int32_t max_, bool round_, bool = false) {
  return CheckInteger(ReadUnit<int32_t>(ms, u"ReadIntegerFromBinary"), min_, max_, round_);
}
inline float ReadFloat(TMemoryStream& ms, float min_, float max_, bool round_, bool checkspecial) {
  return CheckFloat(ReadUnit<float>(ms, u"ReadFloatFromBinary"), min_, max_, round_, checkspecial);
}
inline bool ReadBool(TMemoryStream& ms) { return DecodeBool(ReadUnit<int32_t>(ms, u"ReadIntegerFromBinary")); }
inline uint16_t ReadWord(TMemoryStream& ms, uint16_t max_) {
  uint16_t v = ReadUnit<uint16_t>(ms, u"ReadWordFromBinary");
  if (v > max_) detail::FailWordLength(v);
  return v;
}
std::u16string ReadString(TMemoryStream& ms, uint16_t max_);
// Reads a String into `s`, reusing its storage.
void ReadStringInto(TMemoryStream& ms, uint16_t max_, std::u16string& s);
void ReadStringList(TMemoryStream& ms, TStringList& sl);
inline void ReadHead(TMemoryStream& ms, const TChunkHead& h) {
  if (ReadInteger(ms, -kRecordIntegerLimit, kRecordIntegerLimit, false, false) != h.hash) detail::FailHead(h.name);
}
inline void ReadHead(TMemoryStream& ms, std::u16string_view s) { ReadHead(ms, TChunkHead(s)); }

inline EasingMode ReadEasing(TMemoryStream& ms) {
  return DecodeEasing(ReadUnit<int32_t>(ms, u"ReadIntegerFromBinary"));
}
inline SplineKind ReadSpline(TMemoryStream& ms) {
  return DecodeSpline(ReadUnit<int32_t>(ms, u"ReadIntegerFromBinary"));
}
inline RotateOrder ReadRotateOrder(TMemoryStream& ms) {
  return DecodeRotateOrder(ReadUnit<int32_t>(ms, u"ReadIntegerFromBinary"));
}

// Skip blocks: a length-prefixed block a reader may leave early or skip whole.
size_t WriteSkipBegin(TMemoryStream& ms);
void WriteSkipEnd(TMemoryStream& ms, size_t pos_);
int64_t ReadSkipBegin(TMemoryStream& ms);
void JumpSkipEnd(TMemoryStream& ms, int64_t pos_);

bool IsInputValue(float f);

void BitSwap(void* buffer, int typesize, size_t count);

std::u16string ObjectTypeToString(ObjectType t);
ObjectType StringToObjectType(std::u16string_view s);
std::u16string LayerTypeToString(LayerType t);
LayerType StringToLayerType(std::u16string_view s);

void EasingValueSaveToBinary(const EasingData& d, TMemoryStream& ms);
bool EasingValueLoadFromBinary(EasingData& d, TMemoryStream& ms);

// Shortest decimal text of a float, as the read errors print it.
std::string FloatToText(float v);

}  // namespace TKinetraMisc

#include "KinetraMath.h"
#include "KinetraEasing.h"
