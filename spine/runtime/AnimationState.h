// Tracks of animations with queueing, cross-fading and events.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Animation.h"

namespace kspine {

// Plays animations on numbered tracks and cross-fades between them. The first class holds fade
// durations per pair of animations; AnimationState keeps a reference to it and works on track
// entries that it allocates itself and hands out as raw pointers. Time goes in through Update and
// the resulting pose comes out through Apply, so a frame normally calls them in that order. What
// happens to an entry reaches the listener as a notification with a type, the entry and possibly
// an event.
class AnimationStateData {
 public:
  explicit AnimationStateData(const SkeletonData& data) : skeletonData(data) {}
  void SetMix(const Animation* from, const Animation* to, float duration) { mixes_[{from, to}] = duration; }
  // The pair is ordered and keyed by address: after SetMix(a, b, 0.2) this gives 0.2 for (a, b),
  // but defaultMix for (b, a). A stored 0 counts as set and does not fall back to the default.
  float GetMix(const Animation* from, const Animation* to) const {
    auto it = mixes_.find({from, to});
    return it == mixes_.end() ? defaultMix : it->second;
  }

  // Held by reference, so the skeleton data must outlive this object.
  const SkeletonData& skeletonData;
  float defaultMix = 0;

 private:
  std::map<std::pair<const Animation*, const Animation*>, float> mixes_;
};

enum class TimelineMode : uint8_t { Subsequent, First, HoldSubsequent, HoldFirst, HoldMix };

// The pointers here own nothing; the storage belongs to AnimationState::entries_. The initialisers
// run only on construction, so an entry that is reused keeps its old values until they are
// assigned again.
struct TrackEntry {
  const Animation* animation = nullptr;
  int trackIndex = 0;
  bool loop = false, holdPrevious = false;
  TrackEntry* next = nullptr;
  TrackEntry* mixingFrom = nullptr;
  TrackEntry* mixingTo = nullptr;
  float eventThreshold = 0, attachmentThreshold = 0, drawOrderThreshold = 0;
  float animationStart = 0, animationEnd = 0, animationLast = -1, nextAnimationLast = -1;
  float delay = 0, trackTime = 0, trackLast = -1, nextTrackLast = -1, trackEnd = 2147483648.0f;
  float timeScale = 1, alpha = 1, mixTime = 0, mixDuration = 0, interruptAlpha = 1, totalAlpha = 0;
  MixBlend mixBlend = MixBlend::Replace;
  std::vector<TimelineMode> timelineMode;
  std::vector<TrackEntry*> timelineHoldMix;
  std::vector<float> timelinesRotation;

  float GetAnimationTime() const;
};

enum class EventType : uint8_t { Start, Interrupt, End, Complete, Dispose, Event };

class AnimationState {
 public:
  using Listener = std::function<void(AnimationState&, EventType, TrackEntry*, const Event*)>;

  explicit AnimationState(AnimationStateData& data);
  ~AnimationState();
  // A copy would share raw entry pointers whose storage only one object can own.
  AnimationState(const AnimationState&) = delete;
  AnimationState& operator=(const AnimationState&) = delete;

  void Update(float delta);
  bool Apply(Skeleton& skeleton);

  TrackEntry* SetAnimation(int track, const Animation* animation, bool loop);
  TrackEntry* AddAnimation(int track, const Animation* animation, bool loop, float delay);
  TrackEntry* SetEmptyAnimation(int track, float mixDuration);
  TrackEntry* AddEmptyAnimation(int track, float mixDuration, float delay);
  void SetEmptyAnimations(float mixDuration);
  void ClearTrack(int track);
  void ClearTracks();
  TrackEntry* GetCurrent(int track) const;
  // Counts slots, whether or not an entry is playing in them.
  int TrackCount() const { return static_cast<int>(tracks_.size()); }

  static const Animation& EmptyAnimation();

  AnimationStateData& data;
  float timeScale = 1;
  // Receives the state by non-const reference, so a callback can change tracks while it runs.
  Listener listener;
  void* rendererObject = nullptr;

 private:
  TrackEntry* NewEntry(int track, const Animation* animation, bool loop, TrackEntry* last);
  void FreeEntry(TrackEntry* entry);
  TrackEntry* ExpandToIndex(int index);
  void SetCurrent(int index, TrackEntry* current, bool interrupt);
  void DisposeNext(TrackEntry* entry);
  bool UpdateMixingFrom(TrackEntry* to, float delta);
  float ApplyMixingFrom(TrackEntry* to, Skeleton& skeleton, MixBlend blend);
  void ApplyRotate(const Timeline& t, Skeleton& skeleton, float time, float alpha, MixBlend blend, float* rotation,
                   bool firstFrame);
  void ApplyAttachment(const Timeline& t, Skeleton& skeleton, float time, MixBlend blend, bool attachments);
  void QueueEvents(TrackEntry* entry, float animationTime);
  void AnimationsChanged();
  void ComputeHold(TrackEntry* entry);
  // Whether `animation` has a timeline sharing one of the property ids of `t`.
  bool HasTimeline(const Animation* animation, const Timeline& t);
  // Adds the property ids of `t`; true when one of them was new.
  bool AddIds(const Timeline& t);

  void Queue(EventType type, TrackEntry* entry, const Event* event = nullptr);
  void Drain();

  struct Notification {
    EventType type;
    TrackEntry* entry;
    const Event* event;
  };

  std::vector<TrackEntry*> tracks_;
  std::vector<const Event*> events_;
  std::vector<Notification> queue_;
  bool draining_ = false;
  bool animationsChanged_ = false;
  int unkeyedState_ = 0;
  std::unordered_set<int64_t> propertyIds_;
  std::unordered_map<const Animation*, std::unordered_set<int64_t>> animationIds_;
  // Growing this vector moves only the unique_ptrs, so entry pointers held elsewhere stay valid.
  std::vector<std::unique_ptr<TrackEntry>> entries_;  // every entry ever made
  std::vector<TrackEntry*> free_;
};

}  // namespace kspine
