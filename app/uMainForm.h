// The main window: start-up, the main menu, the panes (preview; timeline,
// property panel and input value window have their places ready), the Log and
// System tabs, the settings files, the main loop with its frame pacing, rig
// load and save, recent files, dropped files, snapshots, the recovery copy
// and the live reload of changed skeleton files.
#pragma once

#include "uEditorHost.h"
#include "uFFMpegModule.h"
#include "uProjectCommon.h"
#include "uRecovery.h"
#include "uSettingsFiles.h"
#include "uTimelineGesture.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <tuple>

class QAction;
class TCurveForm;
class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSlider;
class QSplitter;
class QTabWidget;
class QTimer;
class TExportSettingForm;
class TInputValueForm;
class TLiveInputLink;
class TPreviewForm;
class TPropertyForm;
class TShortcutRouter;
class TTimelineForm;

struct TMainFormOptions {
  // Where the data files lie; empty: the folder of the executable.
  QString programFolder;
  // Where "local_layout.txt", "local_recentlist.txt" and "local_exportformat.txt"
  // go; empty: the program folder when it is writable and not an installed one,
  // else the user's configuration folder.
  QString settingsFolder;
  // Where the recovery copies go; empty: the user's data folder.
  QString recoveryFolder;
  // The command line without the program name.
  QStringList arguments;
  // Tick also while another application has the focus (scripted runs, tests).
  bool runInBackground = false;
  // How long the document must stay unchanged before its recovery copy is written.
  int recoverySettleMs = 2000;
  // Opens an address in the desktop's browser; empty: QDesktopServices.
  std::function<void(const QUrl&)> openUrl;
};

class TMainForm : public QMainWindow {
 public:
  static constexpr const char* kLayoutFile = "local_layout.txt";
  static constexpr const char* kRecentFile = "local_recentlist.txt";

  explicit TMainForm(TMainFormOptions options);
  ~TMainForm() override;

  TProject& Project() { return *fProject; }
  TProjectFile& File() { return *fProject->CurrentFile(); }
  TPreviewForm& Preview() { return *fPreview; }
  TLiveInputLink& LiveInput() { return *fLiveInput; }
  TTimelineForm& Timeline() { return *fTimeline; }
  TCurveForm& Curves() { return *fCurves; }
  const QString& ProgramFolder() const { return fProgramFolder; }
  const QString& SettingsFolder() const { return fSettingsFolder; }
  const TRecoveryFile& Recovery() const { return *fRecovery; }
  const TRecentList& RecentList() const { return fRecentList; }
  QAction* MenuAction(const QString& menu, const QString& item) const;
  QMenu* TopMenu(const QString& title) const;
  QPlainTextEdit* LogMemo() const { return fLogMemo; }
  QWidget* TimelineFormPanel() const { return fTimelinePanel; }
  QWidget* PropertyFormPanel() const { return fPropertyPanel; }
  TInputValueForm* InputValueForm() const { return fInputValueForm; }
  TExportSettingForm* ExportSettingForm() const { return fExportSettingForm; }
  // The ffmpeg settings (kept in the settings file, edited in the export dialogs).
  TFFMpegSettings& FFMpegSettings() { return fFFMpeg; }
  TPropertyForm* PropertyForm() const { return fPropertyForm; }
  bool GUIEventLock() const { return fGUIEventLock; }
  int WindowAlpha() const { return fWindowAlpha; }

  // Where the timeline and the property panel plug in: redrawn by the main
  // loop every (frame rate div 20 + 1)-th tick (the timeline only while playing).
  std::function<void()> OnDrawTimeline;
  std::function<void()> OnDrawPropertyPreview;

  // Operations other panes call.
  void UpdateGUI(bool keepplay);
  void SetHint(const QString& s);
  void LogClear();
  void SetupMulticore(int count);
  void SetupExport();
  void PausePreview();
  // "key" shows the property panel's Key page; anything else does nothing.
  void SetPanel(const QString& s);
  void SeekPreview(double time);
  bool IsPlay() const;

  bool OpenProjectFile(const QString& path);
  // File > New from Spine skeleton, a skeleton named on the command line or
  // dropped on the window: a new unsaved rig around it, named beside it.
  bool NewRigFromSkeleton(const QString& path);
  bool SaveProject();
  bool SaveProjectAs();
  void OpenDroppedFiles(const QStringList& files);
  void SaveLayout();
  void LoadLayout();
  // One tick of the main loop (the timer calls it every 2 ms).
  void MainTimerTick();
  // Writes the recovery copy when the document has unsaved changes.
  void WriteRecovery();
  // Writes the recovery copy once the document has stopped changing for a moment.
  void RecoveryTick();
  // Reloads the instances whose files changed on disk.
  void ReloadChangedFiles();

 protected:
  void showEvent(QShowEvent* ev) override;
  void closeEvent(QCloseEvent* ev) override;
  void dragEnterEvent(QDragEnterEvent* ev) override;
  void dropEvent(QDropEvent* ev) override;

 private:
  void BuildPanes();
  // Unsaved changes saved or given up, as the user answers; false to stay.
  bool MayReplaceDocument();
  void StepFrame(TFrameStep step);
  void BuildMenu();
  QAction* AddItem(QMenu* menu, const QString& text, const QKeySequence& key, std::function<void()> action);
  void EnableSubItems(QMenu* menu);
  void EnableAllMenus();
  void UpdateTitle();
  void UpdateSystemGUI();
  void AddLogLine(const QString& line, LogKind kind);
  // Every object's skeleton or image that is named loaded.
  bool EveryFileLoads();
  bool PaceFrame();
  void DrawPreview();
  void OpenStartupFile();
  void PlaceInputValueForm();
  // Offers the recovery copies crashed editors left; true when one was restored.
  bool OfferRecovery();
  void RunStartupStep();
  void ResetViewParams();
  void AddRecentFile(const std::u16string& path);
  void SaveRecentList();
  void SaveSnapshot(bool canvas);
  void AfterSave();
  bool CheckVersionBeforeSave();
  bool EditMode() const;
  void EditCommand(const std::function<void(TProjectFile&)>& op, bool refresh = true);
  void RefreshWatchList();
  void MissingFileMayHaveAppeared();
  // One box naming the objects whose skeleton or atlas is missing.
  void ReportMissingFiles();
  std::string SettingsPath(const char* name) const;

  TMainFormOptions fOptions;
  QString fProgramFolder;
  QString fSettingsFolder;
  TEditorHost fHost;
  std::unique_ptr<TProject> fProject;
  std::unique_ptr<TRecoveryFile> fRecovery;
  TRecentList fRecentList;
  TPreviewForm* fPreview = nullptr;
  TTimelineForm* fTimeline = nullptr;
  TCurveForm* fCurves = nullptr;
  QLabel* fHintLabel = nullptr;
  QString fLoadErrorHint;
  QSplitter* fLeftPanel = nullptr;
  QTabWidget* fTimelineControl = nullptr;
  QWidget* fTimelinePanel = nullptr;
  QWidget* fPropertyPanel = nullptr;
  TInputValueForm* fInputValueForm = nullptr;
  TLiveInputLink* fLiveInput = nullptr;
  TExportSettingForm* fExportSettingForm = nullptr;
  TFFMpegSettings fFFMpeg;
  TPropertyForm* fPropertyForm = nullptr;
  QPlainTextEdit* fLogMemo = nullptr;
  QComboBox* fMulticoreCombo = nullptr;
  QSlider* fAlphaTrack = nullptr;
  QMenu* fRecentMenu = nullptr;
  QTimer* fMainTimer = nullptr;
  QTimer* fRecoveryTimer = nullptr;
  QFileSystemWatcher* fWatcher = nullptr;
  TShortcutRouter* fShortcutRouter = nullptr;
  QTimer* fReloadTimer = nullptr;
  // Files the rig names that are not there (watched through their folders).
  QStringList fMissingFiles;
  QString fLastSnapshot = QStringLiteral("snapshot.png");

  // What the document looked like at the last recovery poll and at the last write.
  using TRecoveryMark = std::tuple<const void*, int, int, bool>;
  TRecoveryMark fRecoverySeen{}, fRecoveryWritten{};
  double fRecoverySeenAt = 0;
  // The rig the session mark names.
  std::u16string fSessionName;

  bool fGUIEventLock = false;
  bool fOnStartupFlag = true;
  bool fShown = false;
  // The input value window has a position (from the settings file or its first showing).
  bool fInputPlaced = false;
  double fPrevTime = 0;
  double fNextWaitTime = 0;
  int fFrameCounter = 0;
  int fWindowAlpha = 230;
  int fWindowedLeft = 0, fWindowedTop = 0, fWindowedWidth = 1172, fWindowedHeight = 734;
};
