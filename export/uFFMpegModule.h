// Video export through an outside ffmpeg: the module starts ffmpeg with an
// argument vector built from the command template (no shell), in a process
// group of its own, connects to it on 127.0.0.1 as a TCP client once it
// listens, and streams one 32-bit BMP file per frame. Finish waits for ffmpeg
// and reports its exit status and the last lines it wrote to its error output;
// cancel kills the group and removes the half-written video. Every wait on
// ffmpeg is bounded, so a hung ffmpeg (or a child of it) cannot hold the export.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uImageCodec.h"

struct TFFMpegSettings {
  static constexpr const char* kDefaultTemplate =
      "-framerate {frame} -i tcp://127.0.0.1:{port}?listen=1 -vframes {totalframe} -threads 2 "
      "-vcodec libx264 -crf 20 -pix_fmt yuv420p -r {frame} \"{dir}output.mp4\" -y";
  static constexpr int kDefaultPort = 16826;
  static constexpr int kDefaultMargin = 2;
  static constexpr int kMaxMargin = 5;

  std::string Template = kDefaultTemplate;
  int Port = kDefaultPort;
  int MarginFrame = kDefaultMargin;
  // The program; empty = "ffmpeg" in the program's folder, else on PATH.
  std::string Program;
  // ffmpeg's working folder; empty = the program's folder.
  std::string WorkFolder;
  // How long ffmpeg may take to listen, and to finish after the last frame;
  // while finishing it is also given up when it shows no sign of work (no
  // error output, no output file growing) for FinishIdleMs.
  int ConnectTimeoutMs = 15000;
  int FinishTimeoutMs = 600000;
  int FinishIdleMs = 30000;
  // A frame that is not taken whole within this time fails (ffmpeg hangs),
  // however much of it trickles through.
  int SendTimeoutMs = 60000;
  // How long the error output may stay open once ffmpeg has exited.
  int DrainTimeoutMs = 2000;
};

// The settings dialog's readings of its boxes.
int FFMpegMarginFromText(const std::string& text);  // 2 when not a number; 0..5
int FFMpegPortFromText(const std::string& text);    // 16826 when not a port number (1..65535)
std::string FFMpegTemplateFromText(std::string text);  // line breaks removed

// "ffmpeg_formatlist.txt": name=template lines, in file order. False with a
// reason when the file cannot be read.
struct TFFMpegFormat {
  std::string Name, Template;
};
bool LoadFFMpegFormatList(const std::string& path, std::vector<TFFMpegFormat>& out,
                          std::string& reason);

// Splits a command template into arguments: blanks separate, double quotes group
// (and are removed). No other character is special.
std::vector<std::string> SplitCommandTemplate(const std::string& command);

// The values the export run sets at the start of each preset run.
struct TFFMpegPlaceholders {
  int Framerate = 30;
  int TotalFrame = 1;
  int Port = TFFMpegSettings::kDefaultPort;
  std::string Dir;  // absolute output folder, "/"-terminated
  int PresetIndex = 0;
  std::string PresetName = "none";
};
// Splits first, then replaces "{frame}", "{totalframe}", "{port}", "{dir}",
// "{presetno}", "{preset}" (any letter case, in this order) inside each argument,
// so that no value can add, split or merge arguments. The preset name is made
// a plain file name (ExportNameInFolder), so it cannot lead out of "{dir}".
std::vector<std::string> BuildFFMpegArguments(const std::string& command,
                                              const TFFMpegPlaceholders& values);

// The program folder ("/"-terminated), from /proc/self/exe.
std::string ProgramFolder();
// "ffmpeg" in the program folder when it is there, else the first on PATH; empty
// when neither exists.
std::string FindFFMpeg();

class TFFMpegModule {
 public:
  explicit TFFMpegModule(TFFMpegSettings settings);
  ~TFFMpegModule();  // cancels a module still running
  TFFMpegModule(const TFFMpegModule&) = delete;
  TFFMpegModule& operator=(const TFFMpegModule&) = delete;

  // Starts ffmpeg and connects. False with LastError when the command is empty,
  // the port is taken, ffmpeg cannot start, exits, or does not listen in time.
  bool Run(const TFFMpegPlaceholders& values);
  // Run in two halves, so that the caller can get its first frame ready while
  // ffmpeg loads: Start fails for the command, the program and the port,
  // Connect when ffmpeg exits or does not listen in time.
  bool Start(const TFFMpegPlaceholders& values);
  bool Connect();
  // Writes one frame (a whole BMP file). False with LastError when not running
  // or on a write error. A margin frame that ffmpeg no longer reads (it closed
  // the connection after its frame count) is not an error.
  bool Send(const std::vector<uint8_t>& bmp, bool margin = false);
  // The same for a frame given by its pixels: the bytes sent are EncodeBmp's
  // 32-bit file, written from the header and the rows as they lie, no copy.
  bool Send(const TPixelImage& frame, bool margin = false);
  // Closes the connection and waits for ffmpeg (or kills it when cancel). True
  // when ffmpeg exited with status 0 and nothing was cancelled. A failed or
  // cancelled run removes the output files ffmpeg was writing that did not
  // exist before Start.
  bool Finish(bool cancel);
  // Kills ffmpeg's process group now and makes Connect give up; safe from any
  // thread. Finish still reaps and cleans up.
  void Abort();

  bool Running() const { return fRunning; }
  pid_t Pid() const { return fPid; }
  const std::string& LastError() const { return fLastError; }
  const std::vector<std::string>& Arguments() const { return fArgs; }
  // Files the command writes and this run creates: arguments that hold the
  // output folder and named nothing when Start ran.
  const std::vector<std::string>& OutputFiles() const { return fOutputs; }
  // The last lines of ffmpeg's error output.
  std::vector<std::string> ErrorTail() const;
  std::vector<std::string> Log;

 private:
  bool Fail(const std::string& text);
  // Writes every part in order (a part is left as far as it was sent).
  bool SendParts(std::vector<iovec>& parts, bool margin);
  bool ChildExited(int* status);
  void Kill();
  void KillGroup();  // what is left of ffmpeg's group once it has exited
  void StopReader(bool drain);
  bool OutputsChanged();
  std::string TailText() const;
  void RemoveOutputs();

  TFFMpegSettings fSettings;
  bool fRunning = false;
  pid_t fPid = -1;
  bool fReaped = false;  // under fKillLock once started
  std::mutex fKillLock;
  std::atomic<bool> fAborted{false};
  int fStatus = 0;
  int fSocket = -1;
  int fPort = 0;
  int fErrPipe = -1;
  std::thread fReader;
  std::atomic<bool> fReaderDone{false}, fStopReading{false};
  std::atomic<long long> fErrBytes{0};
  std::vector<long long> fOutputSizes;
  mutable std::mutex fTailLock;
  std::vector<std::string> fTail;
  std::string fPartial;
  std::string fLastError;
  std::vector<std::string> fArgs;
  std::vector<std::string> fOutputs;
  // The BMP header of the last frame size, and the parts of one frame.
  std::vector<uint8_t> fHeader;
  int fHeaderWidth = 0, fHeaderHeight = 0;
  std::vector<iovec> fParts;
};
