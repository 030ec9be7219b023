/*
 * Turns export settings into image files or an ffmpeg stream and reports how the run went. The
 * free functions turn dialog texts into bounded values and file names. Execute checks the canvas,
 * track, template and folder, then calls RunPreset for one preset after another until one fails or
 * the run is cancelled. RunPreset draws on the calling thread and hands frames to a
 * TExportPipeline by Acquire, Take and Submit, then calls Close before it reads the results. One
 * mutex guards the pipeline's queues, free buffers, counters and flags, and the first failed write
 * ends the run.
 */
#include "uExportRun.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "uExportFrameTaker.h"
#include "uExportPng.h"
#include "uMessage.h"
#include "uUtf.h"

namespace {

// A message text by key, or the English text when no message file is loaded.
std::string Message(std::u16string_view key, const char* english) {
  const std::u16string t = GetMessageText(key, false);
  return t.empty() ? english : ToUtf8(t);
}

// True when the whole text is one finite number. "12abc" fails because stod uses 2 of 5
// characters, "inf" and "nan" fail isfinite, and empty or out-of-range text throws. After a false
// return v may hold anything.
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

// Expects "/" separators, so the caller replaces backslashes first. "C:" alone counts as relative,
// but ExportOutputPath has already made it "C:/" by then.
bool IsAbsolutePath(const std::string& p) {
  return (!p.empty() && p[0] == '/') ||
         (p.size() >= 3 && std::isalpha(uint8_t(p[0])) && p[1] == ':' && p[2] == '/');
}

// ---- Encoding and writing, overlapped with rendering ----------------------------

struct TFrameJob {
  // The place in submit order, set by Submit. WriteLoop waits for these numbers one by one, so
  // they start at 0 and must have no gaps.
  int Seq = 0;
  int Frame = 0;
  bool Margin = false;
  std::string File;  // empty for video
  // Borrowed from the pipeline's pool and not owned here. It must go back through Release, or the
  // pool runs dry and Acquire waits forever.
  TPooledFrame* Pixels = nullptr;
};

struct TEncodedFrame {
  // False when the encoder failed. The frame is still queued, so that the writer meets the failure
  // at its turn and names the right frame.
  bool Ok = false;
  int Frame = 0;
  bool Margin = false;
  std::string File;
  std::vector<uint8_t> Bytes;
  // Still held for formats that write the pixels themselves (video).
  TPooledFrame* Pixels = nullptr;
};

using TWriteFn = std::function<bool(const TEncodedFrame&, std::string& reason)>;

// The RGB and alpha-only cases can share an encoder call because the TFrameTaker was already given
// the matching ExportFormatOutput. A false return ends the export once the writer reaches the
// frame.
bool EncodeFrame(TExportFormat f, const TPixelImage& img, TExportPngEncoder& png,
                 std::vector<uint8_t>& out) {
  switch (f) {
    case efBitmapRGB: return EncodeBmp(img, 24, out);
    case efBitmapARGB: return EncodeBmp(img, 32, out);
    case efBitmapA: return EncodeBmp(img, 8, out);
    case efPngRGB:
    case efPngA: return png.Encode(img, false, out);
    case efPngARGB: return png.Encode(img, true, out);
    case efJpegRGB:
    case efJpegA: return EncodeJpeg(img, 98, false, out);
    case efFFMpegRGB:
    case efFFMpegARGB: break;  // never queued to an encoder: the writer sends the pixels
  }
  return false;
}

// Encoder threads take frames in any order; the writer writes them in frame
// order. Frames live in a pool of `threads + 2` buffers that the renderer
// waits for, so memory stays flat and nothing is allocated per frame. Without
// encoders (video) two do: one is sent while the next frame is rendered.
class TExportPipeline {
 public:
  TExportPipeline(TExportFormat format, int threads, int width, int height, TWriteFn write)
      : fFormat(format), fWrite(std::move(write)) {
    // With 4 encoders this makes 6 buffers. Pixels are not allocated here but on the first Acquire
    // of each buffer.
    for (int i = 0, n = threads > 0 ? threads + 2 : 2; i < n; ++i) {
      fFrames.push_back(std::make_unique<TPooledFrame>());
      fFrames.back()->Image.Width = width;
      fFrames.back()->Image.Height = height;
      fFree.push_back(fFrames.back().get());
    }
    for (int i = 0; i < threads; ++i) fEncoders.emplace_back([this] { EncodeLoop(); });
    fWriter = std::thread([this] { WriteLoop(); });
  }
  ~TExportPipeline() { Close(); }

  // A free frame buffer (its pixels sized on first use); waits for one, null
  // once a frame has failed.
  TPooledFrame* Acquire() {
    std::unique_lock<std::mutex> l(fLock);
    // The failure test is needed because a stopped pipeline may never release another buffer, and
    // the renderer would wait forever.
    fCv.wait(l, [&] { return fFailed || !fFree.empty(); });
    if (fFailed) return nullptr;
    TPooledFrame* f = fFree.back();
    fFree.pop_back();
    l.unlock();
    // Done outside the lock, since the buffer has left the free list and no other thread can reach
    // it. On later uses the size is unchanged and resize does nothing.
    f->Image.Pixels.resize(size_t(f->Image.Width) * size_t(f->Image.Height));
    return f;
  }

  // Queues a frame whose pixels came from Acquire; false once a frame has failed.
  bool Submit(TFrameJob job) {
    std::lock_guard<std::mutex> l(fLock);
    if (fFailed) return false;
    job.Seq = fSubmitted++;
    // Without encoders the frame goes straight to the writer, marked Ok, and keeps its buffer
    // until it has been sent.
    if (fEncoders.empty()) {
      TEncodedFrame e;
      e.Ok = true;
      e.Frame = job.Frame;
      e.Margin = job.Margin;
      e.File = std::move(job.File);
      e.Pixels = job.Pixels;
      fReady.emplace(job.Seq, std::move(e));
    } else {
      fTodo.push_back(std::move(job));
    }
    // The renderer, the encoders and the writer wait on the same condition variable with different
    // conditions. Waking just one could pick a thread that has nothing to do and leave the right
    // one asleep.
    fCv.notify_all();
    return true;
  }

  // Lets every submitted frame be written (or the first failure happen), then
  // stops the threads. True when nothing failed.
  bool Close() {
    {
      std::lock_guard<std::mutex> l(fLock);
      fStop = true;
    }
    fCv.notify_all();
    for (auto& t : fEncoders)
      if (t.joinable()) t.join();
    if (fWriter.joinable()) fWriter.join();
    return !fFailed;
  }

  bool Failed() {
    std::lock_guard<std::mutex> l(fLock);
    return fFailed;
  }
  int Done() {
    std::lock_guard<std::mutex> l(fLock);
    return fDone;
  }
  // Read without the lock, so call it after Close has joined the writer, which is the thread that
  // sets the text. The same holds for Files.
  const std::string& Error() const { return fError; }
  std::vector<std::string> Files;

 private:
  // Under the lock.
  void Release(TPooledFrame* f) {
    if (f) fFree.push_back(f);
  }

  void EncodeLoop() {
    // One PNG encoder per thread, reused from frame to frame and never shared.
    TExportPngEncoder png;
    for (;;) {
      TFrameJob job;
      {
        std::unique_lock<std::mutex> l(fLock);
        fCv.wait(l, [&] { return fStop || fFailed || !fTodo.empty(); });
        // fStop alone does not end the loop: the queue is drained first, so Close loses no
        // submitted frame. A failure ends it at once.
        if (fTodo.empty() || fFailed) return;
        job = std::move(fTodo.front());
        fTodo.pop_front();
      }
      TEncodedFrame e;
      e.Frame = job.Frame;
      e.Margin = job.Margin;
      e.File = std::move(job.File);
      e.Ok = EncodeFrame(fFormat, job.Pixels->Image, png, e.Bytes);
      {
        std::lock_guard<std::mutex> l(fLock);
        // The pixels are no longer needed once encoded, so the renderer gets the buffer back
        // before the file is written.
        Release(job.Pixels);
        fReady.emplace(job.Seq, std::move(e));
      }
      fCv.notify_all();
    }
  }

  void WriteLoop() {
    // Counts through the Seq numbers. If the encoders finish 2, 0, 1, the writer takes 0, then 1,
    // then 2, while later frames wait in fReady.
    for (int next = 0;; ++next) {
      TEncodedFrame e;
      {
        std::unique_lock<std::mutex> l(fLock);
        // Stopping also needs next to equal fSubmitted. With 10 frames submitted the writer leaves
        // when next is 10, after 0 to 9 are written.
        fCv.wait(l, [&] { return fReady.count(next) || (fStop && next == fSubmitted); });
        if (!fReady.count(next)) return;
        e = std::move(fReady[next]);
        fReady.erase(next);
      }
      // Stands when encoding failed, because fWrite is then not called. A failing fWrite puts its
      // own reason here.
      std::string reason = "the frame could not be encoded";
      // Runs without the lock, so a slow disk or ffmpeg does not hold up the renderer or the
      // encoders.
      const bool ok = e.Ok && fWrite(e, reason);
      std::lock_guard<std::mutex> l(fLock);
      // Null for image formats, whose buffer the encoder gave back already.
      Release(e.Pixels);
      if (!ok) {
        fFailed = true;
        fError = "frame " + std::to_string(e.Frame) +
                 (e.File.empty() ? std::string() : ", file " + e.File) + ": " + reason;
        // Frames not yet encoded are dropped. The notify then wakes waiting encoders, which
        // return, and an Acquire, which gives null.
        fTodo.clear();
        fCv.notify_all();
        return;
      }
      ++fDone;
      if (!e.File.empty()) Files.push_back(e.File);
      fCv.notify_all();
    }
  }

  TExportFormat fFormat;
  TWriteFn fWrite;
  std::vector<std::unique_ptr<TPooledFrame>> fFrames;
  std::vector<TPooledFrame*> fFree;
  std::mutex fLock;
  std::condition_variable fCv;
  std::deque<TFrameJob> fTodo;
  // Keyed by Seq, since encoders finish out of order.
  std::map<int, TEncodedFrame> fReady;
  int fSubmitted = 0, fDone = 0;
  bool fStop = false, fFailed = false;
  std::string fError;
  std::vector<std::thread> fEncoders;
  std::thread fWriter;
};

// A whole file or none: written beside the target, then renamed over it.
bool WriteImageFile(const std::string& path, const std::vector<uint8_t>& bytes,
                    std::string& reason) {
  const std::string part = path + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) {
    reason = std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Saved at once, because fclose may overwrite errno and hide why the write failed. fclose is
  // checked too, as buffered data may reach the disk only there.
  const int err = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    reason = std::strerror(written ? errno : err);
    std::remove(part.c_str());
    return false;
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    reason = std::strerror(errno);
    std::remove(part.c_str());
    return false;
  }
  return true;
}

}  // namespace

const char* ExportFormatExtension(TExportFormat f) {
  switch (f) {
    case efBitmapRGB: case efBitmapARGB: case efBitmapA: return ".bmp";
    case efPngRGB: case efPngARGB: case efPngA: return ".png";
    case efJpegRGB: case efJpegA: return ".jpg";
    default: return "";
  }
}

bool ExportFormatIsVideo(TExportFormat f) { return f == efFFMpegRGB || f == efFFMpegARGB; }

TARGB8888OutputFormat ExportFormatOutput(TExportFormat f) {
  switch (f) {
    case efBitmapARGB: case efPngARGB: case efFFMpegARGB: return aofARGB;
    case efBitmapA: case efPngA: case efJpegA: return aofAlphaOnly;
    default: return aofRGB;
  }
}

// Fractions are cut, so "29.97" gives 29, and "0" gives 1. The inner clamp keeps a huge number
// such as "1e300" within int before the conversion, which would otherwise be undefined.
int ExportFramerate(const std::string& text, int baseFramerate) {
  double v;
  const int rate = ParseDouble(Trim(text), v) ? int(std::clamp(v, -1e9, 1e9)) : baseFramerate;
  return std::clamp(rate, 1, 120);
}

double ExportTime(const std::string& text) {
  double v;
  return ParseDouble(Trim(text), v) ? std::clamp(v, 0.0, 65535.0) : 0.0;
}

// From 0 to 3 seconds at 30 gives 90 frames. A part frame is dropped, and an end at or before the
// start still gives one frame.
int ExportTotalFrame(double start, double end, int framerate) {
  const double n = std::floor((end - start) * framerate);
  return int(std::clamp(n, 1.0, 16777215.0));
}

// "output" with the rig folder "C:\rigs\cat" gives "C:/rigs/cat/output/". An empty text gives the
// rig folder itself, and both empty give an empty string.
std::string ExportOutputPath(const std::string& text, const std::string& rigFolder) {
  std::string p = text;
  std::replace(p.begin(), p.end(), '\\', '/');
  std::string base = rigFolder;
  std::replace(base.begin(), base.end(), '\\', '/');
  if (!base.empty() && base.back() != '/') base += '/';
  if (p.empty()) return base;
  if (p.back() != '/') p += '/';
  return IsAbsolutePath(p) ? p : base + p;
}

uint32_t ExportBGColor(const std::string& text, TExportFormat format) {
  if (format == efBitmapARGB || format == efPngARGB) return 0;
  const std::string t = Trim(text);
  if (t.empty() || t.size() > 8 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return 0;
  // Eight hex digits fit in 32 bits, and the mask drops the top two: "FF102030" gives 0x102030.
  return uint32_t(std::stoul(t, nullptr, 16)) & 0xFFFFFF;
}

std::string ExportFilenameTemplate(const std::string& text) {
  return text.empty() ? "images{frame}" : text;
}

std::string ReplaceNoCase(std::string s, const std::string& key, const std::string& value) {
  // An empty key would be found at the same place again and again, and the loop would never end.
  if (key.empty()) return s;
  auto lower = [](std::string t) {
    for (char& c : t) c = char(std::tolower(uint8_t(c)));
    return t;
  };
  const std::string k = lower(key);
  std::string out;
  size_t i = 0;
  // Lower-casing byte by byte keeps the length, so positions found in ls are valid in s. The
  // search moves on in ls, and inserted values are not searched again.
  const std::string ls = lower(s);
  for (size_t at; (at = ls.find(k, i)) != std::string::npos; i = at + k.size())
    out += s.substr(i, at - i) + value;
  return out + s.substr(i);
}

std::string TExportRun::FrameFileName(const TExportSettings& s, int index, long long ms,
                                      int presetIndex, const std::string& presetName) {
  auto inFolder = [](std::string v) {
    std::replace(v.begin(), v.end(), '/', '_');
    std::replace(v.begin(), v.end(), '\\', '_');
    return v;
  };
  char frame[32];
  // At least four digits: 7 gives "0007" and 12345 stays whole.
  std::snprintf(frame, sizeof frame, "%.4d", index);
  std::string name = ExportFilenameTemplate(s.FileTemplate);
  name = ReplaceNoCase(name, "{frame}", frame);
  name = ReplaceNoCase(name, "{ms}", std::to_string(ms));
  name = ReplaceNoCase(name, "{presetno}", std::to_string(presetIndex));
  // The preset name goes in last, so a preset called "{ms}" keeps its name instead of being filled
  // in.
  name = ReplaceNoCase(name, "{preset}", inFolder(presetName));
  return s.OutputPath + name + ExportFormatExtension(s.Format);
}

TExportRun::TExportRun(TExportFrameSource& source, TExportSettings settings)
    : fSource(source), fSettings(std::move(settings)) {}

TExportRun::~TExportRun() = default;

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
  // Repeated here because settings may come from elsewhere than the dialog. RunPreset divides by
  // Framerate, so it must not be 0.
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
    // Compares whole path parts: "a/../b" is refused, while "a..b" is an ordinary name.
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
  // The returns above come before this call, so they have nothing to restore. From here on every
  // path reaches FinishExport and RestoreInputValues below.
  int objectIndex = fSource.MemoryInputValues(s.PresetTarget);
  if (!s.PresetEnable) objectIndex = -1;
  const int presetCount = objectIndex >= 0 ? fSource.InputPresetCount(objectIndex) : 1;

  bool ok = true;
  // At least one run takes place, even without presets. A failed preset ends the loop, and the
  // error it left in result stays.
  for (int preset = 0; ok && preset < std::max(presetCount, 1); ++preset) {
    ok = RunPreset(preset, std::max(presetCount, 1), objectIndex, result);
    if (fCancel) break;
  }
  result.Cancelled = fCancel;
  // True tells the source that the export ended early, by cancel or by failure.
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

bool TExportRun::RunPreset(int presetIndex, int presetCount, int objectIndex,
                           TExportResult& result) {
  const TExportSettings& s = fSettings;
  const bool video = ExportFormatIsVideo(s.Format);
  // Margin frames are extra frames after the last real one, for video alone. With 90 frames and a
  // margin of 5, frames 90 to 94 are sent marked as margin.
  const int margin = video ? std::max(s.FFMpeg.MarginFrame, 0) : 0;
  const int frameCount = s.TotalFrame + margin;
  ++result.Runs;

  TExportProgress p;
  p.PresetIndex = presetIndex;
  p.PresetCount = presetCount;
  p.TotalFrame = s.TotalFrame;
  p.FrameCount = frameCount;
  p.Info = "Initialization...";
  Report(p);

  std::string presetName = "none";
  int presetNo = 0;
  if (objectIndex >= 0) {
    fSource.LoadInputPreset(presetIndex, objectIndex);
    presetName = fSource.InputPresetName(objectIndex, presetIndex);
    presetNo = presetIndex;
  }
  // ffmpeg loads while the source and the renderer get ready.
  std::unique_ptr<TFFMpegModule> ffmpeg;
  // Moves the module's log lines into the result and clears them, so that the copy after Finish
  // does not add them twice.
  auto ffmpegStep = [&](bool ok) {
    result.Log.insert(result.Log.end(), ffmpeg->Log.begin(), ffmpeg->Log.end());
    ffmpeg->Log.clear();
    if (!ok) result.Error = ffmpeg->LastError();
    return ok;
  };
  if (video) {
    ffmpeg = std::make_unique<TFFMpegModule>(s.FFMpeg);
    TFFMpegPlaceholders values;
    values.Framerate = s.Framerate;
    values.TotalFrame = s.TotalFrame;
    values.Port = s.FFMpeg.Port;
    values.Dir = s.OutputPath;
    values.PresetIndex = presetNo;
    values.PresetName = presetName;
    if (!ffmpegStep(ffmpeg->Start(values))) return false;
  }
  fSource.SetupExport(s.StartTime);

  // The source's own export renderer when it keeps one (the preview's), so
  // that a run does not hold a second pair of canvas-sized surfaces.
  std::unique_ptr<TARGB8888CellDraw> ownRenderer;
  TARGB8888CellDraw* shared = fSource.ExportRenderer();
  if (!shared) ownRenderer = std::make_unique<TARGB8888CellDraw>(true, 32768);
  TARGB8888CellDraw& renderer = shared ? *shared : *ownRenderer;
  // The pipeline below takes its buffer size from the renderer, not from the canvas, so a canvas
  // wider or higher than 4096 still gets matching buffers.
  renderer.SetSize(std::min(fSource.CanvasWidth(), 4096), std::min(fSource.CanvasHeight(), 4096));
  if (!renderer.RenderingAlpha()) renderer.SetRenderingAlpha(true);
  renderer.SetRenderingAlphaBleedMode(s.ARGBFormat == argbBleed);
  if (ffmpeg && !ffmpegStep(ffmpeg->Connect())) return false;

  TWriteFn write;
  if (video)
    write = [&](const TEncodedFrame& e, std::string& reason) {
      if (ffmpeg->Send(e.Pixels->Image, e.Margin)) return true;
      reason = ffmpeg->LastError();
      return false;
    };
  else
    write = [](const TEncodedFrame& e, std::string& reason) {
      return WriteImageFile(e.File, e.Bytes, reason);
    };
  // hardware_concurrency may return 0 when the count is unknown, and then one encoder is used.
  int threads = s.Threads > 0 ? s.Threads : int(std::max(1u, std::thread::hardware_concurrency()));
  // Video frames need no encoding: the writer sends the pixels as they are.
  TExportPipeline pipeline(s.Format, video ? 0 : std::clamp(threads, 1, 64), renderer.Width(),
                           renderer.Height(), write);
  TFrameTaker taker(renderer, ExportFormatOutput(s.Format));
  for (int i = 0; i < frameCount && !fCancel && !pipeline.Failed(); ++i) {
    // Times from the index alone: frame i is at i / framerate, however long the run.
    const double t = double(i) / s.Framerate;
    // The difference of two index-based times, so the steps do not build up rounding errors. Frame
    // 0 gets 0 because SetupExport was already given the start time.
    const double dt = i == 0 ? 0.0 : t - double(i - 1) / s.Framerate;
    p.FrameIndex = i;
    p.Time = s.StartTime + t;
    p.FramesDone = pipeline.Done();
    p.Percent = int(std::floor(double(i + 1) / s.TotalFrame * 100 + 0.5));
    char info[96];
    std::snprintf(info, sizeof info, "%d / %d frame (at %.3fsec)", i + 1, s.TotalFrame, p.Time);
    p.Info = info;
    Report(p);
    // OnProgress may have called Cancel during the report, so the frame is dropped before it is
    // drawn.
    if (fCancel) break;

    TFrameJob job;
    job.Frame = i;
    job.Margin = i >= s.TotalFrame;
    // Multiplied before dividing, in 64 bits: frame 1 at 30 gives 33 ms, and a large index cannot
    // overflow.
    if (!video) job.File = FrameFileName(s, i, (long long)i * 1000 / s.Framerate, presetNo, presetName);
    fSource.UpdateExport(dt);
    fSource.DrawExport(renderer);
    renderer.Rendering(s.BGColor);
    taker.Rendered();
    // Taken after rendering, so the wait for a free buffer comes when the frame is already drawn.
    // Null means an earlier frame failed.
    job.Pixels = pipeline.Acquire();
    if (!job.Pixels) break;
    taker.Take(*job.Pixels);
    if (!pipeline.Submit(std::move(job))) break;
  }
  // Frames submitted before a cancel are still written. After this the threads have ended, so
  // Done, Files and Error are final.
  const bool written = pipeline.Close();
  result.FramesWritten += pipeline.Done();
  result.Files.insert(result.Files.end(), pipeline.Files.begin(), pipeline.Files.end());
  bool ok = written;
  if (!written) result.Error = pipeline.Error();
  if (ffmpeg) {
    const bool finished = ffmpeg->Finish(fCancel || !written);
    result.Log.insert(result.Log.end(), ffmpeg->Log.begin(), ffmpeg->Log.end());
    // A failed write keeps its own error, since it came first, and a cancelled run is not reported
    // as an ffmpeg failure.
    if (written && !fCancel && !finished) {
      result.Error = ffmpeg->LastError();
      ok = false;
    }
  }
  return ok;
}
