// The timeline's key drag without a window: one drag step of the gesture
// rules (a key slid a frame on a layer of N keys, 10 and 10 000), against the
// document's own slide of that key within one open gesture, its peer in the
// same run (the same work without the rules).
#include <benchmark/benchmark.h>

#include "quiet_host.h"
#include "uProjectCommon.h"
#include "uProjectEdit.h"
#include "uTimelineGesture.h"

#include <memory>

namespace {

struct Layer {
  QuietHost host;
  TProject project{false};
  TProjectFile& f = *project.CurrentFile();
  TTimelineGeometry view{0, 0, 100, 872};
  explicit Layer(int n) {
    SetHost(&host);
    f.Clear();
    // Files may hold more keys than Key > Add makes (255): the layer is filled directly.
    TKinetraLayer& layer = f.CurrentObject()->Layer(0);
    for (int k = 1; k < n; ++k) layer.KeyList().push_back(TKinetraKey::CreateKeyFromLayerType(anlTransform, k * 10));
    f.CurrentObject()->Change();
    f.SetSelectLayer(0);
    f.SetSelectKey(n / 2);
    view.scroll = layer.Key(n / 2).Frame - 20;
  }
  ~Layer() { SetHost(nullptr); }
};

void BM_GestureDragStep(benchmark::State& state) {
  Layer l(static_cast<int>(state.range(0)));
  const int x = l.view.FrameToX(l.f.CurrentKey()->Frame) + 2, y = TTimelineGeometry::HeaderHeight + 10;
  TTimelineGesture g;
  g.Press(l.f, l.view, tbLeft, 0, x, y);
  int scroll = 0, step = 0;
  g.Drag(l.f, l.view, 0, x + 8, scroll);  // past the dead zone
  for (auto _ : state) g.Drag(l.f, l.view, 0, x + (++step % 2 ? 12 : 8), scroll);
  g.Release(l.f, 0, 10);
}

void BM_DocumentSlideStep(benchmark::State& state) {
  Layer l(static_cast<int>(state.range(0)));
  const int gesture = 0;
  int step = 0;
  for (auto _ : state) {
    TProjectEdit edit(l.f, &gesture);
    l.f.SlideKey(++step % 2 ? 1 : -1);
  }
  l.f.EndGesture();
}

BENCHMARK(BM_GestureDragStep)->Arg(10)->Arg(10000);
BENCHMARK(BM_DocumentSlideStep)->Arg(10)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
