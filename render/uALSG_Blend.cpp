// The plain reference of the blend arithmetic, written lane by lane as the
// formulas read. The rasteriser's SIMD paths are tested against these.
#include <algorithm>
#include <cstdlib>

#include "uALSG_Internal.h"

namespace {

// Lanes are signed ints so that differences such as c - d can go below zero inside a formula; only
// PackClamped brings them back to bytes.
struct Lanes {
  int v[4];  // B, G, R, A
};

Lanes Unpack(uint32_t p) {
  return {{int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF), int(p >> 24)}};
}

uint32_t PackClamped(const Lanes& l) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= uint32_t(std::clamp(l.v[i], 0, 255)) << (8 * i);
  return r;
}

// Saturating sums and differences: the S pair works in the unsigned 16-bit range, the B pair in
// bytes. A plain wrapping sum would give other pixels near the limits.
int AddS(int a, int b) { return std::min(a + b, 65535); }
int SubS(int a, int b) { return std::max(a - b, 0); }
int AddB(int a, int b) { return std::min(a + b, 255); }
int SubB(int a, int b) { return std::max(a - b, 0); }

// Adding ca >> 7 turns alpha 255 into 256, so full alpha returns c unchanged: 200 * 256 >> 8 =
// 200. Alpha 128 gives 200 * 129 >> 8 = 100.
int Premul(int c, int ca) { return (c * (ca + (ca >> 7))) >> 8; }
// Maps alpha 0..255 to a weight 0..128, again exact at the top: 255 gives 127 + 1. Alpha 0 leaves
// FadeWhite at 255 and FadeGrey at 128, whatever the colour.
int FadeK(int ca) { return (ca >> 1) + ((ca >> 1) >> 6); }
int FadeWhite(int c, int k) { return 255 + (((c - 255) * k) >> 7); }
int FadeGrey(int c, int k) { return 128 + (((c - 128) * k) >> 7); }

int OverlayHigh(int n, int d) { return std::max(0, 2 * SubS(AddS(n, d), (n * d) >> 8) - 255); }
int OverlayLow(int n, int d) { return (2 * n * d) >> 8; }

// Results may leave 0..255, as OverlayHigh(255, 255) = 257 does; the caller clamps. In the alpha
// lane c and ca are the same number.
int CombineLane(TALSGBlendMode mode, int c, int ca, int d, int cBlue, int lane) {
  switch (mode) {
    case bmCopy:
      return c;
    case bmLuminanceAlpha:
      return lane == 3 ? cBlue : d;
    case bmCopyAlpha:
      return lane == 3 ? ca : d;
    case bmAlpha:
    case bmAlphaNA:
      // The weight runs 0..128, so alpha 255 gives c and alpha 0 gives d exactly. With c = 200, d
      // = 100, ca = 128 it is 64 and the result is 150.
      return d + (((c - d) * ((ca + 1) >> 1)) >> 7);
    case bmAlphaPMA:
      // c already carries its alpha, so only the destination is scaled: by 128 at alpha 0 and by 0
      // at alpha 255.
      return c + ((d * ((256 - ca) >> 1)) >> 7);
    case bmScreen:
    case bmScreenNA:
    case bmScreenPMA: {
      const int p = Premul(c, ca);
      return SubS(AddS(p, d), (p * d) >> 8);
    }
    case bmModulate:
    case bmModulateNA:
    case bmModulatePMA: {
      const int wh = FadeWhite(c, FadeK(ca));
      return (AddS(wh, wh >> 7) * d) >> 8;
    }
    case bmAbs:
    case bmAbsNA:
      return std::abs(Premul(c, ca) - d);
    case bmHigh:
    case bmHighNA:
      // Equals max(p, d), written with saturating steps; bmLow below reaches min(wh, d) the same
      // way.
      return AddB(SubB(Premul(c, ca), d), d);
    case bmLow:
    case bmLowNA: {
      const int wh = FadeWhite(c, FadeK(ca));
      return SubS(wh, SubS(wh, d));
    }
    case bmAdd:
    case bmAddNA:
      return AddB(Premul(c, ca), d);
    case bmSub:
    case bmSubNA:
      return SubB(d, Premul(c, ca));
    case bmSubNot:
    case bmSubNotNA:
      return SubB(d, Premul(lane == 3 ? c : 255 - c, ca));
    case bmOverlay:
    case bmOverlayNA: {
      const int n = FadeGrey(c, FadeK(ca));
      // Overlay picks its half by the destination, hardlight by the faded source; the arithmetic
      // is otherwise shared.
      return d > 128 ? OverlayHigh(n, d) : OverlayLow(n, d);
    }
    case bmHardlight:
    case bmHardlightNA: {
      const int n = FadeGrey(c, FadeK(ca));
      return n > 128 ? OverlayHigh(n, d) : OverlayLow(n, d);
    }
    case bmExclusion:
    case bmExclusionNA: {
      const int p = Premul(c, ca);
      return SubS(AddS(p, d), 2 * ((p * d) >> 8));
    }
    case bmLinearlight:
    case bmLinearlightNA:
      return std::max(0, AddS(2 * FadeGrey(c, FadeK(ca)), d) - 255);
    case bmPinLight:
    case bmPinLightNA: {
      const int n8 = std::clamp(FadeGrey(c, FadeK(ca)), 0, 255);
      return n8 > 128 ? std::max(d, std::max(0, 2 * n8 - 255)) : std::min(d, 2 * n8);
    }
  }
  return c;
}

}  // namespace

bool ALSGIsNoAlphaMode(TALSGBlendMode m) { return BlendFacts(m).noAlpha; }

// Modes that compare below bmAlpha keep the alpha they computed; from bmAlpha on the stored pixel
// is always opaque. The order of the enumeration therefore matters here.
uint32_t ALSGReferenceCombine(uint32_t C, uint32_t D, TALSGBlendMode mode) {
  const Lanes c = Unpack(C), d = Unpack(D);
  Lanes r;
  for (int i = 0; i < 4; ++i) r.v[i] = CombineLane(mode, c.v[i], c.v[3], d.v[i], c.v[0], i);
  uint32_t out = PackClamped(r);
  if (mode >= bmAlpha) out |= 0xFF000000u;
  return out;
}

// A negative mask means none. Alpha is forced to 255 before the mask is applied, so a mask still
// fades the no-alpha modes: mask 127 turns 255 into 255 * 64 >> 7 = 127.
static uint32_t ApplyAlphaSteps(uint32_t T, TALSGBlendMode mode, int mask) {
  if (ALSGIsNoAlphaMode(mode)) T |= 0xFF000000u;
  if (mask >= 0) {
    const uint32_t a = ((T >> 24) * uint32_t((mask + 1) >> 1)) >> 7;
    T = (T & 0x00FFFFFFu) | a << 24;
  }
  return T;
}

uint32_t ALSGReferencePixel(uint32_t T, uint32_t D, TALSGBlendMode mode, int mask,
                            uint32_t MulCol, uint32_t AddCol) {
  T = ApplyAlphaSteps(T, mode, mask);
  const Lanes t = Unpack(T), m = Unpack(MulCol), a = Unpack(AddCol);
  Lanes c;
  for (int i = 0; i < 4; ++i) c.v[i] = (t.v[i] * ((m.v[i] >> 1) + (m.v[i] >> 7))) >> 7;
  // The added colour is scaled by what the texel, before multiplying, lacks to 255: t = 155 with a
  // = 128 adds 100 * 128 >> 8 = 50. Alpha takes no added part.
  for (int i = 0; i < 3; ++i) c.v[i] = std::min(255, c.v[i] + (((255 - t.v[i]) * a.v[i]) >> 8));
  return ALSGReferenceCombine(PackClamped(c), D, mode);
}

uint32_t ALSGReferenceFillPixel(uint32_t T, uint32_t D, TALSGBlendMode mode, int mask) {
  return ALSGReferenceCombine(ApplyAlphaSteps(T, mode, mask), D, mode);
}

// Weights are in 1/128 steps. Both rows are filtered across first, then down, with a downward
// rounding shift each time; another order can differ by one. From 100 to 200 at wu = 32 gives 125.
uint32_t ALSGReferenceBilinear(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, int wu,
                               int wv) {
  const Lanes a = Unpack(t00), b = Unpack(t10), c = Unpack(t01), d = Unpack(t11);
  Lanes r;
  for (int i = 0; i < 4; ++i) {
    const int top = a.v[i] + (((b.v[i] - a.v[i]) * wu) >> 7);
    const int bottom = c.v[i] + (((d.v[i] - c.v[i]) * wu) >> 7);
    r.v[i] = top + (((bottom - top) * wv) >> 7);
  }
  return PackClamped(r);
}
