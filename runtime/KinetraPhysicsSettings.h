// The physics settings text of a Spine object: lines "PREFIX.KEY=VALUE", where
// PREFIX is a group's alias (or the marked bone's base name). The first line
// whose name matches, ignoring letter case, gives the value; a missing key, an
// empty value or a number that does not read takes the default, and every
// number is held within its bounds.
//
// Spring-bone groups: .enable ("false" disables), .mode (bone, strbone, point,
// strpoint; other text strpoint; default bone), .k, .damping, .mass, .gravity,
// .gravityvector (x,y,z), .limitvelocity, .limitangle (min,max in turns),
// .limitmove, .alpha, .force, .wiggle, .forcerotate.
// Element groups: .enable, .maskpos, .maskscale, .maskrot ("none", or the axes
// x, y, z named in the text; default xyz), .k, .damping, .mass,
// .limitvelocity, .alpha.
#pragma once

#include "KinetraPhysicsSpring.h"

#include <string>
#include <string_view>
#include <vector>

// What both kinds of group read alike: .enable, .k, .damping, .mass and
// .limitvelocity.
struct TPhysicsCommonSettings : TPhysicsSpringParams {
  bool Enable = true;
};

struct TPhysicsSpringSettings : TPhysicsCommonSettings {
  TPhysicsGroupSpringBoneMode Mode = gsmBone;
  double Gravity = 0;
  TPhysicsVector3 GravityVector{0, -1, 0};
  double LimitAngleMin = -255;
  double LimitAngleMax = 255;
  double LimitMove = 255;
  double Alpha = 1;
  double Force = 1;
  double Wiggle = 0;
  double ForceRotate = 1;

  static TPhysicsSpringSettings Read(const std::vector<std::u16string>& setting, std::u16string_view prefix);
  // Mode first: the springs added afterwards take their flags from it.
  void ApplyTo(TPhysicsGroupSpringBone& g) const;
};

struct TPhysicsElementSettings : TPhysicsCommonSettings {
  int MaskPos = 7;
  int MaskScale = 7;
  int MaskRot = 7;
  double Alpha = 1;

  static TPhysicsElementSettings Read(const std::vector<std::u16string>& setting, std::u16string_view prefix);
  void ApplyTo(TPhysicsGroupElementBone& g) const;
};
