// The Spine renderer on the real example skeletons: directional animations on
// consecutive tracks, entry settings, weights and seek times, bone matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "KinetraSpine.h"
#include "spine_skeletons.h"

namespace {

using spine_fixture::Spine;

// Checks the Spine renderer by calling it directly and then reading the track entries, bones and
// skins of the Spine objects behind it. `Bound` keeps a skeleton fixture together with a renderer
// attached to it, so the renderer's raw pointers stay valid for the length of a test. The tests
// set animations first, since weights and seek times act on entries that already exist, and call
// `Update` where the pose itself is examined.
struct Bound {
  Spine spine;
  TKinetraStateSpineRenderer r;
  explicit Bound(Spine s) : spine(std::move(s)) { Attach(); }
  // Has to be repeated after `Rename`, so that the renderer is bound to the skeleton with its
  // final animation names.
  void Attach() {
    r.SetAnimationState(spine.state.get());
    r.SetSkeleton(spine.skeleton.get());
  }
  // "-" means that the track has no entry at all, unlike `kEmpty`, where an entry exists and plays
  // the empty animation.
  std::string On(int track) const {
    const kspine::TrackEntry* e = spine.state->GetCurrent(track);
    return e ? e->animation->name : "-";
  }
};

// Renames animations so that the skeleton has the directional set a test needs.
void Rename(Spine& s, std::initializer_list<std::pair<const char*, const char*>> names) {
  // The pairs are applied one after another, so a later pair can rename the result of an earlier
  // one. A name that is not found changes nothing.
  for (auto [from, to] : names)
    for (auto& a : s.data->animations)
      if (a.name == from) a.name = to;
  s.Pose();
}

// Taken from the library, so that the comparisons do not depend on how it spells the name.
const std::string kEmpty = kspine::AnimationState::EmptyAnimation().name;

TEST(SpineRenderer, FourWayLayerPlaysTheDirectionsOnConsecutiveTracks) {
  SKIP_WITHOUT_SPINE_EXAMPLES();
  struct Case {
    std::initializer_list<std::pair<const char*, const char*>> renames;
    // `first` is the lowest track and `use` the number of consecutive tracks. Counts of 1, 2 and 4
    // are played, while 3 must leave the state untouched.
    int first, use;
    std::vector<std::string> want;
  } cases[] = {
      // No plain walk: the first track falls back to "@up".
      {{{"walk", "walk@up"}, {"run", "walk@right"}, {"idle", "walk@down"}, {"jump", "walk@left"}},
       0, 4, {"walk@up", "walk@right", "walk@down", "walk@left"}},
      // The plain name wins over "@up"; missing directions get the empty animation.
      {{{"run", "walk@right"}, {"idle", "walk@up"}}, 0, 4, {"walk", "walk@right", kEmpty, kEmpty}},
      {{{"run", "walk@right"}}, 3, 2, {"-", "-", "-", "walk", "walk@right"}},
      {{}, 1, 1, {"-", "walk"}},
      {{}, 0, 3, {"-"}},  // no such layer
  };
  for (const Case& c : cases) {
    // Every case gets its own fixture, because the renames change the animation data.
    Bound b(spine_fixture::Spineboy());
    Rename(b.spine, c.renames);
    b.Attach();
    b.r.SetAnimation(c.first, c.use, u"walk", true, false, anmReplace, -1, false, 0, 0);
    for (size_t t = 0; t < c.want.size(); ++t) EXPECT_EQ(b.On(int(t)), c.want[t]) << c.first << "/" << c.use << " track " << t;
    // The count includes unused tracks below the first one: starting at 3 with 2 tracks gives 5.
    EXPECT_EQ(b.spine.state->TrackCount(), c.use == 3 ? 0 : c.first + c.use);
  }
}

TEST(SpineRenderer, EntriesTakeMixBlendDurationSeekAndLoopRange) {
  SKIP_WITHOUT_SPINE_EXAMPLES();
  Bound b(spine_fixture::Spineboy());
  b.r.SetMixDuration(0.4f);
  EXPECT_EQ(b.spine.state->data.defaultMix, 0.4f);

  // After the name come loop, queue, mix mode, mix duration, seek flag, and the start and end of
  // the loop range. A duration of -1 asks for the default mix.
  b.r.SetAnimation(1, 1, u"walk", true, false, anmReplace, -1, false, 0, 0);
  EXPECT_EQ(b.spine.state->GetCurrent(1)->mixDuration, 0) << "nothing to mix from";
  // Lets "walk" play for 0.1 s before "run" replaces it, so that there is something to mix from
  // and the default of 0.4 applies.
  b.r.Update(0.1, -1);
  b.r.SetAnimation(1, 1, u"run", true, false, anmAdd, -1, false, 0, 0);
  kspine::TrackEntry* e = b.spine.state->GetCurrent(1);
  EXPECT_EQ(e->mixBlend, kspine::MixBlend::Add);
  EXPECT_EQ(e->mixDuration, 0.4f) << "a negative duration keeps the default mix";
  EXPECT_EQ(e->timeScale, 1);

  b.r.SetAnimation(1, 1, u"walk", true, false, anmReplace, 0, true, 0.2f, 0.6f);
  // `SetAnimation` puts a new entry on the track, so the pointer has to be fetched again before it
  // is read.
  e = b.spine.state->GetCurrent(1);
  EXPECT_EQ(e->mixBlend, kspine::MixBlend::Replace);
  EXPECT_EQ(e->mixDuration, 0) << "duration 0 cuts at once";
  EXPECT_EQ(e->timeScale, 0) << "a seek layer's clock stands";
  EXPECT_EQ(e->animationStart, 0.2f);
  EXPECT_EQ(e->animationEnd, 0.6f);
  // Starting at the beginning of the range keeps the stretch before 0.2 from counting as just
  // played.
  EXPECT_EQ(e->animationLast, 0.2f);

  // Queued: the entry waits behind the current one.
  b.r.SetAnimation(1, 1, u"idle", false, true, anmReplace, 0.1f, false, 0, 0);
  EXPECT_EQ(b.On(1), "walk");
  ASSERT_NE(b.spine.state->GetCurrent(1)->next, nullptr);
  EXPECT_EQ(b.spine.state->GetCurrent(1)->next->animation->name, "idle");

  // "empty" with a negative duration mixes out over the default mix.
  b.r.SetAnimation(2, 1, u"walk", true, false, anmReplace, -1, false, 0, 0);
  b.r.SetAnimation(2, 1, u"empty", false, false, anmReplace, -1, false, 0, 0);
  EXPECT_EQ(b.On(2), kEmpty);
  EXPECT_EQ(b.spine.state->GetCurrent(2)->mixDuration, 0.4f);
}

TEST(SpineRenderer, LoopRangePlaysOnlyItsStretch) {
  SKIP_WITHOUT_SPINE_EXAMPLES();
  Bound b(spine_fixture::Spineboy());
  b.r.SetAnimation(0, 1, u"walk", true, false, anmReplace, 0, false, 0.2f, 0.5f);
  // 50 steps of 1/30 s make about 1.67 s, so the 0.3 s stretch wraps around five times.
  for (int i = 0; i < 50; ++i) {
    b.r.Update(1.0 / 30, -1);
    const float t = b.spine.state->GetCurrent(0)->GetAnimationTime();
    EXPECT_GE(t, 0.2f);
    EXPECT_LE(t, 0.5f);
  }
}

TEST(SpineRenderer, WeightsAndSeekTimesByTheNumberOfTracks) {
  SKIP_WITHOUT_SPINE_EXAMPLES();
  Bound b(spine_fixture::Spineboy());
  b.r.SetAnimation(0, 4, u"walk", true, false, anmReplace, 0, true, 0, 0);
  // Both helpers dereference the entry unchecked, so they may be asked about tracks 0 to 3 only,
  // which the call above has filled.
  auto alpha = [&](int t) { return b.spine.state->GetCurrent(t)->alpha; };
  auto time = [&](int t) { return b.spine.state->GetCurrent(t)->trackTime; };

  b.r.SetTrackBlendAlpha(0, 4, 0.1f, 0.2f, 0.3f, 0.4f, true);
  EXPECT_EQ(alpha(0), 0.1f);
  EXPECT_EQ(alpha(3), 0.4f);
  // With two tracks the third weight counts against the first: 1 - 0.25 = 0.75 on track 0, and 0.3
  // on track 1.
  b.r.SetTrackBlendAlpha(0, 2, 1, 0.3f, 0.25f, 0, true);
  EXPECT_EQ(alpha(0), 0.75f);
  EXPECT_EQ(alpha(1), 0.3f);
  // A single track takes the first weight. The nines are there to show up if another one were
  // used.
  b.r.SetTrackBlendAlpha(2, 1, 0.6f, 9, 9, 9, true);
  EXPECT_EQ(alpha(2), 0.6f);

  b.r.SetTrackSeekTime(0, 4, 0.5f, 0.6f, 0.7f, 0.8f, true);
  EXPECT_EQ(time(0), 0.5f);
  EXPECT_EQ(time(3), 0.8f);
  b.r.SetTrackSeekTime(0, 2, 2, 2, 2, 2, true);
  EXPECT_EQ(time(0), 0.5f) << "two-way seek layers get no time";
  b.r.SetTrackSeekTime(0, 1, 0.25f, 9, 9, 9, true);
  EXPECT_EQ(time(0), 0.25f);
  // Tracks without entries are left alone, and nothing fails.
  b.r.SetTrackBlendAlpha(10, 4, 1, 1, 1, 1, true);
  b.r.SetTrackSeekTime(-1, 1, 1, 1, 1, 1, true);

  // A seek layer's time stands still while the state runs; the seek moves it.
  b.r.Update(0.5, -1);
  EXPECT_EQ(time(0), 0.25f);
  const float y = b.spine.skeleton->FindBone("front-foot")->worldY;
  b.r.SetTrackSeekTime(0, 1, 0.5f, 0, 0, 0, true);
  // An update of zero length applies the new seek time to the bones, so the change in height comes
  // from the seek and not from time passing.
  b.r.Update(0, -1);
  EXPECT_NE(b.spine.skeleton->FindBone("front-foot")->worldY, y);
}

TEST(SpineRenderer, BoneMatrixIsTheBonesWorldTransformMirroredWithTheSkeleton) {
  SKIP_WITHOUT_SPINE_EXAMPLES();
  for (float sx : {1.0f, -1.0f}) {
    Bound b(spine_fixture::Raptor());
    // The skeleton is moved away from the origin to show that the matrix leaves its position out:
    // 30 is subtracted from x, and -20 from y, which reads as + 20.
    b.spine.skeleton->x = 30;
    b.spine.skeleton->y = -20;
    b.spine.skeleton->scaleX = sx;
    b.r.SetAnimation(0, 1, u"walk", true, false, anmReplace, 0, false, 0, 0);
    b.r.Update(0.3, -1);
    const kspine::Bone& bone = *b.spine.skeleton->FindBone("front-leg1");
    const Matrix4 m = b.r.GetBoneMatrix(u"front-leg1");
    // Mirroring changes the sign of `a`, `b` and the x translation, while `c`, `d` and the y
    // translation stay as they are.
    EXPECT_FLOAT_EQ(m._11, sx * bone.a);
    EXPECT_FLOAT_EQ(m._21, sx * bone.b);
    EXPECT_FLOAT_EQ(m._12, bone.c);
    EXPECT_FLOAT_EQ(m._22, bone.d);
    EXPECT_FLOAT_EQ(m._41, sx * (bone.worldX - 30));
    EXPECT_FLOAT_EQ(m._42, bone.worldY + 20);
    EXPECT_EQ(m._44, 1);
  }
  Bound b(spine_fixture::Raptor());
  const Matrix4 none = b.r.GetBoneMatrix(u"no-such-bone");
  // An unknown bone and, further down, a renderer without a skeleton both give the identity
  // matrix, compared byte for byte.
  EXPECT_EQ(std::memcmp(&none, &TKinetraMisc::IdentityMatrix, sizeof none), 0);
  TKinetraStateSpineRenderer bare;
  const Matrix4 unbound = bare.GetBoneMatrix(u"front-leg1");
  EXPECT_EQ(std::memcmp(&unbound, &TKinetraMisc::IdentityMatrix, sizeof unbound), 0);
}

TEST(SpineRenderer, ClearDropsTheHandlesAndAnotherSkeletonItsBones) {
  SKIP_WITHOUT_SPINE_EXAMPLES();
  Bound a(spine_fixture::Raptor());
  // Looks the bone up once in the first skeleton, so that a remembered result could be carried
  // over to the next one.
  EXPECT_NE(a.r.GetBoneMatrix(u"front-leg1")._41, 0);
  {
    // A bone found in one skeleton must not be used for another.
    Spine other = spine_fixture::Spineboy();
    a.r.SetSkeleton(other.skeleton.get());
    a.r.SetAnimationState(other.state.get());
    const Matrix4 m = a.r.GetBoneMatrix(u"front-leg1");
    // This skeleton has no bone of that name, so the x translation must be 0 and not the value
    // found before.
    EXPECT_EQ(m._41, 0);
    // Must come before the end of the block, where `other` is destroyed and the renderer's
    // pointers would be left dangling.
    a.r.Clear();
  }
  EXPECT_EQ(a.r.Skeleton(), nullptr);
  EXPECT_EQ(a.r.AnimationState(), nullptr);
  EXPECT_EQ(a.r.GetObjectType(), anoSpine);
  a.r.SetAnimation(0, 1, u"walk", true, false, anmReplace, 0, false, 0, 0);  // no state: nothing
  a.r.Update(1, 1);
}

TEST(SpineRenderer, SkinsBySkeletonName) {
  SKIP_WITHOUT_SPINE_EXAMPLES();
  Bound b(spine_fixture::Spineboy());
  const kspine::Skin* before = b.spine.skeleton->skin;
  // An unknown name must keep the current skin and not remove it.
  b.r.SetSkin(u"no-such-skin");
  EXPECT_EQ(b.spine.skeleton->skin, before);
  b.r.SetSkin(u"default");
  EXPECT_EQ(b.spine.skeleton->skin, b.spine.data->FindSkin("default"));
}

}  // namespace
