/*
 * Runs the preview by joining the view, playback, handle and export helpers to two renderers, one
 * for the pane and one for snapshots and exports. A view frame sizes the surface if needed,
 * updates the matrices, submits the ghosts and then the live objects, and rasterises them
 * together. Snapshots and exports submit through the same DrawObjects, with their own renderer and
 * mostly the canvas matrix. The open file is looked up afresh in each operation, and most do
 * nothing or answer an empty result when there is none.
 */
#include "uPreviewEngine.h"

#include "KinetraMath.h"
#include "uMemoryStream.h"
#include "uMisc.h"
#include "uProjectInternal.h"
#include "uUtf.h"

#include <algorithm>
#include <chrono>
#include <cmath>

void TPreviewSwitches::ToggleAllDisplay() {
  // Decided before the assignment, since the six flags are its own input; a mixed state therefore
  // turns all of them on.
  const bool on = !AllDisplayOn();
  Information = AxisLine = CanvasSize = Inspect = EditHandle = PhysicsBone = on;
}

// Members are built in the order the class declares them, so both renderers must stay declared
// before the view and the export that take references to them, and the view and playback before
// the export.
TPreviewEngine::TPreviewEngine(TProject& project)
    : fProject(project),
      fCell(std::make_unique<TARGB8888CellDraw>(true, kMaxLogCount)),
      fExportCell(std::make_unique<TARGB8888CellDraw>(true, kMaxLogCount)),
      fView(project, *fCell),
      fHandles(project, fView, this),
      fPlayback(project, fView),
      fExport(project, fView, fPlayback, *fExportCell) {
  // The handles speak through the engine's hooks, which the window sets after construction.
  fHandles.OnHint = [this](const std::string& text) { Hint(text); };
  fHandles.OnUpdateGUI = [this] { GUIChanged(); };
  fExportCell->SetSize(16, 16);
  UpdateViewMatrices();
}

TPreviewEngine::~TPreviewEngine() = default;

TProjectFile* TPreviewEngine::File() const { return fProject.CurrentFile(); }

void TPreviewEngine::Hint(const std::string& text) {
  // The hook may be unset, and calling an empty std::function throws.
  if (OnHint) OnHint(text);
}

void TPreviewEngine::GUIChanged() {
  if (OnUpdateGUI) OnUpdateGUI();
}

// ---------------------------------------------------------------- modes and tracks

TPreviewMode TPreviewEngine::PreviewMode() const {
  const TProjectFile* f = File();
  return f ? f->PreviewMode() : pmEdit;
}

void TPreviewEngine::SetPreviewMode(TPreviewMode mode, bool force) {
  TProjectFile* f = File();
  // Force lets a caller get the rebuild and the restart even when the mode stays the same, as
  // after opening a project or finishing an export.
  if (!f || (!force && f->PreviewMode() == mode)) return;
  f->SetPreviewMode(mode);
  f->RebuildInstance(false);
  // Done before the restart below, so names the rig no longer has are gone by the time playback
  // starts from the top.
  if (mode == pmTest) fPlayback.DropUnknownTestTracks();
  PreviewPause();
  PreviewPlayAtTop();
  PreviewPause();
  GUIChanged();
}

void TPreviewEngine::ClearPreviewTestTracks() { fPlayback.ClearTestTracks(); }

// ---------------------------------------------------------------- playback

void TPreviewEngine::InitializePreviewParam() {
  fView.Reset();
  // Comes after Reset, which would otherwise undo the centred pan.
  CenterOnCanvas();
  SetPreviewMode(pmEdit, true);
  ClearPreviewTestTracks();
  GUIChanged();
}

// ---------------------------------------------------------------- view

namespace {

// Submits one file's objects in the order of their renderers' sort values and answers how many
// polygons that added. It serves both the live file and the ghost copy, which differ only in alpha
// and tint.
int DrawFileObjects(TProjectFile& f, TARGB8888CellDraw& renderer, const Matrix4& matrix, int alpha, int tint,
                    bool texfilter, bool camenable) {
  TKinetra& rig = f.Anim();
  const int n = rig.ObjectCount();
  std::vector<double> values(static_cast<size_t>(n), 0.0);
  for (int i = 0; i < n; ++i)
    if (TProjectInstance* inst = f.GetObjectInstance(i); inst && inst->Renderer())
      values[size_t(i)] = inst->Renderer()->GetPrioritySortValue();
  std::vector<int> order(static_cast<size_t>(n));
  TKinetraMisc::GetSortedIndexes(order, true, n, values);
  // The renderer's count runs on over several calls before one Rendering, so the difference is
  // taken to count this file alone.
  const int before = renderer.PolygonCount();
  for (int i : order) {
    TProjectInstance* inst = f.GetObjectInstance(i);
    if (!inst || !inst->Renderer()) continue;
    const TKinetraStateRenderer& r = *inst->Renderer();
    if (!r.RendererInheritedEnable || !r.RendererInheritedVisible) continue;
    inst->DrawSetup(&rig.Object(i));
    inst->Draw(&renderer, matrix, alpha, tint, 0, texfilter, camenable);
  }
  return renderer.PolygonCount() - before;
}

}  // namespace

int TPreviewEngine::DrawObjects(TARGB8888CellDraw& renderer, const Matrix4& matrix, bool texfilter,
                                bool camenable) {
  TProjectFile* f = File();
  return f ? DrawFileObjects(*f, renderer, matrix, 255, 0xFFFFFF, texfilter, camenable) : 0;
}

int TPreviewEngine::DrawGhosts(TARGB8888CellDraw& renderer, const Matrix4& matrix, bool texfilter, bool camenable) {
  // A copy, so clamping leaves the user's settings as they are.
  TOnionSkinSettings o = Switches.Onion;
  o.Clamp();
  TProjectFile* f = File();
  if (!o.On() || ExportMode() || !f || f->PreviewMode() != pmEdit) return 0;
  const TKinetraStateTrack* track = f->AnimState().Track(EditTrackIndex);
  if (!track) return 0;
  // Rounds to the nearest whole frame, so ghosts sit on whole frames while the shown one may lie
  // between: 12.4 gives 12, 12.5 gives 13.
  const double frame = std::floor(track->PlayFrame + 0.5);
  int polygons = 0;
  // With frame 12, two ghosts before and a step of 3, i = 2 shows frame 6 at alpha 144 * 1 / 2 =
  // 72 and i = 1 shows frame 9 at 144. A frame below 0 gives no pose and is skipped. Pose hands
  // out the same copy each time, so a ghost must be submitted before the next one is posed.
  auto ghost = [&](int i, int n, int sign, int tint) {
    if (TProjectFile* g = fOnion.Pose(*f, EditTrackIndex, frame + sign * i * o.Step))
      polygons += DrawFileObjects(*g, renderer, matrix, TOnionSkin::Alpha(i, n), tint, texfilter, camenable);
  };
  // Farthest first, so the nearer ghosts lie over them.
  for (int i = o.Before; i >= 1; --i) ghost(i, o.Before, -1, TOnionSkin::kBeforeTint);
  for (int i = o.After; i >= 1; --i) ghost(i, o.After, 1, TOnionSkin::kAfterTint);
  return polygons;
}

uint32_t TPreviewEngine::BackgroundColor() const {
  return PreviewMode() == pmTest ? kTestBackground : kEditBackground;
}

void TPreviewEngine::RenderView(int paintWidth, int paintHeight) {
  if (ExportMode()) return;
  // A multiple of 4 plus 4: resizing the pane by a pixel or two keeps the surface.
  const int w = std::max(paintWidth, 0) / 4 * 4 + 4, h = std::max(paintHeight, 0) / 4 * 4 + 4;
  // For example, widths 800 to 803 all give 804, and 804 gives 808; an empty pane still gets a 4 x
  // 4 surface.
  if (w != fViewWidth || h != fViewHeight) {
    fCell->SetSize(w, h);
    fCell->SetPerspectiveLH(float(fCell->Width()), float(fCell->Height()), 50, 5000);
    fViewWidth = w;
    fViewHeight = h;
  }
  UpdateViewMatrices();
  // Ghosts go in before the live objects, in the same order as farthest before nearest, and their
  // polygons are part of the reported count.
  fPolygonCount = DrawGhosts(*fCell, EditMatrix(), Switches.TexFilter, Switches.Camera);
  fPolygonCount += DrawObjects(*fCell, EditMatrix(), Switches.TexFilter, Switches.Camera);
  fCell->Rendering(BackgroundColor());
}

const TALSGBitmap& TPreviewEngine::ViewSurface() const { return *fCell->Surface()->Bitmap(); }

void TPreviewEngine::UpdateFPSAverage(int64_t nowMs) {
  if (ExportMode()) return;
  ++fFPSAverageCounter;
  int64_t elapsed = nowMs - fFPSAverageTime;
  if (elapsed < 2000) return;
  // A window that sat idle for long (a modal box, a debugger) counts as an ordinary one.
  if (elapsed > 2000 + 500000) elapsed = 2000;
  // 120 frames in 2000 ms give 120 / 2000 * 1000 = 60. The count then restarts, so the figure is
  // refreshed at most every two seconds.
  fFPSAverage = float(double(fFPSAverageCounter) / double(std::max<int64_t>(elapsed, 1000)) * 1000.0);
  fFPSAverageTime = nowMs;
  fFPSAverageCounter = 0;
}

void TPreviewEngine::UpdateFPSAverage() {
  using namespace std::chrono;
  UpdateFPSAverage(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::vector<uint8_t> TPreviewEngine::GetSnapshotImage(bool canvas) {
  std::vector<uint8_t> png;
  TProjectFile* f = File();
  if (!f) return png;
  ApplyInputValues();
  const TKinetra& rig = f->Anim();
  // A canvas with either side 0 falls back to the view's size and matrix.
  const bool useCanvas = canvas && rig.Size.x != 0 && rig.Size.y != 0;
  const int w = useCanvas ? TPreviewExport::CanvasSide(rig.Size.x) : std::clamp(fCell->Width(), kSnapshotMin, kSnapshotMax);
  const int h = useCanvas ? TPreviewExport::CanvasSide(rig.Size.y) : std::clamp(fCell->Height(), kSnapshotMin, kSnapshotMax);
  fExportCell->SetSize(w, h);
  fExportCell->SetRenderingAlpha(true);
  // Steps of zero seconds bring the pose up to date with the inputs just applied without advancing
  // the time; they must come before the drawing.
  f->AnimState().Update(0);
  f->Update(0);
  DrawObjects(*fExportCell, useCanvas ? ExportMatrix() : EditMatrix(), true, true);
  fExportCell->Rendering(0);
  if (std::unique_ptr<TARGB8888> img = fExportCell->GetAlphaBitmap(aofARGB)) img->SavePngToStream(png, 7, awAuto);
  return png;
}

namespace {

// The file a snapshot is taken of or put into; null, with the reason, when none is open.
TProjectFile* SnapshotFile(TProjectFile* f, std::string& reason) {
  if (!f) reason = "no project is open";
  return f;
}

}  // namespace

bool TPreviewEngine::SaveStateSnapshot(const std::string& path, std::string& reason) {
  TProjectFile* f = SnapshotFile(File(), reason);
  if (!f) return false;
  TMemoryStream ms;
  // The state is written to memory first, so the file is touched only once the whole snapshot
  // exists.
  f->AnimState().SaveToBinary(ms);
  return ms.SaveToFile(path, reason);
}

bool TPreviewEngine::LoadStateSnapshot(const std::string& path, std::string& reason) {
  TProjectFile* f = SnapshotFile(File(), reason);
  if (!f) return false;
  TMemoryStream ms;
  // A missing file loads as an empty stream, which the runtime refuses with its reason.
  std::string ignored;
  ms.LoadFromFile(path, ignored);
  ms.Seek(0);
  if (f->AnimState().LoadFromBinary(ms)) {
    // The loaded state is given the instances' renderers and current input values again, so the
    // input windows and the runtime agree.
    ApplyInputValues();
    return true;
  }
  reason = ToUtf8(f->AnimState().LastError());
  return false;
}

// ---------------------------------------------------------------- export hooks

void TPreviewEngine::SetupExport(double starttime, bool bleedmode) {
  fExport.Setup(starttime, bleedmode, [this] { GUIChanged(); });
}

// Only submits the polygons; the caller still has to call Rendering on the renderer.
void TPreviewEngine::DrawExport(TARGB8888CellDraw& renderer) { DrawObjects(renderer, ExportMatrix(), true, true); }

// A cancelled export ends the same way as a completed one. Export mode is left first, and the
// switch is forced because the export already ran in test mode and would otherwise change nothing.
void TPreviewEngine::FinishExport(bool) {
  fExport.Finish();
  SetPreviewMode(pmTest, true);
}

