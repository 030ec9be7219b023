// The preview pane on the start-up rig at 1280 x 720, 600 frames stepped at
// 60 fps on the offscreen platform: the headless frame (the engine's update
// and render alone) against the window's frame (update, render, the repaint
// of what changed on the engine's surface and the overlays on it), in the same
// run; the window once more with the overlays off, which leaves the paint
// alone. "painted" is the share of the paint box repainted per frame. The
// onion skin's frame is measured against the same frame without ghosts.
#include "uPreviewForm.h"
#include "uProjectCommon.h"
#include "uProjectEdit.h"
#include "window_bench_main.h"

#include <QApplication>
#include <QPaintEvent>
#include <QWindow>

#include <memory>

namespace {

constexpr int kPaintWidth = 1276, kPaintHeight = 716;  // a 1280 x 720 surface
constexpr double kStep = 1.0 / 60.0;
const QString kData = QStringLiteral(KINETRA_SOURCE_DIR "/data/");

// Adds up the pixels of every paint the widget gets.
class TPaintedArea : public QObject {
 public:
  double pixels = 0;
  bool eventFilter(QObject*, QEvent* ev) override {
    if (ev->type() == QEvent::Paint)
      for (const QRect& r : static_cast<QPaintEvent*>(ev)->region()) pixels += double(r.width()) * r.height();
    return false;
  }
};

std::unique_ptr<TProject> OpenStartup() {
  auto project = std::make_unique<TProject>(false);
  project->Add();
  project->SetSelectIndex(0);
  TProjectFile& f = *project->CurrentFile();
  f.SetFilename(u"" KINETRA_SOURCE_DIR "/data/startup/startup.kinetra");
  f.LoadFromBinary();
  return project;
}

void Start(TPreviewEngine& e) {
  e.InitializePreviewParam();
  e.SetPreviewMode(pmTest, true);
  const auto items = e.TestTrackItems();
  if (items.size() > 1) e.ChangeTestTrack(0, items[1]);
  e.PreviewPlayAtTop();
}

// Edit mode, the selected animation playing on the edit track, `ghosts`
// before and after it.
void StartEditing(TPreviewEngine& e, int ghosts) {
  e.InitializePreviewParam();
  e.SetPreviewMode(pmEdit, true);
  e.PreviewPlayAtTop();
  e.Switches.Onion = {ghosts, ghosts, 2};
}

// The engine's frame without a window: update and render.
void HeadlessFrame(TPreviewEngine& e) {
  e.UpdatePreview(kStep);
  e.RenderView(kPaintWidth, kPaintHeight);
  benchmark::DoNotOptimize(e.ViewSurface().Pixel(0, 0));
}

void BM_PreviewHeadless(benchmark::State& state) {
  auto project = OpenStartup();
  TPreviewEngine e(*project);
  Start(e);
  for (auto _ : state) HeadlessFrame(e);
}

void BM_PreviewWindow(benchmark::State& state) {
  auto project = OpenStartup();
  TPreviewForm form(*project, kData);
  form.PaintBox()->setFixedSize(kPaintWidth, kPaintHeight);
  form.show();
  // repaint() paints nothing until the window is exposed.
  for (int i = 0; i < 1000 && !(form.windowHandle() && form.windowHandle()->isExposed()); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (!form.windowHandle() || !form.windowHandle()->isExposed()) {
    state.SkipWithError("the window was never exposed");
    return;
  }
  Start(form.Engine());
  // Argument 0: the six overlays off, so the frame adds the paint into the window alone.
  if (state.range(0) == 0 && form.Engine().Switches.AllDisplayOn()) form.Engine().Switches.ToggleAllDisplay();
  TPaintedArea painted;
  form.PaintBox()->installEventFilter(&painted);
  for (auto _ : state) {
    form.UpdatePreview(kStep);
    form.DrawPreview();
  }
  state.counters["painted"] = painted.pixels / (double(kPaintWidth) * kPaintHeight * double(state.iterations()));
}

// The headless frame in edit mode, the selected animation playing on the edit
// track: argument 0 without ghosts, 2 with two before and two after (every
// frame poses each ghost afresh on the document's copy, as playing moves them).
void BM_PreviewOnionSkin(benchmark::State& state) {
  auto project = OpenStartup();
  TPreviewEngine e(*project);
  StartEditing(e, int(state.range(0)));
  for (auto _ : state) HeadlessFrame(e);
  state.counters["polygons"] = e.LastPolygonCount();
}

// The same frame with 2 + 2 ghosts while a drag edits the rig on every frame:
// each edit makes the onion skin copy the document again.
void BM_PreviewOnionSkinEditing(benchmark::State& state) {
  auto project = OpenStartup();
  TPreviewEngine e(*project);
  StartEditing(e, 2);
  TProjectFile& f = *project->CurrentFile();
  const int gesture = 0;
  for (auto _ : state) {
    {
      TProjectEdit edit(f, &gesture);
      benchmark::DoNotOptimize(edit.Object());
    }
    HeadlessFrame(e);
  }
  f.EndGesture();
  state.counters["copies"] = e.OnionSkin().Rebuilds();
}

BENCHMARK(BM_PreviewHeadless)->Iterations(600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewOnionSkin)->Arg(0)->Arg(2)->Iterations(600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewOnionSkinEditing)->Iterations(120)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewWindow)->Arg(1)->Arg(0)->Iterations(600)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunWindowBenchmarks(argc, argv, InstallSpineRenderers); }
