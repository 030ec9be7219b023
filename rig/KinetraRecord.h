// The record codec shared by the rig model's readers and writers: checked
// runs of fixed-size fields, chunk heads, vectors and file names. Internal to
// rig/: the other layers read and write rigs through the model.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "KinetraMisc.h"

namespace KinetraRecord {

using namespace TKinetraMisc;

inline constexpr float kRange = 65535.0f;
inline constexpr int32_t kMaxFrame = kRecordIntegerLimit;
inline constexpr char kMagic[8] = {'k', 'i', 'n', 'e', 't', 'r', 'a', '\0'};

[[noreturn]] inline void Raise(const char16_t* message) { throw EKinetraError(message); }

inline std::u16string Num(long long v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

inline std::u16string Text(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// --- fixed-size field runs. A record's numbers are read either straight from
// the buffer after one length check for the whole run (BufferFields) or, near
// the end of the data, field by field through the stream (StreamFields); both
// decode and check each field alike, so values, errors and the position after
// a failure are the same on either path.

struct StreamFields {
  TMemoryStream& ms;
  int32_t Integer(int32_t min_, int32_t max_, bool round_) { return ReadInteger(ms, min_, max_, round_); }
  float Float(float min_, float max_, bool round_, bool refs) { return ReadFloat(ms, min_, max_, round_, refs); }
  bool Bool() { return ReadBool(ms); }
  EasingMode Easing() { return ReadEasing(ms); }
  SplineKind Spline() { return ReadSpline(ms); }
  RotateOrder Rotation() { return ReadRotateOrder(ms); }
  void Head(const TChunkHead& h) { ReadHead(ms, h); }
};

class BufferFields {
 public:
  BufferFields(TMemoryStream& ms, const uint8_t* p, size_t size) : fMs(ms), fStart(p), fNext(p), fEnd(p + size) {}
  // Also when a field fails: the stream then stands just past that field.
  // Inlined, so that a reader's place stays in a register between its fields.
  [[gnu::always_inline]] ~BufferFields() {
    if (fNext > fEnd) std::abort();  // a reader took more than the run it checked for
    fMs.Seek(fMs.Position() + static_cast<size_t>(fNext - fStart));
  }
  BufferFields(const BufferFields&) = delete;
  BufferFields& operator=(const BufferFields&) = delete;

  [[gnu::always_inline]] int32_t Integer(int32_t min_, int32_t max_, bool round_) {
    return CheckInteger(Int(), min_, max_, round_);
  }
  [[gnu::always_inline]] float Float(float min_, float max_, bool round_, bool refs) {
    float v = LoadUnit<float>(fNext);
    fNext += 4;
    return CheckFloat(v, min_, max_, round_, refs);
  }
  [[gnu::always_inline]] bool Bool() { return DecodeBool(Int()); }
  [[gnu::always_inline]] EasingMode Easing() { return DecodeEasing(Int()); }
  [[gnu::always_inline]] SplineKind Spline() { return DecodeSpline(Int()); }
  [[gnu::always_inline]] RotateOrder Rotation() { return DecodeRotateOrder(Int()); }
  void Head(const TChunkHead& h) {
    if (CheckInteger(Int(), -kRecordIntegerLimit, kRecordIntegerLimit, false) != h.hash) detail::FailHead(h.name);
  }

 private:
  TMemoryStream& fMs;
  const uint8_t* fStart;
  const uint8_t* fNext;
  const uint8_t* fEnd;

  [[gnu::always_inline]] int32_t Int() {
    int32_t v = LoadUnit<int32_t>(fNext);
    fNext += 4;
    return v;
  }
};

// Reads a run of at most `size` bytes of fixed-size fields with read(fields).
template <typename Read>
[[gnu::always_inline]] inline void ReadFields(TMemoryStream& ms, size_t size, Read&& read) {
  if (const uint8_t* p = ms.Peek(size)) {
    BufferFields fields(ms, p, size);
    read(fields);
  } else {
    StreamFields fields{ms};
    read(fields);
  }
}

template <typename Fields>
[[gnu::always_inline]] inline Vector3 ReadVector(Fields& f, float min_, float max_, bool round_, bool refs) {
  Vector3 v;
  v.x = f.Float(min_, max_, round_, refs);
  v.y = f.Float(min_, max_, round_, refs);
  v.z = f.Float(min_, max_, round_, refs);
  return v;
}

// Writes a run of exactly `size` bytes of fixed-size fields into room made once.
class FieldWriter {
 public:
  FieldWriter(TMemoryStream& ms, size_t size) : fNext(ms.Extend(size)), fEnd(fNext + size) {}
  // Inlined, as ~BufferFields is.
  [[gnu::always_inline]] ~FieldWriter() {
    if (fNext != fEnd) std::abort();  // the fields written do not fill the room made for them
  }
  FieldWriter(const FieldWriter&) = delete;
  FieldWriter& operator=(const FieldWriter&) = delete;
  FieldWriter& Integer(int32_t v) {
    StoreUnit(fNext, v);
    fNext += 4;
    return *this;
  }
  FieldWriter& Float(float v) {
    StoreUnit(fNext, v);
    fNext += 4;
    return *this;
  }
  FieldWriter& Bool(bool b) { return Integer(b ? 1 : 0); }
  FieldWriter& Head(const TChunkHead& h) { return Integer(h.hash); }
  FieldWriter& Vector(const Vector3& v) { return Float(v.x).Float(v.y).Float(v.z); }

 private:
  uint8_t* fNext;
  uint8_t* fEnd;
};

inline constexpr TChunkHead kKeyHead{u"key"};
inline constexpr TChunkHead kAnimBlendHead{u"animblend4key"};
inline constexpr TChunkHead kSeekBlendHead{u"seekblend4key"};
inline constexpr TChunkHead kTransformHead{u"transformkey"};
inline constexpr TChunkHead kEventHead{u"eventkey"};
inline constexpr TChunkHead kPriorityHead{u"prioritykey"};
inline constexpr TChunkHead kStateHead{u"statekey"};
inline constexpr TChunkHead kPhysicsForceHead{u"physicsforcekey"};

inline void WriteVector(TMemoryStream& ms, const Vector3& v) {
  WriteFloat(ms, v.x);
  WriteFloat(ms, v.y);
  WriteFloat(ms, v.z);
}

inline Vector3 ReadVector(TMemoryStream& ms, float min_, float max_, bool checkspecial) {
  StreamFields f{ms};
  return ReadVector(f, min_, max_, true, checkspecial);
}

// File names travel with "/" and stay "/" in memory, whatever separator the
// writer of an older file used.
inline std::u16string FileNameOut(std::u16string s) {
  std::replace(s.begin(), s.end(), u'\\', u'/');
  return s;
}

}  // namespace KinetraRecord
