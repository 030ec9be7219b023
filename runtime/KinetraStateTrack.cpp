// Tracks: the per-track sampled layer values, fades, the frame clock and the
// self-clearing countdown, with their snapshot records.
#include "KinetraEasing.h"
#include "KinetraKeyTraits.h"
#include "KinetraState.h"
#include "KinetraStateIO.h"

#include <algorithm>
#include <utility>

using namespace TKinetraMisc;

namespace {

// Goes through EasingValueEase with a duration of 0, so the value needs no Update steps to arrive.
// Fadein and Fademix use it to fix the starting point before they begin the real ease.
void SetAtOnce(EasingData& d, float value) { EasingValueEase(d, 1, value, 0, 1); }

constexpr float kBig = kRecordIntegerLimit;

}  // namespace

// ------------------------------------------------------------- track layer

TKinetraStateTrackLayer::TKinetraStateTrackLayer(LayerType layertype_) : fLayerType(layertype_) {
  ClearValues(Values, fLayerType);
  ClearValues(pValues, fLayerType);
}

namespace {

// What a layer of each type holds before any key is sampled, as its key
// class's traits give it: one copy where a reset would decide again.
constexpr auto kNeutralValues = [] {
  // The table is indexed by the layer type's number, so the enum values must run from 0 to
  // kLayerTypeCount - 1 without gaps. WithKeyTraits turns the number into a traits type, which is
  // why the body is a generic lambda.
  std::array<TTrackValues, kLayerTypeCount> values{};
  for (int t = 0; t < kLayerTypeCount; ++t)
    KinetraSamplePlan::WithKeyTraits(static_cast<LayerType>(t),
                                     [&](auto traits) { decltype(traits)::Neutral(values[t]); });
  return values;
}();

// The few types whose layers do not start at zero, compared one by one as a
// reset asks: most layers do start at zero.
constexpr int kNotZeroCount = [] {
  // Counted separately because the length of kNotZeroTypes must be known before that array can be
  // declared. Both lambdas use the same comparison, so the fill below ends exactly at the array's
  // last slot.
  int n = 0;
  for (const TTrackValues& v : kNeutralValues) n += v != TTrackValues{};
  return n;
}();
constexpr auto kNotZeroTypes = [] {
  std::array<LayerType, kNotZeroCount> types{};
  for (int t = 0, n = 0; t < kLayerTypeCount; ++t)
    if (kNeutralValues[t] != TTrackValues{}) types[n++] = static_cast<LayerType>(t);
  return types;
}();

// One test and one copy from a fixed row for each of them, as a chain of
// tests written out by hand would do.
template <size_t... I>
bool SetNotZero(TTrackValues& values, LayerType type, std::index_sequence<I...>) {
  // The fold stops at the first matching type: the comma expression copies the row and yields
  // true. If no type matches, or the list is empty, the result is false and the caller must zero
  // the values itself.
  return ((type == kNotZeroTypes[I] ? (values = kNeutralValues[kNotZeroTypes[I]], true) : false) || ...);
}

}  // namespace

void TKinetraStateTrackLayer::ClearValues(TTrackValues& values, LayerType type) {
  if (!SetNotZero(values, type, std::make_index_sequence<kNotZeroCount>{})) values.fill(0);
}

// With false, the current sample moves into the p fields and the current ones go back to neutral,
// while String1 and String2 stay. With true, both generations are reset and the strings emptied.
// IsPass is left alone either way.
void TKinetraStateTrackLayer::Clear(bool clearprevious) {
  if (clearprevious) {
    ClearValues(pValues, fLayerType);
    String1.clear();
    String2.clear();
    pPrevTrackAlpha = pCurrentTrackAlpha = 1;
    pRotateOrder = anrPass;
  } else {
    // These copies must come before the resets below, which overwrite the fields being copied.
    pValues = Values;
    pPrevTrackAlpha = PrevTrackAlpha;
    pCurrentTrackAlpha = CurrentTrackAlpha;
    pRotateOrder = RotateOrder;
  }
  ClearValues(Values, fLayerType);
  PrevTrackAlpha = CurrentTrackAlpha = 1;
  RotateOrder = anrPass;
}

namespace {

void WriteValues(TMemoryStream& ms, const TTrackValues& v) {
  WriteInteger(ms, static_cast<int32_t>(v.size()));
  for (float f : v) WriteFloat(ms, f);
}

// Reads a stored value array of any length, keeping the first 16.
void ReadValues(TMemoryStream& ms, TTrackValues& v) {
  // Values past the array's end are still read, so that the stream stands at the next field
  // afterwards. A shorter stored array leaves the remaining slots as they were.
  const int32_t n = ReadInteger(ms, 0, 65535, false);
  for (int32_t i = 0; i < n; ++i) {
    const float f = ReadFloat(ms, -kBig, kBig, false, false);
    if (i < static_cast<int32_t>(v.size())) v[i] = f;
  }
}

}  // namespace

// LoadFromBinary reads these fields in the same order, so a change here needs the same change
// there.
void TKinetraStateTrackLayer::SaveToBinary(TMemoryStream& ms) const {
  WriteInteger(ms, 1);
  WriteInteger(ms, fLayerType);
  WriteBool(ms, IsPass);
  WriteString(ms, String1);
  WriteString(ms, String2);
  WriteFloat(ms, PrevTrackAlpha);
  WriteFloat(ms, CurrentTrackAlpha);
  WriteValues(ms, Values);
  WriteInteger(ms, RotateOrder);
  WriteFloat(ms, pPrevTrackAlpha);
  WriteFloat(ms, pCurrentTrackAlpha);
  WriteValues(ms, pValues);
  WriteInteger(ms, pRotateOrder);
}

bool TKinetraStateTrackLayer::LoadFromBinary(TMemoryStream& ms) {
  Clear(false);
  try {
    // Consumes the leading number that SaveToBinary writes as 1; nothing below depends on its
    // value.
    ReadInteger(ms, 0, 1, false);
    const int32_t type = ReadInteger(ms, -kRecordIntegerLimit, kRecordIntegerLimit, false);
    IsPass = ReadBool(ms);
    String1 = ReadString(ms, kStringLimit);
    String2 = ReadString(ms, kStringLimit);
    PrevTrackAlpha = ReadFloat(ms, -kBig, kBig, false, false);
    CurrentTrackAlpha = ReadFloat(ms, -kBig, kBig, false, false);
    ReadValues(ms, Values);
    RotateOrder = ReadRotateOrder(ms);
    pPrevTrackAlpha = ReadFloat(ms, -kBig, kBig, false, false);
    pCurrentTrackAlpha = ReadFloat(ms, -kBig, kBig, false, false);
    ReadValues(ms, pValues);
    pRotateOrder = ReadRotateOrder(ms);
    // Values laid out for another layer type mean nothing here.
    if (type != fLayerType) Clear(false);
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

// ------------------------------------------------------------- track object

TKinetraStateTrackObject::TKinetraStateTrackObject(const TKinetraObject* data)
    : fObjectType(data ? data->GetObjectType() : anoAny) {
  // Without a rig object the list stays empty. Otherwise there is one layer per rig layer in the
  // same order, and that index is what pairs layers with stored records.
  if (data) {
    fLayerList.reserve(data->LayerCount());
    for (const auto& layer : data->LayerList())
      fLayerList.emplace_back(layer->GetLayerType());
  }
  Clear(true);
}

void TKinetraStateTrackObject::Clear(bool clearprevious) {
  for (auto& layer : fLayerList) layer.Clear(clearprevious);
}

void TKinetraStateTrackObject::SaveToBinary(TMemoryStream& ms) const {
  WriteHead(ms, u"tracklayers");
  WriteInteger(ms, LayerCount());
  for (const auto& layer : fLayerList) {
    WriteHead(ms, u"tracklayer");
    // The position is kept until the layer is written, because the block can only be closed once
    // its content is complete. The reader uses the block's end to step over records.
    const size_t pos = WriteSkipBegin(ms);
    layer.SaveToBinary(ms);
    WriteSkipEnd(ms, pos);
  }
}

bool TKinetraStateTrackObject::LoadFromBinary(TMemoryStream& ms) {
  try {
    ReadHead(ms, u"tracklayers");
    const int32_t count = ReadInteger(ms, 0, 65535, false);
    for (int32_t i = 0; i < count; ++i) {
      ReadHead(ms, u"tracklayer");
      const int64_t end = KinetraStateIO::ReadBlockEnd(ms);
      // Records beyond the rig's layers are skipped: with 3 records and 2 layers, the third is
      // jumped over. With fewer records, the remaining layers are not touched.
      if (i < LayerCount() && !fLayerList[i].LoadFromBinary(ms)) return false;
      JumpSkipEnd(ms, end);
    }
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}

// ------------------------------------------------------------- track

TKinetraStateTrack::TKinetraStateTrack(TKinetra* data, int animindex)
    : AnimationsetIndex(animindex), fData(data) {
  EasingValueClear(TrackAlphaEase);
  EasingValueClear(MixAlphaEase);
  Rebuild();
  Clear();
}

// Replaces the track objects, so their sampled values and any pointers to them are lost. The frame
// clock, fades and play settings stay.
void TKinetraStateTrack::Rebuild() {
  fObjectList.clear();
  const int count = fData ? fData->ObjectCount() : 0;
  fObjectList.reserve(count);
  for (int i = 0; i < count; ++i)
    fObjectList.push_back(std::make_unique<TKinetraStateTrackObject>(&fData->Object(i)));
  const int animations = fData ? fData->AnimationCount() : 0;
  // With 3 animations an index of 5 becomes 2 and -1 becomes 0. An empty rig is handled apart
  // because clamp must not be given an upper bound below its lower one; the -1 makes Animation()
  // answer null.
  AnimationsetIndex = animations == 0 ? -1 : std::clamp(AnimationsetIndex, 0, animations - 1);
}

// Also restores the play settings, which Reset alone leaves as they are.
void TKinetraStateTrack::Clear() {
  Enable = true;
  Pause = false;
  PlaySpeed = 1;
  DisableLoop = false;
  SetAtOnce(TrackAlphaEase, 1);
  SetAtOnce(MixAlphaEase, 1);
  SelfClearLimit = kNeverClear;
  Reset(true);
}

void TKinetraStateTrack::Reset(bool clearprevious) {
  for (auto& o : fObjectList) o->Clear(clearprevious);
  // Playback starts one frame before frame 0, so a first Update of 1 lands on frame 0.
  PlayFrame = -1;
  PrevPlayFrame = -1;
  SelfClearLimit = kNeverClear;
  SetAtOnce(TrackAlphaEase, 1);
  SetAtOnce(MixAlphaEase, 1);
}

// Starts from 0 whatever the alpha was, and cancels a countdown left by an earlier Fadeout.
void TKinetraStateTrack::Fadein(EasingMode mode, float value, float duration, float beta) {
  SetAtOnce(TrackAlphaEase, 0);
  EasingValueEase(TrackAlphaEase, mode, value, duration, beta);
  SelfClearLimit = kNeverClear;
}

void TKinetraStateTrack::Fademix(EasingMode mode, float duration, float beta) {
  SetAtOnce(MixAlphaEase, 0);
  EasingValueEase(MixAlphaEase, mode, 1, duration, beta);
}

// Does not set a starting alpha first, unlike Fadein. The limit is counted in seconds like the
// ease, so both run out together.
void TKinetraStateTrack::Fadeout(EasingMode mode, float duration, float beta) {
  EasingValueEase(TrackAlphaEase, mode, 0, duration, beta);
  SelfClearLimit = duration;
}

void TKinetraStateTrack::Update(double deltaframe) {
  // The fallback of 1 keeps the division below valid when there is no rig or its frame rate is not
  // positive.
  const double fps = fData && fData->Framerate() > 0 ? fData->Framerate() : 1;
  // Fades run in seconds but the clock runs in frames: at 30 fps a delta of 15 moves the fades by
  // 0.5 and PlayFrame by 15. Pause and PlaySpeed are not consulted, so the delta is taken as
  // given.
  const double seconds = deltaframe / fps;
  if (!TrackAlphaEase.Done) EasingValueUpdate(TrackAlphaEase, seconds);
  if (!MixAlphaEase.Done) EasingValueUpdate(MixAlphaEase, seconds);
  // Limits from 65535 up never count down. The last step may pass zero, as 0.25 less 0.5 gives
  // -0.25, and the limit then stays there.
  if (SelfClearLimit > 0 && SelfClearLimit < 65535) SelfClearLimit -= seconds;
  PlayFrame += deltaframe;
}

TKinetraAnimation* TKinetraStateTrack::Animation() const {
  if (!fData || AnimationsetIndex < 0 || AnimationsetIndex >= fData->AnimationCount())
    return nullptr;
  return &fData->Animation(AnimationsetIndex);
}

void TKinetraStateTrack::SaveToBinary(TMemoryStream& ms) const {
  // AnimationsetIndex is not part of the record, so loading leaves the track on the animation it
  // already has.
  WriteFloat(ms, static_cast<float>(PlayFrame));
  WriteInteger(ms, PrevPlayFrame);
  WriteFloat(ms, static_cast<float>(PlaySpeed));
  WriteBool(ms, Pause);
  WriteBool(ms, Enable);
  WriteBool(ms, DisableLoop);
  WriteFloat(ms, static_cast<float>(SelfClearLimit));
  EasingValueSaveToBinary(TrackAlphaEase, ms);
  EasingValueSaveToBinary(MixAlphaEase, ms);
  WriteHead(ms, u"trackobjects");
  WriteInteger(ms, ObjectCount());
  for (const auto& o : fObjectList) {
    WriteHead(ms, u"trackobject");
    const size_t pos = WriteSkipBegin(ms);
    o->SaveToBinary(ms);
    WriteSkipEnd(ms, pos);
  }
}

bool TKinetraStateTrack::LoadFromBinary(TMemoryStream& ms, int ver) {
  try {
    PlayFrame = ReadFloat(ms, -kBig, kBig, true, false);
    PrevPlayFrame = ReadInteger(ms, -kRecordIntegerLimit, kRecordIntegerLimit, true);
    PlaySpeed = ReadFloat(ms, -65535, 65535, true, false);
    Pause = ReadBool(ms);
    Enable = ReadBool(ms);
    DisableLoop = ReadBool(ms);
    // Older records go straight from DisableLoop to the objects, so the limit and both eases keep
    // the values they had before loading.
    if (ver >= 2) {
      SelfClearLimit = ReadFloat(ms, -kBig, kBig, false, false);
      if (!EasingValueLoadFromBinary(TrackAlphaEase, ms)) return false;
      if (!EasingValueLoadFromBinary(MixAlphaEase, ms)) return false;
    }
    ReadHead(ms, u"trackobjects");
    const int32_t count = ReadInteger(ms, 0, 65535, false);
    for (int32_t i = 0; i < count; ++i) {
      ReadHead(ms, u"trackobject");
      const int64_t end = KinetraStateIO::ReadBlockEnd(ms);
      // A stored object goes to the track object with the same index, and surplus ones are jumped
      // over. A false result can leave the track partly loaded.
      if (i < ObjectCount() && !fObjectList[i]->LoadFromBinary(ms)) return false;
      JumpSkipEnd(ms, end);
    }
    return true;
  } catch (const EKinetraError&) {
    return false;
  }
}
