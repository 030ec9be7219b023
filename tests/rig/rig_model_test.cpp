/*
 * Checks the rig data model from single keys up to the whole document, then the memory pool that
 * keys are allocated from. Most tests build an object, change it through one call and compare the
 * fields that must change with those that must survive. Copying and clearing get the most
 * attention, because each class keeps a different set of fields. Rejected input is checked by its
 * message, which ErrorOf returns as text, or as an empty string when nothing was raised. Larger
 * cases start from MakeRichRig, whose animation objects mirror the layers of the rig's own
 * objects, so indices such as Layer(5) depend on its order of layer types.
 */
#include "Kinetra.h"
#include "rig_samples.h"
#include "uUtf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace TKinetraMisc;
using rigsamples::ErrorOf;
using rigsamples::KeyAt;

namespace {

// Reads the keys in stored order, so comparing the result checks the sorting as well as the frame
// numbers.
std::vector<int32_t> Frames(const TKinetraLayer& layer) {
  std::vector<int32_t> r;
  for (const auto& k : layer.KeyList()) r.push_back(k->Frame);
  return r;
}

// The layer types that CreateKeyFromLayerType can build a key for. The first test also tries four
// types outside this list and expects each to be refused.
const LayerType kKeyTypes[] = {anlAnimBlend4, anlAnimBlend2, anlAnimBlend1, anlSeekBlend4, anlSeekBlend1,
                               anlTransform,  anlEvent,      anlPriority,   anlState,      anlPhysicsForce};

}  // namespace

TEST(RigKeys, CreatedKeysServeTheirTypeWithDefaults) {
  for (LayerType t : kKeyTypes) {
    auto key = TKinetraKey::CreateKeyFromLayerType(t, 12);
    EXPECT_EQ(key->GetLayerType(), t);
    EXPECT_EQ(key->Frame, 12);
    EXPECT_EQ(key->TrackAlphaEasing, 1);
    // Relies on the order of the enum: the blend and seek types must come no later than
    // anlSeekBlend1 and the other key types after it. Moving an enumerator would break this
    // comparison.
    EXPECT_EQ(key->HasAlphaXY(), t <= anlSeekBlend1);
    EXPECT_EQ(key->HasTransform(), t == anlTransform);
  }
  for (LayerType t : {anlNone, anlSeekBlend2, anlCollision, anlAnimationBMP})
    EXPECT_EQ(ErrorOf([&] { TKinetraKey::CreateKeyFromLayerType(t, 0); }),
              "CreateKeyFromLayerType : unsupport type.");
  // The default mix mode depends on the layer type, not just on the key family: one-track blend
  // and seek keys start with anmReplace, a four-track blend key with anmAdd.
  auto b1 = TKinetraKey::CreateKeyFromLayerType(anlAnimBlend1, 0);
  auto s1 = TKinetraKey::CreateKeyFromLayerType(anlSeekBlend1, 0);
  auto b4 = TKinetraKey::CreateKeyFromLayerType(anlAnimBlend4, 0);
  EXPECT_EQ(static_cast<TKinetraAnimBlend4Key&>(*b1).AnimationMixBlend, anmReplace);
  EXPECT_EQ(static_cast<TKinetraSeekBlend4Key&>(*s1).AnimationMixBlend, anmReplace);
  EXPECT_EQ(static_cast<TKinetraAnimBlend4Key&>(*b4).AnimationMixBlend, anmAdd);
  // The temporary key lives until the whole comparison has been evaluated, so the reference taken
  // into it is still valid when PriorityEasing is read.
  EXPECT_EQ(static_cast<TKinetraPriorityKey&>(*TKinetraKey::CreateKeyFromLayerType(anlPriority, 0)).PriorityEasing, 0);
}

// Clear resets what a key plays but not where it sits. The frame, the GUI mark, the loop flag and
// the loop start stay, while the mix mode returns to the default of the key's own type, here
// anmReplace.
TEST(RigKeys, ClearKeepsFrameLoopAndHints) {
  TKinetraAnimBlend1Key k;
  k.Frame = 9;
  k.GUIMark = 1;
  k.AnimationLoop = true;
  k.AnimationLoopBegin = 4;
  k.AnimationMixBlend = anmAdd;
  k.Animation = u"x";
  k.PrevTrackAlpha = 0;
  k.Clear();
  EXPECT_EQ(k.Frame, 9);
  EXPECT_EQ(k.GUIMark, 1);
  EXPECT_TRUE(k.AnimationLoop);
  EXPECT_EQ(k.AnimationLoopBegin, 4);
  EXPECT_EQ(k.AnimationMixBlend, anmReplace);
  EXPECT_EQ(k.Animation, u"none");
  EXPECT_EQ(k.PrevTrackAlpha, 1);

  // A seek key also keeps its loop flag, but its loop end goes back to 0.
  TKinetraSeekBlend4Key s;
  s.AnimationLoop = true;
  s.AnimationLoopEnd = 4;
  s.Clear();
  EXPECT_TRUE(s.AnimationLoop);
  EXPECT_EQ(s.AnimationLoopEnd, 0);
}

// Assign works within a family whatever the track count, so a four-track blend key takes a
// one-track one and the reverse direction works too. Across families it raises an error that names
// the target's class, not the source's.
TEST(RigKeys, AssignChecksTypesAndCopiesTheRightFields) {
  struct Case {
    LayerType target, source;
    const char* error;
  } cases[] = {
      {anlAnimBlend4, anlAnimBlend1, ""},
      {anlAnimBlend2, anlAnimBlend4, ""},
      {anlAnimBlend4, anlSeekBlend4, "TKinetraAnimBlend4Key.Assign : missmatch layer type."},
      {anlSeekBlend1, anlSeekBlend4, ""},
      {anlSeekBlend4, anlAnimBlend4, "TKinetraSeekBlend4Key.Assign : missmatch layer type."},
      {anlTransform, anlEvent, "TKinetraTransformKey.Assign : missmatch layer type."},
      {anlEvent, anlState, "TKinetraEventKey.Assign : missmatch layer type."},
      {anlPriority, anlState, "TKinetraPriorityKey.Assign : missmatch layer type."},
      {anlState, anlPriority, "TKinetraStateKey.Assign : missmatch layer type."},
      {anlPhysicsForce, anlTransform, "TKinetraPhysicsForceKey.Assign : missmatch layer type."},
  };
  for (const auto& c : cases) {
    auto target = TKinetraKey::CreateKeyFromLayerType(c.target, 0);
    auto source = TKinetraKey::CreateKeyFromLayerType(c.source, 5);
    EXPECT_EQ(ErrorOf([&] { target->Assign(*source); }), c.error);
  }

  // Pasting a blend key: loop range reset, mix duration kept, IsPrevKey untouched.
  TKinetraAnimBlend4Key src, dst;
  src.Frame = 3;
  src.Animation = u"run";
  src.AnimationLoopBegin = 2;
  src.AnimationLoopEnd = 8;
  src.AnimationMixDuration = 0.5f;
  src.BlendAlphaX = 1;
  src.IsPrevKey = true;
  // The target starts with values that differ from both the source and the defaults. A loop start
  // of 0 afterwards therefore means it was reset, neither kept at 1 nor copied as 2, and a mix
  // duration of 0.25 means the 0.5 was not copied.
  dst.AnimationLoopBegin = 1;
  dst.AnimationMixDuration = 0.25f;
  dst.Assign(src);
  EXPECT_EQ(dst.Frame, 3);
  EXPECT_EQ(dst.Animation, u"run");
  EXPECT_EQ(dst.BlendAlphaX, 1);
  EXPECT_EQ(dst.AnimationLoopBegin, 0);
  EXPECT_EQ(dst.AnimationLoopEnd, 0);
  EXPECT_EQ(dst.AnimationMixDuration, 0.25f);
  EXPECT_FALSE(dst.IsPrevKey);

  // Seek keys carry the loop range across.
  TKinetraSeekBlend4Key ss, sd;
  ss.AnimationLoopBegin = 2;
  ss.AnimationLoopEnd = 8;
  sd.Assign(ss);
  EXPECT_EQ(sd.AnimationLoopBegin, 2);
  EXPECT_EQ(sd.AnimationLoopEnd, 8);
}

// GUIMark tells whether the key itself has content to show, and GUILine whether a line is drawn
// towards the key passed in. What decides each of them differs by key class.
TEST(RigKeys, UpdateGUIMarksContentAndChange) {
  TKinetraTransformKey a, b;
  a.UpdateGUI(b);
  EXPECT_EQ(a.GUILine, 0);
  b.TintColor = 1;
  a.UpdateGUI(b);
  EXPECT_EQ(a.GUILine, 1);
  // The tints still differ here, but an easing of 0 on the key turns the line off.
  a.TransformEasing = 0;
  a.UpdateGUI(b);
  EXPECT_EQ(a.GUILine, 0);

  TKinetraEventKey e;
  e.ID = u"";
  // Passing the key to itself rules out any difference between the two, so the mark and line
  // depend on the key's own fields alone.
  e.UpdateGUI(e);
  EXPECT_EQ(e.GUIMark, 0);
  e.ID = u"hit";
  e.IgnitionAlways = true;
  e.UpdateGUI(e);
  EXPECT_EQ(e.GUIMark, 1);
  EXPECT_EQ(e.GUILine, 1);

  TKinetraAnimBlend4Key k, next;
  next.BlendAlphaY = 1;
  // Having no animation set leaves the mark at 0, while the differing BlendAlphaY still asks for a
  // line. The two flags are worked out independently.
  k.UpdateGUI(next);
  EXPECT_EQ(k.GUIMark, 0);
  EXPECT_EQ(k.GUILine, 1);

  TKinetraStateKey s;
  s.UpdateGUI(s);
  // For a state key the line follows Visible, even with no difference between the two keys.
  EXPECT_EQ(s.GUILine, 1);
  s.Visible = false;
  s.UpdateGUI(s);
  EXPECT_EQ(s.GUILine, 0);
}

TEST(RigKeys, EditHandleValueCheckLimitsButKeepsReferences) {
  TKinetraTransformKey k;
  // Plain numbers are limited to 65535 either way, but values from 65536 up can be input
  // references and must pass unchanged. So 65535.5 drops to 65535 and -70000 rises to -65535,
  // while 65540 stays. Clamping it would turn the reference into an ordinary coordinate.
  k.Position = Vector3{65535.5f, -70000, 65540};
  k.Rotate = Vector3{11, -11, 0.5f};
  k.Scale = Vector3{101, -200, 1};
  k.EditHandleValueCheck();
  EXPECT_EQ(k.Position.x, 65535);
  EXPECT_EQ(k.Position.y, -65535);
  EXPECT_EQ(k.Position.z, 65540);
  EXPECT_EQ(k.Rotate.x, 10);
  EXPECT_EQ(k.Rotate.y, -10);
  EXPECT_EQ(k.Scale.x, 100);
  EXPECT_EQ(k.Scale.y, -100);
  // A value past the last input reference is neither a number nor a reference, so it raises an
  // error instead of being clamped.
  k.Position.x = 65600;
  EXPECT_EQ(ErrorOf([&] { k.EditHandleValueCheck(); }), "IsInputValue : out of range.");
}

TEST(RigLayers, AddKeySortsAndStopsAt255) {
  TKinetraLayer layer(anlState);
  EXPECT_TRUE(layer.PrevKey().IsPrevKey);
  EXPECT_EQ(layer.Name, u"unnamed");
  layer.AddKey(0, 20);
  layer.AddKey(0, 10);
  // The index asks for the end of the list, but frame 0 belongs first. The sort by frame wins over
  // the position given.
  layer.AddKey(2, 0);
  EXPECT_EQ(Frames(layer), (std::vector<int32_t>{0, 10, 20}));
  // Frames 3 to 253 add 251 keys to the 3 already there, which makes 254, one short of the limit.
  // The next key fits and the one after it is dropped without an error.
  for (int f = 3; f < 254; ++f) layer.AddKey(layer.KeyCount(), 100 + f);
  ASSERT_EQ(layer.KeyCount(), 254);
  layer.AddKey(layer.KeyCount(), 1000);
  EXPECT_EQ(layer.KeyCount(), 255);
  layer.AddKey(layer.KeyCount(), 1001);
  EXPECT_EQ(layer.KeyCount(), 255);
  // A layer builds its PrevKey on construction, so a type without a key class fails right there
  // with the message of the key factory.
  EXPECT_EQ(ErrorOf([] { TKinetraLayer bad(anlCollision); }), "CreateKeyFromLayerType : unsupport type.");
}

// GetKeyIndex finds the last key at or before a frame: 15 gives index 1, the key at frame 10.
// Before the first key, or in an empty layer, it gives -1, which callers must check before using
// it as an index.
TEST(RigLayers, GetKeyIndexDeleteAndClear) {
  TKinetraLayer layer(anlPriority);
  for (int f : {0, 10, 20}) layer.AddKey(layer.KeyCount(), f);
  struct {
    int32_t frame;
    int index;
  } cases[] = {{15, 1}, {20, 2}, {-1, -1}, {0, 0}, {1000, 2}};
  for (const auto& c : cases) EXPECT_EQ(layer.GetKeyIndex(c.frame), c.index) << c.frame;

  static_cast<TKinetraPriorityKey&>(layer.Key(2)).Priority = 5;
  layer.ClearKey(2);
  EXPECT_EQ(static_cast<TKinetraPriorityKey&>(layer.Key(2)).Priority, 0);
  EXPECT_EQ(layer.Key(2).Frame, 20);
  // DeleteKey only marks, so the remaining indices do not shift and index 2 still means the key at
  // frame 20. ExecuteDeleteKey then removes the marked keys together, leaving frame 10.
  layer.DeleteKey(0);
  layer.DeleteKey(2);
  layer.DeleteKey(7);  // out of range: ignored
  EXPECT_EQ(layer.KeyCount(), 3);  // marked only
  layer.ExecuteDeleteKey();
  EXPECT_EQ(Frames(layer), (std::vector<int32_t>{10}));
  layer.Name = u"kept";
  layer.Clear();
  EXPECT_EQ(layer.KeyCount(), 0);
  EXPECT_EQ(layer.Name, u"kept");
  EXPECT_EQ(layer.GetKeyIndex(0), -1);
}

// Frames scale by the new rate over the old one, so 5 becomes 10 from 30 to 60. Halving 0, 1, 2, 3
// would need 0, 0.5, 1, 1.5, which cannot give four distinct whole frames in that span, so the
// keys are expected to stay one frame apart instead of merging.
TEST(RigLayers, StretchFramerate) {
  struct Case {
    int32_t oldfps, newfps;
    std::vector<int32_t> before, after;
  } cases[] = {
      {30, 60, {0, 5, 10}, {0, 10, 20}},
      {60, 30, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {30, 24, {0, 30, 31}, {0, 24, 25}},
      {0, 30, {1, 2}, {1, 2}},  // a zero old rate leaves the frames alone
  };
  for (const auto& c : cases) {
    TKinetraLayer layer(anlState);
    for (int32_t f : c.before) {
      layer.KeyList().push_back(TKinetraKey::CreateKeyFromLayerType(anlState, f));
    }
    // At 30 to 60 a scaled 7 would become 14, so finding 7 again shows that the PrevKey is left
    // out of the stretch.
    layer.PrevKey().Frame = 7;
    layer.StretchFramerate(c.oldfps, c.newfps);
    EXPECT_EQ(Frames(layer), c.after);
    EXPECT_EQ(layer.PrevKey().Frame, 7);
  }
}

TEST(RigLayers, AssignCopiesKeysButNotNameOrEnable) {
  TKinetraLayer src(anlTransform), dst(anlTransform);
  src.Name = u"src";
  src.Enable = false;
  static_cast<TKinetraTransformKey&>(src.PrevKey()).MulColor = 0x112233;
  KeyAt<TKinetraTransformKey>(src, 4).ColorAlpha = 0.5f;
  // This key has to disappear: Assign replaces the target's list and does not merge the two.
  KeyAt<TKinetraTransformKey>(dst, 9);
  dst.Assign(src);
  EXPECT_EQ(dst.Name, u"unnamed");
  EXPECT_TRUE(dst.Enable);
  EXPECT_EQ(Frames(dst), (std::vector<int32_t>{4}));
  EXPECT_EQ(static_cast<TKinetraTransformKey&>(dst.Key(0)).ColorAlpha, 0.5f);
  EXPECT_EQ(static_cast<TKinetraTransformKey&>(dst.PrevKey()).MulColor, 0x112233);
  EXPECT_TRUE(dst.PrevKey().IsPrevKey);

  TKinetraLayer other(anlState);
  EXPECT_EQ(ErrorOf([&] { other.Assign(src); }), "TKinetraLayer.assign : missmatch layer type.");
}

// Covers the object factory's refusals, then Assign with and without keys, then both forms of
// Clear.
TEST(RigObjects, CreateClearAndAssign) {
  EXPECT_EQ(ErrorOf([] { TKinetraObject::CreateFromObjectType(anoAnimationBMP); }),
            "AddObject : unsupport object : abmp");
  EXPECT_EQ(ErrorOf([] { TKinetraObject::CreateFromObjectType(anoAny); }), "AddObject : unsupport object : any");

  auto rig = rigsamples::MakeRichRig();
  auto& hero = static_cast<TKinetraSpineObject&>(rig->Object(0));
  TKinetraSpineObject copy;
  copy.Name = u"mine";
  // Without keys the copy takes the settings but not the identity: Name keeps its own value and
  // AliasName stays empty.
  copy.Assign(hero, false);
  EXPECT_EQ(copy.Name, u"mine");
  EXPECT_EQ(copy.AliasName, u"");
  EXPECT_EQ(copy.SpineFilename, hero.SpineFilename);
  EXPECT_EQ(copy.DefaultSkin, u"red");
  EXPECT_EQ(copy.ParentBoneName, u"bone");
  EXPECT_EQ(copy.InputPanelField(), hero.InputPanelField());
  ASSERT_EQ(copy.LayerCount(), hero.LayerCount());
  EXPECT_EQ(copy.Layer(0).Name, u"unnamed");  // layers rebuilt by type only

  auto& walkHero = rig->Animation(0).Object(0);
  // With true as the second argument the keys come along. The source is the animation's object,
  // since the rig's own objects have layers without keys.
  TKinetraSpineObject withKeys;
  withKeys.Assign(walkHero, true);
  EXPECT_EQ(withKeys.Layer(0).KeyCount(), 1);

  TKinetraNullObject null;
  EXPECT_EQ(ErrorOf([&] { null.Assign(hero, true); }), "TKinetraObject.assign : missmatch object type.");
  TKinetraCameraObject cam;
  EXPECT_EQ(ErrorOf([&] { cam.Assign(hero, true); }), "TKinetraObject.assign : missmatch object type.");

  // Clear: subclass fields stay; with keeplayer the layers stay, emptied.
  withKeys.SpineFilename = hero.SpineFilename;
  // AddAnimation creates its objects by type alone, so these fields are filled in by hand to give
  // Clear something to keep or to empty.
  withKeys.InputPanelField() = hero.InputPanelField();
  withKeys.SettingField() = hero.SettingField();
  withKeys.ParentBoneName = u"bone";
  withKeys.Clear(true);
  EXPECT_EQ(withKeys.LayerCount(), hero.LayerCount());
  EXPECT_EQ(withKeys.Layer(0).KeyCount(), 0);
  EXPECT_EQ(withKeys.SpineFilename, hero.SpineFilename);
  // The input panel text survives Clear(true) although the setting text does not; only
  // Clear(false) empties it too.
  EXPECT_EQ(withKeys.InputPanelField(), hero.InputPanelField());
  EXPECT_TRUE(withKeys.SettingField().empty());
  EXPECT_EQ(withKeys.ParentBoneName, u"none");
  withKeys.Clear(false);
  EXPECT_EQ(withKeys.LayerCount(), 0);
  EXPECT_TRUE(withKeys.InputPanelField().empty());
}

// A new object counts as changed. Taking the undo data stores it and clears that state, and later
// edits to plain fields go unnoticed until Change is called, so code that edits an object must
// call it or undo will use old bytes.
TEST(RigObjects, UndoDataIsCachedUntilChanged) {
  TKinetraNullObject o;
  o.ImageFilename = u"a.png";
  EXPECT_TRUE(o.IsChanged());
  size_t size = o.ReserveUndoData().Size();
  EXPECT_FALSE(o.IsChanged());
  o.ImageFilename = u"a much longer name.png";
  EXPECT_EQ(o.ReserveUndoData().Size(), size);  // not marked: the cache stands
  o.Change();
  EXPECT_GT(o.ReserveUndoData().Size(), size);

  // Each image keeps its own validity: taking one never leaves the other stale.
  o.Name = u"renamed";
  o.Change();
  // UndoData is taken first on purpose. If both images shared one validity flag, this call would
  // clear it and ReserveUndoData would return the bytes stored before the rename.
  o.UndoData();
  TMemoryStream reserve;
  o.SaveReserveToBinary(reserve);
  EXPECT_EQ(o.ReserveUndoData().Bytes(), reserve.Bytes());
}

// The file name is resolved against the old folder and then expressed from the new one. For the
// first case skel/hero.json means /rigs/a/skel/hero.json, and from /rigs/b/ that is one level up
// and down into a.
TEST(RigObjects, ChangeBasePathRewritesRelativeToTheNewFolder) {
  struct Case {
    const char16_t *oldpath, *file, *newpath, *want;
  } cases[] = {
      {u"/rigs/a/", u"skel/hero.json", u"/rigs/b/", u"../a/skel/hero.json"},
      {u"/rigs/a/", u"hero.json", u"/rigs/a/", u"hero.json"},
      {u"/rigs/", u"a/hero.json", u"/rigs/a/deep/", u"../hero.json"},
      {u"/Rigs/A/", u"x.json", u"/rigs/a/", u"x.json"},  // folders compare ignoring case
      {u"C:\\rigs\\", u"x.json", u"D:\\other\\", u"C:/rigs/x.json"},  // another drive: absolute
      {u"/rigs/a/", u"../shared/x.json", u"/rigs/b/", u"../shared/x.json"},
  };
  for (const auto& c : cases) {
    TKinetraSpineObject s;
    s.SpineFilename = c.file;
    s.ChangeBasePath(c.oldpath, c.newpath);
    // Both sides are converted to UTF-8 so that a failure prints readable text.
    EXPECT_EQ(ToUtf8(s.SpineFilename), ToUtf8(c.want)) << ToUtf8(c.file);
  }
  TKinetraNullObject n;
  n.ImageFilename = u"i.png";
  n.ChangeBasePath(u"/x/", u"/y/");
  EXPECT_EQ(n.ImageFilename, u"../x/i.png");
}

TEST(RigAnimations, LoopFramesAndLooping) {
  TKinetraAnimation a;
  // The setters clamp to 0 through 65535 instead of raising an error.
  a.SetLoopBeginFrame(-5);
  a.SetLoopEndFrame(70000);
  EXPECT_EQ(a.LoopBeginFrame(), 0);
  EXPECT_EQ(a.LoopEndFrame(), 65535);

  a.LoopEnable = true;
  a.SetLoopBeginFrame(10);
  a.SetLoopEndFrame(20);
  // Frames at or past the end wrap by the loop length, here 10: 45 is 35 past the start, 35 leaves
  // 5 after whole loops, so the result is 15. The end itself maps to the start, and frames before
  // the start are not touched.
  struct {
    double in, out;
  } cases[] = {{19.5, 19.5}, {20, 10}, {25, 15}, {45, 15}, {5, 5}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(a.GetLoopedFrame(c.in), c.out) << c.in;
  // Start and end are now equal, a loop of length 0. There is nothing to wrap into, so the frame
  // comes back unchanged.
  a.SetLoopBeginFrame(20);
  EXPECT_EQ(a.GetLoopedFrame(33), 33);
  a.LoopEnable = false;
  a.SetLoopBeginFrame(0);
  EXPECT_EQ(a.GetLoopedFrame(33), 33);
}

TEST(RigAnimations, AssignAndCheckSameType) {
  auto rig = rigsamples::MakeRichRig();
  TKinetraAnimation& walk = rig->Animation(0);
  TKinetraAnimation copy;
  copy.Name = u"copy";
  copy.Assign(walk);
  EXPECT_EQ(copy.Name, u"copy");
  EXPECT_EQ(copy.PreviewBaseAnimation, u"");
  EXPECT_EQ(copy.LoopEndFrame(), 25);
  EXPECT_TRUE(copy.LoopEnable);
  EXPECT_EQ(copy.Object(0).Layer(5).KeyCount(), 1);
  EXPECT_TRUE(copy.CheckSameType(&walk));
  EXPECT_FALSE(copy.CheckSameType(nullptr));

  // The check runs one way: each object of the receiver needs a match in the argument, but extra
  // objects there do not matter. Swapping the two sides can change the answer.
  TKinetraAnimation shorter;
  shorter.Assign(walk);
  shorter.ObjectList().pop_back();
  EXPECT_TRUE(shorter.CheckSameType(&walk));
  EXPECT_FALSE(walk.CheckSameType(&shorter));  // the source lacks an object

  // The layer count stays the same and only one type changes, so the check has to compare layer
  // types as well as counts.
  copy.Object(0).LayerList()[3] = TKinetraLayer::CreateFromLayerType(anlState);
  EXPECT_FALSE(copy.CheckSameType(&walk));

  copy.Clear(true);
  EXPECT_EQ(copy.ObjectCount(), walk.ObjectCount());
  EXPECT_EQ(copy.Object(0).Layer(5).KeyCount(), 0);
  EXPECT_FALSE(copy.LoopEnable);
}

TEST(RigDocument, SearchStretchAndArea) {
  auto rig = rigsamples::MakeRichRig();
  // Animation names are matched ignoring case, and a missing name gives -1.
  EXPECT_EQ(rig->Search(u"IDLE"), 1);
  EXPECT_EQ(rig->Search(u"Walk"), 0);
  EXPECT_EQ(rig->Search(u"run"), -1);

  rig->StretchFramerate(24, 48);
  EXPECT_EQ(rig->Framerate(), 48);
  EXPECT_EQ(rig->Animation(0).Object(0).Layer(5).Key(0).Frame, 14);
  EXPECT_EQ(rig->Animation(0).LoopEndFrame(), 25);  // loop frames are not rescaled

  rig->Offset = Vector3{1, 2, 3};
  rig->Size = Vector3{10, 20, 30};
  // The corners span from Offset to Offset plus Size, so the far x is 1 + 10 = 11, the far y 2 +
  // 20 = 22 and the far z 3 + 30 = 33.
  auto c = rig->GetSizeArea();
  EXPECT_EQ(c[0].x, 1);
  EXPECT_EQ(c[2].x, 11);
  EXPECT_EQ(c[2].y, 22);
  EXPECT_EQ(c[3].x, 1);
  EXPECT_EQ(c[6].z, 33);
  EXPECT_EQ(c[4].y, 2);

  // Clear(true) drops only the animations here and keeps the objects and the frame rate.
  // Clear(false) also removes the objects and puts the rate back to 30.
  rig->Clear(true);
  EXPECT_EQ(rig->AnimationCount(), 0);
  EXPECT_EQ(rig->ObjectCount(), 3);
  EXPECT_EQ(rig->Framerate(), 48);
  rig->Clear(false);
  EXPECT_EQ(rig->ObjectCount(), 0);
  EXPECT_EQ(rig->Framerate(), 30);
  EXPECT_EQ(rig->Size.x, 0);
}

// The key pool, driven directly (under AddressSanitizer the keys themselves
// use plain new and delete). Work runs on threads of its own, whose batches
// go back to the slabs when they end, so the counts can be compared exactly.
TEST(RigKeyPool, BlocksAreDistinctFreedAcrossThreadsAndReused) {
  namespace pool = TKinetraKeyPool;
  // Keys from elsewhere in the program may already occupy the pool, so block counts are compared
  // with this starting point and not with zero.
  const auto before = pool::Stats();
  constexpr size_t kSize = 136;
  constexpr int kCount = 2 * pool::kSlabBytes / kSize + 1;  // at least one whole slab of their own
  std::vector<void*> blocks(kCount);
  std::thread([&] {
    for (int i = 0; i < kCount; ++i) {
      blocks[i] = pool::Allocate(kSize);
      // Fills the block with the low byte of its index. Neighbouring indices differ in that byte,
      // so overlapping neighbours would spoil each other's first or last byte, which are checked
      // below.
      std::memset(blocks[i], i & 0xFF, kSize);
    }
  }).join();
  EXPECT_EQ(pool::Stats().blocks, before.blocks + kCount);
  for (int i = 0; i < kCount; ++i) {
    auto* p = static_cast<unsigned char*>(blocks[i]);
    ASSERT_TRUE(p[0] == (i & 0xFF) && p[kSize - 1] == (i & 0xFF)) << "block " << i << " overlaps another";
  }
  // Freed on two other threads than the one that took them.
  std::thread a([&] { for (int i = 0; i < kCount; i += 2) pool::Release(blocks[i], kSize); });
  // One thread takes the even indices and the other the odd ones, so no block is released twice
  // and the vector is only read.
  std::thread b([&] { for (int i = 1; i < kCount; i += 2) pool::Release(blocks[i], kSize); });
  a.join();
  b.join();
  const auto freed = pool::Stats();
  EXPECT_EQ(freed.blocks, before.blocks);
  EXPECT_GT(freed.emptySlabs, before.emptySlabs);

  // A second round takes the kept slabs again instead of new memory.
  std::thread([&] {
    for (auto& p : blocks) p = pool::Allocate(kSize);
    for (auto* p : blocks) pool::Release(p, kSize);
  }).join();
  EXPECT_EQ(pool::Stats().slabs, freed.slabs);

  // The same size must go to both calls, because a block beyond kMaxBlock does not belong to a
  // slab.
  void* large = pool::Allocate(pool::kMaxBlock + 1);  // beyond the size classes: the heap's
  pool::Release(large, pool::kMaxBlock + 1);
  pool::Trim();
  const auto trimmed = pool::Stats();
  EXPECT_EQ(trimmed.emptySlabs, 0u);
  // The second round and the large block left the slab count alone, so Trim should remove exactly
  // the slabs that were empty in the earlier reading.
  EXPECT_EQ(trimmed.slabs, freed.slabs - freed.emptySlabs);
}

TEST(RigKeyPool, KeysMoveBetweenRigsAndThreadsAndDieOneByOne) {
  TKinetraLayer target(anlEvent);
  std::thread([&] {
    TKinetraLayer source(anlEvent);
    for (int f = 0; f < 300; ++f) {
      // Pushed straight into the list because AddKey stops at 255 keys and this test needs 300.
      source.KeyList().push_back(TKinetraKey::CreateKeyFromLayerType(anlEvent, f));
      static_cast<TKinetraEventKey&>(*source.KeyList().back()).ID = u"event number " + std::u16string(f % 7 + 1, u'x');
    }
    // Only ownership moves. The source layer is destroyed at the end of the thread with emptied
    // pointers in its list, while the keys live on in the target.
    for (auto& key : source.KeyList()) target.KeyList().push_back(std::move(key));
  }).join();
  ASSERT_EQ(target.KeyCount(), 300);
  for (int i = 0; i < 300; i += 3) target.DeleteKey(i);
  target.ExecuteDeleteKey();
  ASSERT_EQ(target.KeyCount(), 200);
  for (int i = 0; i < 200; ++i) {
    // Deleting each third key leaves frames 1, 2, 4, 5, 7 and so on, two per group of three. For i
    // = 3 this gives 3 / 2 * 3 + 1 + 1 = 5, and for the last, 199, it gives 299.
    int frame = i / 2 * 3 + 1 + i % 2;
    EXPECT_EQ(target.Key(i).Frame, frame);
    EXPECT_EQ(static_cast<TKinetraEventKey&>(target.Key(i)).ID, u"event number " + std::u16string(frame % 7 + 1, u'x'));
  }
}
