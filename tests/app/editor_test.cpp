// The editor window on the offscreen platform: start-up, menus, settings and
// recent files, rig files opened, dropped, damaged and saved, the question on
// close, the preview's pixels against kinetra-cli export, the recovery copies
// of killed editors, keys in fields, window places, the file manager, and
// skeletons whose atlas is named otherwise or missing.
#include "uMainForm.h"
#include "ui_test_support.h"
#include "uExportProcessForm.h"
#include "uInputValueForm.h"
#include "uPreviewForm.h"
#include "uWindowPlacement.h"

#include "ProjectPaths.h"
#include "uMultiCore.h"
#include "uProjectInstance.h"
#include "uSpineObject.h"
#include "uUtf.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

// The folder name already ends in a separator; callers append a file name directly.
QString BinFolder() { return ToQString(ProjectPaths::ProgramFolder()); }
QString StartupRig() { return BinFolder() + QStringLiteral("startup/startup.kinetra"); }

// A copy of the start-up rig and its character in `dir`, as a user's own project.
QString CopyStartup(const QString& dir, const QString& name = QStringLiteral("mine.kinetra")) {
  namespace fs = std::filesystem;
  // Copying a directory onto an existing one puts its contents straight into `dir`, so the rig
  // lands beside the character files it came with, not in a subfolder.
  fs::copy(fs::path(StartupRig().toStdString()).parent_path(), dir.toStdString(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const QString path = dir + QLatin1Char('/') + name;
  if (name != QStringLiteral("startup.kinetra")) QFile::rename(dir + QStringLiteral("/startup.kinetra"), path);
  return path;
}

// The desktop's file manager on a test's own session bus: it notes what it was asked to show.
class TFakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  QStringList shown;

 public Q_SLOTS:
  void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};

}  // namespace

class EditorTest : public QObject, TWindowTest {
  Q_OBJECT

 private:
  std::unique_ptr<TMainForm> MakeForm(QStringList args = {}) { return ShowForm({900, 600}, std::move(args)); }

  // Reads the layout file as the editor writes it: two leading bytes, then UTF-16 units. A file of
  // 10 bytes gives (10 - 2) / 2 = 4 units. Returns an empty string if the file can't be opened.
  static QString Layout(const QString& settings) {
    QFile f(settings + QStringLiteral("/local_layout.txt"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData() + 2), (b.size() - 2) / 2);
  }

 private Q_SLOTS:
  void init() { FreshCase(crCancel); }

  void startupOpensTheStartupRig() {
    auto form = MakeForm();
    QCOMPARE(ToQString(form->File().Filename()), StartupRig());
    QVERIFY(form->File().Anim().ObjectCount() > 0);
    QVERIFY(form->windowTitle().endsWith(QStringLiteral(" : ") + StartupRig() + QStringLiteral("[*]")));
    QVERIFY(form->windowTitle().startsWith(QStringLiteral("SpineKinetra 0.8.0(rev:456,latest:42,")));
    QVERIFY(!form->isWindowModified());
    QVERIFY(form->LogMemo()->toPlainText().startsWith(QStringLiteral("SpineKinetra\nversion : 0.8.0\nrevision : 456\n")));
    // Both Spine versions the runtime reads, in the banner and the title.
    QVERIFY(form->LogMemo()->toPlainText().contains(QStringLiteral("\nspine version : 3.7, 3.8, 4.0, 4.1, 4.2")));
    QVERIFY(form->windowTitle().contains(QStringLiteral(",Spine:3.7/3.8/4.0/4.1/4.2")));
    QVERIFY2(fBoxes.isEmpty(), qPrintable(fBoxes.join('\n')));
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
    QVERIFY(fBoxes.isEmpty());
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
    fAnswer = crYes;
    form->MenuAction("File", "New")->trigger();
    QCOMPARE(fBoxes.size(), 1);
    QVERIFY(form->File().Filename().empty());
    QCOMPARE(form->File().PreviewMode(), pmEdit);
    QVERIFY(form->windowTitle().endsWith(QStringLiteral(" : unnamed[*]")));
    fAnswer = crNo;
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
    fAnswer = crCancel;
    QVERIFY(!form->close());
    QCOMPARE(fBoxButtons, QList<int>{3});
    QVERIFY(form->isVisible());
    fAnswer = crNo;
    QVERIFY(form->close());
    QCOMPARE(fBoxes.size(), 2);
    // Nothing was saved over the start-up rig.
    QVERIFY(fBoxes.front().contains(QStringLiteral("unsaved")));
  }

  void saveAsWritesTheRigAndAsksForNothingMore() {
    auto form = MakeForm();
    form->File().AddAnimation(0);
    const int count = form->File().Anim().AnimationCount();
    const QString target = fWork->path() + QStringLiteral("/saved");
    // The title shows the unsaved change until the save.
    QTRY_VERIFY(form->isWindowModified());
    SetFileDialogHook([&](bool save, const QString&, const QString&) { return save ? target : QString(); });
    QVERIFY(form->SaveProjectAs());
    QVERIFY(!form->File().Changed());
    QVERIFY(!form->isWindowModified());
    QCOMPARE(ToQString(form->File().Filename()), target + QStringLiteral(".kinetra"));
    QVERIFY(form->close());
    QVERIFY(fBoxes.isEmpty());
    form.reset();
    auto again = MakeForm({target + QStringLiteral(".kinetra")});
    QCOMPARE(again->File().Anim().AnimationCount(), count);
    // Its skeleton still loads from the start-up folder, through the rebased name.
    QVERIFY(fBoxes.isEmpty());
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
    QVERIFY2(fBoxes.isEmpty(), qPrintable(fBoxes.join('|')));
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
    fAnswer = crNo;  // "save the changes first?" -- no
    for (const Case& c : cases) {
      const QString path = fWork->path() + QLatin1Char('/') + QLatin1String(c.name);
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(c.bytes);
      f.close();
      fBoxes.clear();
      QVERIFY(!form->OpenProjectFile(path));
      QVERIFY2(fBoxes.size() == 2, qPrintable(fBoxes.join('|')));
      QVERIFY2(fBoxes[1].contains(QLatin1String(c.says)) && fBoxes[1].contains(path),
               qPrintable(fBoxes[1]));
      QCOMPARE(ToQString(form->File().Filename()), StartupRig());
      QCOMPARE(form->File().Anim().AnimationCount(), count);
      QVERIFY(form->File().Changed());
    }
    fAnswer = crNo;
    form->close();
  }

  void previewPixelsEqualTheExportedFrame() {
    auto form = MakeForm();
    TPreviewForm& preview = form->Preview();
    TPreviewEngine& e = preview.Engine();
    const QSize canvas = FitPaintBoxToStartupCanvas(*form);
    if (canvas.isEmpty()) QSKIP("the start-up canvas is not a multiple of 4 pixels wide and high");
    const std::u16string animation = PlayFirstAnimationOnTestTrack(*form);
    QVERIFY(!animation.empty());
    e.UpdatePreview(0);
    preview.DrawPreview();
    QCOMPARE(preview.Frame().size(), canvas);
    const QImage shown = preview.PaintBox()->grab().toImage().convertToFormat(QImage::Format_RGB32);

    const QString out = fWork->path() + QStringLiteral("/frames");
    QProcess cli;
    cli.setProcessChannelMode(QProcess::ForwardedChannels);
    cli.start(BinFolder() + QStringLiteral("kinetra-cli"),
              {QStringLiteral("export"), StartupRig(), QStringLiteral("--out"), out, QStringLiteral("--format"),
               QStringLiteral("png-rgb"), QStringLiteral("--bg"), QStringLiteral("334455"), QStringLiteral("--track"),
               QStringLiteral("0"), ToQString(animation), QStringLiteral("--start"), QStringLiteral("0"),
               QStringLiteral("--end"), QStringLiteral("0"), QStringLiteral("--quiet")});
    QVERIFY(cli.waitForFinished(120000));
    QCOMPARE(cli.exitCode(), 0);
    const QStringList frames = QDir(out).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    QVERIFY(!frames.isEmpty());
    const QImage exported = QImage(out + QLatin1Char('/') + frames.front()).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(exported.size(), canvas);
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
    fAnswer = crYes;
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

  // Windows come back where they were, a stored place off every screen is
  // corrected, and the input value window first opens beside the main window.
  void windowsStayReachableAndInPlace() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QPoint frameAt;
    {
      auto form = MakeForm();
      form->resize(300, 200);
      form->move(screen.topLeft() + QPoint(20, 30));
      QTest::qWait(0);
      frameAt = form->pos();
      TriggerMenu(*form, "Window", "Input value");
      // The offscreen screen has no room beside the main window: the window keeps off its menu and on the screen.
      const QRect input = form->InputValueForm()->frameGeometry();
      QVERIFY(screen.contains(input.topLeft()));
      QVERIFY(input.top() >= form->centralWidget()->mapToGlobal(QPoint(0, 0)).y());
      form->InputValueForm()->move(input.topLeft() + QPoint(5, 7));
      form->MainTimerTick();
      form->close();
    }
    // Started again, both windows stand where they stood: no walking by the frame's size.
    for (int start = 0; start < 2; ++start) {
      auto form = MakeForm();
      form->resize(300, 200);
      QTest::qWait(0);
      QCOMPARE(form->pos(), frameAt);
      form->MainTimerTick();
      form->close();
    }
    QVERIFY(Layout(fSettings->path()).contains(QStringLiteral("inputvalueform.left=")));
    // Places no screen shows come back onto the screen, title bar first.
    QFile f(fSettings->path() + QStringLiteral("/local_layout.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("left=-90000\ntop=99999\nwidth=400\nheight=300\ninputvalueform.left=40000\ninputvalueform.top=-500\n");
    f.close();
    auto form = MakeForm();
    form->resize(400, 300);
    QTest::qWait(0);
    QVERIFY(screen.contains(form->frameGeometry().topLeft()));
    TriggerMenu(*form, "Window", "Input value");
    QVERIFY(screen.contains(form->InputValueForm()->frameGeometry().topLeft()));
  }

  void placesOnTheScreens() {
    const QList<QRect> one{QRect(0, 0, 1920, 1080)};
    const QList<QRect> two{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct Case {
      const char* name;
      QRect frame;
      QList<QRect> screens;
      QPoint expected;
    };
    const Case onScreen[] = {
        {"on the screen stays", QRect(100, 50, 800, 600), one, QPoint(100, 50)},
        {"walked above the top", QRect(100, -140, 800, 600), one, QPoint(100, 0)},
        {"far left and below", QRect(-90000, 99999, 800, 600), one, QPoint(0, 480)},
        {"on the second screen stays", QRect(2000, 10, 800, 600), two, QPoint(2000, 10)},
        {"right of the second screen", QRect(5000, 10, 800, 600), two, QPoint(2400, 10)},
        {"bigger than the screen, off it", QRect(-3000, 50, 2500, 1500), one, QPoint(0, 0)},
    };
    for (const Case& c : onScreen) QVERIFY2(OnScreenPosition(c.frame, c.screens) == c.expected, c.name);
    const QRect screen(0, 0, 1920, 1080);
    const QSize input(753, 580);
    const Case beside[] = {
        {"room on the right", QRect(10, 20, 1100, 700), {}, QPoint(1110, 20)},
        {"room on the left", QRect(800, 20, 1100, 700), {}, QPoint(47, 20)},
        {"no room: the right edge under the menu", QRect(100, 20, 1264, 760), {}, QPoint(1167, 70)},
    };
    for (const Case& c : beside) QVERIFY2(BesidePosition(c.frame, input, screen, 70) == c.expected, c.name);
  }

  // At the default size every field of the property pages is there to see, or the page scrolls to it;
  // switching to test mode leaves the window's size alone.
  void propertyPagesFitAndTestModeKeepsTheSize() {
    TMainFormOptions o = TestFormOptions(fSettings->path(), fRecovery->path());
    TMainForm form(o);
    form.show();
    QTest::qWait(0);
    auto* pages = form.findChild<QTabWidget*>(QStringLiteral("PageControl"));
    QVERIFY(pages);
    QStringList hidden;
    for (int i = 0; i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      if (pages->tabText(i) == QStringLiteral("Key")) form.SetPanel(QStringLiteral("key"));
      QTest::qWait(0);
      auto* area = qobject_cast<QScrollArea*>(pages->widget(i));
      QVERIFY(area);
      const bool scrolls = area->horizontalScrollBar()->isVisible();
      for (QWidget* w : area->widget()->findChildren<QWidget*>()) {
        const bool field = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QPushButton*>(w);
        if (!w->isVisible() || !field) continue;
        if (qobject_cast<QComboBox*>(w->parentWidget())) continue;
        const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        if (r.width() < 16 || (!scrolls && r.right() >= area->viewport()->width()))
          hidden << pages->tabText(i) + QLatin1Char('.') + w->objectName() +
                        QStringLiteral("@%1+%2").arg(r.x()).arg(r.width());
      }
    }
    QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(' ')));
    const QSize size = form.size();
    TriggerMenu(form, "Mode", "Switch mode");
    QTest::qWait(0);
    QCOMPARE(form.File().PreviewMode(), pmTest);
    QCOMPARE(form.size(), size);
    fAnswer = crNo;
  }

  // Keys typed while a field has the focus: a field keeps what it types, the
  // shortcuts keep Space (in number fields), Ctrl combinations, Alt and F keys.
  void fieldsKeepTypingAndShortcutsStillFire() {
    auto form = MakeForm();
    QVERIFY(Activate(form.get()));
    TProjectFile& f = form->File();
    auto* number = form->findChild<QLineEdit*>(QStringLiteral("CanvasSizeWidthEdit"));
    auto* memo = form->findChild<QPlainTextEdit*>(QStringLiteral("UserMemo"));
    QVERIFY(number && memo);
    TPreviewEngine& e = form->Preview().Engine();
    struct Case {
      const char* name;
      QWidget* field;
      Qt::Key key;
      Qt::KeyboardModifiers mods;
      bool fieldChanges;
      std::function<bool()> shortcutFired;
    };
    const bool playing = e.IsPlay();
    const Case cases[] = {
        {"Space in a number field plays", number, Qt::Key_Space, {}, false, [&] { return e.IsPlay() != playing; }},
        {"Space in a memo types", memo, Qt::Key_Space, {}, true, [&] { return e.IsPlay() != playing; }},
        {"W in a memo types", memo, Qt::Key_W, {}, true, [&] { return e.HandleMode() == hmMove; }},
        {"Ctrl+A selects the layer's keys", number, Qt::Key_A, Qt::ControlModifier, false,
         [&] { return f.MultiKeyCount() == f.CurrentLayer()->KeyCount() + 1; }},
        {"F5 switches the mode", number, Qt::Key_F5, {}, false, [&] { return f.PreviewMode() == pmTest; }},
    };
    for (int i = 0; i < f.CurrentObject()->LayerCount(); ++i)
      if (f.CurrentObject()->Layer(i).KeyCount() > 0) f.SetSelectLayer(i);
    f.SetSelectKey(0);
    QVERIFY(f.CurrentLayer() && f.CurrentLayer()->KeyCount() > 0);
    form->Preview().SetHandleMode(hmSelect);
    for (const Case& c : cases) {
      const QString before = number->text() + QLatin1Char('|') + memo->toPlainText();
      c.field->setFocus();
      if (auto* edit = qobject_cast<QLineEdit*>(c.field)) edit->selectAll();
      QCOMPARE(QApplication::focusWidget(), c.field);
      QVERIFY2(!c.shortcutFired(), c.name);
      QTest::keyClick(c.field, c.key, c.mods);
      const QString after = number->text() + QLatin1Char('|') + memo->toPlainText();
      QVERIFY2((after != before) == c.fieldChanges, qPrintable(QLatin1String(c.name) + QLatin1Char(':') + after));
      QVERIFY2(c.shortcutFired() != c.fieldChanges, c.name);
      // Back to where the next case starts.
      if (e.IsPlay() != playing) e.TogglePlay();
      form->Preview().SetHandleMode(hmSelect);
    }
    // The same rule holds in the input value window.
    TriggerMenu(*form, "Window", "Input value");
    TInputValueForm* input = form->InputValueForm();
    QVERIFY(Activate(input));
    input->InputXEdit->setFocus();
    const QString x = input->InputXEdit->text();
    QTest::keyClick(input->InputXEdit, Qt::Key_Space);
    QVERIFY(e.IsPlay() != playing);
    QCOMPARE(input->InputXEdit->text(), x);
    fAnswer = crNo;
  }

  // Alt+Down walks the layers one by one, also over a layer without keys.
  void layerStepsPassLayersWithoutKeys() {
    auto form = MakeForm();
    QVERIFY(Activate(form.get()));
    TProjectFile& f = form->File();
    f.SetSelectLayer(0);
    f.AddLayer(0, anlTransform);
    const TKinetraObject& o = *f.CurrentObject();
    QVERIFY(o.LayerCount() >= 3);
    QVERIFY(o.Layer(0).KeyCount() == 0 || o.Layer(1).KeyCount() == 0);
    f.SetSelectLayer(0);
    f.SetSelectKey(o.Layer(0).KeyCount() ? 0 : -1);
    form->Preview().setFocus();
    for (int i = 1; i < o.LayerCount(); ++i) {
      QTest::keyClick(&form->Preview(), Qt::Key_Down, Qt::AltModifier);
      QCOMPARE(f.SelectLayer(), i);
    }
    QTest::keyClick(&form->Preview(), Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(f.SelectLayer(), o.LayerCount() - 2);
    fAnswer = crNo;
  }

  // F12 shows the rig selected in the file manager on the session bus; with no
  // file manager there, the rig's folder opens.
  void browseFileDirectorySelectsTheRig() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
      QSKIP("dbus-daemon is not installed (scripts/setup installs it)");
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--print-address")});
    QVERIFY(daemon.waitForStarted() && daemon.waitForReadyRead(10000));
    const QByteArray address = daemon.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QStringList opened;
    SetOpenFolderHook([&](const QString& folder) { opened << folder; });
    auto form = MakeForm();
    const QString rig = ToQString(form->File().Filename());
    TriggerMenu(*form, "File", "Browse file directory");
    QTRY_COMPARE_WITH_TIMEOUT(opened, QStringList{QFileInfo(rig).path() + QLatin1Char('/')}, 10000);

    TFakeFileManager manager;
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("file-manager"));
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    opened.clear();
    TriggerMenu(*form, "File", "Browse file directory");
    QTRY_COMPARE_WITH_TIMEOUT(manager.shown, QStringList{QUrl::fromLocalFile(rig).toString()}, 10000);
    QTest::qWait(50);
    QVERIFY(opened.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    SetOpenFolderHook({});
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    daemon.kill();
    daemon.waitForFinished();
  }

  // Embedding code destroys the window while it is shown; a focused field then
  // loses the focus while the window is taken apart.
  void destroyingTheShownWindowWithAFieldFocused() {
    auto form = MakeForm();
    QVERIFY(Activate(form.get()));
    auto* field = form->findChild<QLineEdit*>(QStringLiteral("CanvasSizeWidthEdit"));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("7"));
    QCOMPARE(QApplication::focusWidget(), field);
    form.reset();
  }

  // A skeleton whose atlas is not named after it: found by the search, missing
  // at open time (one box, the object's row), loaded once it appears, and chosen
  // on the Object page when the folder leaves it open.
  void atlasFilesFoundMissingWatchedAndChosen() {
    namespace fs = std::filesystem;
    const fs::path character = fs::path(KINETRA_SOURCE_DIR) / "data/startup/character";
    const fs::path dir = fWork->path().toStdString();
    fs::copy_file(character / "kit.json", dir / "kit-pro.json");
    fs::copy_file(character / "kit.atlas", dir / "kit.atlas");
    fs::copy_file(character / "kit.png", dir / "kit.png");
    const QString rig = fWork->path() + QStringLiteral("/kit.kinetra");
    auto loaded = [](TMainForm& form) {
      auto* si = dynamic_cast<TProjectInstanceSpine*>(form.File().GetObjectInstance(0));
      return si && si->Spine()->Loaded();
    };
    auto row = [](TMainForm& form) {
      return form.findChild<QListWidget*>(QStringLiteral("ObjectList"))->item(0)->text();
    };
    {
      auto form = MakeForm();
      fAnswer = crYes;
      form->MenuAction("File", "New")->trigger();
      form->File().SetObjectFile(FromUtf8((dir / "kit-pro.json").string()));
      QVERIFY(loaded(*form));
      SetFileDialogHook([&](bool, const QString&, const QString&) { return rig; });
      QVERIFY(form->SaveProjectAs());
      fAnswer = crNo;
      form->close();
    }
    fs::rename(dir / "kit.atlas", dir / "kit.atlas.away");
    ForgetBoxes(crCancel);
    auto form = MakeForm({rig});
    QVERIFY(!loaded(*form));
    // One box names the object and every atlas name tried.
    const QString tried = QStringLiteral("kit-pro.atlas.txt, kit-pro.atlas, kit.atlas.txt, kit.atlas, *.atlas");
    QVERIFY2(fBoxes.size() == 1 && fBoxes[0].contains(tried), qPrintable(fBoxes.join('|')));
    form->SetPanel(QStringLiteral("key"));
    QVERIFY2(row(*form).endsWith(QStringLiteral(" : missing atlas")), qPrintable(row(*form)));
    // The animation tool writes an atlas again, named its own way: it loads by itself.
    fs::rename(dir / "kit.atlas.away", dir / "shared.atlas");
    QTRY_VERIFY_WITH_TIMEOUT(loaded(*form), 10000);
    QVERIFY(!row(*form).contains(QStringLiteral("missing")));

    // Two atlases and none named after the skeleton: the user chooses one.
    fs::copy_file(dir / "shared.atlas", dir / "b.atlas");
    fs::rename(dir / "shared.atlas", dir / "a.atlas");
    TriggerMenu(*form, "Object", "Rebuild");
    QVERIFY(!loaded(*form));
    const int undo = form->File().UndoData().Count();
    SetFileDialogHook([&](bool, const QString&, const QString&) { return fWork->path() + QStringLiteral("/b.atlas"); });
    form->File().SetSelectObject(0);
    form->UpdateGUI(false);
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("SpineAtlasButton")), Qt::LeftButton);
    QVERIFY(loaded(*form));
    QCOMPARE(form->File().UndoData().Count(), undo + 1);
    QVERIFY(form->File().Anim().Object(0).SettingField() == TStringList{u"atlas=b.atlas"});
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("SpineAtlasLabel"))->text(), QStringLiteral("b.atlas"));

    // The skeleton itself gone: the row and the box say so.
    fs::rename(dir / "kit-pro.json", dir / "kit-pro.json.away");
    ForgetBoxes(crCancel);
    TriggerMenu(*form, "Object", "Rebuild");
    QVERIFY2(row(*form).endsWith(QStringLiteral(" : missing skeleton")), qPrintable(row(*form)));
    QVERIFY2(fBoxes.size() == 1 && fBoxes[0].contains(QStringLiteral("kit-pro.json")),
             qPrintable(fBoxes.join('|')));
    fAnswer = crNo;
  }

  // A killed editor: its work is offered at the next start whichever way the
  // editor starts, and without a copy the rig it had open opens again.
  void recoveryAfterTheEditorIsKilled() {
    const QString mine = CopyStartup(fWork->path());
    struct Case {
      const char* name;
      QStringList childArgs;
      int edits;
      QStringList restartArgs;
      bool asks;
      QString opens;
    };
    const Case cases[] = {
        {"no argument", {}, 2, {}, true, StartupRig()},
        {"the rig as argument", {mine}, 2, {mine}, true, mine},
        {"no copy", {mine}, 0, {}, false, mine},
    };
    for (const Case& c : cases) {
      fRecovery = std::make_unique<QTemporaryDir>();
      ForgetBoxes(crCancel);
      const int count = KilledEditor(c.childArgs, c.edits);
      QVERIFY2(count > 0, c.name);
      fAnswer = crYes;
      auto form = MakeForm(c.restartArgs);
      QVERIFY2(fBoxes.size() == (c.asks ? 1 : 0), qPrintable(QLatin1String(c.name) + fBoxes.join('|')));
      if (c.asks) QVERIFY(fBoxes[0].contains(QStringLiteral("Restore")));
      QCOMPARE(ToQString(form->File().Filename()), c.opens);
      QCOMPARE(form->File().Anim().AnimationCount(), count);
      QCOMPARE(form->File().Changed(), c.asks);
      // The restored work has this editor's copy at once; a clean close without saving removes it.
      QCOMPARE(form->Recovery().Exists(), c.asks);
      fAnswer = crNo;
      QVERIFY(form->close());
      QVERIFY(!form->Recovery().Exists());
      form.reset();
      // Nothing is left to offer, and a clean close is no crash: the next start opens the start-up rig.
      ForgetBoxes(crCancel);
      auto again = MakeForm();
      QVERIFY2(fBoxes.isEmpty(), c.name);
      QCOMPARE(ToQString(again->File().Filename()), StartupRig());
    }
  }

  // Each editor writes its own copy soon after an edit settles; closing one
  // never removes another's, and a copy is offered only once its writer is gone.
  void recoveryCopiesBelongToTheirWriter() {
    auto form = MakeForm();
    form->File().AddAnimation(0);
    QTRY_VERIFY_WITH_TIMEOUT(form->Recovery().Exists(), 10000);
    const QString own = QString::fromStdString(form->Recovery().Copy().RigPath());
    QVERIFY2(own.contains(QStringLiteral("startup-%1").arg(QCoreApplication::applicationPid())), qPrintable(own));

    // Another editor, still running, with a modified rig of its own; a process
    // of another program does not keep a copy from being offered.
    QProcess other, stranger;
    QVERIFY(StartEditor(other, {}, 0) > 0);
    stranger.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(stranger.waitForStarted());
    TRecoveryFile theirs(fRecovery->path().toStdString() + "/", int(other.processId()));
    TRecoveryFile stale(fRecovery->path().toStdString() + "/", int(stranger.processId()));
    std::string reason;
    form->File().AddAnimation(0);
    const int theirCount = form->File().Anim().AnimationCount();
    QVERIFY2(theirs.Write(form->File(), reason), reason.c_str());
    QVERIFY(theirs.Copy().RigPath() != form->Recovery().Copy().RigPath());
    QVERIFY(stale.Write(form->File(), reason));
    // Two editors starting at once never both take the same orphan.
    TRecoveryFile first(stale.Folder(), 999991), second(stale.Folder(), 999992);
    QVERIFY(first.Claim(stale.Copy()));
    QVERIFY(!second.Claim(stale.Copy()));
    QVERIFY(first.Exists() && !second.Exists());

    fAnswer = crNo;
    QVERIFY(form->close());
    QVERIFY(!QFileInfo::exists(own));
    QVERIFY(theirs.Exists());
    form.reset();
    // While the other editor runs its copy is not ours to offer; the stale one is, and No removes it.
    ForgetBoxes(crNo);
    MakeForm().reset();
    QCOMPARE(fBoxes.size(), 1);
    QVERIFY(!first.Exists());
    QVERIFY(theirs.Exists());
    stranger.kill();
    stranger.waitForFinished();
    ForgetBoxes(crCancel);
    other.kill();
    QVERIFY(other.waitForFinished());
    fAnswer = crYes;
    auto after = MakeForm();
    QCOMPARE(fBoxes.size(), 1);
    QCOMPARE(after->File().Anim().AnimationCount(), theirCount);
    QVERIFY(!theirs.Exists());
    fAnswer = crNo;
    after->close();
  }

 private:
  // Runs an editor in `child` on `args` that makes `edits` edits and waits for
  // its recovery copy (when it has edits); the animation count it has, -1 on failure.
  int StartEditor(QProcess& child, const QStringList& args, int edits) {
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(QStringList{QStringLiteral("--edit-and-wait"), fSettings->path(), fRecovery->path(),
                                   QString::number(edits)} +
                       args);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    if (!child.waitForStarted() || !child.waitForReadyRead(120000)) return -1;
    const QByteArray said = child.readAllStandardOutput();
    return said.startsWith("ready ") ? said.mid(6).trimmed().toInt() : -1;
  }

  // The same editor, then killed (SIGKILL: no close, no clean-up).
  int KilledEditor(const QStringList& args, int edits) {
    QProcess child;
    const int count = StartEditor(child, args, edits);
    child.kill();
    child.waitForFinished();
    return count;
  }
};

// The editor the recovery test kills: it opens the rig of its command line
// (else the start-up rig), makes the edits it is told, waits until the recovery
// copy is on disk, says so and waits to be killed.
static int EditAndWait(int argc, char** argv) {
  QApplication app(argc, argv);
  TEditorHost::SetBoxHook([](TBoxKind, const QString&, int) { return crNo; });
  TMainFormOptions o = TestFormOptions(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  o.recoverySettleMs = 100;
  for (int i = 5; i < argc; ++i) o.arguments << QString::fromLocal8Bit(argv[i]);
  auto* form = new TMainForm(o);
  form->show();
  const int edits = std::atoi(argv[4]);
  for (int i = 0; i < edits; ++i) form->File().AddAnimation(0);
  while (edits > 0 && !form->Recovery().Exists()) QTest::qWait(20);
  std::printf("ready %d\n", form->File().Anim().AnimationCount());
  std::fflush(stdout);
  for (;;) QTest::qWait(1000);
}

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "--edit-and-wait") return EditAndWait(argc, argv);
  QApplication app(argc, argv);
  EditorTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "editor_test.moc"
