// The export's frame buffers and how a rendered frame gets into one: the
// pipeline keeps a few buffers that come back with their pixels, and only the
// rows the renderer redrew since a buffer's frame are converted again.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "ARGB8888CellDrawLib.h"
#include "uImageCodec.h"

// A frame buffer of the pipeline's pool. It keeps its pixels when it comes
// back, and Serial says which rendered frame they are (0: none yet), so the
// next frame taken into it converts only the rows that changed since.
struct TFrameRenderer;
struct TPooledFrame {
  TPixelImage Image;
  long Serial = 0;
  // Runs that render whole frames on the encoder threads give every buffer a
  // renderer of its own: the run logs the frame into it, the encoder renders
  // and takes it (Render) before encoding.
  std::unique_ptr<TFrameRenderer> Own;
  void Render();
};

// Takes the renderer's output into pooled frames, converting only the rows
// that the renderer redrew since the frame a buffer last held. Bleed output
// reads the rows next to each one, so a changed row also dirties its neighbours.
class TFrameTaker {
 public:
  // `onPool` false: every take runs on the calling thread (a renderer of
  // whole frames on an encoder thread, where the pool is not its to use).
  TFrameTaker(const TARGB8888CellDraw& renderer, TARGB8888OutputFormat format, bool onPool = true)
      : fRenderer(renderer), fFormat(format), fOnPool(onPool), fRowSerial(size_t(renderer.Height()), 0) {}

  // After every Rendering: notes which rows it redrew.
  void Rendered() {
    ++fSerial;
    const int h = fRenderer.Height(), ch = fRenderer.CellHeight();
    for (int j = 0; j < fRenderer.CellCount(); ++j)
      if (fRenderer.CellRedrawn(j))
        std::fill(fRowSerial.begin() + std::min(j * ch, h), fRowSerial.begin() + std::min((j + 1) * ch, h), fSerial);
  }

  // Converts the stale rows of `f` in runs of a few dozen rows on the worker
  // pool, and returns while the workers still run: the caller may step and
  // submit the next frame meanwhile (that touches the renderer's log, never
  // its surfaces), but nothing may render or use the pool before Finish.
  void Begin(TPooledFrame& f);
  // Waits until the frame of the last Begin is taken.
  void Finish();
  void Take(TPooledFrame& f) {
    Begin(f);
    Finish();
  }

 private:
  const TARGB8888CellDraw& fRenderer;
  TARGB8888OutputFormat fFormat;
  bool fOnPool;
  std::vector<long> fRowSerial;  // the last frame that redrew each row
  long fSerial = 0;

  struct Run {
    int y0, y1;
  };
  static void TakeRuns(void* self);
  TPooledFrame* fTarget = nullptr;
  std::vector<Run> fRuns;
  std::atomic<int> fNextRun{0};
  bool fStarted = false;  // a pool round is out
};

// The renderer of one pooled frame. Its buffer always holds this renderer's
// last frame, so a take converts only the rows the last Rendering redrew; the
// cells it compares against are those of the frame it drew before, which is
// sound whichever frame that was (a kept cell is one whose entries match).
struct TFrameRenderer {
  // Sized and set as `like`; draws on the calling thread, in cells as for
  // `cellParts` workers.
  TFrameRenderer(const TARGB8888CellDraw& like, TARGB8888OutputFormat format, uint32_t bgColor, int cellParts);
  TARGB8888CellDraw Renderer;
  TFrameTaker Taker;
  uint32_t BGColor;
};
