// The evaluator: advances the tracks frame by frame, fires keys, samples every
// layer, combines the tracks per object into matrices, colours, flags and
// renderer calls, then resolves parents and cameras.
#include "KinetraState.h"

#include "KinetraEasing.h"
#include "KinetraMath.h"
#include "KinetraSamplePlan.h"
#include "KinetraStateIO.h"
#include "uUtf.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace TKinetraMisc;
namespace KP = KinetraSamplePlan;

namespace {

bool IsNoneName(const std::u16string& s) { return s.empty() || s == u"none"; }

// An object's input slots as sampling reads them; no input reads every
// reference as 0.
struct Slots {
  const EasingData* values = nullptr;
  int count = 0;
  explicit Slots(const TKinetraStateInput* input) {
    if (input) {
      values = input->Values.data();
      count = input->ValueCount();
    }
  }
};

// A value whose slot the plan worked out (TKinetraStateInput::SlotOf).
float Resolve(const Slots& slots, float v, int32_t slot) {
  return TKinetraStateInput::SlotValue(slots.values, slots.count, v, slot);
}

float Resolve(const TKinetraStateInput* input, float v) {
  return Resolve(Slots(input), v, TKinetraStateInput::SlotOf(v));
}

// The four keys around frame f and the position between K and N. `keys` is a
// layer's run in its plan: the previous key, then the keys.
template <class T>
struct KeySpan {
  const T* B;
  const T* K;
  const T* N;
  const T* A;
  int k;  // K's index in the layer, -1 for the previous key
  bool kIsPrev;
  float t;
};

// One track's sampling position f: which key frames lie at or before it, and
// the key ratio, remembered for the last key pair (the layers of an animation
// mostly share their key frames).
class Position {
 public:
  explicit Position(double f) : fF(f) {
    // Key frames are integers: frame <= f exactly when frame <= floor(f). A NaN
    // position has no frame at or before it, an infinite one all or none.
    if (std::isnan(f))
      fFloor = INT64_MIN;
    else
      fFloor = static_cast<int64_t>(std::clamp(std::floor(f), -0x1p40, 0x1p40));
  }
  bool Reached(int32_t frame) const { return frame <= fFloor; }
  int64_t Floor() const { return fFloor; }
  [[gnu::always_inline]] float Ratio(bool beforeFirst, int from, int to) {
    if (!fUsed || beforeFirst != fBeforeFirst || from != fFrom || to != fTo) {
      fT = beforeFirst ? KeyRatioBeforeFirst(fF, to) : KeyRatio(fF, from, to);
      fUsed = true;
      fBeforeFirst = beforeFirst;
      fFrom = from;
      fTo = to;
    }
    return fT;
  }

 private:
  double fF;
  int64_t fFloor;
  bool fUsed = false, fBeforeFirst = false;
  int fFrom = 0, fTo = 0;
  float fT = 0;
};

// The layer remembers the key it stood on and the window of positions where
// that key holds; the window is only kept for keys in frame order.
template <class T>
KeySpan<T> PickKeys(const T* keys, const KP::Layer& layer, uint64_t plan, Position& at,
                    TKinetraStateTrackLayer& L) {
  const T* first = keys + 1;
  const int count = layer.keyCount;
  const int64_t floor = at.Floor();
  int k;
  if (L.KeyHintPlan == plan && L.KeyHintFrom <= floor && floor < L.KeyHintTo) {
    k = L.KeyHint;
  } else if (layer.sorted) {
    // The last key at or before f.
    int lo = 0, hi = count;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (at.Reached(first[mid].frame))
        lo = mid + 1;
      else
        hi = mid;
    }
    k = lo - 1;
    L.KeyHint = k;
    L.KeyHintPlan = plan;
    L.KeyHintFrom = k >= 0 ? first[k].frame : INT64_MIN;
    L.KeyHintTo = k + 1 < count ? first[k + 1].frame : INT64_MAX;
  } else {
    // Key lists read from a file need not be in frame order: the last key in
    // the list at or before f.
    k = -1;
    for (int i = count - 1; i >= 0; --i)
      if (at.Reached(first[i].frame)) {
        k = i;
        break;
      }
  }
  KeySpan<T> s{};
  s.k = k;
  if (k < 0) {
    s.K = s.B = keys;
    s.kIsPrev = true;
    s.N = first;
    s.A = count > 1 ? first + 1 : s.N;
    s.t = at.Ratio(true, 0, s.N->frame);
    return s;
  }
  s.K = first + k;
  s.kIsPrev = false;
  s.B = k > 0 ? first + k - 1 : keys;
  s.N = k + 1 < count ? first + k + 1 : s.K;
  s.A = k + 2 < count ? first + k + 2 : s.N;
  s.t = at.Ratio(false, s.K->frame, s.N->frame);
  return s;
}

// Field c along the from-key's spline at its eased fraction (the weights
// serve every field that shares the spline and easing). Where K is the
// previous key, K's and B's values are the track layer's previous value.
// Input-value references resolve in all four values; without `resolve` none
// of them is one.
template <bool resolve, class T>
float Interp(const KeySpan<T>& s, const Slots& input, float prevValue, const SplineWeights& sw, int c) {
  auto val = [&](const T* key) { return resolve ? Resolve(input, key->v[c], key->slot[c]) : key->v[c]; };
  const float y1 = s.kIsPrev ? prevValue : val(s.K);
  const float y2 = val(s.N);
  // A linear spline reads the outer values only to return y1 when y1 = y2 and
  // y0 = y3, which y1 + (y2 - y1) u gives as well unless y1 is a zero (its sign)
  // or u is not finite: elsewhere the outer keys need not be touched.
  if (!sw.curved && (y1 != y2 || (y1 != 0 && std::isfinite(sw.t))))
    return LinearSplineFloat(y1, y2, sw.t);
  const float y0 = s.kIsPrev ? prevValue : val(s.B);
  const float y3 = val(s.A);
  // Between two zeros the line is a zero whose sign any precision works out
  // alike, so it needs no call.
  if (!sw.curved && y1 == 0 && y2 == 0 && y0 != y3 && std::isfinite(sw.t)) return y1 + (y2 - y1) * sw.t;
  return SplineFloatWeighted(sw, y0, y1, y2, y3);
}

// The first N fields of the keys' value arrays. A steady field is one value
// in all four keys (see KinetraSamplePlan), which every spline gives back.
template <size_t N, class T>
void SampleFields(const KeySpan<T>& s, const Slots& input, const float* prevValues, const SplineWeights& sw,
                  float* out) {
  constexpr unsigned kAll = (1u << N) - 1;
  unsigned moving = kAll;
  if (!s.kIsPrev) {
    moving &= ~s.K->steady;
    std::memcpy(out, s.K->v, sizeof(float) * N);
    for (unsigned follow = s.K->steadySlot; follow; follow &= follow - 1) {
      const int c = std::countr_zero(follow);
      // A NaN in the slot compares unequal to itself: left to the spline.
      const float v = Resolve(input, s.K->v[c], s.K->slot[c]);
      if (v == v) {
        out[c] = v;
        moving &= ~(1u << c);
      }
    }
  }
  // Only the moving fields branch; most keys move a few of them.
  const unsigned refs = s.B->refs | s.K->refs | s.N->refs | s.A->refs;
  for (; moving; moving &= moving - 1) {
    const int c = std::countr_zero(moving);
    out[c] = refs >> c & 1 ? Interp<true>(s, input, prevValues[c], sw, c)
                           : Interp<false>(s, input, prevValues[c], sw, c);
  }
}

// The wiggle noise of force keys: one value per track and frame for all keys
// of one cycle length.
class WiggleMemo {
 public:
  float operator()(float x) {
    const uint32_t xb = std::bit_cast<uint32_t>(x);
    if (!fUsed || fX != xb) {
      fNoise = TKinetraWiggle::Random(x, TKinetraWiggle::anwBSpline, 275);
      fX = xb;
      fUsed = true;
    }
    return fNoise;
  }

 private:
  bool fUsed = false;
  uint32_t fX = 0;
  float fNoise = 0;
};

// Equality of short strings without the character-by-character compare loop.
bool SameText(const std::u16string& a, std::u16string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

float Lerp(float k, float n, float u) { return k + u * (n - k); }

// One track's transform layer into the sum over tracks: position, rotation
// and tint add (x q + v c), scale and colour multiply ((x - 1) q + 1 times
// (v - 1) c + 1), where v is the value mixed back toward the previous one by
// `back`. Four fields a step: each lane does the very single-precision
// operations the scalar formulas do, so the sums are the same.
void CombineTransform(TTrackValues& X, const TTrackValues& values, const TTrackValues& prev, float back, float q,
                      float c) {
  using F4 = float __attribute__((vector_size(16)));
  using I4 = int32_t __attribute__((vector_size(16)));
  static_assert(TrackSlot::Count == 16);
  constexpr auto lane = [](int i) { return TrackSlot::Multiplies(i) ? -1 : 0; };
  constexpr I4 kMultiplies[4] = {{lane(0), lane(1), lane(2), lane(3)},
                                 {lane(4), lane(5), lane(6), lane(7)},
                                 {lane(8), lane(9), lane(10), lane(11)},
                                 {lane(12), lane(13), lane(14), lane(15)}};
  for (int i = 0; i < 4; ++i) {
    F4 x, val, pv;
    std::memcpy(&x, &X[4 * i], sizeof x);
    std::memcpy(&val, &values[4 * i], sizeof val);
    std::memcpy(&pv, &prev[4 * i], sizeof pv);
    const F4 v = val + back * (pv - val);
    const F4 added = x * q + v * c;
    const F4 multiplied = (q * (x - 1) + 1) * (c * (v - 1) + 1);
    const F4 out = kMultiplies[i] ? multiplied : added;
    std::memcpy(&X[4 * i], &out, sizeof out);
  }
}

// A blend or seek layer's x and y into the sum over tracks (x q + v c), as
// CombineTransform does it: both fields in one step, each lane with the very
// operations of the scalar formula.
void CombineXY(TTrackValues& X, const TTrackValues& values, const TTrackValues& prev, float back, float q,
               float c) {
  using F2 = float __attribute__((vector_size(8)));
  static_assert(TrackSlot::Y == TrackSlot::X + 1);
  F2 x, val, pv;
  std::memcpy(&x, &X[TrackSlot::X], sizeof x);
  std::memcpy(&val, &values[TrackSlot::X], sizeof val);
  std::memcpy(&pv, &prev[TrackSlot::X], sizeof pv);
  const F2 v = val + back * (pv - val);
  const F2 out = x * q + v * c;
  std::memcpy(&X[TrackSlot::X], &out, sizeof out);
}

void MulColor(FloatColor& c, const FloatColor& by) {
  c.a *= by.a;
  c.r *= by.r;
  c.g *= by.g;
  c.b *= by.b;
}

void AddTint(FloatColor& c, const FloatColor& by) {
  c.r = std::min(c.r + by.r, 1.0f);
  c.g = std::min(c.g + by.g, 1.0f);
  c.b = std::min(c.b + by.b, 1.0f);
}

}  // namespace

// ------------------------------------------------------------- lifecycle

TKinetraState::TKinetraState(TKinetra* data) : fData(data) {
  if (!data)
    throw EKinetraError(u"TKinetraState : can not set null class. need TKinetra class.");
  Rebuild();
}

TKinetraState::~TKinetraState() = default;

int TKinetraState::ObjectCount() const { return fData ? fData->ObjectCount() : 0; }

int TKinetraState::ParentOf(int g) const {
  const int count = ObjectCount();
  const int a = fData->Object(g).ParentObjectIndex;
  if (a < 0 || a >= count || a == g) return -1;
  // An object on a loop of parent links has no ancestor to follow: it is
  // treated as parentless, so that every loop has a root and no matrix feeds
  // back into itself from one frame to the next.
  int b = a;
  for (int hops = 0; hops < count; ++hops) {
    const int p = fData->Object(b).ParentObjectIndex;
    if (p < 0 || p >= count || p == b) return a;
    if (p == g) return -1;
    b = p;
  }
  return a;  // g hangs below a loop it is not part of: a, on the loop, acts as a root
}

void TKinetraState::Rebuild() {
  const int count = ObjectCount();
  fDepths.assign(count, 0.0);
  for (int i = 0; i < count; ++i) {
    int depth = 0;
    for (int a = ParentOf(i); a >= 0 && depth < count; a = ParentOf(a)) ++depth;
    fDepths[i] = depth;
  }
  fObjectUpdateOrder.assign(count, 0);
  GetSortedIndexes(fObjectUpdateOrder, true, count, fDepths);
  fObjectCache.resize(count);
  fInputList.clear();
  fInputList.reserve(count);
  for (int i = 0; i < count; ++i) {
    auto input = std::make_unique<TKinetraStateInput>(&fData->Object(i), kInputSlots);
    input->SetupDefault(&fData->Object(i));
    input->SetDefaults(1, 0, 1);
    fInputList.push_back(std::move(input));
  }
  for (auto& track : fTrackList)
    if (track) track->Rebuild();
}

int TKinetraState::InputCount() {
  if (static_cast<int>(fInputList.size()) != ObjectCount()) Rebuild();
  return static_cast<int>(fInputList.size());
}

TKinetraStateInput* TKinetraState::Input(int index) {
  return index >= 0 && index < static_cast<int>(fInputList.size()) ? fInputList[index].get()
                                                                    : nullptr;
}

TKinetraStateTrack* TKinetraState::Track(int index) {
  return index >= 0 && index < TrackCount() ? fTrackList[index].get() : nullptr;
}

const TKinetraStateObjectCache* TKinetraState::ObjectCache(int index) const {
  return index >= 0 && index < static_cast<int>(fObjectCache.size()) ? &fObjectCache[index]
                                                                      : nullptr;
}

// ------------------------------------------------------------- track list

void TKinetraState::MakeRoom(int n) {
  if (TrackCount() < n) fTrackList.resize((n / 4) * 4 + 4);
}

int TKinetraState::UsageTrackCount() const {
  for (int i = TrackCount() - 1; i >= 0; --i)
    if (fTrackList[i]) return i + 1;
  return 0;
}

TKinetraStateTrack* TKinetraState::EntryTrack(int trackindex, int animindex, bool reset) {
  if (!fData || trackindex < 0 || trackindex >= kMaxTracks || animindex < 0 ||
      animindex >= fData->AnimationCount())
    return nullptr;
  MakeRoom(trackindex + 1);
  auto& slot = fTrackList[trackindex];
  if (slot) {
    slot->Reset(reset);
    slot->AnimationsetIndex = animindex;
  } else {
    slot = std::make_unique<TKinetraStateTrack>(fData, animindex);
  }
  return slot.get();
}

TKinetraStateTrack* TKinetraState::EntryTrack(int trackindex, const std::u16string& animname,
                                              bool reset) {
  if (!fData) return nullptr;
  const int index = fData->Search(animname);
  return index < 0 ? nullptr : EntryTrack(trackindex, index, reset);
}

TKinetraStateTrack* TKinetraState::EntryTrackFade(int trackindex, int animindex, float duration,
                                                  EasingMode mode, float beta) {
  if (!fData || trackindex < 0 || trackindex >= kMaxTracks || animindex < 0 ||
      animindex >= fData->AnimationCount())
    return nullptr;
  if (duration < 0.001f) return EntryTrack(trackindex, animindex, false);
  const bool existed = Track(trackindex) != nullptr;
  TKinetraStateTrack* track = EntryTrack(trackindex, animindex, false);
  if (existed)
    track->Fademix(mode, duration, beta);
  else
    track->Fadein(mode, 1, duration, beta);
  return track;
}

TKinetraStateTrack* TKinetraState::EntryTrackFade(int trackindex, const std::u16string& animname,
                                                  float duration, EasingMode mode, float beta) {
  if (!fData) return nullptr;
  const int index = fData->Search(animname);
  return index < 0 ? nullptr : EntryTrackFade(trackindex, index, duration, mode, beta);
}

void TKinetraState::ClearTrack(int trackindex) {
  if (trackindex < 0 || trackindex >= TrackCount()) return;
  fTrackList[trackindex].reset();
  MakeRoom(UsageTrackCount());
}

TKinetraStateTrack* TKinetraState::ClearTrackFade(int trackindex, EasingMode mode, float duration,
                                                  float beta) {
  if (!fData || trackindex < 0 || trackindex >= TrackCount()) return nullptr;
  if (duration < 0.001f) {
    ClearTrack(trackindex);
    return nullptr;
  }
  TKinetraStateTrack* track = fTrackList[trackindex].get();
  if (track) track->Fadeout(mode, duration, beta);
  return track;
}

void TKinetraState::ClearTracks() {
  for (int i = 0; i < TrackCount(); ++i) ClearTrack(i);
}

// ------------------------------------------------------------- update

void TKinetraState::Update(double deltatime, bool updateonce, bool seekmode) {
  if (!fData) return;
  const int count = InputCount();
  const double fps = fData->Framerate() > 0 ? fData->Framerate() : 1;

  for (int i = 0; i < count; ++i) {
    TKinetraStateRenderer* r = fInputList[i]->Renderer;
    if (r && fData->Object(i).GetObjectType() == anoSpine)
      r->SetMixDuration(static_cast<const TKinetraSpineObject&>(fData->Object(i)).MixDuration);
  }
  for (auto& track : fTrackList)
    if (track && track->Enable && !(track->PlayFrame >= 0)) {
      track->PlayFrame = 0;
      FireKeys(*track, true, seekmode);
    }

  double frames = fps * deltatime;
  bool first = true;
  for (int i = 0; frames >= 0 && (i == 0 || frames > 0.000001); ++i, frames -= 1) {
    const double step = frames >= 1 ? 1 : frames;
    for (int t = 0; t < TrackCount(); ++t) {
      TKinetraStateTrack* track = fTrackList[t].get();
      if (!track) continue;
      if (track->IsSelfClear()) {
        ClearTrack(t);
        continue;
      }
      if (!track->Enable) continue;
      if (seekmode)
        track->Update(step);
      else if (!track->Pause)
        track->Update(step * track->PlaySpeed);
      FireKeys(*track, false, seekmode);
    }
    if (!updateonce) {
      SampleTracks(first, seekmode);
      EvaluateObjects(step / fps);
      AdvanceInputs(step / fps);
      first = false;
    }
  }
  if (updateonce) {
    const double dt = std::min(deltatime, 30.0);
    SampleTracks(true, seekmode);
    EvaluateObjects(dt);
    AdvanceInputs(dt);
  }
}

void TKinetraState::AdvanceInputs(double dt) {
  const int count = std::min<int>(ObjectCount(), fInputList.size());
  for (int i = 0; i < count; ++i)
    if (fData->Object(i).Enable) fInputList[i]->Update(dt);
}

bool TKinetraState::Seek(int targettrackindex, double time, bool framegrid) {
  TKinetraStateTrack* track = Track(targettrackindex);
  if (!track || !fData) return false;
  const double fps = fData->Framerate() > 0 ? fData->Framerate() : 1;
  time = std::max(time, 0.0);
  double target = fps * time;
  if (framegrid) target = std::floor(target + 0.5);
  const double d = target - std::floor(track->PlayFrame + 0.5);
  if (framegrid && std::fabs(d) < 1 / fps) return false;
  if (d >= 0) {
    Update(d / fps, d > 30, true);
    ResetPhysicsConstraints();
    return false;
  }
  track->Reset(true);
  Update(time, true, true);
  ResetPhysicsConstraints();
  return true;
}

void TKinetraState::ResetPhysicsConstraints() {
  for (auto& input : fInputList)
    if (input->Renderer) input->Renderer->ResetPhysicsConstraints();
}

// ------------------------------------------------------------- key firing

std::shared_ptr<const KP::Plan> TKinetraState::PlanFor(const TKinetraStateTrack& track) {
  const TKinetraAnimation* anim = track.Animation();
  if (!anim) return nullptr;
  const size_t index = static_cast<size_t>(track.AnimationsetIndex);
  if (index >= fPlans.size()) fPlans.resize(index + 1);
  // The slot is replaced, never changed: a walk that still holds the old plan
  // (an event handler may edit the rig mid-walk) keeps reading it.
  std::shared_ptr<const KP::Plan>& slot = fPlans[index];
  if (!slot || !slot->Matches(*anim)) slot = std::make_shared<const KP::Plan>(*anim);
  return slot;
}

const TKinetraKey* TKinetraState::RigKey(const TKinetraStateTrack& track, int g, int j, int k) const {
  const TKinetraAnimation* anim = track.Animation();
  if (!anim || g >= anim->ObjectCount() || j >= anim->Object(g).LayerCount()) return nullptr;
  const TKinetraLayer& layer = anim->Object(g).Layer(j);
  if (k >= layer.KeyCount()) return nullptr;
  return k < 0 ? &layer.PrevKey() : &layer.Key(k);
}

void TKinetraState::FireKeys(TKinetraStateTrack& track, bool first, bool seekmode) {
  const TKinetraAnimation* anim = track.Animation();
  if (!anim) return;
  const double looped = std::floor(anim->GetLoopedFrame(track.PlayFrame));
  const int p = static_cast<int>(std::clamp(looped, -2147483648.0, 2147483647.0));
  if (p == track.PrevPlayFrame) return;
  const std::shared_ptr<const KP::Plan> plan = PlanFor(track);
  // Only the objects and layers present in the rig, the animation and the
  // track alike take part: lists that fell out of step are never over-read.
  const int objects = std::min({ObjectCount(), plan->ObjectCount(), track.ObjectCount()});
  const bool starting = p == 0 && first;
  for (auto [at, end] = plan->FiringsAt(p); at != end; ++at) {
    const KP::Firing& e = *at;
    if ((e.k < 0 && !starting) || e.g >= objects) continue;
    const KP::Layer& layer = plan->LayerAt(plan->ObjectAt(e.g), e.j);
    TKinetraStateTrackLayer* tl = track.Object(e.g)->Layer(e.j);
    if (!layer.enable || !tl || tl->GetLayerType() != layer.type || !fData->Object(e.g).Enable) continue;
    FireKey(track, e, plan->ActionAt(e), *tl, layer.type, seekmode);
  }
  track.PrevPlayFrame = p;
}

void TKinetraState::FireKey(TKinetraStateTrack& track, const KP::Firing& e, const KP::Action& a,
                            TKinetraStateTrackLayer& tl, LayerType type, bool seekmode) {
  if (a.none || (!a.allowAlways && SameText(tl.String1, a.name))) return;
  if (type == anlEvent) {
    if (!fEventCallback || seekmode || a.ignitionAlways) return;
    // The handler is given the rig's own key.
    const auto* key = dynamic_cast<const TKinetraEventKey*>(RigKey(track, e.g, e.j, e.k));
    if (!key) return;
    tl.String1 = a.name;
    RaiseEvent(track, e.g, *key, false);
    return;
  }
  TKinetraStateInput* input = Input(e.g);
  if (!input || !input->Renderer) return;
  float loopBegin = a.loopBegin, loopEnd = a.loopEnd;
  if (loopBegin > loopEnd || !(loopBegin >= 0)) loopBegin = loopEnd = 0;
  input->Renderer->SetAnimation(e.t, SpineTrackCount(type), a.name, a.loop, a.add, a.mix, a.mixDuration,
                                IsSeekLayer(type), loopBegin, loopEnd);
  tl.String1 = a.name;
}

void TKinetraState::RaiseEvent(TKinetraStateTrack& track, int g, const TKinetraEventKey& key,
                               bool ignition) {
  TKinetraStateEventData data;
  data.Ignition = ignition;
  data.Input = Input(g);
  data.Track = &track;
  data.Key = &key;
  data.Id = key.ID;
  data.Strings = key.EventString;
  for (int i = 0; i < 2; ++i) data.Floats[i] = Resolve(data.Input, key.EventFloat[i]);
  fEventCallback(*this, data);
}

// ------------------------------------------------------------- sampling

void TKinetraState::SampleTracks(bool first, bool seekmode) {
  // By index: an event handler may enter tracks, which can grow the list.
  for (int i = 0; i < TrackCount(); ++i)
    if (TKinetraStateTrack* track = fTrackList[i].get(); track && track->Enable)
      SampleTrack(*track, first, seekmode);
}

void TKinetraState::SampleTrack(TKinetraStateTrack& track, bool first, bool seekmode) {
  const TKinetraAnimation* anim = track.Animation();
  if (!anim) return;
  const std::shared_ptr<const KP::Plan> plan = PlanFor(track);
  const double f = anim->GetLoopedFrame(track.PlayFrame);
  const double fps = fData->Framerate() > 0 ? fData->Framerate() : 1;
  const int objects = track.ObjectCount();
  const int rigObjects = std::min(plan->ObjectCount(), ObjectCount());
  Position at(f);
  WiggleMemo wiggle;
  for (int g = 0; g < objects; ++g) {
    // Objects and layers the animation lacks (lists out of step with the rig)
    // sample as empty layers.
    const KP::Object* obj = g < rigObjects ? &plan->ObjectAt(g) : nullptr;
    const std::span<TKinetraStateTrackLayer> tlayers = track.Object(g)->Layers();
    Slots input(Input(g));
    const int layers = static_cast<int>(tlayers.size());
    const int objLayers = obj ? obj->layerCount : 0;
    const KP::Layer* planLayers = obj ? plan->Layers(*obj) : nullptr;
    for (int j = 0; j < layers; ++j) {
      const KP::Layer* layer = j < objLayers ? &planLayers[j] : nullptr;
      TKinetraStateTrackLayer& L = tlayers[j];
      const LayerType type = L.GetLayerType();
      if (!layer || layer->type != type || !layer->live) {
        L.IsPass = true;
        TKinetraStateTrackLayer::ClearValues(L.Values, type);
        continue;
      }
      L.IsPass = false;
      // The keys around f, and the track alpha every layer type carries.
      auto span = [&](auto tag) {
        using T = decltype(tag);
        const KeySpan<T> s = PickKeys(plan->Keys<T>(*layer), *layer, plan->Serial(), at, L);
        const float u = plan->At(s.K->trackAlphaCurve, s.t).u;
        L.PrevTrackAlpha = Lerp(s.kIsPrev ? L.pPrevTrackAlpha : s.K->prevTrackAlpha, s.N->prevTrackAlpha, u);
        L.CurrentTrackAlpha =
            Lerp(s.kIsPrev ? L.pCurrentTrackAlpha : s.K->currentTrackAlpha, s.N->currentTrackAlpha, u);
        return s;
      };
      switch (layer->keys) {
        case KP::KeyClass::Alpha: {
          using T = KP::AlphaKey;
          const KeySpan<T> s = span(T{});
          const SplineWeights& sw = plan->At(s.K->curve, s.t).weights;
          SampleFields<2>(s, input, &L.pValues[TrackSlot::X], sw, &L.Values[TrackSlot::X]);
          break;
        }
        case KP::KeyClass::Transform: {
          using T = KP::TransformKey;
          const KeySpan<T> s = span(T{});
          const T& k = *s.K;
          const T& nk = *s.N;
          const SplineWeights& sw = plan->At(k.curve, s.t).weights;
          // Position, scale and rotation are the first nine slots, in key order.
          SampleFields<9>(s, input, &L.pValues[TrackSlot::PositionX], sw, &L.Values[TrackSlot::PositionX]);
          L.RotateOrder = s.kIsPrev ? L.pRotateOrder : k.order;
          const float u = plan->At(k.colorCurve, s.t).u;
          L.Values[TrackSlot::Alpha] = Lerp(s.kIsPrev ? L.pValues[TrackSlot::Alpha] : k.colorAlpha, nk.colorAlpha, u);
          for (int c = 0; c < 3; ++c) {
            const int mul = TrackSlot::MultiplyR + c, tint = TrackSlot::TintR + c;
            L.Values[mul] = Lerp(s.kIsPrev ? 255 * L.pValues[mul] : k.mul[c], nk.mul[c], u) / 255;
            L.Values[tint] = Lerp(s.kIsPrev ? 255 * L.pValues[tint] : k.tint[c], nk.tint[c], u) / 255;
          }
          break;
        }
        case KP::KeyClass::Priority: {
          const KeySpan<KP::PriorityKey> s = span(KP::PriorityKey{});
          const float u = plan->At(s.K->curve, s.t).u;
          L.Values[TrackSlot::Priority] =
              Lerp(s.kIsPrev ? L.pValues[TrackSlot::Priority] : s.K->priority, s.N->priority, u);
          break;
        }
        case KP::KeyClass::State: {
          const KeySpan<KP::StateKey> s = span(KP::StateKey{});
          L.Values[TrackSlot::Enable] = s.K->enable ? 1 : 0;
          L.Values[TrackSlot::Visible] = s.K->visible ? 1 : 0;
          break;
        }
        case KP::KeyClass::Force: {
          using T = KP::ForceKey;
          const KeySpan<T> s = span(T{});
          const T& k = *s.K;
          const auto& targets = plan->Targets[k.targets];
          // Mostly the same targets frame after frame: compare before copying.
          if (!SameText(L.String1, targets[0])) L.String1 = targets[0];
          if (!SameText(L.String2, targets[1])) L.String2 = targets[1];
          const KP::Eased& eased = plan->At(k.curve, s.t);
          const float u = eased.u;
          const SplineWeights& sw = eased.weights;
          SampleFields<3>(s, input, &L.pValues[TrackSlot::X], sw, &L.Values[TrackSlot::X]);
          if (!s.kIsPrev) {
            const float w = Lerp(k.wiggleRatio, s.N->wiggleRatio, u);
            if (w > 0) {
              const float noise = wiggle(static_cast<float>(track.PlayFrame / fps * k.wiggleCycle));
              for (int c = 0; c < 3; ++c) L.Values[c] += L.Values[c] * w * (noise - 0.5f);
            }
          }
          break;
        }
        case KP::KeyClass::Event: {
          const KeySpan<KP::EventKey> s = span(KP::EventKey{});
          if (first && fEventCallback && !seekmode && s.K->ignites)
            if (const auto* key = dynamic_cast<const TKinetraEventKey*>(RigKey(track, g, j, s.k))) {
              L.String1 = key->ID;
              RaiseEvent(track, g, *key, true);
              input = Slots(Input(g));  // the handler may have changed the inputs
            }
          break;
        }
        case KP::KeyClass::Other:
          span(KP::KeyHead{});
          break;
        default:
          __builtin_unreachable();  // the plan gives every layer one of the classes above
      }
    }
  }
}

// ------------------------------------------------------------- evaluation

void TKinetraState::EvaluateObjects(double dt) {
  const int count = std::min<int>({ObjectCount(), static_cast<int>(fInputList.size()),
                                   static_cast<int>(fObjectCache.size())});
  Matrix4 R = RootMatrix;
  if (AlignEnabled) {
    R = GetAlignMatrix();
    m43PushMatrix(R, RootMatrix);
  }
  for (int g : fObjectUpdateOrder) {
    if (g >= count) continue;
    const TKinetraObject& O = fData->Object(g);
    TKinetraStateInput& I = *fInputList[g];
    TKinetraStateRenderer* E = I.Renderer;
    bool enable = O.Enable, visible = O.Visible;
    Matrix4 M;
    m4PushMove(M, -O.Offset.x, -O.Offset.y, -O.Offset.z);
    m4PushScale(M, O.Scale.x, O.Scale.y, O.Scale.z);
    FloatColor trans{1, 1, 1, 1};
    FloatColor tint{1, 0, 0, 0};
    float priority = O.DrawPriority;
    int s = 0;
    // The tracks are looked up once per object, not once per layer.
    fTrackViews.clear();
    for (auto& trackPtr : fTrackList)
      if (TKinetraStateTrack* track = trackPtr.get())
        if (TKinetraStateTrackObject* object = track->Object(g))
          fTrackViews.push_back({object->Layers(), track->Animation() != nullptr, track->MixAlphaEase.Done,
                                 track->MixAlphaEase.Value, track->TrackAlphaEase.Value});
    for (int j = 0; j < O.LayerCount(); ++j) {
      const LayerType type = O.Layer(j).GetLayerType();
      // Blend and seek layers, and they alone, drive Spine tracks.
      const int n = SpineTrackCount(type);
      TTrackValues X;
      TKinetraStateTrackLayer::ClearValues(X, type);
      bool exists = false;
      ::RotateOrder order = anrPass;
      // The dispatch on the layer type sits outside the walk over the tracks,
      // so that each walk is one tight loop.
      auto eachLayer = [&](auto body) {
        for (const TrackView& view : fTrackViews) {
          if (j < static_cast<int>(view.layers.size()) && view.layers[j].GetLayerType() == type)
            body(view, view.layers[j]);
        }
      };
      // The tracks that contribute, with their mix position m, track alpha w
      // and the weights q (of the sum so far) and c (of this track's value).
      auto eachContribution = [&](auto body) {
        eachLayer([&](const TrackView& view, TKinetraStateTrackLayer& L) {
          if (!view.hasAnimation || (L.IsPass && view.mixDone)) return;
          exists = true;
          const float m = view.mix;
          const float w = view.alpha;
          const float q = (L.PrevTrackAlpha - 1) * w + 1;
          const float c = w * L.CurrentTrackAlpha;
          body(L, m, w, q, c);
        });
      };
      auto V = [](const TKinetraStateTrackLayer& L, float m, int k) {
        return L.Values[k] + (1 - m) * (L.pValues[k] - L.Values[k]);
      };
      if (n > 0) {
        eachContribution([&](TKinetraStateTrackLayer& L, float m, float, float q, float c) {
          CombineXY(X, L.Values, L.pValues, 1 - m, q, c);
        });
      } else if (type == anlState) {
        eachLayer([&](const TrackView&, TKinetraStateTrackLayer& L) {
          enable = enable && L.Values[TrackSlot::Enable] > 0;
          visible = visible && L.Values[TrackSlot::Visible] > 0;
        });
      } else if (type == anlPriority) {
        eachContribution([&](TKinetraStateTrackLayer& L, float m, float, float q, float c) {
          X[TrackSlot::Priority] = X[TrackSlot::Priority] * q + V(L, m, TrackSlot::Priority) * c;
        });
      } else if (type == anlTransform) {
        eachContribution([&](TKinetraStateTrackLayer& L, float m, float, float q, float c) {
          CombineTransform(X, L.Values, L.pValues, 1 - m, q, c);
          if (L.RotateOrder != anrPass) order = L.RotateOrder;
        });
      } else if (type == anlPhysicsForce && E) {
        eachContribution([&](TKinetraStateTrackLayer& L, float m, float w, float, float) {
          const double p = L.CurrentTrackAlpha * w * dt;
          const double fx = V(L, m, TrackSlot::X) * p, fy = V(L, m, TrackSlot::Y) * p,
                       fz = V(L, m, TrackSlot::Z) * p;
          if (!L.String1.empty() && !SameText(L.String1, u"self"))
            ForceToNamedObjects(L.String1, L.String2, fx, fy, fz);
          else
            E->AddPhysicsForce(L.String2, fx, fy, fz);
        });
      } else {
        eachContribution([](TKinetraStateTrackLayer&, float, float, float, float) {});
      }
      if (n > 0) {
        const float hi = IsBlendLayer(type) ? 2.0f : 3600.0f;
        // The four directions: up, right, down, left of the input's x and y.
        const float x = X[TrackSlot::X], y = X[TrackSlot::Y];
        const float a1 = std::clamp(y, 0.0f, hi), a2 = std::clamp(x, 0.0f, hi);
        const float a3 = std::clamp(-y, 0.0f, hi), a4 = std::clamp(-x, 0.0f, hi);
        if (E && enable) {
          if (IsBlendLayer(type)) {
            E->SetTrackBlendAlpha(s, n, a1, a2, a3, a4, exists);
          } else {
            E->SetTrackBlendAlpha(s, n, 1, 1, 1, 1, exists);
            E->SetTrackSeekTime(s, n, a1, a2, a3, a4, exists);
          }
        }
      } else if (type == anlTransform) {
        using namespace TrackSlot;
        m4PushScale(M, X[ScaleX], X[ScaleY], X[ScaleZ]);
        m4PushRotate(M, X[RotateX], X[RotateY], X[RotateZ], order == anrPass ? anrZYX : order);
        m4PushMove(M, X[PositionX], X[PositionY], X[PositionZ]);
        MulColor(trans, FloatColor{X[Alpha], X[MultiplyR], X[MultiplyG], X[MultiplyB]});
        AddTint(tint, FloatColor{0, X[TintR], X[TintG], X[TintB]});
      } else if (type == anlPriority) {
        priority += X[TrackSlot::Priority];
      }
      s += n;
    }

    TKinetraStateObjectCache& cache = fObjectCache[g];
    const int a = ParentOf(g);
    if (a >= 0) {
      const TKinetraStateObjectCache& P = fObjectCache[a];
      TKinetraStateRenderer* parentRenderer = fInputList[a]->Renderer;
      if (!IsNoneName(O.ParentBoneName) && parentRenderer)
        m43PushMatrix(M, parentRenderer->GetBoneMatrix(O.ParentBoneName));
      m43PushMatrix(M, P.Matrix);
      cache.Matrix = M;
      cache.InheritedEnable = enable && P.InheritedEnable;
      cache.InheritedVisible = visible && P.InheritedVisible;
      cache.DrawPriority = priority + P.DrawPriority;
      cache.TransColor = trans;
      MulColor(cache.TransColor, P.TransColor);
      cache.TintColor = tint;
      AddTint(cache.TintColor, P.TintColor);
    } else {
      m43PushMatrix(M, R);
      cache.Matrix = M;
      cache.InheritedEnable = enable;
      cache.InheritedVisible = visible;
      cache.DrawPriority = priority;
      cache.TransColor = trans;
      cache.TintColor = tint;
    }
    if (E) {
      E->StateInputObjectType = I.GetObjectType();
      E->RendererEnable = enable;
      E->RendererVisible = visible;
      E->RendererInheritedEnable = cache.InheritedEnable;
      E->RendererInheritedVisible = cache.InheritedVisible;
      E->TransColor = cache.TransColor;
      E->TintColor = cache.TintColor;
      E->TransMatrix = cache.Matrix;
      E->DrawPriorityDesign = cache.DrawPriority;
    }
  }
  CameraPass();
}

void TKinetraState::CameraPass() {
  const int count = std::min<int>({ObjectCount(), static_cast<int>(fInputList.size()),
                                   static_cast<int>(fObjectCache.size())});
  for (int i = 0; i < count; ++i) {
    fObjectCache[i].CamMatrixIndex = 0;
    if (TKinetraStateRenderer* r = fInputList[i]->Renderer) r->CameraMatrix = Matrix4{};
  }
  for (int c = 0; c < count; ++c) {
    const TKinetraObject& cam = fData->Object(c);
    const TKinetraStateObjectCache& cc = fObjectCache[c];
    if (!cc.InheritedEnable || cam.GetObjectType() != anoCamera) continue;
    const auto& co = static_cast<const TKinetraCameraObject&>(cam);
    Matrix4 C;
    m4PushMove(C, -co.RotateOffset.x, -co.RotateOffset.y, -co.RotateOffset.z);
    bool valid = false;
    m43PushMatrix(C, m4InvertMatrix(cc.Matrix, valid));
    m4PushMove(C, co.RotateOffset.x, co.RotateOffset.y, co.RotateOffset.z);
    if (TKinetraStateRenderer* r = fInputList[c]->Renderer) r->CameraMatrix = C;
    const float lo = std::min(co.AreaBegin, co.AreaEnd), hi = std::max(co.AreaBegin, co.AreaEnd);
    for (int o = 0; o < count; ++o) {
      TKinetraStateObjectCache& oc = fObjectCache[o];
      TKinetraStateRenderer* r = fInputList[o]->Renderer;
      if (fData->Object(o).GetObjectType() == anoCamera || !r) continue;
      if (!(lo == hi || (lo <= oc.DrawPriority && oc.DrawPriority <= hi))) continue;
      if (oc.CamMatrixIndex == 0)
        r->CameraMatrix = C;
      else
        m43PushMatrix(r->CameraMatrix, C);
      MulColor(r->TransColor, cc.TransColor);
      AddTint(r->TintColor, cc.TintColor);
      ++oc.CamMatrixIndex;
    }
  }
  for (int i = 0; i < count; ++i) {
    TKinetraStateRenderer* r = fInputList[i]->Renderer;
    if (!r) continue;
    const Vector3 origin{0, 0, 0};
    const Vector3 p = m4Transform(m4Transform(origin, r->TransMatrix), r->CameraMatrix);
    r->TransPosition = p;
    r->DrawPriorityZ = p.z;
  }
}

Matrix4 TKinetraState::GetAlignMatrix() const {
  Matrix4 m;
  if (!fData) return m;
  const Vector3& o = fData->Offset;
  const Vector3& s = fData->Size;
  m4PushMove(m, -(o.x + s.x * AlignX), -(o.y + s.y * AlignY), -(o.z + s.z * AlignZ));
  return m;
}

// ------------------------------------------------------------- physics

void TKinetraState::UpdatePhysics(double deltatime) {
  const int count = std::min<int>(ObjectCount(), fInputList.size());
  for (int i = 0; i < count; ++i)
    if (fData->Object(i).Enable && fInputList[i]->Renderer)
      fInputList[i]->Renderer->Update(0, deltatime);
}

void TKinetraState::AppeasePhysics() {
  for (auto& input : fInputList)
    if (input->Renderer) input->Renderer->AppeasePhysics();
}

void TKinetraState::SetupPhysics() {
  const int count = std::min<int>(ObjectCount(), fInputList.size());
  for (int i = 0; i < count; ++i)
    if (fInputList[i]->Renderer) fInputList[i]->Renderer->SetupPhysics(fData->Object(i).SettingField());
}

void TKinetraState::ForceToNamedObjects(const std::u16string& objecttarget,
                                        const std::u16string& physicstarget, double x, double y,
                                        double z) {
  const bool all = objecttarget == u"all";
  const int count = std::min<int>(ObjectCount(), fInputList.size());
  for (int i = 0; i < count; ++i) {
    TKinetraStateRenderer* r = fInputList[i]->Renderer;
    if (!r) continue;
    const TKinetraObject& o = fData->Object(i);
    if (all || o.Name == objecttarget || o.AliasName == objecttarget)
      r->AddPhysicsForce(physicstarget, x, y, z);
  }
}

void TKinetraState::ClearObjects() {
  for (auto& input : fInputList) input->Clear();
}

// ------------------------------------------------------------- snapshot

void TKinetraState::SaveToBinary(TMemoryStream& ms) {
  WriteHead(ms, u"kinetrastate");
  WriteInteger(ms, 5);
  WriteHead(ms, u"tracks");
  const int n = UsageTrackCount();
  WriteInteger(ms, n);
  for (int i = 0; i < n; ++i) {
    const TKinetraStateTrack* track = fTrackList[i].get();
    WriteHead(ms, u"track");
    const size_t pos = WriteSkipBegin(ms);
    WriteInteger(ms, 2);
    WriteBool(ms, track != nullptr);
    if (track) {
      const TKinetraAnimation* anim = track->Animation();
      WriteString(ms, anim ? anim->Name : std::u16string());
      track->SaveToBinary(ms);
    }
    WriteSkipEnd(ms, pos);
  }
  const int inputs = InputCount();
  WriteHead(ms, u"inputobjects");
  WriteInteger(ms, inputs);
  for (int i = 0; i < inputs; ++i) {
    const TKinetraStateInput& input = *fInputList[i];
    WriteHead(ms, u"inputobject");
    const size_t pos = WriteSkipBegin(ms);
    WriteInteger(ms, 1);
    WriteInteger(ms, input.GetObjectType());
    WriteHead(ms, u"values");
    WriteInteger(ms, input.ValueCount());
    for (const EasingData& d : input.Values) EasingValueSaveToBinary(d, ms);
    WriteSkipEnd(ms, pos);
  }
}

bool TKinetraState::LoadFromBinary(TMemoryStream& ms) {
  fLastError.clear();
  if (!fData) return false;
  try {
    ReadHead(ms, u"kinetrastate");
    ReadInteger(ms, -kRecordIntegerLimit, kRecordIntegerLimit, false);
    ReadHead(ms, u"tracks");
    const int32_t n = ReadInteger(ms, 0, 65535, false);
    ClearTracks();
    for (int32_t i = 0; i < n; ++i) {
      ReadHead(ms, u"track");
      const int64_t end = KinetraStateIO::ReadBlockEnd(ms);
      const int32_t ver = ReadInteger(ms, 0, 2, false);
      if (ReadBool(ms)) {
        const std::u16string name = ReadString(ms, kStringLimit);
        TKinetraStateTrack* track = EntryTrack(i, name, true);
        if (track && !track->LoadFromBinary(ms, ver)) {
          fLastError = u"damaged record of track " + FromUtf8(std::to_string(i));
          return false;
        }
      }
      JumpSkipEnd(ms, end);
    }

    const int inputs = InputCount();
    ClearObjects();
    ReadHead(ms, u"inputobjects");
    const int32_t count = ReadInteger(ms, 0, 65535, false);
    for (int32_t i = 0; i < count; ++i) {
      ReadHead(ms, u"inputobject");
      const int64_t end = KinetraStateIO::ReadBlockEnd(ms);
      if (i < inputs) {
        TKinetraStateInput& input = *fInputList[i];
        ReadInteger(ms, 0, 1, false);
        const int32_t type = ReadInteger(ms, -kRecordIntegerLimit, kRecordIntegerLimit, false);
        ReadHead(ms, u"values");
        const int32_t values = ReadInteger(ms, 0, 255, false);
        if (input.ValueCount() < values) input.SetValueCount(values);
        for (int32_t v = 0; v < values; ++v)
          if (!EasingValueLoadFromBinary(input.Values[v], ms)) {
            fLastError = u"damaged values of input " + FromUtf8(std::to_string(i));
            return false;
          }
        // Values stored for another kind of object mean nothing to this one.
        if (type != input.GetObjectType()) input.Clear();
      }
      JumpSkipEnd(ms, end);
    }
    return true;
  } catch (const EKinetraError& e) {
    fLastError = e.Message();
    return false;
  }
}
