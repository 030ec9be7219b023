// The preview pane: the paint box that shows the engine's frame with the
// overlays on top, the bottom bar (handle buttons, playback, speed, switches,
// display settings, frame rate, zoom) and the test panel (eight test tracks,
// export, the runtime snapshot buttons). Everything that needs no widget is
// TPreviewEngine's; this window only forwards its controls to it.
#pragma once

#include "uPaintExtent.h"
#include "uPreviewEngine.h"
#include "uViewDamage.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class TPreviewPaintBox;

class TPreviewForm : public QWidget {
 public:
  explicit TPreviewForm(TProject& project, const QString& dataFolder, QWidget* parent = nullptr);
  ~TPreviewForm() override;

  TPreviewEngine& Engine() { return *fEngine; }

  // Set by the main window: its UpdateGUI(false), its hint line, its export
  // entry, and whether it holds its event lock.
  std::function<void()> OnMainUpdateGUI;
  std::function<void(const QString&)> OnHint;
  std::function<void()> OnSetupExport;
  std::function<bool()> IsMainLocked;
  // After the paint box showed a frame of the engine.
  std::function<void()> OnFramePainted;

  // Controls follow the engine; the test panel shows in test mode only.
  void UpdateGUI();
  void UpdateFPSAverage() { fEngine->UpdateFPSAverage(); }
  void UpdatePreview(double dt) { fEngine->UpdatePreview(dt); }
  // One frame: the engine renders and the paint box repaints, there and then,
  // what changed on its surface and where the overlays lay and lie now.
  void DrawPreview();
  void SetPreviewMode(TPreviewMode mode, bool force);
  void SetHandleMode(THandleMode mode);
  void PreviewPlay() { fEngine->PreviewPlay(); }
  void PreviewPause() { fEngine->PreviewPause(); }
  void PreviewPlayAtTop() { fEngine->PreviewPlayAtTop(); }
  void PreviewSeek(double time) { fEngine->PreviewSeek(time); }
  bool IsPlay() const { return fEngine->IsPlay(); }
  int PreviewFrame() const { return fEngine->PreviewFrame(); }
  void InitializePreviewParam();
  // View > Fit canvas: the whole canvas in the view, zoomed at most to maxZoom percent.
  void FitCanvas(int maxZoom = 800);
  std::vector<uint8_t> GetSnapshotImage(bool canvas) { return fEngine->GetSnapshotImage(canvas); }
  void ClickExportButton();
  // While an export runs: shows the frame it rendered last in place of the view.
  void ShowExportFrame();

  // For the settings file: the frame rate box's item index.
  int FrameIndex() const;
  void SetFrameIndex(int index);
  // The switches changed from outside (settings file): the controls follow.
  void SwitchesChanged();

  // The engine's frame of the last DrawPreview, over the engine's own pixels
  // (valid until the next DrawPreview); null before the first. The paint box
  // shows it with the overlays on top. While ShowExportFrame shows an
  // export's frames, the export's last frame.
  QImage Frame() const;
  QWidget* PaintBox() const;
  bool HandleImageLoaded() const { return !fHandle.isNull(); }

 private:
  void AddOnionSkinMenu();
  friend class TPreviewPaintBox;
  void BuildBottomBar(QWidget* bar);
  QWidget* BuildTestPanel();
  bool Locked() const { return fGUIEventLock || (IsMainLocked && IsMainLocked()); }
  void Hint(const QString& s) {
    if (OnHint) OnHint(s);
  }
  void MainUpdateGUI() {
    if (OnMainUpdateGUI) OnMainUpdateGUI();
  }
  void ZoomChanged();
  // Where the overlays would draw now, in paint box pixels.
  std::vector<TPaintExtent::TItem> OverlayExtent() const;
  // Marks the places of the overlays drawn now that differ from the ones
  // shown, old and new.
  void MarkChangedOverlays();
  // A paint not asked for by DrawPreview (exposure, a grab) drew the overlays
  // of the moment: their places count as shown.
  void OverlaysPaintedBetweenFrames();
  void FillTrackItems(int i);
  void TrackChanged(int i);

  std::unique_ptr<TPreviewEngine> fEngine;
  bool fGUIEventLock = false;
  bool fFrameDrawn = false;
  // The window keeps what it showed and repaints only the surface's tiles
  // marked since the last frame's paint, and the overlays' old and new places
  // (they are drawn on the window, over the surface).
  TViewDamage fDamage;
  std::vector<TPaintExtent::TItem> fOverlayShown, fOverlayNow;
  // Paints between frames left overlays of several moments on the window.
  bool fOverlayMixed = false;
  bool fFramePaint = false, fFramePainted = false;
  // The window shows an export's frame: the next view frame repaints it all.
  bool fShowingExport = false;
  bool fFitPending = false;
  QImage fHandle;
  TPreviewPaintBox* fPaintBox = nullptr;
  std::array<QToolButton*, 4> fHandleButtons{};
  QPushButton* fPlayButton = nullptr;
  QComboBox* fPlaySpeedCombo = nullptr;
  QComboBox* fFrameCombo = nullptr;
  QComboBox* fZoomCombo = nullptr;
  QCheckBox* fTexFilter = nullptr;
  QCheckBox* fCamera = nullptr;
  QCheckBox* fStopAnimation = nullptr;
  QCheckBox* fStopPhysics = nullptr;
  QMenu* fDisplayMenu = nullptr;
  std::array<QAction*, 6> fDisplayActions{};
  QWidget* fTestPanel = nullptr;
  std::array<QComboBox*, TPreviewEngine::kTestTrackCount> fTrackCombo{};
  QCheckBox* fAutoFade = nullptr;
  QPushButton* fExportButton = nullptr;
};
