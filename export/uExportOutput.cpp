#include "uExportOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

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
static_assert(std::size(kFormats) == kExportFormatCount, "one row per TExportFormat");

// A whole file or none: written beside the target, then renamed over it.
bool WriteImageFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason) {
  const std::string part = path + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) {
    reason = std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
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

// Numbered files in the output folder, encoded on the encoder threads.
class TImageFileOutput : public TExportOutput {
 public:
  TImageFileOutput(TExportFormat f, const TExportSettings& s) : fFormat(f), fSettings(s) {}

  bool Encodes() const override { return true; }
  bool Open(const TExportOutputRun& run, std::string&) override {
    fRun = run;
    return true;
  }
  std::string FrameFile(int index) const override {
    return TExportRun::FrameFileName(fSettings, index, (long long)index * 1000 / fSettings.Framerate, fRun.PresetNo,
                                     fRun.PresetName);
  }
  std::unique_ptr<TExportEncoder> NewEncoder() const override { return ExportFormatInfo(fFormat).Encoder(); }
  bool Write(const TEncodedFrame& e, std::string& reason) override { return WriteImageFile(e.File, e.Bytes, reason); }
  bool Close(bool, std::string&) override { return true; }

 private:
  TExportFormat fFormat;
  const TExportSettings& fSettings;
  TExportOutputRun fRun;
};

// Frames streamed to ffmpeg as BMP files; ffmpeg loads while the source and
// the renderer get ready.
class TFFMpegOutput : public TExportOutput {
 public:
  explicit TFFMpegOutput(const TExportSettings& s) : fSettings(s), fModule(s.FFMpeg) {}

  int MarginFrames() const override { return std::max(fSettings.FFMpeg.MarginFrame, 0); }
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
  bool Write(const TEncodedFrame& e, std::string& reason) override {
    if (fModule.Send(e.Pixels->Image, e.Margin)) return true;
    reason = fModule.LastError();
    return false;
  }
  bool Close(bool failedOrCancelled, std::string& error) override {
    return Step(fModule.Finish(failedOrCancelled), error);
  }

 private:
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
  return kFormats[f >= 0 && f < kExportFormatCount ? f : 0];
}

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

std::unique_ptr<TExportOutput> MakeFFMpegOutput(TExportFormat, const TExportSettings& s) {
  return std::make_unique<TFFMpegOutput>(s);
}
