// Rendering overlapped with encoding and writing. The run renders on its own
// thread into one of a few reused frame buffers; encoder threads take them in
// any order, and one writer thread hands them to the output in frame order, so
// frame i + 1 renders while frame i is encoded (or sent) and frame i - 1 written.
// Frames live in a pool of `encoders + 2` buffers that the renderer waits for,
// so memory stays flat and nothing is allocated per frame; for large frames
// the buffers and the encoders' own copies share a fixed budget, which gives
// fewer of both (at least one encoder and three buffers). Without encoders
// (video) two do: one is sent while the next frame is rendered.
//
// With whole frames (TWholeFrames) the encoders render too: every buffer has
// a renderer of its own (`encoders + 1` of them), the run only steps its
// state and logs a frame into the buffer Acquire gives, and the encoder that
// takes it renders, takes and encodes it. Frames then render several at once,
// one per encoder, and the run's own thread is no longer the chain every
// frame waits on.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uExportFrameTaker.h"
#include "uExportOutput.h"

struct TFrameJob {
  int Seq = 0;
  int Frame = 0;
  bool Margin = false;
  std::string File;  // empty when frames are not files
  TPooledFrame* Pixels = nullptr;
};

// Renderers for whole frames on the encoders: like `Like` (size, coverage,
// bleed), drawing on `BGColor`, taken as `Format`.
struct TWholeFrames {
  const TARGB8888CellDraw* Like = nullptr;
  TARGB8888OutputFormat Format = aofARGB;
  uint32_t BGColor = 0;
};

class TExportPipeline {
 public:
  // The encoders a run of whole frames of w x h gets for `threads`, within
  // what the frames in flight may hold; 0 when frames this large render in
  // bands on the pool instead (one such frame is work enough for every core).
  static int WholeFrameEncoders(int width, int height, int threads);

  // `encoders` 0 when the output takes pixels (it must not encode then).
  // `hashFrames`: the SHA-256 of every frame's pixels goes to FrameHashes,
  // taken on the encoder threads (the writer's for video) to spare the renderer.
  // With `whole`, `encoders` come from WholeFrameEncoders and Acquire's
  // buffers carry their renderers (TPooledFrame::Own).
  TExportPipeline(TExportOutput& output, int encoders, int width, int height, bool hashFrames = false,
                  const TWholeFrames* whole = nullptr);
  ~TExportPipeline() { Close(); }
  TExportPipeline(const TExportPipeline&) = delete;
  TExportPipeline& operator=(const TExportPipeline&) = delete;

  // A free frame buffer (its pixels sized on first use); waits for one, null
  // once a frame has failed.
  TPooledFrame* Acquire();
  // Queues a frame whose pixels came from Acquire; false once a frame has failed.
  bool Submit(TFrameJob job);
  // Lets every submitted frame be written (or the first failure happen), then
  // stops the threads. True when nothing failed.
  bool Close();

  bool Failed();
  int Done();
  const std::string& Error() const { return fError; }
  std::vector<std::string> Files;  // written, in frame order
  std::vector<std::string> FrameHashes;  // of the frames written, margin frames left out

 private:
  void Release(TPooledFrame* f);  // under the lock; wakes a waiting Acquire
  // The renderers of frames first, first + step, ... on an encoder thread,
  // so that a run's start does not wait for all of them on the run's thread.
  void MakeRenderers(int first, int step);
  static bool RenderOn(TPooledFrame& f);  // false when it ran out of memory
  void EncodeLoop(std::unique_ptr<TExportEncoder> encoder);
  void WriteLoop();

  TExportOutput& fOutput;
  std::vector<std::unique_ptr<TPooledFrame>> fFrames;
  std::vector<TPooledFrame*> fFree;
  std::mutex fLock;
  // Apart, so that a frame handed on wakes one encoder or the writer, not
  // every thread of the run.
  std::condition_variable fFreeCv, fTodoCv, fReadyCv;
  std::deque<TFrameJob> fTodo;
  std::map<int, TEncodedFrame> fReady;
  int fSubmitted = 0, fDone = 0;
  bool fStop = false, fFailed = false;
  bool fHashFrames = false;
  TWholeFrames fWhole;  // Like set: whole frames
  std::string fError;
  std::vector<std::thread> fEncoders;
  std::thread fWriter;
};
