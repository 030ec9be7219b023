// 4.2 physics constraints: translation, rotation and scale offsets of one bone
// follow damped springs stepped at the constraint's fixed rate of skeleton time.
#include <cmath>

#include "Skeleton.h"
#include "SpineMath.h"

namespace kspine {

namespace {

// Limits v to the range from -q to q, which needs a q of zero or more: Clamp(-7, 5) is -5.
float Clamp(float v, float q) { return v > q ? q : v < -q ? -q : v; }

// pow of the widened floats, as the editor's runtime computes the step damping.
float StepDamping(float damping, float step) { return float(std::pow(double(damping), double(60 * step))); }

}  // namespace

// Taking the current skeleton time means the next update doesn't count time from before the reset.
// The reset_ flag makes that update record positions instead of reading the old ones as movement.
void PhysicsConstraint::Reset() {
  remaining_ = 0;
  lastTime_ = bone->skeleton.time;
  reset_ = true;
  xOffset_ = xVelocity_ = yOffset_ = yVelocity_ = 0;
  rotateOffset_ = rotateVelocity_ = scaleOffset_ = scaleVelocity_ = 0;
}

// Shifts the remembered positions the opposite way, so the next Update sees the bone as having
// moved by (x, y) although it hasn't.
void PhysicsConstraint::Translate(float x, float y) {
  ux_ -= x;
  uy_ -= y;
  cx_ -= x;
  cy_ -= y;
}

void PhysicsConstraint::Update(Physics physics) {
  if (mix == 0) return;
  const bool moveX = data.x > 0, moveY = data.y > 0, rotateOrShearX = data.rotate > 0 || data.shearX > 0,
             scaleX = data.scaleX > 0;
  Bone& b = *bone;
  const Skeleton& sk = b.skeleton;
  const float l = b.data.length;
  switch (physics) {
    case Physics::None: return;
    case Physics::Reset: Reset(); [[fallthrough]];
    case Physics::Update: {
      // Time that runs backwards counts as zero. Leftover time is carried over: with a step of
      // 0.02, 0.05 of remaining time runs two steps and keeps 0.01.
      const float delta = std::max(sk.time - lastTime_, 0.0f);
      remaining_ += delta;
      lastTime_ = sk.time;
      const float bx = b.worldX, by = b.worldY;
      if (reset_) {
        // The first update after a reset only records where the bone is.
        reset_ = false;
        ux_ = bx;
        uy_ = by;
      } else {
        float a = remaining_;
        const float i = inertia, t = data.step, f = sk.data.referenceScale;
        // The editor's runtime limits x by the y scale and y by the x scale.
        const float q = data.limit * delta, qx = q * Abs(sk.scaleY), qy = q * Abs(sk.scaleX);
        if (moveX || moveY) {
          if (moveX) {
            // The offset grows against the bone's movement, so the bone lags behind; inertia sets
            // how much of the movement is kept.
            xOffset_ += Clamp((ux_ - bx) * i, qx);
            ux_ = bx;
          }
          if (moveY) {
            yOffset_ += Clamp((uy_ - by) * i, qy);
            uy_ = by;
          }
          if (a >= t) {
            const float d = StepDamping(damping, t), m = massInverse * t, e = strength, w = wind * f,
                        g = gravity * f;
            do {
              if (moveX) {
                // Velocity is updated first, the offset moves with the new velocity, and damping
                // comes last. Changing this order changes the simulation's results.
                xVelocity_ += (w - xOffset_ * e) * m;
                xOffset_ += xVelocity_ * t;
                xVelocity_ *= d;
              }
              if (moveY) {
                yVelocity_ -= (g + yOffset_ * e) * m;
                yOffset_ += yVelocity_ * t;
                yVelocity_ *= d;
              }
              a -= t;
            } while (a >= t);
          }
          if (moveX) b.worldX += xOffset_ * mix * data.x;
          if (moveY) b.worldY += yOffset_ * mix * data.y;
        }
        if (rotateOrShearX || scaleX) {
          const float ca = Atan2(b.c, b.a);
          float c, s, mr = 0;
          const float dx = Clamp(cx_ - b.worldX, qx), dy = Clamp(cy_ - b.worldY, qy);
          if (rotateOrShearX) {
            mr = (data.rotate + data.shearX) * mix;
            // Compares the direction to the previous tip with the bone's current direction and the
            // offset already applied. The next line removes whole turns, so 270 degrees counts as
            // -90.
            float r = Atan2(dy + ty_, dx + tx_) - ca - rotateOffset_ * mr;
            rotateOffset_ += (r - std::ceil(r * (1 / kPi2) - 0.5f) * kPi2) * i;
            r = rotateOffset_ * mr + ca;
            c = std::cos(r);
            s = std::sin(r);
            if (scaleX) {
              r = l * Sqrt(b.a * b.a + b.c * b.c);
              if (r > 0) scaleOffset_ += (dx * c + dy * s) * i / r;
            }
          } else {
            c = std::cos(ca);
            s = std::sin(ca);
            const float r = l * Sqrt(b.a * b.a + b.c * b.c);
            if (r > 0) scaleOffset_ += (dx * c + dy * s) * i / r;
          }
          // Translation consumed its own copy of the time. Rotation and scale start again from the
          // same amount and so run the same number of steps.
          a = remaining_;
          if (a >= t) {
            const float m = massInverse * t, e = strength, w = wind, g = gravity, h = l / f;
            const float d = StepDamping(damping, t);
            for (;;) {
              a -= t;
              if (scaleX) {
                scaleVelocity_ += (w * c - g * s - scaleOffset_ * e) * m;
                scaleOffset_ += scaleVelocity_ * t;
                scaleVelocity_ *= d;
              }
              if (rotateOrShearX) {
                rotateVelocity_ -= ((w * s + g * c) * h + rotateOffset_ * e) * m;
                rotateOffset_ += rotateVelocity_ * t;
                rotateVelocity_ *= d;
                // After the last step the direction isn't needed again; before another step it
                // must follow the rotation just changed, as wind and gravity act relative to it.
                if (a < t) break;
                const float r = rotateOffset_ * mr + ca;
                c = std::cos(r);
                s = std::sin(r);
              } else if (a < t) {
                break;
              }
            }
          }
        }
        remaining_ = a;
      }
      // Recorded after the translation offset was added, so the next lag is measured from the
      // displaced position.
      cx_ = b.worldX;
      cy_ = b.worldY;
      break;
    }
    // Applies the stored offsets again without advancing time or the springs.
    case Physics::Pose:
      if (moveX) b.worldX += xOffset_ * mix * data.x;
      if (moveY) b.worldY += yOffset_ * mix * data.y;
      break;
  }
  if (rotateOrShearX) {
    float o = rotateOffset_ * mix;
    const auto turn = [](float& p, float& q, float r) {
      const float s = std::sin(r), c = std::cos(r), a = p;
      p = c * a - s * q;
      q = s * a + c * q;
    };
    if (data.shearX > 0) {
      // The y axis turns by the rotation, the x axis by rotation and shear.
      float r = 0;
      // With an offset of 0.2, rotate 1 and shearX 0.5, the y axis turns by 0.2 and the x axis by
      // 0.3.
      if (data.rotate > 0) {
        r = o * data.rotate;
        turn(b.b, b.d, r);
      }
      r += o * data.shearX;
      turn(b.a, b.c, r);
    } else {
      o *= data.rotate;
      turn(b.a, b.c, o);
      turn(b.b, b.d, o);
    }
  }
  if (scaleX) {
    const float s = 1 + scaleOffset_ * mix * data.scaleX;
    b.a *= s;
    b.c *= s;
  }
  // The vector to the tip is kept for the next Update. A Pose pass leaves it as the last simulated
  // step set it.
  if (physics != Physics::Pose) {
    tx_ = l * b.a;
    ty_ = l * b.c;
  }
  b.UpdateAppliedTransform();
}

}  // namespace kspine
