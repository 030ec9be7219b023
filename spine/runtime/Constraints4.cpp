// IK and transform constraints of the 4.x lines: the applied pose is always
// current (world-space constraints refresh it), IK with mix 0 does nothing,
// and transform constraints drive six mixes.
#include <cmath>

#include "Constraints4.h"
#include "SpineMath.h"

namespace kspine {
namespace {

// Adds or takes off a single turn: 270 becomes -90 and -200 becomes 160, but 600 only comes down
// to 240.
float WrapOnce180(float r) {
  if (r > 180) return r - 360;
  if (r < -180) return r + 360;
  return r;
}

int Sign(float v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Turns one bone so its x axis points at a world position. The target becomes an offset from the
// bone in its parent's space, and the angle of that offset less the current rotation is the turn,
// blended by `alpha`. The bone must have a parent; ApplyIk4 checks this.
void SolveOne4(Bone& bone, float targetX, float targetY, bool compress, bool stretch, bool uniform, float alpha) {
  const Bone& p = *bone.parent;
  const Skeleton& sk = bone.skeleton;
  const SpineVersion line = sk.Line();
  float pa = p.a, pb = p.b, pc = p.c, pd = p.d;
  // Starts from minus the present angle so that adding the target's angle leaves the difference.
  // With rotation 30, no shear and a target at 75, the turn is 45, and `alpha` 0.5 ends at 52.5.
  float rotationIK = -bone.ashearX - bone.arotation, tx, ty;
  // 4.2 reads the data's mode here, as the editor's runtime does.
  const TransformMode mode = line == SpineVersion::V42 ? bone.data.transformMode : bone.inherit;
  if (mode == TransformMode::OnlyTranslation) {
    tx = targetX - bone.worldX;
    ty = targetY - bone.worldY;
    if (line != SpineVersion::V40) {
      tx *= float(Sign(sk.scaleX));
      ty *= float(Sign(sk.scaleY));
    }
  } else {
    // Rebuilds the parent's y axis perpendicular to its x axis, its length taken from the absolute
    // determinant, which drops a reflection. The angle of the x axis is added back because the
    // bone does not inherit that turn.
    if (mode == TransformMode::NoRotationOrReflection) {
      float q = pa * pa + pc * pc;
      if (line != SpineVersion::V40) q = std::max(0.0001f, q);
      const float s = Abs(pa * pd - pb * pc) / q;
      const float sa = pa / sk.scaleX, sc = pc / sk.scaleY;
      pb = -sc * s * sk.scaleX;
      pd = sa * s * sk.scaleY;
      rotationIK += Atan2(sc, sa) * kRadDeg;
    }
    const float x = targetX - p.worldX, y = targetY - p.worldY;
    const float d = pa * pd - pb * pc;
    // A nearly singular parent matrix cannot be inverted, so these lines use a zero offset instead
    // of dividing by `d`.
    if (line != SpineVersion::V40 && Abs(d) <= 0.0001f) {
      tx = 0;
      ty = 0;
    } else {
      tx = (x * pd - y * pb) / d - bone.ax;
      ty = (y * pa - x * pc) / d - bone.ay;
    }
  }
  rotationIK += Atan2(ty, tx) * kRadDeg;
  // A negative x scale points the bone backwards, hence the half turn. Wrapping afterwards makes
  // `alpha` blend the short way round.
  if (bone.ascaleX < 0) rotationIK += 180;
  rotationIK = WrapOnce180(rotationIK);
  float sx = bone.ascaleX, sy = bone.ascaleY;
  if (compress || stretch) {
    // These modes do not inherit the parent's scale, so the distance is measured in world units to
    // be comparable with the bone's length.
    if (mode == TransformMode::NoScale || mode == TransformMode::NoScaleOrReflection) {
      tx = targetX - bone.worldX;
      ty = targetY - bone.worldY;
    }
    const float b = bone.data.length * sx, dd = Sqrt(tx * tx + ty * ty);
    if ((compress && dd < b) || (stretch && dd > b && b > 0.0001f)) {
      // With `b` 100, a target at 150 and `alpha` 0.5, the scale grows by 1.25. Compressing needs
      // no zero check on `b`, since `dd < b` already makes it positive.
      const float s = (dd / b - 1) * alpha + 1;
      sx *= s;
      if (uniform) sy *= s;
    }
  }
  bone.UpdateWorldTransformWith(bone.ax, bone.ay, bone.arotation + rotationIK * alpha, sx, sy, bone.ashearX,
                                bone.ashearY);
}

// Poses a two-bone chain so the child's tip reaches the target, in the space of the parent's own
// parent. It finds the parent's turn `a1` and the child's bend `a2`, then blends both by `alpha`.
// `bendDir` chooses the side the joint bends to.
void SolveTwo4(Bone& parent, Bone& child, float targetX, float targetY, int bendDir, bool stretch, bool uniform,
               float softness, float alpha) {
  const SpineVersion line = parent.skeleton.Line();
  const float px = parent.ax, py = parent.ay;
  float psx = parent.ascaleX, psy = parent.ascaleY, sx = psx, sy = psy, csx = child.ascaleX;
  int o1, o2, s2;
  // The triangle is solved with positive scales. `o1` and `o2` put the half turns back at the end,
  // and `s2` is -1 when exactly one parent axis is mirrored.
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
  float cx = child.ax, cy, cwx, cwy;
  const bool u = Abs(psx - psy) <= 0.0001f;
  // Dropping the child's y offset puts the joint on the parent's x axis. The zero `cy` is also
  // written to the child's pose below, so the child really moves there.
  if (!u || stretch) {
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
  float id = a * d - b * c;
  id = line != SpineVersion::V40 && Abs(id) <= 0.0001f ? 0 : 1 / id;
  float x = cwx - pp.worldX, y = cwy - pp.worldY;
  const float dx = (x * d - y * b) * id - px, dy = (y * a - x * c) * id - py;
  // The first side of the triangle runs from the parent's origin to the child's, whatever the
  // parent's own data length is.
  const float l1 = Sqrt(dx * dx + dy * dy);
  float l2 = child.data.length * csx;
  // With both origins in one place there is no triangle and `l1` could not serve as a divisor, so
  // the parent aims alone and the child gets rotation 0.
  if (static_cast<double>(l1) < 0.0001) {
    SolveOne4(parent, targetX, targetY, false, stretch, false, alpha);
    child.UpdateWorldTransformWith(cx, cy, 0, child.ascaleX, child.ascaleY, child.ashearX, child.ashearY);
    return;
  }
  x = targetX - pp.worldX;
  y = targetY - pp.worldY;
  float tx = (x * d - y * b) * id - px, ty = (y * a - x * c) * id - py;
  float dd = tx * tx + ty * ty;
  if (softness != 0) {
    // Eases the chain into full extension by pulling the target closer. With a reach of 100 and
    // scaled softness of 20, easing starts at distance 80; a target at 100 is treated as 95, and
    // one at 120 as 100.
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
    // Law of cosines, with `a2` measured from the straight chain. Sides 3 and 4 with a target at
    // distance 5 give 0, a bend of 90 degrees. Below -1 the target is too near and the chain
    // folds; above 1 it is out of reach and the chain straightens.
    float cosv = (dd - l1 * l1 - l2 * l2) / (2 * l1 * l2);
    if (cosv < -1) {
      cosv = -1;
      a2 = kPi * float(bendDir);
    } else if (cosv > 1) {
      cosv = 1;
      a2 = 0;
      if (stretch) {
        const float k = (Sqrt(dd) / (l1 + l2) - 1) * alpha + 1;
        sx *= k;
        if (uniform) sy *= k;
      }
    } else {
      a2 = std::acos(cosv) * float(bendDir);
    }
    // (`aa`, `bb`) is the tip before the parent turns, so `a1` is the angle from there to the
    // target.
    const float aa = l1 + l2 * cosv, bb = l2 * std::sin(a2);
    a1 = Atan2(ty * aa - tx * bb, tx * aa + ty * bb);
  } else {
    // Under uneven parent scale the tip moves on an ellipse with half axes `ea` and `eb` around
    // the joint. The quadratic finds the x where it crosses the circle through the target.
    const float ea = psx * l2, eb = psy * l2;
    const float aa = ea * ea, bb = eb * eb, ll = l1 * l1, ta = Atan2(ty, tx);
    float c0 = bb * ll + aa * dd - aa * bb;
    const float c1 = -2 * bb * l1, c2 = bb - aa;
    const float disc = c1 * c1 - 4 * c2 * c0;
    bool solved = false;
    if (disc >= 0) {
      float q = Sqrt(disc);
      // Giving the root the sign of `c1` avoids subtracting nearly equal numbers; the second
      // solution then comes from `c0 / q`.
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
    // Without a usable crossing, the ellipse's nearest and farthest points from the parent's
    // origin are found, starting from its two ends on the x axis. The target's squared distance
    // then decides which one the tip takes.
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
  // The triangle assumed a joint on the x axis, so the angle of the child's real offset is taken
  // from the parent's turn and given to the child's.
  const float os = Atan2(cy, cx) * float(s2);
  float rotation = parent.arotation;
  a1 = WrapOnce180((a1 - os) * kRadDeg + float(o1) - rotation);
  // The parent goes first because the child's world transform builds on it. Its shear is set to
  // zero.
  parent.UpdateWorldTransformWith(px, py, rotation + a1 * alpha, sx, sy, 0, 0);
  rotation = child.arotation;
  a2 = WrapOnce180(((a2 + os) * kRadDeg - child.ashearX) * float(s2) + float(o2) - rotation);
  child.UpdateWorldTransformWith(cx, cy, rotation + a2 * alpha, child.ascaleX, child.ascaleY, child.ashearX,
                                 child.ashearY);
}

// Turns both axes in world space by `r` radians, keeping their lengths.
void RotateMatrix(Bone& b, float r) {
  const float cs = std::cos(r), sn = std::sin(r);
  const float a = b.a, c = b.c;
  b.a = cs * a - sn * c;
  b.c = sn * a + cs * c;
  const float bb = b.b, d = b.d;
  b.b = cs * bb - sn * d;
  b.d = sn * bb + cs * d;
}

}  // namespace

// Both solvers dereference the first bone's parent, so a root bone is left alone. Bones after the
// second are ignored.
void ApplyIk4(IkConstraint& c) {
  if (c.mix == 0 || c.bones.empty() || !c.bones[0]->parent) return;
  if (c.bones.size() == 1)
    SolveOne4(*c.bones[0], c.target->worldX, c.target->worldY, c.compress, c.stretch, c.data.uniform, c.mix);
  else
    SolveTwo4(*c.bones[0], *c.bones[1], c.target->worldX, c.target->worldY, c.bendDirection, c.stretch,
              c.data.uniform, c.softness, c.mix);
}

// Pulls each bone towards the target by separate mixes. The world branch edits the matrix and
// derives the applied pose from it; the local branch computes applied values and builds the matrix
// from them.
void ApplyTransform4(TransformConstraint& tc) {
  const float mixRotate = tc.rotateMix, mixX = tc.translateMix, mixY = tc.mixY, mixScaleX = tc.scaleMix,
              mixScaleY = tc.mixScaleY, mixShearY = tc.shearMix;
  if (mixRotate == 0 && mixX == 0 && mixY == 0 && mixScaleX == 0 && mixScaleY == 0 && mixShearY == 0) return;
  Bone& t = *tc.target;
  const TransformConstraintData& dt = tc.data;
  const SpineVersion line = t.skeleton.Line();
  if (!dt.local) {
    const float ta = t.a, tb = t.b, tc_ = t.c, td = t.d;
    // A mirrored target flips the sign, so that angle offsets turn the matching way.
    const float k = ta * td - tb * tc_ > 0 ? kDegRad : -kDegRad;
    const float offR = dt.offsetRotation * k, offSh = dt.offsetShearY * k;
    for (Bone* bp : tc.bones) {
      Bone& b = *bp;
      if (mixRotate != 0) {
        // With the target at 90 degrees, the bone at 30, no offset and mix 0.5, absolute mode ends
        // at 60 and relative mode at 75.
        const float r = dt.relative ? Atan2(tc_, ta) + offR : Atan2(tc_, ta) - Atan2(b.c, b.a) + offR;
        RotateMatrix(b, WrapRad(r) * mixRotate);
      }
      if (mixX != 0 || mixY != 0) {
        float x, y;
        t.LocalToWorld(dt.offsetX, dt.offsetY, x, y);
        if (dt.relative) {
          b.worldX += x * mixX;
          b.worldY += y * mixY;
        } else {
          b.worldX += (x - b.worldX) * mixX;
          b.worldY += (y - b.worldY) * mixY;
        }
      }
      if (dt.relative) {
        if (mixScaleX != 0) {
          // Measured from 1, so a target axis of length 1 changes nothing; length 2 at mix 0.5
          // scales by 1.5.
          const float s = (Sqrt(ta * ta + tc_ * tc_) - 1 + dt.offsetScaleX) * mixScaleX + 1;
          b.a *= s;
          b.c *= s;
        }
        if (mixScaleY > 0) {
          const float s = (Sqrt(tb * tb + td * td) - 1 + dt.offsetScaleY) * mixScaleY + 1;
          b.b *= s;
          b.d *= s;
        }
        if (mixShearY > 0) {
          float r = WrapRad(Atan2(td, tb) - Atan2(tc_, ta));
          const float by = Atan2(b.d, b.b);
          r = by + (r - kPi / 2 + offSh) * mixShearY;
          const float s = Sqrt(b.b * b.b + b.d * b.d);
          b.b = std::cos(r) * s;
          b.d = std::sin(r) * s;
        }
      } else {
        if (mixScaleX > 0) {
          float s = Sqrt(b.a * b.a + b.c * b.c);
          // An axis of zero length has no direction to scale and would divide by zero, so it stays
          // as it is.
          if (s != 0) s = (s + (Sqrt(ta * ta + tc_ * tc_) - s + dt.offsetScaleX) * mixScaleX) / s;
          b.a *= s;
          b.c *= s;
        }
        if (mixScaleY != 0) {
          float s = Sqrt(b.b * b.b + b.d * b.d);
          if (s != 0) s = (s + (Sqrt(tb * tb + td * td) - s + dt.offsetScaleY) * mixScaleY) / s;
          b.b *= s;
          b.d *= s;
        }
        if (mixShearY > 0) {
          const float by = Atan2(b.d, b.b);
          // Compares the angles between the axes: 120 degrees on the target against 90 on the bone
          // at mix 0.5 turns the y axis by 15. Its length is kept.
          float r = Atan2(td, tb) - Atan2(tc_, ta) - (by - Atan2(b.c, b.a));
          r = by + (WrapRad(r) + offSh) * mixShearY;
          const float s = Sqrt(b.b * b.b + b.d * b.d);
          b.b = std::cos(r) * s;
          b.d = std::sin(r) * s;
        }
      }
      // The matrix was changed directly, and later solvers start from the applied pose, so it must
      // be brought up to date here.
      b.UpdateAppliedTransform();
    }
    return;
  }
  for (Bone* bp : tc.bones) {
    Bone& b = *bp;
    float rotation, x, y, scaleX, scaleY, shearY;
    if (dt.relative) {
      rotation = b.arotation + (t.arotation + dt.offsetRotation) * mixRotate;
      x = b.ax + (t.ax + dt.offsetX) * mixX;
      y = b.ay + (t.ay + dt.offsetY) * mixY;
      scaleX = b.ascaleX * ((t.ascaleX - 1 + dt.offsetScaleX) * mixScaleX + 1);
      scaleY = b.ascaleY * ((t.ascaleY - 1 + dt.offsetScaleY) * mixScaleY + 1);
      shearY = b.ashearY + (t.ashearY + dt.offsetShearY) * mixShearY;
    } else {
      rotation = b.arotation;
      if (mixRotate != 0) rotation += WrapDegFor(line, t.arotation - rotation + dt.offsetRotation) * mixRotate;
      x = b.ax + (t.ax - b.ax + dt.offsetX) * mixX;
      y = b.ay + (t.ay - b.ay + dt.offsetY) * mixY;
      scaleX = b.ascaleX;
      scaleY = b.ascaleY;
      if (mixScaleX != 0 && scaleX != 0) scaleX = (scaleX + (t.ascaleX - scaleX + dt.offsetScaleX) * mixScaleX) / scaleX;
      if (mixScaleY != 0 && scaleY != 0) scaleY = (scaleY + (t.ascaleY - scaleY + dt.offsetScaleY) * mixScaleY) / scaleY;
      shearY = b.ashearY;
      if (mixShearY != 0) shearY += WrapDegFor(line, t.ashearY - shearY + dt.offsetShearY) * mixShearY;
    }
    // The bone's own x shear passes through, as no mix drives it.
    b.UpdateWorldTransformWith(x, y, rotation, scaleX, scaleY, b.ashearX, shearY);
  }
}

}  // namespace kspine
