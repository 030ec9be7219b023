// Inputs, tracks and renderers on their own.
#include "KinetraState.h"
#include "runtime_rig.h"

#include <gtest/gtest.h>

namespace {

struct DefinitionCase {
  const char16_t* line;
  int pair;  // -1: the line changes nothing
  float defx, defy, scale;
  const char16_t* name;
};

TEST(StateInput, DefinitionLinesSetPairsOrNothing) {
  const DefinitionCase cases[] = {
      {u"no:0,name:walk,defx:0,defy:-1,range:2", 0, 0, -1, 2, u"walk"},
      {u"name:arm,defx:0.5", -1, 0, 0, 1, u""},
      {u"no:15,defx:3,defy:4", 15, 3, 4, 1, u""},
      {u"no:16,defx:3", -1, 0, 0, 1, u""},
      {u"no:-1,defx:3", -1, 0, 0, 1, u""},
      {u"no:1,defx:99999,defy:-99999", 1, 65535, -65535, 1, u""},
      {u"no:1,defx:abc,scale:", 1, 0, 0, 1, u""},
      {u"no:1, name:arm", 1, 0, 0, 1, u""},
      {u"index:2,defx:1,defx:2,scale:0.5,", 2, 2, 0, 0.5f, u""},
      {u"no:2147483647,defx:1", -1, 0, 0, 1, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)));
    TKinetraNullObject o;
    o.InputPanelField().push_back(c.line);
    TKinetraStateInput input(&o, 32);
    input.SetupDefault(&o);
    for (int slot = 0; slot < 32; ++slot) {
      const bool mine = c.pair >= 0 && slot / 2 == c.pair;
      EXPECT_EQ(input.DefaultValues[slot], mine ? (slot % 2 ? c.defy : c.defx) : 0) << slot;
      EXPECT_EQ(input.DefaultScales[slot], mine ? c.scale : 1) << slot;
      EXPECT_EQ(input.ValueNames[slot], mine ? c.name : u"") << slot;
    }
  }
}

TEST(StateInput, ValuesGlideAndReferencesResolve) {
  TKinetraNullObject o;
  TKinetraStateInput input(&o, 32);
  input.SetValue(3, 1, 5, 0, 1);
  EXPECT_EQ(input.GetValue(3), 5);
  input.SetValue(1, 1, 8, 2, 1);
  input.Update(1);
  EXPECT_FLOAT_EQ(input.GetValue(1), 4);
  input.Update(1);
  EXPECT_EQ(input.GetValue(1), 8);

  EXPECT_EQ(input.GetValue(32), 0);
  EXPECT_EQ(input.GetValue(-1), 0);
  EXPECT_EQ(input.ConvertSpecialFloat(65536 + 40), 0);
  EXPECT_EQ(input.ConvertSpecialFloat(65537.4f), 8);
  EXPECT_EQ(input.ConvertSpecialFloat(-3.5f), -3.5f);
  input.SetValue(40, 1, 1, 0, 1);  // outside: ignored, no crash
}

// Counts the renderer advances the input makes.
struct CountingRenderer : TKinetraStateNullRenderer {
  int updates = 0;
  void Update(double, double) override { ++updates; }
};

TEST(StateInput, AdvancesItsRendererOnlyWhenInheritedEnabled) {
  TKinetraNullObject o;
  TKinetraStateInput input(&o, 32);
  CountingRenderer r;
  input.Renderer = &r;
  input.Update(0.1);
  r.RendererInheritedEnable = false;
  input.Update(0.1);
  EXPECT_EQ(r.updates, 1);
  input.Clear();
  EXPECT_EQ(input.Renderer, nullptr);
}

class TrackTest : public ::testing::Test {
 protected:
  TrackTest() {
    t.AddObject(anoNull, u"a", {anlTransform, anlState});
    t.AddAnimation(u"one");
    t.AddAnimation(u"two");
  }
  TestRig t;
};

TEST_F(TrackTest, NewTrackStandsBeforeItsFirstFrame) {
  TKinetraStateTrack track(&t.rig, 1);
  EXPECT_EQ(track.PlayFrame, -1);
  EXPECT_EQ(track.PrevPlayFrame, -1);
  EXPECT_EQ(track.TrackAlphaEase.Value, 1);
  EXPECT_EQ(track.MixAlphaEase.Value, 1);
  EXPECT_FALSE(track.IsSelfClear());
  EXPECT_EQ(track.Object(0)->Layer(0)->Values[3], 1);  // transform scale clears to 1
  EXPECT_EQ(track.Object(0)->Layer(1)->Values[0], 1);  // state enable clears to 1
}

TEST_F(TrackTest, FadeoutCountsDownToSelfClear) {
  TKinetraStateTrack track(&t.rig, 0);
  track.Fadeout(1, 0.5f, 1);
  int frames = 0;
  while (!track.IsSelfClear() && frames < 100) track.Update(1), ++frames;
  EXPECT_EQ(frames, 15);  // 0.5 s at 30 frames per second
  EXPECT_EQ(track.TrackAlphaEase.Value, 0);

  TKinetraStateTrack at_once(&t.rig, 0);
  at_once.Fadeout(1, 0, 1);
  EXPECT_TRUE(at_once.IsSelfClear());
  EXPECT_EQ(at_once.TrackAlphaEase.Value, 0);
  at_once.Fadein(1, 1, 1, 1);
  EXPECT_FALSE(at_once.IsSelfClear());
  EXPECT_EQ(at_once.SelfClearLimit, TKinetraStateTrack::kNeverClear);
}

TEST_F(TrackTest, ResetKeepsOrDropsThePreviousValues) {
  TKinetraStateTrack track(&t.rig, 0);
  TKinetraStateTrackLayer& l = *track.Object(0)->Layer(0);
  l.Values[0] = 7;
  l.String1 = u"walk";
  track.Reset(false);
  EXPECT_EQ(l.pValues[0], 7);
  EXPECT_EQ(l.Values[0], 0);
  EXPECT_EQ(l.String1, u"walk");
  track.Reset(true);
  EXPECT_EQ(l.pValues[0], 0);
  EXPECT_EQ(l.String1, u"");
}

TEST_F(TrackTest, RebuildClampsTheAnimationIndex) {
  TKinetraStateTrack track(&t.rig, 1);
  t.rig.AnimationList().pop_back();
  track.Rebuild();
  EXPECT_EQ(track.AnimationsetIndex, 0);
  t.rig.AnimationList().clear();
  track.Rebuild();
  EXPECT_EQ(track.AnimationsetIndex, -1);
  EXPECT_EQ(track.Animation(), nullptr);
}

TEST(StateRenderer, DefaultsAndSortValue) {
  TKinetraStateNullRenderer r;
  EXPECT_EQ(r.GetObjectType(), anoNull);
  EXPECT_TRUE(r.RendererEnable && r.RendererVisible && r.RendererInheritedEnable &&
              r.RendererInheritedVisible);
  EXPECT_EQ(r.TransColor.a, 1);
  EXPECT_EQ(r.TintColor.a, 1);
  EXPECT_EQ(r.TintColor.r, 0);
  EXPECT_EQ(r.GetBoneMatrix(u"any")._11, 1);
  r.DrawPriorityDesign = 1;
  r.DrawPriorityZ = 5;
  EXPECT_EQ(r.GetPrioritySortValue(), 6553595);
  r.DrawPriorityDesign = 0;
  r.DrawPriorityZ = -2;
  EXPECT_EQ(r.GetPrioritySortValue(), 2);
  EXPECT_EQ(TKinetraStateAnyRenderer(anoCamera).GetObjectType(), anoCamera);
}

TEST(State, RefusesANullRigAndBadTrackNumbers) {
  EXPECT_THROW(TKinetraState(nullptr), EKinetraError);
  TestRig t;
  t.AddObject(anoNull, u"a", {});
  t.AddAnimation(u"one");
  TKinetraState state(&t.rig);
  EXPECT_EQ(state.EntryTrack(256, 0, false), nullptr);
  EXPECT_EQ(state.EntryTrack(-1, 0, false), nullptr);
  EXPECT_EQ(state.EntryTrack(0, 1, false), nullptr);
  EXPECT_EQ(state.EntryTrack(0, u"none", false), nullptr);
  EXPECT_EQ(state.TrackCount(), 0);
  ASSERT_NE(state.EntryTrack(4, u"ONE", false), nullptr);  // names match ignoring case
  EXPECT_EQ(state.TrackCount(), 8);
  EXPECT_EQ(state.UsageTrackCount(), 5);
  state.ClearTrack(4);
  EXPECT_EQ(state.UsageTrackCount(), 0);
  EXPECT_EQ(state.TrackCount(), 8);  // the list only grows
}

}  // namespace

namespace {

// Position x on a Hermite spline through four keys: the sampler must hand the
// spline the key before, the two around the frame and the key after.
TEST(StateSampling, SplinePicksTheFourKeysAroundTheFrame) {
  TestRig t;
  t.AddObject(anoNull, u"n", {anlTransform});
  t.AddAnimation(u"anim");
  const float xs[] = {0, 10, 40, 90};
  for (int i = 0; i < 4; ++i) {
    auto& k = t.Key<TKinetraTransformKey>(0, 0, 0, 10 * i);
    k.Position = {xs[i], 0, 0};
    k.TransSpline = 2;
  }
  TKinetraState state(&t.rig);
  TKinetraStateNullRenderer r;
  state.Input(0)->Renderer = &r;
  state.EntryTrack(0, 0, false);
  state.Update(0.5);  // frame 15
  EXPECT_FLOAT_EQ(r.TransMatrix._41, TKinetraMisc::SplineFloat(2, 0, 10, 40, 90, 0.5f, 1));
  state.Update(1);  // frame 45, past the last key
  EXPECT_FLOAT_EQ(r.TransMatrix._41, 90);
}

TEST(StateSampling, PausedTrackHoldsUntilSought) {
  TestRig t;
  t.AddObject(anoNull, u"n", {anlPriority});
  t.AddAnimation(u"anim");
  TKinetraState state(&t.rig);
  TKinetraStateTrack* track = state.EntryTrack(0, 0, false);
  state.Update(0);
  EXPECT_EQ(track->PlayFrame, 0);
  track->Pause = true;
  state.Update(1);
  EXPECT_EQ(track->PlayFrame, 0);
  EXPECT_FALSE(state.Seek(0, 0.5, false));
  EXPECT_EQ(track->PlayFrame, 15);
  EXPECT_TRUE(state.Seek(0, 0.2, true));  // backward: replayed from the start
  EXPECT_EQ(track->PlayFrame, 6);
}

}  // namespace

namespace {

class AnimationLog : public TKinetraStateNullRenderer {
 public:
  void SetAnimation(int, int, const std::u16string& name, bool, bool, MixBlend, float, bool, float,
                    float) override {
    names.push_back(name);
  }
  std::vector<std::u16string> names;
};

// Key lists read from a file need not be in frame order. Sampling takes the
// last key in the list at or before the frame; firing walks the list and
// stops at the first key past the frame, so a key behind a later one never fires.
TEST(StateSampling, KeysOutOfFrameOrderFollowTheList) {
  TestRig t;
  t.AddObject(anoSpine, u"s", {anlPriority, anlAnimBlend1});
  t.AddAnimation(u"anim");
  TKinetraObject& o = t.rig.Animation(0).Object(0);
  for (auto [frame, priority] : {std::pair{0, 1.0f}, {20, 2.0f}, {10, 3.0f}}) {
    auto key = TKinetraKey::CreateKeyFromLayerType(anlPriority, frame);
    static_cast<TKinetraPriorityKey&>(*key).Priority = priority;
    o.Layer(0).KeyList().push_back(std::move(key));
  }
  for (auto [frame, name] : {std::pair{20, u"late"}, {10, u"early"}}) {
    auto key = TKinetraKey::CreateKeyFromLayerType(anlAnimBlend1, frame);
    static_cast<TKinetraAnimBlend1Key&>(*key).Animation = name;
    o.Layer(1).KeyList().push_back(std::move(key));
  }
  TKinetraState state(&t.rig);
  AnimationLog r;
  state.Input(0)->Renderer = &r;
  state.EntryTrack(0, 0, false);
  state.Update(0.5);  // frame 15: the list's last key at or before it is the one at 10
  EXPECT_FLOAT_EQ(r.DrawPriorityDesign, 3);
  EXPECT_TRUE(r.names.empty());  // "early" sits behind "late" and is never reached
  state.Update(0.2);  // frame 21
  EXPECT_EQ(r.names, std::vector<std::u16string>{u"late"});
}

// The runtime samples from its own copy of the keys; an edit reaches it once
// the edited object is marked changed, and a replaced object at once.
TEST(StateSampling, EditsReachTheSamplingWhenTheObjectChanges) {
  TestRig t;
  t.AddObject(anoNull, u"n", {anlPriority});
  t.AddAnimation(u"anim");
  auto& key = t.Key<TKinetraPriorityKey>(0, 0, 0, 0);
  key.Priority = 1;
  TKinetraState state(&t.rig);
  TKinetraStateNullRenderer r;
  state.Input(0)->Renderer = &r;
  state.EntryTrack(0, 0, false);
  state.Update(0.1);
  EXPECT_FLOAT_EQ(r.DrawPriorityDesign, 1);

  key.Priority = 2;
  t.rig.Animation(0).Object(0).Change();
  state.Update(0.1);
  EXPECT_FLOAT_EQ(r.DrawPriorityDesign, 2);

  TKinetraLayer& layer = t.rig.Animation(0).Object(0).Layer(0);
  layer.AddKey(1, 3);
  static_cast<TKinetraPriorityKey&>(layer.Key(1)).Priority = 5;
  t.rig.Animation(0).Object(0).Change();
  state.Update(0.1);  // frame 9, past the new key at 3
  EXPECT_FLOAT_EQ(r.DrawPriorityDesign, 5);

  auto replacement = TKinetraObject::CreateFromObjectType(anoNull);
  replacement->LayerList().push_back(TKinetraLayer::CreateFromLayerType(anlPriority));
  replacement->Layer(0).AddKey(0, 0);
  static_cast<TKinetraPriorityKey&>(replacement->Layer(0).Key(0)).Priority = 7;
  t.rig.Animation(0).ObjectList()[0] = std::move(replacement);
  state.Update(0.1);
  EXPECT_FLOAT_EQ(r.DrawPriorityDesign, 7);
}

// Only code that fills a key list by hand can put a key of another class in a
// layer; it samples as a fresh key of the layer's own class.
TEST(StateSampling, AKeyOfAnotherClassSamplesAsAFreshKey) {
  TestRig t;
  t.AddObject(anoNull, u"n", {anlTransform});
  t.AddAnimation(u"anim");
  t.rig.Animation(0).Object(0).Layer(0).KeyList().push_back(
      TKinetraKey::CreateKeyFromLayerType(anlPriority, 0));
  TKinetraState state(&t.rig);
  TKinetraStateNullRenderer r;
  state.Input(0)->Renderer = &r;
  state.EntryTrack(0, 0, false);
  state.Update(0.1);
  EXPECT_EQ(r.TransMatrix._41, 0);
  EXPECT_EQ(r.TransMatrix._11, 1);
}

// It fires as one too: an event key in a blend layer neither raises its event
// nor starts an animation, and a blend key in an event layer raises nothing.
TEST(StateFiring, AKeyOfAnotherClassFiresAsAFreshKey) {
  TestRig t;
  t.AddObject(anoSpine, u"s", {anlAnimBlend1, anlEvent});
  t.AddAnimation(u"anim");
  TKinetraObject& o = t.rig.Animation(0).Object(0);
  auto event = TKinetraKey::CreateKeyFromLayerType(anlEvent, 0);
  static_cast<TKinetraEventKey&>(*event).ID = u"boom";
  o.Layer(0).KeyList().push_back(std::move(event));
  auto blend = TKinetraKey::CreateKeyFromLayerType(anlAnimBlend1, 0);
  static_cast<TKinetraAnimBlend1Key&>(*blend).Animation = u"walk";
  o.Layer(1).KeyList().push_back(std::move(blend));
  TKinetraState state(&t.rig);
  AnimationLog r;
  state.Input(0)->Renderer = &r;
  int events = 0;
  state.SetOnEvent([&events](TKinetraState&, const TKinetraStateEventData&) { ++events; });
  state.EntryTrack(0, 0, false);
  state.Update(0.1);
  EXPECT_EQ(events, 0);
  EXPECT_TRUE(r.names.empty());
}

}  // namespace
