// The preview engine: modes and test tracks, playback speed and seeking, the
// view frame against the export frame, snapshots, and the handle mouse.
#include "doc_fixture.h"
#include "uPreviewEngine.h"

#include <algorithm>
#include <cmath>

using namespace doctest;

namespace {

const std::string kStartupRig = std::string(KINETRA_SOURCE_DIR) + "/data/startup/startup.kinetra";

// A document made by the document's own operations: one Spine object without
// a skeleton whose transform layer has keys at frames 0 and 30.
struct Built {
  RecordingHost host;
  TProject project{false};
  TProjectFile& f = *project.CurrentFile();
  TPreviewEngine engine{project};
  Built() {
    f.Clear();
    f.SetSelectObject(0);
    f.SetSelectLayer(0);
    f.InsertKey(30);
    engine.InitializePreviewParam();
  }
  TKinetraKeyHasTransform& Key(int k) {
    return dynamic_cast<TKinetraKeyHasTransform&>(*f.GetKeyFromIndex(0, k));
  }
  // A 300 x 300 view at 1:1 around the origin.
  void ViewAtOrigin() {
    engine.SetCam(0, 0);
    engine.RenderView(300, 300);
  }
  // The move handle on key 0 in that view: false when it is not drawn, else where it is.
  bool MoveHandleOfFirstKey(TPreviewPoint& h) {
    ViewAtOrigin();
    engine.SetHandleMode(hmMove);
    f.SetSelectKey(0);
    return engine.HandlePosition(h);
  }
};

// The start-up rig as the editor opens it, with its first animation chosen on
// test track 0. Nothing here depends on what the rig shows.
struct Startup {
  RecordingHost host;
  TProject project{false};
  TProjectFile& f = *project.CurrentFile();
  TPreviewEngine engine{project};
  std::u16string first;
  Startup() {
    InstallSpineRenderers();
    f.SetFilename(FromUtf8(kStartupRig));
    EXPECT_TRUE(f.LoadFromBinary());
    engine.InitializePreviewParam();
    first = f.Anim().Animation(0).Name;
  }
  ~Startup() { SetSpineRendererBinding({}); }
  // A canvas of w x h around the rig's own canvas centre (whole units).
  void Canvas(int w, int h) {
    TKinetra& rig = f.Anim();
    const float cx = std::floor(rig.Offset.x + rig.Size.x / 2 + 0.5f), cy = std::floor(rig.Offset.y + rig.Size.y / 2 + 0.5f);
    rig.Size = {float(w), float(h), 0};
    rig.Offset = {cx - w / 2.0f, cy - h / 2.0f, 0};
  }
};

std::vector<uint32_t> Rgb(const TALSGBitmap& b) {
  std::vector<uint32_t> p = b.ExtractPixels();
  for (auto& v : p) v &= 0xFFFFFF;
  return p;
}

TEST(PreviewEngine, TestTracksEnterByNameAndUnknownNamesBecomeNone) {
  Startup s;
  struct Case {
    std::u16string name;
    bool plays;
  };
  const Case cases[] = {{s.first, true}, {u"no such animation", false}, {u"none", false}};
  for (int i = 0; i < 3; ++i) s.engine.SetTestTrackName(i, cases[i].name);
  s.engine.SetPreviewMode(pmTest, false);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(ToUtf8(cases[i].name));
    EXPECT_EQ(s.engine.TestTrackName(i), cases[i].plays ? cases[i].name : u"none");
    EXPECT_EQ(s.f.AnimState().Track(i) != nullptr, cases[i].plays);
  }
  EXPECT_TRUE(s.engine.HasTestTrack());
  EXPECT_EQ(s.engine.TestTrackItems().front(), u"none");
  EXPECT_EQ(s.engine.TestTrackItems().size(), size_t(s.f.Anim().AnimationCount() + 1));
  EXPECT_EQ(s.engine.BackgroundColor(), TPreviewEngine::kTestBackground);

  // A box changed to a name that enters nothing clears its track (at once without auto fade).
  s.engine.AutoFade = false;
  s.engine.ChangeTestTrack(0, u"gone");
  EXPECT_EQ(s.f.AnimState().Track(0), nullptr);
  s.engine.ChangeTestTrack(1, s.first);
  EXPECT_NE(s.f.AnimState().Track(1), nullptr);
  s.engine.ClearPreviewTestTracks();
  EXPECT_FALSE(s.engine.HasTestTrack());
  EXPECT_EQ(s.f.AnimState().Track(1), nullptr);

  // Back in edit mode the selected animation plays on the edit track.
  s.engine.SetPreviewMode(pmEdit, false);
  ASSERT_NE(s.f.AnimState().Track(TPreviewEngine::EditTrackIndex), nullptr);
  EXPECT_FALSE(s.engine.IsPlay());
}

TEST(PreviewEngine, SpeedActsOnElapsedTimeAndTrackSpeed) {
  Built b;
  auto advance = [&](const std::string& speed) {
    b.engine.SpeedItemChanged(speed);
    b.engine.PreviewPlayAtTop();
    b.engine.UpdatePreview(0.5);  // the first frame after play at top takes no time
    TKinetraStateTrack* t = b.f.AnimState().Track(TPreviewEngine::EditTrackIndex);
    const double start = t->PlayFrame;
    b.engine.UpdatePreview(0.05);
    return std::pair(t->PlayFrame - start, t->PlaySpeed);
  };
  const auto [once, speed1] = advance("x1.0");
  const auto [twice, speed2] = advance("x2.0");
  EXPECT_EQ(b.engine.PlaySpeed(), 200);
  EXPECT_DOUBLE_EQ(speed1, 1.0);
  EXPECT_DOUBLE_EQ(speed2, 2.0);
  EXPECT_GT(once, 0);
  EXPECT_NEAR(twice, 4 * once, 1e-6);  // twice the elapsed time at twice the track speed
}

TEST(PreviewEngine, SeekPausesAndLandsOnTheFrame) {
  Built b;
  b.engine.PreviewPlayAtTop();
  const struct {
    double time;
    int frame;
  } cases[] = {{0.5, 15}, {-1.0, 0}, {0.2, 6}};
  for (const auto& c : cases) {
    b.engine.PreviewSeek(c.time);
    TKinetraStateTrack* t = b.f.AnimState().Track(TPreviewEngine::EditTrackIndex);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(b.engine.IsPlay());
    EXPECT_TRUE(t->Pause);
    EXPECT_EQ(t->PrevPlayFrame, c.frame) << c.time;
  }
}

TEST(PreviewEngine, BoxesZoomAndMatrices) {
  Built b;
  TPreviewEngine& e = b.engine;
  EXPECT_EQ(TPreviewEngine::SelectComboItem(TPreviewEngine::kZoomItems, 100), 6);
  EXPECT_EQ(TPreviewEngine::SelectComboItem(TPreviewEngine::kSpeedItems, 0.1), 6);
  EXPECT_EQ(TPreviewEngine::SelectComboItem(TPreviewEngine::kSpeedItems, 5.0), 0);
  EXPECT_EQ(TPreviewEngine::SelectComboItem(TPreviewEngine::kFrameItems, 30), 1);
  e.FrameItemChanged("fast");
  EXPECT_EQ(e.PreviewFrame(), 60);  // "not a number" is 100, clamped
  e.SpeedItemChanged("x0.75");
  EXPECT_EQ(e.PlaySpeed(), 75);
  // "+" at the largest and "-" at the smallest zoom do nothing.
  const struct {
    std::string item;
    bool in;
    int zoom;
  } zooms[] = {{"800%", true, 800}, {"10%", false, 10}, {"100%", true, 150}, {"100%", false, 75}};
  for (const auto& z : zooms) {
    e.ZoomItemChanged(z.item);
    z.in ? e.ZoomIn() : e.ZoomOut();
    EXPECT_EQ(e.Zoom(), z.zoom) << z.item;
  }
  // At zoom 200 one view pixel is half a world unit; WorldToView and
  // ViewToWorld undo each other around the pan.
  e.ZoomItemChanged("200%");
  e.SetCam(10, -20);
  e.RenderView(300, 200);
  EXPECT_EQ(e.ViewSurface().Width(), 304);
  EXPECT_EQ(e.ViewSurface().Height(), 204);
  const TPreviewPoint p = e.WorldToView({30, 40, 0}, true);
  EXPECT_EQ(p, (TPreviewPoint{152 + 80, 102 - 40}));
  EXPECT_EQ(e.ViewToWorld(p.x, p.y, true), (TPreviewPoint{30, 40}));
}

// What the window relies on: the pixels of the preview equal the export's
// frame for the same rig, tracks and time.
TEST(PreviewEngine, ViewFrameEqualsExportFrame) {
  Startup a, v;
  a.Canvas(320, 240);
  v.Canvas(320, 240);
  a.engine.SetTestTrackName(0, a.first);
  v.engine.SetTestTrackName(0, v.first);

  const int fps = 30, frames = 12;
  a.engine.SetupExport(0, false);
  EXPECT_TRUE(a.engine.ExportMode());
  TARGB8888CellDraw renderer(true, TPreviewEngine::kMaxLogCount);
  renderer.SetSize(a.engine.CanvasWidth(), a.engine.CanvasHeight());
  renderer.SetRenderingAlpha(true);

  v.engine.SetPreviewMode(pmTest, false);
  v.engine.PreviewPlayAtTop();
  v.engine.CenterOnCanvas();
  bool drawn = false;
  for (int i = 0; i < frames; ++i) {
    const double dt = i == 0 ? 0.0 : double(i) / fps - double(i - 1) / fps;
    a.engine.UpdateExport(dt);
    a.engine.DrawExport(renderer);
    renderer.Rendering(TPreviewEngine::kTestBackground);
    v.engine.UpdatePreview(dt);
    v.engine.RenderView(318, 237);
    const std::unique_ptr<TARGB8888> frame = renderer.GetAlphaBitmap(aofRGB);
    const std::vector<uint32_t> view = Rgb(v.engine.ViewSurface());
    ASSERT_EQ(view, Rgb(*frame->Bitmap())) << "frame " << i;
    drawn = drawn || std::any_of(view.begin(), view.end(), [](uint32_t p) { return p != TPreviewEngine::kTestBackground; });
  }
  EXPECT_TRUE(drawn) << "the rig drew nothing: the comparison would prove little";
  a.engine.FinishExport(false);
  EXPECT_FALSE(a.engine.ExportMode());
  EXPECT_EQ(a.f.PreviewMode(), pmTest);

  // The canvas snapshot is that frame size as PNG.
  const std::vector<uint8_t> png = v.engine.GetSnapshotImage(true);
  TARGB8888 img;
  ASSERT_TRUE(img.LoadFromStream(png, "snapshot.png"));
  EXPECT_EQ(img.Width(), 320);
  EXPECT_EQ(img.Height(), 240);
}

// An export started in the editor after the preview has played for a while,
// in either mode, gives the frames of an export from a freshly opened rig
// without windows; the windows' refresh pauses the preview, as the editor's does.
// The first frames of an export from 0.5 s, 0.1 s apart, as the export draws them.
std::vector<std::vector<uint32_t>> ExportFrames(TPreviewEngine& engine, int count) {
  engine.SetupExport(0.5, false);
  TARGB8888CellDraw renderer(true, TPreviewEngine::kMaxLogCount);
  renderer.SetSize(engine.CanvasWidth(), engine.CanvasHeight());
  renderer.SetRenderingAlpha(true);
  std::vector<std::vector<uint32_t>> out;
  for (int i = 0; i < count; ++i) {
    engine.UpdateExport(i ? 1.0 / 10 : 0);
    engine.DrawExport(renderer);
    renderer.Rendering(0);
    out.push_back(renderer.GetAlphaBitmap(aofARGB)->Bitmap()->ExtractPixels());
  }
  engine.FinishExport(false);
  return out;
}

TEST(PreviewEngine, ExportAfterPlayingEqualsAFreshExport) {
  auto frames = [](int playedBefore) {
    Startup s;
    if (playedBefore) s.engine.OnUpdateGUI = [&s] { s.engine.PreviewPause(); };
    s.Canvas(240, 200);
    s.engine.SetTestTrackName(0, s.first);
    if (playedBefore) {
      s.engine.SetPreviewMode(playedBefore == 1 ? pmTest : pmEdit, true);
      s.f.SetSelectAnimation(1);
      s.engine.PreviewPlayAtTop();
      s.engine.ChangeTestTrack(0, s.first);  // fades in when in test mode
      for (int i = 0; i < 20; ++i) {
        s.engine.UpdatePreview(1.0 / 30);
        s.engine.RenderView(120, 100);
      }
    }
    return ExportFrames(s.engine, 4);
  };
  const auto fresh = frames(0);
  for (int mode : {1, 2}) {
    const auto played = frames(mode);
    for (size_t i = 0; i < fresh.size(); ++i)
      EXPECT_EQ(played[i], fresh[i]) << "frame " << i << (mode == 1 ? " after test mode" : " after edit mode");
  }
}

// The handle edge cases of the move handle, with the view 1:1 around the origin.
TEST(PreviewEngine, MoveHandleAxesGridAndThreshold) {
  Built b;
  TPreviewEngine& e = b.engine;
  TPreviewPoint h;
  ASSERT_TRUE(b.MoveHandleOfFirstKey(h));
  EXPECT_EQ(h, (TPreviewPoint{152, 152}));
  EXPECT_EQ(e.HitTestHandle(h.x + 80, h.y + 3), 1);
  EXPECT_EQ(e.HitTestHandle(h.x, h.y - 80), 2);
  EXPECT_EQ(e.HitTestHandle(h.x + 55, h.y - 55), 4);
  EXPECT_EQ(e.HitTestHandle(h.x + 30, h.y), 3);

  // The x arrow dragged diagonally moves x only.
  e.MouseDown(pbLeft, psLeft, h.x + 80, h.y);
  EXPECT_EQ(e.MouseHandleMode(), hmMove);
  e.MouseMove(psLeft, h.x + 100, h.y + 20);
  e.MouseUp(pbLeft, 0, h.x + 100, h.y + 20);
  EXPECT_FLOAT_EQ(b.Key(0).Position.x, 20);
  EXPECT_FLOAT_EQ(b.Key(0).Position.y, 0);

  // A drag below the 6-pixel threshold changes nothing.
  ASSERT_TRUE(e.HandlePosition(h));
  e.MouseDown(pbLeft, psLeft, h.x, h.y);
  e.MouseMove(psLeft, h.x + 4, h.y - 5);
  e.MouseUp(pbLeft, 0, h.x + 4, h.y - 5);
  EXPECT_FLOAT_EQ(b.Key(0).Position.x, 20);
  EXPECT_FLOAT_EQ(b.Key(0).Position.y, 0);

  // With Shift at release the current key lands on the grid of 10 and the
  // other selected key moves by the same correction.
  b.Key(1).Position = {100, 50, 0};
  b.f.AddMultiSelect(0, 1);
  e.MouseDown(pbLeft, psLeft, h.x, h.y);
  e.MouseMove(psLeft, h.x + 13, h.y - 7);
  Vector3 dragged;
  ASSERT_TRUE(e.DraggedValue(dragged));
  EXPECT_FLOAT_EQ(dragged.x, 33);
  e.MouseUp(pbLeft, psShift, h.x + 13, h.y - 7);
  EXPECT_FLOAT_EQ(b.Key(0).Position.x, 30);
  EXPECT_FLOAT_EQ(b.Key(0).Position.y, 10);
  EXPECT_FLOAT_EQ(b.Key(1).Position.x, 110);
  EXPECT_FLOAT_EQ(b.Key(1).Position.y, 60);

  // The right button pans the view instead.
  e.MouseDown(pbRight, psRight, 10, 10);
  e.MouseMove(psRight, 30, 20);
  EXPECT_EQ(e.CamX(), 20);
  EXPECT_EQ(e.CamY(), -10);
}

// However many moves a handle drag takes, and the grid at its release, it is
// one undo step.
TEST(PreviewEngine, AHandleDragIsOneUndoStep) {
  Built b;
  TPreviewEngine& e = b.engine;
  TPreviewPoint h;
  ASSERT_TRUE(b.MoveHandleOfFirstKey(h));
  const auto before = RigBytes(b.f);
  const int step = b.f.UndoData()._Index();
  e.MouseDown(pbLeft, psLeft, h.x, h.y);
  for (int d : {10, 20, 33}) e.MouseMove(psLeft, h.x + d, h.y - d);
  EXPECT_EQ(b.f.UndoData()._Index(), step);
  e.MouseUp(pbLeft, psShift, h.x + 33, h.y - 33);
  EXPECT_EQ(b.f.UndoData()._Index(), step + 1);
  const auto after = RigBytes(b.f);
  ASSERT_NE(after, before);
  b.f.ExecuteUndo();
  EXPECT_EQ(RigBytes(b.f), before);
  b.f.ExecuteRedo();
  EXPECT_EQ(RigBytes(b.f), after);
}

TEST(PreviewEngine, OneClickSelectsOverlappingKeys) {
  Built b;
  TPreviewEngine& e = b.engine;
  b.f.InsertKey(60);
  dynamic_cast<TKinetraKeyHasTransform&>(*b.f.GetKeyFromIndex(0, -2)).Position = {-120, 0, 0};
  b.Key(2).Position = {100, 0, 0};
  b.f.SetSelectKey(2);
  b.ViewAtOrigin();
  EXPECT_TRUE(e.SelectKeyAtPoint(152 + 3, 152 - 2, false));
  EXPECT_EQ(b.f.SelectKey(), 0);
  ASSERT_EQ(b.f.MultiKeyCount(), 2);
  EXPECT_EQ(b.f.MultiKey(1).Key, 1);
  EXPECT_FALSE(e.SelectKeyAtPoint(40, 40, false));
}

}  // namespace

// Onion skin: ghosts show in the view, the runtime the preview plays never
// moves for them (its state record and the frame without ghosts stay exactly
// as they were), and an export never shows them.
TEST(PreviewEngine, OnionSkinGhostsTheViewOnly) {
  auto state = [](Startup& s) {
    TMemoryStream ms;
    s.f.AnimState().SaveToBinary(ms);
    return ms.Bytes();
  };
  Startup s;
  s.Canvas(240, 200);
  EXPECT_FALSE(s.engine.Switches.Onion.On());  // off by default
  s.engine.PreviewPlayAtTop();
  for (int i = 0; i < 5; ++i) s.engine.UpdatePreview(1.0 / 30);
  s.engine.PreviewSeek(0.5);
  s.engine.RenderView(240, 200);
  const auto plain = Rgb(s.engine.ViewSurface());
  const int plainPolygons = s.engine.LastPolygonCount();
  ASSERT_GT(plainPolygons, 0);
  const auto before = state(s);

  s.engine.Switches.Onion = {2, 2, 3};
  s.engine.RenderView(240, 200);
  const auto ghosted = Rgb(s.engine.ViewSurface());
  EXPECT_EQ(s.engine.LastPolygonCount(), 5 * plainPolygons);
  EXPECT_NE(ghosted, plain);
  s.engine.RenderView(240, 200);
  EXPECT_EQ(Rgb(s.engine.ViewSurface()), ghosted);
  EXPECT_EQ(s.engine.OnionSkin().Rebuilds(), 1);  // an unchanged rig is not copied again
  EXPECT_EQ(state(s), before);

  // Settings out of range are held to it: at frame 15, steps of 10 leave one
  // ghost before and none before frame 0. Test mode shows none.
  s.engine.Switches.Onion = {9, 0, 40};
  s.engine.RenderView(240, 200);
  EXPECT_EQ(s.engine.LastPolygonCount(), 2 * plainPolygons);
  s.engine.SetPreviewMode(pmTest, false);
  EXPECT_EQ(s.engine.DrawGhosts(s.engine.ViewRenderer(), s.engine.EditMatrix(), true, true), 0);
  s.engine.SetPreviewMode(pmEdit, false);
  s.engine.PreviewSeek(0.5);
  s.engine.Switches.Onion = {};
  s.engine.RenderView(240, 200);
  EXPECT_EQ(Rgb(s.engine.ViewSurface()), plain);
  EXPECT_EQ(state(s), before);

  auto exported = [](bool onion) {
    Startup e;
    e.Canvas(240, 200);
    e.engine.SetTestTrackName(0, e.first);
    if (onion) e.engine.Switches.Onion = {5, 5, 1};
    return ExportFrames(e.engine, 3);
  };
  EXPECT_EQ(exported(true), exported(false));
}
