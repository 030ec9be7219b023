// The vocabulary of the field tables that describe the rig's records once
// (KinetraKeyFields.h for keys, KinetraObjectFields.h for objects): one row a
// field in record order, and what is derived from a table here: its reader,
// its writer, Clear and Assign. The readers and writers unroll over the table
// when compiled, so that each field is read and written as directly as by hand.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "KinetraRecord.h"

// A record's reader and writer are inlined into their caller, as hand-written
// ones are: rigs hold keys by the million.
#define KINETRA_INLINE __attribute__((always_inline))

namespace KinetraFieldTable {

// How a field is stored: numbers and codes take four bytes of a fixed run,
// texts a length-prefixed string between runs.
enum TFieldKind : uint8_t { fkFloat, fkInteger, fkBool, fkEasing, fkSpline, fkRotation, fkMix, fkText };

// A stored number outside [lo, hi] is clamped (`clamp`) or refuses the record;
// `refs` lets values from 65536 on through as input references.
struct TBound {
  float lo = 0, hi = 0;
  bool clamp = true;
  bool refs = false;
};

// What Clear or Assign does with a field: sets it (to the default, or to the
// source's value), leaves it, or zeroes it.
enum TTouch : uint8_t { tcSet, tcKeep, tcZero };

// One field of a record of a Subject (the key or object class the table is
// for), reached through the accessors that KINETRA_FIELD_NUM and
// KINETRA_FIELD_TEXT make. A table's row type derives from it, so that it can
// be named ahead.
template <class Subject>
struct TField {
  using Object = Subject;

  std::string_view member;   // as in the class; a vector's parts as "Position.x"
  std::string_view control;  // the property panel's row, "" when it has none or a list
  TFieldKind kind;
  int since;                 // record version that first carries it
  float initial;             // what Clear sets (numbers only)
  TBound read;               // what the reader keeps
  TBound edit;               // what the property panel accepts: within `read`
  TTouch clear, assign;
  std::string_view quirk;    // why the format does something odd here
  // noexcept: a reader's run then need not keep its place in memory for each
  // field it stores.
  double (*get)(const Object&) noexcept = nullptr;  // numbers, codes and flags
  void (*set)(Object&, double) noexcept = nullptr;
  const std::u16string& (*getText)(const Object&) noexcept = nullptr;  // texts
  std::u16string& (*text)(Object&) noexcept = nullptr;
  std::u16string_view initialText;  // what Clear sets (texts only)
  bool path = false;                // a file name: stored with "/" whatever the writer's separator

  void setText(Object& o, std::u16string_view v) const { text(o) = v; }
};

// A stored number into a member of any arithmetic or enumeration type; every
// value a record holds converts exactly.
template <class M>
constexpr void Store(M& m, double v) noexcept {
  if constexpr (std::is_floating_point_v<M>) m = M(v);
  else m = M(static_cast<long long>(v));
}

// The accessors of a row: member m of Class, reached from the table's Base.
#define KINETRA_FIELD_NUM(Base, Class, m)                                                       \
  [](const Base& o) noexcept -> double { return double(static_cast<const Class&>(o).m); },     \
  [](Base& o, double v) noexcept { ::KinetraFieldTable::Store(static_cast<Class&>(o).m, v); }, \
  nullptr, nullptr, u""
#define KINETRA_FIELD_TEXT(Base, Class, m, initial)                                                           \
  nullptr, nullptr, [](const Base& o) noexcept -> const std::u16string& { return static_cast<const Class&>(o).m; }, \
  [](Base& o) noexcept -> std::u16string& { return static_cast<Class&>(o).m; }, initial

// The field of a table by its member name; a name not in it fails to compile.
template <class Table>
consteval const auto& Field(const Table& table, std::string_view member) {
  for (const auto& f : table)
    if (f.member == member) return f;
  throw "no such field";
}

// Clear and Assign of the fields of one table, as its clear and assign columns say.
template <class F>
void ClearFields(typename F::Object& o, std::span<const F> fields) {
  for (const F& f : fields) {
    if (f.clear != tcSet) continue;
    if (f.text) f.text(o) = f.initialText;
    else f.set(o, f.initial);
  }
}

template <class F>
void AssignFields(typename F::Object& o, const typename F::Object& src, std::span<const F> fields) {
  for (const F& f : fields) {
    if (f.assign == tcKeep) continue;
    if (f.text) f.text(o) = f.assign == tcSet ? f.getText(src) : std::u16string();
    else f.set(o, f.assign == tcSet ? f.get(src) : 0);
  }
}

// A record's head and the version our writer stores, the newest its reader takes.
struct TRecordHead {
  TKinetraMisc::TChunkHead head;
  int32_t version;
};

namespace detail {

// Where the run of numbers that starts at field i ends: at the next text or the end.
template <const auto& Table>
consteval size_t RunEnd(size_t i) {
  while (i < std::size(Table) && Table[i].kind != fkText) ++i;
  return i;
}

// Fields [I, End) of a run, each read only from the version that carries it
// and kept in its reader's bound (a bound that refuses throws).
template <const auto& Table, size_t I, size_t End, class In, class Object>
[[gnu::always_inline]] inline void ReadRun(In& in, int32_t version, Object& o) {
  if constexpr (I < End) {
    constexpr const auto& f = Table[I];
    if (f.since == 0 || version >= f.since) {
      if constexpr (f.kind == fkFloat) f.set(o, in.Float(f.read.lo, f.read.hi, f.read.clamp, f.read.refs));
      else if constexpr (f.kind == fkBool) f.set(o, in.Bool());
      else if constexpr (f.kind == fkEasing) f.set(o, in.Easing());
      else if constexpr (f.kind == fkSpline) f.set(o, in.Spline());
      else if constexpr (f.kind == fkRotation) f.set(o, in.Rotation());
      else f.set(o, in.Integer(int32_t(f.read.lo), int32_t(f.read.hi), f.read.clamp));
    }
    ReadRun<Table, I + 1, End>(in, version, o);
  }
}

template <const auto& Table, size_t I, size_t End, class Object>
[[gnu::always_inline]] inline void WriteRun(KinetraRecord::FieldWriter& out, const Object& o) {
  if constexpr (I < End) {
    constexpr const auto& f = Table[I];
    if constexpr (f.kind == fkFloat) out.Float(float(f.get(o)));
    else if constexpr (f.kind == fkBool) out.Bool(f.get(o) != 0);
    else out.Integer(int32_t(f.get(o)));
    WriteRun<Table, I + 1, End>(out, o);
  }
}

}  // namespace detail

// The fields of a table from field I on, in record order: texts one by one,
// each run of numbers between them through one checked block.
template <const auto& Table, size_t I = 0, class Object>
KINETRA_INLINE inline void ReadFields(TMemoryStream& ms, int32_t version, Object& o) {
  if constexpr (I < std::size(Table)) {
    constexpr const auto& f = Table[I];
    if constexpr (f.kind == fkText) {
      if (f.since == 0 || version >= f.since) {
        std::u16string& text = f.text(o);
        TKinetraMisc::ReadStringInto(ms, TKinetraMisc::kStringLimit, text);
        if (f.path) std::replace(text.begin(), text.end(), u'\\', u'/');
      }
      ReadFields<Table, I + 1>(ms, version, o);
    } else {
      constexpr size_t end = detail::RunEnd<Table>(I);
      KinetraRecord::ReadFields(ms, 4 * (end - I), [&](auto& in) KINETRA_INLINE { detail::ReadRun<Table, I, end>(in, version, o); });
      ReadFields<Table, end>(ms, version, o);
    }
  }
}

template <const auto& Table, size_t I = 0, class Object>
KINETRA_INLINE inline void WriteFields(TMemoryStream& ms, const Object& o) {
  if constexpr (I < std::size(Table)) {
    constexpr const auto& f = Table[I];
    if constexpr (f.kind == fkText) {
      if (f.path) TKinetraMisc::WriteString(ms, KinetraRecord::FileNameOut(f.getText(o)));
      else TKinetraMisc::WriteString(ms, f.getText(o));
      WriteFields<Table, I + 1>(ms, o);
    } else {
      constexpr size_t end = detail::RunEnd<Table>(I);
      {
        KinetraRecord::FieldWriter out(ms, 4 * (end - I));
        detail::WriteRun<Table, I, end>(out, o);
      }
      WriteFields<Table, end>(ms, o);
    }
  }
}

// A whole record: its head and version, then the table's fields; the head,
// the version and the numbers up to the first text share one block. Reading
// answers the version the record was written in.
template <const auto& Table, class Object>
KINETRA_INLINE inline int32_t ReadRecord(TMemoryStream& ms, const TRecordHead& h, Object& o) {
  constexpr size_t end = detail::RunEnd<Table>(0);
  int32_t version = 0;
  KinetraRecord::ReadFields(ms, 8 + 4 * end, [&](auto& in) KINETRA_INLINE {
    in.Head(h.head);
    version = in.Integer(0, h.version, false);
    detail::ReadRun<Table, 0, end>(in, version, o);
  });
  ReadFields<Table, end>(ms, version, o);
  return version;
}

template <const auto& Table, class Object>
KINETRA_INLINE inline void WriteRecord(TMemoryStream& ms, const TRecordHead& h, const Object& o) {
  constexpr size_t end = detail::RunEnd<Table>(0);
  {
    KinetraRecord::FieldWriter out(ms, 8 + 4 * end);
    out.Head(h.head).Integer(h.version);
    detail::WriteRun<Table, 0, end>(out, o);
  }
  WriteFields<Table, end>(ms, o);
}

}  // namespace KinetraFieldTable
