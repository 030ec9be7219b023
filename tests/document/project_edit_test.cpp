// The document's selection, structure and key edits, clipboard and undo.
#include "doc_fixture.h"
#include "uProjectScript.h"

#include <random>
#include <sstream>

using namespace doctest;

namespace {

// Edits documents through direct calls and through scripts, and checks both what an edit changes
// and what it must leave alone. Parallel checks that the animations still match the rig's objects,
// and RigBytes turns a document into bytes, so that a refused paste or a full undo can be compared
// with the state before it. Direct edits of objects, keys and selection come first, then
// clipboard, undo and script errors. Each test builds its own Doc, so none depends on another
// having run.
TEST(ProjectFile, ClearMakesTheStartingDocument) {
  Doc d;
  TKinetra& rig = d.f.Anim();
  ASSERT_EQ(rig.ObjectCount(), 1);
  EXPECT_EQ(rig.Object(0).GetObjectType(), anoSpine);
  ASSERT_EQ(rig.AnimationCount(), 1);
  const TKinetraObject& o = rig.Animation(0).Object(0);
  ASSERT_EQ(o.LayerCount(), 2);
  EXPECT_EQ(o.Layer(0).GetLayerType(), anlTransform);
  EXPECT_EQ(o.Layer(1).GetLayerType(), anlAnimBlend1);
  EXPECT_EQ(o.Layer(0).KeyCount(), 1);
  EXPECT_EQ(o.Layer(1).KeyCount(), 1);
  EXPECT_EQ(d.Run("print\n"), "animations 1 objects 1 selection 0 0 0 0 undo 0/0 changed 0\n");
  EXPECT_NE(d.f.GetObjectInstance(0), nullptr);
  EXPECT_EQ(d.host.Count("project.clear"), 1);
}

TEST(ProjectFile, ObjectEditsKeepParentIndexes) {
  Doc d;
  TKinetra& rig = d.f.Anim();
  d.f.AddObject(0, anoNull);
  d.f.AddObject(1, anoNull);
  rig.Object(0).ParentObjectIndex = 2;
  rig.Object(1).ParentObjectIndex = -1;
  // The insertion moves the old object 2 to index 3, so the link to it must become 3 as well. The
  // -1 means no parent and must not be shifted.
  d.f.AddObject(1, anoNull);
  EXPECT_EQ(rig.Object(0).ParentObjectIndex, 3);
  EXPECT_EQ(rig.Object(1).ParentObjectIndex, -1);
  rig.Object(3).ParentObjectIndex = 1;
  // Object 0's parent moves down from 3 to 2. The object that was 3 had the deleted one as its
  // parent, so it ends without a parent, at index 2.
  d.f.DeleteObject(1);
  EXPECT_EQ(rig.Object(0).ParentObjectIndex, 2);
  EXPECT_EQ(rig.Object(2).ParentObjectIndex, -1);
  EXPECT_TRUE(Parallel(rig));
  EXPECT_EQ(d.host.Count("project.addobject : 1 : null"), 2);
}

TEST(ProjectFile, KeyEditsFollowTheirBounds) {
  Doc d;
  d.f.SetSelectLayer(0);
  d.f.ClearLayerKeys();
  for (int fr : {10, 11, 12}) d.f.Addkey(fr, false);
  // Frame 10 is taken, so a plain add is refused with -1. With true the key goes to the next free
  // frame: 10, 11 and 12 are occupied, so it lands on 13, as key 3.
  EXPECT_EQ(d.f.Addkey(10, false), -1);
  EXPECT_EQ(d.f.Addkey(10, true), 3);
  EXPECT_EQ(d.Frames(), (std::vector<int>{10, 11, 12, 13}));

  d.f.ClearLayerKeys();
  for (int fr : {0, 10, 20}) d.f.Addkey(fr, false);
  // Key 1 sits between keys at 0 and 20. Moving down it may reach its neighbour's frame 0, but
  // moving up it stops at 19, one short of the next key. A grid move rounds to the nearest
  // multiple: with 5, 12 goes to 10 and 13 to 15.
  struct Case {
    const char* op;
    int arg, from, to;
  } cases[] = {{"move", -100, 10, 0}, {"move", 100, 10, 19}, {"grid move", 5, 12, 10}, {"grid move", 5, 13, 15},
               {"slide", -100, 10, 0}};
  for (const Case& c : cases) {
    // The frame is written directly, so a case does not start from where the one before it ended.
    d.f.CurrentLayer()->Key(1).Frame = c.from;
    d.f.SetSelectKey(1);
    const std::string op = c.op;
    if (op == "move") d.f.MoveKey(c.arg);
    if (op == "slide") d.f.SlideKey(c.arg);
    if (op == "grid move") d.f.GridMoveKey(c.arg);
    EXPECT_EQ(d.f.CurrentLayer()->Key(1).Frame, c.to) << c.op << ' ' << c.arg << " from " << c.from;
  }
  d.f.CurrentLayer()->Key(1).Frame = 10;
  d.f.CurrentLayer()->Key(2).Frame = 20;
  d.f.SetSelectKey(1);
  // A slide carries the later keys along: 10 and 20 become 15 and 25, while key 0 stays.
  d.f.SlideKey(5);
  EXPECT_EQ(d.Frames(), (std::vector<int>{0, 15, 25}));
  // Both keys stop at the highest frame, 16777215, so the gap of 10 between them is lost.
  d.f.SlideKey(1 << 30);
  EXPECT_EQ(d.Frames(), (std::vector<int>{0, 16777215, 16777215}));
}

TEST(ProjectFile, SelectionIsClampedAndMultiSelectionKeepsOneLayerType) {
  Doc d;
  d.f.SetSelectLayer(0);
  d.f.ClearLayerKeys();
  // With no keys in the layer, a selection below the range ends at -1, which means no key.
  d.f.SetSelectKey(-2);
  EXPECT_EQ(d.f.SelectKey(), -1);
  d.f.Addkey(0, false);
  d.f.Addkey(5, false);
  d.f.AddLayer(1, anlEvent);
  d.f.SetSelectLayer(2);
  d.f.Addkey(3, false);
  d.f.SetSelectLayer(0);
  d.f.SetSelectKey(0);
  d.f.SetMultiSelectMode(true);
  // In multi-select mode this adds key 1 to key 0 instead of replacing it.
  d.f.SetSelectKey(1);
  EXPECT_EQ(d.f.MultiKeyCount(), 2);
  d.f.AddMultiSelect(2, 0);  // an event key among transform keys
  // Mixing layer types drops the group back to the current key alone, which is key 1 of layer 0.
  EXPECT_EQ(d.f.MultiKeyCount(), 1);
  EXPECT_EQ(d.f.MultiKey(0).Layer, 0);
  EXPECT_EQ(d.f.MultiKey(0).Key, 1);
  // Test mode has no current key and refuses new ones, even on a free frame.
  d.f.SetPreviewMode(pmTest);
  EXPECT_EQ(d.f.CurrentKey(), nullptr);
  EXPECT_EQ(d.f.Addkey(50, false), -1);
}

TEST(ProjectFile, FiredEventsLiveTheirTime) {
  Doc d;
  d.f.AddLayer(1, anlEvent);
  d.f.SetSelectLayer(2);
  d.f.Addkey(0, false);
  static_cast<TKinetraEventKey&>(*d.f.CurrentKey()).ID = u"hello";
  d.f.CurrentObject()->Change();
  d.f.AnimState().EntryTrack(4, 0, true);
  d.f.AnimState().Update(1.0 / 30);
  ASSERT_EQ(d.f.EventList().size(), 1u);
  EXPECT_EQ(d.f.EventList()[0].ID, u"hello");
  EXPECT_FLOAT_EQ(d.f.EventList()[0].life, 2.0f);
  // The event starts with 2 seconds: 1.5 leaves 0.5, so it stays, and the next 0.6 uses that up
  // and removes it.
  d.f.Update(1.5f);
  EXPECT_EQ(d.f.EventList().size(), 1u);
  d.f.Update(0.6f);
  EXPECT_TRUE(d.f.EventList().empty());
}

TEST(Project, PasteKeepsAnimationsAndObjectsParallel) {
  Doc d;
  d.Run(
      "add object 0 null\n"
      "select object 1\n"
      "add layer 0 anlEvent\n"
      "add key 7\n"
      "copy layers\n"
      "copy animation\n"
      "add animation 0\n"
      "select animation 1\n"
      "paste animation\n"
      "paste layers\n"
      "select object 0\n"
      "paste layers\n");
  TKinetra& rig = d.f.Anim();
  EXPECT_TRUE(Parallel(rig));
  // One animation was there and one was added. The paste fills the selected animation, so the
  // count stays at 2.
  ASSERT_EQ(rig.AnimationCount(), 2);
  ASSERT_EQ(rig.Animation(1).Object(1).LayerCount(), 1);
  EXPECT_EQ(rig.Animation(1).Object(1).Layer(0).KeyCount(), 1);
  // A copy whose structure no longer matches is refused and changes nothing.
  d.Run("copy animation\nadd layer 0 anlState\n");
  // The copy was taken before the anlState layer was added, so it lacks that layer and no longer
  // fits.
  const auto before = RigBytes(d.f);
  EXPECT_FALSE(d.project.PasteAnimationset());
  EXPECT_EQ(RigBytes(d.f), before);
  EXPECT_TRUE(Parallel(rig));
}

// Any edit sequence undone to its start saves the start's bytes, and redone
// to its end the end's bytes.
TEST(Project, RandomEditsUndoToTheStartAndRedoToTheEnd) {
  const char* ops[] = {"add animation {a}",     "clone animation {a}",   "delete animation {a}",
                       "swap animation {a} {b}", "clearlayers {a}",       "add object {a} null",
                       "add object {a} camera",  "clone object {a}",      "delete object {a}",
                       "swap object {a} {b}",    "add layer {a} anlEvent", "add layer {a} transform", "add layer {a} anlCollision",
                       "delete layer {a}",       "swap layer {a} {b}",    "move layer {a} {b}",
                       "clear keys",             "add key {f}",           "move keys {d}",
                       "slide keys {d}",         "delete keys",           "copy key",
                       "paste key",              "copy layer",            "paste layer",
                       "copy layers",            "paste layers",          "copy animation",
                       "paste animation",        "select animation {a}",  "select object {a}",
                       "select layer {a}",       "select key {a}"};
  // The seed is fixed and mt19937's sequence is set by the C++ standard, so a failing script comes
  // out the same on every run.
  std::mt19937 rng(1234);
  for (int round = 0; round < 6; ++round) {
    Doc d;
    // Sixty edits a round stay far below 1000 steps, so the starting state is not pushed out of
    // the history.
    d.f.UndoData().SetLimit(1000);
    const auto start = RigBytes(d.f);
    std::string script;
    for (int i = 0; i < 60; ++i) {
      std::string op = ops[rng() % std::size(ops)];
      auto put = [&](const std::string& k, int v) {
        // Replaces every occurrence of the placeholder; it ends because the digits put in never
        // contain the placeholder again.
        for (size_t p; (p = op.find(k)) != std::string::npos;) op.replace(p, k.size(), std::to_string(v));
      };
      // Gives -1 to 3, so indexes below and beyond the existing items turn up too, and refused
      // edits are part of the sequence.
      put("{a}", int(rng() % 5) - 1);
      put("{b}", int(rng() % 5) - 1);
      put("{f}", int(rng() % 40));
      put("{d}", int(rng() % 21) - 10);
      script += op + "\n";
    }
    d.Run(script);
    ASSERT_TRUE(Parallel(d.f.Anim())) << script;
    // Taken before the undo loop walks the index down to 0, since redoing to the last step has to
    // give these bytes again.
    const auto end = RigBytes(d.f);
    while (d.f.UndoData()._Index() > 0) d.f.ExecuteUndo();
    EXPECT_EQ(RigBytes(d.f), start) << script;
    while (d.f.UndoData()._Index() < d.f.UndoData().Count() - 1) d.f.ExecuteRedo();
    EXPECT_EQ(RigBytes(d.f), end) << script;
  }
}

TEST(Project, AOneKeyEditAddsOnlyTheChangedAnimationToThePool) {
  Doc d;
  for (int i = 0; i < 4; ++i) d.f.AddAnimation(0);
  d.f.SetSelectAnimation(2);
  // Counted with five animations in place, so storing the unchanged ones again would raise the
  // counter by more than one.
  const int blocks = d.project.Pool().Counter();
  d.f.SetSelectLayer(0);
  d.f.InsertKey(30);
  EXPECT_EQ(d.project.Pool().Counter(), blocks + 1);
  d.f.ExecuteUndo();
  d.f.ExecuteRedo();
  // Undo and redo go back to states already held in the pool, so neither adds a block.
  EXPECT_EQ(d.project.Pool().Counter(), blocks + 1);
}

TEST(ProjectScript, BadLinesStopWithTheirNumber) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {{"print\nfrobnicate\n", "t:2: unknown command: frobnicate"},
               {"add object 0 lamp\n", "t:1: unknown object type: lamp (spine, null or camera)"},
               {"add layer 0 anlNothing\n", "t:1: unknown layer type: anlNothing"},
               {"select key x\n", "t:1: not an integer: x"},
               {"undo 3\n", "t:1: undo: 0 word(s) expected after it, 1 given"}};
  for (const Case& c : cases) {
    Doc d;
    std::istringstream in(c.script);
    std::ostringstream out, err;
    EXPECT_EQ(RunProjectScript(d.project, in, "t", out, err), 2);
    EXPECT_EQ(err.str(), std::string(c.message) + "\n");
  }
  Doc d;  // refused operations do nothing and the script goes on
  // Layer 99 is clamped to the last layer, hence the 1 in the selection, while the refused delete
  // and swap leave the counts and the undo index as they were.
  EXPECT_EQ(d.Run("delete animation 9\nswap object 0 5\nselect layer 99\nprint\n"),
            "animations 1 objects 1 selection 0 0 1 0 undo 0/0 changed 0\n");
}

}  // namespace
