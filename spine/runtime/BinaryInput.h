// The byte input of the binary skeleton reader.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "SkeletonReading.h"

namespace kspine::detail {

using OptString = std::optional<std::string>;

// Out of line so that the checks of every byte read stay small enough to inline.
[[noreturn]] void FailEnded();
[[noreturn]] void FailCount(const char* what);
[[noreturn]] void FailIndex(const char* what, uint32_t index);

// Forced: the reader is one large class, and the compiler's own choice leaves these
// calls, made for nearly every byte, out of line.
#define KSPINE_INPUT_INLINE [[gnu::always_inline]] inline

// Big-endian input that refuses to read past its end; counts are checked against the
// bytes that remain before anything is sized by them.
class Input {
 public:
  Input(const uint8_t* data, size_t length) : begin_(data), p_(data), end_(data + length) {}

  size_t Offset() const { return size_t(p_ - begin_); }
  size_t Remaining() const { return size_t(end_ - p_); }

  KSPINE_INPUT_INLINE void Need(size_t n) const {
    if (Remaining() < n) [[unlikely]]
      FailEnded();
  }

  KSPINE_INPUT_INLINE uint8_t Byte() {
    Need(1);
    return *p_++;
  }
  KSPINE_INPUT_INLINE int8_t Sbyte() { return int8_t(Byte()); }
  KSPINE_INPUT_INLINE bool Boolean() { return Byte() != 0; }

  KSPINE_INPUT_INLINE int32_t Int32() {
    Need(4);
    const uint32_t v = Big32(p_);
    p_ += 4;
    return int32_t(v);
  }

  KSPINE_INPUT_INLINE float Real() { return CheckFinite(std::bit_cast<float>(Int32()), "the binary data"); }

  // `n` numbers under one end check (the four of a bezier, read for every curve value).
  void Reals(float* out, size_t n) {
    Need(n * 4);
    for (size_t i = 0; i < n; ++i, p_ += 4) out[i] = CheckFinite(std::bit_cast<float>(Big32(p_)), "the binary data");
  }

  KSPINE_INPUT_INLINE uint32_t Varint() {
    uint32_t result = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      const uint8_t b = Byte();
      result |= uint32_t(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    return result;
  }

  KSPINE_INPUT_INLINE int32_t SignedVarint() {
    const uint32_t u = Varint();
    return int32_t((u >> 1) ^ (0u - (u & 1)));
  }

  // A count of elements that take at least `minBytes` each.
  KSPINE_INPUT_INLINE size_t Count(size_t minBytes, const char* what) {
    const uint32_t n = Varint();
    if (n > Remaining() / (minBytes ? minBytes : 1)) [[unlikely]]
      FailCount(what);
    return n;
  }

  // An index below `limit`.
  KSPINE_INPUT_INLINE int Index(size_t limit, const char* what) {
    const uint32_t n = Varint();
    if (n >= limit) [[unlikely]]
      FailIndex(what, n);
    return int(n);
  }

  OptString String() {
    const uint32_t n = Varint();
    if (n == 0) return std::nullopt;
    Need(n - 1);
    std::string s(reinterpret_cast<const char*>(p_), n - 1);
    p_ += n - 1;
    return s;
  }

  Color ReadColor() {
    Need(4);
    Color c{p_[0] / 255.0f, p_[1] / 255.0f, p_[2] / 255.0f, p_[3] / 255.0f};
    p_ += 4;
    return c;
  }

  void Skip(size_t n) {
    Need(n);
    p_ += n;
  }

 private:
  static uint32_t Big32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
  }

  const uint8_t* begin_;
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace kspine::detail

#undef KSPINE_INPUT_INLINE
