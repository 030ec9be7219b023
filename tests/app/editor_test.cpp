// The editor window on the offscreen platform: start-up, menus, settings and
// recent files, rig files opened, dropped, damaged and saved, the question on
// close, the preview's pixels against kinetra-cli export, and the recovery
// copy after the editor is killed.
#include "uMainForm.h"
#include "ui_test_support.h"
#include "uPreviewForm.h"

#include "ProjectPaths.h"
#include "uMultiCore.h"
#include "uUtf.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

// What a box asked, and the answer it got.
struct TBoxLog {
  QStringList texts;
  QList<int> buttons;
  TConfirmResult answer = crCancel;
};

QString BinFolder() { return ToQString(ProjectPaths::ProgramFolder()); }
QString StartupRig() { return BinFolder() + QStringLiteral("startup/startup.kinetra"); }

// A copy of the start-up rig and its character in `dir`, as a user's own project.
QString CopyStartup(const QString& dir, const QString& name = QStringLiteral("mine.kinetra")) {
  namespace fs = std::filesystem;
  fs::copy(fs::path(StartupRig().toStdString()).parent_path(), dir.toStdString(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const QString path = dir + QLatin1Char('/') + name;
  if (name != QStringLiteral("startup.kinetra")) QFile::rename(dir + QStringLiteral("/startup.kinetra"), path);
  return path;
}

}  // namespace

class EditorTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> fSettings, fRecovery, fWork;
  TBoxLog fBoxes;

  std::unique_ptr<TMainForm> MakeForm(QStringList args = {}) {
    TMainFormOptions o = TestFormOptions(fSettings->path(), fRecovery->path());
    o.arguments = args;
    auto form = std::make_unique<TMainForm>(o);
    form->resize(900, 600);
    form->show();
    return form;
  }

  static QString Layout(const QString& settings) {
    QFile f(settings + QStringLiteral("/local_layout.txt"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData() + 2), (b.size() - 2) / 2);
  }

 private Q_SLOTS:
  void init() {
    fSettings = std::make_unique<QTemporaryDir>();
    fRecovery = std::make_unique<QTemporaryDir>();
    fWork = std::make_unique<QTemporaryDir>();
    fBoxes = {};
    TEditorHost::SetBoxHook([this](TBoxKind, const QString& text, int buttons) {
      fBoxes.texts << text;
      fBoxes.buttons << buttons;
      return fBoxes.answer;
    });
    SetFileDialogHook({});
  }

  void startupOpensTheStartupRig() {
    auto form = MakeForm();
    QCOMPARE(ToQString(form->File().Filename()), StartupRig());
    QVERIFY(form->File().Anim().ObjectCount() > 0);
    QVERIFY(form->windowTitle().endsWith(QStringLiteral(" : ") + StartupRig()));
    QVERIFY(form->windowTitle().startsWith(QStringLiteral("SpineKinetra 0.8.0(rev:456,latest:42,")));
    QVERIFY(form->LogMemo()->toPlainText().startsWith(QStringLiteral("SpineKinetra\nversion : 0.8.0\nrevision : 456\n")));
    QVERIFY2(fBoxes.texts.isEmpty(), qPrintable(fBoxes.texts.join('\n')));
    QVERIFY(form->Preview().HandleImageLoaded());
    // Nothing left over in the hint line from building the blank document before the rig opened.
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("HintLabel"))->text(), QString());
    // The recent list holds it, newest first.
    QCOMPARE(ToQString(form->RecentList().Items().front()), StartupRig());
  }

  void commandLineRigOpensInsteadAndAMissingOneNothing() {
    const QString mine = CopyStartup(fWork->path());
    {
      auto form = MakeForm({mine});
      QCOMPARE(ToQString(form->File().Filename()), mine);
    }
    auto none = MakeForm({fWork->path() + QStringLiteral("/absent.kinetra")});
    QVERIFY(none->File().Filename().empty());
    QVERIFY(fBoxes.texts.isEmpty());
  }

  // F1 and the project's page open real documents: the built manual, or the
  // page the user set when it is a web address.
  void helpMenuOpensTheManualAndTheProjectPage() {
    QList<QUrl> opened;
    TMainFormOptions o = TestFormOptions(fSettings->path(), fRecovery->path());
    o.openUrl = [&](const QUrl& url) { opened << url; };
    const QString manual = QDir::cleanPath(BinFolder() + QStringLiteral("../share/doc/kinetra/index.html"));
    QVERIFY2(QFileInfo::exists(manual), qPrintable(manual));
    struct Case {
      const char* homepage;
      QUrl page;
    };
    const Case cases[] = {{nullptr, QUrl::fromLocalFile(manual)},
                          {"https://rigs.test/kinetra", QUrl(QStringLiteral("https://rigs.test/kinetra"))},
                          {"javascript:alert(1)", QUrl::fromLocalFile(manual)},
                          {"file:///etc/passwd", QUrl::fromLocalFile(manual)}};
    for (const Case& c : cases) {
      TLayoutFile layout;
      if (c.homepage) layout.Set(u"kinetra.homepage", FromUtf8(c.homepage));
      QVERIFY(layout.Save((fSettings->path() + QStringLiteral("/local_layout.txt")).toStdString()));
      TMainForm form(o);
      opened.clear();
      QCOMPARE(form.MenuAction(QStringLiteral("Help"), QStringLiteral("Editor manual"))->shortcut(),
               QKeySequence(Qt::Key_F1));
      TriggerMenu(form, "Help", "Editor manual");
      TriggerMenu(form, "Help", "Kinetra official page");
      QCOMPARE(opened, (QList<QUrl>{QUrl::fromLocalFile(manual), c.page}));
    }
  }

  void menusFollowModeAndSelection() {
    auto form = MakeForm();
    struct Case {
      const char* menu;
      bool loaded, noObject, test;
    };
    // The loaded start-up rig, the rig with no object left, the rig in test mode.
    const Case cases[] = {{"Edit", true, true, false},      {"Object", true, true, false},
                          {"Animation", true, true, false}, {"Layer", true, false, false},
                          {"Key", true, false, false},      {"Preview", true, true, true},
                          {"Window", true, true, true},     {"Mode", true, true, true},
                          {"Help", true, true, true}};
    auto enabled = [&](const char* menu) {
      QMenu* m = form->TopMenu(QLatin1String(menu));
      Q_EMIT m->aboutToShow();
      for (QAction* a : m->actions())
        if (!a->isSeparator() && !a->menu()) return a->isEnabled();
      return false;
    };
    QVERIFY(form->File().SelectLayer() >= 0);
    for (const Case& c : cases) QVERIFY2(enabled(c.menu) == c.loaded, c.menu);
    while (form->File().Anim().ObjectCount() > 0) form->MenuAction("Object", "Delete")->trigger();
    QCOMPARE(form->File().SelectObject(), -1);
    for (const Case& c : cases) QVERIFY2(enabled(c.menu) == c.noObject, c.menu);
    form->MenuAction("Mode", "AnimationTest mode")->trigger();
    for (const Case& c : cases) QVERIFY2(enabled(c.menu) == c.test, c.menu);
    // Shortcuts follow too, without the menu being opened.
    QVERIFY(!form->MenuAction("Edit", "Undo")->isEnabled());
    QCOMPARE(form->MenuAction("File", "Save")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(form->MenuAction("Layer", "Swap next")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketRight));
    // File > New asks first, then leaves an unnamed rig in edit mode.
    fBoxes.answer = crYes;
    form->MenuAction("File", "New")->trigger();
    QCOMPARE(fBoxes.texts.size(), 1);
    QVERIFY(form->File().Filename().empty());
    QCOMPARE(form->File().PreviewMode(), pmEdit);
    QVERIFY(form->windowTitle().endsWith(QStringLiteral(" : unnamed")));
    fBoxes.answer = crNo;
  }

  void layoutAndRecentListRoundTrip() {
    const QString mine = CopyStartup(fWork->path());
    {
      auto form = MakeForm({mine});
      TPreviewEngine& e = form->Preview().Engine();
      e.Switches.AxisLine = false;
      e.Switches.StopPhysics = true;
      form->Preview().SetFrameIndex(2);
      form->close();
    }
    const QString text = Layout(fSettings->path());
    for (const char* line : {"axisline=false", "stopphysics=true", "frameindex=2", "information=true", "multicore="})
      QVERIFY2(text.contains(QLatin1String(line)), line);
    // The export formats keep to the settings folder too, not the program's.
    QVERIFY(QFile::exists(fSettings->path() + QStringLiteral("/local_exportformat.txt")));
    {
      auto form = MakeForm();
      QVERIFY(!form->Preview().Engine().Switches.AxisLine);
      QVERIFY(form->Preview().Engine().Switches.StopPhysics);
      QCOMPARE(form->Preview().PreviewFrame(), 20);
      // Newest first: the start-up rig opened last, the copy before it.
      const auto& items = form->RecentList().Items();
      QCOMPARE(items.size(), size_t(2));
      QCOMPARE(ToQString(items[0]), StartupRig());
      QCOMPARE(ToQString(items[1]), mine);
      form->close();
    }
    // Values out of range or of the wrong case, and foreign lines kept.
    QFile f(fSettings->path() + QStringLiteral("/local_layout.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("formblendalpha=999\nmulticore=0\naxisline=TRUE\ninspect=\nframeindex=x\nmine=kept\n");
    f.close();
    QFile::remove(mine);
    {
      auto form = MakeForm();
      QCOMPARE(form->WindowAlpha(), 255);
      QCOMPARE(MultiCoreManager()->Count(), 1);
      QVERIFY(!form->Preview().Engine().Switches.AxisLine);
      QVERIFY(form->Preview().Engine().Switches.Inspect);
      QCOMPARE(form->Preview().PreviewFrame(), 60);
      // The rig that is gone left the list.
      QCOMPARE(form->RecentList().Items().size(), size_t(1));
      form->close();
    }
    QVERIFY(Layout(fSettings->path()).contains(QStringLiteral("mine=kept")));
  }

  void closingWithChangesAsks() {
    auto form = MakeForm();
    form->File().AddAnimation(0);
    QVERIFY(form->File().Changed());
    fBoxes.answer = crCancel;
    QVERIFY(!form->close());
    QCOMPARE(fBoxes.buttons, QList<int>{3});
    QVERIFY(form->isVisible());
    fBoxes.answer = crNo;
    QVERIFY(form->close());
    QCOMPARE(fBoxes.texts.size(), 2);
    // Nothing was saved over the start-up rig.
    QVERIFY(fBoxes.texts.front().contains(QStringLiteral("unsaved")));
  }

  void saveAsWritesTheRigAndAsksForNothingMore() {
    auto form = MakeForm();
    form->File().AddAnimation(0);
    const int count = form->File().Anim().AnimationCount();
    const QString target = fWork->path() + QStringLiteral("/saved");
    SetFileDialogHook([&](bool save, const QString&, const QString&) { return save ? target : QString(); });
    QVERIFY(form->SaveProjectAs());
    QVERIFY(!form->File().Changed());
    QCOMPARE(ToQString(form->File().Filename()), target + QStringLiteral(".kinetra"));
    QVERIFY(form->close());
    QVERIFY(fBoxes.texts.isEmpty());
    form.reset();
    auto again = MakeForm({target + QStringLiteral(".kinetra")});
    QCOMPARE(again->File().Anim().AnimationCount(), count);
    // Its skeleton still loads from the start-up folder, through the rebased name.
    QVERIFY(fBoxes.texts.isEmpty());
  }

  void droppedRigOpensOnlyAsFirstFile() {
    const QString mine = CopyStartup(fWork->path());
    QFile other(fWork->path() + QStringLiteral("/notes.txt"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    auto form = MakeForm();
    auto drop = [&](const QStringList& files) {
      auto* mime = new QMimeData;
      QList<QUrl> urls;
      for (const QString& f : files) urls << QUrl::fromLocalFile(f);
      mime->setUrls(urls);
      // As a drag from a file manager arrives: it enters, then it is dropped.
      QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form.get(), &enter);
      QDropEvent ev(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form.get(), &ev);
      delete mime;
    };
    drop({other.fileName(), mine});
    QCOMPARE(ToQString(form->File().Filename()), StartupRig());
    drop({mine, other.fileName()});
    QVERIFY2(fBoxes.texts.isEmpty(), qPrintable(fBoxes.texts.join('|')));
    QCOMPARE(ToQString(form->File().Filename()), mine);
  }

  void damagedRigGivesTheBoxAndKeepsTheDocument() {
    auto form = MakeForm();
    form->File().AddAnimation(0);
    const int count = form->File().Anim().AnimationCount();
    struct Case {
      const char* name;
      QByteArray bytes;
      const char* says;
    };
    const Case cases[] = {{"damaged.kinetra", QByteArray("not a rig at all", 16), "could not be loaded"},
                          {"empty.kinetra", QByteArray(), "could not be loaded"}};
    fBoxes.answer = crNo;  // "save the changes first?" -- no
    for (const Case& c : cases) {
      const QString path = fWork->path() + QLatin1Char('/') + QLatin1String(c.name);
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(c.bytes);
      f.close();
      fBoxes.texts.clear();
      QVERIFY(!form->OpenProjectFile(path));
      QVERIFY2(fBoxes.texts.size() == 2, qPrintable(fBoxes.texts.join('|')));
      QVERIFY2(fBoxes.texts[1].contains(QLatin1String(c.says)) && fBoxes.texts[1].contains(path),
               qPrintable(fBoxes.texts[1]));
      QCOMPARE(ToQString(form->File().Filename()), StartupRig());
      QCOMPARE(form->File().Anim().AnimationCount(), count);
      QVERIFY(form->File().Changed());
    }
    fBoxes.answer = crNo;
    form->close();
  }

  void previewPixelsEqualTheExportedFrame() {
    auto form = MakeForm();
    TPreviewForm& preview = form->Preview();
    TPreviewEngine& e = preview.Engine();
    const int cw = e.CanvasWidth(), ch = e.CanvasHeight();
    if (cw % 4 || ch % 4) QSKIP("the start-up canvas is not a multiple of 4 pixels wide and high");
    FitPaintBoxToCanvas(*form);
    preview.SetPreviewMode(pmTest, true);
    const auto items = e.TestTrackItems();
    QVERIFY(items.size() > 1);
    e.ChangeTestTrack(0, items[1]);
    e.CenterOnCanvas();
    e.PreviewPlayAtTop();
    e.UpdatePreview(0);
    preview.DrawPreview();
    QCOMPARE(preview.Frame().size(), QSize(cw, ch));
    const QImage shown = preview.PaintBox()->grab().toImage().convertToFormat(QImage::Format_RGB32);

    const QString out = fWork->path() + QStringLiteral("/frames");
    QProcess cli;
    cli.setProcessChannelMode(QProcess::ForwardedChannels);
    cli.start(BinFolder() + QStringLiteral("kinetra-cli"),
              {QStringLiteral("export"), StartupRig(), QStringLiteral("--out"), out, QStringLiteral("--format"),
               QStringLiteral("png-rgb"), QStringLiteral("--bg"), QStringLiteral("334455"), QStringLiteral("--track"),
               QStringLiteral("0"), ToQString(items[1]), QStringLiteral("--start"), QStringLiteral("0"),
               QStringLiteral("--end"), QStringLiteral("0"), QStringLiteral("--quiet")});
    QVERIFY(cli.waitForFinished(120000));
    QCOMPARE(cli.exitCode(), 0);
    const QStringList frames = QDir(out).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    QVERIFY(!frames.isEmpty());
    const QImage exported = QImage(out + QLatin1Char('/') + frames.front()).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(exported.size(), QSize(cw, ch));
    // Every pixel the window shows, but the mode line the status text always writes.
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        if (!(y < 20 && x < 160) && shown.pixel(x, y) != exported.pixel(x, y)) ++differing;
    QCOMPARE(differing, 0);
  }

  void changedSkeletonFilesReloadByThemselves() {
    namespace fs = std::filesystem;
    const fs::path character = fs::path(KINETRA_SOURCE_DIR) / "data/startup/character";
    const fs::path dir = fWork->path().toStdString();
    for (const char* f : {"kit.json", "kit.atlas", "kit.png"}) fs::copy_file(character / f, dir / f);
    auto form = MakeForm();
    fBoxes.answer = crYes;
    form->MenuAction("File", "New")->trigger();
    form->File().SetObjectFile(FromUtf8((dir / "kit.json").string()));
    const QString rig = fWork->path() + QStringLiteral("/kit.kinetra");
    SetFileDialogHook([&](bool, const QString&, const QString&) { return rig; });
    QVERIFY(form->SaveProjectAs());
    const int undo = form->File().UndoData().Count();
    const QString before = form->LogMemo()->toPlainText();
    // The animation tool exports the atlas again.
    fs::copy_file(character / "kit.atlas", dir / "kit.atlas", fs::copy_options::overwrite_existing);
    QTRY_VERIFY_WITH_TIMEOUT(form->LogMemo()->toPlainText().size() > before.size() &&
                                 form->LogMemo()->toPlainText().endsWith(QStringLiteral("reload : ") + rig),
                             10000);
    QCOMPARE(form->File().UndoData().Count(), undo);
    QVERIFY(!form->File().Changed());
  }

  void recoveryAfterTheEditorIsKilled() {
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--edit-and-wait"), fSettings->path(), fRecovery->path()});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForReadyRead(120000));
    const QByteArray said = child.readAllStandardOutput();
    QVERIFY2(said.startsWith("ready "), said.constData());
    const int count = said.mid(6).trimmed().toInt();
    child.kill();  // SIGKILL: no close, no clean-up
    QVERIFY(child.waitForFinished());
    fBoxes.answer = crYes;
    auto form = MakeForm();
    QVERIFY2(fBoxes.texts.size() == 1 && fBoxes.texts[0].contains(QStringLiteral("Restore")),
             qPrintable(fBoxes.texts.join('|')));
    QCOMPARE(form->File().Anim().AnimationCount(), count);
    QVERIFY(form->File().Changed());
    QCOMPARE(ToQString(form->File().Filename()), StartupRig());
    // A clean close (without saving) removes the copy; the next start asks nothing.
    fBoxes.answer = crNo;
    QVERIFY(form->close());
    QVERIFY(!form->Recovery().Exists());
  }
};

// The editor the recovery test kills: it edits the start-up rig, waits until
// the recovery copy is on disk, says so and waits to be killed.
static int EditAndWait(int argc, char** argv) {
  QApplication app(argc, argv);
  TEditorHost::SetBoxHook([](TBoxKind, const QString&, int) { return crNo; });
  TMainFormOptions o = TestFormOptions(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  o.recoveryIntervalMs = 100;
  auto* form = new TMainForm(o);
  form->show();
  form->File().AddAnimation(0);
  form->File().AddAnimation(0);
  while (!form->Recovery().Exists()) QTest::qWait(20);
  std::printf("ready %d\n", form->File().Anim().AnimationCount());
  std::fflush(stdout);
  for (;;) QTest::qWait(1000);
}

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--edit-and-wait") return EditAndWait(argc, argv);
  QApplication app(argc, argv);
  EditorTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "editor_test.moc"
