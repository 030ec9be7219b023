// A small rig built from an empty document through the panels only, as a user
// would, saved, and compared byte for byte with the same rig built by the
// command-line script: the window must make exactly the document's calls.
#include "uMainForm.h"
#include "ui_test_support.h"
#include "uPropertyForm.h"
#include "uTimelineForm.h"
#include "uTypeForms.h"

#include "ProjectPaths.h"
#include "uProjectScript.h"
#include "uUtf.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

QString BinFolder() { return ToQString(ProjectPaths::ProgramFolder()); }

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Picks `code` in the next modal type chooser and presses OK.
void Choose(int code) {
  QTimer::singleShot(0, [code] {
    auto* form = dynamic_cast<TTypeChooserForm*>(QApplication::activeModalWidget());
    QVERIFY(form);
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // On the round mark: the button reaches further than its caption does.
    QRadioButton* b = form->Choice(code);
    QTest::mouseClick(b, Qt::LeftButton, {}, {6, b->height() / 2});
    form->accept();
  });
}

}  // namespace

class EndToEndTest : public QObject, TWindowTest {
  Q_OBJECT

 private:
  // Alt held after the press moves the key between its neighbours; without it the key slides.
  void Drag(QPoint from, int frames, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QPoint to = from + QPoint(T().FrameToX(frames) - T().FrameToX(0), 0);
    Mouse(Paint(), QEvent::MouseButtonPress, from);
    Mouse(Paint(), QEvent::MouseMove, (from + to) / 2, mods);
    Mouse(Paint(), QEvent::MouseMove, to, mods);
    Mouse(Paint(), QEvent::MouseButtonRelease, to, mods);
  }
  void AddKey(int row, int frame) {
    Click(FramePoint(row, frame));
    Menu("Key", "Add");
  }
  // The frames of a layer of the selected object in the selected animation.
  std::vector<int> Frames(int layer) {
    std::vector<int> r;
    const TKinetraLayer& l = F().CurrentObject()->Layer(layer);
    for (int k = 0; k < l.KeyCount(); ++k) r.push_back(l.Key(k).Frame);
    return r;
  }
  void Pick(const char* combo, int index) {
    auto* c = Child<QComboBox>(combo);
    c->setCurrentIndex(index);
    Q_EMIT c->activated(index);
  }

 private Q_SLOTS:
  void cleanup() {
    fForm.reset();
    TEditorHost::SetBoxHook({});
    SetFileDialogHook({});
  }

  void panelsAndScriptWriteTheSameRig() {
    FreshCase(crYes);
    OpenForm({1100, 800}, NoRig(), true);
    if (QTest::currentTestFailed()) return;

    Menu("File", "New");  // its question is answered yes
    fBoxes.clear();
    // A null object after the first, given a transform layer and an event layer below it.
    Choose(anoNull);
    Menu("Object", "Add");
    Pick("ObjectSelectCombo", 1);
    Choose(anlTransform);
    Menu("Layer", "Add");
    Click(FramePoint(0, 0));
    Choose(anlEvent);
    Menu("Layer", "Add");
    // Keys on the transform layer, one slid and one moved by dragging.
    AddKey(0, 10);
    AddKey(0, 20);
    Drag(KeyPoint(0, 20), 10);
    Drag(KeyPoint(0, 10), 5, Qt::AltModifier);
    AddKey(1, 5);
    // A second animation from the property panel, moved below the first, given the first's layer.
    QTabWidget* pages = fForm->PropertyForm()->Pages();
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(2).center());
    QCOMPARE(pages->tabText(pages->currentIndex()), QStringLiteral("Animation"));
    Click(KeyPoint(0, 15));  // the transform layer goes to the clipboard
    Menu("Layer", "Copy");
    QTest::mouseClick(Child<QPushButton>("AnimationAddButton"), Qt::LeftButton);
    auto* list = Child<QListWidget>("AnimationList");
    QCOMPARE(list->count(), 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QTest::mouseClick(Child<QPushButton>("AnimationDownButton"), Qt::LeftButton);
    Pick("AnimationsetSelectCombo", 0);
    Click(FramePoint(0, 0));
    Menu("Layer", "Paste");
    QVERIFY2(fBoxes.isEmpty(), qPrintable(fBoxes.join('\n')));
    QCOMPARE(Frames(0), (std::vector<int>{15, 30}));
    QCOMPARE(Frames(1), std::vector<int>{});
    Pick("AnimationsetSelectCombo", 1);
    QCOMPARE(Frames(0), (std::vector<int>{15, 30}));
    QCOMPARE(Frames(1), (std::vector<int>{5}));
    const QByteArray summary = QByteArray::fromStdString(ProjectSummary(fForm->Project())) + '\n';

    QVERIFY(QDir(fWork->path()).mkpath(QStringLiteral("ui")));
    QVERIFY(QDir(fWork->path()).mkpath(QStringLiteral("cli")));
    const QString ui = fWork->path() + QStringLiteral("/ui/rig.kinetra");
    SetFileDialogHook([&](bool save, const QString&, const QString&) { return save ? ui : QString(); });
    Menu("File", "Save as");
    QVERIFY(!F().Changed());

    const QString cli = fWork->path() + QStringLiteral("/cli/rig.kinetra");
    const QString script = fWork->path() + QStringLiteral("/rig.txt");
    QFile s(script);
    QVERIFY(s.open(QIODevice::WriteOnly));
    s.write("new\n"
            "add object 0 null\n"
            "select object 1\n"
            "add layer -1 transform\n"
            "select layer 0\n"
            "add layer 0 event\n"
            "select layer 0\n"
            "add key 10\n"
            "add key 20\n"
            "slide keys 10\n"
            "select key 0\n"
            "move keys 5\n"
            "select layer 1\n"
            "add key 5\n"
            "select layer 0\n"
            "select key 0\n"
            "copy layer\n"
            "add animation 0\n"
            "select animation 0\n"
            "swap animation 0 1\n"
            "select animation 1\n"
            "select animation 0\n"
            "select layer 0\n"
            "paste layer\n"
            "select animation 1\n"
            "print\n"
            "save " +
            cli.toUtf8() + "\n");
    s.close();
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(BinFolder() + QStringLiteral("kinetra-cli"),
              {QStringLiteral("project"), QStringLiteral("script"), BinFolder() + QStringLiteral("startup/startup.kinetra"),
               script});
    QVERIFY(run.waitForFinished(300000));
    QCOMPARE(run.exitCode(), 0);
    // The same selection and the same undo steps on both sides.
    QCOMPARE(run.readAllStandardOutput(), summary);

    for (const QString& suffix : {QString(), QStringLiteral(".preset.txt")}) {
      const QByteArray a = Bytes(ui + suffix), b = Bytes(cli + suffix);
      QVERIFY2(!a.isEmpty(), qPrintable(ui + suffix));
      QVERIFY2(a == b, qPrintable(cli + suffix));
    }
  }
};

QTEST_MAIN(EndToEndTest)
#include "end_to_end_test.moc"
