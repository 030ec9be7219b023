// kinetra-cli export: the export run from the command line. A rig file opens as
// the editor opens it and plays through the preview engine, so the frames are
// those the editor's preview shows; "shape:WxH[@FPS]" is a pattern without a rig.
#include "cli_export.h"

#include "cli.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ProjectPaths.h"
#include "rig_open.h"
#include "KinetraPhysicsSpring.h"
#include "uExportHash.h"
#include "uExportRun.h"
#include "uExportSignals.h"
#include "uFFMpegModule.h"
#include "uFileIO.h"
#include "uHost.h"
#include "uMessage.h"
#include "uMisc.h"
#include "uMultiCore.h"
#include "uPreviewEngine.h"
#include "uPreviewExportSource.h"
#include "uProjectCommon.h"
#include "uProjectInstance.h"
#include "uUtf.h"

namespace {

// What an export reads from: the rig's project and the preview engine that
// plays it, or the pattern source. Members in destruction order.
struct TExportInput {
  // C++ destroys members in reverse, so Source goes first, then Engine, then Project. Each was
  // built on a reference to the one above it, and reordering these lines would leave a reference
  // to a dead object during teardown.
  std::unique_ptr<TProject> Project;
  std::unique_ptr<TPreviewEngine> Engine;
  std::unique_ptr<TExportFrameSource> Source;
};

// Test tracks and input values of the command line, checked against the rig.
bool ApplyRigRequest(const TExportRequest& req, TPreviewEngine& engine, std::string& reason) {
  TProjectFile& f = *engine.File();
  // The numbers here were already checked by RequestNumbersValid, so strtol is used without
  // looking at where it stopped.
  for (size_t i = 0; i + 1 < req.Tracks.size(); i += 2) {
    const int track = int(std::strtol(req.Tracks[i].c_str(), nullptr, 10));
    const std::u16string name = FromUtf8(req.Tracks[i + 1]);
    if (f.Anim().Search(name) < 0) {
      reason = req.Rig + ": no animation named \"" + req.Tracks[i + 1] + "\"";
      return false;
    }
    engine.SetTestTrackName(track, name);
  }
  for (size_t i = 0; i + 3 < req.Inputs.size(); i += 4) {
    int object = -1;
    // Names match regardless of case and the loop runs to the end, so of several matches the last
    // one wins.
    for (int o = 0; o < f.Anim().ObjectCount(); ++o)
      if (SameTextIgnoreCase(f.Anim().Object(o).Name, FromUtf8(req.Inputs[i]))) object = o;
    TProjectInstance* inst = f.GetObjectInstance(object);
    if (!inst) {
      reason = req.Rig + ": no object named \"" + req.Inputs[i] + "\"";
      return false;
    }
    // Within 0 to kInputs - 1, as RequestNumbersValid ensured before the rig was opened. Calling
    // this function without that check could index outside the arrays.
    const size_t input = size_t(std::strtol(req.Inputs[i + 1].c_str(), nullptr, 10));
    inst->InputX[input] = float(std::strtod(req.Inputs[i + 2].c_str(), nullptr));
    inst->InputY[input] = float(std::strtod(req.Inputs[i + 3].c_str(), nullptr));
  }
  return true;
}

// A rig file played by the preview engine, or "shape:WIDTHxHEIGHT[@FPS]": the
// moving test pattern, for checking an installation (formats, ffmpeg presets)
// without a rig.
bool OpenExportInput(const TExportRequest& req, TExportInput& in, std::string& reason) {
  int w = 0, h = 0, fps = 30;
  char tail = 0;
  if (req.Rig.rfind("shape:", 0) == 0) {
    // The count tells the forms apart: "640x480" gives 2 and keeps the preset 30 fps, "640x480@60"
    // gives 3, and "640x480@60z" fills tail, gives 4 and is refused.
    const int n = std::sscanf(req.Rig.c_str() + 6, "%dx%d@%d%c", &w, &h, &fps, &tail);
    if ((n == 2 || n == 3) && w > 0 && h > 0 && w <= 16384 && h <= 16384 && fps > 0) {
      in.Source = std::make_unique<TExportShapeSource>(w, h, fps, "./");
      return true;
    }
    reason = req.Rig + ": the pattern source is written shape:WIDTHxHEIGHT or shape:WIDTHxHEIGHT@FPS";
    return false;
  }
  // Stored in the caller's struct at once, since the engine and source made below refer to it
  // after this function returns. The test tracks and input values go in before the source is
  // created.
  in.Project = std::make_unique<TProject>(false);
  if (!OpenRigProject(*in.Project, req.Rig, reason)) return false;
  in.Engine = std::make_unique<TPreviewEngine>(*in.Project);
  if (!ApplyRigRequest(req, *in.Engine, reason)) return false;
  in.Source = std::make_unique<TPreviewExportSource>(*in.Engine);
  return true;
}

// The numbers of --track and --input, before anything is opened.
// The option whose numbers are wrong, or null.
const char* RequestNumbersProblem(const TExportRequest& req) {
  auto isInt = [](const std::string& t, int lo, int hi) {
    char* end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 10);
    return !t.empty() && *end == 0 && v >= lo && v <= hi;
  };
  auto isNumber = [](const std::string& t) {
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    return !t.empty() && *end == 0 && std::fabs(v) <= std::numeric_limits<float>::max();
  };
  for (size_t i = 0; i + 1 < req.Tracks.size(); i += 2)
    if (!isInt(req.Tracks[i], 0, TPreviewEngine::kTestTrackCount - 1)) return "track";
  for (size_t i = 0; i + 3 < req.Inputs.size(); i += 4)
    if (!isInt(req.Inputs[i + 1], 0, TProjectInstance::kInputs - 1) || !isNumber(req.Inputs[i + 2]) ||
        !isNumber(req.Inputs[i + 3]))
      return "input";
  return nullptr;
}

bool FindPreset(const std::string& name, std::string& tmpl, std::string& reason) {
  const std::string path = ProjectPaths::Native(ProjectPaths::DataFolder()) + "ffmpeg_formatlist.txt";
  std::vector<TFFMpegFormat> list;
  if (!LoadFFMpegFormatList(path, list, reason)) {
    reason = "FFMpeg setting file not found : " + reason;
    return false;
  }
  for (const auto& f : list)
    if (f.Name == name) {
      tmpl = f.Template;
      return true;
    }
  reason = path + ": no preset named \"" + name + "\"";
  return false;
}

// Draws a bar that overwrites itself on a terminal, or prints one plain line per call otherwise,
// so a log file gets no control codes.
void PrintProgress(const TExportProgress& p, bool terminal, double fps) {
  // The bar below divides by the frame count.
  if (p.FrameCount <= 0) return;
  const int done = p.FramesDone;
  // With 50 of 200 frames done at 25 fps, 150 / 25 gives 6 seconds left. A rate of zero shows 0
  // instead of dividing by it.
  const double left = fps > 0 ? (p.FrameCount - done) / fps : 0;
  char line[200];
  std::snprintf(line, sizeof line, "preset %d/%d  %d/%d frames  %.1f fps  %.0fs left", p.PresetIndex + 1,
                p.PresetCount, done, p.FrameCount, fps, left);
  if (terminal) {
    const int width = 30;
    // Rounds down: 50 of 200 frames gives 7.5, so 7 marks and 23 dots.
    const int fill = int(double(done) / p.FrameCount * width);
    // The carriage return goes back to the line start, and the escape sequence clears what a
    // longer previous line left behind.
    std::fprintf(stderr, "\r[%s%s] %s\x1b[K", std::string(size_t(fill), '#').c_str(),
                 std::string(size_t(width - fill), '.').c_str(), line);
  } else {
    std::fprintf(stderr, "%s\n", line);
  }
}

// --port and --margin: a number outside the range is a usage error; text that
// is no number at all keeps the default, as the settings dialog does.
bool NumberInRange(const std::string& text, long lo, long hi) {
  if (text.empty()) return true;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return true;
  return *end == 0 && errno == 0 && v >= lo && v <= hi;
}

// The seed of the spring groups' wiggle phases in every command-line export.
constexpr uint32_t kExportPhaseSeed = 0x6b696e65;

// The manifest of a complete export: the request, the program, and the
// SHA-256 of every file (named inside the output folder) and every frame.
// The files a rig's frames come from: the rig, and what its objects loaded
// (skeletons, atlases, images). Full names.
std::vector<std::string> RigInputFiles(const TExportRequest& req, TExportInput& in) {
  std::vector<std::string> files;
  if (!in.Project) return files;
  files.push_back(std::filesystem::absolute(req.Rig).string());
  TProjectFile& f = *in.Project->CurrentFile();
  for (int i = 0; i < f.Anim().ObjectCount(); ++i) {
    if (auto* sp = dynamic_cast<TProjectInstanceSpine*>(f.GetObjectInstance(i))) {
      for (const std::u16string& u : sp->UsedFiles()) files.push_back(ProjectPaths::Native(u));
    } else if (dynamic_cast<TProjectInstanceNull*>(f.GetObjectInstance(i))) {
      const auto& no = static_cast<const TKinetraNullObject&>(f.Anim().Object(i));
      if (!no.ImageFilename.empty())
        files.push_back(ProjectPaths::Native(ProjectPaths::Resolve(f.FilePath(), no.ImageFilename)));
    }
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

// {"name": NAME relative to `folder`, "sha256": ...}, one per file.
bool HashList(const std::vector<std::string>& files, const std::string& folder, std::string& m, std::string& reason) {
  for (size_t i = 0; i < files.size(); ++i) {
    std::string hex;
    if (!Sha256File(files[i], hex, reason)) {
      reason = files[i] + ": " + reason;
      return false;
    }
    const std::string name = std::filesystem::absolute(files[i]).lexically_normal().lexically_relative(std::filesystem::absolute(folder).lexically_normal()).string();
    m += std::string(i ? ",\n" : "\n") + "{\"name\":" + JsonQuote(name) + ",\"sha256\":\"" + hex + "\"}";
  }
  return true;
}

// The manifest of a complete export: the request, the program, and the
// SHA-256 of what it read (so that a changed rig or skeleton redoes the job),
// of every file it wrote (named inside the output folder) and of every frame.
bool WriteManifest(const TExportRequest& req, const TExportSettings& s, const TExportResult& r, TExportInput& in,
                   std::string& reason) {
  std::string m = "{\"program\":" + JsonQuote(std::string("kinetra-cli ") + KINETRA_VERSION) +
                  ",\n\"job\":" + ExportRequestJson(req) + ",\n\"inputs\":[";
  const std::string rigFolder = std::filesystem::absolute(req.Rig).parent_path().lexically_normal().string();
  if (!HashList(RigInputFiles(req, in), rigFolder, m, reason)) return false;
  m += "],\n\"files\":[";
  // OutputPath ends in "/": its parent_path is the folder itself.
  if (!HashList(r.Files, std::filesystem::path(s.OutputPath).parent_path().lexically_normal().string(), m, reason))
    return false;
  m += "],\n\"frames\":[";
  for (size_t i = 0; i < r.FrameHashes.size(); ++i) m += std::string(i ? ",\n" : "\n") + "\"" + r.FrameHashes[i] + "\"";
  m += "]}\n";
  const TFileResult w = WriteFileAtomically(req.Manifest, m.data(), m.size());
  if (!w) reason = w.Message();
  return bool(w);
}

}  // namespace

std::string JsonQuote(const std::string& v) {
  std::string out = "\"";
  for (const unsigned char c : v) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string ExportRequestProblem(const TExportRequest& req) {
  TExportFormat format;
  if (!ExportFormatFromName(req.Format, format)) return "format: no format named \"" + req.Format + "\"";
  if (req.Argb != "pma" && req.Argb != "bleed") return "argb: pma or bleed, not \"" + req.Argb + "\"";
  if (req.Tracks.size() % 2) return "track: N ANIMATION pairs";
  if (req.Inputs.size() % 4) return "input: OBJECT I X Y quadruples";
  if (!req.FFMpegTemplate.empty() && !req.FFMpegPreset.empty())
    return "ffmpeg-preset: not together with ffmpeg-template";
  if (const char* option = RequestNumbersProblem(req)) return std::string(option) + ": a number out of range";
  if (!NumberInRange(req.Port, 1, 65535)) return "port: 1 to 65535";
  if (!NumberInRange(req.Margin, 0, TFFMpegSettings::kMaxMargin))
    return "margin: 0 to " + std::to_string(TFFMpegSettings::kMaxMargin);
  return {};
}

std::string ExportRequestJson(const TExportRequest& req) {
  std::string j = "{";
  auto field = [&](const char* key, const std::string& v) {
    j += std::string(j.size() > 1 ? "," : "") + "\"" + key + "\":" + JsonQuote(v);
  };
  auto list = [&](const char* key, const std::vector<std::string>& v) {
    j += std::string(",\"") + key + "\":[";
    for (size_t i = 0; i < v.size(); ++i) j += (i ? "," : "") + JsonQuote(v[i]);
    j += "]";
  };
  field("rig", req.Rig);
  field("out", req.Out);
  field("format", req.Format);
  field("argb", req.Argb);
  field("fps", req.Fps);
  field("start", req.Start);
  field("end", req.End);
  field("bg", req.Bg);
  field("name", req.Name);
  list("track", req.Tracks);
  list("input", req.Inputs);
  field("presets", req.Presets);
  field("ffmpeg-template", req.FFMpegTemplate);
  field("ffmpeg-preset", req.FFMpegPreset);
  field("port", req.Port);
  field("margin", req.Margin);
  return j + "}";
}

int RunExport(const TExportRequest& req) {
  // Before any thread starts: SIGINT and SIGTERM cancel the run instead of
  // killing it halfway (see uExportSignals.h).
  TExportSignalGuard signals;
  TExportSettings s;
  TExportFormat format;
  if (!ExportRequestProblem(req).empty() || !ExportFormatFromName(req.Format, format)) {
    std::fprintf(stderr, "error: wrong usage (see kinetra-cli export --help)\n");
    return kcli::kUsage;
  }
  // Wiggle phases from a fixed seed: the same frames on every run and machine.
  TPhysicsPhaseSeedScope phases(kExportPhaseSeed);
  std::string reason;
  TExportInput input;
  if (!OpenExportInput(req, input, reason)) {
    std::fprintf(stderr, "error: %s\n", reason.c_str());
    return kcli::kInputFailure;
  }
  TExportFrameSource* source = input.Source.get();
  s.Format = format;
  s.ARGBFormat = req.Argb == "bleed" ? argbBleed : argbPMA;
  s.Framerate = ExportFramerate(req.Fps, source->BaseFramerate());
  s.StartTime = ExportTime(req.Start);
  s.TotalFrame = ExportTotalFrame(s.StartTime, ExportTime(req.End), s.Framerate);
  s.BGColor = ExportBGColor(req.Bg, s.Format);
  s.FileTemplate = ExportFilenameTemplate(req.Name);
  s.OutputPath = ExportOutputPath(req.Out, source->RigFolder());
  // The pattern's folder is "./", and ffmpeg runs in a folder of its own: a
  // relative {dir} would put the video there (or nowhere).
  if (!s.OutputPath.empty() && s.OutputPath[0] != '/')
    s.OutputPath = std::filesystem::current_path().string() + "/" + s.OutputPath;
  s.PresetEnable = !req.Presets.empty();
  s.PresetTarget = req.Presets;
  s.Threads = req.Threads;
  s.HashFrames = !req.Manifest.empty();
  // Nothing shows the renderer here, so small frames render whole on the encoders.
  s.WholeFramesOnEncoders = true;
  if (!req.FFMpegTemplate.empty()) s.FFMpeg.Template = FFMpegTemplateFromText(req.FFMpegTemplate);
  if (!req.FFMpegPreset.empty() && !FindPreset(req.FFMpegPreset, s.FFMpeg.Template, reason)) {
    std::fprintf(stderr, "error: %s\n", reason.c_str());
    return kcli::kInputFailure;
  }
  if (!req.Port.empty()) s.FFMpeg.Port = FFMpegPortFromText(req.Port);
  if (!req.Margin.empty()) s.FFMpeg.MarginFrame = FFMpegMarginFromText(req.Margin);

  // The render workers and the encoders come from the same count: one per
  // processor unless asked otherwise.
  MultiCoreSetup(req.Threads > 0 ? req.Threads : MultiCoreProcessorCount());
  TExportRun run(*source, s);
  const bool terminal = ::isatty(2);
  const auto start = std::chrono::steady_clock::now();
  int last = -1;
  run.OnProgress = [&](const TExportProgress& p) {
    if (req.Quiet || p.FramesDone == last) return;
    last = p.FramesDone;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PrintProgress(p, terminal, secs > 0 ? p.FramesDone / secs : 0);
  };
  signals.OnSignal([&run](int) { run.Cancel(); });
  const TExportResult r = run.Execute();
  signals.OnSignal(nullptr);
  if (!req.Quiet && terminal) std::fprintf(stderr, "\n");
  if (signals.Signal()) {
    std::fprintf(stderr, "error: stopped by signal %d (%s) after %d frames\n", signals.Signal(),
                 strsignal(signals.Signal()), r.FramesWritten);
    std::fflush(stderr);
    signals.Resignal();
    return kcli::kInputFailure;
  }
  if (!r.Ok) {
    std::fprintf(stderr, "error: %s\n", r.Error.c_str());
    return kcli::kInputFailure;
  }
  if (!req.Manifest.empty() && !WriteManifest(req, s, r, input, reason)) {
    std::fprintf(stderr, "error: %s\n", reason.c_str());
    return kcli::kInputFailure;
  }
  if (!req.Quiet)
    std::fprintf(stderr, "%d frames written to %s\n", r.FramesWritten, s.OutputPath.c_str());
  return kcli::kOk;
}

void AddExportOptions(CLI::App& cmd_, TExportRequest& q) {
  CLI::App* cmd = &cmd_;
  cmd->add_option("RIG", q.Rig, "the rig file (or shape:WIDTHxHEIGHT[@FPS], a test pattern)")->required();
  cmd->add_option("--out", q.Out, "output folder (relative to the rig's folder)")->required();
  std::string formats;
  for (int i = 0; i < kExportFormatCount; ++i)
    formats += std::string(i ? "|" : "") + ExportFormatInfo(TExportFormat(i)).Name;
  cmd->add_option("--format", q.Format, formats);
  cmd->add_option("--argb", q.Argb, "pma|bleed");
  cmd->add_option("--fps", q.Fps, "frames per second, or base (the rig's)");
  cmd->add_option("--start", q.Start, "start time in seconds");
  cmd->add_option("--end", q.End, "end time in seconds");
  cmd->add_option("--bg", q.Bg, "background colour RRGGBB");
  cmd->add_option("--name", q.Name, "file name template ({frame} {ms} {preset} {presetno})");
  cmd->add_option("--track", q.Tracks, "N ANIMATION: a test track (repeatable)")->expected(2)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cmd->add_option("--input", q.Inputs, "OBJECT I X Y: an input value (repeatable)")->expected(4)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cmd->add_option("--presets", q.Presets, "one run per input preset of OBJECT");
  cmd->add_option("--ffmpeg-template", q.FFMpegTemplate, "the ffmpeg command template");
  cmd->add_option("--ffmpeg-preset", q.FFMpegPreset, "a preset name of ffmpeg_formatlist.txt");
  cmd->add_option("--port", q.Port, "ffmpeg TCP port (1 to 65535)");
  cmd->add_option("--margin", q.Margin, "margin frames for ffmpeg (0 to 5)");
  cmd->add_option("--threads", q.Threads, "render workers and encoder threads (0: one per processor)")->check(CLI::Range(0, 64));
  cmd->add_flag("--quiet", q.Quiet, "no progress");
  cmd->add_option("--manifest", q.Manifest, "write this manifest (SHA-256 of every file and frame) after a complete export");
}

namespace {

// The options bind to its fields by reference and the callback reads it after the setup lambda has
// returned, so it must outlive that lambda.
TExportRequest request;

kcli::Registrar reg(60, [](CLI::App& root) {
  CLI::App* cmd = root.add_subcommand("export", "Export frames as images or as a video through ffmpeg");
  AddExportOptions(*cmd, request);
  cmd->callback([] { kcli::SetExit(RunExport(request)); });
});

}  // namespace
