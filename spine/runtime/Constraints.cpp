// IK, transform and path constraints. The formulas follow the reference
// runtime closely, including its known oddities, because exported rigs were
// tuned against it.
#include <algorithm>
#include <cmath>

#include "Constraints4.h"
#include "Skeleton.h"
#include "SpineMath.h"

namespace kspine {
namespace {

float WrapOnce180(float r) {
  if (r > 180) return r - 360;
  if (r < -180) return r + 360;
  return r;
}

void SolveOne(Bone& bone, float targetX, float targetY, bool compress, bool stretch, bool uniform, float alpha) {
  const Bone& p = *bone.parent;
  const Skeleton& sk = bone.skeleton;
  float pa = p.a, pb = p.b, pc = p.c, pd = p.d;
  float rotationIK, tx, ty;
  const TransformMode mode = bone.data.transformMode;
  auto parentSpace = [&]() {
    const float x = targetX - p.worldX, y = targetY - p.worldY;
    const float dt = pa * pd - pb * pc;
    tx = (x * pd - y * pb) / dt - bone.ax;
    ty = (y * pa - x * pc) / dt - bone.ay;
  };
  if (sk.IsV37()) {
    if (!bone.appliedValid) bone.UpdateAppliedTransform();
    parentSpace();
    rotationIK = Atan2(ty, tx) * kRadDeg - bone.ashearX - bone.arotation;
  } else {
    // The rotation term is read before the applied pose is refreshed.
    rotationIK = -bone.ashearX - bone.arotation;
    if (!bone.appliedValid) bone.UpdateAppliedTransform();
    if (mode == TransformMode::OnlyTranslation) {
      tx = targetX - bone.worldX;
      ty = targetY - bone.worldY;
    } else {
      if (mode == TransformMode::NoRotationOrReflection) {
        const float s = Abs(pa * pd - pb * pc) / (pa * pa + pc * pc);
        const float sa = pa / sk.scaleX, sc = pc / sk.scaleY;
        pb = -sc * s * sk.scaleX;
        pd = sa * s * sk.scaleY;
        rotationIK += Atan2(sc, sa) * kRadDeg;
      }
      parentSpace();
    }
    rotationIK += Atan2(ty, tx) * kRadDeg;
  }
  if (bone.ascaleX < 0) rotationIK += 180;
  rotationIK = WrapOnce180(rotationIK);
  float sx = bone.ascaleX, sy = bone.ascaleY;
  if (compress || stretch) {
    if (!sk.IsV37() && (mode == TransformMode::NoScale || mode == TransformMode::NoScaleOrReflection)) {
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
  bone.UpdateWorldTransformWith(bone.ax, bone.ay, bone.arotation + rotationIK * alpha, sx, sy, bone.ashearX,
                                bone.ashearY);
}

void SolveTwo(Bone& parent, Bone& child, float targetX, float targetY, int bendDir, bool stretch, float softness,
              float alpha) {
  if (alpha == 0) {
    child.UpdateWorldTransform();
    return;
  }
  const bool v37 = parent.skeleton.IsV37();
  if (!parent.appliedValid) parent.UpdateAppliedTransform();
  if (!child.appliedValid) child.UpdateAppliedTransform();
  const float px = parent.ax, py = parent.ay;
  float psx = parent.ascaleX, sx = psx, psy = parent.ascaleY, csx = child.ascaleX;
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
  const float r = psx - psy;
  float cx = child.ax, cy, cwx, cwy;
  const bool u = Abs(r) <= 0.0001f;
  if (!u) {
    cy = 0;
    cwx = parent.a * cx + parent.worldX;
    cwy = parent.c * cx + parent.worldY;
  } else {
    cy = child.ay;
    cwx = parent.a * cx + parent.b * cy + parent.worldX;
    cwy = parent.c * cx + parent.d * cy + parent.worldY;
  }
  const Bone& pp = *parent.parent;
  const float a = pp.a, b = pp.b, c = pp.c, d = pp.d;
  const float id = 1 / (a * d - b * c);
  float x = cwx - pp.worldX, y = cwy - pp.worldY;
  const float dx = (x * d - y * b) * id - px, dy = (y * a - x * c) * id - py;
  const float l1 = Sqrt(dx * dx + dy * dy);
  float l2 = child.data.length * csx;
  if (!v37 && static_cast<double>(l1) < 0.0001) {
    SolveOne(parent, targetX, targetY, false, stretch, false, alpha);
    child.UpdateWorldTransformWith(cx, cy, 0, child.ascaleX, child.ascaleY, child.ashearX, child.ashearY);
    return;
  }
  x = targetX - pp.worldX;
  y = targetY - pp.worldY;
  float tx = (x * d - y * b) * id - px, ty = (y * a - x * c) * id - py;
  float dd = tx * tx + ty * ty;
  if (!v37 && softness != 0) {
    softness *= psx * (csx + 1) / 2;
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
    } else if (cosv > 1) {
      cosv = 1;
      if (stretch && (!v37 || l1 + l2 > 0.0001f)) sx *= (Sqrt(dd) / (l1 + l2) - 1) * alpha + 1;
    }
    a2 = std::acos(cosv) * float(bendDir);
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
      q = -(c1 + q) / 2;
      const float r0 = q / c2, r1 = c0 / q;
      const float rr = Abs(r0) < Abs(r1) ? r0 : r1;
      if (rr * rr <= dd) {
        const float yy = Sqrt(dd - rr * rr) * float(bendDir);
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
      if (dd <= (minDist + maxDist) / 2) {
        a1 = ta - Atan2(minY * float(bendDir), minX);
        a2 = minAngle * float(bendDir);
      } else {
        a1 = ta - Atan2(maxY * float(bendDir), maxX);
        a2 = maxAngle * float(bendDir);
      }
    }
  }
  const float os = Atan2(cy, cx) * float(s2);
  float rotation = parent.arotation;
  a1 = WrapOnce180((a1 - os) * kRadDeg + float(o1) - rotation);
  parent.UpdateWorldTransformWith(px, py, (v37 ? parent.rotation : rotation) + a1 * alpha, sx, parent.ascaleY, 0, 0);
  rotation = child.arotation;
  a2 = WrapOnce180(((a2 + os) * kRadDeg - child.ashearX) * float(s2) + float(o2) - rotation);
  child.UpdateWorldTransformWith(cx, cy, rotation + a2 * alpha, child.ascaleX, child.ascaleY, child.ashearX,
                                 child.ashearY);
}

}  // namespace

void IkConstraint::Apply() {
  // Both solvers work in the space of the first bone's parent; a root bone has none.
  if (bones.empty() || !bones[0]->parent) return;
  if (bones[0]->skeleton.IsV4()) {
    ApplyIk4(*this);
    return;
  }
  if (bones.size() == 1)
    SolveOne(*bones[0], target->worldX, target->worldY, compress, stretch, data.uniform, mix);
  else if (bones.size() == 2)
    SolveTwo(*bones[0], *bones[1], target->worldX, target->worldY, bendDirection, stretch, softness, mix);
}

// ---------------------------------------------------------------------------------------

void TransformConstraint::Apply() {
  if (target->skeleton.IsV4()) {
    ApplyTransform4(*this);
    return;
  }
  const float rm = rotateMix, tm = translateMix, sm = scaleMix, shm = shearMix;
  Bone& t = *target;
  const float ta = t.a, tb = t.b, tc = t.c, td = t.d;
  const TransformConstraintData& dt = data;
  if (!dt.local) {
    const float k = ta * td - tb * tc > 0 ? kDegRad : -kDegRad;
    const float offR = dt.offsetRotation * k, offSh = dt.offsetShearY * k;
    for (Bone* bp : bones) {
      Bone& b = *bp;
      bool modified = false;
      if (rm != 0) {
        float r = dt.relative ? Atan2(tc, ta) + offR : Atan2(tc, ta) - Atan2(b.c, b.a) + offR;
        r = WrapRad(r) * rm;
        const float cs = std::cos(r), sn = std::sin(r);
        const float a = b.a, c = b.c;
        b.a = cs * a - sn * c;
        b.c = sn * a + cs * c;
        const float bb = b.b, d = b.d;
        b.b = cs * bb - sn * d;
        b.d = sn * bb + cs * d;
        modified = true;
      }
      if (tm != 0) {
        float x, y;
        t.LocalToWorld(dt.offsetX, dt.offsetY, x, y);
        if (dt.relative) {
          b.worldX += x * tm;
          b.worldY += y * tm;
        } else {
          b.worldX += (x - b.worldX) * tm;
          b.worldY += (y - b.worldY) * tm;
        }
        modified = true;
      }
      if (sm > 0) {
        if (dt.relative) {
          float s = (Sqrt(ta * ta + tc * tc) - 1 + dt.offsetScaleX) * sm + 1;
          b.a *= s;
          b.c *= s;
          s = (Sqrt(tb * tb + td * td) - 1 + dt.offsetScaleY) * sm + 1;
          b.b *= s;
          b.d *= s;
        } else {
          float s = Sqrt(b.a * b.a + b.c * b.c);
          const float ts = Sqrt(ta * ta + tc * tc);
          if (s > 0.00001f) s = (s + (ts - s + dt.offsetScaleX) * sm) / s;
          b.a *= s;
          b.c *= s;
          s = Sqrt(b.b * b.b + b.d * b.d);
          const float ts2 = Sqrt(tb * tb + td * td);
          if (s > 0.00001f) s = (s + (ts2 - s + dt.offsetScaleY) * sm) / s;
          b.b *= s;
          b.d *= s;
        }
        modified = true;
      }
      if (shm > 0) {
        if (dt.relative) {
          float r = WrapRad(Atan2(td, tb) - Atan2(tc, ta));
          r = Atan2(b.d, b.b) + (r - kPi / 2 + offSh) * shm;
          const float s = Sqrt(b.b * b.b + b.d * b.d);
          b.b = std::cos(r) * s;
          b.d = std::sin(r) * s;
        } else {
          const float by = Atan2(b.d, b.b);
          float r = Atan2(td, tb) - Atan2(tc, ta) - (by - Atan2(b.c, b.a));
          const float s = Sqrt(b.b * b.b + b.d * b.d);
          r = by + (WrapRad(r) + offSh) * shm;
          b.b = std::cos(r) * s;
          b.d = std::sin(r) * s;
        }
        modified = true;
      }
      if (modified) b.appliedValid = false;
    }
    return;
  }

  if (!t.appliedValid) t.UpdateAppliedTransform();
  for (Bone* bp : bones) {
    Bone& b = *bp;
    if (!b.appliedValid) b.UpdateAppliedTransform();
    float rotation = b.arotation;
    float x = b.ax, y = b.ay;
    float scaleX = b.ascaleX, scaleY = b.ascaleY;
    float shearY = b.ashearY;
    if (dt.relative) {
      if (rm != 0) rotation += (t.arotation + dt.offsetRotation) * rm;
      if (tm != 0) {
        x += (t.ax + dt.offsetX) * tm;
        y += (t.ay + dt.offsetY) * tm;
      }
      if (sm != 0) {
        if (scaleX > 0.00001f) scaleX *= (t.ascaleX - 1 + dt.offsetScaleX) * sm + 1;
        if (scaleY > 0.00001f) scaleY *= (t.ascaleY - 1 + dt.offsetScaleY) * sm + 1;
      }
      if (shm != 0) shearY += (t.ashearY + dt.offsetShearY) * shm;
    } else {
      if (rm != 0) rotation += WrapDeg(t.arotation - rotation + dt.offsetRotation) * rm;
      if (tm != 0) {
        x += (t.ax - x + dt.offsetX) * tm;
        y += (t.ay - y + dt.offsetY) * tm;
      }
      if (sm != 0) {
        if (scaleX > 0.00001f) scaleX = (scaleX + (t.ascaleX - scaleX + dt.offsetScaleX) * sm) / scaleX;
        if (scaleY > 0.00001f) scaleY = (scaleY + (t.ascaleY - scaleY + dt.offsetScaleY) * sm) / scaleY;
      }
      // The reference writes this into the local pose rather than the value used below.
      if (shm != 0) b.shearY += WrapDeg(t.ashearY - shearY + dt.offsetShearY) * shm;
    }
    b.UpdateWorldTransformWith(x, y, rotation, scaleX, scaleY, b.ashearX, shearY);
  }
}

}  // namespace kspine
