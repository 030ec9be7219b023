#include "uExportPipeline.h"

#include <algorithm>

#include "uExportHash.h"

namespace {
// What the frames in flight may hold between them: the pooled buffers and
// each encoder's filtered copy, a whole frame each. One buffer and one encoder
// per core keeps every core busy, but at 3840 x 2160 a frame is 33 MB: with
// many cores that alone would be most of a gigabyte, while the encoders of a
// few frames at once already keep pace with the renderer.
constexpr size_t kInFlightBudget = size_t(320) << 20;
}  // namespace

TExportPipeline::TExportPipeline(TExportOutput& output, int encoders, int width, int height, bool hashFrames)
    : fOutput(output), fHashFrames(hashFrames) {
  const size_t frameBytes = std::max<size_t>(size_t(width) * size_t(height) * 4, 1);
  const int frames = int(std::clamp<size_t>(kInFlightBudget / frameBytes, 4, 256));
  if (encoders > 0) encoders = std::clamp((frames - 2) / 2, 1, encoders);
  for (int i = 0, n = encoders > 0 ? std::min(encoders + 2, frames - encoders) : 2; i < n; ++i) {
    fFrames.push_back(std::make_unique<TPooledFrame>());
    fFrames.back()->Image.Width = width;
    fFrames.back()->Image.Height = height;
    fFree.push_back(fFrames.back().get());
  }
  for (int i = 0; i < encoders; ++i)
    fEncoders.emplace_back([this, e = fOutput.NewEncoder()]() mutable { EncodeLoop(std::move(e)); });
  fWriter = std::thread([this] { WriteLoop(); });
}

TPooledFrame* TExportPipeline::Acquire() {
  std::unique_lock<std::mutex> l(fLock);
  fFreeCv.wait(l, [&] { return fFailed || !fFree.empty(); });
  if (fFailed) return nullptr;
  TPooledFrame* f = fFree.back();
  fFree.pop_back();
  l.unlock();
  f->Image.Pixels.resize(size_t(f->Image.Width) * size_t(f->Image.Height));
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
    e.Ok = encoder && encoder->Encode(job.Pixels->Image, e.Bytes);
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
