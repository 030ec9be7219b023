#include "uPreviewExport.h"

#include "KinetraMath.h"

#include <cmath>

TPreviewExport::TPreviewExport(TProject& project, const TPreviewView& view, TPreviewPlayback& playback,
                               TARGB8888CellDraw& renderer)
    : fProject(project), fView(view), fPlayback(playback), fRenderer(renderer) {}

int TPreviewExport::CanvasSide(double size) {
  const double v = std::floor(size);
  return !(v >= 9) ? 8 : v > 4096 ? 4096 : int(v);
}

int TPreviewExport::CanvasWidth() const {
  TProjectFile* f = fProject.CurrentFile();
  return CanvasSide(f ? f->Anim().Size.x : 0);
}

int TPreviewExport::CanvasHeight() const {
  TProjectFile* f = fProject.CurrentFile();
  return CanvasSide(f ? f->Anim().Size.y : 0);
}

Matrix4 TPreviewExport::ExportMatrix() const {
  Matrix4 m = fView.AlignCenterMatrix();
  TKinetraMisc::m4PushMove(m, 0, 0, 1000);
  return m;
}

void TPreviewExport::Setup(double starttime, bool bleedmode, const std::function<void()>& refresh) {
  TProjectFile* f = fProject.CurrentFile();
  if (!f) return;
  fPlayback.SetExportMode(true);
  f->RebuildInstance(false);
  // Coverage before the size: a new size then makes each canvas-sized surface
  // once (it was made twice), and the same size still starts afresh.
  fRenderer.SetRenderingAlpha(true);
  fRenderer.SetSize(CanvasWidth(), CanvasHeight());
  fRenderer.SetRenderingAlphaBleedMode(bleedmode);
  f->SetPreviewMode(pmTest);
  fPlayback.DropUnknownTestTracks();
  // The windows refresh first: what they do to the preview is undone by the start.
  if (refresh) refresh();
  fPlayback.PreviewPlayAtTop();
  if (starttime > 0) {
    f->AnimState().Update(starttime);
    f->Update(float(starttime));
  }
}

void TPreviewExport::Update(double deltatime) {
  TProjectFile* f = fProject.CurrentFile();
  if (!f) return;
  fPlayback.ApplyInputValues();
  f->AnimState().RootMatrix = TKinetraMisc::IdentityMatrix;
  f->AnimState().Update(deltatime);
  f->Update(float(deltatime));
}

void TPreviewExport::Finish() {
  fPlayback.SetExportMode(false);
  fRenderer.SetSize(16, 16);
}
