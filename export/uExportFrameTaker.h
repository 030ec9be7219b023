// The export's frame buffers and how a rendered frame gets into one: the
// pipeline keeps a few buffers that come back with their pixels, and only the
// rows the renderer redrew since a buffer's frame are converted again.
#pragma once

#include <algorithm>
#include <vector>

#include "ARGB8888CellDrawLib.h"
#include "uImageCodec.h"

// A frame buffer of the pipeline's pool. It keeps its pixels when it comes
// back, and Serial says which rendered frame they are (0: none yet), so the
// next frame taken into it converts only the rows that changed since.
struct TPooledFrame {
  TPixelImage Image;
  long Serial = 0;
};

// Takes the renderer's output into pooled frames, converting only the rows
// that the renderer redrew since the frame a buffer last held. Bleed output
// reads the rows next to each one, so a changed row also dirties its neighbours.
class TFrameTaker {
 public:
  TFrameTaker(const TARGB8888CellDraw& renderer, TARGB8888OutputFormat format)
      : fRenderer(renderer), fFormat(format), fRowSerial(size_t(renderer.Height()), 0) {}

  // After every Rendering: notes which rows it redrew.
  void Rendered() {
    ++fSerial;
    const int h = fRenderer.Height(), ch = fRenderer.CellHeight();
    for (int j = 0; j < fRenderer.CellCount(); ++j)
      if (fRenderer.CellRedrawn(j))
        std::fill(fRowSerial.begin() + std::min(j * ch, h), fRowSerial.begin() + std::min((j + 1) * ch, h), fSerial);
  }

  void Take(TPooledFrame& f) const {
    const int w = fRenderer.Width(), h = fRenderer.Height();
    const bool bleed = fFormat == aofARGB && fRenderer.RenderingAlpha() && fRenderer.RenderingAlphaBleedMode();
    auto stale = [&](int y) {
      if (f.Serial == 0 || fRowSerial[size_t(y)] > f.Serial) return true;
      return bleed && ((y > 0 && fRowSerial[size_t(y - 1)] > f.Serial) ||
                       (y + 1 < h && fRowSerial[size_t(y + 1)] > f.Serial));
    };
    for (int y = 0; y < h;) {
      if (!stale(y)) {
        ++y;
        continue;
      }
      int y1 = y + 1;
      while (y1 < h && stale(y1)) ++y1;
      fRenderer.GetAlphaPixels(fFormat, &f.Image.Pixels[size_t(y) * size_t(w)], w, y, y1);
      y = y1;
    }
    f.Serial = fSerial;
  }

 private:
  const TARGB8888CellDraw& fRenderer;
  TARGB8888OutputFormat fFormat;
  std::vector<long> fRowSerial;  // the last frame that redrew each row
  long fSerial = 0;
};
