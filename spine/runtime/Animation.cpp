/*
 * Poses a skeleton at a given time by blending keyed timelines into bones, slots, draw order and
 * constraints, and collects the events passed on the way. ApplyAnimation wraps the times for a
 * loop and hands each timeline to ApplyTimeline, which skips empty timelines and inactive targets
 * and sends 4.x value timelines to ApplyTimeline4. The value helpers hold the last key once it is
 * reached and interpolate through SampleAt between keys. Results are written straight into the
 * Skeleton, so blends that start from the current value build on what earlier calls left, and the
 * order of calls matters.
 */
#include "Animation.h"

#include <algorithm>
#include <cmath>

#include "Animation4.h"
#include "TimelineMix.h"
#include "SpineMath.h"

namespace kspine {
namespace {

// Index of the frame just after `time` and the interpolation percent towards it.
struct Sample {
  int frame;  // later frame; the earlier one is frame - 1
  float percent;
};

// The time must lie at or after the first key and before the last, since both frame - 1 and frame
// are read; callers deal with the two ends first. entry is the number of floats per key, with the
// time first. For keys at 1 and 3 and a time of 1.5 the linear part is 1 - (-1.5 / -2) = 0.25,
// which CurvePercent then shapes.
Sample SampleAt(const Timeline& t, int entry, float time) {
  const float* f = t.frames.data();
  const int frame = SearchFrame(f, t.frameCount, entry, time);
  const float prevTime = f[size_t(frame - 1) * entry], frameTime = f[size_t(frame) * entry];
  const float percent = t.CurvePercent(frame - 1, 1 - (time - frameTime) / (prevTime - frameTime));
  return {frame, percent};
}

void ApplyRotate(const Timeline& t, Skeleton& sk, float time, float alpha, MixBlend blend) {
  Bone& bone = sk.bones[size_t(t.target)];
  const float* f = t.frames.data();
  const float setup = bone.data.rotation;
  // Before the first key, Setup snaps to the setup angle and First eases towards it, while Replace
  // and Add leave the bone alone.
  if (time < f[0]) {
    if (blend == MixBlend::Setup)
      bone.rotation = setup;
    else if (blend == MixBlend::First)
      bone.rotation += WrapDeg(setup - bone.rotation) * alpha;
    return;
  }
  const int n = t.frameCount;
  if (time >= f[size_t(n - 1) * 2]) {
    float r = f[size_t(n - 1) * 2 + 1];
    switch (blend) {
      case MixBlend::Setup: bone.rotation = setup + r * alpha; break;
      case MixBlend::First:
      case MixBlend::Replace:
        // Keys are offsets from the setup angle, so this turns r into the distance from the
        // current angle to the target. Wrapping picks the short way round: with setup 0, key 350
        // and current 20, 330 becomes -30, and alpha 0.5 gives 5.
        r += setup - bone.rotation;
        r = WrapDeg(r);
        bone.rotation += r * alpha;
        break;
      case MixBlend::Add: bone.rotation += r * alpha; break;
    }
    return;
  }
  const Sample s = SampleAt(t, 2, time);
  const float prev = f[size_t(s.frame - 1) * 2 + 1];
  float r = f[size_t(s.frame) * 2 + 1] - prev;
  // The step between the keys is wrapped before it is scaled, so going from 350 to 10 adds 20
  // rather than taking away 340. Halfway the sum is 360, which the wrap in the blend below brings
  // back to 0.
  r = prev + WrapDeg(r) * s.percent;
  switch (blend) {
    case MixBlend::Setup: bone.rotation = setup + WrapDeg(r) * alpha; break;
    case MixBlend::First:
    case MixBlend::Replace:
      r += setup - bone.rotation;
      bone.rotation += WrapDeg(r) * alpha;
      break;
    case MixBlend::Add: bone.rotation += WrapDeg(r) * alpha; break;
  }
}

// Sampled value pair of a three-float timeline (translate, scale, shear).
bool SamplePair(const Timeline& t, float time, float& x, float& y) {
  const float* f = t.frames.data();
  // On false x and y are not set, so callers must take their setup path instead of reading them.
  if (time < f[0]) return false;
  const int n = t.frameCount;
  // Holds the last key; SampleAt could not be used here because it needs a later key.
  if (time >= f[size_t(n - 1) * 3]) {
    x = f[size_t(n - 1) * 3 + 1];
    y = f[size_t(n - 1) * 3 + 2];
    return true;
  }
  const Sample s = SampleAt(t, 3, time);
  const float* p = f + size_t(s.frame - 1) * 3;
  const float* q = f + size_t(s.frame) * 3;
  x = p[1] + (q[1] - p[1]) * s.percent;
  y = p[2] + (q[2] - p[2]) * s.percent;
  return true;
}

void ApplyOffsetPair(float& vx, float& vy, float setupX, float setupY, const Timeline& t, float time, float alpha,
                     MixBlend blend) {
  float x, y;
  if (!SamplePair(t, time, x, y)) {
    MixToSetup(vx, setupX, alpha, blend);
    MixToSetup(vy, setupY, alpha, blend);
    return;
  }
  switch (blend) {
    case MixBlend::Setup:
      vx = setupX + x * alpha;
      vy = setupY + y * alpha;
      break;
    case MixBlend::First:
    case MixBlend::Replace:
      // The target is setup plus offset: with setup 100, key 20, current 90 and alpha 0.5 the
      // result is 105. Add ignores the setup and gives 90 + 10 = 100.
      vx += (setupX + x - vx) * alpha;
      vy += (setupY + y - vy) * alpha;
      break;
    case MixBlend::Add:
      vx += x * alpha;
      vy += y * alpha;
      break;
  }
}

float ScaleAxis(float cur, float setup, float x, float alpha, MixBlend blend, MixDirection dir) {
  // x already includes the setup scale. At full alpha it replaces the current value, except for
  // Add, which adds only the difference from setup: current 2, setup 1 and x 1.5 give 2.5.
  if (alpha == 1) return blend == MixBlend::Add ? cur + x - setup : x;
  // Mixing out keeps the sign of the current or setup scale, while mixing in takes the sign of the
  // key, so a flip does not shrink the bone through zero. With First, current -1, x 2 and alpha
  // 0.5, Out gives -1.5 and In gives 1.5.
  if (dir == MixDirection::Out) {
    switch (blend) {
      case MixBlend::Setup: return setup + (Abs(x) * Signum(setup) - setup) * alpha;
      case MixBlend::First:
      case MixBlend::Replace: return cur + (Abs(x) * Signum(cur) - cur) * alpha;
      case MixBlend::Add: return cur + (Abs(x) * Signum(cur) - setup) * alpha;
    }
  } else {
    float bx;
    switch (blend) {
      case MixBlend::Setup:
        bx = Abs(setup) * Signum(x);
        return bx + (x - bx) * alpha;
      case MixBlend::First:
      case MixBlend::Replace:
        bx = Abs(cur) * Signum(x);
        return bx + (x - bx) * alpha;
      case MixBlend::Add:
        bx = Signum(x);
        // Only the key's difference from setup is weighted: current 2, setup 1, x 1.5 and alpha
        // 0.5 give 2 + 0.5 * 0.5 = 2.25.
        return Abs(cur) * bx + (x - Abs(setup) * bx) * alpha;
    }
  }
  // Reached only if blend matches none of the cases above.
  return cur;
}

void ApplyScale(const Timeline& t, Skeleton& sk, float time, float alpha, MixBlend blend, MixDirection dir) {
  Bone& bone = sk.bones[size_t(t.target)];
  const BoneData& bd = bone.data;
  float x, y;
  if (!SamplePair(t, time, x, y)) {
    MixToSetup(bone.scaleX, bd.scaleX, alpha, blend);
    MixToSetup(bone.scaleY, bd.scaleY, alpha, blend);
    return;
  }
  // Scale keys are factors of the setup scale, so a key of 1.5 on a setup of 2 aims at 3.
  // ScaleAxis expects the product.
  x *= bd.scaleX;
  y *= bd.scaleY;
  bone.scaleX = ScaleAxis(bone.scaleX, bd.scaleX, x, alpha, blend, dir);
  bone.scaleY = ScaleAxis(bone.scaleY, bd.scaleY, y, alpha, blend, dir);
}

void ApplyColor(const Timeline& t, Skeleton& sk, float time, float alpha, MixBlend blend) {
  Slot& slot = sk.slots[size_t(t.target)];
  const bool two = t.type == TimelineType::TwoColor;
  // A key is its time followed by four colour channels, and for TwoColor three more for the dark
  // colour. That is at most seven values, the size of v below.
  const int entry = two ? 8 : 5;
  const float* f = t.frames.data();
  const Color& setup = slot.data.color;
  const Color& setupDark = slot.data.darkColor;
  if (time < f[0]) {
    if (blend == MixBlend::Setup) {
      slot.color = setup;
      if (two) {
        // The dark colour has no keyed alpha, so just its three colour channels are restored.
        slot.darkColor.r = setupDark.r;
        slot.darkColor.g = setupDark.g;
        slot.darkColor.b = setupDark.b;
      }
    } else if (blend == MixBlend::First) {
      Color& c = slot.color;
      c.r += (setup.r - c.r) * alpha;
      c.g += (setup.g - c.g) * alpha;
      c.b += (setup.b - c.b) * alpha;
      c.a += (setup.a - c.a) * alpha;
      ClampColor(c);
      if (two) {
        Color& d = slot.darkColor;
        d.r += (setupDark.r - d.r) * alpha;
        d.g += (setupDark.g - d.g) * alpha;
        d.b += (setupDark.b - d.b) * alpha;
        ClampColor(d);
      }
    }
    return;
  }
  float v[7];
  const int n = t.frameCount;
  if (time >= f[size_t(n - 1) * entry]) {
    for (int k = 0; k < entry - 1; ++k) v[k] = f[size_t(n - 1) * entry + 1 + k];
  } else {
    const Sample s = SampleAt(t, entry, time);
    const float* p = f + size_t(s.frame - 1) * entry;
    const float* q = f + size_t(s.frame) * entry;
    for (int k = 0; k < entry - 1; ++k) v[k] = p[1 + k] + (q[1 + k] - p[1 + k]) * s.percent;
  }
  Color& c = slot.color;
  Color& d = slot.darkColor;
  // A full alpha takes the key's colour whatever the blend, Add included, so the current colour
  // need not be read.
  if (alpha == 1) {
    c = {v[0], v[1], v[2], v[3]};
    ClampColor(c);
    if (two) {
      d = {v[4], v[5], v[6], 1};
      ClampColor(d);
    }
    return;
  }
  // Setup starts the mix from the setup colour. The other blends, Add among them, move from the
  // slot's current colour towards the key.
  if (blend == MixBlend::Setup) {
    c = setup;
    if (two) {
      d.r = setupDark.r;
      d.g = setupDark.g;
      d.b = setupDark.b;
    }
  }
  c.r += (v[0] - c.r) * alpha;
  c.g += (v[1] - c.g) * alpha;
  c.b += (v[2] - c.b) * alpha;
  c.a += (v[3] - c.a) * alpha;
  ClampColor(c);
  if (two) {
    d.r += (v[4] - d.r) * alpha;
    d.g += (v[5] - d.g) * alpha;
    d.b += (v[6] - d.b) * alpha;
    ClampColor(d);
  }
}

void ApplyAttachment(const Timeline& t, Skeleton& sk, float time, MixBlend blend, MixDirection dir) {
  Slot& slot = sk.slots[size_t(t.target)];
  const bool v37 = sk.IsV37();
  const std::optional<std::string>& setupName = slot.data.attachmentName;
  // An attachment cannot be mixed by degrees, so there is no alpha. While mixing out, Setup puts
  // the setup attachment back. With other blends a 3.7 skeleton goes on to the keyed attachment,
  // and later ones keep what the slot has.
  if (dir == MixDirection::Out) {
    if (blend == MixBlend::Setup) {
      if (v37)
        slot.SetAttachment(setupName ? sk.GetAttachment(slot.data.index, *setupName) : nullptr);
      else
        SetAttachmentDirect(sk, slot, setupName);
      return;
    }
    if (!v37) return;
  }
  const float* f = t.frames.data();
  if (time < f[0]) {
    if (blend == MixBlend::Setup || blend == MixBlend::First) {
      if (v37)
        slot.SetAttachment(setupName ? sk.GetAttachment(slot.data.index, *setupName) : nullptr);
      else
        SetAttachmentDirect(sk, slot, setupName);
    }
    return;
  }
  const int n = t.frameCount;
  // SearchFrame finds the key after the time, so one less is the key in force: with times 0, 1 and
  // 2, a time of 1.5 finds 2 and uses key 1. A key without a name empties the slot.
  const int frame = time >= f[n - 1] ? n - 1 : SearchFrame(f, n, 1, time) - 1;
  const auto& name = t.attachmentNames[size_t(frame)];
  slot.SetAttachment(name ? sk.GetAttachment(slot.data.index, *name) : nullptr);
}

bool DeformApplies(const Timeline& t, const Slot& slot, bool v37) {
  const Attachment* att = slot.attachment;
  // The cast below relies on this test.
  if (!att || !att->IsVertexAttachment()) return false;
  const auto* va = static_cast<const VertexAttachment*>(att);
  // After 3.7 the attachment itself names whose deform it follows. In 3.7 the timeline must be for
  // this very attachment, or for the parent of a mesh that inherits deform.
  if (!v37) return va->deformAttachment == t.attachment;
  if (va == t.attachment) return true;
  if (att->type == AttachmentType::Mesh || att->type == AttachmentType::LinkedMesh) {
    const auto* mesh = static_cast<const MeshAttachment*>(att);
    return mesh->inheritDeform && mesh->parentMesh == t.attachment;
  }
  return false;
}

void ApplyDeform(const Timeline& t, Skeleton& sk, float time, float alpha, MixBlend blend) {
  Slot& slot = sk.slots[size_t(t.target)];
  // The null test is needed as well: two null pointers would compare equal in DeformApplies.
  if (!DeformApplies(t, slot, sk.IsV37()) || !t.attachment) return;
  // The reference falls through into the add step after the last key.
  MixDeform(t, slot, time, alpha, blend, true, [&](float at, float& percent) {
    // Deform keys have just a time in frames, hence an entry of 1. The callback returns the
    // earlier key and hands the percent back through its reference.
    const Sample s = SampleAt(t, 1, at);
    percent = s.percent;
    return s.frame - 1;
  });
}

void ApplyEvents(const Timeline& t, float lastTime, float time, std::vector<const Event*>* events) {
  if (!events) return;
  const int n = t.frameCount;
  const float* f = t.frames.data();
  if (n <= 0) return;
  // A time behind lastTime means the loop came round. With keys at 0, 0.5 and 0.9, going from 0.8
  // to 0.1 first fires 0.9 through the inner call, whose end time is far beyond the keys. Then -1
  // lets the key at 0 fire too.
  if (lastTime > time) {
    ApplyEvents(t, lastTime, 2147483648.0f, events);
    lastTime = -1;
  } else if (lastTime >= f[n - 1]) {
    return;
  }
  if (time < f[0]) return;
  int frame;
  if (lastTime < f[0]) {
    frame = 0;
  } else {
    // Starts at the first key after lastTime, since a key exactly at lastTime fired in the
    // previous step. The walk back over equal times lets events that share a time fire together in
    // their stored order.
    frame = SearchFrame(f, n, 1, lastTime);
    const float ft = f[frame];
    while (frame > 0 && f[frame - 1] == ft) --frame;
  }
  // A key exactly at the current time fires now. The list receives pointers into the timeline's
  // own events, so the timeline must outlive their use.
  for (; frame < n && time >= f[frame]; ++frame) events->push_back(&t.events[size_t(frame)]);
}

void ApplyDrawOrder(const Timeline& t, Skeleton& sk, float time, MixBlend blend, MixDirection dir) {
  // Draw order holds pointers into sk.slots, and must have at least as many places as there are
  // slots.
  auto setupOrder = [&]() {
    for (size_t i = 0; i < sk.slots.size(); ++i) sk.drawOrder[i] = &sk.slots[i];
  };
  if (dir == MixDirection::Out) {
    if (blend == MixBlend::Setup) {
      setupOrder();
      return;
    }
    if (!sk.IsV37()) return;
  }
  const float* f = t.frames.data();
  if (time < f[0]) {
    if (blend == MixBlend::Setup || blend == MixBlend::First) setupOrder();
    return;
  }
  const int n = t.frameCount;
  const int frame = time >= f[n - 1] ? n - 1 : SearchFrame(f, n, 1, time) - 1;
  const std::vector<int>& order = t.drawOrders[size_t(frame)];
  // An empty list is how a key asks for the setup order.
  if (order.empty()) {
    setupOrder();
    return;
  }
  // order[i] is the index of the slot drawn at place i. The two limits guard against lists of
  // different length, and places past the shorter one keep their slot.
  for (size_t i = 0; i < order.size() && i < sk.drawOrder.size(); ++i)
    sk.drawOrder[i] = &sk.slots[size_t(order[i])];
}

void ApplyIk(const Timeline& t, Skeleton& sk, float time, float alpha, MixBlend blend, MixDirection dir) {
  IkConstraint& c = sk.ikConstraints[size_t(t.target)];
  const float* f = t.frames.data();
  if (time < f[0]) {
    MixIkToSetup(c, alpha, blend);
    return;
  }
  const int n = t.frameCount;
  if (time >= f[size_t(n - 1) * 6]) {
    const float* last = f + size_t(n - 1) * 6;
    MixIkToFrame(c, last[1], last[2], last, alpha, blend, dir);
    return;
  }
  const Sample s = SampleAt(t, 6, time);
  const float* p = f + size_t(s.frame - 1) * 6;
  const float* q = f + size_t(s.frame) * 6;
  // Only the first two values are interpolated. The rest are taken from the earlier key p, so they
  // switch when the next key is reached.
  MixIkToFrame(c, p[1] + (q[1] - p[1]) * s.percent, p[2] + (q[2] - p[2]) * s.percent, p, alpha, blend, dir);
}

// Samples `count` values after the time of a constraint timeline.
bool SampleValues(const Timeline& t, int entry, float time, float* v) {
  // Writes entry - 1 values, so v must have room for them; before the first key it returns false
  // and leaves v untouched.
  const float* f = t.frames.data();
  if (time < f[0]) return false;
  const int n = t.frameCount;
  if (time >= f[size_t(n - 1) * entry]) {
    for (int k = 1; k < entry; ++k) v[k - 1] = f[size_t(n - 1) * entry + k];
    return true;
  }
  const Sample s = SampleAt(t, entry, time);
  const float* p = f + size_t(s.frame - 1) * entry;
  const float* q = f + size_t(s.frame) * entry;
  for (int k = 1; k < entry; ++k) v[k - 1] = p[k] + (q[k] - p[k]) * s.percent;
  return true;
}

// Mixes `cur` values towards sampled ones (or their setup values before the first frame).
void MixValues(const Timeline& t, int entry, float time, float alpha, MixBlend blend, float* const* cur,
               const float* setup) {
  // Four values limit the entry to 5, which the transform constraint uses in full.
  float v[4];
  const int count = entry - 1;
  if (!SampleValues(t, entry, time, v)) {
    for (int k = 0; k < count; ++k) MixToSetup(*cur[k], setup[k], alpha, blend);
    return;
  }
  // These keys hold absolute values, not offsets: with setup 0.2, key 1 and alpha 0.5, Setup gives
  // 0.6. The other blends, Add included, move from the current value towards the key.
  if (blend == MixBlend::Setup)
    for (int k = 0; k < count; ++k) *cur[k] = setup[k] + (v[k] - setup[k]) * alpha;
  else
    for (int k = 0; k < count; ++k) *cur[k] += (v[k] - *cur[k]) * alpha;
}

}  // namespace

// A missing name empties the slot. The deform test must run before the pointer is replaced, as it
// compares the old attachment with the new one.
void SetAttachmentDirect(Skeleton& sk, Slot& slot, const std::optional<std::string>& name) {
  const Attachment* att = name ? sk.GetAttachment(slot.data.index, *name) : nullptr;
  // Kept deform would be read as the new attachment's vertices: offsets of a
  // weighted mesh as positions, or fewer floats than a larger mesh needs.
  if (!Slot::DeformCarriesOver(slot.attachment, att)) slot.deformCount = 0;
  slot.attachment = att;
}

bool TimelineTargetActive(const Timeline& t, const Skeleton& sk) {
  // A 3.7 skeleton has no active test here, so its timelines always apply.
  if (sk.IsV37()) return true;
  switch (t.type) {
    case TimelineType::Rotate:
    case TimelineType::Translate:
    case TimelineType::TranslateX:
    case TimelineType::TranslateY:
    case TimelineType::Scale:
    case TimelineType::ScaleX:
    case TimelineType::ScaleY:
    case TimelineType::Shear:
    case TimelineType::ShearX:
    case TimelineType::ShearY:
    case TimelineType::Inherit: return sk.bones[size_t(t.target)].active;
    case TimelineType::Attachment:
    case TimelineType::Color:
    case TimelineType::TwoColor:
    case TimelineType::Rgb:
    case TimelineType::Alpha:
    case TimelineType::Rgb2:
    case TimelineType::Deform:
    // Slots have no flag of their own here, so they go by the bone they hang on.
    case TimelineType::Sequence: return sk.slots[size_t(t.target)].bone.active;
    case TimelineType::IkConstraint: return sk.ikConstraints[size_t(t.target)].active;
    case TimelineType::TransformConstraint: return sk.transformConstraints[size_t(t.target)].active;
    case TimelineType::PathConstraintPosition:
    case TimelineType::PathConstraintSpacing:
    case TimelineType::PathConstraintMix: return sk.pathConstraints[size_t(t.target)].active;
    default: return true;
  }
  return true;
}

void ApplyTimeline(const Timeline& t, Skeleton& sk, float lastTime, float time, std::vector<const Event*>* events,
                   float alpha, MixBlend blend, MixDirection dir) {
  // The helpers read the first key without checking, so a timeline without keys must stop here.
  if (t.frameCount <= 0 || !TimelineTargetActive(t, sk)) return;
  // Events and draw order are handled below for 4.x as well, so the value cases that follow serve
  // the earlier versions.
  if (sk.IsV4() && t.type != TimelineType::Event && t.type != TimelineType::DrawOrder) {
    ApplyTimeline4(t, sk, lastTime, time, alpha, blend, dir);
    return;
  }
  switch (t.type) {
    case TimelineType::Rotate: ApplyRotate(t, sk, time, alpha, blend); break;
    case TimelineType::Translate: {
      Bone& b = sk.bones[size_t(t.target)];
      ApplyOffsetPair(b.x, b.y, b.data.x, b.data.y, t, time, alpha, blend);
      break;
    }
    case TimelineType::Shear: {
      Bone& b = sk.bones[size_t(t.target)];
      ApplyOffsetPair(b.shearX, b.shearY, b.data.shearX, b.data.shearY, t, time, alpha, blend);
      break;
    }
    case TimelineType::Scale: ApplyScale(t, sk, time, alpha, blend, dir); break;
    case TimelineType::Color:
    case TimelineType::TwoColor: ApplyColor(t, sk, time, alpha, blend); break;
    case TimelineType::Attachment: ApplyAttachment(t, sk, time, blend, dir); break;
    case TimelineType::Deform: ApplyDeform(t, sk, time, alpha, blend); break;
    case TimelineType::Event: ApplyEvents(t, lastTime, time, events); break;
    case TimelineType::DrawOrder: ApplyDrawOrder(t, sk, time, blend, dir); break;
    case TimelineType::IkConstraint: ApplyIk(t, sk, time, alpha, blend, dir); break;
    case TimelineType::TransformConstraint: {
      TransformConstraint& c = sk.transformConstraints[size_t(t.target)];
      // The pointers, the setup values and the key's values are matched by position, so their
      // order must stay the same.
      float* cur[4] = {&c.rotateMix, &c.translateMix, &c.scaleMix, &c.shearMix};
      const float setup[4] = {c.data.rotateMix, c.data.translateMix, c.data.scaleMix, c.data.shearMix};
      MixValues(t, 5, time, alpha, blend, cur, setup);
      break;
    }
    case TimelineType::PathConstraintPosition: {
      PathConstraint& c = sk.pathConstraints[size_t(t.target)];
      float* cur[1] = {&c.position};
      MixValues(t, 2, time, alpha, blend, cur, &c.data.position);
      break;
    }
    case TimelineType::PathConstraintSpacing: {
      PathConstraint& c = sk.pathConstraints[size_t(t.target)];
      float* cur[1] = {&c.spacing};
      MixValues(t, 2, time, alpha, blend, cur, &c.data.spacing);
      break;
    }
    case TimelineType::PathConstraintMix: {
      PathConstraint& c = sk.pathConstraints[size_t(t.target)];
      float* cur[2] = {&c.rotateMix, &c.translateMix};
      const float setup[2] = {c.data.rotateMix, c.data.translateMix};
      MixValues(t, 3, time, alpha, blend, cur, setup);
      break;
    }
    default: break;  // 4.x kinds
  }
}

void ApplyAnimation(const Animation& a, Skeleton& sk, float lastTime, float time, bool loop,
                    std::vector<const Event*>* events, float alpha, MixBlend blend, MixDirection dir) {
  // A duration of 0 is excluded because fmod by zero gives no number.
  if (loop && a.duration != 0) {
    time = std::fmod(time, a.duration);
    // A lastTime of zero or less is kept, so a start value of -1 still lies before a key at 0.
    // With duration 2, going from 1.9 to 2.1 becomes 1.9 to 0.1, which ApplyEvents recognises as a
    // loop.
    if (lastTime > 0) lastTime = std::fmod(lastTime, a.duration);
  }
  for (const Timeline& t : a.timelines) ApplyTimeline(t, sk, lastTime, time, events, alpha, blend, dir);
}

}  // namespace kspine
