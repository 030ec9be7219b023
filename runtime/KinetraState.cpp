// The evaluator: advances the tracks frame by frame, fires keys, samples every
// layer, combines the tracks per object into matrices, colours, flags and
// renderer calls, then resolves parents and cameras.
#include "KinetraState.h"

#include "KinetraKeyTraits.h"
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
using namespace KinetraSampling;
namespace KP = KinetraSamplePlan;

namespace {

bool IsNoneName(const std::u16string& s) { return s.empty() || s == u"none"; }

}  // namespace

// ------------------------------------------------------------- lifecycle

TKinetraState::TKinetraState(TKinetra* data) : fData(data) {
  if (!data)
    throw EKinetraError(u"TKinetraState : can not set null class. need TKinetra class.");
  Rebuild();
}

TKinetraState::~TKinetraState() = default;

int TKinetraState::ObjectCount() const { return fData ? fData->ObjectCount() : 0; }

// Returns the parent's index, or -1 for an object without a usable parent; g itself must be a
// valid index. With links 0→1→2→0 the walk from 0 comes back to 0, so the result is -1, and
// likewise for 1 and 2. An object 3 linked to 0 still gets 0.
int TKinetraState::ParentOf(int g) const {
  const int count = ObjectCount();
  const int a = fData->Object(g).ParentObjectIndex;
  if (a < 0 || a >= count || a == g) return -1;
  // An object on a loop of parent links has no ancestor to follow: it is
  // treated as parentless, so that every loop has a root and no matrix feeds
  // back into itself from one frame to the next.
  int b = a;
  // A walk without repeats visits at most count objects, so this bound ends it even when it
  // circles in a loop that g is not on.
  for (int hops = 0; hops < count; ++hops) {
    const int p = fData->Object(b).ParentObjectIndex;
    if (p < 0 || p >= count || p == b) return a;
    if (p == g) return -1;
    b = p;
  }
  return a;  // g hangs below a loop it is not part of: a, on the loop, acts as a root
}

// Builds the update order, cache and inputs anew from the rig. The old inputs are destroyed, so
// pointers obtained from Input() before this call dangle, and the new inputs do not take over the
// renderers of the old ones.
void TKinetraState::Rebuild() {
  const int count = ObjectCount();
  fDepths.assign(count, 0.0);
  for (int i = 0; i < count; ++i) {
    int depth = 0;
    // Depth is the number of ancestors: for a chain 2→1→0 the depths of objects 0, 1, 2 are 0, 1,
    // 2.
    for (int a = ParentOf(i); a >= 0 && depth < count; a = ParentOf(a)) ++depth;
    fDepths[i] = depth;
  }
  fObjectUpdateOrder.assign(count, 0);
  // EvaluateObjects reads the parent's cache entry written in the same pass, so parents have to
  // precede their children in this order.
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

// Only the number of objects is compared here. After a change of parent links that keeps the
// count, Rebuild must be called explicitly, or the update order stays the old one.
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
  // Rounds up to a multiple of four strictly above n: 3 gives 4, 4 gives 8. The tracks live on the
  // heap, so track pointers survive the growth, but references to slots do not.
  if (TrackCount() < n) fTrackList.resize((n / 4) * 4 + 4);
}

// Returns the highest occupied slot plus one, so gaps count: tracks in slots 0 and 3 give 4.
int TKinetraState::UsageTrackCount() const {
  for (int i = TrackCount() - 1; i >= 0; --i)
    if (fTrackList[i]) return i + 1;
  return 0;
}

// Puts an animation on a track, or returns null for an index out of range. An occupied slot keeps
// its track object, reset and pointed at the new animation, so pointers held by callers stay good.
TKinetraStateTrack* TKinetraState::EntryTrack(int trackindex, int animindex, bool reset) {
  if (!fData || trackindex < 0 || trackindex >= kMaxTracks || animindex < 0 ||
      animindex >= fData->AnimationCount())
    return nullptr;
  MakeRoom(trackindex + 1);
  // The reference is taken only after MakeRoom, because growing the list would invalidate it.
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
  // Below one millisecond there is nothing to fade, and the animation is entered at once.
  if (duration < 0.001f) return EntryTrack(trackindex, animindex, false);
  // This has to be asked before EntryTrack, which fills an empty slot. A track that was already
  // there mixes over from what it showed; a new one fades in from nothing.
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

// Destroys the track and leaves its slot empty, so the other tracks keep their indexes. Pointers
// to the track dangle afterwards.
void TKinetraState::ClearTrack(int trackindex) {
  if (trackindex < 0 || trackindex >= TrackCount()) return;
  fTrackList[trackindex].reset();
  MakeRoom(UsageTrackCount());
}

// Starts a fade and returns the track, which is still alive. Update removes a track later, once
// its IsSelfClear reports true. A duration under one millisecond clears the slot now and returns
// null.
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
  // InputCount may rebuild the inputs, so it runs before any of them is touched.
  const int count = InputCount();
  const double fps = fData->Framerate() > 0 ? fData->Framerate() : 1;

  // The default mix is handed over before any key fires, because a key with a negative mix
  // duration makes the renderer use that default.
  for (int i = 0; i < count; ++i) {
    TKinetraStateRenderer* r = fInputList[i]->Renderer;
    if (r && fData->Object(i).GetObjectType() == anoSpine)
      r->SetMixDuration(static_cast<const TKinetraSpineObject&>(fData->Object(i)).MixDuration);
  }
  // The negated comparison catches a NaN frame as well as a negative one. Such a track has not
  // started: it goes to frame 0 and fires with first set, the only call that lets the keys before
  // the first one (k < 0) act.
  for (auto& track : fTrackList)
    if (track && track->Enable && !(track->PlayFrame >= 0)) {
      track->PlayFrame = 0;
      FireKeys(*track, true, seekmode);
    }

  // Time is walked in steps of at most one frame: 0.05 s at 30 fps is 1.5 frames, taken as 1 and
  // 0.5. A zero delta still makes one pass with step 0, a negative one makes none, and the small
  // threshold swallows rounding remainders.
  double frames = fps * deltatime;
  bool first = true;
  for (int i = 0; frames >= 0 && (i == 0 || frames > 0.000001); ++i, frames -= 1) {
    const double step = frames >= 1 ? 1 : frames;
    for (int t = 0; t < TrackCount(); ++t) {
      TKinetraStateTrack* track = fTrackList[t].get();
      if (!track) continue;
      // Tested before Enable, so a disabled track that is due for removal goes too.
      if (track->IsSelfClear()) {
        ClearTrack(t);
        continue;
      }
      if (!track->Enable) continue;
      // Seeking ignores Pause and PlaySpeed, so the track moves by exactly the time asked for.
      if (seekmode)
        track->Update(step);
      else if (!track->Pause)
        track->Update(step * track->PlaySpeed);
      // FireKeys looks only at the whole frame the track stands on, so it has to run on each step
      // and not once after the loop.
      FireKeys(*track, false, seekmode);
    }
    // Sampling belongs inside the loop in the normal mode, so that each step's values feed the
    // inputs before the next. Only the first pass is marked as first.
    if (!updateonce) {
      SampleTracks(first, seekmode);
      EvaluateObjects(step / fps);
      AdvanceInputs(step / fps);
      first = false;
    }
  }
  // In this mode the steps above still fired their keys, but layers are sampled and objects
  // evaluated once, at the final position, with the whole elapsed time capped at 30 seconds.
  if (updateonce) {
    const double dt = std::min(deltatime, 30.0);
    SampleTracks(true, seekmode);
    EvaluateObjects(dt);
    AdvanceInputs(dt);
  }
}

// Runs after EvaluateObjects, so the inputs' new values show in the next pass. Inputs of disabled
// objects stand still.
void TKinetraState::AdvanceInputs(double dt) {
  const int count = std::min<int>(ObjectCount(), fInputList.size());
  for (int i = 0; i < count; ++i)
    if (fData->Object(i).Enable) fInputList[i]->Update(dt);
}

// Moves the target track to a time in seconds and returns true only when it had to start over.
// Update advances the other tracks along with it.
bool TKinetraState::Seek(int targettrackindex, double time, bool framegrid) {
  TKinetraStateTrack* track = Track(targettrackindex);
  if (!track || !fData) return false;
  const double fps = fData->Framerate() > 0 ? fData->Framerate() : 1;
  time = std::max(time, 0.0);
  double target = fps * time;
  if (framegrid) target = std::floor(target + 0.5);
  // Both sides use the play frame rounded half up: frame 10.4 counts as 10, so on the grid a
  // target of 12 gives d = 2.
  const double d = target - std::floor(track->PlayFrame + 0.5);
  // On the grid d is a whole number, so at 30 fps only d = 0 passes, and nothing is sampled or
  // fired.
  if (framegrid && std::fabs(d) < 1 / fps) return false;
  // Going forward replays the frames between so their keys take effect. Up to 30 frames are
  // sampled one by one; a longer jump, say 40, fires its keys on the way but samples only once.
  if (d >= 0) {
    Update(d / fps, d > 30, true);
    // The jump is not motion, and without this reset the physics constraints would feel it as
    // such.
    ResetPhysicsConstraints();
    return false;
  }
  // Update does not step backwards, so the track is reset and played from its start up to the
  // wanted time, sampled once at the end.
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
  // Returns the cached plan of the track's animation, rebuilt when it no longer matches the rig,
  // or null without an animation. Callers must keep the shared pointer for their whole walk, since
  // the slot may be replaced under them.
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

// Finds the rig's own key for plan coordinates. The rig may have changed since the plan was made,
// so upper bounds are checked and null is returned; g and j must not be negative. A negative k
// means the layer's PrevKey.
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
  // The clamp keeps the conversion to int defined for frames beyond its range.
  const double looped = std::floor(anim->GetLoopedFrame(track.PlayFrame));
  const int p = static_cast<int>(std::clamp(looped, -2147483648.0, 2147483647.0));
  // A frame fires once however many steps land on it: 15.2 and then 15.7 are both frame 15, and
  // the second returns here.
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
    // A layer whose type differs between plan and track is skipped, because the action would be
    // applied to values of another kind.
    if (!layer.enable || !tl || tl->GetLayerType() != layer.type || !fData->Object(e.g).Enable) continue;
    FireKey(track, e, plan->ActionAt(e), *tl, layer.type, seekmode);
  }
  track.PrevPlayFrame = p;
}

void TKinetraState::FireKey(TKinetraStateTrack& track, const KP::Firing& e, const KP::Action& a,
                            TKinetraStateTrackLayer& tl, LayerType type, bool seekmode) {
  // String1 holds the name last fired on this layer. The same name in a later key is not fired
  // again unless the key allows it, so an animation already running is not restarted.
  if (a.none || (!a.allowAlways && SameText(tl.String1, a.name))) return;
  if (a.raises) {
    // Events stay silent while seeking. Keys with ignitionAlways are not raised here either;
    // Sampler::Ignite is the other route to RaiseEvent.
    if (!fEventCallback || seekmode || a.ignitionAlways) return;
    // The handler is given the rig's own key.
    const auto* key = dynamic_cast<const TKinetraEventKey*>(RigKey(track, e.g, e.j, e.k));
    if (!key) return;
    tl.String1 = a.name;
    RaiseEvent(track, e.g, *key, false);
    return;
  }
  TKinetraStateInput* input = Input(e.g);
  // Without a renderer the name is not recorded, so the key is not mistaken for one already played
  // after a renderer is attached.
  if (!input || !input->Renderer) return;
  float loopBegin = a.loopBegin, loopEnd = a.loopEnd;
  // A reversed range, or a begin that is negative or NaN, becomes 0 to 0, which the renderer takes
  // as no range: begin 2 with end 1 plays the whole animation.
  if (loopBegin > loopEnd || !(loopBegin >= 0)) loopBegin = loopEnd = 0;
  input->Renderer->SetAnimation(e.t, SpineTrackCount(type), a.name, a.loop, a.add, a.mix, a.mixDuration,
                                a.seek, loopBegin, loopEnd);
  tl.String1 = a.name;
}

void TKinetraState::RaiseEvent(TKinetraStateTrack& track, int g, const TKinetraEventKey& key,
                               bool ignition) {
  // The caller must have checked that fEventCallback is set. The data holds plain pointers to the
  // input, track and key, so a handler must not keep them beyond the call.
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

// The context handed to the key classes' Sample functions. One instance serves a whole SampleTrack
// call; g, j and input are moved along as the walk proceeds.
struct TKinetraState::Sampler {
  TKinetraState& state;
  TKinetraStateTrack& track;
  const KP::Plan& plan;
  Slots input;
  WiggleMemo wiggle;
  double fps;
  int g, j;
  bool starting;  // the track starts, played (not sought)

  // Uses the unlooped play frame, so the wiggle runs on across a loop's seam. Frame 45 at 30 fps
  // with cycle 2 asks for position 3.
  float Wiggle(float cycle) { return wiggle(static_cast<float>(track.PlayFrame / fps * cycle)); }
  void Ignite(TKinetraStateTrackLayer& L, int k) {
    // Asked each time: a handler may stop listening.
    if (!starting || !state.fEventCallback) return;
    if (const auto* key = dynamic_cast<const TKinetraEventKey*>(state.RigKey(track, g, j, k))) {
      L.String1 = key->ID;
      state.RaiseEvent(track, g, *key, true);
      input = Slots(state.Input(g));  // the handler may have changed the inputs
    }
  }
};

void TKinetraState::SampleTrack(TKinetraStateTrack& track, bool first, bool seekmode) {
  const TKinetraAnimation* anim = track.Animation();
  if (!anim) return;
  const std::shared_ptr<const KP::Plan> plan = PlanFor(track);
  const double f = anim->GetLoopedFrame(track.PlayFrame);
  const int objects = track.ObjectCount();
  const int rigObjects = std::min(plan->ObjectCount(), ObjectCount());
  Position at(f);
  const double fps = fData->Framerate() > 0 ? fData->Framerate() : 1;
  Sampler c{*this, track, *plan, Slots(nullptr), {}, fps, 0, 0, first && !seekmode};
  // The loop runs over the track's own objects, not the rig's, so layers without a counterpart are
  // cleared too and keep no stale values.
  for (int g = 0; g < objects; ++g) {
    // Objects and layers the animation lacks (lists out of step with the rig)
    // sample as empty layers.
    const KP::Object* obj = g < rigObjects ? &plan->ObjectAt(g) : nullptr;
    const std::span<TKinetraStateTrackLayer> tlayers = track.Object(g)->Layers();
    c.g = g;
    c.input = Slots(Input(g));
    const int layers = static_cast<int>(tlayers.size());
    const int objLayers = obj ? obj->layerCount : 0;
    const KP::Layer* planLayers = obj ? plan->Layers(*obj) : nullptr;
    for (int j = 0; j < layers; ++j) {
      const KP::Layer* layer = j < objLayers ? &planLayers[j] : nullptr;
      TKinetraStateTrackLayer& L = tlayers[j];
      const LayerType type = L.GetLayerType();
      // A pass layer holds cleared values. EachContribution still counts it until the track's mix
      // is done, so a change of animation can blend towards the neutral value before the layer
      // drops out.
      if (!layer || layer->type != type || !layer->live) {
        L.IsPass = true;
        TKinetraStateTrackLayer::ClearValues(L.Values, type);
        continue;
      }
      L.IsPass = false;
      c.j = j;
      // The key class is chosen once per layer; inside, key lookup and sampling are compiled for
      // that class.
      KP::WithKeyTraits(layer->keys, [&](auto traits) __attribute__((always_inline)) {
        using Traits = decltype(traits);
        using T = typename Traits::Key;
        // The keys around f, and the track alpha every key class carries.
        const KeySpan<T> s = PickKeys(plan->Keys<T>(*layer), *layer, plan->Serial(), at, L);
        const float u = plan->At(s.K->trackAlphaCurve, s.t).u;
        // With kIsPrev set the starting alphas come from the values held in the track layer
        // instead of the key. From 0 to 1 at u = 0.25 the alpha is 0.25.
        L.PrevTrackAlpha = Lerp(s.kIsPrev ? L.pPrevTrackAlpha : s.K->prevTrackAlpha, s.N->prevTrackAlpha, u);
        L.CurrentTrackAlpha =
            Lerp(s.kIsPrev ? L.pCurrentTrackAlpha : s.K->currentTrackAlpha, s.N->currentTrackAlpha, u);
        Traits::Sample(c, s, L);
      });
    }
  }
}

// ------------------------------------------------------------- evaluation

struct TKinetraState::Evaluation {
  TKinetraState& state;
  std::span<const TrackView> views;
  TKinetraStateRenderer* renderer;
  double dt;
  bool enable, visible;
  float priority;
  Matrix4 M;
  FloatColor trans{1, 1, 1, 1};
  FloatColor tint{1, 0, 0, 0};
  // spineTrack is the first Spine track of the current layer, spineTracks how many the layer
  // occupies.
  int spineTrack = 0, spineTracks = 0;
  int j = 0;
  LayerType type = anlNone;

  // The tracks are looked up once per object, not once per layer; each walk
  // over them is one tight loop of one key class.
  template <class F>
  void EachView(F body) {
    // The type is compared again because a track's layer list can be out of step with the rig;
    // body then never sees values of another kind.
    for (const TrackView& view : views)
      if (j < static_cast<int>(view.layers.size()) && view.layers[j].GetLayerType() == type)
        body(view, view.layers[j]);
  }
  template <class F>
  void EachLayer(F body) {
    EachView([&](const TrackView&, TKinetraStateTrackLayer& L) { body(L); });
  }
  // The tracks that contribute, with their mix position m, track alpha w and
  // the weights q (of the sum so far) and c (of this track's value).
  template <class F>
  bool EachContribution(F body) {
    bool exists = false;
    EachView([&](const TrackView& view, TKinetraStateTrackLayer& L) {
      // The tracks are folded in list order. One without an animation adds nothing, and a pass
      // layer counts only while its mix is running.
      if (!view.hasAnimation || (L.IsPass && view.mixDone)) return;
      exists = true;
      const float m = view.mix;
      const float w = view.alpha;
      // The track alpha fades the effect of both weights. With previous alpha 0, current alpha 1
      // and w = 0.5, q and c are both 0.5, an even blend; with w = 0, q is 1 and c is 0, so the
      // sum so far stays untouched.
      const float q = (L.PrevTrackAlpha - 1) * w + 1;
      const float c = w * L.CurrentTrackAlpha;
      body(L, m, w, q, c);
    });
    return exists;
  }
  void ForceToNamed(const std::u16string& object, const std::u16string& physics, double x, double y, double z) {
    state.ForceToNamedObjects(object, physics, x, y, z);
  }
};

// Combines the sampled tracks into each object's matrix, colour and flags, in parent-first order,
// and leaves the results in the cache and the renderer. SampleTracks must have run before, as this
// only reads the layers' values.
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
    fTrackViews.clear();
    // Enable is not tested here: a disabled track is no longer sampled, but its last values keep
    // contributing.
    for (auto& trackPtr : fTrackList)
      if (TKinetraStateTrack* track = trackPtr.get())
        if (TKinetraStateTrackObject* object = track->Object(g))
          fTrackViews.push_back({object->Layers(), track->Animation() != nullptr, track->MixAlphaEase.Done,
                                 track->MixAlphaEase.Value, track->TrackAlphaEase.Value});
    Evaluation e{*this, fTrackViews, E, dt, O.Enable, O.Visible, O.DrawPriority, {}};
    // The offset is taken off before scaling, so the object scales about that point: with offset
    // 10 and scale 2, x = 10 lands on 0 and x = 12 on 4.
    m4PushMove(e.M, -O.Offset.x, -O.Offset.y, -O.Offset.z);
    m4PushScale(e.M, O.Scale.x, O.Scale.y, O.Scale.z);
    for (int j = 0; j < O.LayerCount(); ++j) {
      e.j = j;
      e.type = O.Layer(j).GetLayerType();
      // Blend and seek layers, and they alone, drive Spine tracks.
      e.spineTracks = SpineTrackCount(e.type);
      KP::WithKeyTraits(e.type, [&](auto traits) { decltype(traits)::Evaluate(e); });
      // The tracks are reserved even when no track contributes to the layer, which keeps the
      // numbering fixed: layers using 4, 2 and 1 tracks start at 0, 4 and 6. It has to agree with
      // the track number FireKey passes to SetAnimation.
      e.spineTrack += e.spineTracks;
    }
    TKinetraStateObjectCache& cache = fObjectCache[g];
    const int a = ParentOf(g);
    if (a >= 0) {
      const TKinetraStateObjectCache& P = fObjectCache[a];
      TKinetraStateRenderer* parentRenderer = fInputList[a]->Renderer;
      // The bone's matrix goes between the object and its parent, since it is relative to the
      // parent's skeleton and not to the canvas.
      if (!IsNoneName(O.ParentBoneName) && parentRenderer)
        m43PushMatrix(e.M, parentRenderer->GetBoneMatrix(O.ParentBoneName));
      m43PushMatrix(e.M, P.Matrix);
      cache.Matrix = e.M;
      cache.InheritedEnable = e.enable && P.InheritedEnable;
      cache.InheritedVisible = e.visible && P.InheritedVisible;
      // Priorities add up along the chain: a child with 5 under a parent with 10 is drawn at 15.
      cache.DrawPriority = e.priority + P.DrawPriority;
      cache.TransColor = e.trans;
      MulColor(cache.TransColor, P.TransColor);
      cache.TintColor = e.tint;
      AddTint(cache.TintColor, P.TintColor);
    } else {
      // The root and alignment matrix is applied to parentless objects only; children receive it
      // through their parent's matrix, and applying it again would double it.
      m43PushMatrix(e.M, R);
      cache.Matrix = e.M;
      cache.InheritedEnable = e.enable;
      cache.InheritedVisible = e.visible;
      cache.DrawPriority = e.priority;
      cache.TransColor = e.trans;
      cache.TintColor = e.tint;
    }
    if (E) {
      E->StateInputObjectType = I.GetObjectType();
      E->RendererEnable = e.enable;
      E->RendererVisible = e.visible;
      E->RendererInheritedEnable = cache.InheritedEnable;
      E->RendererInheritedVisible = cache.InheritedVisible;
      // Both colours must be written afresh on each pass, because CameraPass multiplies and adds
      // the cameras' colours onto the renderer's copies.
      E->TransColor = cache.TransColor;
      E->TintColor = cache.TintColor;
      E->TransMatrix = cache.Matrix;
      E->DrawPriorityDesign = cache.DrawPriority;
    }
  }
  // Cameras come last: they need their own finished matrix and the final draw priorities of the
  // objects they cover.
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
    // A camera moves the scene by the inverse of its own matrix. The rotate offset is removed
    // before and restored after, so the view turns about that point; for a camera with an identity
    // matrix the two moves cancel.
    m4PushMove(C, -co.RotateOffset.x, -co.RotateOffset.y, -co.RotateOffset.z);
    bool valid = false;
    m43PushMatrix(C, m4InvertMatrix(cc.Matrix, valid));
    m4PushMove(C, co.RotateOffset.x, co.RotateOffset.y, co.RotateOffset.z);
    if (TKinetraStateRenderer* r = fInputList[c]->Renderer) r->CameraMatrix = C;
    // The two ends may be given in either order.
    const float lo = std::min(co.AreaBegin, co.AreaEnd), hi = std::max(co.AreaBegin, co.AreaEnd);
    for (int o = 0; o < count; ++o) {
      TKinetraStateObjectCache& oc = fObjectCache[o];
      TKinetraStateRenderer* r = fInputList[o]->Renderer;
      if (fData->Object(o).GetObjectType() == anoCamera || !r) continue;
      // Equal ends mean no limit, and the camera takes in objects of any priority. Otherwise both
      // ends belong to the area.
      if (!(lo == hi || (lo <= oc.DrawPriority && oc.DrawPriority <= hi))) continue;
      // The first camera covering an object sets the matrix and later ones are applied after it,
      // in object index order. CamMatrixIndex counts them.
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
    // The depth is that of the object's origin after the world and camera transforms, so it can
    // only be taken once the cameras above are combined.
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
  // Moves the chosen point of the rig's box to the origin: with offset 0, size 100 and AlignX 0.5
  // the shift is -50.
  m4PushMove(m, -(o.x + s.x * AlignX), -(o.y + s.y * AlignY), -(o.z + s.z * AlignZ));
  return m;
}

// ------------------------------------------------------------- physics

void TKinetraState::UpdatePhysics(double deltatime) {
  const int count = std::min<int>(ObjectCount(), fInputList.size());
  // Spine time is passed as 0 and only physics time advances, so the animations stand still while
  // the springs move.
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

// Passes a force to the objects whose name or alias matches, or to every one for "all". Which
// chains within an object feel it is left to the renderer, through physicstarget.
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
  // The order of heads and values here is the one LoadFromBinary expects, so both must change
  // together.
  WriteHead(ms, u"kinetrastate");
  WriteInteger(ms, 5);
  WriteHead(ms, u"tracks");
  const int n = UsageTrackCount();
  WriteInteger(ms, n);
  for (int i = 0; i < n; ++i) {
    const TKinetraStateTrack* track = fTrackList[i].get();
    WriteHead(ms, u"track");
    // The block's length lets a reader jump to its end without understanding the contents. An
    // empty slot writes a record too, which keeps the later tracks at their indexes.
    const size_t pos = WriteSkipBegin(ms);
    WriteInteger(ms, 2);
    WriteBool(ms, track != nullptr);
    if (track) {
      const TKinetraAnimation* anim = track->Animation();
      // The animation is stored by name and looked up again on loading, so a changed order of
      // animations does no harm.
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

// Returns false and sets fLastError on a damaged stream. The tracks are replaced as they are read,
// so after a failure part way through the former state is not restored.
bool TKinetraState::LoadFromBinary(TMemoryStream& ms) {
  fLastError.clear();
  if (!fData) return false;
  try {
    ReadHead(ms, u"kinetrastate");
    ReadInteger(ms, -kRecordIntegerLimit, kRecordIntegerLimit, false);
    ReadHead(ms, u"tracks");
    const int32_t n = ReadInteger(ms, 0, 65535, false);
    // Cleared only after the heads and the count have been read, so a stream of another kind
    // leaves the running tracks alone.
    ClearTracks();
    for (int32_t i = 0; i < n; ++i) {
      ReadHead(ms, u"track");
      const int64_t end = KinetraStateIO::ReadBlockEnd(ms);
      const int32_t ver = ReadInteger(ms, 0, 2, false);
      if (ReadBool(ms)) {
        const std::u16string name = ReadString(ms, kStringLimit);
        TKinetraStateTrack* track = EntryTrack(i, name, true);
        // An animation the rig no longer has gives a null track; its record is not read, and the
        // jump below passes over it.
        if (track && !track->LoadFromBinary(ms, ver)) {
          fLastError = u"damaged record of track " + FromUtf8(std::to_string(i));
          return false;
        }
      }
      JumpSkipEnd(ms, end);
    }

    // The inputs are brought in step with the rig before they are cleared and filled.
    const int inputs = InputCount();
    ClearObjects();
    ReadHead(ms, u"inputobjects");
    const int32_t count = ReadInteger(ms, 0, 65535, false);
    for (int32_t i = 0; i < count; ++i) {
      ReadHead(ms, u"inputobject");
      const int64_t end = KinetraStateIO::ReadBlockEnd(ms);
      // Records beyond the rig's objects are skipped whole.
      if (i < inputs) {
        TKinetraStateInput& input = *fInputList[i];
        ReadInteger(ms, 0, 1, false);
        const int32_t type = ReadInteger(ms, -kRecordIntegerLimit, kRecordIntegerLimit, false);
        ReadHead(ms, u"values");
        const int32_t values = ReadInteger(ms, 0, 255, false);
        // The value list only grows here, so a record with fewer values leaves the remaining ones
        // cleared by ClearObjects.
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
