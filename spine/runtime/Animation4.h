// The 4.x timelines (Animation4.cpp), and the mixing both lines' timelines share
// (Animation.cpp); events and draw order are those of 3.x.
#pragma once

#include "Animation.h"

namespace kspine {

void ApplyTimeline4(const Timeline& timeline, Skeleton& skeleton, float lastTime, float time, float alpha,
                    MixBlend blend, MixDirection direction);
// The sampled rotation of a rotate timeline at `time` (at or after its first frame).
float RotateValue4(const Timeline& timeline, float time);

// One value of a timeline before its first key.
inline void MixToSetup(float& cur, float setup, float alpha, MixBlend blend) {
  if (blend == MixBlend::Setup)
    cur = setup;
  else if (blend == MixBlend::First)
    cur += (setup - cur) * alpha;
}

inline void ClampColor(Color& c) {
  const auto clamp01 = [](float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); };
  c.r = clamp01(c.r);
  c.g = clamp01(c.g);
  c.b = clamp01(c.b);
  c.a = clamp01(c.a);
}

// An IK timeline before its first key: back towards the setup values.
void MixIkToSetup(IkConstraint& constraint, float alpha, MixBlend blend);
// An IK timeline at a key: the sampled mix and softness, and the key `frame` (time, mix,
// softness, bend direction, compress, stretch) whose discrete values apply.
void MixIkToFrame(IkConstraint& constraint, float mix, float softness, const float* frame, float alpha,
                  MixBlend blend, MixDirection direction);
// A deform timeline that drives the slot's attachment: before its first key (`from` -1), at
// its last key `from` (`to` -1) or `percent` of the way from key `from` to key `to`.
// `lastAdds`: a first or replace mix at the last key runs on into the add step.
void MixDeform(const Timeline& timeline, Slot& slot, int from, int to, float percent, float alpha, MixBlend blend,
               bool lastAdds);

}  // namespace kspine
