// Applying timelines to a skeleton.
#pragma once

#include <vector>

#include "Skeleton.h"
#include "SpineData.h"

namespace kspine {

enum class MixBlend : uint8_t { Setup = 0, First = 1, Replace = 2, Add = 3 };
enum class MixDirection : uint8_t { In = 0, Out = 1 };

// Applies one timeline at `time` (events between lastTime and time are appended
// to `events` when it is given).
void ApplyTimeline(const Timeline& timeline, Skeleton& skeleton, float lastTime, float time,
                   std::vector<const Event*>* events, float alpha, MixBlend blend, MixDirection direction);

// Applies every timeline of `animation`, wrapping the times when looping.
void ApplyAnimation(const Animation& animation, Skeleton& skeleton, float lastTime, float time, bool loop,
                    std::vector<const Event*>* events, float alpha, MixBlend blend, MixDirection direction);

// Whether the timeline's target (bone, slot's bone or constraint) takes part in the pose.
bool TimelineTargetActive(const Timeline& timeline, const Skeleton& skeleton);

// Sets a slot's attachment by name (none clears it) the way the attachment
// timelines' setup paths and the animation state do: the attachment time runs on,
// and the deform stays only when it also drives the new attachment.
void SetAttachmentDirect(Skeleton& skeleton, Slot& slot, const std::optional<std::string>& name);

}  // namespace kspine
