// Image-sequence and video export against the plain ways of doing the same:
// - PNG ARGB at 1920 x 1080: the pipelined run (render on the calling thread,
//   encoders and a writer on other threads, libdeflate) against a plain loop
//   that renders, encodes with libpng at level 7 and writes, one frame after
//   the other on one thread. Counters: frames per second and bytes per frame.
// - Deflate libraries on one rendered frame: time and size, libpng/zlib at
//   level 7 against the export's encoder at several libdeflate levels.
// - Video: the run feeding ffmpeg (H.264, the default template) against ffmpeg
//   alone encoding the same frames from a raw file with the same settings, and
//   from a file of the same BMP images the run sends.
// - Where a frame's CPU time goes (set-up, step, render, take).
// - Memory: resident size after 1000 and after 10000 exported frames.
// Each runs on two sources: the export's pattern source ("shape") and the
// start-up rig played by the preview engine ("rig", its canvas set to the
// frame size around its own centre, its first animation on test track 0).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "uExportFrameTaker.h"
#include "uExportPng.h"
#include "export_bench_rig.h"
#include "uExportRun.h"
#include "uMultiCore.h"
#include "uPreviewEngine.h"
#include "uPreviewExportSource.h"
#include "uUtf.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kFrames = 24;

std::string Scratch(const std::string& name) { return ExportScratch("kinetra_export_bench_", name); }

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
  TKinetra& rig = LoadStartupRig(f, w, h);
  b.Engine = std::make_unique<TPreviewEngine>(*b.Project);
  b.Engine->SetTestTrackName(0, rig.Animation(0).Name);
  b.Source = std::make_unique<TPreviewExportSource>(*b.Engine);
  return b;
}

const char* Label(SourceKind kind) { return kind == kShape ? "shape" : "start-up rig"; }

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

// CPU time (user and system) of every thread of this process, and of the
// children it has waited for (ffmpeg), in milliseconds. Unlike wall time it
// hardly moves when other programs share the cores.
struct TCpuMs {
  double Self = 0, Children = 0;
};
TCpuMs CpuNow() {
  auto ms = [](const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
  };
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return {ms(self), ms(children)};
}

// Frames per second, compressed bytes and CPU milliseconds per frame of a PNG sequence run.
void CountFrames(benchmark::State& state, size_t bytes, double cpuMs) {
  const double frames = double(kFrames) * double(state.iterations());
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["bytes_per_frame"] = double(bytes) / frames;
  state.counters["cpu_ms_per_frame"] = cpuMs / frames;
}

// Export rounds, each on a fresh source (opened untimed) into the scratch
// folder `folder`: `run` exports and answers what to do once the round's CPU
// time is taken. Answers the CPU time of all rounds.
template <SourceKind kind, class Run>
TCpuMs ExportRounds(benchmark::State& state, const std::string& folder, Run run) {
  Setup();
  const std::string out = Scratch(folder);
  TCpuMs used;
  state.SetLabel(Label(kind));
  for (auto _ : state) {
    state.PauseTiming();  // opening the rig is not part of the export
    TBenchSource b = MakeSource(kind, kW, kH);
    state.ResumeTiming();
    const TCpuMs before = CpuNow();
    const auto afterwards = run(*b, out);
    const TCpuMs after = CpuNow();
    used.Self += after.Self - before.Self;
    used.Children += after.Children - before.Children;
    afterwards();
  }
  fs::remove_all(out);
  return used;
}

template <SourceKind kind>
void BM_PngSequence_PlainLoop(benchmark::State& state) {
  size_t total = 0;
  const TCpuMs used = ExportRounds<kind>(state, "plain", [&total](TExportFrameSource& src, const std::string& out) {
    size_t bytes = 0;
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
    return [&total, bytes] { total += bytes; };
  });
  CountFrames(state, total, used.Self);
}

template <SourceKind kind>
void BM_PngSequence_ExportRun(benchmark::State& state) {
  size_t total = 0;
  const TCpuMs used = ExportRounds<kind>(state, "run", [&](TExportFrameSource& src, const std::string& out) {
    return [&, r = TExportRun(src, ExportSettings(efPngARGB, kFrames, out, int(state.range(0)))).Execute()] {
      if (!r.Ok) state.SkipWithError(r.Error.c_str());
      for (const auto& f : r.Files) total += fs::file_size(f);
    };
  });
  CountFrames(state, total, used.Self);
}

// One frame, the encoders alone (single thread each): the pattern source's
// full frame, or the start-up rig's (a character on a transparent canvas, as
// most exported frames are).
template <SourceKind kind>
void BM_PngEncode(benchmark::State& state) {
  Setup();
  TBenchSource b = MakeSource(kind, kW, kH);
  TExportFrameSource& src = *b;
  TARGB8888CellDraw r(true, 32768);
  r.SetSize(kW, kH);
  r.SetRenderingAlpha(true);
  src.SetupExport(kind == kShape ? 1.0 : 0);
  const TPixelImage img = RenderFrame(src, r, kind == kShape ? 0 : 0.5);
  const int level = int(state.range(0));
  TExportPngEncoder enc(level > 0 ? level : 6);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (level == 0) EncodePng(img, 7, true, out);
    else enc.Encode(img, true, out);
  }
  state.SetLabel(std::string(Label(kind)) + (level == 0 ? ", libpng+zlib level 7" : ", libdeflate level " + std::to_string(level)));
  state.counters["bytes"] = double(out.size());
}

// Where a rendered frame's CPU time goes (process CPU, so the worker pool's
// share of Rendering counts): the source's set-up once, then per frame
// stepping and submitting, rendering, taking the frame as the export run does
// (into a reused buffer, changed rows only), and taking it as a new image
// (GetAlphaBitmap and a copy of its pixels, as the plain loop does).
double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

template <SourceKind kind>
void BM_FramePhases(benchmark::State& state) {
  Setup();
  state.SetLabel(Label(kind));
  double setup = 0, step = 0, render = 0, take = 0, image = 0, cells = 0;
  int frames = 0;
  for (auto _ : state) {
    TBenchSource b = MakeSource(kind, kW, kH);
    TExportFrameSource& src = *b;
    TARGB8888CellDraw r(true, 32768);
    r.SetSize(kW, kH);
    r.SetRenderingAlpha(true);
    TFrameTaker taker(r, aofARGB);
    TPooledFrame buffer;
    buffer.Image.Pixels.resize(size_t(kW) * kH);
    const double s0 = ProcessCpuMs();
    src.SetupExport(0);
    setup += ProcessCpuMs() - s0;
    for (int i = 0; i < kFrames; ++i, ++frames) {
      const double t0 = ProcessCpuMs();
      src.UpdateExport(i ? 1.0 / 30 : 0);
      src.DrawExport(r);
      const double t1 = ProcessCpuMs();
      r.Rendering(0);
      taker.Rendered();
      const double t2 = ProcessCpuMs();
      taker.Take(buffer);
      const double t3 = ProcessCpuMs();
      TPixelImage img;
      img.Pixels = r.GetAlphaBitmap(aofARGB)->Bitmap()->ExtractPixels();
      const double t4 = ProcessCpuMs();
      step += t1 - t0;
      render += t2 - t1;
      take += t3 - t2;
      image += t4 - t3;
      cells += r.CellRefreshCount();
    }
  }
  state.counters["setup_ms"] = setup / double(state.iterations());
  state.counters["step_ms"] = step / frames;
  state.counters["render_ms"] = render / frames;
  state.counters["take_ms"] = take / frames;
  state.counters["new_image_ms"] = image / frames;
  state.counters["cells_redrawn"] = cells / frames;
}

constexpr int kVideoFrames = 60;

// CPU seconds per run: this process's threads and ffmpeg's.
void CountVideoCpu(benchmark::State& state, double oursMs, double ffmpegMs) {
  state.counters["our_cpu_s"] = oursMs / 1e3 / double(state.iterations());
  state.counters["ffmpeg_cpu_s"] = ffmpegMs / 1e3 / double(state.iterations());
}

template <SourceKind kind>
void BM_Video_ExportRun(benchmark::State& state) {
  const TCpuMs used = ExportRounds<kind>(state, "video", [&state](TExportFrameSource& src, const std::string& out) {
    return [&state, r = TExportRun(src, ExportSettings(efFFMpegRGB, kVideoFrames, out)).Execute()] {
      if (!r.Ok) state.SkipWithError(r.Error.c_str());
    };
  });
  CountVideoCpu(state, used.Self, used.Children);
}

// The same frames, rendered beforehand into a file, encoded by ffmpeg alone
// with the export's own command: the default template with the same values,
// only its input ("-i tcp://...") replaced by the file. The file holds raw
// BGRA frames (the goal's peer), or the very BMP files the run sends (what
// ffmpeg's BMP input costs by itself, without our side).
enum PeerInput { kRaw, kBmp };

template <SourceKind kind, PeerInput input>
void BM_Video_FFMpegAlone(benchmark::State& state) {
  Setup();
  const std::string out = Scratch("alone");
  const std::string file = out + (input == kRaw ? "frames.raw" : "frames.bmp");
  double ffmpeg = 0;
  state.SetLabel(std::string(Label(kind)) + (input == kRaw ? ", raw input" : ", BMP input"));
  {
    TBenchSource b = MakeSource(kind, kW, kH);
    TExportFrameSource& src = *b;
    TARGB8888CellDraw r(true, 32768);
    r.SetSize(kW, kH);
    r.SetRenderingAlpha(true);
    src.SetupExport(0);
    std::ofstream frames(file, std::ios::binary);
    for (int i = 0; i < kVideoFrames + TFFMpegSettings::kDefaultMargin; ++i) {
      src.UpdateExport(i ? 1.0 / 30 : 0);
      src.DrawExport(r);
      r.Rendering(0);
      TPixelImage img;
      img.Width = kW;
      img.Height = kH;
      img.Pixels.resize(size_t(kW) * kH);
      r.GetAlphaPixels(aofRGB, img.Pixels.data(), kW);
      std::vector<uint8_t> bmp;
      if (input == kBmp) EncodeBmp(img, 32, bmp);
      if (input == kRaw) frames.write(reinterpret_cast<const char*>(img.Pixels.data()), std::streamsize(img.Pixels.size() * 4));
      else frames.write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
    }
  }
  TFFMpegPlaceholders values;
  values.Framerate = 30;
  values.TotalFrame = kVideoFrames;
  values.Dir = out;
  std::vector<std::string> args = BuildFFMpegArguments(TFFMpegSettings::kDefaultTemplate, values);
  const auto at = std::find(args.begin(), args.end(), "-i");
  if (at == args.end() || at + 1 == args.end()) {
    state.SkipWithError("the default template has no input");
    return;
  }
  at[1] = file;
  if (input == kRaw)
    args.insert(at, {"-f", "rawvideo", "-pix_fmt", "bgra", "-s", std::to_string(kW) + "x" + std::to_string(kH)});
  const std::string program = FindFFMpeg();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    // Its messages go nowhere, as the export run's go to a pipe it drains.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int status = -1;
    const TCpuMs before = CpuNow();
    if (program.empty() || ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || status != 0)
      state.SkipWithError("ffmpeg failed");
    ffmpeg += CpuNow().Children - before.Children;
    posix_spawn_file_actions_destroy(&actions);
  }
  CountVideoCpu(state, 0, ffmpeg);
  fs::remove_all(out);
}

long ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// 10000 frames at 512 x 512; written files are removed as the run goes, so
// that the disk holds a few hundred frames at most.
template <SourceKind kind>
void BM_Memory_TenThousandFrames(benchmark::State& state) {
  Setup();
  const std::string out = Scratch("memory");
  long at1000 = 0, at10000 = 0;
  state.SetLabel(Label(kind));
  for (auto _ : state) {
    TBenchSource b = MakeSource(kind, 512, 512);
    TExportSettings s = ExportSettings(efPngARGB, 10000, out);
    s.FileTemplate = "f{frame}";
    TExportSettings named = s;
    if (named.OutputPath.empty() || named.OutputPath.back() != '/') named.OutputPath += '/';
    int removed = 0;
    TExportRun run(*b, s);
    run.OnProgress = [&](const TExportProgress& p) {
      if (p.FrameIndex == 1000) at1000 = ResidentKb();
      if (p.FrameIndex == 9999) at10000 = ResidentKb();
      if (p.FramesDone - removed < 500) return;
      std::error_code ec;
      for (; removed < p.FramesDone; ++removed)
        fs::remove(TExportRun::FrameFileName(named, removed, 0, 0, ""), ec);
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
  BENCHMARK_TEMPLATE(BM_Video_FFMpegAlone, kind, kRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3); \
  BENCHMARK_TEMPLATE(BM_Video_FFMpegAlone, kind, kBmp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3); \
  BENCHMARK_TEMPLATE(BM_Memory_TenThousandFrames, kind)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1); \
  BENCHMARK_TEMPLATE(BM_FramePhases, kind)->Unit(benchmark::kMillisecond)->Iterations(1)
KINETRA_EXPORT_BENCH(kShape);
KINETRA_EXPORT_BENCH(kRig);
BENCHMARK_TEMPLATE(BM_PngEncode, kShape)->Arg(0)->Arg(1)->Arg(4)->Arg(5)->Arg(6)->Arg(7)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PngEncode, kRig)->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
