// The 4.x timelines (Animation4.cpp); events and draw order are those of 3.x.
#pragma once

#include "Animation.h"

namespace kspine {

void ApplyTimeline4(const Timeline& timeline, Skeleton& skeleton, float lastTime, float time, float alpha,
                    MixBlend blend, MixDirection direction);
// The sampled rotation of a rotate timeline at `time` (at or after its first frame).
float RotateValue4(const Timeline& timeline, float time);

}  // namespace kspine
