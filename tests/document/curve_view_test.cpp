// The curve view without a window: each segment follows its key's easing and
// spline, the fields a layer's keys carry, hitting key points, and the drag in
// time and value as one undo step that keeps a key between its neighbours.
#include "KinetraEasing.h"
#include "doc_fixture.h"
#include "uCurveView.h"
#include "uPreviewEngine.h"
#include "uProjectEdit.h"

#include <cmath>

using namespace doctest;

namespace {

// Keys at 0, 10 and 20 on the transform layer, position x 0, 100 and 40.
void Keys(Doc& d) {
  d.Run("select layer 0\nadd key 10\nadd key 20\n");
  TProjectEdit edit(d.f);
  const float xs[] = {0, 100, 40};
  for (int k = 0; k < 3; ++k) static_cast<TKinetraKeyHasTransform*>(edit.Key(0, k))->Position.x = xs[k];
}

TKinetraKeyHasTransform& TKey(Doc& d, int k) {
  return *static_cast<TKinetraKeyHasTransform*>(d.f.GetKeyFromIndex(0, k));
}

TCurveGeometry View(const TKinetraLayer& layer) {
  TCurveGeometry g;
  g.time = {0, 0, 100, 800};
  g.height = 200;
  TCurveView::FitRange(layer, {cfPositionX}, g.low, g.high);
  return g;
}

}  // namespace

TEST(CurveView, SegmentsFollowTheirKeysEasingAndSpline) {
  Doc d;
  Keys(d);
  const TKinetraLayer& layer = *d.f.CurrentLayer();
  EXPECT_EQ(TCurveView::ValueAt(layer, cfPositionX, 5), 50.0f);  // linear by default
  EXPECT_EQ(TCurveView::ValueAt(layer, cfPositionX, -3), 0.0f);  // held before the first key
  EXPECT_EQ(TCurveView::ValueAt(layer, cfPositionX, 99), 40.0f); // and after the last

  const struct Case {
    EasingMode mode;
    SplineKind spline;
  } cases[] = {{0, 0}, {2, 0}, {10, 0}, {25, 0}, {1, 2}, {3, 3}};
  for (const Case& c : cases) {
    {
      TProjectEdit edit(d.f);
      auto* k = static_cast<TKinetraKeyHasTransform*>(edit.Key(0, 0));
      k->TransformEasing = c.mode;
      k->TransformPower = 1.5f;
      k->TransSpline = c.spline;
    }
    const float u = TKinetraMisc::EasingFloat(c.mode, 0, 1, 0.3f, 1.5f);
    // Before key 0 the neighbour is the layer's previous key.
    const float want =
        TKinetraMisc::SplineFloat(c.spline, TCurveView::Value(layer.PrevKey(), cfPositionX), 0, 100, 40, u, 1.0f);
    EXPECT_EQ(TCurveView::ValueAt(layer, cfPositionX, 3), want) << int(c.mode) << "/" << int(c.spline);
  }

  // The line has a point on each key and one just before it, so a step stands upright.
  const auto line = TCurveView::Sample(layer, cfPositionX, 0, 20, 4);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.front().Frame, 0);
  EXPECT_EQ(line.back().Frame, 20);
  bool atKey = false;
  for (size_t i = 1; i < line.size(); ++i) {
    EXPECT_LT(line[i - 1].Frame, line[i].Frame);
    if (line[i].Frame == 10) {
      atKey = true;
      EXPECT_EQ(line[i].Value, 100.0f);
      EXPECT_NEAR(line[i - 1].Frame, 10, 0.01);
    }
  }
  EXPECT_TRUE(atKey);
}

TEST(CurveView, EachLayerShowsTheFieldsItsKeysCarry) {
  Doc d;
  d.Run("add layer 0 anim4\nadd layer 0 seek1\n");
  const TKinetraObject& o = *d.f.CurrentObject();
  auto fields = [&](LayerType type) {
    for (const auto& l : o.LayerList())
      if (l->GetLayerType() == type) return TCurveView::Fields(*l);
    return std::vector<TCurveField>{};
  };
  EXPECT_EQ(fields(anlTransform),
            (std::vector<TCurveField>{cfPositionX, cfPositionY, cfPositionZ, cfScaleX, cfScaleY, cfScaleZ, cfRotateX,
                                      cfRotateY, cfRotateZ, cfAlpha}));
  EXPECT_EQ(fields(anlAnimBlend4), (std::vector<TCurveField>{cfBlendX, cfBlendY}));
  EXPECT_EQ(fields(anlSeekBlend1), (std::vector<TCurveField>{cfSeekX, cfSeekY}));
}

TEST(CurveView, HittingAKeyPointPicksTheNearestOfTheShownFields) {
  Doc d;
  Keys(d);
  const TKinetraLayer& layer = *d.f.CurrentLayer();
  TCurveGeometry g = View(layer);
  const int x = g.time.FrameToX(10), y = g.ValueToY(100);
  TCurveHit hit;
  ASSERT_TRUE(TCurveView::HitTest(layer, g, {cfPositionY, cfPositionX}, x + 2, y - 2, hit));
  EXPECT_EQ(hit.Key, 1);
  EXPECT_EQ(hit.Field, cfPositionX);
  EXPECT_FALSE(TCurveView::HitTest(layer, g, {cfPositionX}, x + TCurveView::kReach + 1, y, hit));
  EXPECT_FALSE(TCurveView::HitTest(layer, g, {cfPositionY}, x, y, hit));  // that field lies elsewhere
}

TEST(CurveView, ADragMovesTimeAndValueAsOneUndoStepBetweenTheNeighbours) {
  Doc d;
  Keys(d);
  const auto start = RigBytes(d.f);
  const int step = d.f.UndoData()._Index();
  TCurveGeometry g = View(*d.f.CurrentLayer());
  const int x = g.time.FrameToX(10), y = g.ValueToY(100);
  TCurveView view;
  ASSERT_TRUE(view.Press(d.f, g, {cfPositionX}, 0, x, y));
  EXPECT_EQ(d.f.SelectKey(), 1);
  EXPECT_FALSE(view.Drag(d.f, 0, x + 3, y + 3));  // inside the dead zone
  EXPECT_EQ(RigBytes(d.f), start);

  const double valuePerPixel = (g.high - g.low) / g.height;
  ASSERT_TRUE(view.Drag(d.f, 0, g.time.FrameToX(13), y + 20));
  EXPECT_EQ(d.Frames(), (std::vector<int>{0, 13, 20}));
  EXPECT_NEAR(TKey(d, 1).Position.x, 100 - 20 * valuePerPixel, 1e-3);
  // Far past the next key it stops one frame short; far before the first it stops one after.
  view.Drag(d.f, 0, g.time.FrameToX(500), y);
  EXPECT_EQ(d.Frames(), (std::vector<int>{0, 19, 20}));
  view.Drag(d.f, 0, g.time.FrameToX(-500), y);
  EXPECT_EQ(d.Frames(), (std::vector<int>{0, 0, 20}));
  EXPECT_NEAR(TKey(d, 1).Position.x, 100, 1e-3);  // back on the press's height
  // Shift keeps to the axis the mouse went further along.
  view.Drag(d.f, tmShift, g.time.FrameToX(12), y + 4);
  EXPECT_EQ(d.Frames(), (std::vector<int>{0, 12, 20}));
  EXPECT_NEAR(TKey(d, 1).Position.x, 100, 1e-3);
  EXPECT_EQ(d.f.UndoData()._Index(), step);
  view.Release(d.f);
  EXPECT_EQ(d.f.UndoData()._Index(), step + 1);
  d.f.ExecuteUndo();
  EXPECT_EQ(RigBytes(d.f), start);
}

TEST(CurveView, CtrlGathersKeysThatThenMoveInValueTogether) {
  Doc d;
  Keys(d);
  TCurveGeometry g = View(*d.f.CurrentLayer());
  auto at = [&](int k) { return std::pair{g.time.FrameToX(d.Frames()[size_t(k)]), g.ValueToY(TKey(d, k).Position.x)}; };
  TCurveView view;
  auto [x0, y0] = at(0);
  ASSERT_TRUE(view.Press(d.f, g, {cfPositionX}, 0, x0, y0));
  view.Release(d.f);
  auto [x2, y2] = at(2);
  ASSERT_TRUE(view.Press(d.f, g, {cfPositionX}, tmCtrl, x2, y2));
  EXPECT_EQ(d.f.MultiKeyCount(), 2);
  const int step = d.f.UndoData()._Index();
  ASSERT_TRUE(view.Drag(d.f, tmShift, x2, y2 - 40));
  const double dv = g.YToValue(y2 - 40) - g.YToValue(y2);
  EXPECT_NEAR(TKey(d, 0).Position.x, 0 + dv, 1e-3);
  EXPECT_NEAR(TKey(d, 2).Position.x, 40 + dv, 1e-3);
  EXPECT_EQ(TKey(d, 1).Position.x, 100.0f);  // not held
  view.Release(d.f);
  EXPECT_EQ(d.f.UndoData()._Index(), step + 1);
  // A plain press on a gathered key keeps the gathering.
  ASSERT_TRUE(view.Press(d.f, g, {cfPositionX}, 0, at(0).first, at(0).second));
  EXPECT_EQ(d.f.MultiKeyCount(), 2);
  view.Release(d.f);

  // Ctrl on a held key lets it go and starts no drag.
  EXPECT_FALSE(view.Press(d.f, g, {cfPositionX}, tmCtrl, x2, g.ValueToY(TKey(d, 2).Position.x)));
  EXPECT_FALSE(view.Dragging());
}

// The line is what the runtime plays: the edit track sought to frames inside
// each segment holds the value the curve view draws there.
TEST(CurveView, TheLineIsWhatTheRuntimePlays) {
  Doc d;
  Keys(d);
  {
    TProjectEdit edit(d.f);
    auto key = [&](int k) { return static_cast<TKinetraKeyHasTransform*>(edit.Key(0, k)); };
    key(0)->TransformEasing = 2;  // "Quad out"
    key(0)->TransSpline = 2;      // Hermite
    key(1)->TransformEasing = 19; // "Back in"
    key(1)->TransformPower = 0.5f;
    key(1)->TransSpline = 3;      // Bezier
  }
  TPreviewEngine engine(d.project);
  engine.InitializePreviewParam();
  engine.PreviewPlayAtTop();
  const TKinetraLayer& layer = *d.f.CurrentLayer();
  const double fps = d.f.Anim().Framerate();
  for (int frame : {2, 5, 9, 11, 14, 19, 20}) {
    engine.PreviewSeek(frame / fps);
    TKinetraStateTrack* track = d.f.AnimState().Track(TPreviewEngine::EditTrackIndex);
    ASSERT_TRUE(track);
    const float played = track->Object(0)->Layer(0)->Values[TrackSlot::PositionX];
    EXPECT_FLOAT_EQ(TCurveView::ValueAt(layer, cfPositionX, frame), played) << "frame " << frame;
  }
}
