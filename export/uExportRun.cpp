/*
 * Turns the dialog's texts into bounded settings and drives an export from start to end. Execute
 * checks the canvas, the template and the folder, lets a throwaway output check the list of runs,
 * then calls RunPreset once per preset and puts the source back afterwards. RunPreset opens an
 * output of its own, steps and draws the source frame by frame, passes the frames to a pipeline
 * and gathers files, hashes and log lines into the shared result. Cancel may come from another
 * thread: it meets the run through the flag fCancel and through fOutput, which is guarded by
 * fOutputLock.
 */
#include "uExportRun.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "uExportPipeline.h"
#include "uMessage.h"
#include "uMultiCore.h"
#include "uUtf.h"

namespace {

// A message text by key, or the English text when no message file is loaded.
std::string Message(std::u16string_view key, const char* english) {
  const std::u16string t = GetMessageText(key, false);
  return t.empty() ? english : ToUtf8(t);
}

// The whole text has to be a finite number: "12abc" stops after 2 of 5 characters and fails, and
// what std::stod throws for no number or one out of range becomes false. v may have been written
// even then ("inf"), so use it only after true.
bool ParseDouble(const std::string& text, double& v) {
  try {
    size_t used = 0;
    v = std::stod(text, &used);
    return used == text.size() && std::isfinite(v);
  } catch (...) {
    return false;
  }
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Expects "\" already turned into "/". A drive without a slash, such as "C:rigs", counts as
// relative.
bool IsAbsolutePath(const std::string& p) {
  return (!p.empty() && p[0] == '/') ||
         (p.size() >= 3 && std::isalpha(uint8_t(p[0])) && p[1] == ':' && p[2] == '/');
}

}  // namespace

int ExportFramerate(const std::string& text, int baseFramerate) {
  double v;
  // Clamped before the cast, since converting a double outside int's range is undefined. The cast
  // drops the fraction, so "29.97" gives 29.
  const int rate = ParseDouble(Trim(text), v) ? int(std::clamp(v, -1e9, 1e9)) : baseFramerate;
  return std::clamp(rate, 1, 120);
}

double ExportTime(const std::string& text) {
  double v;
  return ParseDouble(Trim(text), v) ? std::clamp(v, 0.0, 65535.0) : 0.0;
}

int ExportTotalFrame(double start, double end, int framerate) {
  // From 1.0 to 2.5 seconds at 30 frames a second gives 45. An end at or before the start still
  // gives one frame, through the clamp below.
  const double n = std::floor((end - start) * framerate);
  return int(std::clamp(n, 1.0, 16777215.0));
}

std::string ExportOutputPath(const std::string& text, const std::string& rigFolder) {
  std::string p = text;
  std::replace(p.begin(), p.end(), '\\', '/');
  std::string base = rigFolder;
  std::replace(base.begin(), base.end(), '\\', '/');
  if (!base.empty() && base.back() != '/') base += '/';
  if (p.empty()) return base;
  // With the rig folder "C:\rigs", the text "out" becomes "C:/rigs/out/".
  if (p.back() != '/') p += '/';
  return IsAbsolutePath(p) ? p : base + p;
}

uint32_t ExportBGColor(const std::string& text, TExportFormat format) {
  if (ExportFormatInfo(format).Transparent) return 0;
  const std::string t = Trim(text);
  // At most eight hex digits keep the value within 32 bits, so std::stoul cannot throw. The mask
  // then drops an alpha byte in front: "FF112233" gives 0x112233.
  if (t.empty() || t.size() > 8 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return 0;
  return uint32_t(std::stoul(t, nullptr, 16)) & 0xFFFFFF;
}

std::string ExportFilenameTemplate(const std::string& text) {
  return text.empty() ? "images{frame}" : text;
}

std::string ReplaceNoCase(std::string s, const std::string& key, const std::string& value) {
  if (key.empty()) return s;
  auto lower = [](std::string t) {
    for (char& c : t) c = char(std::tolower(uint8_t(c)));
    return t;
  };
  const std::string k = lower(key);
  std::string out;
  size_t i = 0;
  // The search runs on a lowered copy while the pieces are cut from the original text. Lowering
  // byte by byte keeps the length, so positions in one hold for the other. Inserted values are not
  // searched again within a call.
  const std::string ls = lower(s);
  for (size_t at; (at = ls.find(k, i)) != std::string::npos; i = at + k.size())
    out += s.substr(i, at - i) + value;
  return out + s.substr(i);
}

std::string ExportNameInFolder(std::string v) {
  std::replace(v.begin(), v.end(), '/', '_');
  std::replace(v.begin(), v.end(), '\\', '_');
  if (!v.empty() && v.find_first_not_of('.') == std::string::npos) v.assign(v.size(), '_');
  return v;
}

std::string TExportRun::FrameFileName(const TExportSettings& s, int index, long long ms,
                                      int presetIndex, const std::string& presetName) {
  char frame[32];
  // Pads with zeros to at least four digits: 7 gives "0007", 12345 stays as it is.
  std::snprintf(frame, sizeof frame, "%.4d", index);
  std::string name = ExportFilenameTemplate(s.FileTemplate);
  name = ReplaceNoCase(name, "{frame}", frame);
  name = ReplaceNoCase(name, "{ms}", std::to_string(ms));
  name = ReplaceNoCase(name, "{presetno}", std::to_string(presetIndex));
  // Replaced last, so a preset whose name contains "{ms}" or "{frame}" keeps that text as it is.
  name = ReplaceNoCase(name, "{preset}", ExportNameInFolder(presetName));
  return s.OutputPath + name + ExportFormatInfo(s.Format).Extension;
}

TExportRun::TExportRun(TExportFrameSource& source, TExportSettings settings)
    : fSource(source), fSettings(std::move(settings)) {}

TExportRun::~TExportRun() = default;

void TExportRun::Cancel() {
  // Set before the lock is taken, so an output registered at the same moment is not missed: either
  // it is already in fOutput and is aborted here, or TCurrent in RunPreset sees the flag and
  // aborts it.
  fCancel = true;
  std::lock_guard<std::mutex> lock(fOutputLock);
  if (fOutput) fOutput->Abort();
}

void TExportRun::Report(TExportProgress p) {
  if (OnProgress) OnProgress(p);
}

TExportResult TExportRun::Execute() {
  TExportResult result;
  TExportSettings& s = fSettings;
  const int w = fSource.CanvasWidth(), h = fSource.CanvasHeight();
  if (w < 16 || h < 16) {
    result.Error = Message(u"error.exportsize", "The canvas is too small to export.") + " (" +
                   std::to_string(w) + " x " + std::to_string(h) + ")";
    return result;
  }
  if (!fSource.HasTestTrack()) {
    result.Error = Message(u"error.exportempty", "Nothing to export.");
    return result;
  }
  s.Framerate = std::clamp(s.Framerate, 1, 120);
  s.TotalFrame = std::clamp(s.TotalFrame, 1, 16777215);
  s.FileTemplate = ExportFilenameTemplate(s.FileTemplate);
  if (s.OutputPath.empty() || s.OutputPath.back() != '/') s.OutputPath += '/';
  {
    // A template may name sub-folders of the output folder, never a way out of it.
    std::string t = s.FileTemplate;
    std::replace(t.begin(), t.end(), '\\', '/');
    const std::filesystem::path tp(t);
    bool escapes = tp.is_absolute();
    // Any ".." part is refused, even in "a/../b", which would end up inside the folder again.
    for (const auto& part : tp) escapes = escapes || part == "..";
    if (escapes) {
      result.Error = "the file name template \"" + s.FileTemplate + "\" leaves the output folder";
      return result;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(s.OutputPath, ec);
  if (ec || !std::filesystem::is_directory(s.OutputPath)) {
    result.Error = "cannot create the output folder " + s.OutputPath + ": " +
                   (ec ? ec.message() : "not a folder");
    return result;
  }

  TExportProgress p;
  p.Info = "setup";
  Report(p);
  // Called with or without presets, as is RestoreInputValues at the end; without presets only the
  // index is dropped. The early returns above come before this call, so they have nothing to
  // restore.
  int objectIndex = fSource.MemoryInputValues(s.PresetTarget);
  if (!s.PresetEnable) objectIndex = -1;
  const int presetCount = objectIndex >= 0 ? fSource.InputPresetCount(objectIndex) : 1;

  std::vector<TExportOutputRun> runs(size_t(std::max(presetCount, 1)));
  for (int i = 0; objectIndex >= 0 && i < presetCount; ++i)
    runs[size_t(i)] = {i, fSource.InputPresetName(objectIndex, i)};
  // All runs are checked before the first one starts, so a refusal here comes before any frame is
  // rendered. The loop is then skipped, but the source is still finished and restored below.
  bool ok = ExportFormatInfo(s.Format).Make(s.Format, s)->Check(runs, result.Error);
  for (int preset = 0; ok && preset < std::max(presetCount, 1); ++preset) {
    ok = RunPreset(preset, std::max(presetCount, 1), objectIndex, result);
    if (fCancel) break;
  }
  result.Cancelled = fCancel;
  fSource.FinishExport(result.Cancelled || !ok);
  fSource.RestoreInputValues();
  result.Ok = ok && !result.Cancelled;
  if (result.Ok) {
    p.Info = "Finished!";
    p.Percent = 100;
    Report(p);
  }
  return result;
}

// Called after each of Open, Ready and Close and before their results are acted on, so the lines
// of a step that failed reach the result too.
void TExportRun::TakeLog(TExportOutput& output, TExportResult& result) {
  std::vector<std::string> log = output.TakeLog();
  result.Log.insert(result.Log.end(), log.begin(), log.end());
}

// False means a failure. A cancelled run may return true, so Execute reads the cancellation from
// fCancel and not from this result.
bool TExportRun::RunPreset(int presetIndex, int presetCount, int objectIndex,
                           TExportResult& result) {
  const TExportSettings& s = fSettings;
  const TExportFormatInfo& format = ExportFormatInfo(s.Format);
  ++result.Runs;
  std::unique_ptr<TExportOutput> output = format.Make(s.Format, s);
  struct TCurrent {
    TExportRun& Run;
    TCurrent(TExportRun& run, TExportOutput* o) : Run(run) {
      std::lock_guard<std::mutex> lock(Run.fOutputLock);
      Run.fOutput = o;
      if (Run.fCancel) o->Abort();
    }
    // `current` is declared after `output` and so destroyed before it: the pointer is cleared
    // while the output still exists, and Cancel cannot reach a destroyed one.
    ~TCurrent() {
      std::lock_guard<std::mutex> lock(Run.fOutputLock);
      Run.fOutput = nullptr;
    }
  } current(*this, output.get());
  // 64 bits: the margin comes from settings files and the command line.
  const int frameCount = int(std::min<long long>((long long)s.TotalFrame + output->MarginFrames(), INT_MAX));

  TExportProgress p;
  p.PresetIndex = presetIndex;
  p.PresetCount = presetCount;
  p.TotalFrame = s.TotalFrame;
  p.FrameCount = frameCount;
  p.Info = "Initialization...";
  Report(p);

  TExportOutputRun run;
  if (objectIndex >= 0) {
    fSource.LoadInputPreset(presetIndex, objectIndex);
    run.PresetName = fSource.InputPresetName(objectIndex, presetIndex);
    run.PresetNo = presetIndex;
  }
  const bool opened = output->Open(run, result.Error);
  TakeLog(*output, result);
  if (!opened) return false;
  // Cancelled while opening: the output is closed as abandoned and its error dropped, since this
  // is no failure.
  if (fCancel) {
    std::string ignored;
    output->Close(true, ignored);
    TakeLog(*output, result);
    return true;
  }
  fSource.SetupExport(s.StartTime);

  // The source's own export renderer when it keeps one (the preview's), so
  // that a run does not hold a second pair of canvas-sized surfaces.
  std::unique_ptr<TARGB8888CellDraw> ownRenderer;
  TARGB8888CellDraw* shared = fSource.ExportRenderer();
  if (!shared) ownRenderer = std::make_unique<TARGB8888CellDraw>(true, 32768);
  TARGB8888CellDraw& renderer = shared ? *shared : *ownRenderer;
  // A side above 4096 is cut: a canvas of 6000 x 3000 gives 4096 x 3000. The pipeline below takes
  // its frame size from the renderer, so this has to come first.
  renderer.SetSize(std::min(fSource.CanvasWidth(), 4096), std::min(fSource.CanvasHeight(), 4096));
  if (!renderer.RenderingAlpha()) renderer.SetRenderingAlpha(true);
  renderer.SetRenderingAlphaBleedMode(s.ARGBFormat == argbBleed);
  const bool ready = output->Ready(result.Error);
  TakeLog(*output, result);
  if (!ready) return false;

  // The processors this process may run on, as the render workers count them.
  const int threads = std::clamp(s.Threads > 0 ? s.Threads : MultiCoreProcessorCount(), 1, 64);
  const int wholeEncoders = s.WholeFramesOnEncoders && output->Encodes()
                                ? TExportPipeline::WholeFrameEncoders(renderer.Width(), renderer.Height(), threads)
                                : 0;
  const TWholeFrames whole{&renderer, format.Output, s.BGColor};
  TExportPipeline pipeline(*output, wholeEncoders > 0 ? wholeEncoders : output->Encodes() ? threads : 0,
                           renderer.Width(), renderer.Height(), s.HashFrames, wholeEncoders > 0 ? &whole : nullptr);
  TFrameTaker taker(renderer, format.Output);
  // Frame i - 1 is taken into its buffer on the workers while frame i is
  // stepped and submitted here; it goes to the encoders before frame i renders.
  TFrameJob taking;
  // Emptying `taking` while submitting keeps a frame from being submitted twice; with nothing in
  // hand the call does nothing and succeeds.
  auto handOn = [&] {
    if (!taking.Pixels) return true;
    taker.Finish();
    return pipeline.Submit(std::exchange(taking, TFrameJob{}));
  };
  for (int i = 0; i < frameCount && !fCancel && !pipeline.Failed(); ++i) {
    // Times from the index alone: frame i is at i / framerate, however long the run.
    const double t = double(i) / s.Framerate;
    // The difference of two index times, not a fixed step, so the steps add up to the time of the
    // frame. The first frame does not advance the source.
    const double dt = i == 0 ? 0.0 : t - double(i - 1) / s.Framerate;
    p.FrameIndex = i;
    p.Time = s.StartTime + t;
    p.FramesDone = pipeline.Done();
    p.Percent = int(std::floor(double(i + 1) / s.TotalFrame * 100 + 0.5));
    char info[96];
    std::snprintf(info, sizeof info, "%d / %d frame (at %.3fsec)", i + 1, s.TotalFrame, p.Time);
    p.Info = info;
    Report(p);
    // OnProgress may have cancelled; leave before the source is stepped again.
    if (fCancel) break;

    TFrameJob job;
    job.Frame = i;
    job.Margin = i >= s.TotalFrame;
    job.File = output->FrameFile(i);
    if (wholeEncoders > 0) {
      // The buffer comes before the step because the source draws straight into that buffer's own
      // renderer.
      if (!(job.Pixels = pipeline.Acquire())) break;
      fSource.UpdateExport(dt);
      fSource.DrawExport(job.Pixels->Own->Renderer);
      if (!pipeline.Submit(std::move(job))) break;
      continue;
    }
    fSource.UpdateExport(dt);
    fSource.DrawExport(renderer);
    // Waits for the frame before to be taken out of the renderer that is about to render again.
    if (!handOn()) break;
    renderer.Rendering(s.BGColor);
    taker.Rendered();
    // The frame before is already submitted, so the run holds no buffer of its own while it waits
    // for one.
    job.Pixels = pipeline.Acquire();
    if (!job.Pixels) break;
    taker.Begin(*job.Pixels);
    taking = std::move(job);
  }
  // Hands on the last frame, and after a break waits for the taker to finish with its buffer
  // before the pipeline closes. The result can be ignored, as Close reports a failed frame as
  // well.
  handOn();
  // Stops the threads, so the lists and the error text below can be read without a lock.
  const bool written = pipeline.Close();
  result.FramesWritten += pipeline.Done();
  result.Files.insert(result.Files.end(), pipeline.Files.begin(), pipeline.Files.end());
  result.FrameHashes.insert(result.FrameHashes.end(), pipeline.FrameHashes.begin(), pipeline.FrameHashes.end());
  if (!written) result.Error = pipeline.Error();
  const bool abandon = fCancel || !written;
  std::string closeError;
  const bool closed = output->Close(abandon, closeError);
  TakeLog(*output, result);
  // A close error counts only for a run that was to be kept; after a failed frame the pipeline's
  // error stays in the result.
  if (!abandon && !closed) {
    result.Error = closeError;
    return false;
  }
  if (!abandon)
    for (std::string& f : output->OtherFiles()) result.Files.push_back(std::move(f));
  return written;
}
