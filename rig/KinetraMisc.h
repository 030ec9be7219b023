// The rig's chief utility header: enumeration names, the checked binary
// primitives every record is built from, and (through the included headers)
// math and easing. TKinetraMisc is a namespace so that other files can add
// their operations to it.
#pragma once

#include "KinetraTypes.h"
#include "uMemoryStream.h"

#include <cstdint>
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

void WriteInteger(TMemoryStream& ms, int32_t value);
void WriteFloat(TMemoryStream& ms, float value);
void WriteBool(TMemoryStream& ms, bool b);
void WriteWord(TMemoryStream& ms, uint16_t value);
void WriteString(TMemoryStream& ms, std::u16string_view s);
void WriteStringList(TMemoryStream& ms, const TStringList& sl);
void WriteHead(TMemoryStream& ms, std::u16string_view s);

int32_t ReadInteger(TMemoryStream& ms, int32_t min_, int32_t max_, bool round_, bool checkspecial = false);
float ReadFloat(TMemoryStream& ms, float min_, float max_, bool round_, bool checkspecial);
bool ReadBool(TMemoryStream& ms);
uint16_t ReadWord(TMemoryStream& ms, uint16_t max_);
std::u16string ReadString(TMemoryStream& ms, uint16_t max_);
void ReadStringList(TMemoryStream& ms, TStringList& sl);
void ReadHead(TMemoryStream& ms, std::u16string_view s);

EasingMode ReadEasing(TMemoryStream& ms);
SplineKind ReadSpline(TMemoryStream& ms);
RotateOrder ReadRotateOrder(TMemoryStream& ms);

// Skip blocks: a length-prefixed block a reader may leave early or skip whole.
size_t WriteSkipBegin(TMemoryStream& ms);
void WriteSkipEnd(TMemoryStream& ms, size_t pos_);
int64_t ReadSkipBegin(TMemoryStream& ms);
void JumpSkipEnd(TMemoryStream& ms, int64_t pos_);

int32_t GetStringHash(std::u16string_view s);
bool IsInputValue(float f);
// The input slot of an input-value reference (only meaningful when IsInputValue).
int32_t InputValueSlot(float f);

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
