// The export across cores and characters, on the start-up rig at 1920 x 1080
// (PNG ARGB, the export run as the command line starts it):
// - Cores: one character on 1, 2, 4, 8 and 15 workers (render workers and
//   encoders alike); the ratio to 1 worker is the speed-up.
// - Characters: 1, 10 and 100 copies of the rig's character spread over the
//   canvas on 8 workers; the ratio to 1 character, and the polygons drawn.
// - Set-up of 1, 10 and 100 characters: opening the saved rig (every
//   instance loads its skeleton, atlas and pages) and the export's start up
//   to its first frame.
// - Peak memory of a 3840 x 2160 export on every processor: run it alone
//   (--benchmark_filter=Peak), the figure is the process's high-water mark.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "export_bench_rig.h"
#include "uExportRun.h"
#include "uMultiCore.h"
#include "uPreviewEngine.h"
#include "uPreviewExportSource.h"
#include "uUtf.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 120;

std::string Scratch(const std::string& name) { return ExportScratch("kinetra_crowd_bench_", name); }

// The start-up rig at w x h around its own centre with its character cloned
// to `characters` copies on a grid over the canvas (each copy's transform
// keys moved to its place), its first animation on test track 0.
struct TCrowd {
  std::unique_ptr<TProject> Project = std::make_unique<TProject>(false);
  std::unique_ptr<TPreviewEngine> Engine;
  std::unique_ptr<TPreviewExportSource> Source;
  TProjectFile& File() { return *Project->CurrentFile(); }

  TCrowd(int w, int h, int characters) {
    TProjectFile& f = File();
    TKinetra& rig = LoadStartupRig(f, w, h);
    const int cols = std::max(1, int(std::ceil(std::sqrt(characters * double(w) / h))));
    const int rows = (characters + cols - 1) / cols;
    for (int i = 1; i < characters; ++i) f.CloneObject(0);
    for (int i = 0; i < characters && characters > 1; ++i) {
      const float dx = (float(i % cols) - (cols - 1) / 2.0f) * float(w) / float(cols);
      const float dy = (float(i / cols) - (rows - 1) / 2.0f) * float(h) / float(rows);
      for (int a = 0; a < rig.AnimationCount(); ++a) {
        for (int l = 0; l < rig.Object(i).LayerCount(); ++l) {
          if (rig.Object(i).Layer(l).GetLayerType() != anlTransform) continue;
          TKinetraLayer& layer = rig.Animation(a).Object(i).Layer(l);
          if (layer.KeyCount() == 0) {
            f.SetSelectAnimation(a);
            f.SetSelectObject(i);
            f.SetSelectLayer(l);
            f.Addkey(0, false);
          }
          for (int k = 0; k < layer.KeyCount(); ++k)
            if (auto* key = dynamic_cast<TKinetraKeyHasTransform*>(&layer.Key(k))) {
              key->Position.x += dx;
              key->Position.y += dy;
            }
          rig.Animation(a).Object(i).Change();
          break;
        }
      }
    }
    Engine = std::make_unique<TPreviewEngine>(*Project);
    Engine->SetTestTrackName(0, rig.Animation(0).Name);
    Source = std::make_unique<TPreviewExportSource>(*Engine);
  }
};

// The entries the first frame of the crowd draws (the background among them):
// frames render on the encoders, so the source's own renderer is drawn here.
int VisiblePolygons(int w, int h, int characters) {
  TCrowd crowd(w, h, characters);
  crowd.Source->SetupExport(0);
  TARGB8888CellDraw& r = crowd.Engine->ExportRenderer();
  crowd.Source->UpdateExport(0);
  crowd.Source->DrawExport(r);
  r.Rendering(0);
  const int n = r.VisibleCount();
  crowd.Source->FinishExport(false);
  return n;
}

void Run(benchmark::State& state, int w, int h, int characters, int threads, int frames = kFrames) {
  InstallSpineRenderers();
  MultiCoreSetup(threads);
  const std::string out = Scratch("run");
  for (auto _ : state) {
    state.PauseTiming();  // building the crowd is not part of the export
    TCrowd crowd(w, h, characters);
    state.ResumeTiming();
    TExportSettings settings = ExportSettings(efPngARGB, frames, out, threads);
    settings.WholeFramesOnEncoders = true;  // as the command line runs it
    TExportRun run(*crowd.Source, settings);
    const TExportResult r = run.Execute();
    if (!r.Ok) state.SkipWithError(r.Error.c_str());
  }
  state.counters["fps"] = benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["polygons"] = VisiblePolygons(w, h, characters);
  state.counters["workers"] = MultiCoreManager()->Count();
  state.counters["load_avg"] = [] {
    double l[1] = {0};
    return getloadavg(l, 1) == 1 ? l[0] : -1;
  }();
  fs::remove_all(out);
}

void BM_Cores(benchmark::State& state) { Run(state, 1920, 1080, 1, int(state.range(0))); }
// Ten times as long: the pages every frame in flight takes on its first use are
// paid once per run, so a short run shows them and a long one its steady rate.
void BM_CoresLong(benchmark::State& state) { Run(state, 1920, 1080, 1, int(state.range(0)), 10 * kFrames); }
void BM_Characters(benchmark::State& state) { Run(state, 1920, 1080, int(state.range(0)), 8); }

void BM_CharactersSetup(benchmark::State& state) {
  InstallSpineRenderers();
  MultiCoreSetup(8);
  // The crowd saved next to a copy of the start-up rig's files, so that its
  // skeleton and image paths resolve as they do for the start-up rig.
  const std::string dir = Scratch("setup");
  const fs::path data = fs::path(KINETRA_SOURCE_DIR) / "data/startup";
  fs::copy(data / "character", fs::path(dir) / "character", fs::copy_options::recursive);
  fs::copy_file(data / "wisp.png", fs::path(dir) / "wisp.png");
  {
    TCrowd crowd(1920, 1080, int(state.range(0)));
    crowd.File().SetFilename(FromUtf8(dir + "crowd.kinetra"));
    if (!crowd.File().SaveToBinary()) state.SkipWithError("cannot save the crowd");
  }
  for (auto _ : state) {
    TProject project(false);
    TProjectFile& f = *project.CurrentFile();
    f.SetFilename(FromUtf8(dir + "crowd.kinetra"));
    if (!f.LoadFromBinary()) state.SkipWithError("cannot open the crowd");
    TPreviewEngine engine(project);
    engine.SetTestTrackName(0, f.Anim().Animation(0).Name);
    TPreviewExportSource source(engine);
    source.SetupExport(0);
    benchmark::DoNotOptimize(engine.ExportMode());
    state.PauseTiming();  // closing is not part of it
    source.FinishExport(false);
    state.ResumeTiming();
  }
  fs::remove_all(dir);
}

void BM_Peak4K(benchmark::State& state) {
  Run(state, 3840, 2160, 1, MultiCoreProcessorCount());
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_mb"] = double(u.ru_maxrss) / 1024;
}

}  // namespace

BENCHMARK(BM_Cores)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_CoresLong)->Arg(1)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(2);
BENCHMARK(BM_Characters)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_CharactersSetup)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Peak4K)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_MAIN();
