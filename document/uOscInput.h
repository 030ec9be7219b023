// The live input link's wire format: one OSC message a UDP datagram,
// "/kinetra/input" with the object's name, the input pair's number and its x
// and y. Packets come from other programs, so nothing in them is trusted:
// every length and offset is checked against the packet before it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

class TProjectFile;

inline constexpr const char* kOscInputAddress = "/kinetra/input";

struct TOscInput {
  std::u16string Object;  // an object's name (UTF-8 on the wire)
  int Pair = 0;
  float X = 0, Y = 0;
};

// The message in `packet`, or nothing when it is not exactly one well-formed
// "/kinetra/input" message with a string, then three numbers (type tags
// ",siff"; the pair may be an int32 "i" or a whole float "f", x and y either),
// finite, the pair within 0 to 15.
std::optional<TOscInput> ParseOscInput(std::span<const uint8_t> packet);

// One such message, for senders and tests: x and y as floats, the pair as an int32.
std::string EncodeOscInput(const std::string& object, int pair, float x, float y);

// What the link did with the datagrams it read.
struct TOscInputCounts {
  int Applied = 0;   // set an input
  int Dropped = 0;   // malformed, or naming no object or pair of the rig
  int Foreign = 0;   // from another address than 127.0.0.1, not read
};

// One datagram read by the link: from 127.0.0.1 (`loopback`) and in test mode,
// a well-formed message moves the input pair of the object of that name
// through TProjectInstance::SetInput, the input window's own path; anything
// else changes nothing and is counted.
void ReceiveOscInput(TProjectFile& f, std::span<const uint8_t> packet, bool loopback, TOscInputCounts& counts);
