#include "uExportPipeline.h"

#include <algorithm>
#include <new>

#include "uExportHash.h"

namespace {
// What the frames in flight may hold between them: the pooled buffers and
// each encoder's filtered copy, a whole frame each. One buffer and one encoder
// per core keeps every core busy, but at 3840 x 2160 a frame is 33 MB: with
// many cores that alone would be most of a gigabyte, while the encoders of a
// few frames at once already keep pace with the renderer.
constexpr size_t kInFlightBudget = size_t(320) << 20;

// Whole frames in flight hold more: a renderer's two surfaces besides the
// buffer, 12 bytes a pixel, and 4 more for each encoder's filtered copy; one
// frame beyond the encoders' lets the run log the next one meanwhile (a
// second one measured no faster, and a fresh frame's memory is not cheap).
// Above kWholeMaxPixels a frame is work enough to share out in bands, and a
// few of them at once would not fit beside the rest.
constexpr size_t kWholeBudget = size_t(640) << 20;
constexpr size_t kWholeMaxPixels = size_t(4) << 20;
constexpr size_t kWholeFrameBytesPerPixel = 12, kWholeEncoderBytesPerPixel = 4;
// Cells of the whole-frame renderers: a redrawn frame keeps the rows that
// stood still, as the pool's renderer does with 16 workers.
constexpr int kWholeCellParts = 16;
}  // namespace

int TExportPipeline::WholeFrameEncoders(int width, int height, int threads) {
  const size_t pixels = size_t(std::max(width, 1)) * size_t(std::max(height, 1));
  if (pixels > kWholeMaxPixels) return 0;
  const size_t perEncoder = pixels * (kWholeFrameBytesPerPixel + kWholeEncoderBytesPerPixel);
  const size_t spare = pixels * kWholeFrameBytesPerPixel;
  const int fit = kWholeBudget > spare ? int((kWholeBudget - spare) / perEncoder) : 0;
  return std::clamp(std::min(threads, fit), 0, 64);
}

TExportPipeline::TExportPipeline(TExportOutput& output, int encoders, int width, int height, bool hashFrames,
                                 const TWholeFrames* whole)
    : fOutput(output), fHashFrames(hashFrames) {
  const size_t frameBytes = std::max<size_t>(size_t(width) * size_t(height) * 4, 1);
  const int frames = int(std::clamp<size_t>(kInFlightBudget / frameBytes, 4, 256));
  int n = 2;
  if (whole) {
    encoders = std::max(encoders, 1);
    n = encoders + 1;
  } else if (encoders > 0) {
    encoders = std::clamp((frames - 2) / 2, 1, encoders);
    n = std::min(encoders + 2, frames - encoders);
  }
  for (int i = 0; i < n; ++i) {
    fFrames.push_back(std::make_unique<TPooledFrame>());
    fFrames.back()->Image.Width = width;
    fFrames.back()->Image.Height = height;
    if (!whole) fFree.push_back(fFrames.back().get());
  }
  if (whole) fWhole = *whole;
  for (int i = 0; i < encoders; ++i)
    fEncoders.emplace_back([this, i, encoders, e = fOutput.NewEncoder()]() mutable {
      if (fWhole.Like) MakeRenderers(i, encoders);
      EncodeLoop(std::move(e));
    });
  fWriter = std::thread([this] { WriteLoop(); });
}

TPooledFrame* TExportPipeline::Acquire() {
  std::unique_lock<std::mutex> l(fLock);
  fFreeCv.wait(l, [&] { return fFailed || !fFree.empty(); });
  if (fFailed) return nullptr;
  TPooledFrame* f = fFree.back();
  fFree.pop_back();
  l.unlock();
  // Whole frames are sized where they render, on the encoders.
  if (!f->Own) f->Image.Pixels.resize(size_t(f->Image.Width) * size_t(f->Image.Height));
  return f;
}

bool TExportPipeline::Submit(TFrameJob job) {
  std::lock_guard<std::mutex> l(fLock);
  if (fFailed) return false;
  job.Seq = fSubmitted++;
  if (fEncoders.empty()) {
    TEncodedFrame e;
    e.Ok = true;
    e.Frame = job.Frame;
    e.Margin = job.Margin;
    e.File = std::move(job.File);
    e.Pixels = job.Pixels;
    fReady.emplace(job.Seq, std::move(e));
    fReadyCv.notify_one();
  } else {
    fTodo.push_back(std::move(job));
    fTodoCv.notify_one();
  }
  return true;
}

bool TExportPipeline::Close() {
  {
    std::lock_guard<std::mutex> l(fLock);
    fStop = true;
  }
  fTodoCv.notify_all();
  fReadyCv.notify_one();
  for (auto& t : fEncoders)
    if (t.joinable()) t.join();
  if (fWriter.joinable()) fWriter.join();
  return !fFailed;
}

bool TExportPipeline::Failed() {
  std::lock_guard<std::mutex> l(fLock);
  return fFailed;
}

int TExportPipeline::Done() {
  std::lock_guard<std::mutex> l(fLock);
  return fDone;
}

void TExportPipeline::Release(TPooledFrame* f) {
  if (!f) return;
  fFree.push_back(f);
  fFreeCv.notify_one();
}

void TExportPipeline::MakeRenderers(int first, int step) {
  for (size_t k = size_t(first); k < fFrames.size(); k += size_t(step)) {
    TPooledFrame& f = *fFrames[k];
    try {
      f.Own = std::make_unique<TFrameRenderer>(*fWhole.Like, fWhole.Format, fWhole.BGColor, kWholeCellParts);
    } catch (const std::bad_alloc&) {
      std::lock_guard<std::mutex> l(fLock);
      if (!fFailed) fError = "not enough memory for the frames in flight";
      fFailed = true;
      fTodoCv.notify_all();
      fFreeCv.notify_all();
      return;
    }
    std::lock_guard<std::mutex> l(fLock);
    Release(&f);
  }
}

bool TExportPipeline::RenderOn(TPooledFrame& f) {
  try {
    f.Render();
    return true;
  } catch (const std::bad_alloc&) {
    // The frame fails as one that could not be encoded; the run stops there.
    return false;
  }
}

void TExportPipeline::EncodeLoop(std::unique_ptr<TExportEncoder> encoder) {
  for (;;) {
    TFrameJob job;
    {
      std::unique_lock<std::mutex> l(fLock);
      fTodoCv.wait(l, [&] { return fStop || fFailed || !fTodo.empty(); });
      if (fTodo.empty() || fFailed) return;
      job = std::move(fTodo.front());
      fTodo.pop_front();
    }
    TEncodedFrame e;
    e.Frame = job.Frame;
    e.Margin = job.Margin;
    e.File = std::move(job.File);
    e.Ok = encoder && RenderOn(*job.Pixels) && encoder->Encode(job.Pixels->Image, e.Bytes);
    if (fHashFrames && !job.Margin) e.PixelHash = Sha256Pixels(job.Pixels->Image);
    {
      std::lock_guard<std::mutex> l(fLock);
      Release(job.Pixels);
      fReady.emplace(job.Seq, std::move(e));
    }
    fReadyCv.notify_one();
  }
}

void TExportPipeline::WriteLoop() {
  for (int next = 0;; ++next) {
    TEncodedFrame e;
    {
      std::unique_lock<std::mutex> l(fLock);
      fReadyCv.wait(l, [&] { return fReady.count(next) || (fStop && next == fSubmitted); });
      if (!fReady.count(next)) return;
      e = std::move(fReady[next]);
      fReady.erase(next);
    }
    if (fHashFrames && !e.Margin && e.Pixels) e.PixelHash = Sha256Pixels(e.Pixels->Image);
    std::string reason = "the frame could not be encoded";
    const bool ok = e.Ok && fOutput.Write(e, reason);
    std::lock_guard<std::mutex> l(fLock);
    Release(e.Pixels);
    if (!ok) {
      fFailed = true;
      fError = "frame " + std::to_string(e.Frame) +
               (e.File.empty() ? std::string() : ", file " + e.File) + ": " + reason;
      fTodo.clear();
      fTodoCv.notify_all();
      fFreeCv.notify_all();
      return;
    }
    ++fDone;
    if (!e.File.empty()) Files.push_back(e.File);
    if (!e.PixelHash.empty()) FrameHashes.push_back(std::move(e.PixelHash));
  }
}
