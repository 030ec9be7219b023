// The timeline's mouse rules without a window: what a press starts, the
// dead zone and the drag of a key as one undo step, the grid on release, and
// the Ctrl and Ctrl+Shift multi-selections.
#include "doc_fixture.h"
#include "uProjectEdit.h"
#include "uTimelineGesture.h"

using namespace doctest;

namespace {

const TTimelineGeometry kView{0, 0, 100, 800};
int X(int frame) { return kView.FrameToX(frame) + 2; }
int Y(int layer) { return TTimelineGeometry::HeaderHeight + layer * TTimelineGeometry::RowHeight + 10; }

// Keys at 0, 10 and 20 on two transform layers.
void Keys(Doc& d) {
  d.Run("select layer 0\nadd key 10\nadd key 20\nadd layer 0 transform\nselect layer 1\n"
        "add key 0\nadd key 10\nadd key 20\n");
}

TEST(TimelineGesture, APressStartsTheModeOfItsButtonAndKeys) {
  const struct Case {
    const char* name;
    TTimelineButton button;
    unsigned mods;
    int y;
    TTimelineEditMode mode;
  } cases[] = {
      {"left", tbLeft, 0, Y(0), teMove},
      {"ctrl", tbLeft, tmCtrl, Y(0), teMultiSelect},
      {"header", tbLeft, tmCtrl, 5, teTime},
      {"right", tbRight, 0, Y(0), teView},
      {"alt alone pans", tbLeft, tmAlt, Y(0), teView},
      {"alt with shift moves", tbLeft, tmAlt | tmShift, Y(0), teMove},
      {"middle", tbOther, 0, Y(0), teNone},
  };
  for (const Case& c : cases) {
    Doc d;
    TTimelineGesture g;
    EXPECT_EQ(g.Press(d.f, kView, c.button, c.mods, X(0), c.y), c.mode) << c.name;
  }
  Doc d;
  d.f.SetPreviewMode(pmTest);
  TTimelineGesture g;
  EXPECT_EQ(g.Press(d.f, kView, tbLeft, 0, X(0), Y(0)), teView);
}

TEST(TimelineGesture, AKeyDragIsOneUndoStepAndSnapsOnRelease) {
  Doc d;
  Keys(d);
  const auto start = RigBytes(d.f);
  const int step = d.f.UndoData()._Index();
  TTimelineGesture g;
  ASSERT_EQ(g.Press(d.f, kView, tbLeft, 0, X(10), Y(0)), teMove);
  EXPECT_EQ(d.f.SelectLayer(), 0);
  EXPECT_EQ(d.f.SelectKey(), 1);
  int scroll = 0;
  EXPECT_FALSE(g.Drag(d.f, kView, 0, X(10) + 5, scroll));  // inside the dead zone
  EXPECT_EQ(d.Frames(), (std::vector<int>{0, 10, 20}));
  EXPECT_TRUE(g.Drag(d.f, kView, 0, X(12), scroll));
  EXPECT_EQ(d.Frames(), (std::vector<int>{0, 12, 22}));  // slides the later keys too
  EXPECT_TRUE(g.Drag(d.f, kView, tmAlt, X(13), scroll));
  EXPECT_EQ(d.Frames(), (std::vector<int>{0, 13, 22}));  // Alt: between its neighbours
  EXPECT_EQ(d.f.UndoData()._Index(), step);
  EXPECT_EQ(g.Release(d.f, tmShift | tmAlt, 5), teMove);
  EXPECT_EQ(d.Frames(), (std::vector<int>{0, 15, 22}));
  EXPECT_EQ(d.f.UndoData()._Index(), step + 1);
  d.f.ExecuteUndo();
  EXPECT_EQ(RigBytes(d.f), start);

  // A pan scrolls by the frames the mouse went, and changes nothing.
  ASSERT_EQ(g.Press(d.f, kView, tbRight, 0, X(10), Y(0)), teView);
  EXPECT_TRUE(g.Drag(d.f, kView, 0, X(4), scroll));
  EXPECT_EQ(scroll, 6);
  EXPECT_EQ(g.Release(d.f, 0, 5), teView);
  EXPECT_EQ(RigBytes(d.f), start);
}

TEST(TimelineGesture, CtrlTogglesKeysAndCtrlShiftSelectsARectangle) {
  Doc d;
  Keys(d);
  TTimelineGesture g;
  g.Press(d.f, kView, tbLeft, 0, X(0), Y(0));
  g.Press(d.f, kView, tbLeft, tmCtrl, X(10), Y(0));
  EXPECT_EQ(d.f.MultiKeyCount(), 2);
  g.Press(d.f, kView, tbLeft, tmCtrl, X(10), Y(0));  // held: leaves again
  EXPECT_EQ(d.f.MultiKeyCount(), 1);
  EXPECT_EQ(d.f.SelectKey(), 0);
  g.Press(d.f, kView, tbLeft, tmCtrl | tmShift, X(20), Y(1));
  EXPECT_EQ(d.f.MultiKeyCount(), 6);  // keys 0 to 2 of both layers
  EXPECT_EQ(d.f.SelectLayer(), 1);
  EXPECT_EQ(d.f.SelectKey(), 2);
}

}  // namespace

TEST(TimelineGesture, PlaybackKeysStepTheFrameCursor) {
  Doc d;
  // Keys at 0, 10 and 20 on layer 0; a key at 35 on another layer sets the end without a loop.
  d.Run("select layer 0\nadd key 10\nadd key 20\nadd layer 0 transform\nselect layer 1\nadd key 35\nselect layer 0\n");
  const struct Case {
    int from;
    TFrameStep step;
    int to;
  } cases[] = {
      {5, fsBack, 4},      {0, fsBack, 0},       {5, fsForward, 6},       {5, fsBack10, 0},
      {5, fsForward10, 15}, {TProjectFile::kLastFrame, fsForward, TProjectFile::kLastFrame},
      {12, fsFirst, 0},    {12, fsLast, 35},     {12, fsPrevKey, 10},     {10, fsPrevKey, 0},
      {0, fsPrevKey, 0},   {12, fsNextKey, 20},  {20, fsNextKey, 20},     {-3, fsNextKey, 0},
  };
  for (const Case& c : cases) {
    d.f.SetSelectFrame(c.from);
    EXPECT_EQ(SteppedFrame(d.f, c.step), c.to) << c.from << " step " << int(c.step);
  }
  // A looping animation's ends are its loop's.
  {
    TProjectEdit edit(d.f);
    TKinetraAnimation& a = *edit.Animation();
    a.LoopEnable = true;
    a.SetLoopBeginFrame(4);
    a.SetLoopEndFrame(30);
  }
  d.f.SetSelectFrame(12);
  EXPECT_EQ(SteppedFrame(d.f, fsFirst), 4);
  EXPECT_EQ(SteppedFrame(d.f, fsLast), 30);
}
