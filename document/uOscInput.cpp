/*
 * Turns a UDP datagram into a change of one object's input pair, and builds such datagrams for
 * senders. ReceiveOscInput turns away foreign packets unread, has ParseOscInput decode the others
 * through a bounds-checked reader, then finds the object by name and sets its input. Each call
 * raises exactly one counter, and a packet that fails at any step changes nothing else.
 * EncodeOscInput writes the same layout with helpers that mirror the reader.
 */
#include "uOscInput.h"

#include "uProjectCommon.h"
#include "uUtf.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// A reader that never passes the end: each read says whether it fitted.
class TOscReader {
 public:
  explicit TOscReader(std::span<const uint8_t> b) : fBytes(b) {}

  // A string ends with a zero and is padded with zeros to a multiple of 4.
  bool String(std::string_view& out) {
    const size_t start = fPos;
    size_t end = start;
    while (end < fBytes.size() && fBytes[end] != 0) ++end;
    if (end >= fBytes.size()) return false;
    // Rounds up past at least one zero: the 14 characters of "/kinetra/input" end at 14, and the
    // next field starts at 18 & ~3 = 16.
    const size_t next = (end + 4) & ~size_t(3);
    if (next > fBytes.size()) return false;
    for (size_t i = end; i < next; ++i)
      if (fBytes[i] != 0) return false;
    out = std::string_view(reinterpret_cast<const char*>(fBytes.data() + start), end - start);
    fPos = next;
    return true;
  }

  bool Word(uint32_t& out) {
    // fPos never exceeds the size, so this subtraction cannot wrap around.
    if (fBytes.size() - fPos < 4) return false;
    out = uint32_t(fBytes[fPos]) << 24 | uint32_t(fBytes[fPos + 1]) << 16 | uint32_t(fBytes[fPos + 2]) << 8 |
          uint32_t(fBytes[fPos + 3]);
    fPos += 4;
    return true;
  }

  // An argument of tag 'i' or 'f' as a double.
  bool Number(char tag, double& out) {
    uint32_t w = 0;
    if (!Word(w)) return false;
    if (tag == 'i')
      out = double(int32_t(w));
    else if (tag == 'f')
      out = double(std::bit_cast<float>(w));
    else
      return false;
    return std::isfinite(out);
  }

  bool AtEnd() const { return fPos == fBytes.size(); }

 private:
  std::span<const uint8_t> fBytes;
  size_t fPos = 0;
};

void PutString(std::string& out, std::string_view s) {
  out += s;
  // Adds one to four zeros, so the terminator is there even when the length is a multiple of 4:
  // ",siff" gets three, a four-byte name four.
  out.append(4 - s.size() % 4, '\0');
}

void PutWord(std::string& out, uint32_t w) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((w >> shift) & 0xff);
}

}  // namespace

std::optional<TOscInput> ParseOscInput(std::span<const uint8_t> packet) {
  TOscReader r(packet);
  std::string_view address, tags, object;
  if (!r.String(address) || address != kOscInputAddress) return std::nullopt;
  // The length check makes tags[2] to tags[4] readable below, where Number refuses anything but
  // 'i' or 'f'.
  if (!r.String(tags) || tags.size() != 5 || tags[0] != ',' || tags[1] != 's') return std::nullopt;
  if (!r.String(object) || object.empty() || object.size() > 255) return std::nullopt;
  double pair = 0, x = 0, y = 0;
  if (!r.Number(tags[2], pair) || !r.Number(tags[3], x) || !r.Number(tags[4], y) || !r.AtEnd()) return std::nullopt;
  // 3.0 passes and 3.5 does not, so the conversion to int below loses nothing.
  if (pair != std::floor(pair) || pair < 0 || pair > 15) return std::nullopt;
  // Beyond a float's range a value is not a position any input can take.
  if (std::fabs(x) > 3.0e38 || std::fabs(y) > 3.0e38) return std::nullopt;
  TOscInput m;
  m.Object = FromUtf8(std::string(object));
  m.Pair = int(pair);
  m.X = float(x);
  m.Y = float(y);
  return m;
}

std::string EncodeOscInput(const std::string& object, int pair, float x, float y) {
  std::string out;
  PutString(out, kOscInputAddress);
  PutString(out, ",siff");
  PutString(out, object);
  PutWord(out, uint32_t(int32_t(pair)));
  PutWord(out, std::bit_cast<uint32_t>(x));
  PutWord(out, std::bit_cast<uint32_t>(y));
  return out;
}

void ReceiveOscInput(TProjectFile& f, std::span<const uint8_t> packet, bool loopback, TOscInputCounts& counts) {
  if (!loopback) {
    ++counts.Foreign;
    return;
  }
  const std::optional<TOscInput> m = ParseOscInput(packet);
  TProjectInstance* inst = nullptr;
  // Among objects of the same name the first that has an instance gets the input; outside test
  // mode the search is skipped and the packet counts as dropped.
  if (m && f.PreviewMode() == pmTest)
    for (int i = 0; i < f.Anim().ObjectCount() && !inst; ++i)
      if (f.Anim().Object(i).Name == m->Object) inst = f.GetObjectInstance(i);
  if (!inst) {
    ++counts.Dropped;
    return;
  }
  inst->SetInput(m->Pair, m->X, m->Y);
  ++counts.Applied;
}
