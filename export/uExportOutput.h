// Where the frames of an export go: one class per output kind (numbered image
// files, a stream to ffmpeg), and one table row per format that says which kind
// takes it, its names, its file extension, the renderer output it needs and how
// its frames are encoded. Adding a format is one row; adding a kind is one class
// and the rows that use it.
//
// Threads: the run calls Open, Ready, FrameFile and Close on its own thread,
// the pipeline calls NewEncoder's encoders on encoder threads (one encoder
// each) and Write on its writer thread, in frame order. Abort may come from any
// thread, a signal watcher included.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ARGB8888CellDrawLib.h"
#include "uImageCodec.h"

enum TExportFormat : int;
struct TExportSettings;
struct TPooledFrame;

// One frame on its way from the encoder to the writer.
struct TEncodedFrame {
  bool Ok = false;
  int Frame = 0;
  bool Margin = false;
  std::string File;
  std::vector<uint8_t> Bytes;
  std::string PixelHash;  // SHA-256 of the pixels, when the run asks for it
  // Still held for kinds that write the pixels themselves (video).
  TPooledFrame* Pixels = nullptr;
};

// Turns pixels into a file's bytes; one per encoder thread, so it may keep
// scratch state between frames.
class TExportEncoder {
 public:
  virtual ~TExportEncoder() = default;
  virtual bool Encode(const TPixelImage& img, std::vector<uint8_t>& out) = 0;
};

// What one preset run hands its output.
struct TExportOutputRun {
  int PresetNo = 0;
  std::string PresetName = "none";
};

class TExportOutput {
 public:
  virtual ~TExportOutput() = default;

  // Frames rendered after the last one (and not counted as the export's).
  virtual int MarginFrames() const { return 0; }
  // Whether frames go through encoder threads; without, the writer gets the pixels.
  virtual bool Encodes() const = 0;
  // Before anything is written, with every preset run to come: false with
  // `error` when the runs cannot all be stored (two frames named alike).
  virtual bool Check(const std::vector<TExportOutputRun>&, std::string&) const { return true; }
  // Before the source gets ready (an outside program can load meanwhile), and
  // once the renderer is. False with `error`.
  virtual bool Open(const TExportOutputRun& run, std::string& error) = 0;
  virtual bool Ready(std::string&) { return true; }
  // The file frame `index` goes to; empty when frames are not files.
  virtual std::string FrameFile(int) const { return {}; }
  // A fresh encoder for one encoder thread (only asked when Encodes()).
  virtual std::unique_ptr<TExportEncoder> NewEncoder() const { return nullptr; }
  // Stores one frame; false with `reason`.
  virtual bool Write(const TEncodedFrame& frame, std::string& reason) = 0;
  // After the last frame, or after a failed or cancelled one. False with `error`
  // when the output itself fails.
  virtual bool Close(bool failedOrCancelled, std::string& error) = 0;
  // Files a run wrote besides its frame files (a video), after Close.
  virtual std::vector<std::string> OtherFiles() const { return {}; }
  // Stops what can hang (an outside program) at once; any thread.
  virtual void Abort() {}

  // Log lines since the last call.
  std::vector<std::string> TakeLog() { return std::move(fLog); }

 protected:
  std::vector<std::string> fLog;
};

using TExportEncoderFactory = std::unique_ptr<TExportEncoder> (*)();
// The settings outlive the output.
using TExportOutputFactory = std::unique_ptr<TExportOutput> (*)(TExportFormat, const TExportSettings&);

struct TExportFormatInfo {
  const char* Name;       // on the command line
  const char* Label;      // in the dialog's format list
  const char* Extension;  // ".png"; "" when frames are not files
  TARGB8888OutputFormat Output;
  bool Transparent;  // the background colour is ignored
  TExportEncoderFactory Encoder;  // null when the kind sends pixels
  TExportOutputFactory Make;
};

// The row of a format (a value outside the table gets the first row).
const TExportFormatInfo& ExportFormatInfo(TExportFormat f);
// The format of a command-line name; false when no row has it.
bool ExportFormatFromName(const std::string& name, TExportFormat& f);

// The output kinds the table chooses from.
std::unique_ptr<TExportOutput> MakeImageFileOutput(TExportFormat f, const TExportSettings& s);
std::unique_ptr<TExportOutput> MakeFFMpegOutput(TExportFormat f, const TExportSettings& s);
