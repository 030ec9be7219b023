/*
 * Maps each export format to an encoder and an output kind, and implements the two kinds. Image
 * files get their names from the template and the current preset run, arrive here as encoded
 * bytes, and appear under their final name only once complete. The ffmpeg kind takes raw pixels
 * and passes them to a module whose log and errors it carries back to the run. Open must come
 * first in both: it fixes the preset that names the files or fills ffmpeg's placeholders.
 */
#include "uExportOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>

#include "uExportFrameTaker.h"
#include "uExportPng.h"
#include "uExportRun.h"
#include "uFFMpegModule.h"

namespace {

template <int Bits>
class TBmpEncoder : public TExportEncoder {
 public:
  bool Encode(const TPixelImage& img, std::vector<uint8_t>& out) override { return EncodeBmp(img, Bits, out); }
};

// The alpha-only row uses the false variant as well: the renderer's output format has already
// picked what the pixels show.
template <bool Alpha>
class TPngEncoder : public TExportEncoder {
 public:
  bool Encode(const TPixelImage& img, std::vector<uint8_t>& out) override { return fPng.Encode(img, Alpha, out); }

 private:
  TExportPngEncoder fPng;
};

class TJpegEncoder : public TExportEncoder {
 public:
  bool Encode(const TPixelImage& img, std::vector<uint8_t>& out) override { return EncodeJpeg(img, 98, false, out); }
};

// Gives every encoder class a plain function of one signature, so the table can hold a pointer to
// it.
template <class T>
std::unique_ptr<TExportEncoder> New() {
  return std::make_unique<T>();
}

// Indexed by TExportFormat.
const TExportFormatInfo kFormats[] = {
    {"bmp-rgb", "Bitmap : RGB", ".bmp", aofRGB, false, New<TBmpEncoder<24>>, MakeImageFileOutput},
    {"bmp-argb", "Bitmap : ARGB", ".bmp", aofARGB, true, New<TBmpEncoder<32>>, MakeImageFileOutput},
    {"bmp-a", "Bitmap : A", ".bmp", aofAlphaOnly, false, New<TBmpEncoder<8>>, MakeImageFileOutput},
    {"png-rgb", "PNG : RGB", ".png", aofRGB, false, New<TPngEncoder<false>>, MakeImageFileOutput},
    {"png-argb", "PNG : ARGB", ".png", aofARGB, true, New<TPngEncoder<true>>, MakeImageFileOutput},
    {"png-a", "PNG : A", ".png", aofAlphaOnly, false, New<TPngEncoder<false>>, MakeImageFileOutput},
    {"jpeg-rgb", "JPEG : RGB", ".jpg", aofRGB, false, New<TJpegEncoder>, MakeImageFileOutput},
    {"jpeg-a", "JPEG : A", ".jpg", aofAlphaOnly, false, New<TJpegEncoder>, MakeImageFileOutput},
    {"ffmpeg-rgb", "FFmpeg : RGB", "", aofRGB, false, nullptr, MakeFFMpegOutput},
    {"ffmpeg-argb", "FFmpeg : ARGB", "", aofARGB, false, nullptr, MakeFFMpegOutput},
};
// This checks the number of rows, not their order; a new row must sit at its enum value.
static_assert(std::size(kFormats) == kExportFormatCount, "one row per TExportFormat");

// A whole file or none: written beside the target under a name of this run's
// own, then renamed over it. The temporary is created new (never opened
// through a link or over another run's temporary), so nothing but the target
// name is ever replaced.
bool WriteImageFile(const std::string& path, const std::string& token, const std::vector<uint8_t>& bytes,
                    std::string& reason) {
  std::string part;
  int fd = -1;
  // Only a name already taken leads to another try: after the plain token come the suffixes -1 to
  // -8, then the ninth failure is reported.
  for (int attempt = 0; fd < 0; ++attempt) {
    part = path + "." + token + (attempt ? "-" + std::to_string(attempt) : std::string()) + ".part";
    fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && (errno != EEXIST || attempt == 8)) {
      reason = std::strerror(errno);
      return false;
    }
  }
  int err = 0;
  // write may store only part of the bytes, so the loop goes on from where it stopped. An
  // interrupted call is repeated, and a result of 0 becomes EIO rather than looping forever.
  for (size_t at = 0; at < bytes.size() && !err;) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n > 0) at += size_t(n);
    else if (n < 0 && errno != EINTR) err = errno;
    else if (n == 0) err = EIO;
  }
  // Some file systems report a failed write only at close, so its result counts too. The rename
  // waits for it, and an earlier error is kept as the cause.
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(part.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    reason = std::strerror(err);
    ::unlink(part.c_str());
    return false;
  }
  return true;
}

// A name for this run's temporaries that no other run (here or in another
// process) picks.
std::string RunToken() {
  // The counter separates outputs within this process, the process id and the random number those
  // of different processes.
  static std::atomic<unsigned> runs{0};
  std::random_device rd;
  char t[48];
  std::snprintf(t, sizeof t, "%x-%x-%08x", unsigned(::getpid()), runs++, unsigned(rd()));
  return t;
}

// Numbered files in the output folder, encoded on the encoder threads.
class TImageFileOutput : public TExportOutput {
 public:
  TImageFileOutput(TExportFormat f, const TExportSettings& s) : fFormat(f), fSettings(s), fToken(RunToken()) {}

  bool Encodes() const override { return true; }
  // The template was checked; what the values make of it is checked here: the
  // names must stay in the folder, and two frames of a run must not share one.
  bool Check(const std::vector<TExportOutputRun>& runs, std::string& error) const override {
    for (const TExportOutputRun& run : runs) {
      const std::string name = Name(run, 0);
      // The name is taken to begin with OutputPath; what follows is the part the template made.
      const std::filesystem::path rel(name.substr(fSettings.OutputPath.size()));
      bool escapes = rel.is_absolute();
      // Compared part by part: "sub/../x" is refused, while "a..b" is an ordinary name.
      for (const auto& part : rel) escapes = escapes || part == "..";
      if (escapes) {
        error = "the file name " + name + " leaves the output folder";
        return false;
      }
      // Frames 0 and 1 stand for the whole run; a single frame cannot collide with another.
      if (fSettings.TotalFrame > 1 && Name(run, 1) == name) {
        error = "the file name template \"" + fSettings.FileTemplate + "\" names one file (" + name +
                ") for every frame: put {frame} or {ms} into it";
        return false;
      }
    }
    return true;
  }
  bool Open(const TExportOutputRun& run, std::string&) override {
    // FrameFile builds its names from this, so it answers for the preset opened last.
    fRun = run;
    return true;
  }
  std::string FrameFile(int index) const override { return Name(fRun, index); }
  std::unique_ptr<TExportEncoder> NewEncoder() const override { return ExportFormatInfo(fFormat).Encoder(); }
  bool Write(const TEncodedFrame& e, std::string& reason) override {
    // A template may name sub-folders ("sub/f{frame}").
    const size_t slash = e.File.rfind('/');
    // True only for a slash beyond the output folder's own. With "out/", the last slash of
    // "out/a.png" gives 4 > 4 and nothing is created; "out/sub/a.png" gives 8 > 4 and creates
    // "out/sub".
    if (slash != std::string::npos && slash + 1 > fSettings.OutputPath.size()) {
      std::error_code ec;
      std::filesystem::create_directories(e.File.substr(0, slash), ec);
      if (ec) {
        reason = "cannot create the folder " + e.File.substr(0, slash) + ": " + ec.message();
        return false;
      }
    }
    return WriteImageFile(e.File, fToken, e.Bytes, reason);
  }
  bool Close(bool, std::string&) override { return true; }

 private:
  std::string Name(const TExportOutputRun& run, int index) const {
    // The cast widens before the multiplication, so long exports do not overflow. The division
    // rounds down, frame 10 at 30 frames a second being 333 ms, and needs a Framerate other than
    // 0.
    return TExportRun::FrameFileName(fSettings, index, (long long)index * 1000 / fSettings.Framerate, run.PresetNo,
                                     run.PresetName);
  }

  TExportFormat fFormat;
  const TExportSettings& fSettings;
  const std::string fToken;
  TExportOutputRun fRun;
};

// Frames streamed to ffmpeg as BMP files; ffmpeg loads while the source and
// the renderer get ready.
class TFFMpegOutput : public TExportOutput {
 public:
  explicit TFFMpegOutput(const TExportSettings& s) : fSettings(s), fModule(s.FFMpeg) {}

  int MarginFrames() const override { return std::clamp(fSettings.FFMpeg.MarginFrame, 0, TFFMpegSettings::kMaxMargin); }
  bool Encodes() const override { return false; }
  bool Open(const TExportOutputRun& run, std::string& error) override {
    TFFMpegPlaceholders values;
    values.Framerate = fSettings.Framerate;
    values.TotalFrame = fSettings.TotalFrame;
    values.Port = fSettings.FFMpeg.Port;
    values.Dir = fSettings.OutputPath;
    values.PresetIndex = run.PresetNo;
    values.PresetName = run.PresetName;
    return Step(fModule.Start(values), error);
  }
  bool Ready(std::string& error) override { return Step(fModule.Connect(), error); }
  // Runs on the writer thread, so it takes over just the error text. The module's log lines wait
  // for the next Step, which the run's own thread makes, and fLog stays with that thread.
  bool Write(const TEncodedFrame& e, std::string& reason) override {
    if (fModule.Send(e.Pixels->Image, e.Margin)) return true;
    reason = fModule.LastError();
    return false;
  }
  bool Close(bool failedOrCancelled, std::string& error) override {
    return Step(fModule.Finish(failedOrCancelled), error);
  }
  void Abort() override { fModule.Abort(); }
  std::vector<std::string> OtherFiles() const override { return fModule.OutputFiles(); }

 private:
  // Collects the module's log whether or not the call succeeded, so the lines leading up to a
  // failure are kept. Clearing it afterwards stops the next call from adding them twice.
  bool Step(bool ok, std::string& error) {
    fLog.insert(fLog.end(), fModule.Log.begin(), fModule.Log.end());
    fModule.Log.clear();
    if (!ok) error = fModule.LastError();
    return ok;
  }

  const TExportSettings& fSettings;
  TFFMpegModule fModule;
};

}  // namespace

const TExportFormatInfo& ExportFormatInfo(TExportFormat f) {
  // The range test comes before the indexing, so a bad value, negative ones included, reads row 0.
  return kFormats[f >= 0 && f < kExportFormatCount ? f : 0];
}

// Needs an exact match, case included; f is left alone when no row has the name.
bool ExportFormatFromName(const std::string& name, TExportFormat& f) {
  for (int i = 0; i < kExportFormatCount; ++i)
    if (name == kFormats[i].Name) {
      f = TExportFormat(i);
      return true;
    }
  return false;
}

std::unique_ptr<TExportOutput> MakeImageFileOutput(TExportFormat f, const TExportSettings& s) {
  return std::make_unique<TImageFileOutput>(f, s);
}

// The format is not needed here: the two ffmpeg rows differ in the renderer output, which is read
// from the table.
std::unique_ptr<TExportOutput> MakeFFMpegOutput(TExportFormat, const TExportSettings& s) {
  return std::make_unique<TFFMpegOutput>(s);
}
