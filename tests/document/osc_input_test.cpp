// The live input link's datagrams: only one exact "/kinetra/input" message
// parses, and only from 127.0.0.1 in test mode does it move an input, through
// the input window's own clamp to the pair's scale.
#include "doc_fixture.h"
#include "uOscInput.h"
#include "uProjectEdit.h"

#include <bit>
#include <cmath>
#include <limits>

using namespace doctest;

namespace {

// Builds OSC packets by hand from big-endian words and zero-padded strings, so the encoder and
// parser are checked against bytes neither of them made, then sends encoded packets to a document
// and reads back the inputs and counters. A string gets one to four zeros, so it is ended even
// when its length is a multiple of four: "kit" gains one, the 14-character address gains two.
std::string Str(const std::string& s) {
  std::string out = s;
  out.append(4 - s.size() % 4, '\0');
  return out;
}
std::string Word(uint32_t w) {
  return {char(w >> 24), char(w >> 16 & 0xff), char(w >> 8 & 0xff), char(w & 0xff)};
}
// The float's bits travel unchanged, high byte first: 0.5f is 0x3F000000 and becomes the bytes 3F
// 00 00 00.
std::string F(float v) { return Word(std::bit_cast<uint32_t>(v)); }
std::string I(int v) { return Word(uint32_t(v)); }
// The span only borrows the string's bytes. A temporary string works as argument because it lives
// until the end of the full expression that parses it.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

const std::string kHead = Str("/kinetra/input");

}  // namespace

TEST(OscInput, OnlyAnExactMessageParses) {
  const std::string good = EncodeOscInput("kit", 3, 0.5f, -0.25f);
  ASSERT_EQ(good, kHead + Str(",siff") + Str("kit") + I(3) + F(0.5f) + F(-0.25f));
  const auto m = ParseOscInput(Bytes(good));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Object, u"kit");
  EXPECT_EQ(m->Pair, 3);
  EXPECT_EQ(m->X, 0.5f);
  EXPECT_EQ(m->Y, -0.25f);
  // Whole-number floats and int32 values are numbers alike.
  const auto alt = ParseOscInput(Bytes(kHead + Str(",sfii") + Str("kit") + F(15) + I(-2) + I(7)));
  // The type tags decide how a word is read: F(15) under 'f' gives pair 15, and I(-2) under 'i'
  // gives -2.0.
  ASSERT_TRUE(alt);
  EXPECT_EQ(alt->Pair, 15);
  EXPECT_EQ(alt->X, -2.0f);
  EXPECT_EQ(alt->Y, 7.0f);

  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct Case {
    const char* what;
    std::string packet;
  } bad[] = {
      {"empty", ""},
      {"another address", Str("/kinetra/inputs") + Str(",siff") + Str("kit") + I(0) + F(0) + F(0)},
      {"a bundle", Str("#bundle") + std::string(8, '\0') + I(int(good.size())) + good},
      {"address without its zero", "/kinetra/input"},
      {"padding not zero", "/kinetra/input\0x" + Str(",siff") + Str("kit") + I(0) + F(0) + F(0)},
      {"tags without comma", kHead + Str("siff") + Str("kit") + I(0) + F(0) + F(0)},
      {"too few arguments", kHead + Str(",sif") + Str("kit") + I(0) + F(0)},
      {"too many arguments", kHead + Str(",sifff") + Str("kit") + I(0) + F(0) + F(0) + F(0)},
      {"a string for x", kHead + Str(",sisf") + Str("kit") + I(0) + Str("x") + F(0)},
      {"no object name", kHead + Str(",siff") + Str("") + I(0) + F(0) + F(0)},
      {"truncated", good.substr(0, good.size() - 1)},
      {"trailing bytes", good + I(0)},
      {"pair 16", kHead + Str(",siff") + Str("kit") + I(16) + F(0) + F(0)},
      {"pair -1", kHead + Str(",siff") + Str("kit") + I(-1) + F(0) + F(0)},
      {"pair 1.5", kHead + Str(",sfff") + Str("kit") + F(1.5f) + F(0) + F(0)},
      {"NaN", kHead + Str(",siff") + Str("kit") + I(0) + F(nan) + F(0)},
      {"infinity", kHead + Str(",siff") + Str("kit") + I(0) + F(0) + F(-inf)},
      {"a name without its zero", kHead + Str(",siff") + "kitt"},
  };
  // The row's name goes into the message, since all rows share this expectation, and EXPECT lets
  // the remaining rows run after a failure.
  for (const Case& c : bad) EXPECT_FALSE(ParseOscInput(Bytes(c.packet))) << c.what;
}

TEST(OscInput, MovesAnInputOnlyFromLoopbackInTestMode) {
  Doc d;
  TProjectEdit(d.f).ReserveObject()->Name = u"kit";
  TProjectInstance& inst = *d.f.GetObjectInstance(0);
  // A scale of 2 limits this pair to -2..2, which the -9 sent below runs into.
  inst.Scale[2] = 2;
  TOscInputCounts counts;
  const auto send = [&](const std::string& p, bool loopback = true) { ReceiveOscInput(d.f, Bytes(p), loopback, counts); };

  send(EncodeOscInput("kit", 2, 0.5f, 0.5f));  // edit mode
  EXPECT_EQ(inst.InputX[2], 0.0f);
  d.f.SetPreviewMode(pmTest);
  send(EncodeOscInput("kit", 2, 0.5f, 0.5f), false);
  EXPECT_EQ(inst.InputX[2], 0.0f);
  send(EncodeOscInput("nobody", 2, 0.5f, 0.5f));
  send("garbage");
  send(EncodeOscInput("kit", 2, 1.23456f, -9.0f));
  // Within the pair's scale, in thousandths, as the pad sets it.
  EXPECT_EQ(inst.InputX[2], 1.235f);
  EXPECT_EQ(inst.InputY[2], -2.0f);
  // The five packets split into one applied, one foreign (sent with loopback false) and three
  // dropped: the one in edit mode, the unknown object and the garbage.
  EXPECT_EQ(counts.Applied, 1);
  EXPECT_EQ(counts.Dropped, 3);
  EXPECT_EQ(counts.Foreign, 1);
}
