// Every edit is one undo step (one undo gives back the bytes before it, one
// redo the bytes after), a gesture is one step, an undo that cannot restore
// changes nothing, and the edits keep to what the rig file can hold.
#include "doc_fixture.h"
#include "uProjectEdit.h"

#include <functional>

using namespace doctest;

namespace {

// Two animations, a null object after the Spine one, keys at 0, 10 and 20 on
// the transform layer of the Spine object in animation 0 (selected, key 0).
void Rich(Doc& d) {
  d.Run("add object 0 null\nadd animation 0\nselect animation 0\nselect object 0\nselect layer 0\n"
        "add key 10\nadd key 20\nselect key 0\n");
}

void SetKeyPosition(TProjectFile& f, int key, Vector3 v) {
  TProjectEdit edit(f);
  static_cast<TKinetraTransformKey&>(*edit.Key(f.SelectLayer(), key)).Position = v;
}

TEST(EditSteps, EveryOperationIsOneStepThatUndoAndRedoReverse) {
  using Op = std::function<void(Doc&)>;
  const auto script = [](const char* lines) { return [lines](Doc& d) { d.Run(lines); }; };
  const Op none = [](Doc&) {};
  const struct Case {
    const char* name;
    Op setup, op;
  } cases[] = {
      {"add animation", none, script("add animation 0")},
      {"clone animation", none, script("clone animation 0")},
      {"delete animation", none, script("delete animation 1")},
      {"swap animation", none, script("swap animation 0 1")},
      {"clear all layers", none, script("clearlayers 0")},
      {"add object", none, [](Doc& d) { d.f.AddObject(0, anoCamera); }},
      {"clone object", none, script("clone object 0")},
      {"delete object", none, [](Doc& d) { d.f.DeleteObject(1); }},
      {"swap object", none, [](Doc& d) { d.f.SwapObject(0, 1); }},
      {"clear object", [](Doc& d) { TProjectEdit(d.f).ReserveObject()->Name = u"kit"; },
       [](Doc& d) { d.f.ClearObject(0); }},
      {"add layer", none, [](Doc& d) { d.f.AddLayer(0, anlEvent); }},
      {"delete layer", none, script("delete layer 1")},
      {"swap layer", none, script("swap layer 0 1")},
      {"move layer", none, script("move layer 0 1")},
      {"clear keys", none, script("clear keys")},
      {"reset keys", [](Doc& d) { SetKeyPosition(d.f, 0, {1, 2, 3}); }, script("reset keys")},
      {"add key copying its predecessor",
       [](Doc& d) {
         SetKeyPosition(d.f, 1, {4, 5, 6});
         d.f.SetSelectKey(1);
       },
       script("add key 11")},
      {"move keys", script("select key 1"), script("move keys 3")},
      {"slide keys", script("select key 1"), script("slide keys 3")},
      {"grid move", script("select key 1"), script("grid move 4")},
      {"delete keys", script("select key 1"), script("delete keys")},
      {"paste key",
       [](Doc& d) {
         SetKeyPosition(d.f, 0, {1, 2, 3});
         d.Run("copy key\nselect key 2\n");
       },
       script("paste key")},
      {"paste layer", script("copy layer\nclear keys"), script("paste layer")},
      {"paste all layers", script("copy layers\nclear keys"), script("paste layers")},
      {"paste animation", script("copy animation\nselect animation 1"), script("paste animation")},
      {"object file", none, script("file kit.json")},
      {"input definitions", [](Doc& d) { d.f.GetObjectInstance(0)->InputName[0] = u"walk"; },
       [](Doc& d) { d.f.SaveInputValueToObject(0); }},
  };
  for (const Case& c : cases) {
    Doc d;
    Rich(d);
    c.setup(d);
    const auto before = RigBytes(d.f);
    const int step = d.f.UndoData()._Index();
    c.op(d);
    const auto after = RigBytes(d.f);
    ASSERT_NE(after, before) << c.name;
    EXPECT_EQ(d.f.UndoData()._Index(), step + 1) << c.name;
    EXPECT_TRUE(d.f.Changed()) << c.name;
    d.f.ExecuteUndo();
    EXPECT_EQ(RigBytes(d.f), before) << c.name;
    d.f.ExecuteRedo();
    EXPECT_EQ(RigBytes(d.f), after) << c.name;
    EXPECT_TRUE(Parallel(d.f.Anim())) << c.name;
  }
}

TEST(EditSteps, AGestureIsOneStepTakenWhenItEnds) {
  Doc d;
  Rich(d);
  d.Run("select key 1");
  const auto start = RigBytes(d.f);
  const int step = d.f.UndoData()._Index();
  const int gesture = 0;
  for (int i = 0; i < 3; ++i) {
    TProjectEdit edit(d.f, &gesture);
    d.f.MoveKey(1);
  }
  EXPECT_EQ(d.f.UndoData()._Index(), step);  // still under way
  d.f.EndGesture();
  EXPECT_EQ(d.f.UndoData()._Index(), step + 1);
  EXPECT_EQ(d.Frames(), (std::vector<int>{0, 13, 20}));
  const auto dragged = RigBytes(d.f);

  // Another edit ends it first; an undo ends it before stepping back.
  {
    TProjectEdit edit(d.f, &gesture);
    d.f.MoveKey(1);
  }
  d.f.MoveKey(1);
  EXPECT_EQ(d.f.UndoData()._Index(), step + 3);
  {
    TProjectEdit edit(d.f, &gesture);
    d.f.MoveKey(1);
  }
  d.f.ExecuteUndo();
  EXPECT_EQ(d.Frames(), (std::vector<int>{0, 15, 20}));
  d.f.ExecuteUndo();
  d.f.ExecuteUndo();
  EXPECT_EQ(RigBytes(d.f), dragged);
  d.f.ExecuteUndo();
  EXPECT_EQ(RigBytes(d.f), start);

  // A gesture that ends where it began is no step.
  const int at = d.f.UndoData()._Index();
  for (int move : {2, -2}) {
    TProjectEdit edit(d.f, &gesture);
    d.f.MoveKey(move);
  }
  d.f.EndGesture();
  EXPECT_EQ(d.f.UndoData()._Index(), at);
}

TEST(EditSteps, KeysNeverLeaveTheirRangeNorPassANeighbour) {
  Doc d;
  // Keys 0, 9, 18: the middle one onto the first's frame, then the first
  // forward into a room of no frames.
  EXPECT_EQ(d.Run("select layer 0\nclear keys\nadd key 0\nadd key 9\nadd key 18\n"
                  "select key 1\nmove keys -9\nselect key 0\nmove keys 1\nframes\n"),
            "frames 0 0 18\n");
  // Three keys on one frame: the middle one has nowhere to go.
  EXPECT_EQ(d.Run("clear keys\nadd key 36\nadd key 37\nadd key 38\nselect key 1\nmove keys -1\n"
                  "select key 2\nmove keys -2\nselect key 1\nmove keys 3\nmove keys -3\nframes\n"),
            "frames 36 36 36\n");
  ScratchDir dir;
  d.Run("save " + dir / "r.kinetra" + "\n");
  EXPECT_TRUE(d.host.boxes.empty());
}

TEST(EditSteps, AnUndoThatCannotRestoreLeavesTheRigAndIsReported) {
  Doc d;
  Rich(d);
  // A state the reader refuses, reached around the edits' own bounds, then a readable one.
  for (int frame : {-1, 5}) {
    TProjectEdit edit(d.f);
    edit.CurrentKey()->Frame = frame;
  }
  const auto now = RigBytes(d.f);
  const int step = d.f.UndoData()._Index();
  d.f.ExecuteUndo();
  EXPECT_EQ(d.f.UndoData()._Index(), step);
  EXPECT_EQ(RigBytes(d.f), now);
  EXPECT_TRUE(Parallel(d.f.Anim()));
  ASSERT_EQ(d.host.boxes.size(), 1u);
  EXPECT_EQ(d.host.boxes[0], "LoadUndoData : Animationset data is broken.");

  // And a rig whose animation lost an object is never written.
  ScratchDir dir;
  d.f.SetFilename(FromUtf8(dir / "r.kinetra"));
  d.f.Anim().Animation(1).ObjectList().pop_back();
  EXPECT_FALSE(d.f.SaveToBinary());
  EXPECT_FALSE(std::filesystem::exists(dir / "r.kinetra"));
  EXPECT_NE(d.host.boxes.back().find("miss match object count"), std::string::npos);
}

// 255 of each is what the rig file holds; an index past any list appends.
TEST(EditSteps, ListsStopAtWhatTheRigFileHolds) {
  {
    Doc d;
    d.Run("add object 2147483647 null\n");
    ASSERT_EQ(d.f.Anim().ObjectCount(), 2);
    EXPECT_EQ(d.f.Anim().Object(1).GetObjectType(), anoNull);
  }
  constexpr int kFull = TKinetra::kMaxItems;
  const struct Case {
    const char* name;
    std::function<int(TProjectFile&)> add;  // adds one, gives the new count
    const char* more;
  } cases[] = {
      {"objects", [](TProjectFile& f) { f.AddObject(f.Anim().ObjectCount(), anoNull); return f.Anim().ObjectCount(); },
       "add object 0 null\nclone object 0\n"},
      {"animations", [](TProjectFile& f) { f.AddAnimation(0); return f.Anim().AnimationCount(); },
       "add animation 0\nclone animation 0\n"},
      {"layers", [](TProjectFile& f) { f.AddLayer(0, anlState); return f.CurrentReserveObject()->LayerCount(); },
       "add layer 0 anlEvent\n"},
  };
  for (const Case& c : cases) {
    Doc d;
    while (c.add(d.f) < kFull) {
    }
    const auto full = RigBytes(d.f);
    d.Run(c.more);
    EXPECT_EQ(RigBytes(d.f), full) << c.name;
    ScratchDir dir;
    d.Run("save " + dir / "r.kinetra" + "\n");
    EXPECT_TRUE(d.host.boxes.empty()) << c.name;
  }
}

}  // namespace
