// The mixing that the timelines of both lines share once they have found their keys
// (Animation.cpp for 3.x, Animation4.cpp for 4.x).
#pragma once

#include <algorithm>

#include "Animation.h"

namespace kspine {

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
inline void MixIkToSetup(IkConstraint& c, float alpha, MixBlend blend) {
  if (blend != MixBlend::Setup && blend != MixBlend::First) return;
  const IkConstraintData& d = c.data;
  MixToSetup(c.mix, d.mix, alpha, blend);
  MixToSetup(c.softness, d.softness, alpha, blend);
  c.bendDirection = d.bendDirection;
  c.compress = d.compress;
  c.stretch = d.stretch;
}

// An IK timeline at a key: the sampled mix and softness, and the key `frame` (time, mix,
// softness, bend direction, compress, stretch) whose discrete values apply.
inline void MixIkToFrame(IkConstraint& c, float mix, float softness, const float* frame, float alpha,
                         MixBlend blend, MixDirection dir) {
  const IkConstraintData& d = c.data;
  if (blend == MixBlend::Setup) {
    c.mix = d.mix + (mix - d.mix) * alpha;
    c.softness = d.softness + (softness - d.softness) * alpha;
    if (dir == MixDirection::Out) {
      c.bendDirection = d.bendDirection;
      c.compress = d.compress;
      c.stretch = d.stretch;
      return;
    }
  } else {
    c.mix += (mix - c.mix) * alpha;
    c.softness += (softness - c.softness) * alpha;
    if (dir == MixDirection::Out) return;
  }
  c.bendDirection = static_cast<int>(frame[3]);
  c.compress = frame[4] != 0;
  c.stretch = frame[5] != 0;
}

// A deform timeline that drives the slot's attachment at `time`: before its first key, at its
// last key, or between the key `locate(time, percent)` gives and the next, `percent` of the
// way. `lastAdds`: a first or replace mix at the last key runs on into the add step.
template <class Locate>
[[gnu::always_inline]] inline void MixDeform(const Timeline& t, Slot& slot, float time, float alpha, MixBlend blend,
                                             bool lastAdds, Locate locate) {
  const float* f = t.frames.data();
  const int n = t.frameCount;
  int from = -1, to = -1;
  float percent = 0;
  if (!(time < f[0])) {  // before the first key there are none
    if (time >= f[n - 1]) {
      from = n - 1;
    } else {
      from = locate(time, percent);
      to = from + 1;
    }
  }
  const VertexAttachment& va = *t.attachment;
  const int vc = t.deformLength;
  if (vc <= 0 || size_t(vc) > va.vertices.size()) return;
  const bool weighted = va.Weighted();
  const float* setup = va.vertices.data();
  if (slot.deformCount == 0) blend = MixBlend::Setup;
  float* D = slot.EnsureDeform(vc);
  if (from < 0) {
    switch (blend) {
      case MixBlend::Setup: slot.deformCount = 0; return;
      case MixBlend::First:
        if (alpha == 1) {
          slot.deformCount = 0;
          return;
        }
        slot.deformCount = vc;
        if (!weighted)
          for (int i = 0; i < vc; ++i) D[i] += (setup[i] - D[i]) * alpha;
        else
          for (int i = 0; i < vc; ++i) D[i] *= 1 - alpha;
        return;
      default: return;
    }
  }
  slot.deformCount = vc;
  const float* all = t.deformVertices.data();
  if (to < 0) {
    const float* L = all + size_t(from) * size_t(vc);
    if (alpha == 1) {
      if (blend == MixBlend::Add) {
        if (!weighted)
          for (int i = 0; i < vc; ++i) D[i] += L[i] - setup[i];
        else
          for (int i = 0; i < vc; ++i) D[i] += L[i];
      } else {
        std::copy(L, L + vc, D);
      }
      return;
    }
    switch (blend) {
      case MixBlend::Setup:
        if (!weighted)
          for (int i = 0; i < vc; ++i) D[i] = setup[i] + (L[i] - setup[i]) * alpha;
        else
          for (int i = 0; i < vc; ++i) D[i] = L[i] * alpha;
        return;
      case MixBlend::First:
      case MixBlend::Replace:
        for (int i = 0; i < vc; ++i) D[i] += (L[i] - D[i]) * alpha;
        if (!lastAdds) return;
        [[fallthrough]];
      case MixBlend::Add:
        if (!weighted)
          for (int i = 0; i < vc; ++i) D[i] += (L[i] - setup[i]) * alpha;
        else
          for (int i = 0; i < vc; ++i) D[i] += L[i] * alpha;
        return;
    }
    return;
  }
  const float* P = all + size_t(from) * size_t(vc);
  const float* N = all + size_t(to) * size_t(vc);
  const float pc = percent;
  if (alpha == 1) {
    if (blend == MixBlend::Add) {
      if (!weighted)
        for (int i = 0; i < vc; ++i) D[i] += P[i] + (N[i] - P[i]) * pc - setup[i];
      else
        for (int i = 0; i < vc; ++i) D[i] += P[i] + (N[i] - P[i]) * pc;
    } else {
      for (int i = 0; i < vc; ++i) D[i] = P[i] + (N[i] - P[i]) * pc;
    }
    return;
  }
  switch (blend) {
    case MixBlend::Setup:
      if (!weighted)
        for (int i = 0; i < vc; ++i) {
          const float v = P[i] + (N[i] - P[i]) * pc;
          D[i] = setup[i] + (v - setup[i]) * alpha;
        }
      else
        for (int i = 0; i < vc; ++i) D[i] = (P[i] + (N[i] - P[i]) * pc) * alpha;
      break;
    case MixBlend::First:
    case MixBlend::Replace:
      for (int i = 0; i < vc; ++i) {
        const float v = P[i] + (N[i] - P[i]) * pc;
        D[i] += (v - D[i]) * alpha;
      }
      break;
    case MixBlend::Add:
      if (!weighted)
        for (int i = 0; i < vc; ++i) {
          const float v = P[i] + (N[i] - P[i]) * pc;
          D[i] += (v - setup[i]) * alpha;
        }
      else
        for (int i = 0; i < vc; ++i) D[i] += (P[i] + (N[i] - P[i]) * pc) * alpha;
      break;
  }
}

}  // namespace kspine
