/*
 * Runs the editor's main window: it owns the open document and connects the preview, timeline,
 * curve, property and input value panes to it. The constructor makes the document first and then
 * the panes that refer to it; the first show event loads the layout and starts the timers. The
 * main timer then paces the frames, and its first frame runs the start-up step. Edit commands run
 * as one undo step and usually end in UpdateGUI, which brings the panes in line with the document,
 * while fGUIEventLock marks when widget signals must be ignored. Opening, saving and reloading
 * also keep the recovery copy and the list of watched files up to date.
 */
#include "uMainForm.h"

#include "ProjectPaths.h"
#include "uExportProcessForm.h"
#include "uExportSettingForm.h"
#include "uInputValueForm.h"
#include "uKeyRouting.h"
#include "uLiveInputLink.h"
#include "uFileIO.h"
#include "uMessage.h"
#include "uMultiCore.h"
#include "uPreviewForm.h"
#include "uProjectEdit.h"
#include "uProjectInternal.h"
#include "uPropertyForm.h"
#include "uCurveForm.h"
#include "uTimelineForm.h"
#include "uTypeForms.h"
#include "uShowInFolder.h"
#include "uSpineObject.h"
#include "uSpineVersions.h"
#include "uUtf.h"
#include "uWindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QFileSystemWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

#include <chrono>
#include <cmath>

namespace {

const char* const kVersion = "0.8.0";
const char* const kRevision = "456";
// The window opens within a 1280-pixel screen with the property panel at its designed width.
constexpr int kDefaultWidth = 1264, kPanelWidth = 300;
const QString kRigFilter = QStringLiteral("Kinetra File (*.kinetra *.kinetra.bytes);;*.* (*)");
const QString kSkeletonFilter = QStringLiteral("Spine skeleton (*.json *.skel *.skel.bytes);;*.* (*)");

// The steady clock does not follow changes of the system time, so readings are good for
// differences only. Frame pacing, the preview's time step and the recovery delay all subtract two
// of them.
double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// An empty string stays empty, because a lone slash would name the root folder. Folder members end
// in a slash so that file names can be appended to them directly.
QString WithSlash(QString s) {
  if (!s.isEmpty() && !s.endsWith(QLatin1Char('/'))) s += QLatin1Char('/');
  return s;
}

std::string Native(const QString& s) { return s.toStdString(); }

// Also false when the folder does not exist, since access() fails then too. The constructor uses
// it to decide whether the settings may lie beside the program's data.
bool FolderWritable(const QString& folder) { return ::access(folder.toLocal8Bit().constData(), W_OK) == 0; }

// The rig file a path names, by the loader's rule: ".kinetra" anywhere in its name.
bool IsRigFileName(const QString& path) { return path.toLower().contains(QStringLiteral(".kinetra")); }

}  // namespace

// The order of the steps matters: the folders come first because the settings, recovery and
// message paths are built from them, then the log widgets, then the document, then the panes that
// keep references to it. The timers are only set up here; showEvent starts the main and recovery
// timers.
TMainForm::TMainForm(TMainFormOptions options) : fOptions(std::move(options)) {
  setObjectName(QStringLiteral("MainForm"));
  // Data files are read from the program folder (share/kinetra/ once installed);
  // the working directory follows it.
  const std::u16string exeFolder = ProjectPaths::ProgramFolder();
  const std::u16string dataFolder = ProjectPaths::DataFolderOf(exeFolder);
  fProgramFolder = WithSlash(fOptions.programFolder.isEmpty() ? ToQString(dataFolder) : fOptions.programFolder);
  // This changes what a relative path means, which is why command line paths have to be made
  // absolute before the window is constructed.
  QDir::setCurrent(fProgramFolder);
  fSettingsFolder = fOptions.settingsFolder;
  // A folder given in the options is taken as it is. Otherwise the settings lie in the program
  // folder when the data sits beside the executable, or the program folder was given, and it is
  // writable; in the other cases they go to the user's configuration folder, which is created
  // here.
  if (fSettingsFolder.isEmpty()) {
    fSettingsFolder = fProgramFolder;
    // An installed program keeps out of its folders even where the user may write them.
    const bool installed = fOptions.programFolder.isEmpty() && dataFolder != exeFolder;
    if (installed || !FolderWritable(fProgramFolder)) {
      fSettingsFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
      QDir().mkpath(fSettingsFolder);
    }
  }
  fSettingsFolder = WithSlash(fSettingsFolder);
  QString recovery = fOptions.recoveryFolder;
  if (recovery.isEmpty()) recovery = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  fRecovery = std::make_unique<TRecoveryFile>(Native(WithSlash(recovery)));

  fHost.SetBoxParent(this);
  fHost.SetLogSink([this](const QString& line, LogKind kind) { AddLogLine(line, kind); });
  BuildPanes();
  LogClear();
  // A missing message file is reported and construction carries on, so the window still opens.
  if (!LoadMessageFile(Native(fProgramFolder) + "message.u.txt"))
    ShowError(u"can not find message.u.txt file.", true);
  InstallSpineRenderers();
  MultiCoreSetup(MultiCoreProcessorCount());
  fRecentList.Load(SettingsPath(kRecentFile));
  fProject = std::make_unique<TProject>(true, SettingsPath(TProject::kExportFormatFile));
  // The project gets its one document before any pane exists: File() and CurrentFile() are used by
  // the panes and the callbacks below and need something to return.
  fProject->Add();
  fProject->SetSelectIndex(0);
  fProject->CurrentFile()->Clear();
  // Building the blank document logs its structure edits; they are no news to
  // the user, so the hint line starts empty (the Log tab keeps them).
  SetHint(QString());

  fPreview = new TPreviewForm(*fProject, fProgramFolder, this);
  fPreview->OnMainUpdateGUI = [this] { UpdateGUI(false); };
  fPreview->OnHint = [this](const QString& s) { SetHint(s); };
  fPreview->OnSetupExport = [this] { SetupExport(); };
  fPreview->IsMainLocked = [this] { return fGUIEventLock; };
  fInputValueForm = new TInputValueForm(*fProject, this);
  fLiveInput = new TLiveInputLink(*fProject, this);
  fLiveInput->OnApplied = [this] {
    if (fInputValueForm->isVisible()) fInputValueForm->UpdateGUI();
  };
  fInputValueForm->OnMainUpdateGUI = [this](bool keepplay) { UpdateGUI(keepplay); };
  fInputValueForm->WindowAlpha = [this] { return fWindowAlpha; };
  fInputValueForm->OnPlace = [this] { PlaceInputValueForm(); };
  fExportSettingForm = new TExportSettingForm(*fProject, fFFMpeg, fProgramFolder, this);
  // The timeline and the curve view work on the preview's engine, so the preview has to exist
  // before them and outlive them; the destructor keeps the reverse order.
  fTimeline = new TTimelineForm(fPreview->Engine(), fTimelinePanel);
  fTimelinePanel->layout()->setContentsMargins(0, 0, 0, 0);
  fTimelinePanel->layout()->addWidget(fTimeline);
  fTimeline->OnMainUpdateGUI = [this] { UpdateGUI(false); };
  fTimeline->OnHint = [this](const QString& s) { SetHint(s); };
  fTimeline->IsMainLocked = [this] { return fGUIEventLock; };
  fTimeline->OnSetPanel = [this](const QString& panel) { SetPanel(panel); };
  fTimeline->MainMenu = [this](const QString& title) { return TopMenu(title); };
  // The timeline runs menu commands by their visible texts. A disabled action is left alone, so
  // the rules of EnableSubItems hold for these commands too.
  fTimeline->OnMenuCommand = [this](const QString& menu, const QString& item) {
    QAction* a = MenuAction(menu, item);
    if (a && a->isEnabled()) a->trigger();
  };
  OnDrawTimeline = [this] { fTimeline->DrawTimeline(); };
  fCurves = new TCurveForm(fPreview->Engine());
  fCurves->OnMainUpdateGUI = [this] { UpdateGUI(false); };
  fCurves->IsMainLocked = [this] { return fGUIEventLock; };
  // BuildPanes has already added Timeline, Log and System. Inserting at 1 gives Timeline 0, Curves
  // 1, Log 2 and System 3, and code that switches tabs by index depends on this order.
  fTimelineControl->insertTab(1, fCurves, QStringLiteral("Curves"));
  BuildMenu();
  TPropertyHost host;
  host.file = [this]() -> TProjectFile& { return File(); };
  host.updateGUI = [this](bool keepplay) { UpdateGUI(keepplay); };
  host.pausePreview = [this] { PausePreview(); };
  host.menuCommand = [this](const QString& menu, const QString& item) {
    if (QAction* a = MenuAction(menu, item)) a->trigger();
  };
  host.windowAlpha = [this] { return fWindowAlpha; };
  fPropertyForm = new TPropertyForm(std::move(host), fPropertyPanel);
  fPropertyPanel->layout()->addWidget(fPropertyForm);
  OnDrawPropertyPreview = [this] { fPropertyForm->DrawPreview(); };
  setAcceptDrops(true);
  // The router gets a test that accepts just this window and the input value window.
  fShortcutRouter = new TShortcutRouter([this](const QWidget* w) { return w == this || w == fInputValueForm; }, this);

  fMainTimer = new QTimer(this);
  fMainTimer->setTimerType(Qt::PreciseTimer);
  // The timer ticks much faster than any usual frame rate; PaceFrame picks the ticks that draw a
  // frame.
  fMainTimer->setInterval(2);
  connect(fMainTimer, &QTimer::timeout, this, [this] { MainTimerTick(); });
  fRecoveryTimer = new QTimer(this);
  // The recovery check runs four times per settling time, within limits: a settling time of 400 ms
  // gives a tick every 100 ms, 5000 ms is held at 250 ms, and 20 ms is raised from 5 to 10 ms.
  fRecoveryTimer->setInterval(std::clamp(fOptions.recoverySettleMs / 4, 10, 250));
  connect(fRecoveryTimer, &QTimer::timeout, this, [this] { RecoveryTick(); });
  fWatcher = new QFileSystemWatcher(this);
  // An export tool writes a file in several steps; wait until it is quiet.
  fReloadTimer = new QTimer(this);
  fReloadTimer->setSingleShot(true);
  fReloadTimer->setInterval(300);
  // Starting a running timer sets it back to its full interval, so a burst of changes leads to one
  // reload, 300 ms after the last of them. qOverload<> picks the start() without an argument.
  connect(fWatcher, &QFileSystemWatcher::fileChanged, fReloadTimer, qOverload<>(&QTimer::start));
  connect(fWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { MissingFileMayHaveAppeared(); });
  connect(fReloadTimer, &QTimer::timeout, this, [this] { ReloadChangedFiles(); });
}

TMainForm::~TMainForm() {
  // A focused field writes its value when it loses the focus: let it do so
  // now, while the document and this window are whole, and not while the
  // widgets are taken apart (a window destroyed while shown).
  if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) focus->clearFocus();
  delete fShortcutRouter;
  // Deleted while the document still exists, as its host callbacks reach the document through
  // File(). The pointer is cleared because UpdateGUI tests it.
  delete fPropertyForm;
  fPropertyForm = nullptr;
  // From here no frame may be drawn, and the lock makes UpdateGUI return at once if a pane reports
  // a change while it is being deleted.
  fMainTimer->stop();
  fGUIEventLock = true;
  // The timeline reads the preview's engine, which holds the project: they go first.
  delete fTimeline;
  fTimeline = nullptr;
  delete fCurves;
  fCurves = nullptr;
  delete fPreview;
  fPreview = nullptr;
  fProject.reset();
  MultiCoreFree();
}

std::string TMainForm::SettingsPath(const char* name) const { return Native(fSettingsFolder) + name; }

// ------------------------------------------------------------------ panes

void TMainForm::BuildPanes() {
  resize(kDefaultWidth, 734);
  QFont f = font();
  f.setPixelSize(12);
  setFont(f);
  auto* central = new QWidget(this);
  auto* col = new QVBoxLayout(central);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* body = new QSplitter(Qt::Horizontal, central);
  fLeftPanel = new QSplitter(Qt::Vertical, body);
  fLeftPanel->setObjectName(QStringLiteral("LeftPanel"));
  fLeftPanel->setHandleWidth(8);
  auto* previewPanel = new QWidget(fLeftPanel);
  previewPanel->setObjectName(QStringLiteral("PreviewFormPanel"));
  // A layout constructed with a widget installs itself on that widget. This panel stays empty
  // until the first showEvent puts the preview into it.
  new QVBoxLayout(previewPanel);
  previewPanel->layout()->setContentsMargins(0, 0, 0, 0);
  fTimelineControl = new QTabWidget(fLeftPanel);
  fTimelineControl->setObjectName(QStringLiteral("TimelineControl"));
  fTimelineControl->setMinimumHeight(150);
  fTimelineControl->setDocumentMode(true);
  fTimelinePanel = new QWidget;
  fTimelinePanel->setObjectName(QStringLiteral("TimelineFormPanel"));
  new QVBoxLayout(fTimelinePanel);
  fTimelineControl->addTab(fTimelinePanel, QStringLiteral("Timeline"));
  fLogMemo = new QPlainTextEdit;
  fLogMemo->setObjectName(QStringLiteral("LogMemo"));
  fLogMemo->setFrameShape(QFrame::NoFrame);
  fLogMemo->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgb(68,68,68); color: rgb(204,204,204); }"));
  fTimelineControl->addTab(fLogMemo, QStringLiteral("Log"));
  auto* system = new QWidget;
  auto* sys = new QVBoxLayout(system);
  auto* graphic = new QGroupBox(QStringLiteral("Graphic"), system);
  auto* gl = new QHBoxLayout(graphic);
  gl->addWidget(new QLabel(QStringLiteral("Use multicore count"), graphic));
  fMulticoreCombo = new QComboBox(graphic);
  fMulticoreCombo->setObjectName(QStringLiteral("SystemMulticoreCombo"));
  // Up to every processor: the preview's bands are shared out to whichever
  // worker is free, so each one more helps while there are bands to share.
  fMulticoreCombo->addItem(QStringLiteral("none"));
  // The list goes up to the processor count but at least to 8: with 4 processors it ends at 8,
  // with 16 at 16. Entry i stands for i + 1 workers, so "none" at index 0 means 1 and "2" at index
  // 1 means 2; UpdateSystemGUI does the reverse.
  for (int n = 2; n <= std::max(8, MultiCoreProcessorCount()); ++n) fMulticoreCombo->addItem(QString::number(n));
  connect(fMulticoreCombo, &QComboBox::currentIndexChanged, this, [this](int i) {
    // UpdateSystemGUI sets this combo box on every refresh with the lock held. Without the test
    // each change made by the program would set up the workers again as if the user had chosen it.
    if (!fGUIEventLock) SetupMulticore(i + 1);
  });
  gl->addWidget(fMulticoreCombo);
  gl->addStretch(1);
  sys->addWidget(graphic);
  auto* alpha = new QGroupBox(QStringLiteral("Window alpha"), system);
  auto* al = new QHBoxLayout(alpha);
  al->addWidget(new QLabel(QStringLiteral("Alpha"), alpha));
  fAlphaTrack = new QSlider(Qt::Horizontal, alpha);
  fAlphaTrack->setObjectName(QStringLiteral("SystemFormAlphaTrack"));
  // The same limits as the clamp in LoadLayout, so a stored value always fits the slider. The
  // lower end, 128 of 255, is about half opaque.
  fAlphaTrack->setRange(128, 255);
  fAlphaTrack->setPageStep(10);
  fAlphaTrack->setTickInterval(16);
  fAlphaTrack->setTickPosition(QSlider::TicksBelow);
  connect(fAlphaTrack, &QSlider::valueChanged, this, [this](int v) {
    if (!fGUIEventLock) fWindowAlpha = v;
  });
  al->addWidget(fAlphaTrack, 1);
  sys->addWidget(alpha);
  sys->addStretch(1);
  fTimelineControl->addTab(system, QStringLiteral("System"));
  fLeftPanel->setStretchFactor(0, 1);
  // With the designed height of 734 the preview gets 494 pixels and the tabs 240. The stretch
  // factor above gives later gains in height to the preview.
  fLeftPanel->setSizes({734 - 240, 240});
  fPropertyPanel = new QWidget(body);
  fPropertyPanel->setObjectName(QStringLiteral("PropertyFormPanel"));
  fPropertyPanel->setMinimumWidth(120);
  new QVBoxLayout(fPropertyPanel);
  body->setStretchFactor(0, 1);
  body->setSizes({kDefaultWidth - kPanelWidth, kPanelWidth});
  col->addWidget(body, 1);
  fHintLabel = new QLabel(central);
  fHintLabel->setObjectName(QStringLiteral("HintLabel"));
  fHintLabel->setStyleSheet(QStringLiteral("color: rgb(102,102,102);"));
  col->addWidget(fHintLabel);
  setCentralWidget(central);
}

// Receives each line from the host's log sink, adds it to the Log tab and shows it as the hint. An
// error that comes while some file fails to load is remembered in fLoadErrorHint, and any other
// line clears that memory; UpdateGUI uses it to take the message away later.
void TMainForm::AddLogLine(const QString& line, LogKind kind) {
  // The sink is installed before BuildPanes makes the widgets, so a line may arrive when there is
  // no log widget yet.
  if (fLogMemo) fLogMemo->appendPlainText(line);
  SetHint(line);
  // An error about a file that would not load: it goes from the hint line once every file loads.
  fLoadErrorHint = kind == lkError && fProject && fProject->CurrentFile() && !EveryFileLoads() ? line : QString();
}

// True when every skeleton and image the document names is loaded. An object with an empty file
// name counts as loaded, since it asks for nothing, and objects of other types are passed over.
bool TMainForm::EveryFileLoads() {
  TProjectFile& f = File();
  for (int i = 0; i < f.Anim().ObjectCount(); ++i) {
    const TKinetraObject& o = f.Anim().Object(i);
    TProjectInstance* inst = f.GetObjectInstance(i);
    if (auto* si = dynamic_cast<TProjectInstanceSpine*>(inst)) {
      const auto* so = dynamic_cast<const TKinetraSpineObject*>(&o);
      if (so && !so->SpineFilename.empty() && !si->Spine()->Loaded()) return false;
    } else if (auto* ni = dynamic_cast<TProjectInstanceNull*>(inst)) {
      const auto* no = dynamic_cast<const TKinetraNullObject*>(&o);
      if (no && !no->ImageFilename.empty() && !ni->ImageTexture()) return false;
    }
  }
  return true;
}

void TMainForm::SetHint(const QString& s) {
  if (fHintLabel) fHintLabel->setText(s);
}

void TMainForm::LogClear() {
  fLogMemo->clear();
  for (const QString& line : {QStringLiteral("SpineKinetra"), QStringLiteral("version : ") + kVersion,
                              QStringLiteral("revision : ") + kRevision,
                              QStringLiteral("latest fileversion : %1").arg(TKinetra::kFileVersion),
                              QStringLiteral("spine version : ") + QString::fromStdString(ReadableSpineVersions(", ")),
                              QString()})
    AddLog(FromQString(line));
}

// Sets the title and, when the document's name has changed, records that name for the running
// session. While fOnStartupFlag is set nothing is recorded, so that RunStartupStep can first take
// the name a crashed session left behind.
void TMainForm::UpdateTitle() {
  const std::u16string& name = fProject->CurrentFile()->Filename();
  if (!fOnStartupFlag && name != fSessionName) {
    fSessionName = name;
    fRecovery->MarkSession(name);
  }
  // "[*]" is where the window shows that the rig has unsaved changes.
  setWindowTitle(QStringLiteral("SpineKinetra %1(rev:%2,latest:%3,Spine:%4) : %5[*]")
                     .arg(kVersion, kRevision)
                     .arg(TKinetra::kFileVersion)
                     .arg(QString::fromStdString(ReadableSpineVersions("/")),
                          name.empty() ? QStringLiteral("unnamed") : ToQString(name)));
  setWindowModified(fProject->CurrentFile()->Changed());
}

// Shows the worker count and window alpha in the System tab. It sets the lock and clears it at the
// end whatever it was before, so it must not be called by code that still needs the lock;
// UpdateGUI has released it by then.
void TMainForm::UpdateSystemGUI() {
  fGUIEventLock = true;
  const TMultiCoreThreadManager* pool = MultiCoreManager();
  // No pool counts as one worker and selects index 0; a pool of 4 selects index 3. The layout file
  // may ask for up to 256 workers, more than the list may offer, and then the last entry is
  // selected.
  fMulticoreCombo->setCurrentIndex(std::clamp(pool ? pool->Count() - 1 : 0, 0, fMulticoreCombo->count() - 1));
  fAlphaTrack->setValue(fWindowAlpha);
  fGUIEventLock = false;
}

void TMainForm::SetupMulticore(int count) { MultiCoreSetup(std::max(count, 1)); }

// ------------------------------------------------------------------ menu

QAction* TMainForm::AddItem(QMenu* menu, const QString& text, const QKeySequence& key, std::function<void()> action) {
  QAction* a = menu->addAction(text);
  // The object name joins the menu title and the item text, for example "File.Save", which keeps
  // items with the same text in different menus apart, such as "Add" under Object, Layer and Key.
  a->setObjectName(menu->title() + QLatin1Char('.') + text);
  if (!key.isEmpty()) {
    a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
  }
  connect(a, &QAction::triggered, this, [action = std::move(action)] { action(); });
  return a;
}

// Any preview mode other than test mode counts as edit mode here.
bool TMainForm::EditMode() const { return fProject->CurrentFile()->PreviewMode() != pmTest; }

// An edit command of the menu: edit mode required, the operation, then refresh.
void TMainForm::EditCommand(const std::function<void(TProjectFile&)>& op, bool refresh) {
  // The test is made here as well as in the menu states, so a command does nothing in test mode
  // however it was triggered.
  if (!EditMode()) return;
  {
    // Whatever the command does to the rig is one undo step.
    TProjectEdit edit(File());
    op(File());
  }
  // The edit object has left its scope by now, so the undo step is complete before the panes read
  // the document. Copy commands pass false, since they leave the document unchanged and have
  // nothing to refresh.
  if (refresh) UpdateGUI(false);
}

void TMainForm::BuildMenu() {
  QMenuBar* bar = menuBar();
  using K = QKeySequence;
  const auto ctrl = Qt::CTRL, shift = Qt::SHIFT, alt = Qt::ALT;

  QMenu* file = bar->addMenu(QStringLiteral("File"));
  AddItem(file, "New", {}, [this] {
    if (!ConfirmYesNo(u"project.clear")) return;
    // The user has just agreed to give up the open work, so its recovery copy goes too and is not
    // offered at the next start.
    fRecovery->Remove();
    File().Clear();
    File().SetFilename(u"");
    ResetViewParams();
    UpdateGUI(false);
  });
  AddItem(file, "New from Spine skeleton...", K(ctrl | Qt::Key_N), [this] {
    const QString name = AskFileName(this, false, QStringLiteral("new rig from a Spine skeleton"),
                                     ToQString(File().FilePath()), kSkeletonFilter);
    // NewRigFromSkeleton asks about unsaved work itself, after the file has been chosen;
    // cancelling the file dialog changes nothing.
    if (!name.isEmpty()) NewRigFromSkeleton(name);
  });
  AddItem(file, "Load", {}, [this] {
    const QString start = ToQString(File().FilePath() + ProjectPaths::ExtractFileName(File().Filename()));
    const QString name = AskFileName(this, false, QStringLiteral("load project file"), start, kRigFilter);
    if (!name.isEmpty()) OpenProjectFile(name);
    UpdateGUI(false);
  });
  AddItem(file, "Save", K(ctrl | Qt::Key_S), [this] { SaveProject(); });
  AddItem(file, "Save as", K(ctrl | shift | Qt::Key_A), [this] { SaveProjectAs(); });
  fRecentMenu = file->addMenu(QStringLiteral("Recent files"));
  file->addSeparator();
  AddItem(file, "Browse file directory", K(Qt::Key_F12), [this] {
    // For a rig without a name the document's own folder is opened, as there is no file to point
    // at.
    const std::u16string name = File().Filename();
    ShowInFolder(ToQString(name), ToQString(name.empty() ? File().FilePath() : ProjectPaths::ExtractFileDir(name)));
  });
  AddItem(file, "Export images", K(ctrl | shift | alt | Qt::Key_E), [this] {
    // The export renders what plays on the test tracks, so the window goes to test mode before the
    // button is pressed. The button's callback leads to SetupExport.
    fPreview->SetPreviewMode(pmTest, true);
    fPreview->ClickExportButton();
  });
  AddItem(file, "Snapshot canvas", K(ctrl | shift | alt | Qt::Key_S), [this] { SaveSnapshot(true); });
  AddItem(file, "Snapshot", K(ctrl | shift | alt | Qt::Key_P), [this] { SaveSnapshot(false); });
  file->addSeparator();
  AddItem(file, "Close", {}, [this] { close(); });
  // The recent list is built afresh each time the File menu opens, so it shows files opened or
  // saved since the last time.
  connect(file, &QMenu::aboutToShow, this, [this] {
    fRecentMenu->clear();
    const auto& items = fRecentList.Items();
    for (size_t i = 0; i < items.size(); ++i) {
      QAction* a = fRecentMenu->addAction(ToQString(items[i]));
      a->setObjectName(QStringLiteral("RecentListMenuItem%1").arg(i));
      // The action keeps its own copy of the path: opening the file changes fRecentList, so a
      // reference into its items would not be reliable. An entry whose file is gone does nothing
      // when chosen.
      const QString path = ToQString(items[i]);
      connect(a, &QAction::triggered, this, [this, path] {
        if (QFileInfo::exists(path)) OpenProjectFile(path);
      });
    }
  });

  QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
  AddItem(edit, "Undo", K(ctrl | Qt::Key_Z), [this] {
    EditCommand([](TProjectFile& f) {
      f.ExecuteUndo();
      // Undo can take away the object, layer or key that was selected, so the selection is checked
      // before the refresh reads it.
      f.CheckSelect(true);
    });
  });
  AddItem(edit, "Redo", K(ctrl | Qt::Key_Y), [this] {
    EditCommand([](TProjectFile& f) {
      f.ExecuteRedo();
      f.CheckSelect(true);
    });
  });
  edit->addSeparator();
  AddItem(edit, "Select mode", {}, [this] { fPreview->SetHandleMode(hmSelect); });
  AddItem(edit, "Move mode", K(Qt::Key_W), [this] { fPreview->SetHandleMode(hmMove); });
  AddItem(edit, "Scale mode", K(Qt::Key_E), [this] { fPreview->SetHandleMode(hmScale); });
  AddItem(edit, "Rotate mode", K(Qt::Key_R), [this] { fPreview->SetHandleMode(hmRotate); });

  QMenu* object = bar->addMenu(QStringLiteral("Object"));
  AddItem(object, "Add", {}, [this] {
    EditCommand([this](TProjectFile& f) {
      // The question is asked inside the edit; cancelling it yields anoAny and leaves before the
      // rig is touched.
      const ObjectType type = ShowObjectTypeForm(this);
      if (type == anoAny) return;
      f.AddObject(f.SelectObject(), type);
    });
  });
  AddItem(object, "Delete", {}, [this] {
    EditCommand([](TProjectFile& f) {
      if (f.SelectObject() >= 0) f.DeleteObject(f.SelectObject());
    });
  });
  AddItem(object, "Clear", {}, [this] {
    EditCommand([](TProjectFile& f) { f.ClearObject(f.SelectObject()); });
  });
  AddItem(object, "Clone", {}, [this] {
    EditCommand([](TProjectFile& f) {
      if (f.SelectObject() >= 0) f.CloneObject(f.SelectObject());
    });
  });
  object->addSeparator();
  AddItem(object, "Rebuild", K(shift | Qt::Key_F5), [this] {
    // Rebuilding does not go through EditCommand, so it also works in test mode. The watch list
    // comes after it, because the rebuilt instances tell which files are used and which are
    // missing.
    File().RebuildInstance(true);
    RefreshWatchList();
    UpdateGUI(false);
    ReportMissingFiles();
  });

  QMenu* anim = bar->addMenu(QStringLiteral("Animation"));
  AddItem(anim, "Copy", {}, [this] { EditCommand([this](TProjectFile&) { fProject->CopyAnimationset(); }, false); });
  AddItem(anim, "Paste", {}, [this] {
    EditCommand([this](TProjectFile&) {
      if (!fProject->PasteAnimationset()) ShowInfo(u"error.paste.animtype");
    });
  });
  AddItem(anim, "Add", {}, [this] { EditCommand([](TProjectFile& f) { f.AddAnimation(f.SelectAnimation()); }); });
  AddItem(anim, "Delete", {}, [this] { EditCommand([](TProjectFile& f) { f.DeleteAnimation(f.SelectAnimation()); }); });
  AddItem(anim, "Clone", {}, [this] { EditCommand([](TProjectFile& f) { f.CloneAnimation(f.SelectAnimation()); }); });

  QMenu* layer = bar->addMenu(QStringLiteral("Layer"));
  AddItem(layer, "Copy", K(ctrl | shift | Qt::Key_C), [this] {
    EditCommand([this](TProjectFile&) { fProject->CopyLayer(); }, false);
  });
  AddItem(layer, "Paste", K(ctrl | shift | Qt::Key_V), [this] {
    EditCommand([this](TProjectFile&) {
      if (!fProject->PasteLayer()) ShowInfo(u"error.paste.layertype");
    });
  });
  AddItem(layer, "Add", K(ctrl | shift | Qt::Key_I), [this] {
    EditCommand([this](TProjectFile& f) {
      const LayerType type = ShowLayerTypeForm(this, f.CurrentObject() != nullptr);
      if (type == anlNone) return;
      // The new layer is selected, so that Key > Add and the property panel go on with it.
      const int before = f.CurrentObject() ? f.CurrentObject()->LayerCount() : 0;
      // Worked out before the insertion, from the selection and layer count that AddLayer also
      // starts from; afterwards the count would be one too high.
      const int at = kdoc::InsertPosition(f.SelectLayer(), before);
      f.AddLayer(f.SelectLayer(), type);
      // The selection moves only if a layer was really added. The key selection becomes -1,
      // because the key index selected before belonged to another layer.
      if (f.CurrentObject() && f.CurrentObject()->LayerCount() > before) {
        f.SetSelectLayer(at);
        f.SetSelectKey(-1);
      }
    });
  });
  AddItem(layer, "Delete", K(ctrl | shift | Qt::Key_D), [this] {
    EditCommand([](TProjectFile& f) {
      if (f.SelectLayer() >= 0) f.DeleteLayer(f.SelectLayer());
    });
  });
  AddItem(layer, "Clear", K(ctrl | shift | Qt::Key_R), [this] {
    EditCommand([](TProjectFile& f) {
      if (f.SelectLayer() >= 0) f.ClearLayerKeys();
    });
  });
  AddItem(layer, "Swap previous", K(ctrl | shift | Qt::Key_BracketLeft), [this] {
    EditCommand([](TProjectFile& f) {
      const int i = f.SelectLayer();
      if (i < 0) return;
      f.SwapLayer(i, i - 1);
      f.SetSelectLayer(i - 1);
    });
  });
  AddItem(layer, "Swap next", K(ctrl | shift | Qt::Key_BracketRight), [this] {
    EditCommand([](TProjectFile& f) {
      const int i = f.SelectLayer();
      if (i < 0) return;
      f.SwapLayer(i, i + 1);
      f.SetSelectLayer(i + 1);
    });
  });
  layer->addSeparator();
  AddItem(layer, "Clear all layers", {}, [this] {
    EditCommand([](TProjectFile& f) { f.ClearAllLayers(f.SelectAnimation()); });
  });
  AddItem(layer, "Copy all layers", K(ctrl | shift | alt | Qt::Key_C), [this] {
    EditCommand([this](TProjectFile&) { fProject->CopyAllLayers(); }, false);
  });
  AddItem(layer, "Paste all layers", K(ctrl | shift | alt | Qt::Key_V), [this] {
    EditCommand([this](TProjectFile&) {
      if (!fProject->PasteAllLayers()) ShowInfo(u"error.paste.layertype");
    });
  });
  layer->addSeparator();
  AddItem(layer, "Select previous", K(alt | Qt::Key_Up), [this] {
    EditCommand([this](TProjectFile&) { fTimeline->MoveSelectKey(0, -1, false); });
  });
  AddItem(layer, "Select next", K(alt | Qt::Key_Down), [this] {
    EditCommand([this](TProjectFile&) { fTimeline->MoveSelectKey(0, 1, false); });
  });

  QMenu* key = bar->addMenu(QStringLiteral("Key"));
  AddItem(key, "Copy", K(ctrl | Qt::Key_C), [this] { EditCommand([this](TProjectFile&) { fProject->CopyKey(); }, false); });
  AddItem(key, "Paste", K(ctrl | Qt::Key_V), [this] {
    EditCommand([this](TProjectFile&) {
      if (!fProject->PasteKey(true)) ShowInfo(u"error.paste.keytype");
    });
  });
  AddItem(key, "Add", K(ctrl | Qt::Key_I), [this] {
    EditCommand([](TProjectFile& f) {
      // The frame selection may be negative when there is none, and then the key goes to frame 0.
      // A negative result means that no key could be inserted, and the user is told so.
      if (f.InsertKey(std::max(f.SelectFrame(), 0)) < 0) ShowInfo(u"info.addkey");
    });
  });
  AddItem(key, "Delete", K(ctrl | Qt::Key_D), [this] { EditCommand([](TProjectFile& f) { f.DeleteMultiKeys(); }); });
  AddItem(key, "Clear", K(ctrl | Qt::Key_R), [this] { EditCommand([](TProjectFile& f) { f.ClearMultiKeys(); }); });
  key->addSeparator();
  AddItem(key, "Select previous", K(alt | Qt::Key_Left), [this] {
    EditCommand([this](TProjectFile&) { fTimeline->MoveSelectKey(-1, 0, false); });
  });
  AddItem(key, "Select next", K(alt | Qt::Key_Right), [this] {
    EditCommand([this](TProjectFile&) { fTimeline->MoveSelectKey(1, 0, false); });
  });
  AddItem(key, "Select all in layer", K(ctrl | Qt::Key_A), [this] {
    EditCommand([](TProjectFile& f) { f.SelectAllKey(true); });
  });

  QMenu* preview = bar->addMenu(QStringLiteral("Preview"));
  AddItem(preview, "Play at top", K(shift | Qt::Key_Space), [this] { fPreview->PreviewPlayAtTop(); });
  AddItem(preview, "Pause or Continue", K(Qt::Key_Space), [this] { fPreview->Engine().TogglePlay(); });
  preview->addSeparator();
  const std::pair<const char*, std::pair<QKeySequence, TFrameStep>> steps[] = {
      {"Previous frame", {K(Qt::Key_Left), fsBack}},          {"Next frame", {K(Qt::Key_Right), fsForward}},
      {"Back 10 frames", {K(shift | Qt::Key_Left), fsBack10}}, {"Forward 10 frames", {K(shift | Qt::Key_Right), fsForward10}},
      {"First frame", {K(Qt::Key_Home), fsFirst}},            {"Last frame", {K(Qt::Key_End), fsLast}},
      {"Previous key", {K(Qt::Key_Comma), fsPrevKey}},        {"Next key", {K(Qt::Key_Period), fsNextKey}}};
  for (const auto& [text, item] : steps) {
    // A copy for the lambda to keep: item refers into the local steps table, which is gone once
    // BuildMenu returns.
    const TFrameStep step = item.second;
    AddItem(preview, text, item.first, [this, step] { StepFrame(step); });
  }

  preview->addSeparator();
  // Off by default: the link listens only when asked, and only on 127.0.0.1.
  QAction* link = AddItem(preview, "Live input link", {}, [] {});
  link->setCheckable(true);
  const auto linkFailed = [this, link](int port, const QString& reason) {
    // Unchecking by code does not emit triggered, so the handler below is not entered again from
    // here.
    link->setChecked(false);
    ShowError(FromQString(QStringLiteral("live input : cannot listen on 127.0.0.1:%1 : %2").arg(port).arg(reason)), true);
  };
  // A checkable action flips its state before triggered is sent, so isChecked() already tells what
  // the user wants: unchecked means stop, checked means start. A failed start takes the check mark
  // back through linkFailed.
  connect(link, &QAction::triggered, this, [this, link, linkFailed] {
    if (!link->isChecked()) {
      fLiveInput->Stop();
      AddLog(u"live input : off");
      return;
    }
    QString reason;
    if (!fLiveInput->Start(fLiveInput->Port(), reason)) {
      linkFailed(fLiveInput->Port(), reason);
      return;
    }
    AddLog(FromQString(QStringLiteral("live input : listening on 127.0.0.1:%1 (test mode)").arg(fLiveInput->Port())));
  });
  AddItem(preview, "Live input port...", {}, [this, linkFailed] {
    bool ok = false;
    // Ports below 1024 are left out because ordinary users may not normally listen on them.
    const int port = QInputDialog::getInt(this, QStringLiteral("Live input port"),
                                          QStringLiteral("UDP port on 127.0.0.1 for /kinetra/input messages:"),
                                          fLiveInput->Port(), 1024, 65535, 1, &ok);
    if (!ok) return;
    QString reason;
    if (!fLiveInput->SetPort(port, reason)) linkFailed(port, reason);
  });

  QMenu* view = bar->addMenu(QStringLiteral("View"));
  QAction* fit = AddItem(view, "Fit canvas", K(Qt::Key_F), [this] { fPreview->FitCanvas(); });
  // setShortcuts replaces the key that AddItem has set, so F has to be listed again beside Ctrl+0.
  fit->setShortcuts({K(Qt::Key_F), K(ctrl | Qt::Key_0)});

  QMenu* window = bar->addMenu(QStringLiteral("Window"));
  AddItem(window, "Input value", K(Qt::Key_F6), [this] {
    fInputValueForm->setVisible(!fInputValueForm->isVisible());
  });

  QMenu* mode = bar->addMenu(QStringLiteral("Mode"));
  AddItem(mode, "Edit mode", {}, [this] { fPreview->SetPreviewMode(pmEdit, false); });
  AddItem(mode, "AnimationTest mode", {}, [this] { fPreview->SetPreviewMode(pmTest, false); });
  mode->addSeparator();
  AddItem(mode, "Switch mode", K(Qt::Key_F5), [this] {
    fPreview->SetPreviewMode(EditMode() ? pmTest : pmEdit, true);
  });

  QMenu* help = bar->addMenu(QStringLiteral("Help"));
  const auto open = [this](const QUrl& url) {
    // A caller can put its own function in the options to receive the address in place of the
    // desktop's browser.
    if (fOptions.openUrl) fOptions.openUrl(url);
    else QDesktopServices::openUrl(url);
  };
  const QString manual = ToQString(ProjectPaths::ManualFileOf(ProjectPaths::ProgramFolder()));
  AddItem(help, "Editor manual", K(Qt::Key_F1), [open, manual] {
    if (QFileInfo::exists(manual)) open(QUrl::fromLocalFile(manual));
  });
  AddItem(help, "Spine official page", {}, [open] { open(QUrl(QStringLiteral("https://esotericsoftware.com/"))); });
  // The project's page is the one the user set, else the manual's front page.
  AddItem(help, "Kinetra official page", {}, [this, open, manual] {
    // The layout file is read each time the item is chosen, so a page entered there while the
    // editor runs is used without a restart.
    TLayoutFile layout;
    layout.Load(SettingsPath(kLayoutFile));
    const QString page = ToQString(HomePageAddress(layout));
    if (!page.isEmpty()) open(QUrl(page));
    else if (QFileInfo::exists(manual)) open(QUrl::fromLocalFile(manual));
  });

  for (QMenu* m : {edit, object, anim, layer, key})
    connect(m, &QMenu::aboutToShow, this, [this, m] { EnableSubItems(m); });
}

// Finds a menu of the bar by its exact title, or returns null. The title shown to the user is also
// the key, so renaming a menu means changing the callers that ask for it and the tests in
// EnableSubItems.
QMenu* TMainForm::TopMenu(const QString& title) const {
  for (QAction* a : menuBar()->actions())
    if (a->menu() && a->text() == title) return a->menu();
  return nullptr;
}

// Looks only at the direct items of the menu, not inside submenus, and returns the first with
// exactly this text. Null means that the menu or the item was not found, so callers test the
// result before triggering it.
QAction* TMainForm::MenuAction(const QString& menu, const QString& item) const {
  QMenu* m = TopMenu(menu);
  if (!m) return nullptr;
  for (QAction* a : m->actions())
    if (a->text() == item) return a;
  return nullptr;
}

// Gives all items of one menu the same state. Edit, Object and Animation need edit mode, Layer
// also needs a selected object and Key a selected layer; with object 0 selected and layer -1, for
// instance, Layer is enabled and Key is not. Menus with other titles are always enabled.
void TMainForm::EnableSubItems(QMenu* menu) {
  const TProjectFile& f = *fProject->CurrentFile();
  const bool edit = EditMode();
  bool on = true;
  const QString t = menu->title();
  if (t == "Edit" || t == "Object" || t == "Animation") on = edit;
  else if (t == "Layer") on = edit && f.SelectObject() != -1;
  else if (t == "Key") on = edit && f.SelectLayer() != -1;
  for (QAction* a : menu->actions()) a->setEnabled(on);
}

// Shortcuts act while the menus are closed, so their states follow every refresh too.
void TMainForm::EnableAllMenus() {
  for (QAction* a : menuBar()->actions())
    if (a->menu()) EnableSubItems(a->menu());
}

// ------------------------------------------------------------------ refresh

void TMainForm::UpdateGUI(bool keepplay) {
  // A locked window is in the middle of setting its own widgets or is closing, so the call is
  // dropped and not queued. The preview is null early in construction and late in destruction,
  // when a callback could still arrive.
  if (fGUIEventLock || !fPreview) return;
  fGUIEventLock = true;
  TProjectFile& f = File();
  // When another animation has been selected than the one the preview plays, the tracks of the old
  // one are dropped before anything is drawn from them.
  if (f.SelectAnimation() != fPreview->Engine().PlayAnimationIndex()) f.AnimState().ClearTracks();
  if (!keepplay) fPreview->PreviewPause();
  // The selection is put in order before the title and the panes use it, since the command that
  // led here may have removed what was selected.
  f.CheckSelect(false);
  UpdateTitle();
  // The load error is taken away only while it is still the text on the hint line, so a newer hint
  // stays. EveryFileLoads stands last because it walks all objects, and the cheap tests usually
  // settle the matter.
  if (!fLoadErrorHint.isEmpty() && fHintLabel->text() == fLoadErrorHint && EveryFileLoads()) {
    fLoadErrorHint.clear();
    SetHint(QString());
  }
  // The lock is given up before the panes refresh, as UpdateSystemGUI below takes and releases it
  // itself.
  fGUIEventLock = false;
  if (fPropertyForm) fPropertyForm->UpdateGUI();
  fTimeline->UpdateGUI();
  fCurves->UpdateGUI();
  fPreview->UpdateGUI();
  if (fInputValueForm->isVisible()) fInputValueForm->UpdateGUI();
  UpdateSystemGUI();
  EnableAllMenus();
}

void TMainForm::SetPanel(const QString& s) {
  // Only "key" has an effect; other panel names are ignored.
  if (s == QLatin1String("key") && fPropertyForm) fPropertyForm->SetPage(QStringLiteral("Key"));
}

void TMainForm::PausePreview() { fPreview->PreviewPause(); }
void TMainForm::SeekPreview(double time) { fPreview->PreviewSeek(time); }
bool TMainForm::IsPlay() const { return fPreview->IsPlay(); }

void TMainForm::ResetViewParams() {
  fPreview->InitializePreviewParam();
  fTimeline->InitializeTimelineParam();
}

// ------------------------------------------------------------------ show, loop, close

void TMainForm::showEvent(QShowEvent* ev) {
  QMainWindow::showEvent(ev);
  // Windows can be shown many times, for example after being hidden, but the layout and the timers
  // are set up at the first show only.
  if (fShown) return;
  fShown = true;
  auto* previewPanel = findChild<QWidget*>(QStringLiteral("PreviewFormPanel"));
  // The preview was created as a child of the main window; adding it to this layout moves it into
  // its pane. That comes before LoadLayout, which sets the sizes around it.
  previewPanel->layout()->addWidget(fPreview);
  fPreview->show();
  LoadLayout();
  UpdateGUI(false);
  fPreview->setFocus();
  MainTimerTick();
  fMainTimer->start();
  fRecoveryTimer->start();
}

// Tells whether this tick should draw a frame. At 50 frames a second the interval is 20 ms: with
// the next frame due at 1000, a tick at 998 has 2 ms left and is refused, while one at 999.5 draws
// and moves the due time to 1020. The rate is taken as at least 10, so frames are never planned
// more than 100 ms apart.
bool TMainForm::PaceFrame() {
  const double rate = std::max(fPreview->PreviewFrame(), 10);
  const double interval = 1000.0 / rate;
  const double now = NowMs();
  const double diff = fNextWaitTime - now;
  // After a long stop the schedule starts again from now. Otherwise the loop would draw on every
  // tick until it had caught up: 10 seconds behind at 50 frames a second would be 500 frames.
  if (diff > 1000 || diff < -5000) {
    fNextWaitTime = now + interval;
    return true;
  }
  // The timer comes back every 2 ms: rather than sleeping on the user
  // interface thread, a tick that is not yet due lets the events run.
  if (diff > 1) return false;
  // Stepping from the planned time and not from now keeps the small lateness of each tick from
  // adding up, so the average rate stays right.
  fNextWaitTime += interval;
  return true;
}

void TMainForm::MainTimerTick() {
  if (!fProject->CurrentFile()) return;
  // While another application is active nothing is drawn, unless the options ask for running in
  // the background. This also holds back the start-up step, so a scripted run without the focus
  // needs that option.
  if (!fOptions.runInBackground && QGuiApplication::applicationState() != Qt::ApplicationActive) return;
  if (!PaceFrame()) return;
  // The geometry is remembered only while the window is neither maximised, minimised nor full
  // screen. SaveLayout writes these values, so closing a maximised window still stores its normal
  // size.
  if (windowState() == Qt::WindowNoState) {
    fWindowedLeft = x();
    fWindowedTop = y();
    fWindowedWidth = width();
    fWindowedHeight = height();
  }
  if (fOnStartupFlag) {
    // Cleared before the step runs: the step may ask a question, and while that is open the timer
    // can tick again and would otherwise begin a second start-up.
    fOnStartupFlag = false;
    RunStartupStep();
  }
  fFrameCounter = (fFrameCounter + 1) % 16777216;
  // Edits that refresh nothing (typing in a field) still show as unsaved.
  setWindowModified(File().Changed());
  DrawPreview();
}

void TMainForm::DrawPreview() {
  const double now = NowMs();
  double dt = (now - fPrevTime) / 1000.0;
  fPrevTime = now;
  // Written as a negated test so that a value that is not a number also becomes 0. The cap of one
  // second on the next line keeps the animation from leaping ahead after a pause in drawing.
  if (!(dt >= 0)) dt = 0;
  dt = std::min(dt, 1.0);
  fPreview->UpdateFPSAverage();
  fPreview->UpdatePreview(dt);
  fPreview->DrawPreview();
  // The timeline and the property preview are drawn less often than the main preview: at 60 frames
  // a second n is 4 and at 30 it is 2, both 15 times a second, and below 20 they are drawn with
  // every frame. The timeline needs this only while playing.
  const int n = fPreview->PreviewFrame() / 20 + 1;
  if (fFrameCounter % n == 0) {
    if (IsPlay() && OnDrawTimeline) OnDrawTimeline();
    if (OnDrawPropertyPreview) OnDrawPropertyPreview();
  }
}

void TMainForm::closeEvent(QCloseEvent* ev) {
  if (File().Changed()) {
    switch (ConfirmYesNoCancel(u"project.change")) {
      case crYes:
        SaveProject();
        ev->ignore();
        return;
      case crCancel:
        ev->ignore();
        return;
      case crNo: break;
    }
  }
  SaveRecentList();
  // The layout is written before the input value window is closed below, while its place and size
  // can still be read.
  SaveLayout();
  fGUIEventLock = true;
  fMainTimer->stop();
  fRecoveryTimer->stop();
  // In an orderly close the work is saved or given up, so no copy is kept, and the session is
  // ended so that the next start does not take this one for a crash.
  fRecovery->Remove();
  fRecovery->EndSession();
  fInputValueForm->close();
  ev->accept();
}

// ------------------------------------------------------------------ files

// Work a crashed editor left comes first, whichever way the editor was
// started; then the rig of the command line, the rig a crashed editor had open
// (it left no copy), or the start-up rig.
void TMainForm::RunStartupStep() {
  // Read before anything is opened, because opening a rig records a new session name. It is used
  // only if no recovery copy was restored and no file was given on the command line.
  const QString crashedRig = ToQString(fRecovery->TakeCrashedSessionRig());
  if (!OfferRecovery()) {
    if (fOptions.arguments.isEmpty() && !crashedRig.isEmpty() && QFileInfo::exists(crashedRig))
      OpenProjectFile(crashedRig);
    else
      OpenStartupFile();
  }
  // Recorded here in any case, so that a document without a name, or one restored from a copy, is
  // marked too. Keeping the name in fSessionName stops UpdateTitle from recording it a second
  // time.
  fRecovery->MarkSession(File().Filename());
  fSessionName = File().Filename();
}

// The first time the window is put beside the main window; later it stays where the user left it
// and is only brought back onto the screen if needed. LoadLayout sets fInputPlaced when it
// restores a stored place, which skips the first step.
void TMainForm::PlaceInputValueForm() {
  if (!fInputPlaced && screen()) {
    fInputPlaced = true;
    const int panesTop = centralWidget()->mapToGlobal(QPoint(0, 0)).y();
    fInputValueForm->move(BesidePosition(frameGeometry(), fInputValueForm->frameGeometry().size(),
                                         screen()->availableGeometry(), panesTop));
  }
  KeepOnScreen(fInputValueForm);
}

void TMainForm::OpenStartupFile() {
  QString path;
  if (!fOptions.arguments.isEmpty()) {
    path = QFileInfo(fOptions.arguments.front()).absoluteFilePath();
  } else {
    path = fProgramFolder + QStringLiteral("startup/startup.kinetra");
    if (!QFileInfo::exists(path)) path = fProgramFolder + QStringLiteral("startup/startup.kinetra.bytes");
  }
  // A command line file that does not exist leaves the blank document open; the start-up rig is
  // not taken in its place.
  if (!QFileInfo::exists(path)) return;
  if (!fOptions.arguments.isEmpty() && IsSkeletonFileName(FromQString(path)))
    NewRigFromSkeleton(path);
  else
    OpenProjectFile(path);
}

// Goes through the copies left by earlier sessions and stops at the first one that is restored;
// the rest wait for another start. A refused copy is deleted. True means that the document is now
// the recovered one, and RunStartupStep then opens no other file.
bool TMainForm::OfferRecovery() {
  for (const TRecoveryCopy& orphan : fRecovery->Orphans()) {
    // A copy that cannot be claimed is passed over without a question.
    if (!fRecovery->Claim(orphan)) continue;
    const TRecoveryCopy& copy = fRecovery->Copy();
    const std::u16string original = copy.OriginalFilename();
    AddLog(u"recovery : " + FromUtf8(copy.RigPath()) + u" : " + (original.empty() ? u"unnamed" : original));
    if (!ConfirmYesNo(u"project.recovery")) {
      fRecovery->Remove();
      continue;
    }
    // An unreadable copy stays on disk, offered again at the next start: it may still be worth something.
    if (!copy.Restore(File())) {
      fRecovery->Forget();
      continue;
    }
    AddLog(u"recovery : restored");
    ResetViewParams();
    RefreshWatchList();
    UpdateGUI(false);
    return true;
  }
  return false;
}

// True when the open document may be dropped: it has no changes, it was saved just now, or the
// user chose not to keep them. A save that fails or is cancelled gives false, so the work stays
// open.
bool TMainForm::MayReplaceDocument() {
  if (!File().Changed()) return true;
  switch (ConfirmYesNoCancel(u"project.change")) {
    case crYes: return SaveProject();
    case crCancel: return false;
    case crNo: break;
  }
  return true;
}

bool TMainForm::OpenProjectFile(const QString& path) {
  TProjectFile& f = File();
  if (!MayReplaceDocument()) return false;
  // A file that does not read leaves the open rig as it was, and its name with it.
  const std::u16string name = FromQString(QFileInfo(path).absoluteFilePath());
  const std::u16string previous = f.Filename();
  // LoadFromBinary takes no path and reads the file the document is named after, so the name has
  // to be set first and put back if the reading fails.
  f.SetFilename(name);
  if (!f.LoadFromBinary()) {
    f.SetFilename(previous);
    return false;
  }
  // The work the copy held was saved or given up just now.
  fRecovery->Remove();
  AddRecentFile(f.Filename());
  SaveRecentList();
  ResetViewParams();
  RefreshWatchList();
  UpdateGUI(false);
  if (fPropertyForm) fPropertyForm->SetPage(QStringLiteral("Global"));
  fPreview->setFocus();
  // Last, so that the rig is already on view behind the warning.
  ReportMissingFiles();
  return true;
}

// Starts a new document around a skeleton after asking about unsaved work. Unlike OpenProjectFile
// it adds nothing to the recent files, because no rig exists under the new name until the first
// save.
bool TMainForm::NewRigFromSkeleton(const QString& path) {
  if (!MayReplaceDocument()) return false;
  const std::u16string skeleton = FromQString(QFileInfo(path).absoluteFilePath());
  // A name no file has yet: the first save never overwrites a rig.
  if (!File().NewFromSkeleton(skeleton, NewRigFileName(skeleton, true))) return false;
  fRecovery->Remove();
  ResetViewParams();
  RefreshWatchList();
  UpdateGUI(false);
  if (fPropertyForm) fPropertyForm->SetPage(QStringLiteral("Global"));
  fPreview->setFocus();
  return true;
}

void TMainForm::StepFrame(TFrameStep step) {
  if (!EditMode()) return;
  TProjectFile& f = File();
  // The frame cursor moves first and the preview then seeks to the time of that same frame, so the
  // timeline and the picture agree.
  f.SetSelectFrame(SteppedFrame(f, step));
  fPreview->PreviewSeek(f.SelectTime());
  UpdateGUI(false);
}

bool TMainForm::CheckVersionBeforeSave() {
  // A rig loaded from file version 42 or later is saved without a question; for 41 and below the
  // user has to confirm, and a refusal stops the save.
  return File().Anim().LoadVersion() > 41 || ConfirmYesNo(u"project.checkversion");
}

void TMainForm::AfterSave() {
  // The file on disk now holds everything the recovery copy did. The refresh that follows updates
  // the name and the unsaved mark in the title.
  fRecovery->Remove();
  UpdateGUI(false);
  AddRecentFile(File().Filename());
  SaveRecentList();
}

// Returns true only when the file has been written. MayReplaceDocument relies on this: on false it
// keeps the open document in place.
bool TMainForm::SaveProject() {
  if (File().Filename().empty()) return SaveProjectAs();
  if (!CheckVersionBeforeSave()) return false;
  if (!File().SaveToBinary()) return false;
  AfterSave();
  return true;
}

bool TMainForm::SaveProjectAs() {
  TProjectFile& f = File();
  const std::u16string base = f.Filename().empty() ? u"unnamed.kinetra" : ProjectPaths::ExtractFileName(f.Filename());
  QString name = AskFileName(this, true, QStringLiteral("save project file"), ToQString(f.FilePath() + base), kRigFilter);
  if (name.isEmpty() || !CheckVersionBeforeSave()) return false;
  // The ending is added only to a name without any: "cat" becomes "cat.kinetra", while "cat.v2"
  // already counts as having one and is kept.
  if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".kinetra");
  f.SetFilename(FromQString(QFileInfo(name).absoluteFilePath()));
  if (!f.SaveToBinary()) return false;
  AfterSave();
  // Image names are resolved against the document's folder, so saving to another folder can change
  // which files have to be watched.
  RefreshWatchList();
  return true;
}

void TMainForm::AddRecentFile(const std::u16string& path) { fRecentList.Add(path); }

void TMainForm::SaveRecentList() { fRecentList.Save(SettingsPath(kRecentFile)); }

// Only the first dropped file is used. A rig is opened and a skeleton starts a new rig, or, if the
// user agrees, replaces the skeleton of the current object; files of other kinds are ignored. Rig
// names are tested first, so a name that would pass both tests is opened as a rig.
void TMainForm::OpenDroppedFiles(const QStringList& files) {
  if (fGUIEventLock || files.isEmpty()) return;
  const QString& first = files.front();
  if (!QFileInfo::exists(first)) return;
  if (IsRigFileName(first)) {
    OpenProjectFile(first);
    return;
  }
  if (!IsSkeletonFileName(FromQString(first))) return;
  // Over a rig that already shows a skeleton, the drop may be meant for that object.
  auto* spine = dynamic_cast<TKinetraSpineObject*>(File().CurrentReserveObject());
  if (spine && !spine->SpineFilename.empty() && EditMode()) {
    switch (ConfirmYesNoCancel(u"object.replaceskeleton")) {
      case crYes:
        File().SetObjectFile(FromQString(QFileInfo(first).absoluteFilePath()));
        RefreshWatchList();
        UpdateGUI(false);
        ReportMissingFiles();
        return;
      case crCancel: return;
      case crNo: break;
    }
  }
  NewRigFromSkeleton(first);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* ev) {
  if (ev->mimeData()->hasUrls()) ev->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* ev) {
  QStringList files;
  // Addresses that are not local files are left out, which may leave the list empty;
  // OpenDroppedFiles then does nothing.
  for (const QUrl& u : ev->mimeData()->urls())
    if (u.isLocalFile()) files << u.toLocalFile();
  ev->acceptProposedAction();
  OpenDroppedFiles(files);
}

void TMainForm::SaveSnapshot(bool canvas) {
  // The picture is taken before the file dialog opens, so it shows the moment of the command and
  // not whatever the preview shows once a name has been chosen.
  const std::vector<uint8_t> png = fPreview->GetSnapshotImage(canvas);
  const QString name = AskFileName(this, true, QStringLiteral("snapshot"), fLastSnapshot, QStringLiteral("PNG (*.png);;All (*)"),
                                   QStringLiteral("png"));
  if (name.isEmpty()) return;
  fLastSnapshot = name;
  if (!WriteFileAtomically(Native(name), png)) {
    ShowError(GetMessageText(u"error.exportoutput", true) + u" : " + FromQString(name), true);
  }
}

// ------------------------------------------------------------------ export

void TMainForm::SetupExport() {
  TProjectFile& f = File();
  // The canvas must be at least 16 by 16: 16 x 16 passes, 15 x 400 is refused. Both this and the
  // test for a filled test track come before any dialog opens.
  if (f.Anim().Size.x < 16 || f.Anim().Size.y < 16) {
    ShowError(GetMessageText(u"error.exportsize", true), true);
    return;
  }
  TPreviewEngine& engine = fPreview->Engine();
  if (!engine.HasTestTrack()) {
    ShowError(GetMessageText(u"error.exportempty", true), true);
    return;
  }
  fInputValueForm->hide();
  fExportSettingForm->exec();
  // Closing the settings dialog is not enough to start: Execute tells whether the user asked for
  // the export.
  if (!fExportSettingForm->Execute) return;
  TExportProcessForm process(engine, fExportSettingForm->Settings(), this);
  // While the export runs, each progress report makes the main preview show the frame just made.
  process.OnProgress = [this](const TExportProgress&) { fPreview->ShowExportFrame(); };
  process.exec();
}

// ------------------------------------------------------------------ settings

namespace {
// The six display settings and four check boxes of the preview, by their keys.
constexpr std::pair<const char16_t*, bool TPreviewSwitches::*> kSwitchKeys[] = {
    {u"axisline", &TPreviewSwitches::AxisLine},       {u"information", &TPreviewSwitches::Information},
    {u"inspect", &TPreviewSwitches::Inspect},         {u"canvassize", &TPreviewSwitches::CanvasSize},
    {u"edithandle", &TPreviewSwitches::EditHandle},   {u"physicsbone", &TPreviewSwitches::PhysicsBone},
    {u"texfilter", &TPreviewSwitches::TexFilter},     {u"stopanimation", &TPreviewSwitches::StopAnimation},
    {u"stopphysics", &TPreviewSwitches::StopPhysics}, {u"cameraview", &TPreviewSwitches::Camera},
};
}  // namespace

void TMainForm::LoadLayout() {
  TLayoutFile l;
  // Without a layout file everything keeps the values set in the constructor and BuildPanes.
  if (!l.Load(SettingsPath(kLayoutFile))) return;
  TPreviewEngine& e = fPreview->Engine();
  SetupMulticore(static_cast<int>(std::clamp<long long>(l.GetInt(u"multicore", MultiCoreProcessorCount()), 1, 256)));
  e.PhysicsAppeaseTime = l.GetFloat(u"physicsappeasetime", 10.0);
  fWindowAlpha = static_cast<int>(std::clamp<long long>(l.GetInt(u"formblendalpha", 230), 128, 255));
  fPreview->SetFrameIndex(static_cast<int>(l.GetInt(u"frameindex", fPreview->FrameIndex())));
  for (const auto& [key, field] : kSwitchKeys) e.Switches.*field = l.GetBool(key, true);
  // The loop above gives every switch the default true. This one is read again with the default
  // false, so that physics runs when the file has no line for it.
  e.Switches.StopPhysics = l.GetBool(u"stopphysics", false);
  fPreview->SwitchesChanged();
  // Positions are frame positions (what x() and y() give); sizes are the client's.
  const auto clampInt = [](long long v) { return static_cast<int>(std::clamp<long long>(v, -100000, 100000)); };
  // Restores one window from the four lines that start with the prefix. A missing line keeps the
  // present value, and sizes have a lower limit: a stored width of 50 becomes 200. The size is set
  // before the place, so that KeepOnScreen judges the final rectangle.
  const auto restore = [&](QWidget* w, const char16_t* prefix, int minW, int minH) {
    const std::u16string p(prefix);
    w->resize(std::max(minW, clampInt(l.GetInt(p + u"width", w->width()))),
              std::max(minH, clampInt(l.GetInt(p + u"height", w->height()))));
    w->move(clampInt(l.GetInt(p + u"left", w->x())), clampInt(l.GetInt(p + u"top", w->y())));
    KeepOnScreen(w);
  };
  restore(this, u"", 200, 150);
  if (!l.Get(u"inputvalueform.left").empty()) {
    restore(fInputValueForm, u"inputvalueform.", 200, 150);
    // A stored place counts as placed, so PlaceInputValueForm will not move the window beside the
    // main one at its first show.
    fInputPlaced = true;
  }
  // Texts: a missing or empty line reads as the default.
  fExportSettingForm->LoadSettings([&l](const char16_t* key, const QString& def) {
    const std::u16string v = l.Get(key);
    return v.empty() ? def : ToQString(v);
  });
  const std::u16string command = l.Get(u"ffmpeg.command");
  fFFMpeg.Template = command.empty() ? TFFMpegSettings::kDefaultTemplate : ToUtf8(command);
  fFFMpeg.Port = FFMpegPortFromText(ToUtf8(l.Get(u"ffmpeg.port")));
  fFFMpeg.MarginFrame = static_cast<int>(std::clamp<long long>(l.GetInt(u"ffmpeg.marginframe", 2), 0, 1000));
  const int timeline = std::max(150, clampInt(l.GetInt(u"timelineheight", 240)));
  QList<int> sizes = fLeftPanel->sizes();
  // The stored timeline height is taken from what the two panes have together: with 734 in all and
  // 300 stored, the preview gets 434. If the timeline wants more than there is, the preview's
  // share stops at 0.
  const int total = sizes.value(0) + sizes.value(1);
  fLeftPanel->setSizes({std::max(0, total - timeline), timeline});
}

void TMainForm::SaveLayout() {
  TLayoutFile l;
  // The existing file is read first, so lines this method does not set survive the save, such as a
  // project page the user entered.
  l.Load(SettingsPath(kLayoutFile));
  const TPreviewEngine& e = fPreview->Engine();
  const TMultiCoreThreadManager* pool = MultiCoreManager();
  l.SetInt(u"multicore", pool ? pool->Count() : 1);
  l.SetFloat(u"physicsappeasetime", e.PhysicsAppeaseTime);
  l.SetInt(u"formblendalpha", fWindowAlpha);
  l.SetInt(u"frameindex", fPreview->FrameIndex());
  for (const auto& [key, field] : kSwitchKeys) l.SetBool(key, e.Switches.*field);
  // These come from the last frame in which the window was in its normal state, not from its
  // present geometry, which may be the maximised one.
  l.SetInt(u"left", fWindowedLeft);
  l.SetInt(u"top", fWindowedTop);
  l.SetInt(u"width", fWindowedWidth);
  l.SetInt(u"height", fWindowedHeight);
  l.SetInt(u"timelineheight", fLeftPanel->sizes().value(1));
  // An input value window never shown has no place of its own yet.
  if (fInputPlaced) {
    l.SetInt(u"inputvalueform.left", fInputValueForm->x());
    l.SetInt(u"inputvalueform.top", fInputValueForm->y());
    l.SetInt(u"inputvalueform.width", fInputValueForm->width());
    l.SetInt(u"inputvalueform.height", fInputValueForm->height());
  }
  fExportSettingForm->SaveSettings(
      [&l](const char16_t* key, const QString& value) { l.Set(key, FromQString(value)); });
  l.Set(u"ffmpeg.command", FromUtf8(fFFMpeg.Template));
  l.SetInt(u"ffmpeg.port", fFFMpeg.Port);
  l.SetInt(u"ffmpeg.marginframe", fFFMpeg.MarginFrame);
  l.Save(SettingsPath(kLayoutFile));
}

// ------------------------------------------------------------------ recovery and live reload

void TMainForm::WriteRecovery() {
  if (!File().Changed()) return;
  std::string reason;
  // A failed write is only logged as a warning; editing goes on undisturbed.
  if (!fRecovery->Write(File(), reason)) AddLog(u"recovery : " + FromUtf8(reason), lkWarning);
}

// Writes the recovery copy once the document has been still for the settling time. Each new mark
// restarts the wait: with a settling time of 1000 ms and the last change seen at 5000, the copy is
// written at the first tick from 6000 on. A state already handled is not written again.
void TMainForm::RecoveryTick() {
  const TProjectFile& f = File();
  // Every edit moves the undo store, so its place tells a change cheaply.
  const TRecoveryMark mark{f.UndoData().Current(), f.UndoData()._Index(), f.UndoData().Count(), f.Changed()};
  const double now = NowMs();
  if (mark != fRecoverySeen) {
    fRecoverySeen = mark;
    fRecoverySeenAt = now;
    return;
  }
  if (mark == fRecoveryWritten || now - fRecoverySeenAt < fOptions.recoverySettleMs) return;
  fRecoveryWritten = mark;
  WriteRecovery();
}

// Builds the watch list and the list of missing files anew from the instances, so it has to run
// after anything that opens, rebuilds or renames the rig.
void TMainForm::RefreshWatchList() {
  // QFileSystemWatcher prints a warning when it is given an empty list, hence the tests before
  // each call.
  if (!fWatcher->files().isEmpty()) fWatcher->removePaths(fWatcher->files());
  if (!fWatcher->directories().isEmpty()) fWatcher->removePaths(fWatcher->directories());
  QStringList files;
  fMissingFiles.clear();
  TProjectFile& f = File();
  for (int i = 0; i < f.Anim().ObjectCount(); ++i) {
    TProjectInstance* inst = f.GetObjectInstance(i);
    const TKinetraObject& o = f.Anim().Object(i);
    if (auto* si = dynamic_cast<TProjectInstanceSpine*>(inst)) {
      for (const auto& used : si->UsedFiles()) files << ToQString(used);
      for (const auto& missing : si->MissingFiles()) fMissingFiles << ToQString(missing);
      if (si->Spine() && si->Spine()->Atlas() && !si->UsedFiles().empty()) {
        // The atlas names its page images without a folder, so they are looked for in the folder
        // of the last file the skeleton used.
        const QString atlasDir = QFileInfo(ToQString(si->UsedFiles().back())).path();
        for (const auto& page : si->Spine()->Atlas()->pages)
          files << atlasDir + QLatin1Char('/') + QString::fromStdString(page->name);
      }
    } else if (const auto* image = dynamic_cast<const TKinetraNullObject*>(&o)) {
      if (!image->ImageFilename.empty()) files << ToQString(ProjectPaths::Resolve(f.FilePath(), image->ImageFilename));
    }
  }
  files.removeDuplicates();
  // Missing files are collected before the next step drops them from the list to watch; in the
  // other order they would be lost.
  for (const QString& p : files)
    if (!QFileInfo::exists(p)) fMissingFiles << p;
  files.removeIf([](const QString& p) { return !QFileInfo::exists(p); });
  if (!files.isEmpty()) fWatcher->addPaths(files);
  // A file that is not there cannot be watched: its folder is, until it appears.
  QStringList folders;
  for (const QString& p : fMissingFiles) folders << QFileInfo(p).absolutePath();
  folders.removeDuplicates();
  // A folder that does not exist cannot be watched either, so a file in it is picked up only after
  // another refresh of this list.
  folders.removeIf([](const QString& p) { return !QFileInfo(p).isDir(); });
  if (!folders.isEmpty()) fWatcher->addPaths(folders);
}

// Called when something changes in a folder that lacks a needed file. Other changes in the folder
// are ignored; once a missing file is there, the reload timer is started, which gives the file the
// same quiet time as a changed one.
void TMainForm::MissingFileMayHaveAppeared() {
  const auto appeared = [](const QString& p) {
    // "FOLDER/*.atlas": the atlas search takes the folder's only atlas.
    if (p.endsWith(QStringLiteral("/*.atlas"))) {
      const QStringList atlases = {QStringLiteral("*.atlas"), QStringLiteral("*.atlas.txt")};
      // Exactly one atlas is required: with none there is nothing to load yet, and with two the
      // search could not tell which one is meant.
      return QDir(QFileInfo(p).path()).entryList(atlases, QDir::Files).size() == 1;
    }
    return QFileInfo::exists(p);
  };
  if (std::any_of(fMissingFiles.begin(), fMissingFiles.end(), appeared)) fReloadTimer->start();
}

void TMainForm::ReportMissingFiles() {
  QStringList lines;
  TProjectFile& f = File();
  // One line for each skeleton object with missing files, gathered so that the user gets a single
  // warning and none when nothing is missing.
  for (int i = 0; i < f.Anim().ObjectCount(); ++i)
    if (auto* si = dynamic_cast<TProjectInstanceSpine*>(f.GetObjectInstance(i)); si && !si->MissingFiles().empty())
      lines << ToQString(f.Anim().Object(i).Name) + QStringLiteral(" : ") + ToQString(si->LoadReport());
  if (lines.isEmpty()) return;
  ShowWarning(FromQString(QStringLiteral("Files of the rig are missing; each loads as soon as it appears.\n\n") +
                          lines.join(QLatin1Char('\n'))),
              true);
}

void TMainForm::ReloadChangedFiles() {
  TPreviewEngine& e = fPreview->Engine();
  // Noted before the rebuild, because the restart below always sets the preview playing.
  const bool playing = e.IsPlay();
  File().RebuildInstance(true);
  // Files replaced by rename drop out of the watch; take them up again.
  RefreshWatchList();
  // The rebuilt instances start from the top of the animation. A preview that was paused is paused
  // again at once, so it does not begin to run just because a file changed.
  e.PreviewPlayAtTop();
  if (!playing) e.PreviewPause();
  // True keeps the preview playing; with false UpdateGUI would pause it after every reload.
  UpdateGUI(true);
  AddLog(u"reload : " + File().Filename());
}
