// The timeline's two busiest steps, offscreen, each an edit and a forced
// repaint: dragging one key a frame on a layer of N keys (10 and 10 000), and
// scrolling the rows of an object with N layers (10 and 255) by one row.
// Goal: at most 8 ms a step; the small cases are the peers of the same run.
#include "uProjectCommon.h"
#include "uTimelineForm.h"
#include "window_bench_main.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include <memory>

namespace {

// The timeline as docked in the 1172 x 734 main window.
constexpr int kWidth = 872, kHeight = 210;

std::unique_ptr<TProject> NewProject() {
  auto project = std::make_unique<TProject>(false);
  project->Add();
  project->SetSelectIndex(0);
  project->CurrentFile()->Clear();
  return project;
}

void Send(QWidget* w, QEvent::Type type, int x, int y) {
  const QPoint p(x, y);
  QMouseEvent ev(type, p, w->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                 type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}

void BM_TimelineDragKey(benchmark::State& state) {
  auto project = NewProject();
  TProjectFile& f = *project->CurrentFile();
  // Files may hold more keys than Key > Add makes (255): the layer is filled directly.
  TKinetraLayer& layer = f.CurrentObject()->Layer(0);
  const int n = static_cast<int>(state.range(0));
  for (int k = 1; k < n; ++k) layer.KeyList().push_back(TKinetraKey::CreateKeyFromLayerType(anlTransform, k * 10));
  f.CurrentObject()->Change();
  f.SetSelectLayer(0);
  f.SetSelectKey(n / 2);
  TPreviewEngine engine(*project);
  TTimelineForm form(engine);
  form.resize(250 + kWidth, kHeight);
  form.show();
  form.UpdateGUI();
  form.ViewCurrent();
  form.DrawTimeline();
  QWidget* paint = form.TimelinePaint();
  const int x = form.FrameToX(layer.Key(n / 2).Frame) + 2, y = TTimelineForm::HeaderHeight + 10;
  Send(paint, QEvent::MouseButtonPress, x, y);
  Send(paint, QEvent::MouseMove, x + 8, y);  // past the drag threshold
  int step = 0;
  for (auto _ : state) {
    Send(paint, QEvent::MouseMove, x + (++step % 2 ? 12 : 8), y);
    paint->repaint();
  }
  Send(paint, QEvent::MouseButtonRelease, x, y);
}

void BM_TimelineScrollLayers(benchmark::State& state) {
  auto project = NewProject();
  TProjectFile& f = *project->CurrentFile();
  const int n = static_cast<int>(state.range(0));
  for (int l = f.CurrentObject()->LayerCount(); l < n; ++l) f.AddLayer(l, l % 2 ? anlTransform : anlEvent);
  for (int l = 0; l < n; l += 3) {
    f.SetSelectLayer(l);
    for (int fr = 0; fr < 200; fr += 7 + l % 5) f.Addkey(fr, false);
  }
  TPreviewEngine engine(*project);
  TTimelineForm form(engine);
  form.resize(250 + kWidth, kHeight);
  form.show();
  form.UpdateGUI();
  QScrollBar* bar = form.LayerScrollbar();
  int pos = 0;
  for (auto _ : state) {
    pos = bar->maximum() > 0 ? (pos + 1) % (bar->maximum() + 1) : 0;
    bar->setValue(pos);
    form.repaint();
  }
  state.counters["rows"] = form.RowCount();
}

BENCHMARK(BM_TimelineDragKey)->Arg(10)->Arg(10000)->Iterations(500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TimelineScrollLayers)->Arg(10)->Arg(255)->Iterations(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunWindowBenchmarks(argc, argv); }
