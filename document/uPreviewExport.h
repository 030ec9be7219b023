// The export's side of the preview: the canvas in whole pixels, the matrix
// that centres it, and the runtime stepped frame by frame from the top of the
// test tracks into the export renderer's size. Drawing stays with the owner,
// so an exported frame is drawn by the same code as the view.
#pragma once

#include "ARGB8888CellDrawLib.h"
#include "uPreviewPlayback.h"
#include "uPreviewView.h"
#include "uProjectCommon.h"

#include <functional>

class TPreviewExport {
 public:
  TPreviewExport(TProject& project, const TPreviewView& view, TPreviewPlayback& playback,
                 TARGB8888CellDraw& renderer);

  // A canvas side in whole pixels: the floor, 8 below 9 (or not a number), at most 4096.
  static int CanvasSide(double size);
  int CanvasWidth() const;
  int CanvasHeight() const;
  Matrix4 ExportMatrix() const;
  // `refresh` runs after the mode change and before the tracks start.
  void Setup(double starttime, bool bleedmode, const std::function<void()>& refresh);
  void Update(double deltatime);
  // Export mode off and the renderer back to 16 x 16; the owner restores the mode.
  void Finish();

 private:
  TProject& fProject;
  const TPreviewView& fView;
  TPreviewPlayback& fPlayback;
  TARGB8888CellDraw& fRenderer;
};
