// Keys: one class per layer type, each with its record.
#include "Kinetra.h"
#include "KinetraKeyFields.h"
#include "KinetraRecord.h"
#include "KinetraSaveChecks.h"
#include "KinetraSaveSize.h"

#include <algorithm>
#include <cmath>

using namespace TKinetraMisc;
using namespace KinetraRecord;
using namespace KinetraSaveChecks;
using namespace KinetraSaveSize;
using namespace KinetraKeyFields;

namespace {

// A reader's bound, taken from its class's field table when compiled.
consteval TBound R(std::span<const TKeyField> t, std::string_view member) { return Field(t, member).read; }

}  // namespace

// ================================================================ keys

void TKinetraKey::Clear() {
  DeleteFlag = false;
  ClearFields(*this, kCommonFields);
}

void TKinetraKey::Assign(const TKinetraKey& src) {
  AssignFields(*this, src, kCommonFields);
  GUIMark = src.GUIMark;
  GUILine = src.GUILine;
}

void TKinetraKey::UpdateGUI(const TKinetraKey&) {
  GUIMark = 0;
  GUILine = 0;
}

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
    default: Raise(u"CreateKeyFromLayerType : unsupport type.");
  }
  key->Frame = frame;
  return key;
}

std::unique_ptr<TKinetraKey> TKinetraKey::CreateKeyFromBinary(TMemoryStream& ms, std::u16string_view head,
                                                              LayerType layertype) {
  return ReadKeyRecord(ms, TChunkHead(head), layertype);
}

std::unique_ptr<TKinetraKey> TKinetraKey::ReadKeyRecord(TMemoryStream& ms, const TChunkHead& head,
                                                        LayerType layertype) {
  std::unique_ptr<TKinetraKey> key;
  try {
    ReadFields(ms, 28, [&](auto& f) {
      f.Head(head);
      int32_t version = f.Integer(0, 2, false);
      key = CreateKeyFromLayerType(layertype, ReadInteger(f, R(kCommonFields, "Frame")));
      key->PrevTrackAlpha = ReadFloat(f, R(kCommonFields, "PrevTrackAlpha"));
      key->CurrentTrackAlpha = ReadFloat(f, R(kCommonFields, "CurrentTrackAlpha"));
      if (version >= Field(kCommonFields, "TrackAlphaPower").since) {
        key->TrackAlphaEasing = f.Easing();
        key->TrackAlphaPower = ReadFloat(f, R(kCommonFields, "TrackAlphaPower"));
      }
    });
    return key;
  } catch (const EKinetraError&) {
    return nullptr;
  }
}

void TKinetraKey::SaveToBinary(TMemoryStream& ms) const {
  FieldWriter(ms, 28)
      .Head(kKeyHead)
      .Integer(2)
      .Integer(Frame)
      .Float(PrevTrackAlpha)
      .Float(CurrentTrackAlpha)
      .Integer(TrackAlphaEasing)
      .Float(TrackAlphaPower);
  SaveValuesToBinary(ms);
}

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
    return mix == anmReplace || mix == anmAdd;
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
std::u16string TableProblem(const TKinetraKey& k) {
  return [&]<size_t... I>(std::index_sequence<I...>) {
    std::u16string p;
    (void)((FieldReadable<Table, I>(k) || (p = FieldProblem<Table, I>(k), false)) && ...);
    return p;
  }(std::make_index_sequence<std::size(Table)>());
}

}  // namespace

std::u16string TKinetraKey::SaveProblem() const {
  std::u16string p = TableProblem<kCommonFields>(*this);
  if (!p.empty()) return p;
  switch (GetLayerType()) {
    case anlAnimBlend4: case anlAnimBlend2: case anlAnimBlend1: return TableProblem<kAnimBlendFields>(*this);
    case anlSeekBlend4: case anlSeekBlend2: case anlSeekBlend1: return TableProblem<kSeekBlendFields>(*this);
    case anlTransform: return TableProblem<kTransformFields>(*this);
    case anlEvent: return TableProblem<kEventFields>(*this);
    case anlPriority: return TableProblem<kPriorityFields>(*this);
    case anlState: return TableProblem<kStateFields>(*this);
    case anlPhysicsForce: return TableProblem<kPhysicsForceFields>(*this);
    default: return p;
  }
}

// ---------------------------------------------------------------- blend and seek keys

namespace {

// Blend and seek keys share one body layout; only the head and the meaning
// of the last five fields differ.
struct AnimBody {
  std::u16string& Animation;
  bool& AllowAlways;
  bool& Add;
  MixBlend& Mix;
  bool& Loop;
  float& MixDuration;
  float& LoopBegin;
  float& LoopEnd;
  float& X;
  float& Y;
  SplineKind& Spline;
  EasingMode& Easing;
  float& Power;
};

void SaveAnimBody(TMemoryStream& ms, const TChunkHead& head, const AnimBody& b) {
  FieldWriter(ms, 8).Head(head).Integer(3);
  WriteString(ms, b.Animation);
  FieldWriter(ms, 48)
      .Bool(b.AllowAlways)
      .Bool(b.Add)
      .Integer(b.Mix)
      .Bool(b.Loop)
      .Float(b.MixDuration)
      .Float(b.LoopBegin)
      .Float(b.LoopEnd)
      .Float(b.X)
      .Float(b.Y)
      .Integer(b.Spline)
      .Integer(b.Easing)
      .Float(b.Power);
}

bool LoadAnimBody(TMemoryStream& ms, const TChunkHead& head, const AnimBody& b, bool powerrefs) {
  // Both families share these bounds; of the power's, only whether it takes
  // input references differs.
  constexpr std::span<const TKeyField> t = kSeekBlendFields;
  static_assert(R(kAnimBlendFields, "BlendAlphaPower").hi == R(t, "SeekTimePower").hi &&
                R(kAnimBlendFields, "BlendAlphaPower").lo == R(t, "SeekTimePower").lo);
  constexpr TBound power = R(t, "SeekTimePower");
  try {
    ReadHead(ms, head);
    int32_t version = ReadInteger(ms, 0, 3, false);
    ReadStringInto(ms, kStringLimit, b.Animation);
    ReadFields(ms, 48, [&](auto& f) {
      b.AllowAlways = f.Bool();
      b.Add = f.Bool();
      b.Mix = static_cast<MixBlend>(ReadInteger(f, R(t, "AnimationMixBlend")));
      b.Loop = f.Bool();
      if (version >= Field(t, "AnimationMixDuration").since) b.MixDuration = ReadFloat(f, R(t, "AnimationMixDuration"));
      if (version >= Field(t, "AnimationLoopBegin").since) {
        b.LoopBegin = ReadFloat(f, R(t, "AnimationLoopBegin"));
        b.LoopEnd = ReadFloat(f, R(t, "AnimationLoopEnd"));
      }
      b.X = ReadFloat(f, R(t, "SeekTimeX"));
      b.Y = ReadFloat(f, R(t, "SeekTimeY"));
      b.Spline = f.Spline();
      b.Easing = f.Easing();
      b.Power = f.Float(power.lo, power.hi, power.clamp, powerrefs);
    });
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

AnimBody BlendBody(TKinetraAnimBlend4Key& k) {
  return {k.Animation, k.AnimationAllowAlways, k.AnimationAdd, k.AnimationMixBlend, k.AnimationLoop,
          k.AnimationMixDuration, k.AnimationLoopBegin, k.AnimationLoopEnd, k.BlendAlphaX, k.BlendAlphaY,
          k.BlendAlphaSpline, k.BlendAlphaEasing, k.BlendAlphaPower};
}

AnimBody SeekBody(TKinetraSeekBlend4Key& k) {
  return {k.Animation, k.AnimationAllowAlways, k.AnimationAdd, k.AnimationMixBlend, k.AnimationLoop,
          k.AnimationMixDuration, k.AnimationLoopBegin, k.AnimationLoopEnd, k.SeekTimeX, k.SeekTimeY,
          k.SeekTimeSpline, k.SeekTimeEasing, k.SeekTimePower};
}

}  // namespace

void TKinetraAnimBlend4Key::SaveValuesToBinary(TMemoryStream& ms) const {
  SaveAnimBody(ms, kAnimBlendHead, BlendBody(const_cast<TKinetraAnimBlend4Key&>(*this)));
}

bool TKinetraAnimBlend4Key::LoadValuesFromBinary(TMemoryStream& ms) {
  return LoadAnimBody(ms, kAnimBlendHead, BlendBody(*this), R(kAnimBlendFields, "BlendAlphaPower").refs);
}

void TKinetraAnimBlend4Key::Clear() {
  TKinetraKey::Clear();
  ClearFields(*this, kAnimBlendFields);
}

void TKinetraAnimBlend4Key::Assign(const TKinetraKey& src) {
  LayerType t = src.GetLayerType();
  if (t != anlAnimBlend4 && t != anlAnimBlend2 && t != anlAnimBlend1)
    Raise(u"TKinetraAnimBlend4Key.Assign : missmatch layer type.");
  TKinetraKey::Assign(src);
  AssignFields(*this, src, kAnimBlendFields);
}

void TKinetraAnimBlend4Key::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  if (Animation != u"none") GUIMark = 1;
  if (BlendAlphaEasing != 0 && (next.GetAlphaX() != BlendAlphaX || next.GetAlphaY() != BlendAlphaY)) GUILine = 1;
}

void TKinetraAnimBlend1Key::Clear() {
  TKinetraAnimBlend4Key::Clear();
  AnimationMixBlend = anmReplace;
}

void TKinetraSeekBlend4Key::SaveValuesToBinary(TMemoryStream& ms) const {
  SaveAnimBody(ms, kSeekBlendHead, SeekBody(const_cast<TKinetraSeekBlend4Key&>(*this)));
}

bool TKinetraSeekBlend4Key::LoadValuesFromBinary(TMemoryStream& ms) {
  return LoadAnimBody(ms, kSeekBlendHead, SeekBody(*this), R(kSeekBlendFields, "SeekTimePower").refs);
}

void TKinetraSeekBlend4Key::Clear() {
  TKinetraKey::Clear();
  ClearFields(*this, kSeekBlendFields);
}

void TKinetraSeekBlend4Key::Assign(const TKinetraKey& src) {
  LayerType t = src.GetLayerType();
  if (t != anlSeekBlend4 && t != anlSeekBlend1) Raise(u"TKinetraSeekBlend4Key.Assign : missmatch layer type.");
  TKinetraKey::Assign(src);
  AssignFields(*this, src, kSeekBlendFields);
}

void TKinetraSeekBlend4Key::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  if (Animation != u"none") GUIMark = 1;
  if (SeekTimeEasing != 0 && (next.GetAlphaX() != SeekTimeX || next.GetAlphaY() != SeekTimeY)) GUILine = 1;
}

void TKinetraSeekBlend1Key::Clear() {
  TKinetraSeekBlend4Key::Clear();
  AnimationMixBlend = anmReplace;
}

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

void TKinetraTransformKey::SaveValuesToBinary(TMemoryStream& ms) const {
  FieldWriter(ms, 80)
      .Head(kTransformHead)
      .Integer(2)
      .Vector(Position)
      .Vector(Scale)
      .Vector(Rotate)
      .Integer(RotateOrder)
      .Integer(TransSpline)
      .Integer(TransformEasing)
      .Float(TransformPower)
      .Integer(MulColor)
      .Float(ColorAlpha)
      .Integer(TintColor)
      .Integer(ColorEasing)
      .Float(ColorPower);
}

bool TKinetraTransformKey::LoadValuesFromBinary(TMemoryStream& ms) {
  try {
    ReadFields(ms, 80, [&](auto& f) {
      f.Head(kTransformHead);
      int32_t version = f.Integer(0, 2, false);
      constexpr std::span<const TKeyField> t = kTransformFields;
      constexpr TBound v = R(t, "Position.x");
      Position = ReadVector(f, v.lo, v.hi, v.clamp, v.refs);
      Scale = ReadVector(f, v.lo, v.hi, v.clamp, v.refs);
      Rotate = ReadVector(f, v.lo, v.hi, v.clamp, v.refs);
      RotateOrder = f.Rotation();
      TransSpline = f.Spline();
      TransformEasing = f.Easing();
      TransformPower = ReadFloat(f, R(t, "TransformPower"));
      MulColor = ReadInteger(f, R(t, "MulColor"));
      ColorAlpha = ReadFloat(f, R(t, "ColorAlpha"));
      if (version >= Field(t, "TintColor").since) TintColor = ReadInteger(f, R(t, "TintColor"));
      ColorEasing = f.Easing();
      ColorPower = ReadFloat(f, R(t, "ColorPower"));
    });
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

void TKinetraTransformKey::Clear() {
  TKinetraKey::Clear();
  ClearFields(*this, kTransformFields);
}

void TKinetraTransformKey::Assign(const TKinetraKey& src) {
  if (src.GetLayerType() != anlTransform) Raise(u"TKinetraTransformKey.Assign : missmatch layer type.");
  TKinetraKey::Assign(src);
  AssignFields(*this, src, kTransformFields);
}

void TKinetraTransformKey::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  const auto* n = dynamic_cast<const TKinetraTransformKey*>(&next);
  if (TransformEasing == 0 || !n) return;
  if (!v3Compare(Position, n->Position) || !v3Compare(Scale, n->Scale) || !v3Compare(Rotate, n->Rotate) ||
      MulColor != n->MulColor || ColorAlpha != n->ColorAlpha || TintColor != n->TintColor)
    GUILine = 1;
}

// ---------------------------------------------------------------- event key

void TKinetraEventKey::SaveValuesToBinary(TMemoryStream& ms) const {
  FieldWriter(ms, 8).Head(kEventHead).Integer(1);
  WriteString(ms, ID);
  WriteString(ms, EventString[0]);
  WriteString(ms, EventString[1]);
  FieldWriter(ms, 16).Float(EventFloat[0]).Float(EventFloat[1]).Bool(AllowAlways).Bool(IgnitionAlways);
}

bool TKinetraEventKey::LoadValuesFromBinary(TMemoryStream& ms) {
  try {
    ReadHead(ms, kEventHead);
    ReadInteger(ms, 0, 1, false);
    ReadStringInto(ms, kStringLimit, ID);
    ReadStringInto(ms, kStringLimit, EventString[0]);
    ReadStringInto(ms, kStringLimit, EventString[1]);
    ReadFields(ms, 16, [&](auto& f) {
      EventFloat[0] = ReadFloat(f, R(kEventFields, "EventFloat[0]"));
      EventFloat[1] = ReadFloat(f, R(kEventFields, "EventFloat[1]"));
      AllowAlways = f.Bool();
      IgnitionAlways = f.Bool();
    });
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

void TKinetraEventKey::Clear() {
  TKinetraKey::Clear();
  ClearFields(*this, kEventFields);
}

void TKinetraEventKey::Assign(const TKinetraKey& src) {
  if (src.GetLayerType() != anlEvent) Raise(u"TKinetraEventKey.Assign : missmatch layer type.");
  TKinetraKey::Assign(src);
  AssignFields(*this, src, kEventFields);
}

void TKinetraEventKey::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  if (!ID.empty() && ID != u"none") GUIMark = 1;
  if (IgnitionAlways) GUILine = 1;
}

// ---------------------------------------------------------------- priority key

void TKinetraPriorityKey::SaveValuesToBinary(TMemoryStream& ms) const {
  FieldWriter(ms, 20).Head(kPriorityHead).Integer(1).Float(Priority).Integer(PriorityEasing).Float(PriorityPower);
}

bool TKinetraPriorityKey::LoadValuesFromBinary(TMemoryStream& ms) {
  try {
    ReadFields(ms, 20, [&](auto& f) {
      f.Head(kPriorityHead);
      f.Integer(0, 1, false);
      Priority = ReadFloat(f, R(kPriorityFields, "Priority"));
      PriorityEasing = f.Easing();
      PriorityPower = ReadFloat(f, R(kPriorityFields, "PriorityPower"));
    });
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

void TKinetraPriorityKey::Clear() {
  TKinetraKey::Clear();
  ClearFields(*this, kPriorityFields);
}

void TKinetraPriorityKey::Assign(const TKinetraKey& src) {
  if (src.GetLayerType() != anlPriority) Raise(u"TKinetraPriorityKey.Assign : missmatch layer type.");
  TKinetraKey::Assign(src);
  AssignFields(*this, src, kPriorityFields);
}

void TKinetraPriorityKey::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  if (Priority != 0) GUIMark = 1;
  const auto* n = dynamic_cast<const TKinetraPriorityKey*>(&next);
  if (PriorityEasing != 0 && n && n->Priority != Priority) GUILine = 1;
}

// ---------------------------------------------------------------- state key

void TKinetraStateKey::SaveValuesToBinary(TMemoryStream& ms) const {
  FieldWriter(ms, 16).Head(kStateHead).Integer(1).Bool(Enable).Bool(Visible);
}

bool TKinetraStateKey::LoadValuesFromBinary(TMemoryStream& ms) {
  try {
    ReadFields(ms, 16, [&](auto& f) {
      f.Head(kStateHead);
      f.Integer(0, 1, false);
      Enable = f.Bool();
      Visible = f.Bool();
    });
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

void TKinetraStateKey::Clear() {
  TKinetraKey::Clear();
  ClearFields(*this, kStateFields);
}

void TKinetraStateKey::Assign(const TKinetraKey& src) {
  if (src.GetLayerType() != anlState) Raise(u"TKinetraStateKey.Assign : missmatch layer type.");
  TKinetraKey::Assign(src);
  AssignFields(*this, src, kStateFields);
}

void TKinetraStateKey::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  if (Enable && Visible) GUILine = 1;
}

// ---------------------------------------------------------------- physics force key

void TKinetraPhysicsForceKey::SaveValuesToBinary(TMemoryStream& ms) const {
  FieldWriter(ms, 8).Head(kPhysicsForceHead).Integer(2);
  WriteString(ms, ObjectTarget);
  WriteString(ms, PhysicsTarget);
  FieldWriter(ms, 32)
      .Vector(ForceVector)
      .Integer(ForceEasing)
      .Float(ForcePower)
      .Integer(ForceSpline)
      .Float(WiggleRatio)
      .Float(WiggleCycle);
}

bool TKinetraPhysicsForceKey::LoadValuesFromBinary(TMemoryStream& ms) {
  try {
    ReadHead(ms, kPhysicsForceHead);
    int32_t version = ReadInteger(ms, 0, 2, false);
    if (version >= Field(kPhysicsForceFields, "ObjectTarget").since) ReadStringInto(ms, kStringLimit, ObjectTarget);
    ReadStringInto(ms, kStringLimit, PhysicsTarget);
    ReadFields(ms, 32, [&](auto& f) {
      constexpr std::span<const TKeyField> t = kPhysicsForceFields;
      constexpr TBound v = R(t, "ForceVector.x");
      ForceVector = ReadVector(f, v.lo, v.hi, v.clamp, v.refs);
      ForceEasing = f.Easing();
      ForcePower = ReadFloat(f, R(t, "ForcePower"));
      ForceSpline = f.Spline();
      WiggleRatio = ReadFloat(f, R(t, "WiggleRatio"));
      WiggleCycle = ReadFloat(f, R(t, "WiggleCycle"));
    });
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

void TKinetraPhysicsForceKey::Clear() {
  TKinetraKey::Clear();
  ClearFields(*this, kPhysicsForceFields);
}

void TKinetraPhysicsForceKey::Assign(const TKinetraKey& src) {
  if (src.GetLayerType() != anlPhysicsForce) Raise(u"TKinetraPhysicsForceKey.Assign : missmatch layer type.");
  TKinetraKey::Assign(src);
  AssignFields(*this, src, kPhysicsForceFields);
}

void TKinetraPhysicsForceKey::UpdateGUI(const TKinetraKey& next) {
  TKinetraKey::UpdateGUI(next);
  if (ForceVector.x != 0 || ForceVector.y != 0 || ForceVector.z != 0) GUIMark = 1;
  const auto* n = dynamic_cast<const TKinetraPhysicsForceKey*>(&next);
  if (ForceEasing != 0 && n && !v3Compare(n->ForceVector, ForceVector)) GUILine = 1;
}

