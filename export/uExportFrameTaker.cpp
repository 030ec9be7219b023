/*
 * Decides which rows of a pooled buffer are out of date and converts just those from the renderer.
 * Begin compares the buffer's serial with each row's, cuts the stale rows into runs, then starts
 * pool workers or converts inline; TakeRuns claims runs through a shared counter, and Finish waits
 * for a started round. TPooledFrame::Render chains rendering, marking and taking for a buffer that
 * owns its renderer.
 */
#include "uExportFrameTaker.h"

#include "uMultiCore.h"

namespace {
// Rows per piece of work: enough that a worker's share outweighs handing it out.
constexpr int kTakeRows = 32;

// The taker sizes its rows from the renderer, so the renderer is sized first.
TARGB8888CellDraw& SizedLike(TARGB8888CellDraw& r, const TARGB8888CellDraw& like) {
  r.SetSize(like.Width(), like.Height());
  return r;
}
}  // namespace

void TFrameTaker::Begin(TPooledFrame& f) {
  const int h = fRenderer.Height();
  const bool bleed = fFormat == aofARGB && fRenderer.RenderingAlpha() && fRenderer.RenderingAlphaBleedMode();
  // A buffer holding frame 3 needs a row last redrawn by frame 4 or 5, but keeps one last redrawn
  // by frame 3.
  auto stale = [&](int y) {
    if (f.Serial == 0 || fRowSerial[size_t(y)] > f.Serial) return true;
    return bleed && ((y > 0 && fRowSerial[size_t(y - 1)] > f.Serial) ||
                     (y + 1 < h && fRowSerial[size_t(y + 1)] > f.Serial));
  };
  fRuns.clear();
  for (int y = 0; y < h;) {
    if (!stale(y)) {
      ++y;
      continue;
    }
    // A run ends at the first fresh row or after 32 rows: 70 stale rows give 0-32, 32-64 and
    // 64-70, ends excluded.
    int y1 = y + 1;
    while (y1 < h && stale(y1) && y1 - y < kTakeRows) ++y1;
    fRuns.push_back({y, y1});
    y = y1;
  }
  fTarget = &f;
  f.Serial = fSerial;
  fNextRun.store(0, std::memory_order_relaxed);
  TMultiCoreThreadManager* pool = fOnPool ? MultiCoreManager() : nullptr;
  if (pool && pool->Count() > 1 && fRuns.size() > 1) {
    const int workers = std::min(pool->Count(), int(fRuns.size()));
    for (int t = 0; t < workers; ++t) pool->Add(&TakeRuns, this, 1, t);
    pool->Start(false);
    fStarted = true;
  } else {
    TakeRuns(this);
  }
}

void TFrameTaker::Finish() {
  if (!fStarted) return;
  fStarted = false;
  MultiCoreManager()->Sync(0);
}

void TFrameTaker::TakeRuns(void* p) {
  auto* self = static_cast<TFrameTaker*>(p);
  const int w = self->fRenderer.Width();
  // Each fetch_add hands out a different index, so no two workers convert the same run.
  for (int k; (k = self->fNextRun.fetch_add(1, std::memory_order_relaxed)) < int(self->fRuns.size());) {
    const Run r = self->fRuns[size_t(k)];
    self->fRenderer.GetAlphaPixels(self->fFormat, &self->fTarget->Image.Pixels[size_t(r.y0) * size_t(w)], w, r.y0,
                                   r.y1);
  }
}

TFrameRenderer::TFrameRenderer(const TARGB8888CellDraw& like, TARGB8888OutputFormat format, uint32_t bgColor,
                               int cellParts)
    : Renderer(false, 32768), Taker(SizedLike(Renderer, like), format, false),
      BGColor(bgColor) {
  Renderer.SetCellParts(cellParts);
  Renderer.SetRenderingAlpha(like.RenderingAlpha());
  Renderer.SetRenderingAlphaBleedMode(like.RenderingAlphaBleedMode());
  Renderer.SetAlertLinear(like.AlertLinear());
  Renderer.SetAlertJaggy(like.AlertJaggy());
}

void TPooledFrame::Render() {
  if (!Own) return;
  Image.Pixels.resize(size_t(Image.Width) * size_t(Image.Height));
  Own->Renderer.Rendering(Own->BGColor);
  // Must stand between the two: Take finds the redrawn rows by the serials set here.
  Own->Taker.Rendered();
  Own->Taker.Take(*this);
}
