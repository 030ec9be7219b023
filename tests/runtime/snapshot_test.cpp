// Runtime snapshots: round trips, the skip rules, and damaged or foreign data.
#include "KinetraState.h"
#include "runtime_rig.h"
#include "uUtf.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace TKinetraMisc;

namespace {

void BuildRig(TestRig& t, ObjectType secondType = anoNull) {
  t.AddObject(anoSpine, u"s", {anlAnimBlend4, anlTransform, anlEvent});
  t.AddObject(secondType, u"n", {anlPriority});
  t.ObjectAt(0).InputPanelField().push_back(u"no:0,defx:0.25,defy:-1");
  t.AddAnimation(u"a");
  t.AddAnimation(u"b");
  auto& k = t.Key<TKinetraAnimBlend4Key>(0, 0, 0, 0);
  k.Animation = u"walk";
  k.BlendAlphaX = InputRef(0);
  t.Key<TKinetraTransformKey>(0, 0, 1, 10).Position = {3, 4, 5};
  t.Key<TKinetraEventKey>(1, 0, 2, 2).ID = u"step";
  t.Key<TKinetraPriorityKey>(1, 1, 0, 0).Priority = 2;
}

std::vector<uint8_t> Save(TKinetraState& state) {
  TMemoryStream ms;
  state.SaveToBinary(ms);
  return ms.Bytes();
}

bool Load(TKinetraState& state, const std::vector<uint8_t>& bytes) {
  TMemoryStream ms{std::vector<uint8_t>(bytes)};
  return state.LoadFromBinary(ms);
}

// A state mid-play: two tracks at 0 and 4 (with a cross-mix under way), an
// input gliding.
std::vector<uint8_t> PlayedSnapshot(TestRig& t) {
  TKinetraState state(&t.rig);
  state.EntryTrack(0, 0, false);
  state.EntryTrackFade(4, 0, 0.5f, 2, 1);
  state.Update(0.2);
  state.EntryTrackFade(4, 1, 0.5f, 2, 1);  // a cross-mix from the values a left
  state.Input(0)->SetValue(0, 3, 1.5f, 2, 1);
  state.Update(0.1);
  return Save(state);
}

TEST(Snapshot, RoundTripsEveryTrackAndInput) {
  TestRig t;
  BuildRig(t);
  const std::vector<uint8_t> bytes = PlayedSnapshot(t);

  TKinetraState state(&t.rig);
  state.EntryTrack(2, 1, false);  // dropped by the load
  ASSERT_TRUE(Load(state, bytes)) << ToUtf8(state.LastError());
  EXPECT_EQ(state.UsageTrackCount(), 5);
  for (int i : {1, 2, 3}) EXPECT_EQ(state.Track(i), nullptr) << i;
  ASSERT_NE(state.Track(4), nullptr);
  EXPECT_FALSE(state.Track(4)->MixAlphaEase.Done);
  EXPECT_FALSE(state.Input(0)->Values[0].Done);
  EXPECT_EQ(Save(state), bytes);

  // Playing on from the loaded state matches playing on from the original.
  TKinetraState again(&t.rig);
  ASSERT_TRUE(Load(again, bytes));
  state.Update(0.3);
  again.Update(0.3);
  EXPECT_EQ(Save(state), Save(again));
}

TEST(Snapshot, RenamedAnimationIsSkippedAndInputsStillLoad) {
  TestRig t;
  BuildRig(t);
  const std::vector<uint8_t> bytes = PlayedSnapshot(t);
  t.rig.Animation(0).Name = u"renamed";
  TKinetraState state(&t.rig);
  ASSERT_TRUE(Load(state, bytes));
  EXPECT_EQ(state.Track(0), nullptr);
  EXPECT_NE(state.Track(4), nullptr);  // plays b, which kept its name
  EXPECT_EQ(state.Input(0)->Values[0].SetValue, 1.5f);
  EXPECT_EQ(state.Input(0)->Renderer, nullptr);
}

TEST(Snapshot, InputOfAnObjectThatChangedTypeIsCleared) {
  TestRig made;
  BuildRig(made);
  TKinetraState source(&made.rig);
  source.Input(0)->SetValue(2, 1, 9, 0, 1);
  source.Input(1)->SetValue(2, 1, 9, 0, 1);
  const std::vector<uint8_t> bytes = Save(source);

  TestRig changed;
  BuildRig(changed, anoCamera);
  TKinetraState state(&changed.rig);
  ASSERT_TRUE(Load(state, bytes));
  EXPECT_EQ(state.Input(0)->GetValue(2), 9);
  EXPECT_EQ(state.Input(1)->GetValue(2), 0);
}

TEST(Snapshot, VersionOneTrackEntryKeepsTheTracksOwnFades) {
  TestRig t;
  BuildRig(t);
  TMemoryStream ms;
  WriteHead(ms, u"kinetrastate");
  WriteInteger(ms, 5);
  WriteHead(ms, u"tracks");
  WriteInteger(ms, 1);
  WriteHead(ms, u"track");
  const size_t pos = WriteSkipBegin(ms);
  WriteInteger(ms, 1);
  WriteBool(ms, true);
  WriteString(ms, u"B");
  WriteFloat(ms, 12);
  WriteInteger(ms, 11);
  WriteFloat(ms, 2);
  WriteBool(ms, true);
  WriteBool(ms, true);
  WriteBool(ms, false);
  WriteHead(ms, u"trackobjects");
  WriteInteger(ms, 0);
  WriteSkipEnd(ms, pos);
  WriteHead(ms, u"inputobjects");
  WriteInteger(ms, 0);
  ms.Seek(0);

  TKinetraState state(&t.rig);
  state.EntryTrack(0, 0, false)->Fadeout(1, 0.5f, 1);
  ASSERT_TRUE(state.LoadFromBinary(ms)) << ToUtf8(state.LastError());
  TKinetraStateTrack* track = state.Track(0);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->AnimationsetIndex, 1);
  EXPECT_EQ(track->PlayFrame, 12);
  EXPECT_EQ(track->PlaySpeed, 2);
  EXPECT_TRUE(track->Pause);
  EXPECT_EQ(track->SelfClearLimit, TKinetraStateTrack::kNeverClear);
  EXPECT_EQ(track->TrackAlphaEase.Value, 1);
}

TEST(Snapshot, DamagedDataIsRefusedWithoutHarm) {
  TestRig t;
  BuildRig(t);
  const std::vector<uint8_t> bytes = PlayedSnapshot(t);
  TKinetraState state(&t.rig);

  // Every cut short of the whole fails; the state stays playable.
  for (size_t n = 0; n < bytes.size(); ++n) {
    ASSERT_FALSE(Load(state, std::vector<uint8_t>(bytes.begin(), bytes.begin() + n))) << n;
    state.Update(1.0 / 30);
  }
  // Any single damaged byte loads or fails, but never harms.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> damaged = bytes;
    damaged[n] ^= 0xA5;
    Load(state, damaged);
    state.Update(1.0 / 30);
  }

  ASSERT_FALSE(Load(state, {}));
  EXPECT_EQ(state.LastError(), u"ReadIntegerFromBinary : can not read stream.");
  TMemoryStream rigfile;
  t.rig.SaveToBinary(rigfile, false);
  ASSERT_FALSE(Load(state, rigfile.Bytes()));
  // The magic read as a head is out of the head range.
  EXPECT_EQ(state.LastError().rfind(u"ReadIntegerFromBinary : out of range : ", 0), 0u);
}

TEST(Snapshot, BlockLengthsPointingBackwardAreRefused) {
  TestRig t;
  BuildRig(t);
  std::vector<uint8_t> bytes = PlayedSnapshot(t);
  // The first track entry's block length stands after "kinetrastate", the
  // version, "tracks", the count and "track": 5 integers in.
  const int32_t back = -8;
  std::memcpy(&bytes[20], &back, 4);
  TKinetraState state(&t.rig);
  EXPECT_FALSE(Load(state, bytes));
  EXPECT_EQ(state.LastError(), u"ReadSkipBegin : out of range.");
}

TEST(Snapshot, ForeignRigLoadsWhatFits) {
  TestRig small;
  small.AddObject(anoSpine, u"only", {anlAnimBlend4});
  small.AddAnimation(u"b");
  TestRig t;
  BuildRig(t);
  const std::vector<uint8_t> bytes = PlayedSnapshot(t);
  TKinetraState state(&small.rig);
  ASSERT_TRUE(Load(state, bytes)) << ToUtf8(state.LastError());
  EXPECT_EQ(state.Track(0), nullptr);  // no animation "a" here
  ASSERT_NE(state.Track(4), nullptr);
  state.Update(0.5);
}

}  // namespace
