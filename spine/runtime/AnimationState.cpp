/*
 * Plays animations on numbered tracks and mixes them onto a skeleton. Entries hang in two chains:
 * `next` for those waiting, and `mixingFrom`/`mixingTo` for those fading out. Update moves time
 * on, starts waiting entries and drops finished ones. Apply then poses the skeleton from the
 * lowest track up, oldest mixing entry first, and records the times that the next Update takes as
 * the previous ones. Changes are reported through a queue, and only draining it recycles entries.
 * A queued start or end also makes the next Apply work out the timeline modes again.
 */
#include "AnimationState.h"

#include <algorithm>
#include <cmath>

#include "Animation4.h"
#include "SpineMath.h"

namespace kspine {

namespace {

// 3.x timelines have one property id, 4.x ones up to three.
template <class F>
void ForEachId(const Timeline& t, F f) {
  if (t.propertyIdCount == 0) {
    f(int64_t(t.propertyId));
    return;
  }
  for (int i = 0; i < t.propertyIdCount; ++i) f(t.propertyIds[i]);
}

// When an entry queued after `e` starts: the end of its loop or animation.
float TrackComplete(const TrackEntry& e) {
  const float dur = e.animationEnd - e.animationStart;
  if (dur != 0) {
    // A looping entry ends at the next loop boundary. With a length of 2 and a track time of 5
    // that is 2 * (1 + 2) = 6.
    if (e.loop) return dur * float(1 + int(e.trackTime / dur));
    if (e.trackTime < dur) return dur;
  }
  // With no length, or once a single run is over, the end is now.
  return e.trackTime;
}

}  // namespace

float TrackEntry::GetAnimationTime() const {
  if (loop) {
    const float dur = animationEnd - animationStart;
    // Handled first because fmod by zero gives NaN.
    if (dur == 0) return animationStart;
    // Wraps within the played range. With a range of 1 to 3 and a track time of 5 the result is
    // fmod(5, 2) + 1 = 2.
    return std::fmod(trackTime, dur) + animationStart;
  }
  return std::min(trackTime + animationStart, animationEnd);
}

// One shared object with no timelines and no duration. Mixing to it adds nothing of its own, so
// the previous entry simply fades out.
const Animation& AnimationState::EmptyAnimation() {
  static const Animation empty{"<empty>", 0, {}};
  return empty;
}

AnimationState::AnimationState(AnimationStateData& d) : data(d) { events_.reserve(128); }

AnimationState::~AnimationState() = default;

// Takes a recycled entry if there is one, otherwise makes one that entries_ owns for good. Callers
// only borrow the pointer, and it can come back as another entry once it has been disposed of.
TrackEntry* AnimationState::NewEntry(int track, const Animation* animation, bool loop, TrackEntry* last) {
  TrackEntry* e;
  if (!free_.empty()) {
    e = free_.back();
    free_.pop_back();
  } else {
    entries_.push_back(std::make_unique<TrackEntry>());
    e = entries_.back().get();
  }
  // Reset to defaults but keep the bookkeeping vectors' storage.
  std::vector<TimelineMode> modes = std::move(e->timelineMode);
  // These must be moved out before the reset below, which would otherwise release their storage.
  std::vector<TrackEntry*> holds = std::move(e->timelineHoldMix);
  std::vector<float> rotation = std::move(e->timelinesRotation);
  *e = TrackEntry{};
  e->timelineMode = std::move(modes);
  e->timelineHoldMix = std::move(holds);
  e->timelinesRotation = std::move(rotation);
  e->timelineMode.clear();
  e->timelineHoldMix.clear();
  // An empty rotation list is what marks the first frame in Apply and ApplyMixingFrom, so values
  // from the entry's earlier use must not survive.
  e->timelinesRotation.clear();
  e->trackIndex = track;
  e->animation = animation;
  e->loop = loop;
  e->animationEnd = animation->duration;
  // With nothing before it on the track there is nothing to mix from, so the duration is 0.
  e->mixDuration = last ? data.GetMix(last->animation, animation) : 0;
  return e;
}

void AnimationState::FreeEntry(TrackEntry* e) { free_.push_back(e); }

// Returns the track's entry, first growing the list with empty tracks if needed. The index must
// not be negative.
TrackEntry* AnimationState::ExpandToIndex(int index) {
  if (size_t(index) < tracks_.size()) return tracks_[size_t(index)];
  tracks_.resize(size_t(index) + 1, nullptr);
  return nullptr;
}

TrackEntry* AnimationState::GetCurrent(int track) const {
  if (track < 0 || size_t(track) >= tracks_.size()) return nullptr;
  return tracks_[size_t(track)];
}

void AnimationState::Queue(EventType type, TrackEntry* entry, const Event* event) {
  // Starts and ends alter the mixing chains, so the stored timeline modes no longer hold.
  if (type == EventType::Start || type == EventType::End) animationsChanged_ = true;
  queue_.push_back({type, entry, event});
}

void AnimationState::Drain() {
  // A listener may call SetAnimation and the like, which drain too. The inner call returns here
  // and the outer loop delivers what was added, in order.
  if (draining_) return;
  draining_ = true;
  // Listeners may queue more; the index loop sees those too.
  for (size_t i = 0; i < queue_.size(); ++i) {
    // Copied because a listener can grow the queue and move its storage.
    const Notification n = queue_[i];
    switch (n.type) {
      case EventType::End:
        if (listener) listener(*this, EventType::End, n.entry, nullptr);
        [[fallthrough]];
      case EventType::Dispose:
        if (listener) listener(*this, EventType::Dispose, n.entry, nullptr);
        // Recycled only after the listener has seen both End and Dispose, so the entry is still
        // intact in those calls.
        FreeEntry(n.entry);
        break;
      default:
        if (listener) listener(*this, n.type, n.entry, n.event);
        break;
    }
  }
  queue_.clear();
  draining_ = false;
}

void AnimationState::DisposeNext(TrackEntry* entry) {
  // Waiting entries never started, so they get Dispose without an End. The entries stay readable
  // during the walk because recycling waits for Drain.
  for (TrackEntry* next = entry->next; next; next = next->next) Queue(EventType::Dispose, next);
  entry->next = nullptr;
}

// Puts an entry on a track and makes the old one its mixing source. It only queues notifications,
// so the caller has to drain.
void AnimationState::SetCurrent(int index, TrackEntry* current, bool interrupt) {
  TrackEntry* from = ExpandToIndex(index);
  tracks_[size_t(index)] = current;
  if (from) {
    if (interrupt) Queue(EventType::Interrupt, from);
    current->mixingFrom = from;
    from->mixingTo = current;
    current->mixTime = 0;
    // The old entry was itself only partly mixed in, so its fade out starts from the weight it had
    // reached. A mix 0.1 into 0.4 multiplies interruptAlpha by 0.25.
    if (from->mixingFrom && from->mixDuration > 0)
      current->interruptAlpha *= std::min(1.0f, from->mixTime / from->mixDuration);
    // Clearing the stored rotation totals makes the next apply treat the old entry as new and
    // choose its rotation directions afresh.
    from->timelinesRotation.clear();
  }
  Queue(EventType::Start, current);
}

TrackEntry* AnimationState::SetAnimation(int track, const Animation* animation, bool loop) {
  bool interrupt = true;
  TrackEntry* current = ExpandToIndex(track);
  if (current) {
    if (current->nextTrackLast == -1) {
      // Never applied: replace it outright rather than mixing from it.
      tracks_[size_t(track)] = current->mixingFrom;
      Queue(EventType::Interrupt, current);
      Queue(EventType::End, current);
      DisposeNext(current);
      // The new entry mixes from whatever the replaced one was mixing from, and takes its mix
      // duration from that pair.
      current = current->mixingFrom;
      // That older entry was already displaced by the one just dropped, so it gets no further
      // Interrupt.
      interrupt = false;
    } else {
      DisposeNext(current);
    }
  }
  TrackEntry* entry = NewEntry(track, animation, loop, current);
  SetCurrent(track, entry, interrupt);
  // Start is delivered before the entry is returned, unless a drain is already running, so a
  // listener does not see settings the caller makes afterwards.
  Drain();
  return entry;
}

TrackEntry* AnimationState::AddAnimation(int track, const Animation* animation, bool loop, float delay) {
  TrackEntry* last = ExpandToIndex(track);
  if (last)
    while (last->next) last = last->next;
  TrackEntry* entry = NewEntry(track, animation, loop, last);
  // An empty track starts the entry at once. A positive delay still counts, because Update runs it
  // down and Apply skips the entry until it is over.
  if (!last) {
    SetCurrent(track, entry, true);
    Drain();
  } else {
    last->next = entry;
    // A delay of 0 or less is an offset from the end of the last entry, less the mix. With a
    // length of 2, not looping, a mix of 0.2 and delay 0, the entry starts at 1.8.
    if (delay <= 0 && IsV4(data.skeletonData.spineVersion)) {
      delay += TrackComplete(*last) - entry->mixDuration;
    } else if (delay <= 0) {
      const float dur = last->animationEnd - last->animationStart;
      if (dur != 0) {
        if (last->loop)
          delay += dur * float(1 + static_cast<int>(last->trackTime / dur));
        else
          delay += std::max(dur, last->trackTime);
        delay -= data.GetMix(last->animation, animation);
      } else {
        // With no length there is no end to count from, so the given offset is dropped and the
        // entry is due at the last one's current time.
        delay = last->trackTime;
      }
    }
  }
  entry->delay = delay;
  return entry;
}

TrackEntry* AnimationState::SetEmptyAnimation(int track, float mixDuration) {
  TrackEntry* e = SetAnimation(track, &EmptyAnimation(), false);
  e->mixDuration = mixDuration;
  // The track ends when the mix does, so Update can then clear it.
  e->trackEnd = mixDuration;
  return e;
}

TrackEntry* AnimationState::AddEmptyAnimation(int track, float mixDuration, float delay) {
  if (IsV4(data.skeletonData.spineVersion)) {
    // The queued entry subtracted the default mix; the requested one replaces it.
    TrackEntry* e = AddAnimation(track, &EmptyAnimation(), false, delay);
    // With a default mix of 0.2 and a requested one of 0.5, a delay of 1.8 becomes 1.8 + 0.2 - 0.5
    // = 1.5.
    if (delay <= 0) e->delay += e->mixDuration - mixDuration;
    e->mixDuration = mixDuration;
    e->trackEnd = mixDuration;
    return e;
  }
  // For 3.x the requested mix comes off the offset beforehand, so a delay of 0 with a mix of 0.5
  // is passed on as -0.5.
  if (delay <= 0) delay -= mixDuration;
  TrackEntry* e = AddAnimation(track, &EmptyAnimation(), false, delay);
  e->mixDuration = mixDuration;
  e->trackEnd = mixDuration;
  return e;
}

void AnimationState::SetEmptyAnimations(float mixDuration) {
  const bool old = draining_;
  // Pretending to drain holds back every notification until all tracks are set, so no listener
  // runs while only some have changed. Restoring the old value keeps this valid inside a listener.
  draining_ = true;
  for (size_t i = 0; i < tracks_.size(); ++i)
    if (tracks_[i]) SetEmptyAnimation(int(i), mixDuration);
  draining_ = old;
  Drain();
}

// Ends the current entry and its whole mixing chain and disposes of the waiting ones. The skeleton
// is not touched, so it keeps its last pose.
void AnimationState::ClearTrack(int track) {
  if (track < 0 || size_t(track) >= tracks_.size()) return;
  TrackEntry* current = tracks_[size_t(track)];
  if (!current) return;
  Queue(EventType::End, current);
  DisposeNext(current);
  TrackEntry* entry = current;
  while (TrackEntry* from = entry->mixingFrom) {
    Queue(EventType::End, from);
    // Both links are cut before moving on, so no ended entry still points at another.
    entry->mixingFrom = nullptr;
    entry->mixingTo = nullptr;
    entry = from;
  }
  tracks_[size_t(track)] = nullptr;
  Drain();
}

void AnimationState::ClearTracks() {
  const bool old = draining_;
  draining_ = true;
  for (size_t i = 0; i < tracks_.size(); ++i) ClearTrack(int(i));
  // The list is emptied only after each track has been cleared, since ClearTrack looks its entry
  // up there.
  tracks_.clear();
  draining_ = old;
  Drain();
}

// ---------------------------------------------------------------------------------------
// Update

void AnimationState::Update(float delta) {
  delta *= timeScale;
  const bool v37 = data.skeletonData.spineVersion == SpineVersion::V37;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    TrackEntry* cur = tracks_[i];
    if (!cur) continue;
    // The times recorded by the last Apply become the start of the new step, so events between the
    // two are neither lost nor repeated.
    cur->animationLast = cur->nextAnimationLast;
    cur->trackLast = cur->nextTrackLast;
    float cd = delta * cur->timeScale;
    if (cur->delay > 0) {
      cur->delay -= cd;
      if (cur->delay > 0) continue;
      // Time left over once the delay is used up goes to the entry. With a delay of 0.1 and a step
      // of 0.3 it advances by 0.2.
      cd = -cur->delay;
      cur->delay = 0;
    }
    TrackEntry* next = cur->next;
    if (next) {
      // Compared with the last applied time, so the current entry is posed at or past the delay
      // before the next one takes over.
      const float nextTime = cur->trackLast - next->delay;
      if (nextTime >= 0) {
        next->delay = 0;
        // The overshoot is turned from the old entry's time scale into real time, this step is
        // added, and the sum is scaled for the new entry. With both scales 1, an overshoot of 0.05
        // and a step of 0.1 give 0.15. A zero scale is excluded because it would divide by zero.
        const float leftover = cur->timeScale == 0 ? 0 : (nextTime / cur->timeScale + delta) * next->timeScale;
        if (v37)
          next->trackTime = leftover;
        else
          next->trackTime += leftover;
        cur->trackTime += cd;
        SetCurrent(int(i), next, true);
        // SetCurrent has just set the new mix time to 0, so the whole chain is stepped here
        // because the normal step below is skipped.
        while (next->mixingFrom) {
          next->mixTime += delta;
          next = next->mixingFrom;
        }
        continue;
      }
    } else if (cur->trackLast >= cur->trackEnd && !cur->mixingFrom) {
      // The track is emptied only when its end time has been applied, nothing waits and nothing is
      // still mixing out.
      tracks_[i] = nullptr;
      Queue(EventType::End, cur);
      DisposeNext(cur);
      continue;
    }
    if (cur->mixingFrom && UpdateMixingFrom(cur, delta)) {
      TrackEntry* from = cur->mixingFrom;
      // The rest of the chain is finished. The call may already have taken the nearest entry out,
      // so `from` can be null here.
      cur->mixingFrom = nullptr;
      if (from) from->mixingTo = nullptr;
      while (from) {
        Queue(EventType::End, from);
        from = from->mixingFrom;
      }
    }
    cur->trackTime += cd;
  }
  Drain();
}

// Steps the chain below `to`, oldest entry first, and returns true once all mixes in it are
// complete.
bool AnimationState::UpdateMixingFrom(TrackEntry* to, float delta) {
  TrackEntry* from = to->mixingFrom;
  if (!from) return true;
  const bool finished = UpdateMixingFrom(from, delta);
  from->animationLast = from->nextAnimationLast;
  from->trackLast = from->nextTrackLast;
  if (to->mixTime > 0 && to->mixTime >= to->mixDuration) {
    // An outgoing entry that still had weight in the last apply stays linked, since its held
    // timelines may be needed while a newer mix runs. Without weight, or with an instant mix, it
    // is taken out and the older part of the chain is joined to `to`.
    if (from->totalAlpha == 0 || to->mixDuration == 0) {
      to->mixingFrom = from->mixingFrom;
      if (from->mixingFrom) from->mixingFrom->mixingTo = to;
      // The older entry is now faded by `to`, so the factor that limited its weight has to move
      // along with it.
      to->interruptAlpha = from->interruptAlpha;
      Queue(EventType::End, from);
    }
    return finished;
  }
  // Only reached while the mix is running, so an entry kept after its mix is complete no longer
  // advances.
  from->trackTime += delta * from->timeScale;
  to->mixTime += delta;
  return false;
}

// ---------------------------------------------------------------------------------------
// Apply

bool AnimationState::Apply(Skeleton& skeleton) {
  // Must come first: the loops below index timelineMode, which is sized and filled there.
  if (animationsChanged_) AnimationsChanged();
  const bool v37 = skeleton.IsV37();
  bool applied = false;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    TrackEntry* cur = tracks_[i];
    if (!cur || cur->delay > 0) continue;
    applied = true;
    // The bottom track has no animation beneath it, so it uses First whatever the entry's own
    // blend is.
    const MixBlend blend = i == 0 ? MixBlend::First : cur->mixBlend;
    // The entry's own weight is scaled by its progress if it is mixing in, or set to 0 once its
    // end time is reached with nothing waiting.
    float mix = cur->alpha;
    if (cur->mixingFrom)
      mix *= ApplyMixingFrom(cur, skeleton, blend);
    else if (cur->trackTime >= cur->trackEnd && !cur->next)
      mix = 0;
    const float animationLast = cur->animationLast, animationTime = cur->GetAnimationTime();
    const std::vector<Timeline>& timelines = cur->animation->timelines;
    // Full weight on the bottom track, or adding, needs neither the timeline modes nor the
    // rotation memory, so the timelines are applied directly.
    if ((i == 0 && mix == 1) || blend == MixBlend::Add) {
      for (const Timeline& t : timelines) {
        // From 3.8 on, attachments take a separate path that marks the slot, which the pass at the
        // end of this method relies on.
        if (!v37 && t.type == TimelineType::Attachment)
          ApplyAttachment(t, skeleton, animationTime, blend, true);
        else
          ApplyTimeline(t, skeleton, animationLast, animationTime, &events_, mix, blend, MixDirection::In);
      }
    } else {
      const bool firstFrame = cur->timelinesRotation.empty();
      // Two floats per timeline: the rotation total and the last difference, both used by
      // ApplyRotate.
      if (firstFrame) cur->timelinesRotation.assign(timelines.size() * 2, 0.0f);
      for (size_t ii = 0; ii < timelines.size(); ++ii) {
        const Timeline& t = timelines[ii];
        // A property no earlier entry has set mixes from the setup pose, so a value left from the
        // previous frame does not leak in. Later ones build on the current pose.
        const MixBlend tb = cur->timelineMode[ii] == TimelineMode::Subsequent ? blend : MixBlend::Setup;
        // 4.0's runtime never routes the current entry's rotations through rotate mixing.
        if (t.type == TimelineType::Rotate && skeleton.Line() != SpineVersion::V40)
          ApplyRotate(t, skeleton, animationTime, mix, tb, &cur->timelinesRotation[ii * 2], firstFrame);
        else if (!v37 && t.type == TimelineType::Attachment)
          ApplyAttachment(t, skeleton, animationTime, tb, true);
        else
          ApplyTimeline(t, skeleton, animationLast, animationTime, &events_, mix, tb, MixDirection::In);
      }
    }
    QueueEvents(cur, animationTime);
    // The list is shared by all entries, so it is emptied before the next track collects its own
    // events.
    events_.clear();
    cur->nextAnimationLast = animationTime;
    cur->nextTrackLast = cur->trackTime;
  }
  if (!v37) {
    // Slots keyed only by the setup pass get their setup attachment back.
    const int setupState = unkeyedState_ + 1;
    for (Slot& slot : skeleton.slots) {
      // A slot that a real key has marked carries a higher value and keeps its attachment.
      if (slot.attachmentState != setupState) continue;
      if (skeleton.IsV4())
        slot.SetAttachment(slot.data.attachmentName ? skeleton.GetAttachment(slot.data.index, *slot.data.attachmentName)
                                                    : nullptr);
      else
        SetAttachmentDirect(skeleton, slot, slot.data.attachmentName);
    }
    // A pass uses two marks above the base, so raising the base by 2 makes them all stale without
    // touching the slots. From base 0 the marks are 1 and 2, and with base 2 both count as
    // unmarked.
    unkeyedState_ += 2;
  }
  Drain();
  return applied;
}

float AnimationState::ApplyMixingFrom(TrackEntry* to, Skeleton& skeleton, MixBlend blend) {
  TrackEntry* from = to->mixingFrom;
  // Older entries go first so that newer ones are mixed over them.
  if (from->mixingFrom) ApplyMixingFrom(from, skeleton, blend);
  const bool v37 = skeleton.IsV37();
  float mix;
  if (to->mixDuration == 0) {
    mix = 1;
    // An instant mix leaves nothing to fade from, so the old entry's properties go back towards
    // the setup pose.
    if (blend == MixBlend::First) blend = MixBlend::Setup;
  } else {
    mix = std::min(1.0f, to->mixTime / to->mixDuration);
    // On the bottom track First stays in force; elsewhere the outgoing entry's own blend is used.
    if (blend != MixBlend::First) blend = from->mixBlend;
  }
  // A null list means events are not collected once the mix has reached the threshold.
  std::vector<const Event*>* events = mix < from->eventThreshold ? &events_ : nullptr;
  const bool attachments = mix < from->attachmentThreshold, drawOrder = mix < from->drawOrderThreshold;
  const float animationLast = from->animationLast, animationTime = from->GetAnimationTime();
  const std::vector<Timeline>& timelines = from->animation->timelines;
  // One weight for held timelines and one for fading ones. With alpha 1, interruptAlpha 0.25 and a
  // mix of 0.4 they are 0.25 and 0.15.
  const float alphaHold = from->alpha * to->interruptAlpha, alphaMix = alphaHold * (1 - mix);
  if (blend == MixBlend::Add) {
    for (const Timeline& t : timelines)
      ApplyTimeline(t, skeleton, animationLast, animationTime, events, alphaMix, blend, MixDirection::Out);
  } else {
    const bool firstFrame = from->timelinesRotation.empty();
    if (firstFrame) from->timelinesRotation.assign(timelines.size() * 2, 0.0f);
    // Summed over the timelines below and read by the next UpdateMixingFrom to decide whether the
    // entry can be taken out.
    from->totalAlpha = 0;
    for (size_t i = 0; i < timelines.size(); ++i) {
      const Timeline& t = timelines[i];
      const TimelineMode mode = from->timelineMode[i];
      // Only timelines building on a lower one may be skipped past a threshold. The others must
      // still run, or the old draw order or attachment would stay in place.
      if (mode == TimelineMode::Subsequent) {
        if (!drawOrder && t.type == TimelineType::DrawOrder) continue;
        if (v37 && !attachments && t.type == TimelineType::Attachment) continue;
      }
      // The first and hold modes mix from the setup pose; the hold modes keep the entry's weight.
      const MixBlend tb =
          mode == TimelineMode::Subsequent || mode == TimelineMode::HoldSubsequent ? blend : MixBlend::Setup;
      float alpha;
      if (mode == TimelineMode::Subsequent || mode == TimelineMode::First) {
        alpha = alphaMix;
      } else if (mode != TimelineMode::HoldMix) {
        alpha = alphaHold;
      } else {
        // The weight is held until a later entry that lacks this property mixes in, then it fades
        // with that entry. At 0.1 into a mix of 0.4 three quarters remain.
        const TrackEntry* holdMix = from->timelineHoldMix[i];
        alpha = alphaHold * std::max(0.0f, 1 - holdMix->mixTime / holdMix->mixDuration);
      }
      from->totalAlpha += alpha;
      if (t.type == TimelineType::Rotate) {
        ApplyRotate(t, skeleton, animationTime, alpha, tb, &from->timelinesRotation[i * 2], firstFrame);
      } else if (!v37 && t.type == TimelineType::Attachment) {
        ApplyAttachment(t, skeleton, animationTime, tb, attachments);
      } else {
        // Out makes stepped timelines return to setup. Below their thresholds they are switched to
        // In so that their keys go on applying.
        MixDirection dir = MixDirection::Out;
        if (tb == MixBlend::Setup) {
          if (drawOrder && t.type == TimelineType::DrawOrder) dir = MixDirection::In;
          if (v37 && attachments && t.type == TimelineType::Attachment) dir = MixDirection::In;
        }
        ApplyTimeline(t, skeleton, animationLast, animationTime, events, alpha, tb, dir);
      }
    }
  }
  // An instant mix cuts the old entry off, so its events and completion are not reported.
  if (to->mixDuration > 0) QueueEvents(from, animationTime);
  events_.clear();
  from->nextAnimationLast = animationTime;
  from->nextTrackLast = from->trackTime;
  // The progress is handed back because the caller weights the incoming entry by it.
  return mix;
}

// Sets a slot's attachment and marks who set it. When `attachments` is false the attachment is
// still set for the rest of this pass, but the slot gets only the lower mark, so Apply can restore
// the setup attachment at the end.
void AnimationState::ApplyAttachment(const Timeline& t, Skeleton& skeleton, float time, MixBlend blend,
                                     bool attachments) {
  Slot& slot = skeleton.slots[size_t(t.target)];
  if (!slot.bone.active) return;
  const float* f = t.frames.data();
  const int n = t.frameCount;
  auto set = [&](const std::optional<std::string>& name) {
    if (skeleton.IsV4())
      slot.SetAttachment(name ? skeleton.GetAttachment(slot.data.index, *name) : nullptr);
    else
      SetAttachmentDirect(skeleton, slot, name);
    if (attachments) slot.attachmentState = unkeyedState_ + 2;
  };
  if (n > 0) {
    if (time < f[0]) {
      if (blend == MixBlend::Setup || blend == MixBlend::First) set(slot.data.attachmentName);
    } else {
      // SearchFrame gives the frame after `time`, hence the minus one. Times at or past the last
      // key are handled apart because no frame follows.
      const int frame = time >= f[n - 1] ? n - 1 : SearchFrame(f, n, 1, time) - 1;
      set(t.attachmentNames[size_t(frame)]);
    }
  }
  // Only a slot not yet marked in this pass gets the setup mark, so a keyed mark from an earlier
  // entry is never lowered.
  if (slot.attachmentState <= unkeyedState_) slot.attachmentState = unkeyedState_ + 1;
}

// Mixes a rotation while remembering, in R, which way round it was going. The wrapped difference
// alone would flip sign when two animations drift more than 180 degrees apart, and the bone would
// jump to the other side. R[0] holds the running total and R[1] the last difference.
void AnimationState::ApplyRotate(const Timeline& t, Skeleton& skeleton, float time, float alpha, MixBlend blend,
                                 float* R, bool firstFrame) {
  if (firstFrame) R[0] = 0;
  // At full weight the direction makes no difference to the final angle, so the timeline is
  // applied directly.
  if (alpha == 1) {
    ApplyTimeline(t, skeleton, 0, time, nullptr, 1, blend, MixDirection::In);
    return;
  }
  if (t.frameCount <= 0) return;
  Bone& bone = skeleton.bones[size_t(t.target)];
  if (!bone.active) return;
  const float* f = t.frames.data();
  const float setup = bone.data.rotation;
  float r1, r2;
  if (time < f[0]) {
    if (blend == MixBlend::Setup) {
      bone.rotation = setup;
      return;
    }
    // Before the first key the remaining blends have nothing to mix towards.
    if (blend != MixBlend::First) return;
    r1 = bone.rotation;
    r2 = setup;
  } else if (skeleton.IsV4()) {
    r1 = blend == MixBlend::Setup ? setup : bone.rotation;
    r2 = setup + RotateValue4(t, time);
  } else {
    r1 = blend == MixBlend::Setup ? setup : bone.rotation;
    const int n = t.frameCount;
    if (time >= f[size_t(n - 1) * 2]) {
      r2 = setup + f[size_t(n - 1) * 2 + 1];
    } else {
      const int frame = SearchFrame(f, n, 2, time);
      const float prevRotation = f[size_t(frame - 1) * 2 + 1];
      const float frameTime = f[size_t(frame) * 2];
      const float percent =
          t.CurvePercent(frame - 1, 1 - (time - frameTime) / (f[size_t(frame - 1) * 2] - frameTime));
      r2 = f[size_t(frame) * 2 + 1] - prevRotation;
      // Between 3.x keys the angle goes the short way round. From 170 to -170 the raw difference
      // of -340 wraps to 20, so halfway is 180 rather than 0.
      r2 = prevRotation + WrapDeg(r2) * percent + setup;
      r2 = WrapDeg(r2);
    }
  }
  float total;
  const SpineVersion line = skeleton.Line();
  const float diff = WrapDegFor(line, r2 - r1);
  if (diff == 0) {
    total = R[0];
  } else if (line == SpineVersion::V42) {
    const float lastTotal = firstFrame ? 0 : R[0], lastDiff = firstFrame ? diff : R[1];
    // The whole turns already made, kept apart so that the new difference can be added to them.
    const float loops = lastTotal - std::fmod(lastTotal, 360.0f);
    total = diff + loops;
    const bool current = diff >= 0;
    bool dir = lastTotal >= 0;
    // A sign change after a small difference is a crossing of 0 and the direction may change.
    // After a large one it is the wrap at 180, and the old direction must be kept.
    if (Abs(lastDiff) <= 90 && Signum(lastDiff) != Signum(diff)) {
      // Crossing zero from the far side completes a turn. With a last total of 350, a last
      // difference of -10 and a new one of 5, the total becomes 365.
      if (Abs(lastTotal - loops) > 180) {
        total += 360 * Signum(lastTotal);
        dir = current;
      } else if (loops != 0) {
        total -= 360 * Signum(lastTotal);
      } else {
        dir = current;
      }
    }
    // Keeps turning the old way past 180. With a last total of 170, a last difference of 170 and a
    // new one of -175, the total is -175 + 360 = 185.
    if (dir != current) total += 360 * Signum(lastTotal);
    R[0] = total;
  } else {
    float lastTotal, lastDiff;
    if (firstFrame) {
      lastTotal = 0;
      lastDiff = diff;
    } else {
      lastTotal = R[0];
      lastDiff = R[1];
    }
    const bool current = diff > 0;
    bool dir = lastTotal >= 0;
    if (Signum(lastDiff) != Signum(diff) && Abs(lastDiff) <= 90) {
      // Moves the total into the next turn, so that the whole turns taken below include the one
      // just completed: 350 becomes 710, which leaves 360, and a difference of 5 gives 365.
      if (Abs(lastTotal) > 180) lastTotal += 360 * Signum(lastTotal);
      dir = current;
    }
    total = diff + lastTotal - std::fmod(lastTotal, 360.0f);
    if (dir != current) total += 360 * Signum(lastTotal);
    R[0] = total;
  }
  R[1] = diff;
  // 4.x leaves the result unwrapped.
  bone.rotation = skeleton.IsV4() ? r1 + total * alpha : WrapDeg(r1 + total * alpha);
}

// Reports the collected events and the completion in playing order: events before the loop point,
// then Complete, then those after it. With a length of 1 and a step from 0.9 to 1.2, an event at
// 0.95 comes first, then Complete, then one at 0.1.
void AnimationState::QueueEvents(TrackEntry* entry, float animationTime) {
  const float start = entry->animationStart, end = entry->animationEnd, dur = end - start;
  // A zero length gives NaN here and every comparison with it is false, which is why the looping
  // cases below test `dur` first.
  const float trackLastWrapped = std::fmod(entry->trackLast, dur);
  size_t i = 0;
  const size_t n = events_.size();
  for (; i < n; ++i) {
    const Event* e = events_[i];
    // An event earlier than the last time belongs to the next loop, so it waits for the second
    // pass.
    if (e->time < trackLastWrapped) break;
    if (e->time > end) continue;
    Queue(EventType::Event, entry, e);
  }
  bool complete;
  if (entry->loop && data.skeletonData.spineVersion == SpineVersion::V42) {
    // 4.2 counts whole loops, so skipping a loop boundary still completes.
    if (dur == 0) {
      complete = true;
    } else {
      const int cycles = int(entry->trackTime / dur);
      // With a length of 1, going from 0.4 to 2.5 counts 2 loops against 0 and completes.
      // Comparing the wrapped times, 0.4 and 0.5, would miss it.
      complete = cycles > 0 && cycles > int(entry->trackLast / dur);
    }
  } else if (entry->loop)
    complete = dur == 0 || trackLastWrapped > std::fmod(entry->trackTime, dur);
  else
    complete = animationTime >= end && entry->animationLast < end;
  if (complete) Queue(EventType::Complete, entry);
  for (; i < n; ++i) {
    const Event* e = events_[i];
    if (e->time < start) continue;
    Queue(EventType::Event, entry, e);
  }
}

// ---------------------------------------------------------------------------------------
// Timeline modes

bool AnimationState::HasTimeline(const Animation* animation, const Timeline& t) {
  // The ids are gathered once per animation and kept under its address, so timelines changed
  // afterwards are not noticed.
  auto it = animationIds_.find(animation);
  if (it == animationIds_.end()) {
    std::unordered_set<int64_t> ids;
    for (const Timeline& other : animation->timelines) ForEachId(other, [&](int64_t id) { ids.insert(id); });
    it = animationIds_.emplace(animation, std::move(ids)).first;
  }
  bool found = false;
  ForEachId(t, [&](int64_t id) { found = found || it->second.count(id) != 0; });
  return found;
}

bool AnimationState::AddIds(const Timeline& t) {
  bool added = false;
  // The insert stands before the `||` so that every id is recorded even when an earlier one was
  // already new.
  ForEachId(t, [&](int64_t id) { added = propertyIds_.insert(id).second || added; });
  return added;
}

void AnimationState::AnimationsChanged() {
  animationsChanged_ = false;
  propertyIds_.clear();
  for (TrackEntry* entry : tracks_) {
    if (!entry) continue;
    while (entry->mixingFrom) entry = entry->mixingFrom;
    // Goes from the oldest entry to the newest, the order in which they are applied, so whichever
    // sets a property first is the one recorded as first.
    do {
      // An adding entry that is mixing out is applied without timeline modes, so it must not claim
      // any properties.
      if (!entry->mixingTo || entry->mixBlend != MixBlend::Add) ComputeHold(entry);
      entry = entry->mixingTo;
    } while (entry);
  }
}

// Decides for each timeline whether it starts from the setup pose and whether it keeps its weight
// while mixing out. It depends on the ids claimed so far, so the order of calls matters.
void AnimationState::ComputeHold(TrackEntry* entry) {
  const bool v37 = data.skeletonData.spineVersion == SpineVersion::V37;
  const TrackEntry* to = entry->mixingTo;
  const std::vector<Timeline>& timelines = entry->animation->timelines;
  const size_t n = timelines.size();
  entry->timelineMode.assign(n, TimelineMode::Subsequent);
  entry->timelineHoldMix.assign(n, nullptr);
  if (to && to->holdPrevious) {
    for (size_t i = 0; i < n; ++i) {
      const bool added = AddIds(timelines[i]);
      // With holdPrevious each timeline keeps its weight. For 3.7 all of them start from the setup
      // pose, while later versions do so only for properties not claimed before.
      entry->timelineMode[i] = (added || v37) ? TimelineMode::HoldFirst : TimelineMode::HoldSubsequent;
    }
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const Timeline& t = timelines[i];
    TimelineMode mode;
    // These types switch at keys and have no partial weight, so from 3.8 on there is no dip for
    // holding to prevent.
    const bool keyOnly =
        t.type == TimelineType::Attachment || t.type == TimelineType::DrawOrder || t.type == TimelineType::Event;
    if (!AddIds(t)) {
      mode = TimelineMode::Subsequent;
    } else if (!to || (!v37 && keyOnly) || !HasTimeline(to->animation, t)) {
      mode = TimelineMode::First;
    } else {
      // The next entry sets the property too, so fading this one would dip towards setup. With
      // setup 0 and both at 10, halfway through would give 5 and then 7.5; held, it stays at 10.
      mode = TimelineMode::HoldFirst;
      // Looks along the newer entries for the first that lacks the property, since that is where
      // the held value has to start fading.
      for (TrackEntry* next = to->mixingTo; next; next = next->mixingTo) {
        if (HasTimeline(next->animation, t)) continue;
        // A mix without length has no progress to fade by and would divide by zero in
        // ApplyMixingFrom, so the timeline stays at HoldFirst.
        if (next->mixDuration > 0) {
          mode = TimelineMode::HoldMix;
          entry->timelineHoldMix[i] = next;
        }
        break;
      }
    }
    entry->timelineMode[i] = mode;
  }
}

}  // namespace kspine
