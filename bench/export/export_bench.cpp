// Image-sequence and video export against the plain ways of doing the same:
// - PNG ARGB at 1920 x 1080: the pipelined run (render on the calling thread,
//   encoders and a writer on other threads, libdeflate) against a plain loop
//   that renders, encodes with libpng at level 7 and writes, one frame after
//   the other on one thread. Counters: frames per second and bytes per frame.
// - Deflate libraries on one rendered frame: time and size, libpng/zlib at
//   level 7 against the export's encoder at several libdeflate levels.
// - Video: the run feeding ffmpeg (H.264, the default template) against ffmpeg
//   alone encoding the same frames from a raw file with the same settings.
// - Memory: resident size after 1000 and after 10000 exported frames.
// Each runs on two sources: the export's pattern source ("shape") and the
// start-up rig played by the preview engine ("rig", its canvas set to the
// frame size around its own centre, its first animation on test track 0).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "uExportPng.h"
#include "uExportRun.h"
#include "uMultiCore.h"
#include "uPreviewEngine.h"
#include "uPreviewExportSource.h"
#include "uUtf.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kFrames = 24;

std::string Scratch(const std::string& name) {
  const fs::path p = fs::temp_directory_path() / ("kinetra_export_bench_" + std::to_string(::getpid())) / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string() + "/";
}

void Setup() {
  MultiCoreSetup(2);
  InstallSpineRenderers();
}

// A source and what it plays from (members in destruction order).
struct TBenchSource {
  std::unique_ptr<TProject> Project;
  std::unique_ptr<TPreviewEngine> Engine;
  std::unique_ptr<TExportFrameSource> Source;
  TExportFrameSource& operator*() { return *Source; }
};

enum SourceKind { kShape, kRig };

TBenchSource MakeSource(SourceKind kind, int w, int h) {
  TBenchSource b;
  if (kind == kShape) {
    b.Source = std::make_unique<TExportShapeSource>(w, h);
    return b;
  }
  b.Project = std::make_unique<TProject>(false);
  TProjectFile& f = *b.Project->CurrentFile();
  f.SetFilename(FromUtf8(std::string(KINETRA_SOURCE_DIR) + "/data/startup/startup.kinetra"));
  if (!f.LoadFromBinary()) {
    std::fprintf(stderr, "the start-up rig cannot be loaded\n");
    std::exit(1);
  }
  TKinetra& rig = f.Anim();
  const float cx = std::floor(rig.Offset.x + rig.Size.x / 2), cy = std::floor(rig.Offset.y + rig.Size.y / 2);
  rig.Size = {float(w), float(h), 0};
  rig.Offset = {cx - w / 2.0f, cy - h / 2.0f, 0};
  b.Engine = std::make_unique<TPreviewEngine>(*b.Project);
  b.Engine->SetTestTrackName(0, rig.Animation(0).Name);
  b.Source = std::make_unique<TPreviewExportSource>(*b.Engine);
  return b;
}

const char* Label(SourceKind kind) { return kind == kShape ? "shape" : "start-up rig"; }

TExportSettings Settings(TExportFormat f, int frames, const std::string& out, int threads = 2) {
  TExportSettings s;
  s.Format = f;
  s.Framerate = 30;
  s.TotalFrame = frames;
  s.OutputPath = out;
  s.Threads = threads;
  return s;
}

TPixelImage RenderFrame(TExportFrameSource& src, TARGB8888CellDraw& r, double dt) {
  src.UpdateExport(dt);
  src.DrawExport(r);
  r.Rendering(0);
  auto frame = r.GetAlphaBitmap(aofARGB);
  TPixelImage img;
  img.Width = frame->Width();
  img.Height = frame->Height();
  img.Pixels = frame->Bitmap()->ExtractPixels();
  return img;
}

// Frames per second and compressed bytes per frame of a PNG sequence run.
void CountFrames(benchmark::State& state, size_t bytes) {
  state.counters["fps"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes_per_frame"] = double(bytes) / double(kFrames * state.iterations());
}

template <SourceKind kind>
void BM_PngSequence_PlainLoop(benchmark::State& state) {
  Setup();
  const std::string out = Scratch("plain");
  size_t bytes = 0;
  state.SetLabel(Label(kind));
  for (auto _ : state) {
    TBenchSource b = MakeSource(kind, kW, kH);
    TExportFrameSource& src = *b;
    TARGB8888CellDraw r(true, 32768);
    r.SetSize(kW, kH);
    r.SetRenderingAlpha(true);
    src.SetupExport(0);
    for (int i = 0; i < kFrames; ++i) {
      const TPixelImage img = RenderFrame(src, r, i ? 1.0 / 30 : 0);
      std::vector<uint8_t> png;
      EncodePng(img, 7, true, png);
      bytes += png.size();
      std::ofstream(out + "images" + std::to_string(i) + ".png", std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
  }
  CountFrames(state, bytes);
  fs::remove_all(out);
}

template <SourceKind kind>
void BM_PngSequence_ExportRun(benchmark::State& state) {
  Setup();
  const std::string out = Scratch("run");
  size_t bytes = 0;
  state.SetLabel(Label(kind));
  for (auto _ : state) {
    TBenchSource b = MakeSource(kind, kW, kH);
    const TExportResult r = TExportRun(*b, Settings(efPngARGB, kFrames, out, int(state.range(0)))).Execute();
    if (!r.Ok) state.SkipWithError(r.Error.c_str());
    for (const auto& f : r.Files) bytes += fs::file_size(f);
  }
  CountFrames(state, bytes);
  fs::remove_all(out);
}

// One frame, the encoders alone (single thread each).
void BM_PngEncode(benchmark::State& state) {
  Setup();
  TExportShapeSource src(kW, kH);
  TARGB8888CellDraw r(true, 32768);
  r.SetSize(kW, kH);
  r.SetRenderingAlpha(true);
  src.SetupExport(1.0);
  const TPixelImage img = RenderFrame(src, r, 0);
  const int level = int(state.range(0));
  TExportPngEncoder enc(level > 0 ? level : 6);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (level == 0) EncodePng(img, 7, true, out);
    else enc.Encode(img, true, out);
  }
  state.SetLabel(level == 0 ? "libpng+zlib level 7" : "libdeflate level " + std::to_string(level));
  state.counters["bytes"] = double(out.size());
}

constexpr int kVideoFrames = 60;

template <SourceKind kind>
void BM_Video_ExportRun(benchmark::State& state) {
  Setup();
  const std::string out = Scratch("video");
  state.SetLabel(Label(kind));
  for (auto _ : state) {
    TBenchSource b = MakeSource(kind, kW, kH);
    const TExportResult r = TExportRun(*b, Settings(efFFMpegRGB, kVideoFrames, out)).Execute();
    if (!r.Ok) state.SkipWithError(r.Error.c_str());
  }
  fs::remove_all(out);
}

// The same frames, rendered beforehand into a raw file, encoded by ffmpeg alone.
template <SourceKind kind>
void BM_Video_FFMpegAlone(benchmark::State& state) {
  Setup();
  const std::string out = Scratch("alone");
  state.SetLabel(Label(kind));
  {
    TBenchSource b = MakeSource(kind, kW, kH);
    TExportFrameSource& src = *b;
    TARGB8888CellDraw r(true, 32768);
    r.SetSize(kW, kH);
    r.SetRenderingAlpha(true);
    src.SetupExport(0);
    std::ofstream raw(out + "frames.raw", std::ios::binary);
    for (int i = 0; i < kVideoFrames + 2; ++i) {
      src.UpdateExport(i ? 1.0 / 30 : 0);
      src.DrawExport(r);
      r.Rendering(0);
      const TPixelImage img = [&] {
        auto f = r.GetAlphaBitmap(aofRGB);
        TPixelImage p;
        p.Pixels = f->Bitmap()->ExtractPixels();
        return p;
      }();
      raw.write(reinterpret_cast<const char*>(img.Pixels.data()), std::streamsize(img.Pixels.size() * 4));
    }
  }
  const std::string cmd = "ffmpeg -v error -f rawvideo -pix_fmt bgra -s 1920x1080 -framerate 30 -i " + out +
                          "frames.raw -vframes " + std::to_string(kVideoFrames) +
                          " -threads 2 -vcodec libx264 -crf 20 -pix_fmt yuv420p -r 30 " + out +
                          "alone.mp4 -y";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  fs::remove_all(out);
}

long ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// 10000 frames at 512 x 512 into one file name that every frame replaces.
template <SourceKind kind>
void BM_Memory_TenThousandFrames(benchmark::State& state) {
  Setup();
  const std::string out = Scratch("memory");
  long at1000 = 0, at10000 = 0;
  state.SetLabel(Label(kind));
  for (auto _ : state) {
    TBenchSource b = MakeSource(kind, 512, 512);
    TExportSettings s = Settings(efPngARGB, 10000, out);
    s.FileTemplate = "last";
    TExportRun run(*b, s);
    run.OnProgress = [&](const TExportProgress& p) {
      if (p.FrameIndex == 1000) at1000 = ResidentKb();
      if (p.FrameIndex == 9999) at10000 = ResidentKb();
    };
    const TExportResult r = run.Execute();
    if (!r.Ok) state.SkipWithError(r.Error.c_str());
  }
  state.counters["rss_kb_at_1000"] = double(at1000);
  state.counters["rss_kb_at_10000"] = double(at10000);
  fs::remove_all(out);
}

}  // namespace

#define KINETRA_EXPORT_BENCH(kind)                                                                                    \
  BENCHMARK_TEMPLATE(BM_PngSequence_PlainLoop, kind)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3); \
  BENCHMARK_TEMPLATE(BM_PngSequence_ExportRun, kind)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3); \
  BENCHMARK_TEMPLATE(BM_Video_ExportRun, kind)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3); \
  BENCHMARK_TEMPLATE(BM_Video_FFMpegAlone, kind)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3); \
  BENCHMARK_TEMPLATE(BM_Memory_TenThousandFrames, kind)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)
KINETRA_EXPORT_BENCH(kShape);
KINETRA_EXPORT_BENCH(kRig);
BENCHMARK(BM_PngEncode)->Arg(0)->Arg(1)->Arg(4)->Arg(5)->Arg(6)->Arg(7)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
