// Small 3-D transforms of the rig in single precision. Points are row vectors
// (p' = p x M) and every push multiplies the new transform on the right, so the
// transform pushed first acts first on a point. Rotations are given in turns.
#pragma once

#include "KinetraTypes.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>

namespace TKinetraMisc {

// The rig's value of pi; kept short on purpose so that stored rigs replay the
// same angles they were authored with.
inline constexpr long double kPi = 3.1415926535L;

extern const Matrix4 IdentityMatrix;

// A colour channel in 0..1 as the byte every renderer draws it with (rounded
// half up in double, so that the C API, the editor and the exports agree).
inline int ColorByte(float v) { return static_cast<int>(std::floor(double(v) * 255 + 0.5)); }
// 0xRRGGBB of a colour, alpha left out.
inline int ColorRgb(const FloatColor& c) {
  return (ColorByte(c.r) & 255) << 16 | (ColorByte(c.g) & 255) << 8 | (ColorByte(c.b) & 255);
}

// FNV-1a over 64-bit words, numbers by their bits: tells two states apart bit
// for bit (the onion skin's frame stamp, the replay tests' fingerprints).
struct TBitHash {
  uint64_t value = 1469598103934665603ull;
  void Mix(uint64_t v) { value = (value ^ v) * 1099511628211ull; }
  void Bits(float f) { Mix(std::bit_cast<uint32_t>(f)); }
  void Bits(double d) { Mix(std::bit_cast<uint64_t>(d)); }
};

void v3SetVector(Vector3& v, float x, float y, float z);
bool v3Compare(const Vector3& v1, const Vector3& v2);

Vector3 m4Transform(const Vector3& v, const Matrix4& m);

void m4PushMove(Matrix4& m, float x, float y, float z);
void m4PushRotateX(Matrix4& m, float r);
void m4PushRotateY(Matrix4& m, float r);
void m4PushRotateZ(Matrix4& m, float r);
// `mode` is a RotateOrder code; codes outside 0..6 push nothing.
void m4PushRotate(Matrix4& m, float x, float y, float z, int mode);
void m4PushScale(Matrix4& m, float x, float y, float z);
// m1 := m1 x m2, taking m1's fourth column as (0, 0, 0, 1).
void m43PushMatrix(Matrix4& m1, const Matrix4& m2);
// Inverse of an affine matrix (fourth column ignored); a singular matrix gives
// the identity with `vaild` false.
Matrix4 m4InvertMatrix(const Matrix4& m, bool& vaild);

// Sine and cosine of a rotation in turns (angle r x 2 x pi), as the rig defines
// them: computed in extended precision, rounded to single.
void TurnSinCos(float r, float& s, float& c);
// The same through the extended-precision formula alone; the reference that the
// fast path above must match bit for bit.
void TurnSinCosExtended(float r, float& s, float& c);
// The double-precision path alone: false when it cannot vouch for its Singles.
bool TurnSinCosFast(float r, float& s, float& c);

// Writes 0 .. count-1 into `indexes` and orders them by `values` (ascending or
// descending); entries with equal values keep their order. `count` is clamped to
// what both arrays hold.
void GetSortedIndexes(std::span<int> indexes, bool ascending, int count,
                      std::span<const double> values);

// Double arithmetic that carries a bound on its distance from the same formula
// evaluated in extended precision. The rig defines its curves and angles in
// extended precision rounded to single; a double evaluation whose bound keeps it
// clear of every single rounding boundary yields that very Single, and only the
// rare remaining cases need the slow extended path. The bound e covers the
// propagated distance of the operands, this operation's own double rounding
// (measured exactly, so operations that are exact keep e = 0 and exact results
// such as zero keep their sign), and the extended rounding of the reference.
namespace Bounded {

struct Ev {
  double v;
  double e;
  constexpr Ev(double x) : v(x), e(0) {}  // NOLINT: exact constants and Singles convert freely
  constexpr Ev(double x, double err) : v(x), e(err) {}
};

// The rig's pi as a double, with its distance from the extended constant.
inline constexpr Ev kPiBounded{
    static_cast<double>(kPi),
    static_cast<double>(kPi > static_cast<double>(kPi) ? kPi - static_cast<double>(kPi)
                                                         : static_cast<double>(kPi) - kPi)};

namespace detail {
// The reference's own rounding of an operation, at most 2^-64 of the result,
// can only happen when the double result is not already exact.
inline double WithExtended(double v, double err) {
  return err != 0 ? err + std::fabs(v) * 0x1p-62 : 0.0;
}
// Exact rounding error of s = a + b (Knuth).
inline double SumError(double a, double b, double s) {
  const double bb = s - a;
  return (a - (s - bb)) + (b - bb);
}
// Exact rounding error of p = a * b (Dekker); exact while nothing overflows or
// underflows, which values derived from Singles through a few products cannot.
inline double ProductError(double a, double b, double p) {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  const double ca = kSplit * a, ah = ca - (ca - a), al = a - ah;
  const double cb = kSplit * b, bh = cb - (cb - b), bl = b - bh;
  return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}
}  // namespace detail

inline Ev operator+(Ev a, Ev b) {
  const double s = a.v + b.v;
  return {s, detail::WithExtended(s, a.e + b.e + std::fabs(detail::SumError(a.v, b.v, s)))};
}
inline Ev operator-(Ev a) { return {-a.v, a.e}; }
inline Ev operator-(Ev a, Ev b) { return a + (-b); }
inline Ev operator*(Ev a, Ev b) {
  const double p = a.v * b.v;
  // Exactness only matters while it lasts: once an operand is inexact, the
  // plain bound of half an ulp (2^-53 of the result) saves the exact measure.
  if (a.e == 0 && b.e == 0) return {p, detail::WithExtended(p, std::fabs(detail::ProductError(a.v, b.v, p)))};
  const double err = std::fabs(a.v) * b.e + std::fabs(b.v) * a.e + a.e * b.e + std::fabs(p) * 0x1p-53;
  // A zero product takes the sign of its operands; where one of them is known
  // only within a bound that reaches zero, so is the product's sign, and it
  // must not pass for exact.
  const auto signKnown = [](Ev x) { return x.e == 0 || std::fabs(x.v) > x.e; };
  const bool unsure = p == 0 && !(signKnown(a) && signKnown(b));
  return {p, err + std::fabs(p) * 0x1p-62 + (unsure ? 0x1p-1000 : 0.0)};
}
// Division by an exact, non-zero double.
inline Ev operator/(Ev a, double d) {
  const double q = a.v / d;
  const double p = q * d;
  const bool exact = a.v - p == detail::ProductError(q, d, p);
  const double err = a.e / std::fabs(d) + (exact ? 0.0 : std::fabs(q) * 0x1p-52);
  return {q, detail::WithExtended(q, err)};
}
inline Ev Abs(Ev a) { return {std::fabs(a.v), a.e}; }
// libm's double cosine is within one unit in the last place, which is at most
// 2^-52 of the result; the bound allows twice that. The operand's distance
// passes on unchanged (the slope is at most 1). A zero angle is exact in both
// precisions.
inline Ev Cos(Ev a) {
  if (a.v == 0 && a.e == 0) return {1, 0};
  const double v = std::cos(a.v);
  return {v, a.e + std::fabs(v) * 0x1p-51 + 0x1p-1060};
}
// 2^a; the operand's distance d moves the result by at most 0.7 |d| of itself
// while |d| stays below 2^-20 (ln 2 < 0.6932).
inline Ev Exp2(Ev a) {
  if (a.v == 0 && a.e == 0) return {1, 0};
  const double v = std::exp2(a.v);
  if (!(a.e < 0x1p-20)) return {v, INFINITY};
  return {v, v * (0.7 * a.e + 0x1p-51) + 0x1p-1060};
}
// An extended value taken over into double with its exact distance.
inline Ev FromExtended(long double x) {
  const double v = static_cast<double>(x);
  return {v, static_cast<double>(std::fabs(x - static_cast<long double>(v)))};
}

// The Single that the reference rounds to, when the bound leaves no doubt; the
// bound is doubled for safety and widened by the rounding of v +- w itself.
// Settles gives the candidate in f whatever it answers, and is written without
// branches: sampling asks it thousands of times a frame, nearly always yes.
inline bool Settles(Ev x, float& f) {
  const double w = 2 * x.e + (std::fabs(x.v) + 2 * x.e) * 0x1p-51 + 0x1p-1060;
  f = static_cast<float>(x.v);
  // Both ends of the bound round to f. A finite non-zero Single has a single
  // encoding, so equal bits are equal values; both ends go through one
  // two-lane conversion and one 64-bit compare.
  using D2 = double __attribute__((vector_size(16)));
  using F2 = float __attribute__((vector_size(8)));
  const uint32_t bits = std::bit_cast<uint32_t>(f), magnitude = bits & 0x7FFFFFFFu;
  const uint64_t ends = std::bit_cast<uint64_t>(__builtin_convertvector(D2{x.v - w, x.v + w}, F2));
  // A result that rounds to zero carries the sign of a value we only know
  // within the bound.
  // An infinite or NaN bound fails the comparison by itself (v -+ w is then
  // infinite or NaN, never f, and e is not 0); an overflow to an infinite f does not.
  const bool clear = (magnitude != 0) & (ends == bits * 0x100000001ull);
  return (magnitude < 0x7F800000u) & ((x.e == 0) | clear);
}
inline bool Settle(Ev x, float& out) {
  float f;
  if (!Settles(x, f)) return false;
  out = f;
  return true;
}

// A polynomial formula (+, -, x, division by a constant) on exact operands,
// multiplied out into terms, lies in any binary precision with unit roundoff u
// within about k u A of its exact value: k is its rounding depth (Depth below)
// and A the same formula with every operand replaced by its absolute value and
// every subtraction by an addition (Magnitude below). Double and extended
// evaluations therefore lie within 2 k 2^-53 A of each other; the bound
// doubles that for the rounding of A itself. It cannot vouch for an exact
// zero (its sign), which the exact-tracking Ev path then settles.
inline bool SettlesAPriori(double v, double absFormula, int depth, float& f) {
  return Settles({v, absFormula * (depth + 1) * 0x1p-51}, f);
}
inline bool SettleAPriori(double v, double absFormula, int depth, float& out) {
  return Settle({v, absFormula * (depth + 1) * 0x1p-51}, out);
}

// A formula evaluated over absolute values: every operand enters by its
// magnitude and every subtraction adds. This is the A of the a priori bound;
// the same formula over double gives the value.
struct Magnitude {
  double x;
  Magnitude(double v) : x(std::fabs(v)) {}  // NOLINT: exact constants and Singles convert freely
  static Magnitude Of(double absolute) {
    Magnitude m(0);
    m.x = absolute;
    return m;
  }
};
inline Magnitude operator+(Magnitude a, Magnitude b) { return Magnitude::Of(a.x + b.x); }
inline Magnitude operator-(Magnitude a) { return a; }
inline Magnitude operator-(Magnitude a, Magnitude b) { return a + b; }
inline Magnitude operator*(Magnitude a, Magnitude b) { return Magnitude::Of(a.x * b.x); }
// Division by an exact, positive double.
inline Magnitude operator/(Magnitude a, double d) { return Magnitude::Of(a.x / d); }

// The rounding depth of a formula on exact operands, worked out by evaluating
// it over this type at compile time: the most roundings that one term of the
// multiplied-out formula passes through. A sum or a division rounds once more
// than its deeper operand; a product's terms carry the roundings of both
// factors and the product's own.
struct Depth {
  int n = 0;
  constexpr Depth(double) {}  // NOLINT: exact operands have not been rounded
  static constexpr Depth Of(int roundings) {
    Depth d(0.0);
    d.n = roundings;
    return d;
  }
};
constexpr Depth operator+(Depth a, Depth b) { return Depth::Of((a.n > b.n ? a.n : b.n) + 1); }
constexpr Depth operator-(Depth a) { return a; }
constexpr Depth operator-(Depth a, Depth b) { return a + b; }
constexpr Depth operator*(Depth a, Depth b) { return Depth::Of(a.n + b.n + 1); }
constexpr Depth operator/(Depth a, double) { return Depth::Of(a.n + 1); }

}  // namespace Bounded

}  // namespace TKinetraMisc
