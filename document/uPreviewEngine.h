// The preview without its window: everything the preview pane does that needs
// no widget. It plays the open rig (edit mode: the selected animation on the
// edit track; test mode: up to eight animations chosen by name), applies the
// input values, steps the runtime and the instances, keeps pan, zoom and the
// view matrices, draws every object sorted by priority into its view renderer,
// makes snapshots, steps the export frame by frame, and interprets the mouse
// on the handles of transform keys.
//
// The editor window must drive exactly this code: it forwards its controls to
// these operations, copies ViewSurface() after RenderView() into its buffer and
// draws the overlays on top from the state exposed here. kinetra-cli and the
// tests drive the same object, so the pixels the window shows are the pixels
// an export writes for the same rig, tracks, inputs and time.
//
// The jobs live in their own classes (uPreviewView, uPreviewPlayback,
// uPreviewExport, uPreviewHandles); the engine composes them, keeps the calls
// the window, kinetra-cli and the tests use, and does the drawing itself.
//
// Everything runs on the calling thread; only the renderers spread a frame's
// rasterising over the worker pool. The engine holds no pointer into the rig or
// the runtime across calls (loading a rig replaces both), only the project.
#pragma once

#include "ARGB8888CellDrawLib.h"
#include "uOnionSkin.h"
#include "uPreviewExport.h"
#include "uPreviewHandles.h"
#include "uPreviewPlayback.h"
#include "uPreviewView.h"
#include "uProjectCommon.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The check boxes of the bottom bar and the items of "Display settings".
struct TPreviewSwitches {
  bool TexFilter = true;
  bool Camera = true;
  bool StopAnimation = true;
  bool StopPhysics = false;
  // "Display settings" (the overlays the window draws).
  bool Information = true;
  bool AxisLine = true;
  bool CanvasSize = true;
  bool Inspect = true;
  bool EditHandle = true;
  bool PhysicsBone = true;
  // Ghosts of the frames around the shown one, in the view only (edit mode);
  // "All on / off" leaves them alone.
  TOnionSkinSettings Onion;

  bool AllDisplayOn() const { return Information && AxisLine && CanvasSize && Inspect && EditHandle && PhysicsBone; }
  // "All on / off": all six off when all are on, otherwise all on.
  void ToggleAllDisplay();
};

class TPreviewEngine {
 public:
  static constexpr int kTestTrackCount = TPreviewPlayback::kTestTrackCount;
  static constexpr int EditTrackIndex = TPreviewPlayback::EditTrackIndex;
  static constexpr uint32_t kEditBackground = 0x444444;  // (68, 68, 68)
  static constexpr uint32_t kTestBackground = 0x334455;  // (51, 68, 85)
  static constexpr int kMaxLogCount = 32768;
  static constexpr int kSnapshotMin = 8, kSnapshotMax = 4096;
  static constexpr int kHandleReach = TPreviewHandles::kHandleReach;

  // The combo box items of the bottom bar, in the order shown.
  static inline const std::vector<std::string>& kSpeedItems = TPreviewView::kSpeedItems;  // "x4.0" .. "x0.25"
  static inline const std::vector<std::string>& kFrameItems = TPreviewView::kFrameItems;  // "60fps" .. "10fps"
  static inline const std::vector<std::string>& kZoomItems = TPreviewView::kZoomItems;    // "800%" .. "10%"

  explicit TPreviewEngine(TProject& project);
  ~TPreviewEngine();
  TPreviewEngine(const TPreviewEngine&) = delete;
  TPreviewEngine& operator=(const TPreviewEngine&) = delete;

  TProject& Project() const { return fProject; }
  // The project's current file; null when it has none.
  TProjectFile* File() const;

  // Called where the window's main UpdateGUI(false) belongs (after a key was
  // picked, after a drag, after a mode change), and with each hint text.
  std::function<void()> OnUpdateGUI;
  std::function<void(const std::string&)> OnHint;

  // ------------------------------------------------------------ renderers
  TARGB8888CellDraw& ViewRenderer() { return *fCell; }
  TARGB8888CellDraw& ExportRenderer() { return *fExportCell; }

  // ------------------------------------------------------------ settings
  TPreviewSwitches Switches;
  // Seconds; loaded from and saved to the settings file by the window.
  double PhysicsAppeaseTime = 10.0;

  int CamX() const { return fView.CamX(); }
  int CamY() const { return fView.CamY(); }
  void SetCam(int x, int y) { fView.SetCam(x, y); }
  int Zoom() const { return fView.Zoom(); }
  void SetZoom(int percent) { fView.SetZoom(percent); }               // below 1 counts as 1
  int PreviewFrame() const { return fView.PreviewFrame(); }
  void SetPreviewFrame(int fps) { fView.SetPreviewFrame(fps); }       // clamped to 10..60
  int PlaySpeed() const { return fView.PlaySpeed(); }
  void SetPlaySpeed(int percent) { fView.SetPlaySpeed(percent); }     // below 0 counts as 0

  // The bottom bar's boxes: the number in an item ("x2.0", "30fps", "150%"),
  // or `fallback` when it holds none.
  static double ComboNumber(const std::string& item, double fallback) {
    return TPreviewView::ComboNumber(item, fallback);
  }
  // The item index to show for `value`: the last item whose number is not below
  // value - 0.00001, item 0 when none is.
  static int SelectComboItem(const std::vector<std::string>& items, double value) {
    return TPreviewView::SelectComboItem(items, value);
  }
  // Box changes as the window's handlers make them.
  void ZoomItemChanged(const std::string& item) { fView.ZoomItemChanged(item); }   // not a number: 100
  void FrameItemChanged(const std::string& item) { fView.FrameItemChanged(item); }  // not a number: 100 (then clamped)
  void SpeedItemChanged(const std::string& item) { fView.SpeedItemChanged(item); }  // not a number: x1.0
  // "-" and "+": the next smaller / larger zoom item; nothing at the ends.
  void ZoomOut() { fView.ZoomOut(); }
  void ZoomIn() { fView.ZoomIn(); }

  // ------------------------------------------------------------ modes and tracks
  TPreviewMode PreviewMode() const;
  // Nothing when !force and the mode is current. Otherwise the project's mode,
  // instances rebuilt, test-track names that name no animation back to "none"
  // when entering test mode, then pause, play at top, pause, OnUpdateGUI.
  void SetPreviewMode(TPreviewMode mode, bool force);

  // The text of test box i ("none" when nothing is chosen). Setting it changes
  // nothing that plays (the box written while the window holds its lock).
  const std::u16string& TestTrackName(int i) const { return fPlayback.TestTrackName(i); }
  void SetTestTrackName(int i, const std::u16string& name) { fPlayback.SetTestTrackName(i, name); }
  // The box changed by the user: stores the name and, in test mode, enters it
  // on track i (cross-faded over 1 s with AutoFade, else at once), or clears
  // that track when the name enters nothing; a paused preview then plays.
  void ChangeTestTrack(int i, const std::u16string& name) { fPlayback.ChangeTestTrack(i, name, AutoFade); }
  bool AutoFade = true;
  // "none" followed by every animation name of the rig, for the drop-down.
  std::vector<std::u16string> TestTrackItems() const { return fPlayback.TestTrackItems(); }
  // Whether any test box names an animation of the rig.
  bool HasTestTrack() const { return fPlayback.HasTestTrack(); }
  // Every box back to "none", then play at top.
  void ClearPreviewTestTracks();

  // ------------------------------------------------------------ playback
  bool IsPlay() const { return fPlayback.IsPlay(); }
  bool IsFirstFrame() const { return fPlayback.IsFirstFrame(); }
  int PlayAnimationIndex() const { return fPlayback.PlayAnimationIndex(); }
  bool ExportMode() const { return fPlayback.ExportMode(); }

  // Each object's runtime input gets its instance's renderer and the
  // instance's 16 input pairs as its 32 values.
  void ApplyInputValues() { fPlayback.ApplyInputValues(); }
  // One main-loop tick: inputs, runtime (or physics alone while paused), events.
  void UpdatePreview(double deltatime) {
    fPlayback.UpdatePreview(deltatime, Switches.StopAnimation, Switches.StopPhysics);
  }
  void PreviewPlay() { fPlayback.PreviewPlay(); }
  void PreviewPause() { fPlayback.PreviewPause(); }
  void PreviewPlayAtTop() { fPlayback.PreviewPlayAtTop(); }
  void PreviewSeek(double time) { fPlayback.PreviewSeek(time); }
  // "Play": pause when playing, else play.
  void TogglePlay() { fPlayback.TogglePlay(); }
  // The engine's part of the window's UpdateGUI: in edit mode, when the edit
  // track does not exist yet, play at top then pause.
  void PrepareEditTrack() { fPlayback.PrepareEditTrack(); }
  // After New and Open: pan 0,0, zoom 100, speed 100, centre on the canvas,
  // edit mode, test boxes cleared.
  void InitializePreviewParam();

  // ------------------------------------------------------------ view
  // "center": pan to the middle of the rig canvas (0,0 without a canvas).
  void CenterOnCanvas() { fView.CenterOnCanvas(); }
  // View > Fit canvas: centred, at `maxZoom` percent when the whole canvas
  // shows so in a view of that size, else at the zoom that shows it with a
  // small border. Nothing without a canvas or a view.
  void FitCanvas(int viewWidth, int viewHeight, int maxZoom = 800) { fView.FitCanvas(viewWidth, viewHeight, maxZoom); }
  // Moves the middle of the rig canvas to the origin.
  Matrix4 AlignCenterMatrix() const { return fView.AlignCenterMatrix(); }
  void UpdateViewMatrices() { fView.UpdateMatrices(Switches.Camera); }
  const Matrix4& EditMatrix() const { return fView.EditMatrix(); }
  const Matrix4& InvEditMatrix() const { return fView.InvEditMatrix(); }
  const Matrix4& CamMatrix() const { return fView.CamMatrix(); }
  const Matrix4& InvCamMatrix() const { return fView.InvCamMatrix(); }
  // Projection through the view renderer with the edit matrix (useEdit: canvas
  // frame, axis lines) or the camera matrix (everything of the rig).
  TPreviewPoint WorldToView(const Vector3& point, bool useEdit) const { return fView.WorldToView(point, useEdit); }
  // A view pixel back to world units (whole numbers), y up.
  TPreviewPoint ViewToWorld(int px, int py, bool useEdit) const { return fView.ViewToWorld(px, py, useEdit); }

  // Submits every enabled, visible object in priority order; answers the
  // polygons added.
  int DrawObjects(TARGB8888CellDraw& renderer, const Matrix4& matrix, bool texfilter, bool camenable);
  // The onion skin's ghosts of the edit track's frame, farthest first;
  // answers the polygons added. Nothing in test mode or while exporting.
  int DrawGhosts(TARGB8888CellDraw& renderer, const Matrix4& matrix, bool texfilter, bool camenable);
  const TOnionSkin& OnionSkin() const { return fOnion; }
  // The frame of the view: the surface follows the paint box (width div 4 x 4
  // + 4, likewise the height; perspective only on a size change), matrices,
  // objects, rendered on the mode's background. Nothing while exporting.
  void RenderView(int paintWidth, int paintHeight);
  // The pixels RenderView made (0xAARRGGBB rows, ScanLine[y]); the window copies them.
  const TALSGBitmap& ViewSurface() const;
  int LastPolygonCount() const { return fPolygonCount; }
  uint32_t BackgroundColor() const;

  // Counts a frame of the status text's average; `nowMs` from a steady clock.
  void UpdateFPSAverage(int64_t nowMs);
  void UpdateFPSAverage();
  float FPSAverage() const { return fFPSAverage; }

  // The current layer's points for the key path overlay (empty unless the
  // current layer is a transform layer with keys).
  std::vector<TPreviewKeyPoint> KeyPath() const { return fHandles.KeyPath(); }
  // The current key's handle position projected with the camera matrix; false
  // when there is no current key.
  bool HandlePosition(TPreviewPoint& p) const { return fHandles.HandlePosition(p); }
  // Whether the handle glyphs of the current handle mode show on the current key.
  bool HandleVisible() const { return fHandles.HandleVisible(Switches.EditHandle); }

  // PNG (level 7, automatic alpha) of the objects on a transparent
  // background: the rig canvas (canvas true and a canvas set) or the view.
  std::vector<uint8_t> GetSnapshotImage(bool canvas);

  // The runtime snapshot ("statedata.state" of the debug buttons). False with
  // the reason when the file cannot be written or read.
  bool SaveStateSnapshot(const std::string& path, std::string& reason);
  bool LoadStateSnapshot(const std::string& path, std::string& reason);

  // ------------------------------------------------------------ export hooks
  // The canvas in whole pixels (floor of its size, each side 8..4096).
  int CanvasWidth() const { return fExport.CanvasWidth(); }
  int CanvasHeight() const { return fExport.CanvasHeight(); }
  // identity x AlignCenterMatrix, translated by (0, 0, 1000).
  Matrix4 ExportMatrix() const { return fExport.ExportMatrix(); }
  // Export mode on, instances rebuilt, the export renderer sized to the canvas
  // (alpha, bleed when asked), test mode, tracks from the top at their own
  // speed; then one step of starttime seconds.
  void SetupExport(double starttime, bool bleedmode);
  // Inputs applied, runtime and project advanced by deltatime.
  void UpdateExport(double deltatime) { fExport.Update(deltatime); }
  // The objects with the export matrix, camera and texture filtering on.
  void DrawExport(TARGB8888CellDraw& renderer);
  // Export mode off, the export renderer back to 16 x 16, test mode again.
  void FinishExport(bool cancel);

  // ------------------------------------------------------------ handles and mouse
  THandleMode HandleMode() const { return fHandles.HandleMode(); }
  // The handle buttons: select, move, scale or rotate; other values do nothing.
  void SetHandleMode(THandleMode mode) { fHandles.SetHandleMode(mode); }
  // The drag under way (hmNone when none) and its axis mask (1 x, 2 y, 4 z, 3 free).
  THandleMode MouseHandleMode() const { return fHandles.MouseHandleMode(); }
  int MouseHandleMask() const { return fHandles.MouseHandleMask(); }
  bool MouseDownFlag() const { return fHandles.MouseDownFlag(); }
  // While a move, scale or rotate drag is under way: the dragged value of the
  // current key (for the x/y/z text beside the handle).
  bool DraggedValue(Vector3& v) const { return fHandles.DraggedValue(v); }

  // Paint-box pixels and the modifier/button state of the event.
  void MouseDown(TPreviewButton button, unsigned shift, int x, int y) { fHandles.MouseDown(button, shift, x, y); }
  void MouseMove(unsigned shift, int x, int y) { fHandles.MouseMove(shift, x, y); }
  void MouseUp(TPreviewButton button, unsigned shift, int x, int y) { fHandles.MouseUp(button, shift, x, y); }
  // 3 when no glyph is hit (or there is no current key), else 4 for the
  // diagonal glyphs, 2 for the vertical, 1 for the horizontal ones.
  int HitTestHandle(int x, int y) const { return fHandles.HitTestHandle(x, y); }
  // Selects the key(s) whose points lie within reach of (x, y); with Ctrl a
  // hit key joins or leaves the multi-selection. Whether anything was hit.
  bool SelectKeyAtPoint(int x, int y, bool ctrl) { return fHandles.SelectKeyAtPoint(x, y, ctrl); }
  // Adds (dx, dy, dz) on the masked axes to the value of the drag mode of
  // every selected key; with grid > 0 the current key lands on the grid and
  // the others keep their offsets to it.
  void ApplyHandleDelta(int mask, double grid, double dx, double dy, double dz) {
    fHandles.ApplyHandleDelta(mask, grid, dx, dy, dz);
  }

 private:
  void Hint(const std::string& text);
  void GUIChanged();

  TProject& fProject;
  std::unique_ptr<TARGB8888CellDraw> fCell;
  std::unique_ptr<TARGB8888CellDraw> fExportCell;
  float fFPSAverage = 0;
  int fFPSAverageCounter = 0;
  int64_t fFPSAverageTime = 0;
  TPreviewView fView;
  TPreviewHandles fHandles;
  TPreviewPlayback fPlayback;
  TPreviewExport fExport;
  int fPolygonCount = 0;
  int fViewWidth = 0, fViewHeight = 0;
  TOnionSkin fOnion;
};
