// Renderers of Spine objects: the evaluator's calls become operations on one
// Spine animation state and skeleton, and bones marked in the skeleton swing
// with spring physics on top of the animation.
//
// Neither renderer owns the animation state or the skeleton: the host (the
// editor's project instance) loads a TSpineObject and hands its Animation()
// and Skeleton() to SetAnimationState / SetSkeleton. Before it loads another
// skeleton it calls Clear (which drops both handles and the bone cache), sets
// the new handles, and for the physics renderer calls SetupPhysics with the
// object's settings text. Each displayed frame the evaluator drives the
// renderer and the host calls Update (Spine time and physics time apart).
#pragma once

#include "KinetraPhysicsSpring.h"
#include "KinetraState.h"

#include <string>
#include <unordered_map>

namespace kspine {
class AnimationState;
class Skeleton;
class Bone;
}  // namespace kspine

// Drives a Spine animation state from the evaluator: blend and seek keys set or
// queue directional animations ("@up", "@right", "@down", "@left") on
// consecutive tracks, weights become track alphas, seek values track times,
// the object's mix duration the default mix; bones are offered as attachment
// points through GetBoneMatrix.
class TKinetraStateSpineRenderer : public TKinetraStateRenderer {
 public:
  TKinetraStateSpineRenderer();
  ~TKinetraStateSpineRenderer() override;

  kspine::AnimationState* AnimationState() const { return fstate; }
  void SetAnimationState(kspine::AnimationState* state) { fstate = state; }
  kspine::Skeleton* Skeleton() const { return fskeleton; }
  // Another skeleton forgets the bones remembered from the last one.
  void SetSkeleton(kspine::Skeleton* skeleton);

  // The base defaults, no handles, an empty bone cache.
  void Clear() override;
  // Advances the state by `deltatime`, applies it and poses the skeleton.
  // The skeleton's physics clock runs with `deltaphysics` (or `deltatime` when it is
  // negative), so stopping physics stops its physics constraints too.
  void Update(double deltatime, double deltaphysics) override;
  // Every physics constraint of the skeleton records the pose anew, and the
  // object's place on the canvas is taken as it stands next time (a teleport).
  void ResetPhysicsConstraints() override;
  // Plays `basename` ("empty": the empty animation) on `usetrack` (1, 2 or 4)
  // tracks from `trackindex`. A negative `duration` keeps the default mix;
  // `seekmode` stops the entry's clock (seek times move it); a loop range with
  // begin != end plays only that stretch (seconds).
  void SetAnimation(int trackindex, int usetrack, const std::u16string& basename, bool loop, bool addanim,
                    MixBlend trackmix, float duration, bool seekmode, float loopbegin, float loopend) override;
  // The alphas of the layer's tracks; a two-way layer takes alpha1 - alpha3 and
  // alpha2 - alpha4.
  void SetTrackBlendAlpha(int trackindex, int usetrack, float alpha1, float alpha2, float alpha3, float alpha4,
                          bool exists) override;
  // The track times of a one- or four-way layer; two-way layers get none.
  void SetTrackSeekTime(int trackindex, int usetrack, float time1, float time2, float time3, float time4,
                        bool exists) override;
  void SetMixDuration(float duration) override;
  // Sets a skin the skeleton has and puts the skeleton into its setup pose.
  void SetSkin(const std::u16string& skinname) override;
  // The bone's world transform relative to the skeleton's position, mirrored
  // as the skeleton is; the identity for an unknown bone or without skeleton.
  Matrix4 GetBoneMatrix(const std::u16string& bonename) override;

 protected:
  // GetBoneMatrix's form for a bone already found.
  Matrix4 BoneMatrix(const kspine::Bone& bone) const;
  // Lets the physics constraints feel the object's move on the canvas since the
  // last update, as a move of the skeleton, before the world transform runs.
  void FeelObjectMove();

 private:
  void PlayAnimation(int track, const std::string& name, const std::string* fallback, bool loop, bool addanim,
                     MixBlend trackmix, float duration, bool seekmode, float loopbegin, float loopend);
  void PlayEmpty(int track, bool addanim, float duration);

  // Names asked for, with the bone found (null: none yet; asked again).
  std::unordered_map<std::u16string, kspine::Bone*> fBoneCacheList;
  kspine::AnimationState* fstate = nullptr;
  kspine::Skeleton* fskeleton = nullptr;
  // The object's canvas translation at the last update, once there was one.
  bool fOriginKnown = false;
  float fOriginX = 0, fOriginY = 0;
};

// The Spine renderer with spring physics, the one the editor gives every Spine
// object. Bones named "base@spring[,alias]" start a spring chain over the bone
// and its descendants (not below another marked bone); "base@element[,alias]"
// lets the bone's position, scale and rotation chase the animation. The
// settings text (KinetraPhysicsSettings.h) configures each group by its alias.
// Each Update resets the physics bones to their setup values, lets the
// animation apply, runs the groups on the animated pose and adds the result.
class TKinetraStateSpinePhysicsRenderer : public TKinetraStateSpineRenderer {
 public:
  TKinetraStateSpinePhysicsRenderer();

  // Physics runs for `deltaphysics` seconds, or `deltatime` when it is negative.
  void Update(double deltatime, double deltaphysics) override;
  // Rebuilds the groups from the skeleton's markers and `setting`.
  void SetupPhysics(const TStringList& setting) override;
  void PreparePhysics() override;
  // Every chain back to rest, every spring still.
  void AppeasePhysics() override;
  // Displaces the chains whose alias is `target` ("all": every chain; "none":
  // nothing) by (x, y, z) in the world.
  void AddPhysicsForce(const std::u16string& target, double x, double y, double z) override;
  void ApplyPhysics(double deltatime) override;

 private:
  void ApplySpring(TPhysicsGroupSpringBone& g, double deltatime);
  static void ApplyElement(TPhysicsGroupElementBone& g, double deltatime);
};
