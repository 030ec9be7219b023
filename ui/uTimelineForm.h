// The timeline: the layers of the current object in the selected animation as
// rows of keys on a frame axis. Pickers for object, animation and layer; layer
// rows to rename, enable, reorder, add and delete; single, toggled and
// rectangular key selection; keys dragged in time; the frame cursor that seeks
// the preview; pan and zoom. Every edit is an operation of the document; the
// main window is reached only through the hooks below.
#pragma once

#include "uPreviewEngine.h"
#include "uTimelineGesture.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollBar;
class TTimelinePaintBox;

class TTimelineForm : public QWidget {
 public:
  static constexpr int PixelsPerFrame = TTimelineGeometry::PixelsPerFrame;
  static constexpr int LeadFrames = TTimelineGeometry::LeadFrames;
  static constexpr int RowHeight = TTimelineGeometry::RowHeight;
  static constexpr int HeaderHeight = TTimelineGeometry::HeaderHeight;

  explicit TTimelineForm(TPreviewEngine& engine, QWidget* parent = nullptr);
  ~TTimelineForm() override;

  // Set by the main window.
  std::function<void()> OnMainUpdateGUI;  // its UpdateGUI(false)
  std::function<void(const QString&)> OnHint;
  std::function<void(const QString&)> OnSetPanel;
  // Runs a command of the main menu ("Layer", "Add"), as the menu would.
  std::function<void(const QString& menu, const QString& item)> OnMenuCommand;
  // The main menu of that title, for the context menus.
  std::function<QMenu*(const QString& menu)> MainMenu;
  std::function<bool()> IsMainLocked;

  void UpdateGUI();
  void DrawTimeline();
  void ViewCurrent();
  void InitializeTimelineParam();
  void MoveSelectKey(int ax, int ay, bool multiselect);

  int ZoomFrame() const { return fZoomFrame; }
  void SetZoomFrame(int v);
  int GridFrame() const { return fGridFrame; }
  void SetGridFrame(int v);

  // The key area's coordinates.
  TTimelineGeometry Geometry() const;
  int FrameToX(double frame) const;
  int XToFrame(int x) const;
  int RowToLayer(int y) const;
  int KeyAtPoint(int x, int y) const;

  QWidget* TimelinePaint() const;
  const QImage& Buffer() const { return fTimelineBuffer; }
  QScrollBar* LayerScrollbar() const { return fLayerScrollbar; }
  QScrollBar* TimeScrollbar() const { return fTimeScrollbar; }
  int RowCount() const { return static_cast<int>(fLayerEditList.size()); }

 protected:
  void wheelEvent(QWheelEvent* ev) override;
  bool eventFilter(QObject* watched, QEvent* ev) override;
  void resizeEvent(QResizeEvent* ev) override;

 private:
  friend class TTimelinePaintBox;
  TProjectFile* File() const { return fEngine.File(); }
  bool Locked() const { return GUIEventLock || (IsMainLocked && IsMainLocked()); }
  bool EditMode() const;
  void Hint(const QString& s) {
    if (OnHint) OnHint(s);
  }
  void MainUpdateGUI() {
    if (OnMainUpdateGUI) OnMainUpdateGUI();
  }
  void MenuCommand(const QString& menu, const QString& item) {
    if (OnMenuCommand) OnMenuCommand(menu, item);
  }
  void BuildTopBar(QWidget* bar);
  void BuildNamePanel(QWidget* panel);
  void UpdateRows();
  void UpdateSelectCombos();
  void UpdateZoomControls();
  void SelectFromCombos();
  void SeekToSelectFrame();
  int ScrollPos() const;
  int LayerPos() const;
  int VisibleRows() const;
  void ShowContextMenu(const QString& menu, const QPoint& global);

  void TimelineMouseDown(QMouseEvent* ev, bool dblclick);
  void TimelineMouseMove(QMouseEvent* ev);
  void TimelineMouseUp(QMouseEvent* ev);
  void PaintKeys(QPainter& p, int width);

  void NameEditEnter(int row);
  void NameEditChanged(int row, const QString& text);
  void NameEditExit();
  void SetLayerEnable(int row, bool on);
  int RowOfWidget(const QObject* w, const char* prefix) const;
  QWidget* RowWidgetAt(const QPoint& global) const;

  TPreviewEngine& fEngine;
  bool GUIEventLock = false;
  std::vector<QLineEdit*> fLayerEditList;
  std::vector<QLabel*> fLayerLabelList;
  std::vector<QCheckBox*> fLayerCheckList;
  QImage fTimelineBuffer;
  int fZoomFrame = 100;
  int fGridFrame = 10;
  bool fTimelineMouseDown = false;
  TTimelineGesture fGesture;
  bool fMouseDblClickEvent = false;
  bool FLayerEnableMouseDown = false;
  bool FLayerEnableMouseChecked = false;
  QCheckBox* FLayerEnableSender = nullptr;
  int fLabelDragRow = -1;
  // A right press that panned nothing opens the key commands on release.
  bool fViewMoved = false;

  QComboBox* fObjectSelectCombo = nullptr;
  QComboBox* fAnimationsetSelectCombo = nullptr;
  QComboBox* fLayerSelectCombo = nullptr;
  QLabel* fZoomLabel = nullptr;
  QPushButton* fZoomOut = nullptr;
  QPushButton* fZoomIn = nullptr;
  QComboBox* fGridCombo = nullptr;
  QWidget* fLayerNamePanel = nullptr;
  QWidget* fRowArea = nullptr;
  TTimelinePaintBox* fTimelinePaint = nullptr;
  QScrollBar* fLayerScrollbar = nullptr;
  QScrollBar* fTimeScrollbar = nullptr;
};
