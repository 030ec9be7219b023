// Timelines of the 4.x lines: per-value curves in absolute points, no rotation
// wrap between keys, single-value bone and colour timelines, sequences and the
// 4.2 inherit timeline.
#include <cmath>

#include "Animation4.h"
#include "TimelineMix.h"
#include "SpineMath.h"

namespace kspine {
namespace {

using T = TimelineType;

// The last frame whose time is at most `time` (time >= the first frame's).
int FrameAt(const Timeline& t, float time) {
  // Frames are laid out `entries` floats apart with the time first, so the scan steps by that
  // stride.
  const float* f = t.frames.data();
  const size_t e = size_t(t.entries);
  // The scan starts at 1, so a time before the first frame would also give frame 0. Callers
  // therefore test `time < t.frames[0]` first.
  for (int i = 1; i < t.frameCount; ++i)
    if (f[size_t(i) * e] > time) return i - 1;
  return t.frameCount - 1;
}

// Value `j` of the segment starting at frame `i`.
float CurveValue(const Timeline& t, float time, int i, int j) {
  const float* f = t.frames.data();
  const size_t e = size_t(t.entries);
  // The entry for frame i is either a marker or an offset: 0 is linear, 1 is stepped, and any
  // other value minus 2 is the index in `curves` where the segment's curve points begin.
  const float code = t.curves[size_t(i)];
  const float t0 = f[size_t(i) * e], v0 = f[size_t(i) * e + 1 + size_t(j)];
  // A stepped segment returns before the next frame is read. The last frame has no successor, so
  // it can only be sampled when its code is 1.
  if (code == 1) return v0;
  const float t1 = f[size_t(i + 1) * e], v1 = f[size_t(i + 1) * e + 1 + size_t(j)];
  if (code == 0) return v0 + (time - t0) / (t1 - t0) * (v1 - v0);
  // Each value has its own block of points, `kBezierSize4` floats apart. With code 20, value 0
  // starts at curves[18] and value 1 at curves[18 + kBezierSize4].
  const float* c = t.curves.data() + size_t(code) - 2 + size_t(j) * kBezierSize4;
  // The nine stored points hold neither key, so the stretch before the first point runs from the
  // key (t0, v0) to it.
  if (c[0] > time) return v0 + (time - t0) / (c[0] - t0) * (c[1] - v0);
  for (int k = 1; k < 9; ++k)
    if (c[2 * k] >= time) {
      const float px = c[2 * k - 2], py = c[2 * k - 1];
      return py + (time - px) / (c[2 * k] - px) * (c[2 * k + 1] - py);
    }
  // Beyond the ninth point, c[16] and c[17], the last stretch runs on to the next key.
  return c[17] + (time - c[16]) / (t1 - c[16]) * (v1 - c[17]);
}

// Does for deforms what CurveValue does for plain values, but yields the fraction of the way to
// the next frame. Frames here are bare times, one float each, and the curve runs from an implied 0
// to an implied 1.
float DeformPercent(const Timeline& t, float time, int i) {
  const float* f = t.frames.data();
  const float code = t.curves[size_t(i)];
  const float t0 = f[i];
  if (code == 1) return 0;
  const float t1 = f[i + 1];
  if (code == 0) return (time - t0) / (t1 - t0);
  const float* c = t.curves.data() + size_t(code) - 2;
  if (c[0] > time) return c[1] * (time - t0) / (c[0] - t0);
  for (int k = 1; k < 9; ++k)
    if (c[2 * k] >= time) {
      const float px = c[2 * k - 2], py = c[2 * k - 1];
      return py + (time - px) / (c[2 * k] - px) * (c[2 * k + 1] - py);
    }
  return c[17] + (1 - c[17]) * (time - c[16]) / (t1 - c[16]);
}

// Samples every curve value of the frame at `time` into v; false before the first frame.
bool Sample(const Timeline& t, float time, float* v, int count) {
  // On false, v is left unwritten, so callers must take their own path back towards the setup
  // value and not read it.
  if (time < t.frames[0]) return false;
  const int i = FrameAt(t, time);
  for (int j = 0; j < count; ++j) v[j] = CurveValue(t, time, i, j);
  return true;
}

// How a sampled value relates to the setup value. Both relative rules add the sample to the setup
// and differ only in the order of the float additions, which can change the last bits of the
// result. The absolute rule takes the sample as the final value.
enum class Rule { Relative, RelativeSum, Absolute };

// Blends one sampled value into `cur`. Setup starts from the setup value and ignores what `cur`
// held, while the other blends build on the current pose.
void Mix(float& cur, float set, float v, float alpha, MixBlend blend, Rule rule) {
  switch (rule) {
    case Rule::Relative:
      switch (blend) {
        case MixBlend::Setup: cur = set + v * alpha; break;
        case MixBlend::First:
        // Moves `cur` towards setup plus sample. With set 10, v 20, cur 40 and alpha 0.5 the step
        // is (20 + (10 - 40)) * 0.5 = -5, which gives 35, halfway to 30.
        case MixBlend::Replace: cur += (v + (set - cur)) * alpha; break;
        case MixBlend::Add: cur += v * alpha; break;
      }
      break;
    case Rule::RelativeSum:
      switch (blend) {
        case MixBlend::Setup: cur = set + v * alpha; break;
        case MixBlend::First:
        case MixBlend::Replace: cur += (set + v - cur) * alpha; break;
        case MixBlend::Add: cur += v * alpha; break;
      }
      break;
    case Rule::Absolute:
      // Add has no case of its own here: like First and Replace it moves `cur` towards the sampled
      // value.
      if (blend == MixBlend::Setup)
        cur = set + (v - set) * alpha;
      else
        cur += (v - cur) * alpha;
      break;
  }
}

// Values that multiply the setup scale.
float Scale(float cur, float set, float sample, float alpha, MixBlend blend, MixDirection dir, bool sumFirst) {
  // The key is a factor on the setup scale, so a sample of 1 means the setup scale itself.
  const float v = sample * set;
  if (alpha == 1) {
    if (blend != MixBlend::Add) return v;
    // Both forms are equal on paper. They are kept apart because float rounding depends on the
    // order, and the caller chooses it by version and axis count.
    return sumFirst ? cur + v - set : cur + (v - set);
  }
  // Add contributes only the difference from the setup scale, so a sample of 1 changes nothing.
  if (blend == MixBlend::Add) return cur + (v - set) * alpha;
  // Mixing out keeps the sign of the value it starts from and blends only the size, so a flipped
  // bone does not shrink through zero. With set 1, v -2 and alpha 0.25 in Setup, the result is 1 +
  // (2 - 1) * 0.25 = 1.25.
  if (dir == MixDirection::Out) {
    if (blend == MixBlend::Setup) return set + (Abs(v) * Signum(set) - set) * alpha;
    return cur + (Abs(v) * Signum(cur) - cur) * alpha;
  }
  // Mixing in takes the sign of the sampled value at once, at any weight. With cur 1, v -2 and
  // alpha 0.25, s is -1 and the result is -1.25.
  const float s = (blend == MixBlend::Setup ? Abs(set) : Abs(cur)) * Signum(v);
  return s + (v - s) * alpha;
}

// Picks the one or two bone fields a timeline drives and the rule for them, then samples and
// blends all of them in one shared loop. A new bone timeline type only has to fill `targets`,
// `count` and, where needed, `scale` or `rule`.
void BoneValues(const Timeline& t, Bone& bone, float time, float alpha, MixBlend blend, MixDirection dir) {
  const BoneData& d = bone.data;
  const SpineVersion line = bone.skeleton.Line();
  struct Target {
    float* cur;
    float set;
  };
  Target targets[2];
  int count = 1;
  bool scale = false;
  Rule rule = Rule::RelativeSum;
  const auto pair = [&](float& x, float setX, float& y, float setY) {
    targets[0] = {&x, setX};
    targets[1] = {&y, setY};
    count = 2;
  };
  switch (t.type) {
    case T::Rotate:
      targets[0] = {&bone.rotation, d.rotation};
      rule = Rule::Relative;
      break;
    case T::Translate: pair(bone.x, d.x, bone.y, d.y); break;
    case T::TranslateX: targets[0] = {&bone.x, d.x}; break;
    case T::TranslateY: targets[0] = {&bone.y, d.y}; break;
    case T::Scale:
    case T::ScaleX:
    case T::ScaleY:
      if (t.type == T::Scale)
        pair(bone.scaleX, d.scaleX, bone.scaleY, d.scaleY);
      else
        targets[0] = t.type == T::ScaleX ? Target{&bone.scaleX, d.scaleX} : Target{&bone.scaleY, d.scaleY};
      scale = true;
      break;
    case T::Shear: pair(bone.shearX, d.shearX, bone.shearY, d.shearY); break;
    case T::ShearX:
    case T::ShearY:
      targets[0] = t.type == T::ShearX ? Target{&bone.shearX, d.shearX} : Target{&bone.shearY, d.shearY};
      // Only the single-axis shears change rule in 4.2. The two-axis Shear above keeps the
      // RelativeSum order on every version.
      if (line == SpineVersion::V42) rule = Rule::Relative;
      break;
    default: return;
  }
  float v[2];
  if (!Sample(t, time, v, count)) {
    // Before the first key there is no sample, so each target is handed to MixToSetup with its
    // setup value.
    for (int k = 0; k < count; ++k) MixToSetup(*targets[k].cur, targets[k].set, alpha, blend);
    return;
  }
  // 4.2 sums a single scale axis before removing the setup value.
  const bool sumFirst = line == SpineVersion::V42 && count == 1;
  for (int k = 0; k < count; ++k) {
    if (scale)
      *targets[k].cur = Scale(*targets[k].cur, targets[k].set, v[k], alpha, blend, dir, sumFirst);
    else
      Mix(*targets[k].cur, targets[k].set, v[k], alpha, blend, rule);
  }
}

// Handles the five colour timelines. The keys hold the light values first and the dark ones after
// them, and the timeline type decides whether the light part has an alpha.
void Colors(const Timeline& t, Slot& slot, float time, float alpha, MixBlend blend) {
  Color& c = slot.color;
  Color& d = slot.darkColor;
  const Color& sc = slot.data.color;
  const Color& sd = slot.data.darkColor;
  const bool light4 = t.type == T::Color || t.type == T::TwoColor;
  const bool dark = t.type == T::TwoColor || t.type == T::Rgb2;
  if (t.type == T::Alpha) {
    float v;
    if (!Sample(t, time, &v, 1)) {
      MixToSetup(c.a, sc.a, alpha, blend);
      return;
    }
    if (alpha == 1) {
      c.a = v;
      return;
    }
    // Setup first drops the current alpha, then mixes from the setup one. With setup 1, key 0 and
    // weight 0.25 the slot ends at 0.75.
    if (blend == MixBlend::Setup) c.a = sc.a;
    c.a += (v - c.a) * alpha;
    return;
  }
  // Seven is the largest case: TwoColor with four light and three dark values.
  float v[7];
  const int lightCount = light4 ? 4 : 3;
  if (!Sample(t, time, v, lightCount + (dark ? 3 : 0))) {
    // Before the first key, Setup restores the setup colours outright whatever `alpha` is, First
    // moves towards them by `alpha`, and the other blends leave the slot alone.
    if (blend == MixBlend::Setup) {
      if (t.type == T::Rgb2) {
        c.r = sc.r, c.g = sc.g, c.b = sc.b;
      } else {
        c = sc;  // rgb resets the alpha too, as the editor's runtime does
      }
      if (dark) {
        d.r = sd.r, d.g = sd.g, d.b = sd.b;
        if (t.type == T::TwoColor || t.type == T::Rgb2) ClampColor(d);
      }
    } else if (blend == MixBlend::First) {
      c.r += (sc.r - c.r) * alpha;
      c.g += (sc.g - c.g) * alpha;
      c.b += (sc.b - c.b) * alpha;
      // As in the Setup case, an Rgb timeline moves the alpha back as well, and only Rgb2 leaves
      // it out.
      if (t.type != T::Rgb2) c.a += (sc.a - c.a) * alpha;
      ClampColor(c);
      if (dark) {
        d.r += (sd.r - d.r) * alpha;
        d.g += (sd.g - d.g) * alpha;
        d.b += (sd.b - d.b) * alpha;
      }
    }
    return;
  }
  const float* k = v + lightCount;  // dark values
  if (alpha == 1) {
    c.r = v[0], c.g = v[1], c.b = v[2];
    // Rgb and Rgb2 have no alpha value, so here the slot keeps the alpha it has.
    if (light4) c.a = v[3];
    if (t.type != T::Rgb) ClampColor(c);
    if (dark) {
      d.r = k[0], d.g = k[1], d.b = k[2];
      ClampColor(d);
    }
    return;
  }
  // Starting from the setup colour lets the mixing below serve every blend. Types without an alpha
  // copy only r, g and b.
  if (blend == MixBlend::Setup) {
    if (light4)
      c = sc;
    else
      c.r = sc.r, c.g = sc.g, c.b = sc.b;
    if (dark) d = sd;
  }
  c.r += (v[0] - c.r) * alpha;
  c.g += (v[1] - c.g) * alpha;
  c.b += (v[2] - c.b) * alpha;
  if (light4) c.a += (v[3] - c.a) * alpha;
  if (t.type != T::Rgb) ClampColor(c);
  if (dark) {
    d.r += (k[0] - d.r) * alpha;
    d.g += (k[1] - d.g) * alpha;
    d.b += (k[2] - d.b) * alpha;
  }
}

void SetByName(Skeleton& sk, Slot& slot, const std::optional<std::string>& name) {
  // A missing name passes null, which clears the slot's attachment.
  slot.SetAttachment(name ? sk.GetAttachment(slot.data.index, *name) : nullptr);
}

void Attachments(const Timeline& t, Skeleton& sk, float time, MixBlend blend, MixDirection dir) {
  Slot& slot = sk.slots[size_t(t.target)];
  // While mixing out, the keys are not applied at all. Setup puts the setup attachment back, and
  // the other blends leave the slot as it is.
  if (dir == MixDirection::Out) {
    if (blend == MixBlend::Setup) SetByName(sk, slot, slot.data.attachmentName);
    return;
  }
  if (time < t.frames[0]) {
    if (blend == MixBlend::Setup || blend == MixBlend::First) SetByName(sk, slot, slot.data.attachmentName);
    return;
  }
  // Names cannot be interpolated, so the one from the last key reached holds until the next key.
  SetByName(sk, slot, t.attachmentNames[size_t(FrameAt(t, time))]);
}

void Deform(const Timeline& t, Skeleton& sk, float time, float alpha, MixBlend blend) {
  Slot& slot = sk.slots[size_t(t.target)];
  const Attachment* att = slot.attachment;
  if (!att || !att->IsVertexAttachment() || !t.attachment) return;
  // The comparison uses the attachment that supplies the deform, not the slot's attachment itself,
  // so a different attachment sharing that deform is still driven.
  if (static_cast<const VertexAttachment*>(att)->deformAttachment != t.attachment) return;
  // 4.0's runtime runs on into the add step after the last key.
  MixDeform(t, slot, time, alpha, blend, sk.Line() == SpineVersion::V40, [&](float at, float& percent) {
    // MixDeform asks for a frame through this callback: the frame index is returned and the
    // fraction towards the next one is written to `percent`.
    const int i = FrameAt(t, at);
    percent = DeformPercent(t, at, i);
    return i;
  });
}

void Ik(const Timeline& t, Skeleton& sk, float time, float alpha, MixBlend blend, MixDirection dir) {
  IkConstraint& c = sk.ikConstraints[size_t(t.target)];
  if (time < t.frames[0]) {
    MixIkToSetup(c, alpha, blend);
    return;
  }
  const int i = FrameAt(t, time);
  // Only values 0 and 1 are interpolated. The key itself is passed along too, so its remaining
  // floats reach MixIkToFrame as stored.
  MixIkToFrame(c, CurveValue(t, time, i, 0), CurveValue(t, time, i, 1), t.Frame(i), alpha, blend, dir);
}

// Constraint mixes and values: the absolute rule per value.
void Absolute(const Timeline& t, float time, float alpha, MixBlend blend, float* const* cur, const float* set,
              int count) {
  // Six is the limit for `count`, and the transform constraint uses all of it. A timeline with
  // more values needs a larger buffer.
  float v[6];
  if (!Sample(t, time, v, count)) {
    for (int k = 0; k < count; ++k) MixToSetup(*cur[k], set[k], alpha, blend);
    return;
  }
  for (int k = 0; k < count; ++k) Mix(*cur[k], set[k], v[k], alpha, blend, Rule::Absolute);
}

void Inherit(const Timeline& t, Bone& bone, float time, MixBlend blend, MixDirection dir) {
  // The mode is a stepped choice with no partial weight, which is why no alpha is passed in.
  // Mixing out either restores the setup mode or does nothing.
  if (dir == MixDirection::Out) {
    if (blend == MixBlend::Setup) bone.inherit = bone.data.transformMode;
    return;
  }
  if (time < t.frames[0]) {
    if (blend == MixBlend::Setup || blend == MixBlend::First) bone.inherit = bone.data.transformMode;
    return;
  }
  // The key stores the mode as a number that is cast directly, so the key values and the order of
  // TransformMode must agree.
  bone.inherit = TransformMode(int(t.Frame(FrameAt(t, time))[1]));
}

void SequenceFrames(const Timeline& t, Skeleton& sk, float time, MixBlend blend) {
  Slot& slot = sk.slots[size_t(t.target)];
  const Attachment* att = slot.attachment;
  if (att != t.sequenceAttachment) {
    if (!att || !att->IsVertexAttachment() ||
        static_cast<const VertexAttachment*>(att)->deformAttachment != t.sequenceAttachment)
      return;
  }
  if (time < t.frames[0]) {
    // -1 lies outside the range of region indices and marks that no key has picked a frame.
    if (blend == MixBlend::Setup || blend == MixBlend::First) slot.sequenceIndex = -1;
    return;
  }
  const Sequence* seq = SequenceOf(t.sequenceAttachment);
  if (!seq) return;
  const float* f = t.Frame(FrameAt(t, time));
  // Mode and start index share one number: the low four bits are the mode and the rest is the
  // index. A key of 50 gives mode 2 (50 & 15) and index 3 (50 >> 4).
  const int modeAndIndex = int(f[1]);
  const int mode = modeAndIndex & 15;
  int index = modeAndIndex >> 4;
  const float delay = f[2];
  const int count = int(seq->regions.size());
  if (mode != 0) {
    // The quotient is cut to a whole number, so a step that rounding leaves just short of 3, such
    // as 2.99995, would show frame 2. The small addition lifts it over, and its size depends on
    // the version.
    const double eps = sk.Line() == SpineVersion::V41 ? 0.00001 : 0.0001;
    index += int(double((time - f[0]) / delay) + eps);
    // Mode 0 keeps the key's index. 1 runs forward and stops at the last region, 2 wraps round,
    // and 3 goes back and forth. Modes 4, 5 and 6 are the same three starting from the last
    // region.
    switch (mode) {
      case 1: index = std::min(count - 1, index); break;
      case 2: index %= count; break;
      case 3: {
        // One trip there and back visits neither end twice. With four regions n is 6 and the
        // indices run 0, 1, 2, 3, 2, 1, then 0 again. One region makes n zero, which is caught
        // before the modulo.
        const int n = (count << 1) - 2;
        index = n == 0 ? 0 : index % n;
        if (index >= count) index = n - index;
        break;
      }
      case 4: index = std::max(count - 1 - index, 0); break;
      case 5: index = count - 1 - (index % count); break;
      case 6: {
        const int n = (count << 1) - 2;
        // Shifting by count - 1 starts the trip at the last region. With four regions, index 0
        // gives 3, index 1 gives 4 and then 6 - 4 = 2, and index 3 gives 0.
        index = n == 0 ? 0 : (index + count - 1) % n;
        if (index >= count) index = n - index;
        break;
      }
    }
  }
  slot.sequenceIndex = index;
}

// Maps a physics timeline type to the constraint field it drives. It returns a pointer to the live
// value and fills in the matching setup value and whether that value follows the global keys.
float* PhysicsValue(PhysicsConstraint& c, T type, float& set, bool& global) {
  const PhysicsConstraintData& d = c.data;
  switch (type) {
    case T::PhysicsInertia: set = d.inertia, global = d.inertiaGlobal; return &c.inertia;
    case T::PhysicsStrength: set = d.strength, global = d.strengthGlobal; return &c.strength;
    case T::PhysicsDamping: set = d.damping, global = d.dampingGlobal; return &c.damping;
    // The sampled key is mixed straight into massInverse, so the keys of this type must already
    // hold inverse mass.
    case T::PhysicsMass: set = d.massInverse, global = d.massGlobal; return &c.massInverse;
    case T::PhysicsWind: set = d.wind, global = d.windGlobal; return &c.wind;
    case T::PhysicsGravity: set = d.gravity, global = d.gravityGlobal; return &c.gravity;
    default: set = d.mix, global = d.mixGlobal; return &c.mix;
  }
}

// A value of one constraint, or of every constraint that follows the global keys.
void PhysicsValues(const Timeline& t, Skeleton& sk, float time, float alpha, MixBlend blend) {
  // The sample does not depend on the constraint, so it is taken once and shared by all that are
  // driven.
  float v = 0;
  const bool sampled = Sample(t, time, &v, 1);
  const auto apply = [&](PhysicsConstraint& c) {
    float set;
    bool global;
    float* cur = PhysicsValue(c, t.type, set, global);
    if (sampled)
      Mix(*cur, set, v, alpha, blend, Rule::Absolute);
    else
      MixToSetup(*cur, set, alpha, blend);
  };
  // A negative target means the key is global. A single target is driven whatever its global flag
  // says.
  if (t.target >= 0) {
    PhysicsConstraint& c = sk.physicsConstraints[size_t(t.target)];
    if (c.active) apply(c);
    return;
  }
  for (PhysicsConstraint& c : sk.physicsConstraints) {
    float set;
    bool global;
    PhysicsValue(c, t.type, set, global);
    if (c.active && global) apply(c);
  }
}

// Resets constraints when a key lies after lastTime and at or before `time`. Crossing several keys
// in one step still resets only once.
void PhysicsResets(const Timeline& t, Skeleton& sk, float lastTime, float time) {
  PhysicsConstraint* only = t.target >= 0 ? &sk.physicsConstraints[size_t(t.target)] : nullptr;
  if (only && !only->active) return;
  const float* f = t.frames.data();
  const int n = t.frameCount;
  // Time ran backwards, so the animation looped. The call to itself covers the keys up to the end,
  // and -1 then lets keys from the start count. With keys at 0.5 and 1.8, going from 1.5 to 0.2
  // fires the key at 1.8 and not the one at 0.5.
  if (lastTime > time) {
    PhysicsResets(t, sk, lastTime, 2147483648.0f);
    lastTime = -1;
  } else if (lastTime >= f[n - 1]) {
    // The last key was already passed, so nothing is left to fire before the next loop.
    return;
  }
  if (time < f[0]) return;
  // lastTime is before the last frame here, so a frame follows the one it is at.
  if (lastTime < f[0] || time >= f[FrameAt(t, lastTime) + 1]) {
    if (only) {
      only->Reset();
    } else {
      for (PhysicsConstraint& c : sk.physicsConstraints)
        if (c.active) c.Reset();
    }
  }
}

}  // namespace

// Sends each timeline to the function for its type and resolves `target` in the matching list.
// lastTime matters only to PhysicsReset, the one type here that fires on crossing a key. Of these
// functions only the physics ones test `active` themselves.
void ApplyTimeline4(const Timeline& t, Skeleton& sk, float lastTime, float time, float alpha, MixBlend blend,
                    MixDirection dir) {
  switch (t.type) {
    case T::Rotate:
    case T::Translate:
    case T::TranslateX:
    case T::TranslateY:
    case T::Scale:
    case T::ScaleX:
    case T::ScaleY:
    case T::Shear:
    case T::ShearX:
    case T::ShearY: BoneValues(t, sk.bones[size_t(t.target)], time, alpha, blend, dir); break;
    case T::Inherit: Inherit(t, sk.bones[size_t(t.target)], time, blend, dir); break;
    case T::Color:
    case T::Rgb:
    case T::Alpha:
    case T::TwoColor:
    case T::Rgb2: Colors(t, sk.slots[size_t(t.target)], time, alpha, blend); break;
    case T::Attachment: Attachments(t, sk, time, blend, dir); break;
    case T::Deform: Deform(t, sk, time, alpha, blend); break;
    case T::Sequence: SequenceFrames(t, sk, time, blend); break;
    case T::IkConstraint: Ik(t, sk, time, alpha, blend, dir); break;
    case T::TransformConstraint: {
      TransformConstraint& c = sk.transformConstraints[size_t(t.target)];
      const TransformConstraintData& d = c.data;
      // The pointers, the setup values below and the values in each key must all be in the same
      // order, because Absolute pairs them by index alone.
      float* cur[6] = {&c.rotateMix, &c.translateMix, &c.mixY, &c.scaleMix, &c.mixScaleY, &c.shearMix};
      const float set[6] = {d.rotateMix, d.translateMix, d.mixY, d.scaleMix, d.mixScaleY, d.shearMix};
      Absolute(t, time, alpha, blend, cur, set, 6);
      break;
    }
    case T::PathConstraintPosition: {
      PathConstraint& c = sk.pathConstraints[size_t(t.target)];
      float* cur[1] = {&c.position};
      // Absolute expects arrays, so a single value is passed as an array of one, with the address
      // of the setup field as its setup list.
      Absolute(t, time, alpha, blend, cur, &c.data.position, 1);
      break;
    }
    case T::PathConstraintSpacing: {
      PathConstraint& c = sk.pathConstraints[size_t(t.target)];
      float* cur[1] = {&c.spacing};
      Absolute(t, time, alpha, blend, cur, &c.data.spacing, 1);
      break;
    }
    case T::PathConstraintMix: {
      PathConstraint& c = sk.pathConstraints[size_t(t.target)];
      float* cur[3] = {&c.rotateMix, &c.translateMix, &c.mixY};
      const float set[3] = {c.data.rotateMix, c.data.translateMix, c.data.mixY};
      Absolute(t, time, alpha, blend, cur, set, 3);
      break;
    }
    case T::PhysicsInertia:
    case T::PhysicsStrength:
    case T::PhysicsDamping:
    case T::PhysicsMass:
    case T::PhysicsWind:
    case T::PhysicsGravity:
    case T::PhysicsMix: PhysicsValues(t, sk, time, alpha, blend); break;
    case T::PhysicsReset: PhysicsResets(t, sk, lastTime, time); break;
    default: break;  // events and draw order are shared with 3.x
  }
}

// The result is relative to the setup rotation, which the caller has to add.
float RotateValue4(const Timeline& t, float time) { return CurveValue(t, time, FrameAt(t, time), 0); }

}  // namespace kspine
