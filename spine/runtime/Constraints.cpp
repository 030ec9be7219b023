// IK and transform constraints of every line: one solver each, the differences
// between the lines kept as small named branches on the line, a compile-time
// constant so that each line's solver carries only its own. The formulas follow
// the reference runtimes closely, including their known oddities, because
// exported rigs were tuned against them; path constraints live in PathConstraint.cpp.
#include <algorithm>
#include <cmath>

#include "Skeleton.h"
#include "SpineMath.h"

namespace kspine {
namespace {

// Adds or removes one turn at most, so only input from -540 to 540 ends up in range: 270 becomes
// -90, but 800 becomes 440. Exactly 180 and -180 are left alone.
float WrapOnce180(float r) {
  if (r > 180) return r - 360;
  if (r < -180) return r + 360;
  return r;
}

int Sign(float v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// 4.1 and later guard against a degenerate parent matrix and follow a mirrored skeleton.
constexpr bool GuardsDegenerate(SpineVersion line) { return line >= SpineVersion::V41; }

template <SpineVersion line>
void SolveOne(Bone& bone, float targetX, float targetY, bool compress, bool stretch, bool uniform, float alpha) {
  const Bone& p = *bone.parent;
  const Skeleton& sk = bone.skeleton;
  constexpr bool guarded = GuardsDegenerate(line);
  float pa = p.a, pb = p.b, pc = p.c, pd = p.d;
  float rotationIK, tx, ty;
  // 4.0 and 4.1 read the bone's mode, the other lines the data's, as the editor's runtimes do.
  const TransformMode mode =
      line == SpineVersion::V40 || line == SpineVersion::V41 ? bone.inherit : bone.data.transformMode;
  auto parentSpace = [&]() {
    const float x = targetX - p.worldX, y = targetY - p.worldY;
    const float d = pa * pd - pb * pc;
    if (guarded && Abs(d) <= 0.0001f) {
      tx = 0;
      ty = 0;
    } else {
      tx = (x * pd - y * pb) / d - bone.applied.x;
      ty = (y * pa - x * pc) / d - bone.applied.y;
    }
  };
  if (line == SpineVersion::V37) {
    if (!bone.appliedValid) bone.UpdateAppliedTransform();
    parentSpace();
    rotationIK = Atan2(ty, tx) * kRadDeg - bone.applied.shearX - bone.applied.rotation;
  } else {
    // 3.8 reads the rotation term before it refreshes the applied pose; 4.x keeps that pose current.
    rotationIK = -bone.applied.shearX - bone.applied.rotation;
    if (line == SpineVersion::V38 && !bone.appliedValid) bone.UpdateAppliedTransform();
    if (mode == TransformMode::OnlyTranslation) {
      tx = targetX - bone.worldX;
      ty = targetY - bone.worldY;
      if (guarded) {
        tx *= float(Sign(sk.scaleX));
        ty *= float(Sign(sk.scaleY));
      }
    } else {
      if (mode == TransformMode::NoRotationOrReflection) {
        float q = pa * pa + pc * pc;
        if (guarded) q = std::max(0.0001f, q);
        const float s = Abs(pa * pd - pb * pc) / q;
        const float sa = pa / sk.scaleX, sc = pc / sk.scaleY;
        pb = -sc * s * sk.scaleX;
        pd = sa * s * sk.scaleY;
        rotationIK += Atan2(sc, sa) * kRadDeg;
      }
      parentSpace();
    }
    rotationIK += Atan2(ty, tx) * kRadDeg;
  }
  if (bone.applied.scaleX < 0) rotationIK += 180;
  rotationIK = WrapOnce180(rotationIK);
  float sx = bone.applied.scaleX, sy = bone.applied.scaleY;
  if (compress || stretch) {
    if (line != SpineVersion::V37 && (mode == TransformMode::NoScale || mode == TransformMode::NoScaleOrReflection)) {
      tx = targetX - bone.worldX;
      ty = targetY - bone.worldY;
    }
    const float b = bone.data.length * sx, dd = Sqrt(tx * tx + ty * ty);
    if ((compress && dd < b) || (stretch && dd > b && b > 0.0001f)) {
      const float s = (dd / b - 1) * alpha + 1;
      sx *= s;
      if (uniform) sy *= s;
    }
  }
  const BonePose& ap = bone.applied;
  bone.UpdateWorldTransformWith(ap.x, ap.y, ap.rotation + rotationIK * alpha, sx, sy, ap.shearX, ap.shearY);
}

// `uniform` stretches the parent's y scale too (4.x; 3.x chains stretch along x only).
template <SpineVersion line>
void SolveTwo(Bone& parent, Bone& child, float targetX, float targetY, int bendDir, bool stretch, bool uniform,
              float softness, float alpha) {
  if (alpha == 0) {
    child.UpdateWorldTransform();
    return;
  }
  constexpr bool v37 = line == SpineVersion::V37, v4 = IsV4(line);
  if (!v4) {
    if (!parent.appliedValid) parent.UpdateAppliedTransform();
    if (!child.appliedValid) child.UpdateAppliedTransform();
  }
  const float px = parent.applied.x, py = parent.applied.y;
  float psx = parent.applied.scaleX, psy = parent.applied.scaleY, sx = psx, sy = psy, csx = child.applied.scaleX;
  int o1, o2, s2;
  if (psx < 0) {
    psx = -psx;
    o1 = 180;
    s2 = -1;
  } else {
    o1 = 0;
    s2 = 1;
  }
  if (psy < 0) {
    psy = -psy;
    s2 = -s2;
  }
  if (csx < 0) {
    csx = -csx;
    o2 = 180;
  } else {
    o2 = 0;
  }
  float cx = child.applied.x, cy, cwx, cwy;
  const bool u = Abs(psx - psy) <= 0.0001f;
  if (!u || (v4 && stretch)) {
    cy = 0;
    cwx = parent.a * cx + parent.worldX;
    cwy = parent.c * cx + parent.worldY;
  } else {
    cy = child.applied.y;
    cwx = parent.a * cx + parent.b * cy + parent.worldX;
    cwy = parent.c * cx + parent.d * cy + parent.worldY;
  }
  const Bone& pp = *parent.parent;
  const float a = pp.a, b = pp.b, c = pp.c, d = pp.d;
  float id = a * d - b * c;
  id = GuardsDegenerate(line) && Abs(id) <= 0.0001f ? 0 : 1 / id;
  float x = cwx - pp.worldX, y = cwy - pp.worldY;
  const float dx = (x * d - y * b) * id - px, dy = (y * a - x * c) * id - py;
  const float l1 = Sqrt(dx * dx + dy * dy);
  float l2 = child.data.length * csx;
  if (!v37 && static_cast<double>(l1) < 0.0001) {
    SolveOne<line>(parent, targetX, targetY, false, stretch, false, alpha);
    const BonePose& ca = child.applied;
    child.UpdateWorldTransformWith(cx, cy, 0, ca.scaleX, ca.scaleY, ca.shearX, ca.shearY);
    return;
  }
  x = targetX - pp.worldX;
  y = targetY - pp.worldY;
  float tx = (x * d - y * b) * id - px, ty = (y * a - x * c) * id - py;
  float dd = tx * tx + ty * ty;
  if (!v37 && softness != 0) {
    softness *= psx * (csx + 1) * 0.5f;
    const float td = Sqrt(dd), sd = td - l1 - l2 * psx + softness;
    if (sd > 0) {
      float p = std::min(1.0f, sd / (softness * 2)) - 1;
      p = (sd - softness * (1 - p * p)) / td;
      tx -= p * tx;
      ty -= p * ty;
      dd = tx * tx + ty * ty;
    }
  }
  float a1, a2;
  if (u) {
    l2 *= psx;
    float cosv = (dd - l1 * l1 - l2 * l2) / (2 * l1 * l2);
    if (cosv < -1) {
      cosv = -1;
      a2 = kPi * float(bendDir);
    } else if (cosv > 1) {
      cosv = 1;
      // 3.x turns the straight angle by the bend direction too (a negative zero bending the other way).
      a2 = v4 ? 0 : 0 * float(bendDir);
      if (stretch && (!v37 || l1 + l2 > 0.0001f)) {
        const float k = (Sqrt(dd) / (l1 + l2) - 1) * alpha + 1;
        sx *= k;
        if (uniform) sy *= k;
      }
    } else {
      a2 = std::acos(cosv) * float(bendDir);
    }
    const float aa = l1 + l2 * cosv, bb = l2 * std::sin(a2);
    a1 = Atan2(ty * aa - tx * bb, tx * aa + ty * bb);
  } else {
    const float ea = psx * l2, eb = psy * l2;
    const float aa = ea * ea, bb = eb * eb, ll = l1 * l1, ta = Atan2(ty, tx);
    float c0 = bb * ll + aa * dd - aa * bb;
    const float c1 = -2 * bb * l1, c2 = bb - aa;
    const float disc = c1 * c1 - 4 * c2 * c0;
    bool solved = false;
    if (disc >= 0) {
      float q = Sqrt(disc);
      if (c1 < 0) q = -q;
      q = -(c1 + q) * 0.5f;
      const float r0 = q / c2, r1 = c0 / q;
      const float rr = Abs(r0) < Abs(r1) ? r0 : r1;
      const float yy2 = dd - rr * rr;
      if (line == SpineVersion::V42 ? yy2 > 0 : rr * rr <= dd) {
        const float yy = Sqrt(yy2) * float(bendDir);
        a1 = ta - Atan2(yy, rr);
        a2 = Atan2(yy / psy, (rr - l1) / psx);
        solved = true;
      }
    }
    if (!solved) {
      float minAngle = kPi, minX = l1 - ea, minDist = minX * minX, minY = 0;
      float maxAngle = 0, maxX = l1 + ea, maxDist = maxX * maxX, maxY = 0;
      c0 = -ea * l1 / (aa - bb);
      if (c0 >= -1 && c0 <= 1) {
        c0 = std::acos(c0);
        const float xx = ea * std::cos(c0) + l1, yy = eb * std::sin(c0), d2 = xx * xx + yy * yy;
        if (d2 < minDist) {
          minAngle = c0;
          minDist = d2;
          minX = xx;
          minY = yy;
        }
        if (d2 > maxDist) {
          maxAngle = c0;
          maxDist = d2;
          maxX = xx;
          maxY = yy;
        }
      }
      if (dd <= (minDist + maxDist) * 0.5f) {
        a1 = ta - Atan2(minY * float(bendDir), minX);
        a2 = minAngle * float(bendDir);
      } else {
        a1 = ta - Atan2(maxY * float(bendDir), maxX);
        a2 = maxAngle * float(bendDir);
      }
    }
  }
  const float os = Atan2(cy, cx) * float(s2);
  float rotation = parent.applied.rotation;
  a1 = WrapOnce180((a1 - os) * kRadDeg + float(o1) - rotation);
  // 3.7 turns the parent from its local rotation rather than its applied one.
  parent.UpdateWorldTransformWith(px, py, (v37 ? parent.rotation : rotation) + a1 * alpha, sx, sy, 0, 0);
  rotation = child.applied.rotation;
  a2 = WrapOnce180(((a2 + os) * kRadDeg - child.applied.shearX) * float(s2) + float(o2) - rotation);
  const BonePose& ca = child.applied;
  child.UpdateWorldTransformWith(cx, cy, rotation + a2 * alpha, ca.scaleX, ca.scaleY, ca.shearX, ca.shearY);
}

void RotateMatrix(Bone& b, float r) {
  const float cs = std::cos(r), sn = std::sin(r);
  const float a = b.a, c = b.c;
  b.a = cs * a - sn * c;
  b.c = sn * a + cs * c;
  const float bb = b.b, d = b.d;
  b.b = cs * bb - sn * d;
  b.d = sn * bb + cs * d;
}

// Scales one world axis (x: a and c, y: b and d) of a bone towards the target's axis (tx, ty).
void ScaleAxis(float& x, float& y, float tx, float ty, float offset, float mix, bool relative, float minScale) {
  float s;
  if (relative) {
    s = (Sqrt(tx * tx + ty * ty) - 1 + offset) * mix + 1;
  } else {
    s = Sqrt(x * x + y * y);
    if (s > minScale) s = (s + (Sqrt(tx * tx + ty * ty) - s + offset) * mix) / s;
  }
  x *= s;
  y *= s;
}

template <SpineVersion line>
void ApplyIk(IkConstraint& c) {
  constexpr bool v4 = IsV4(line);
  // Both solvers work in the space of the first bone's parent; a root bone has none. At mix 0
  // 4.x leaves the bones alone, where 3.x still poses a chain's child from its local pose.
  if ((v4 && c.mix == 0) || c.bones.empty() || !c.bones[0]->parent) return;
  const Bone& t = *c.target;
  if (c.bones.size() == 1)
    SolveOne<line>(*c.bones[0], t.worldX, t.worldY, c.compress, c.stretch, c.data.uniform, c.mix);
  else if (v4 || c.bones.size() == 2)
    SolveTwo<line>(*c.bones[0], *c.bones[1], t.worldX, t.worldY, c.bendDirection, c.stretch, v4 && c.data.uniform,
                   c.softness, c.mix);
}

// ---------------------------------------------------------------------------------------

// 3.x files key one translate and one scale mix, which drive both axes; 4.x keys each axis.
// 4.x refreshes the applied pose of every bone it moves in world space, and applies a local
// constraint's mixes even when they are zero.
template <SpineVersion line>
void ApplyTransform(TransformConstraint& c) {
  Bone& t = *c.target;
  const TransformConstraintData& dt = c.data;
  constexpr bool v4 = IsV4(line);
  const float mixRotate = c.rotateMix, mixX = c.translateMix, mixYv = v4 ? c.mixY : c.translateMix,
              mixScaleX = c.scaleMix, mixScaleYv = v4 ? c.mixScaleY : c.scaleMix, mixShearY = c.shearMix;
  const bool anyMix =
      mixRotate != 0 || mixX != 0 || mixYv != 0 || mixScaleX != 0 || mixScaleYv != 0 || mixShearY != 0;
  // Without a mix nothing moves, except that a 3.x local constraint still poses its bones.
  if (!anyMix && (v4 || !dt.local)) return;
  if (!dt.local) {
    const float ta = t.a, tb = t.b, tc = t.c, td = t.d;
    const float k = ta * td - tb * tc > 0 ? kDegRad : -kDegRad;
    const float offR = dt.offsetRotation * k, offSh = dt.offsetShearY * k;
    // Which scale mixes act: a positive one, but 4.x also takes a negative one on the relative x
    // and the absolute y axis; 3.x leaves a nearly zero axis alone, 4.x only a zero one.
    const bool scaleXOn = v4 && dt.relative ? mixScaleX != 0 : mixScaleX > 0;
    const bool scaleYOn = v4 && !dt.relative ? mixScaleYv != 0 : mixScaleYv > 0;
    const float minScale = v4 ? 0 : 0.00001f;
    // 3.x marks the applied pose stale when a positive scale or shear mix, or any rotate or
    // translate mix, moved the bone.
    const bool moves = mixRotate != 0 || mixX != 0 || scaleXOn || mixShearY > 0;
    for (Bone* bp : c.bones) {
      Bone& b = *bp;
      if (mixRotate != 0) {
        const float r = dt.relative ? Atan2(tc, ta) + offR : Atan2(tc, ta) - Atan2(b.c, b.a) + offR;
        RotateMatrix(b, WrapRad(r) * mixRotate);
      }
      if (mixX != 0 || mixYv != 0) {
        float x, y;
        t.LocalToWorld(dt.offsetX, dt.offsetY, x, y);
        if (dt.relative) {
          b.worldX += x * mixX;
          b.worldY += y * mixYv;
        } else {
          b.worldX += (x - b.worldX) * mixX;
          b.worldY += (y - b.worldY) * mixYv;
        }
      }
      if (scaleXOn) ScaleAxis(b.a, b.c, ta, tc, dt.offsetScaleX, mixScaleX, dt.relative, minScale);
      if (scaleYOn) ScaleAxis(b.b, b.d, tb, td, dt.offsetScaleY, mixScaleYv, dt.relative, minScale);
      if (mixShearY > 0) {
        const float by = Atan2(b.d, b.b);
        float r;
        if (dt.relative) {
          r = WrapRad(Atan2(td, tb) - Atan2(tc, ta));
          r = by + (r - kPi / 2 + offSh) * mixShearY;
        } else {
          r = Atan2(td, tb) - Atan2(tc, ta) - (by - Atan2(b.c, b.a));
          r = by + (WrapRad(r) + offSh) * mixShearY;
        }
        const float s = Sqrt(b.b * b.b + b.d * b.d);
        b.b = std::cos(r) * s;
        b.d = std::sin(r) * s;
      }
      if (v4)
        b.UpdateAppliedTransform();
      else if (moves)
        b.appliedValid = false;
    }
    return;
  }

  if (!v4 && !t.appliedValid) t.UpdateAppliedTransform();
  const auto scalable = [&](float s) { return v4 ? s != 0 : s > 0.00001f; };
  for (Bone* bp : c.bones) {
    Bone& b = *bp;
    if (!v4 && !b.appliedValid) b.UpdateAppliedTransform();
    const BonePose& ap = b.applied;
    float rotation = ap.rotation, x = ap.x, y = ap.y, scaleX = ap.scaleX, scaleY = ap.scaleY, shearY = ap.shearY;
    if (dt.relative) {
      if (v4 || mixRotate != 0) rotation += (t.applied.rotation + dt.offsetRotation) * mixRotate;
      if (v4 || mixX != 0) {
        x += (t.applied.x + dt.offsetX) * mixX;
        y += (t.applied.y + dt.offsetY) * mixYv;
      }
      if (v4 || mixScaleX != 0) {
        if (v4 || scaleX > 0.00001f) scaleX *= (t.applied.scaleX - 1 + dt.offsetScaleX) * mixScaleX + 1;
        if (v4 || scaleY > 0.00001f) scaleY *= (t.applied.scaleY - 1 + dt.offsetScaleY) * mixScaleYv + 1;
      }
      if (v4 || mixShearY != 0) shearY += (t.applied.shearY + dt.offsetShearY) * mixShearY;
    } else {
      if (mixRotate != 0) rotation += WrapDegFor(line, t.applied.rotation - rotation + dt.offsetRotation) * mixRotate;
      if (v4 || mixX != 0) {
        x += (t.applied.x - x + dt.offsetX) * mixX;
        y += (t.applied.y - y + dt.offsetY) * mixYv;
      }
      if (mixScaleX != 0 && scalable(scaleX))
        scaleX = (scaleX + (t.applied.scaleX - scaleX + dt.offsetScaleX) * mixScaleX) / scaleX;
      if (mixScaleYv != 0 && scalable(scaleY))
        scaleY = (scaleY + (t.applied.scaleY - scaleY + dt.offsetScaleY) * mixScaleYv) / scaleY;
      if (mixShearY != 0) {
        const float turn = WrapDegFor(line, t.applied.shearY - shearY + dt.offsetShearY) * mixShearY;
        // 3.x writes this into the local pose rather than the value used below.
        if (v4)
          shearY += turn;
        else
          b.shearY += turn;
      }
    }
    b.UpdateWorldTransformWith(x, y, rotation, scaleX, scaleY, ap.shearX, shearY);
  }
}

}  // namespace

IkConstraint::Solver IkConstraint::SolverFor(SpineVersion line) {
  Solver solver = nullptr;
  ForLine(line, [&](auto l) { solver = &ApplyIk<l>; });
  return solver;
}

TransformConstraint::Solver TransformConstraint::SolverFor(SpineVersion line) {
  Solver solver = nullptr;
  ForLine(line, [&](auto l) { solver = &ApplyTransform<l>; });
  return solver;
}

}  // namespace kspine
