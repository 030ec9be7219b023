// The export run: renders the rig frame by frame through a TExportFrameSource
// and hands every frame to the output its format names (uExportOutput.h: image
// files or ffmpeg), once per input preset of one object when asked.
//
// Frame i is taken at start + i / framerate, computed from i, so nothing drifts.
// The source is stepped and drawn on the calling thread only (it is not
// thread-safe); frames render there on the worker pool, or whole on the
// encoder threads from the logs the source drew (WholeFramesOnEncoders), and
// the pipeline (uExportPipeline.h) encodes and writes behind. The bytes of
// every frame depend only on its pixels and the format, never on the thread
// count or on where it rendered.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "uExportFrameSource.h"
#include "uExportOutput.h"
#include "uFFMpegModule.h"

// The item index of the format list.
enum TExportFormat : int {
  efBitmapRGB, efBitmapARGB, efBitmapA, efPngRGB, efPngARGB, efPngA, efJpegRGB, efJpegA,
  efFFMpegRGB, efFFMpegARGB,
};
constexpr int kExportFormatCount = 10;
enum TExportARGBFormat : int { argbPMA, argbBleed };


// The settings as the dialog's getters give them, from the texts of its boxes.
int ExportFramerate(const std::string& text, int baseFramerate);  // not a number: base; 1..120
double ExportTime(const std::string& text);                       // 0 when not a number; 0..65535
int ExportTotalFrame(double start, double end, int framerate);    // 1..16777215
// Absolute, "/"-terminated: a relative folder hangs in rigFolder, empty is rigFolder.
// "\" counts as "/"; "/..." and "C:\..." are absolute.
std::string ExportOutputPath(const std::string& text, const std::string& rigFolder);
// "RRGGBB" as 0xRRGGBB (0 when not a number); 0 for the ARGB file formats.
uint32_t ExportBGColor(const std::string& text, TExportFormat format);
std::string ExportFilenameTemplate(const std::string& text);  // "images{frame}" when empty

// A value made one plain name inside a folder: "/" and "\\" become "_", and a
// name of dots only ("." or "..") becomes as many "_".
std::string ExportNameInFolder(std::string v);

// Replaces every occurrence of `key` in `s`, without regard to letter case.
std::string ReplaceNoCase(std::string s, const std::string& key, const std::string& value);

struct TExportSettings {
  TExportFormat Format = efPngARGB;
  TExportARGBFormat ARGBFormat = argbPMA;
  int Framerate = 30;
  double StartTime = 0;
  int TotalFrame = 1;
  uint32_t BGColor = 0;  // 0xRRGGBB
  std::string FileTemplate = "images{frame}";
  std::string OutputPath;  // absolute, "/"-terminated
  bool PresetEnable = false;
  std::string PresetTarget;
  // Encoder threads of the image formats (the writer is one more; video
  // frames are sent unencoded). 0 = one per processor.
  int Threads = 0;
  // Whole frames rendered on the encoder threads, several at once, when the
  // format encodes and the frame is not too large (TExportPipeline::
  // WholeFrameEncoders); the run's thread then only steps and logs. The
  // renderer a source lends then holds no frame between frames, so a caller
  // that shows it while the run goes on (the editor's preview) leaves this off.
  bool WholeFramesOnEncoders = false;
  // The SHA-256 of every frame's pixels into the result (for manifests).
  bool HashFrames = false;
  TFFMpegSettings FFMpeg;
};

struct TExportProgress {
  int PresetIndex = 0, PresetCount = 1;
  int FrameIndex = 0;   // the frame being rendered, 0-based
  int TotalFrame = 0;   // without margin frames
  int FrameCount = 0;   // with them
  int FramesDone = 0;   // of this preset, written or sent
  int Percent = 0;
  double Time = 0;      // start time + the frame's time, seconds
  std::string Info;     // "%d / %d frame (at %.3fsec)", "Initialization...", "Finished!"
};

struct TExportResult {
  bool Ok = false;
  bool Cancelled = false;
  int FramesWritten = 0;  // over every preset run
  int Runs = 0;           // preset runs started
  // One line naming the frame, the file and the reason, when not Ok.
  std::string Error;
  std::vector<std::string> Files;  // written files: image frames in order, or the video's
  std::vector<std::string> FrameHashes;  // with HashFrames: per frame over every preset, margins left out
  std::vector<std::string> Log;    // ffmpeg and run log lines
};

class TExportRun {
 public:
  TExportRun(TExportFrameSource& source, TExportSettings settings);
  ~TExportRun();
  TExportRun(const TExportRun&) = delete;
  TExportRun& operator=(const TExportRun&) = delete;

  // Called on the calling thread before every frame and at the start and end.
  std::function<void(const TExportProgress&)> OnProgress;
  // Stops between frames and stops an outside program the output waits on;
  // safe from any thread (and from OnProgress).
  void Cancel();

  // Checks, runs every preset, finishes the source and restores its inputs.
  TExportResult Execute();

  // The file name of frame `index` at `ms` milliseconds: template, placeholders,
  // extension, output folder. Values cannot leave the folder ("/" becomes "_").
  static std::string FrameFileName(const TExportSettings& s, int index, long long ms,
                                   int presetIndex, const std::string& presetName);

 private:
  bool RunPreset(int presetIndex, int presetCount, int objectIndex, TExportResult& result);
  void TakeLog(TExportOutput& output, TExportResult& result);
  void Report(TExportProgress p);

  TExportFrameSource& fSource;
  TExportSettings fSettings;
  std::atomic<bool> fCancel{false};
  std::mutex fOutputLock;
  TExportOutput* fOutput = nullptr;  // of the preset run under way, under fOutputLock
};
