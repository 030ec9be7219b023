// The evaluator seen from outside: small rigs played by a script, checked on
// the lines the recording renderers and the event log print.
#include "runtime_rig.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Plays short text scripts against small rigs and compares the printed lines with a table. Each
// row builds its rig in `setup`, `TestRig::Play` runs the script, and the output, split into
// lines, must contain `expected` in order and nothing from `absent`. Objects and layers have to be
// added before the animations, because `AddAnimation` copies the layout it finds at that moment
// and `Key` then addresses layers by index. A separate test at the end counts event lines exactly,
// while the table's ordered match lets other lines stand in between.
struct Scenario {
  // Also serves as the gtest case name, so it must be unique and consist of letters, digits or
  // underscores.
  const char* name;
  std::function<void(TestRig&)> setup;
  const char* script;
  // Lines that must appear, in this order (each a whole line).
  std::vector<std::string> expected;
  // Lines that must not appear at all.
  std::vector<std::string> absent = {};
};

// Shared by the time limit scenarios, which need a valid `track 0 anim` so that the error comes
// from the seconds. An update of 3600 itself passes there, and the error names the line after it.
void NullObjectAndAnimation(TestRig& t) {
  t.AddObject(anoNull, u"n", {});
  t.AddAnimation(u"anim");
}

// A four-frame loop with an event on frame 1, so that a longer update passes the event repeatedly.
// `allowAlways` is the one thing that differs between callers.
void EventLayerRig(TestRig& t, bool allowAlways) {
  t.AddObject(anoNull, u"a", {anlEvent});
  TKinetraAnimation& a = t.AddAnimation(u"anim");
  a.LoopEnable = true;
  a.SetLoopEndFrame(4);
  auto& k = t.Key<TKinetraEventKey>(0, 0, 0, 1);
  k.ID = u"hit";
  k.AllowAlways = allowAlways;
  // `InputRef(1)` is 65537, which stands for input slot 1 instead of a plain number. After `input
  // a 1 7` the event prints 7, while 2.5 is printed as it is.
  k.EventFloat = {InputRef(1), 2.5f};
  k.EventString = {u"x", u"y"};
}

// Script times are seconds and key positions are frames, at 30 frames per second. In the first row
// 0.0833333 s is 2.5 frames, so the keys on frames 1 and 2 fire and the one on frame 3 does not.
const Scenario kScenarios[] = {
    {"WholeFramesFireOnceEach",
     [](TestRig& t) {
       t.AddObject(anoNull, u"a", {anlEvent});
       t.AddAnimation(u"anim");
       t.Key<TKinetraEventKey>(0, 0, 0, 1).ID = u"e1";
       t.Key<TKinetraEventKey>(0, 0, 0, 2).ID = u"e2";
       t.Key<TKinetraEventKey>(0, 0, 0, 3).ID = u"e3";
     },
     "track 0 anim\nupdate 0.0833333\nevents\nupdate 0\nevents\n",
     {"event object=0 track=0 ignition=0 floats=0 0 id=e1 strings=|",
      "event object=0 track=0 ignition=0 floats=0 0 id=e2 strings=|"},
     {"event object=0 track=0 ignition=0 floats=0 0 id=e3 strings=|"}},
    {"EventWithoutAllowAlwaysFiresOnceAcrossLoops",
     [](TestRig& t) { EventLayerRig(t, false); },
     "track 0 anim\ninput a 1 7\nupdate 0.5\nevents\n",
     {"event object=0 track=0 ignition=0 floats=7 2.5 id=hit strings=x|y"}},
    {"PreviousKeyFiresOnTheFirstFrameOnly",
     [](TestRig& t) {
       t.AddObject(anoSpine, u"s", {anlAnimBlend1});
       t.AddAnimation(u"anim");
       // The previous key has no frame of its own and supplies the animation before the first real
       // key. `update 0` therefore plays "base", and 0.1 s later frame 3 has passed the key on
       // frame 2, which switches to "walk".
       t.PrevKey<TKinetraAnimBlend4Key>(0, 0, 0).Animation = u"base";
       t.Key<TKinetraAnimBlend4Key>(0, 0, 0, 2).Animation = u"walk";
     },
     "track 0 anim\nupdate 0\nupdate 0.1\ncalls\n",
     {"call 0 animation track=0 use=1 loop=0 add=0 mix=replace duration=-1 seek=0 range=0..0 base",
      "call 0 animation track=0 use=1 loop=0 add=0 mix=replace duration=-1 seek=0 range=0..0 walk"}},
    {"BlendWeightsFromAccumulatedXY",
     [](TestRig& t) {
       t.AddObject(anoSpine, u"s", {anlAnimBlend4});
       t.AddAnimation(u"anim");
       auto& k = t.Key<TKinetraAnimBlend4Key>(0, 0, 0, 0);
       k.Animation = u"walk";
       // The four weights are printed in the order up, right, down, left. X = 0.5 gives right 0.5
       // and Y = -1 gives down 1, hence "0 0.5 1 0".
       k.BlendAlphaX = 0.5f;
       k.BlendAlphaY = -1;
     },
     "track 0 anim\nupdate 0\ncalls\n",
     {"call 0 mixduration 0.25",
      "call 0 animation track=0 use=4 loop=0 add=0 mix=add duration=-1 seek=0 range=0..0 walk",
      "call 0 alpha track=0 use=4 0 0.5 1 0 exists=1"}},
    {"InputReferenceDrivesBlendAndClamps",
     [](TestRig& t) {
       // The two-way blend layer takes renderer tracks 0 and 1, so the seek layer behind it starts
       // at track 2. Changing the first layer's type would shift the track number in the expected
       // lines.
       t.AddObject(anoSpine, u"s", {anlAnimBlend2, anlSeekBlend1});
       t.AddAnimation(u"anim");
       // The input is set to 3 but the weight comes out as 2. On the seek layer 5000 becomes 3600
       // in the same way.
       t.Key<TKinetraAnimBlend4Key>(0, 0, 0, 0).BlendAlphaX = InputRef(0);
       t.Key<TKinetraSeekBlend4Key>(0, 0, 1, 0).SeekTimeY = InputRef(1);
     },
     "track 0 anim\ninput s 0 3\ninput 0 1 5000\nupdate 0\ncalls\n",
     {"call 0 alpha track=0 use=2 0 2 0 0 exists=1", "call 0 alpha track=2 use=1 1 1 1 1 exists=1",
      "call 0 seektime track=2 use=1 3600 0 0 0 exists=1"}},
    {"HigherTrackReplacesWhenPrevAlphaIsZero",
     [](TestRig& t) {
       t.AddObject(anoNull, u"n", {anlPriority});
       t.AddAnimation(u"low");
       t.AddAnimation(u"high");
       for (int a = 0; a < 2; ++a) {
         auto& k = t.Key<TKinetraPriorityKey>(a, 0, 0, 0);
         k.Priority = a == 0 ? 5.0f : 7.0f;
         // With 0 nothing of the lower track's result is kept, so the priority is 7 and not a
         // mixture with 5. Once track 3 is cleared, track 1 shows through again with 5.
         k.PrevTrackAlpha = 0;
       }
     },
     "track 1 low\ntrack 3 high\nupdate 0\nobjects\ncleartrack 3\nupdate 0\nobjects\n",
     {"  priority 7 0", "  priority 5 0"}},
    {"ParentsBonesLoopsAndSelfParents",
     [](TestRig& t) {
       t.AddObject(anoNull, u"p", {anlTransform});
       t.AddObject(anoNull, u"c", {}).ParentObjectIndex = 0;
       t.AddObject(anoNull, u"self", {}).ParentObjectIndex = 2;
       // Offsets are subtracted from the position, so 1 becomes -1. An object that is its own
       // parent is placed as if it had none.
       t.ObjectAt(2).Offset = {1, 0, 0};
       // 3 and 4 parent each other; 5 hangs below that loop.
       t.AddObject(anoNull, u"l1", {}).ParentObjectIndex = 4;
       t.AddObject(anoNull, u"l2", {}).ParentObjectIndex = 3;
       t.AddObject(anoNull, u"below", {}).ParentObjectIndex = 3;
       // Members of a parent loop are placed by their own offsets, giving -2 and -4 on y. Object 5
       // still follows its parent, object 3, and ends at (0, -2, -1). The script updates twice, so
       // a position that piled up from one update to the next would show.
       t.ObjectAt(3).Offset = {0, 2, 0};
       t.ObjectAt(4).Offset = {0, 4, 0};
       t.ObjectAt(5).Offset = {0, 0, 1};
       t.ObjectAt(1).ParentBoneName = u"bone";  // a null object's bones are the object itself
       t.AddAnimation(u"anim");
       t.Key<TKinetraTransformKey>(0, 0, 0, 0).Position = {10, 0, 0};
     },
     "track 0 anim\nupdate 0\nupdate 0\nobjects\n",
     {"object 0 null p", "  position 10 0 0", "object 1 null c", "  position 10 0 0",
      "object 2 null self", "  position -1 0 0", "object 3 null l1", "  position 0 -2 0",
      "object 4 null l2", "  position 0 -4 0", "object 5 null below", "  position 0 -2 -1"}},
    {"CamerasClaimAndChain",
     [](TestRig& t) {
       // The two unrestricted cameras add up to -5 + -3 = -8 on z, which the null object shows in
       // its matrix, its position and the second priority number.
       t.AddObject(anoCamera, u"cam1", {}).Offset = {0, 0, -5};
       t.AddObject(anoCamera, u"cam2", {}).Offset = {0, 0, -3};
       t.AddObject(anoNull, u"o", {});
       auto& ranged = static_cast<TKinetraCameraObject&>(t.AddObject(anoCamera, u"cam3", {}));
       // A large x offset makes a wrong claim visible. The null object has priority 0, outside 1
       // to 5, so its x must stay 0.
       ranged.Offset = {100, 0, 0};
       ranged.AreaBegin = 5;  // claims only priorities 1 to 5
       ranged.AreaEnd = 1;
       // The script starts no track, so the cameras act through the objects alone.
       t.AddAnimation(u"anim");
     },
     "update 0\nobjects\n",
     {"object 2 null o", "  camera 1 0 0 0 0 1 0 0 0 0 1 0 0 0 -8 1", "  position 0 0 -8",
      "  priority 0 -8"}},
    {"StateLayerSilencesLaterLayers",
     [](TestRig& t) {
       t.AddObject(anoSpine, u"s", {anlAnimBlend1, anlState, anlAnimBlend1});
       t.AddAnimation(u"anim");
       t.Key<TKinetraAnimBlend4Key>(0, 0, 0, 0);
       // The layer in front of this one still reports its weight on track 0, while the layer
       // behind it must not report on track 1. The order of the layers is what the scenario tests.
       t.Key<TKinetraStateKey>(0, 0, 1, 0).Enable = false;
       t.Key<TKinetraAnimBlend4Key>(0, 0, 2, 0);
     },
     "track 0 anim\nupdate 0\ncalls\nobjects\n",
     {"call 0 alpha track=0 use=1 0 0 0 0 exists=1", "  enable 0 0 visible 1 1"},
     {"call 0 alpha track=1 use=1 0 0 0 0 exists=1"}},
    {"PhysicsForcesToSelfAndNamedObjects",
     [](TestRig& t) {
       t.AddObject(anoSpine, u"s", {anlPhysicsForce, anlPhysicsForce});
       t.AddObject(anoNull, u"n", {});
       t.AddAnimation(u"anim");
       auto& self = t.Key<TKinetraPhysicsForceKey>(0, 0, 0, 0);
       // Forces are given per second and handed over per frame, so 30 arrives as 1 and the 60
       // below as 2.
       self.ForceVector = {30, 0, 0};
       self.PhysicsTarget = u"hair";
       auto& all = t.Key<TKinetraPhysicsForceKey>(0, 0, 1, 0);
       all.ForceVector = {0, 60, 0};
       // "all" reaches every object, the sender included, so both call 0 and call 1 receive the
       // force.
       all.ObjectTarget = u"all";
     },
     "track 0 anim\nupdate 0.1\ncalls\n",
     {"call 0 force 1 0 0 hair", "call 0 force 0 2 0 none", "call 1 force 0 2 0 none"}},
    {"SeekForwardSamplesOnceBackwardReplays",
     [](TestRig& t) {
       t.AddObject(anoNull, u"n", {anlPriority, anlEvent});
       t.AddAnimation(u"anim");
       // This easing gives a straight line between the two keys, so the priority equals the frame:
       // 0.5 s is frame 15 and 0.1 s is frame 3.
       t.Key<TKinetraPriorityKey>(0, 0, 0, 0).PriorityEasing = 1;
       t.Key<TKinetraPriorityKey>(0, 0, 0, 30).Priority = 30;
       // The forward seek jumps from frame 0 to 15 across this key without firing it, and the seek
       // back to frame 3 ends before it.
       t.Key<TKinetraEventKey>(0, 0, 1, 5).ID = u"skipped";
     },
     "track 0 anim\nupdate 0\nseek 0 0.5\nobjects\nseek 0 0.1 grid\nobjects\nevents\n",
     {"  priority 15 0", "  priority 3 0"},
     {"event object=0 track=0 ignition=0 floats=0 0 id=skipped strings=|"}},
    {"FadeoutRemovesTheTrackWhenItsTimeIsUp",
     [](TestRig& t) {
       // A fade of 0.0005 s is over at the next update, even one of length zero. The 0.1 s fade
       // still reports exists=1 after `update 0.1`, and the track is gone one frame later.
       t.AddObject(anoSpine, u"s", {anlAnimBlend1});
       t.AddAnimation(u"anim");
       t.Key<TKinetraAnimBlend4Key>(0, 0, 0, 0).BlendAlphaY = 1;
     },
     "track 0 anim\nfadeout 0 0.0005 1 1\nupdate 0\ncalls\n"
     "track 0 anim\nfadeout 0 0.1 1 1\nupdate 0.1\ncalls\nupdate 0.0333333\ncalls\n",
     {"call 0 alpha track=0 use=1 0 0 0 0 exists=0", "call 0 alpha track=0 use=1 0 0 0 0 exists=1", "call 0 alpha track=0 use=1 0 0 0 0 exists=0"}},
    {"AnimationListsShorterThanTheRigArePassedOver",
     [](TestRig& t) {
       t.AddObject(anoSpine, u"s", {anlAnimBlend1, anlTransform});
       t.AddObject(anoNull, u"n", {anlTransform});
       t.AddAnimation(u"anim");
       t.Key<TKinetraAnimBlend4Key>(0, 0, 0, 0).Animation = u"idle";
       // Removes the animation's entry for "n" while the rig keeps the object, which must then
       // stay at its default position.
       t.rig.Animation(0).ObjectList().pop_back();
       // The blend layer remains and must still play "idle", although the transform layer behind
       // it has no counterpart in the animation.
       t.rig.Animation(0).Object(0).LayerList().pop_back();
     },
     "track 0 anim\nupdate 0.1\nobjects\ncalls\n",
     {"object 1 null n", "  position 0 0 0",
      "call 0 animation track=0 use=1 loop=0 add=0 mix=replace duration=-1 seek=0 range=0..0 idle"}},
    {"EventTextsAreEscapedOntoOneLine",
     [](TestRig& t) {
       t.AddObject(anoNull, u"a", {anlEvent});
       t.AddAnimation(u"anim");
       auto& k = t.Key<TKinetraEventKey>(0, 0, 0, 1);
       k.ID = u"two\nlines \"q\"";
       // The explicit length of 14 keeps the embedded null, at which the string would otherwise
       // end. The bar inside "a|b" has to be escaped because a bar separates the strings in the
       // log line.
       k.EventString = {u"a|b", std::u16string(u"back\\slash\0nul", 14)};
     },
     "track 0 anim\nupdate 0.1\nevents\n",
     {"event object=0 track=0 ignition=0 floats=0 0 id=two\\nlines\\u0020\\\"q\\\" "
      "strings=a\\u007cb|back\\\\slash\\u0000nul"}},
    {"AnEmptyWordNamesNoObject",
     [](TestRig& t) { t.AddObject(anoNull, u"n", {}); },
     "input \"\" 0 1\n",
     {"ERROR script:1: no such object: "}},
    {"UpdateBeyondAnHourIsRefused",
     NullObjectAndAnimation,
     "track 0 anim\nupdate 3600\nupdate 1e30\n",
     {"ERROR script:3: seconds must be at most 3600: 1e30"}},
    {"SeekBeyondAnHourIsRefused",
     NullObjectAndAnimation,
     "track 0 anim\nseek 0 1e30\n",
     {"ERROR script:2: seconds must be at most 3600: 1e30"}},
    {"ScriptErrorsNameTheLine",
     [](TestRig& t) { t.AddObject(anoNull, u"n", {}); },
     "update 0\n# a comment\n\ninput nobody 0 1\n",
     {"ERROR script:4: no such object: nobody"}},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of `Scenario`.
// Without it, failure messages would dump the raw bytes of the parameter.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// A final line break adds no empty entry and empty text gives an empty list, so the size can be
// used as a count of printed events.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class PlayScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(PlayScenario, PrintsTheExpectedLines) {
  const Scenario& s = GetParam();
  TestRig t;
  s.setup(t);
  // When a script fails, the result is what was printed so far followed by the "ERROR " text, so
  // errors are matched like ordinary lines.
  const std::string output = t.Play(s.script);
  const std::vector<std::string> lines = Lines(output);
  size_t at = 0;
  for (const std::string& want : s.expected) {
    while (at < lines.size() && lines[at] != want) ++at;
    ASSERT_LT(at, lines.size()) << "missing, in order: " << want << "\n--- output:\n" << output;
    // Steps past the matched line, so a line listed twice, like exists=0 in the fadeout scenario,
    // must also be printed twice.
    ++at;
  }
  for (const std::string& no : s.absent)
    EXPECT_EQ(std::count(lines.begin(), lines.end(), no), 0) << no << "\n--- output:\n" << output;
}

INSTANTIATE_TEST_SUITE_P(Runtime, PlayScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// Without `AllowAlways` the key fires once however often the loop passes it. In the second script
// the 0.05 s after the reset are 1.5 frames, which pass frame 1 once more and add one event to
// either count.
TEST(PlayScenarioCounts, AllowAlwaysDecidesRepeatsAcrossLoops) {
  for (bool allow : {false, true}) {
    TestRig t;
    EventLayerRig(t, allow);
    const std::vector<std::string> lines = Lines(t.Play("track 0 anim\nupdate 0.5\nevents\n"));
    // 15 frames over a 4-frame loop pass frame 1 four times.
    EXPECT_EQ(lines.size(), allow ? 4u : 1u) << allow;
    // A reset with clearing forgets the last event, so it fires again.
    EXPECT_EQ(Lines(t.Play("track 0 anim\nupdate 0.5\ntrack 0 anim reset\nupdate 0.05\nevents\n")).size(),
              allow ? 5u : 2u);
  }
}

}  // namespace
