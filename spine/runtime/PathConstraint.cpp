// Path constraint: bones placed and rotated along a path attachment.
#include <climits>
#include <cmath>

#include "Skeleton.h"
#include "SpineMath.h"

namespace kspine {
namespace {

// Extends the path in a straight line before its start: from the first of the two points at
// temp[i], along the direction to the second. The caller passes a negative p, so with points (0,0)
// and (10,0) and p = -5 the result is (-5,0) with rotation 0.
void AddBeforePosition(float p, const float* temp, int i, float* out, int o) {
  const float x1 = temp[i], y1 = temp[i + 1], dx = temp[i + 2] - x1, dy = temp[i + 3] - y1;
  const float r = Atan2(dy, dx);
  out[o] = x1 + p * std::cos(r);
  out[o + 1] = y1 + p * std::sin(r);
  out[o + 2] = r;
}

// Extends the path past its end: it starts at the second point and keeps the direction that leads
// from the first to it. Here p is the distance beyond the end, so callers subtract the path length
// first.
void AddAfterPosition(float p, const float* temp, int i, float* out, int o) {
  const float x1 = temp[i + 2], y1 = temp[i + 3], dx = x1 - temp[i], dy = y1 - temp[i + 1];
  const float r = Atan2(dy, dx);
  out[o] = x1 + p * std::cos(r);
  out[o + 1] = y1 + p * std::sin(r);
  out[o + 2] = r;
}

void AddCurvePosition(float p, float x1, float y1, float cx1, float cy1, float cx2, float cy2, float x2, float y2,
                      float* out, int o, bool tangents) {
  // A NaN comes from dividing zero by zero on a curve without length; it is placed at the curve's
  // start like p = 0, so that it doesn't spread into the bones.
  if (p == 0 || std::isnan(p)) {
    out[o] = x1;
    out[o + 1] = y1;
    out[o + 2] = Atan2(cy1 - y1, cx1 - x1);
    return;
  }
  // These are the cubic Bezier weights: at p = 0.5 the four points count 0.125, 0.375, 0.375 and
  // 0.125.
  const float tt = p * p, ttt = tt * p, u = 1 - p, uu = u * u, uuu = uu * u;
  const float ut = u * p, ut3 = ut * 3, uut3 = u * ut3, utt3 = ut3 * p;
  const float x = x1 * uuu + cx1 * uut3 + cx2 * utt3 + x2 * ttt, y = y1 * uuu + cy1 * uut3 + cy2 * utt3 + y2 * ttt;
  out[o] = x;
  out[o + 1] = y;
  if (tangents) {
    // So near the start the two points of the difference below almost coincide, so the direction
    // to the first control point is used. Otherwise the tangent runs to the curve point from the
    // point at p on the quadratic of the first three points.
    if (p < 0.001f)
      out[o + 2] = Atan2(cy1 - y1, cx1 - x1);
    else
      out[o + 2] = Atan2(y - (y1 * uu + cy1 * ut * 2 + cy2 * tt), x - (x1 * uu + cx1 * ut * 2 + cx2 * tt));
  }
}

// Moves `curve` on (to `last` at most) to the curve whose cumulative length reaches p, and
// returns p as a fraction of that curve.
float CurveFraction(const float* lengths, int& curve, int last, float p) {
  // With cumulative lengths 10 and 30, p = 15 stops at curve 1 and gives (15 - 10) / (30 - 10) =
  // 0.25. Since curve is the caller's variable, the search resumes where the previous one stopped
  // unless the caller resets it.
  for (;; ++curve) {
    const float length = lengths[curve];
    if (p > length && curve < last) continue;
    if (curve == 0) return p / length;
    const float prev = lengths[curve - 1];
    return (p - prev) / (length - prev);
  }
}

}  // namespace

// Fills positions with an x, y, rotation triple per space and returns a pointer into that buffer,
// which a later resize may invalidate. Without constant speed it uses the path's stored curve
// lengths and loads one curve at a time; otherwise it measures all curves in world space first.
// The rotation is written only where Apply reads it: for tangents, after a zero space, or off the
// ends of the path.
float* PathConstraint::ComputeWorldPositions(const PathAttachment& path, int spacesCount, bool tangents,
                                             bool percentPosition, bool percentSpacing) {
  // 4.x scales the spaces while placing them (percent by the path length,
  // proportional by the length per space) and leaves a fixed position as it is.
  const bool v4 = target->bone.skeleton.IsV4();
  const bool proportional = data.spacingMode == SpacingMode::Proportional;
  float mult = 1;
  float pos = position;
  float* sp = spaces.data();
  // With tangents there is one triple per bone, yet Apply still reads an x and y after the last
  // bone's triple. The two extra floats keep that read in bounds.
  positions.resize(size_t(spacesCount) * 3 + 2);
  float* out = positions.data();
  const bool closed = path.closed;
  // 3.x scales percent spaces by the path length before placing them.
  const auto scaleSpaces = [&](float pathLength) {
    // ComputeSpaces has multiplied proportional spaces by the space count, which this division
    // cancels. Bones of world length 10 and 30 with spacing 1 and three spaces get 0.75 and 2.25;
    // on a path of 200 these become 50 and 150.
    if (v4)
      mult = percentSpacing ? pathLength : proportional ? pathLength / float(spacesCount) : 1;
    else if (percentSpacing)
      for (int i = 1; i < spacesCount; ++i) sp[i] *= pathLength;
  };
  // Steps to space i; a closed path wraps the position round.
  const auto advance = [&](int i, float pathLength, float& space) {
    // The running position accumulates unwrapped; only the returned copy is wrapped. The scaled
    // space goes back to the caller, which needs to know whether it was zero.
    space = v4 ? sp[i] * mult : sp[i];
    pos += space;
    float p = pos;
    if (closed) {
      // fmod keeps the sign of its first argument, so on a path of 100 a position of -30 stays -30
      // and needs the length added to become 70.
      p = std::fmod(p, pathLength);
      if (p < 0) p += pathLength;
    }
    return p;
  };
  // Every knot takes six floats: incoming handle, knot, outgoing handle. A prevCurve of -1 means
  // that no curve has been loaded yet.
  int verticesLength = path.worldVerticesLength, curveCount = verticesLength / 6, prevCurve = -1;

  if (!path.constantSpeed) {
    const float* lens = path.lengths.data();
    // From here to the end of this branch curveCount is the index of the last curve, not a count.
    // An open path has one curve fewer than knots, a closed one as many.
    curveCount -= closed ? 1 : 2;
    if (curveCount < 0 || size_t(curveCount) >= path.lengths.size()) return out;
    const float pathLength = lens[curveCount];
    if (percentPosition) pos *= pathLength;
    scaleSpaces(pathLength);
    world.resize(8);
    float* w = world.data();
    for (int i = 0, o = 0, curve = 0; i < spacesCount; ++i, o += 3) {
      float space;
      float p = advance(i, pathLength, space);
      if (closed) {
        // A wrapped position can fall on an earlier curve than the previous one, so the search
        // starts again from the first.
        curve = 0;
      } else if (p < 0) {
        // The marks -2 and -3 record that w holds the start or end points instead of a curve.
        // Further bones off the same end reuse them, and a return to the path reloads its curve.
        if (prevCurve != -2) {
          prevCurve = -2;
          ComputeWorldVertices(path, *target, 2, 4, w, 0, 2);
        }
        AddBeforePosition(p, w, 0, out, o);
        continue;
      } else if (p > pathLength) {
        if (prevCurve != -3) {
          prevCurve = -3;
          // The last six floats are the final knot's three points; the first two of them, handle
          // and knot, give the direction at the end.
          ComputeWorldVertices(path, *target, size_t(verticesLength - 6), 4, w, 0, 2);
        }
        AddAfterPosition(p - pathLength, w, 0, out, o);
        continue;
      }
      p = CurveFraction(lens, curve, INT_MAX, p);
      if (curve != prevCurve) {
        prevCurve = curve;
        // The closing curve joins the array's two ends: the last knot with its outgoing handle,
        // then the first knot's incoming handle and the first knot itself.
        if (closed && curve == curveCount) {
          ComputeWorldVertices(path, *target, size_t(verticesLength - 4), 4, w, 0, 2);
          ComputeWorldVertices(path, *target, 0, 4, w, 4, 2);
        } else {
          // The first knot's incoming handle belongs to no curve here, hence the offset of 2:
          // curve 1 reads eight floats from index 8.
          ComputeWorldVertices(path, *target, size_t(curve * 6 + 2), 8, w, 0, 2);
        }
      }
      AddCurvePosition(p, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], out, o,
                       tangents || (i > 0 && space == 0));
    }
    return out;
  }

  // Constant speed: measure the curves in world space first.
  float* w;
  // The points are laid out so that curve i starts at w[i * 6]. For a closed path the first
  // incoming handle moves to the end and the first knot is repeated after it.
  if (closed) {
    verticesLength += 2;
    world.resize(size_t(verticesLength));
    w = world.data();
    ComputeWorldVertices(path, *target, 2, size_t(verticesLength - 4), w, 0, 2);
    ComputeWorldVertices(path, *target, 0, 2, w, size_t(verticesLength - 4), 2);
    w[verticesLength - 2] = w[0];
    w[verticesLength - 1] = w[1];
  } else {
    // An open path drops the first incoming and the last outgoing handle, four floats in all, as
    // no curve uses them.
    --curveCount;
    verticesLength -= 4;
    world.resize(size_t(std::max(verticesLength, 0)));
    w = world.data();
    ComputeWorldVertices(path, *target, 2, size_t(std::max(verticesLength, 0)), w, 0, 2);
  }
  if (curveCount <= 0) return out;
  curves.resize(size_t(curveCount));
  float* cv = curves.data();
  float pathLength = 0;
  float x1 = w[0], y1 = w[1];
  // Each curve's length is estimated as four chords at parameter steps of 0.25, using forward
  // differences instead of evaluating the curve each time. The factors follow from the step: 3/4,
  // 3/16 and 6/64. cv stores running totals, as CurveFraction expects.
  for (int i = 0, k = 2; i < curveCount; ++i, k += 6) {
    const float cx1 = w[k], cy1 = w[k + 1], cx2 = w[k + 2], cy2 = w[k + 3], x2 = w[k + 4], y2 = w[k + 5];
    const float tmpx = (x1 - cx1 * 2 + cx2) * 0.1875f, tmpy = (y1 - cy1 * 2 + cy2) * 0.1875f;
    const float dddfx = ((cx1 - cx2) * 3 - x1 + x2) * 0.09375f, dddfy = ((cy1 - cy2) * 3 - y1 + y2) * 0.09375f;
    float ddfx = tmpx * 2 + dddfx, ddfy = tmpy * 2 + dddfy;
    float dfx = (cx1 - x1) * 0.75f + tmpx + dddfx * 0.16666667f, dfy = (cy1 - y1) * 0.75f + tmpy + dddfy * 0.16666667f;
    pathLength += Sqrt(dfx * dfx + dfy * dfy);
    dfx += ddfx;
    dfy += ddfy;
    ddfx += dddfx;
    ddfy += dddfy;
    pathLength += Sqrt(dfx * dfx + dfy * dfy);
    dfx += ddfx;
    dfy += ddfy;
    pathLength += Sqrt(dfx * dfx + dfy * dfy);
    dfx += ddfx + dddfx;
    dfy += ddfy + dddfy;
    pathLength += Sqrt(dfx * dfx + dfy * dfy);
    cv[i] = pathLength;
    x1 = x2;
    y1 = y2;
  }
  if (percentPosition)
    pos *= pathLength;
  else if (!v4)
    pos *= pathLength / path.lengths[size_t(curveCount - 1)];
  // This must follow the measuring, since percent and proportional spaces depend on the world
  // length just found.
  scaleSpaces(pathLength);

  float curveLength = 0;
  float cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0, x2 = 0, y2 = 0;
  for (int i = 0, o = 0, curve = 0, segment = 0; i < spacesCount; ++i, o += 3) {
    float space;
    float p = advance(i, pathLength, space);
    if (closed) {
      curve = 0;
    } else if (p < 0) {
      AddBeforePosition(p, w, 0, out, o);
      continue;
    } else if (p > pathLength) {
      AddAfterPosition(p - pathLength, w, verticesLength - 4, out, o);
      continue;
    }
    p = CurveFraction(cv, curve, curveCount - 1, p);
    // The ten chord lengths are rebuilt only when the curve changes, this time with parameter
    // steps of 0.1. segments holds running totals, and the segment search restarts with each new
    // table.
    if (curve != prevCurve) {
      prevCurve = curve;
      int ii = curve * 6;
      x1 = w[ii];
      y1 = w[ii + 1];
      cx1 = w[ii + 2];
      cy1 = w[ii + 3];
      cx2 = w[ii + 4];
      cy2 = w[ii + 5];
      x2 = w[ii + 6];
      y2 = w[ii + 7];
      const float tmpx = (x1 - cx1 * 2 + cx2) * 0.03f, tmpy = (y1 - cy1 * 2 + cy2) * 0.03f;
      const float dddfx = ((cx1 - cx2) * 3 - x1 + x2) * 0.006f, dddfy = ((cy1 - cy2) * 3 - y1 + y2) * 0.006f;
      float ddfx = tmpx * 2 + dddfx, ddfy = tmpy * 2 + dddfy;
      float dfx = (cx1 - x1) * 0.3f + tmpx + dddfx * 0.16666667f, dfy = (cy1 - y1) * 0.3f + tmpy + dddfy * 0.16666667f;
      curveLength = Sqrt(dfx * dfx + dfy * dfy);
      segments[0] = curveLength;
      for (ii = 1; ii < 8; ++ii) {
        dfx += ddfx;
        dfy += ddfy;
        ddfx += dddfx;
        ddfy += dddfy;
        curveLength += Sqrt(dfx * dfx + dfy * dfy);
        segments[ii] = curveLength;
      }
      dfx += ddfx;
      dfy += ddfy;
      curveLength += Sqrt(dfx * dfx + dfy * dfy);
      segments[8] = curveLength;
      dfx += ddfx + dddfx;
      dfy += ddfy + dddfy;
      curveLength += Sqrt(dfx * dfx + dfy * dfy);
      segments[9] = curveLength;
      segment = 0;
    }
    p *= curveLength;
    // Turns a distance along the curve into a curve parameter, which is what keeps the speed
    // constant. If the first totals are 4 and 6, a distance of 5 gives 1 + (5 - 4) / (6 - 4) =
    // 1.5, so the parameter is 0.15.
    for (;; ++segment) {
      const float length = segments[segment];
      if (p > length && segment < 9) continue;
      if (segment == 0)
        p /= length;
      else {
        const float prev = segments[segment - 1];
        p = float(segment) + (p - prev) / (length - prev);
      }
      break;
    }
    AddCurvePosition(p * 0.1f, x1, y1, cx1, cy1, cx2, cy2, x2, y2, out, o, tangents || (i > 0 && space == 0));
  }
  return out;
}

// 3.x keys one translate mix for both axes and leaves the applied pose marked valid (the
// reference's quirk); 4.x mixes each axis and refreshes the applied pose of every bone it moves.
void PathConstraint::Apply() {
  const bool v4 = target->bone.skeleton.IsV4();
  const float mixRotate = rotateMix, mixX = translateMix, mixYv = v4 ? mixY : translateMix;
  // 4.x stops only when all mixes are exactly zero, so negative mixes still run; 3.x needs at
  // least one positive mix.
  if (v4 ? mixRotate == 0 && mixX == 0 && mixYv == 0 : !(mixX > 0) && !(mixRotate > 0)) return;
  const Attachment* att = target->attachment;
  if (!att || att->type != AttachmentType::Path) return;
  const auto& path = static_cast<const PathAttachment&>(*att);
  const RotateMode rotateMode = data.rotateMode;
  const bool tangents = rotateMode == RotateMode::Tangent, scale = rotateMode == RotateMode::ChainScale;
  // Chain modes aim each bone at the next position, so they need one more position than there are
  // bones; tangents need only the bone's own.
  const int boneCount = int(bones.size()), spacesCount = tangents ? boneCount : boneCount + 1;
  spaces.resize(size_t(spacesCount));
  if (scale) lengths.resize(size_t(boneCount));
  ComputeSpaces(spacesCount, scale);
  const float* sp = spaces.data();

  const float* pos = ComputeWorldPositions(path, spacesCount, tangents, data.positionMode == PositionMode::Percent,
                                           data.spacingMode == SpacingMode::Percent);
  float boneX = pos[0], boneY = pos[1], offsetRotation = data.offsetRotation;
  bool tip;
  if (offsetRotation == 0) {
    tip = rotateMode == RotateMode::Chain;
  } else {
    tip = false;
    const Bone& p = target->bone;
    // A mirrored target bone has a negative determinant, which reverses the offset's direction.
    offsetRotation *= p.a * p.d - p.b * p.c > 0 ? kDegRad : -kDegRad;
  }
  for (int i = 0, p = 3; i < boneCount; ++i, p += 3) {
    Bone& b = *bones[size_t(i)];
    b.worldX += (boneX - b.worldX) * mixX;
    b.worldY += (boneY - b.worldY) * mixYv;
    const float x = pos[p], y = pos[p + 1], dx = x - boneX, dy = y - boneY;
    if (scale) {
      const float length = lengths[size_t(i)];
      if (length != 0) {
        // Stretches the x axis toward the gap between the two positions: a gap of 30 for a bone of
        // length 20 at mix 0.5 gives a factor of 1.25.
        const float s = (Sqrt(dx * dx + dy * dy) / length - 1) * mixRotate + 1;
        b.a *= s;
        b.c *= s;
      }
    }
    boneX = x;
    boneY = y;
    if (mixRotate > 0) {
      const float a = b.a, bb = b.b, c = b.c, d = b.d;
      float r;
      // pos[p - 1] is this bone's own tangent. With no space between two positions their
      // difference has no direction, so the next position's tangent is used.
      if (tangents)
        r = pos[p - 1];
      else if (sp[i + 1] == 0)
        r = pos[p + 2];
      else
        r = Atan2(dy, dx);
      // The reference converts the already converted offset once more here.
      r -= Atan2(c, a) - offsetRotation * kDegRad;
      if (tip) {
        const float cs = std::cos(r), sn = std::sin(r), length = b.data.length;
        // boneX already holds the next path point. This shifts it toward where the bone's tip
        // really ends, so the next bone joins the tip; at mix 1 it lands on it.
        boneX += (length * (cs * a - sn * c) - dx) * mixRotate;
        boneY += (length * (sn * a + cs * c) - dy) * mixRotate;
      } else {
        r += offsetRotation;
      }
      r = WrapRad(r) * mixRotate;
      const float cs = std::cos(r), sn = std::sin(r);
      b.a = cs * a - sn * c;
      b.b = cs * bb - sn * d;
      b.c = sn * a + cs * c;
      b.d = sn * bb + cs * d;
    }
    if (v4)
      b.UpdateAppliedTransform();
    else
      b.appliedValid = true;
  }
}

// The spaces between the bones along the path, and each bone's world length for chain scale.
void PathConstraint::ComputeSpaces(int spacesCount, bool scale) {
  const SpineVersion line = target->bone.skeleton.Line();
  const bool v4 = IsV4(line);
  const SpacingMode mode = data.spacingMode;
  const float spacingValue = spacing;
  float* sp = spaces.data();
  sp[0] = 0;
  const auto boneLength = [&](int i) {
    const Bone& b = *bones[size_t(i)];
    const float len = b.data.length, x = len * b.a, y = len * b.c;
    return Sqrt(x * x + y * y);
  };
  // Plain percent spacing doesn't depend on bone lengths. They are measured here only for chain
  // scale, and ComputeWorldPositions later multiplies the spaces by the path length.
  if (mode == SpacingMode::Percent && (v4 || !scale)) {
    if (scale)
      for (int i = 0; i < spacesCount - 1; ++i) {
        // Apply leaves a bone unscaled when its length is 0, which also avoids a division by zero.
        const bool none = line != SpineVersion::V42 && bones[size_t(i)]->data.length < 0.00001f;
        lengths[size_t(i)] = none ? 0 : boneLength(i);
      }
    for (int i = 1; i < spacesCount; ++i) sp[i] = spacingValue;
    return;
  }
  // 4.x spaces bones proportionally to their lengths.
  const bool proportional = v4 && mode == SpacingMode::Proportional;
  float sum = 0;
  for (int i = 0; i < spacesCount - 1; ++i) {
    const float len = bones[size_t(i)]->data.length;
    if (len < 0.00001f) {
      if (scale) lengths[size_t(i)] = 0;
      // 3.x gives a bone without length no space, 4.x the spacing.
      sp[i + 1] = v4 ? spacingValue : 0;
      continue;
    }
    const float l = boneLength(i);
    if (scale) lengths[size_t(i)] = l;
    // Only 3.x with chain scale gets here in percent mode; the other cases returned above.
    if (mode == SpacingMode::Percent) {
      sp[i + 1] = spacingValue;
    } else if (proportional) {
      sp[i + 1] = l;
      sum += l;
    } else {
      // l / len is the bone's world scale, so the spacing scales with it. For len 50, l 100 and
      // spacing 10, length mode gives 120 and the other modes 20.
      sp[i + 1] = (mode == SpacingMode::Length ? len + spacingValue : spacingValue) * l / len;
    }
  }
  if (proportional && sum > 0) {
    const float f = float(spacesCount) / sum * spacingValue;
    for (int i = 1; i < spacesCount; ++i) sp[i] *= f;
  }
}

}  // namespace kspine
