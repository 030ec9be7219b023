// Keys: one class per layer type, each with its record.
#include "Kinetra.h"
#include "KinetraKeyFields.h"
#include "KinetraRecord.h"
#include "KinetraSaveChecks.h"

#include <algorithm>
#include <array>

using namespace TKinetraMisc;
using namespace KinetraRecord;
using namespace KinetraSaveChecks;
using namespace KinetraKeyFields;

namespace {

// Runs body.template operator()<Table, Record>(name) with the field table, the
// record and the class name of the key class of layer type t: each use then
// unrolls over its table when compiled. A type without a key class gets the
// body's empty answer.
template <class Body>
constexpr auto WithKeyClass(LayerType t, Body&& body) {
  using Answer = decltype(body.template operator()<kStateFields, kStateRecord>(u""));
  if (IsBlendLayer(t)) return body.template operator()<kAnimBlendFields, kAnimBlendRecord>(u"TKinetraAnimBlend4Key");
  if (IsSeekLayer(t)) return body.template operator()<kSeekBlendFields, kSeekBlendRecord>(u"TKinetraSeekBlend4Key");
  switch (t) {
    case anlTransform: return body.template operator()<kTransformFields, kTransformRecord>(u"TKinetraTransformKey");
    case anlEvent: return body.template operator()<kEventFields, kEventRecord>(u"TKinetraEventKey");
    case anlPriority: return body.template operator()<kPriorityFields, kPriorityRecord>(u"TKinetraPriorityKey");
    case anlState: return body.template operator()<kStateFields, kStateRecord>(u"TKinetraStateKey");
    case anlPhysicsForce:
      return body.template operator()<kPhysicsForceFields, kPhysicsForceRecord>(u"TKinetraPhysicsForceKey");
    default: return Answer();
  }
}

// Each class's reader and writer are one function for each class, picked by
// the key's type from a table as a virtual call would pick it: a rig's keys
// are read and written by the million.
template <const auto& Table, const TRecordHead& Record>
bool LoadBody(TKinetraKey& key, TMemoryStream& ms) {
  try {
    KinetraFieldTable::ReadRecord<Table>(ms, Record, key);
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

// The whole key: the common record, then its class's.
template <const auto& Table, const TRecordHead& Record>
void SaveKey(const TKinetraKey& key, TMemoryStream& ms) {
  KinetraFieldTable::WriteRecord<kCommonFields>(ms, kCommonRecord, key);
  KinetraFieldTable::WriteRecord<Table>(ms, Record, key);
}

template <class F>
constexpr std::array<F, kLayerTypeCount> ByLayerType(auto pick) {
  std::array<F, kLayerTypeCount> a{};
  for (int t = 0; t < kLayerTypeCount; ++t) a[t] = WithKeyClass(LayerType(t), pick);
  return a;
}
constexpr auto kLoadBody = ByLayerType<bool (*)(TKinetraKey&, TMemoryStream&)>(
    []<const auto& Table, const TRecordHead& Record>(std::u16string_view) { return &LoadBody<Table, Record>; });
constexpr auto kSaveKey = ByLayerType<void (*)(const TKinetraKey&, TMemoryStream&)>(
    []<const auto& Table, const TRecordHead& Record>(std::u16string_view) { return &SaveKey<Table, Record>; });

}  // namespace

// ================================================================ keys

void TKinetraKey::Clear() {
  DeleteFlag = false;
  ClearFields(*this, kCommonFields);
  ClearFields(*this, FieldsOf(fLayerType));
}

void TKinetraKey::Assign(const TKinetraKey& src) {
  // Keys of one class share a table: the blend types one, the seek types another.
  WithKeyClass(fLayerType, [&]<const auto& Table, const TRecordHead&>(std::u16string_view name) {
    if (FieldsOf(src.GetLayerType()).data() != Table)
      throw EKinetraError(std::u16string(name) + u".Assign : missmatch layer type.");
  });
  AssignFields(*this, src, kCommonFields);
  GUIMark = src.GUIMark;
  GUILine = src.GUILine;
  AssignFields(*this, src, FieldsOf(fLayerType));
}

// The base only zeroes both marks and ignores the next key. Overrides must call it first and raise
// marks afterwards; called last, it would wipe what they had set.
void TKinetraKey::UpdateGUI(const TKinetraKey&) {
  GUIMark = 0;
  GUILine = 0;
}

// The caller owns the result. Deleting it through the base pointer needs a virtual destructor:
// TKinetraKey's operator delete passes the object's size to the pool, which picks the free list
// from it, so the size must be that of the derived key.
std::unique_ptr<TKinetraKey> TKinetraKey::CreateKeyFromLayerType(LayerType layertype, int32_t frame) {
  std::unique_ptr<TKinetraKey> key;
  switch (layertype) {
    case anlAnimBlend4: key = std::make_unique<TKinetraAnimBlend4Key>(); break;
    case anlAnimBlend2: key = std::make_unique<TKinetraAnimBlend2Key>(); break;
    case anlAnimBlend1: key = std::make_unique<TKinetraAnimBlend1Key>(); break;
    case anlSeekBlend4: key = std::make_unique<TKinetraSeekBlend4Key>(); break;
    case anlSeekBlend1: key = std::make_unique<TKinetraSeekBlend1Key>(); break;
    case anlTransform: key = std::make_unique<TKinetraTransformKey>(); break;
    case anlEvent: key = std::make_unique<TKinetraEventKey>(); break;
    case anlPriority: key = std::make_unique<TKinetraPriorityKey>(); break;
    case anlState: key = std::make_unique<TKinetraStateKey>(); break;
    case anlPhysicsForce: key = std::make_unique<TKinetraPhysicsForceKey>(); break;
    // This branch must not return: key is still null here and is dereferenced right after the
    // switch.
    default: Raise(u"CreateKeyFromLayerType : unsupport type.");
  }
  key->Frame = frame;
  return key;
}

// Wraps the plain text head in a TChunkHead and leaves the work to ReadKeyRecord, including its
// null result on bad input.
std::unique_ptr<TKinetraKey> TKinetraKey::CreateKeyFromBinary(TMemoryStream& ms, std::u16string_view head,
                                                              LayerType layertype) {
  return ReadKeyRecord(ms, TChunkHead(head), layertype);
}

std::unique_ptr<TKinetraKey> TKinetraKey::ReadKeyRecord(TMemoryStream& ms, const TChunkHead& head,
                                                        LayerType layertype) {
  try {
    std::unique_ptr<TKinetraKey> key = CreateKeyFromLayerType(layertype, 0);
    KinetraFieldTable::ReadRecord<kCommonFields>(ms, {head, kCommonRecord.version}, *key);
    return key;
  } catch (const EKinetraError&) {
    return nullptr;
  }
}

// A key's type always has a class: its constructor set it.
void TKinetraKey::SaveToBinary(TMemoryStream& ms) const { kSaveKey[fLayerType](*this, ms); }

bool TKinetraKey::LoadValuesFromBinary(TMemoryStream& ms) { return kLoadBody[fLayerType](*this, ms); }

namespace {

// How a save problem names a field: the words of its member, or the name the
// writer has always used for it.
constexpr const char* CheckName(std::string_view member) {
  if (member == "TrackAlphaEasing") return "track alpha easing";
  if (member == "Animation") return "animation name";
  if (member == "ID") return "event id";
  if (member == "EventString[0]" || member == "EventString[1]") return "event string";
  if (member == "ObjectTarget") return "object target";
  if (member == "PhysicsTarget") return "physics target";
  if (member == "TransSpline") return "trans spline";
  if (member == "TransformEasing") return "transform easing";
  if (member == "ColorEasing") return "color easing";
  if (member == "PriorityEasing") return "priority easing";
  if (member.ends_with("Spline")) return "spline";
  if (member.ends_with("Easing")) return "easing";
  return "";
}

// Whether the reader takes field I of the table back as it is (strict
// numbers, codes 0 to 255, texts within the limit), and why not. The tables
// unroll when compiled, and a sound key builds no text, so the save's check
// costs no more than a hand-written one.
template <const auto& Table, size_t I>
bool FieldReadable(const TKinetraKey& k) {
  constexpr const TKeyField& f = Table[I];
  if constexpr (f.kind == fkText) {
    return f.getText(k).size() <= kStringLimit;
  } else if constexpr (f.kind == fkEasing || f.kind == fkSpline) {
    const double code = f.get(k);
    return code >= 0 && code <= 255;
  } else if constexpr (f.kind == fkMix) {
    const double mix = f.get(k);
    return mix == double(anmReplace) || mix == double(anmAdd);
  } else if constexpr (f.member == "Frame") {
    return k.Frame >= 0 && k.Frame <= kMaxFrame;
  } else {
    return true;
  }
}

template <const auto& Table, size_t I>
std::u16string FieldProblem(const TKinetraKey& k) {
  constexpr const TKeyField& f = Table[I];
  constexpr const char* name = CheckName(f.member);
  if constexpr (f.kind == fkText) return CheckString(f.getText(k), kStringLimit, name);
  else if constexpr (f.kind == fkEasing || f.kind == fkSpline) return CheckCode(int32_t(f.get(k)), name);
  else if constexpr (f.kind == fkMix) return u"mix blend out of range : " + Num(int32_t(f.get(k)));
  else return u"frame out of range : " + Num(k.Frame);
}

template <const auto& Table>
bool TableReadable(const TKinetraKey& k) {
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return (FieldReadable<Table, I>(k) && ...);
  }(std::make_index_sequence<std::size(Table)>());
}

template <const auto& Table>
std::u16string TableProblem(const TKinetraKey& k) {
  return [&]<size_t... I>(std::index_sequence<I...>) {
    std::u16string p;
    (void)((FieldReadable<Table, I>(k) || (p = FieldProblem<Table, I>(k), false)) && ...);
    return p;
  }(std::make_index_sequence<std::size(Table)>());
}

// Whether a class's fields are sound, and if not why: a sound key, as nearly
// every key is, builds no text.
constexpr auto kTableReadable = ByLayerType<bool (*)(const TKinetraKey&)>(
    []<const auto& Table, const TRecordHead&>(std::u16string_view) { return &TableReadable<Table>; });
constexpr auto kTableProblem = ByLayerType<std::u16string (*)(const TKinetraKey&)>(
    []<const auto& Table, const TRecordHead&>(std::u16string_view) { return &TableProblem<Table>; });

}  // namespace

std::u16string TKinetraKey::SaveProblem() const {
  if (TableReadable<kCommonFields>(*this) && kTableReadable[fLayerType](*this)) return {};
  std::u16string p = TableProblem<kCommonFields>(*this);
  return p.empty() ? kTableProblem[fLayerType](*this) : p;
}

// ---------------------------------------------------------------- blend and seek keys

namespace {

// The family's table and the curve's fields in it: X, Y, its spline, its easing.
template <LayerType Four>
constexpr std::span<const TKeyField> kAnimFields = Four == anlAnimBlend4 ? kAnimBlendFields : kSeekBlendFields;
template <LayerType Four>
constexpr const TKeyField* kCurve = &kAnimFields<Four>[8];
static_assert(kCurve<anlAnimBlend4>[0].member == "BlendAlphaX" && kCurve<anlAnimBlend4>[3].member == "BlendAlphaEasing");
static_assert(kCurve<anlSeekBlend4>[0].member == "SeekTimeX" && kCurve<anlSeekBlend4>[3].member == "SeekTimeEasing");

}  // namespace

template <class Curve, LayerType Four>
void TKinetraAnimKey<Curve, Four>::Clear() {
  TKinetraKey::Clear();
  if (SpineTrackCount(fLayerType) == 1) AnimationMixBlend = anmReplace;
}

template <class Curve, LayerType Four>
void TKinetraAnimKey<Curve, Four>::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  if (Animation != u"none") GUIMark = 1;
  if (kCurve<Four>[3].get(*this) != 0 && (next.GetAlphaX() != GetAlphaX() || next.GetAlphaY() != GetAlphaY()))
    GUILine = 1;
}

template <class Curve, LayerType Four>
float TKinetraAnimKey<Curve, Four>::GetAlphaX() const {
  return float(kCurve<Four>[0].get(*this));
}

template <class Curve, LayerType Four>
float TKinetraAnimKey<Curve, Four>::GetAlphaY() const {
  return float(kCurve<Four>[1].get(*this));
}

template <class Curve, LayerType Four>
SplineKind TKinetraAnimKey<Curve, Four>::GetAlphaSpline() const {
  return SplineKind(kCurve<Four>[2].get(*this));
}

template <class Curve, LayerType Four>
void TKinetraAnimKey<Curve, Four>::SetAlphaX(float v) {
  kCurve<Four>[0].set(*this, v);
}

template <class Curve, LayerType Four>
void TKinetraAnimKey<Curve, Four>::SetAlphaY(float v) {
  kCurve<Four>[1].set(*this, v);
}

template class TKinetraAnimKey<TKinetraBlendAlpha, anlAnimBlend4>;
template class TKinetraAnimKey<TKinetraSeekTime, anlSeekBlend4>;

// ---------------------------------------------------------------- transform key

void TKinetraKeyHasTransform::EditHandleValueCheck() {
  auto limit = [](Vector3& v, float r) {
    for (float* c : {&v.x, &v.y, &v.z})
      if (!IsInputValue(*c)) *c = std::clamp(*c, -r, r);
  };
  limit(Position, kRange);
  limit(Rotate, 10.0f);
  limit(Scale, 100.0f);
}

void TKinetraTransformKey::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  // Unlike the blend keys, which use getters of the base class, this needs the next key's own
  // fields. A next key of another type gives null and so no line.
  const auto* n = dynamic_cast<const TKinetraTransformKey*>(&next);
  if (TransformEasing == 0 || !n) return;
  // One difference is enough: v3Compare is true for vectors that match, so the negated calls pick
  // out those that changed. Easing 0 has already returned above, because a held value does not
  // move.
  if (!v3Compare(Position, n->Position) || !v3Compare(Scale, n->Scale) || !v3Compare(Rotate, n->Rotate) ||
      MulColor != n->MulColor || ColorAlpha != n->ColorAlpha || TintColor != n->TintColor)
    GUILine = 1;
}

// ---------------------------------------------------------------- event key

void TKinetraEventKey::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  if (!ID.empty() && ID != u"none") GUIMark = 1;
  // An event has no value that glides to the next key, so here the line shows the IgnitionAlways
  // flag and next plays no part.
  if (IgnitionAlways) GUILine = 1;
}

// ---------------------------------------------------------------- priority key

void TKinetraPriorityKey::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  if (Priority != 0) GUIMark = 1;
  const auto* n = dynamic_cast<const TKinetraPriorityKey*>(&next);
  // A line needs a curve other than the step, a next key that is also a priority key, and a
  // different value there.
  if (PriorityEasing != 0 && n && n->Priority != Priority) GUILine = 1;
}

// ---------------------------------------------------------------- state key

void TKinetraStateKey::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  // The line marks a stretch where both flags are on, whatever the next key holds. GUIMark stays 0
  // for this type.
  if (Enable && Visible) GUILine = 1;
}

// ---------------------------------------------------------------- physics force key

void TKinetraPhysicsForceKey::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  // The mark tells that this key has a force of its own; a zero vector, as after Clear, leaves it
  // off.
  if (ForceVector.x != 0 || ForceVector.y != 0 || ForceVector.z != 0) GUIMark = 1;
  const auto* n = dynamic_cast<const TKinetraPhysicsForceKey*>(&next);
  // The line depends on the force vector alone: a next key that differs only in its targets or
  // wiggle settings draws none.
  if (ForceEasing != 0 && n && !v3Compare(n->ForceVector, ForceVector)) GUILine = 1;
}

