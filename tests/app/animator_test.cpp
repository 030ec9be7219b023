// The animator's shortcuts on the offscreen platform, driven as a user would:
// a rig made around a skeleton in one step (menu, command line, drop), the
// playback keys and fitting the canvas into the view.
#include "uLiveInputLink.h"
#include "uMainForm.h"
#include "ui_test_support.h"
#include "uPreviewForm.h"
#include "uProjectInstance.h"
#include "uSpineObject.h"
#include "uTimelineForm.h"
#include "uPropertyForm.h"
#include "uTypeForms.h"

#include "ProjectPaths.h"
#include "uUtf.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QInputDialog>
#include <QUdpSocket>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QString BinFolder() { return ToQString(ProjectPaths::ProgramFolder()); }

// The start-up character's export in a folder of its own, the skeleton named
// "hero.json" so that only the folder's one atlas ("kit.atlas") can be found.
QString CopyCharacter(const QString& dir) {
  QDir().mkpath(dir);
  const QString from = BinFolder() + QStringLiteral("startup/character/");
  for (const char* f : {"kit.atlas", "kit.png"}) QFile::copy(from + QLatin1String(f), dir + QLatin1Char('/') + QLatin1String(f));
  QFile::copy(from + QStringLiteral("kit.json"), dir + QStringLiteral("/hero.json"));
  return dir + QStringLiteral("/hero.json");
}

}  // namespace

class AnimatorTest : public QObject, TWindowTest {
  Q_OBJECT

 private:
  std::unique_ptr<TMainForm> MakeForm(QStringList args = {}) {
    auto form = ShowForm({1000, 700}, std::move(args));
    QTest::qWait(0);
    form->MainTimerTick();
    return form;
  }

  static void Drop(TMainForm& form, const QString& file) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QDropEvent ev(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &ev);
  }

  // The rig made around hero.json: one loaded Spine object, one looping
  // animation per skeleton animation played at full weight, a canvas around
  // the skeleton's bounds, unsaved, its history starting here, seen whole.
  static void CheckHeroRig(TMainForm& form, const QString& rigname) {
    TProjectFile& f = form.File();
    TKinetra& rig = f.Anim();
    QCOMPARE(ToQString(f.Filename()), rigname);
    QVERIFY(f.Changed());
    QCOMPARE(f.UndoData()._Index(), 0);
    QCOMPARE(rig.ObjectCount(), 1);
    auto* spine = dynamic_cast<TProjectInstanceSpine*>(f.GetObjectInstance(0));
    QVERIFY(spine && spine->Spine()->Loaded());
    QVERIFY2(spine->UsedFiles().back().ends_with(u"/kit.atlas"), qPrintable(ToQString(spine->UsedFiles().back())));
    const char* names[] = {"idle", "blink", "wave", "look", "walk@up", "walk@right", "walk@down", "walk@left"};
    QCOMPARE(rig.AnimationCount(), 8);
    for (int i = 0; i < 8; ++i) {
      const TKinetraAnimation& a = rig.Animation(i);
      QCOMPARE(ToQString(a.Name), QLatin1String(names[i]));
      QVERIFY(a.LoopEnable && a.LoopEndFrame() > 0);
      const auto& key = dynamic_cast<const TKinetraAnimBlend4Key&>(a.Object(0).Layer(1).Key(0));
      QCOMPARE(ToQString(key.Animation), QLatin1String(names[i]));
      QVERIFY(key.AnimationLoop);
      QCOMPARE(key.BlendAlphaY, 1.0f);
    }
    // The skeleton spans x -122..158, y -10..442.
    QVERIFY(rig.Offset.x < -122 && rig.Offset.x + rig.Size.x > 158);
    QVERIFY(rig.Offset.y < -10 && rig.Offset.y + rig.Size.y > 442);
    QCOMPARE(f.PreviewMode(), pmEdit);
    QCOMPARE(f.SelectAnimation(), 0);
    // The first frame after opening fits the canvas into the view.
    form.MainTimerTick();
    const TPreviewEngine& e = form.Preview().Engine();
    const QSize view = form.Preview().PaintBox()->size();
    QVERIFY2(rig.Size.y * e.Zoom() / 100.0 <= view.height(), qPrintable(QString::number(e.Zoom())));
    QVERIFY(e.Zoom() <= 100);
  }

 private Q_SLOTS:
  void init() { FreshCase(crCancel); }

  void newRigFromTheMenuAndTheCommandLine() {
    const QString hero = CopyCharacter(fWork->path() + QStringLiteral("/hero"));
    const QString rig = fWork->path() + QStringLiteral("/hero/hero.kinetra");
    {
      auto form = MakeForm();
      SetFileDialogHook([&](bool save, const QString&, const QString&) { return save ? QString() : hero; });
      TriggerMenu(*form, "File", "New from Spine skeleton...");
      QVERIFY2(fBoxes.isEmpty(), qPrintable(fBoxes.join('|')));
      CheckHeroRig(*form, rig);
      // Saved where it was named, it reopens as it was made.
      TriggerMenu(*form, "File", "Save");
      QVERIFY(QFileInfo::exists(rig));
    }
    // A rig of that name exists now: the next one takes a free name and leaves it alone.
    const QByteArray saved = [&] { QFile f(rig); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    auto form = MakeForm({hero});
    CheckHeroRig(*form, fWork->path() + QStringLiteral("/hero/hero-2.kinetra"));
    QFile f(rig);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), saved);
  }

  void droppedSkeletonMakesARigOrReplacesTheObjectsSkeleton() {
    const QString hero = CopyCharacter(fWork->path() + QStringLiteral("/hero"));
    auto form = MakeForm();
    TProjectFile& f = form->File();
    const std::u16string startup = f.Filename();
    const int animations = f.Anim().AnimationCount();
    // The start-up rig's selected object shows a skeleton: asked first; Cancel keeps everything.
    Drop(*form, hero);
    QCOMPARE(fBoxes.size(), 1);
    QCOMPARE(f.Filename(), startup);
    // Yes: that object takes the skeleton, the rig stays, one undo step.
    fAnswer = crYes;
    const int undo = f.UndoData()._Index();
    Drop(*form, hero);
    QCOMPARE(f.Filename(), startup);
    QCOMPARE(f.Anim().AnimationCount(), animations);
    QCOMPARE(ToQString(static_cast<TKinetraSpineObject&>(f.Anim().Object(f.SelectObject())).SpineFilename),
             ToQString(f.GetRelativeFilename(FromQString(hero))));
    QCOMPARE(f.UndoData()._Index(), undo + 1);
    // No: a new rig around it (the changed start-up rig is given up when asked, here with No).
    fAnswer = crNo;
    Drop(*form, hero);
    CheckHeroRig(*form, fWork->path() + QStringLiteral("/hero/hero.kinetra"));
    // A skeleton that does not read: the reason in a box naming the file, the rig kept.
    QFile bad(fWork->path() + QStringLiteral("/hero/broken.json"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("{\"skeleton\": {\"spine\": \"3.8.99\"}, \"bones\": [");
    bad.close();
    fBoxes.clear();
    fAnswer = crCancel;
    f.SetChanged(false);
    SetFileDialogHook([&](bool, const QString&, const QString&) { return bad.fileName(); });
    TriggerMenu(*form, "File", "New from Spine skeleton...");
    QCOMPARE(fBoxes.size(), 1);
    QVERIFY2(fBoxes.front().contains(bad.fileName()), qPrintable(fBoxes.front()));
    QCOMPARE(ToQString(f.Filename()), fWork->path() + QStringLiteral("/hero/hero.kinetra"));
    QCOMPARE(f.Anim().AnimationCount(), 8);
  }

  // The keys as typed into the window; in a text field they stay there.
  void playbackKeysMoveTheFrameCursor() {
    auto form = MakeForm();
    TProjectFile& f = form->File();
    // "stroll" walks by keys on its move layer.
    int stroll = -1;
    for (int i = 0; i < f.Anim().AnimationCount(); ++i)
      if (f.Anim().Animation(i).Name == u"stroll") stroll = i;
    QVERIFY(stroll >= 0);
    f.SetSelectAnimation(stroll);
    int move = -1;
    for (int l = 0; l < f.Anim().Object(0).LayerCount(); ++l)
      if (f.Anim().Object(0).Layer(l).Name == u"move") move = l;
    f.SetSelectObject(0);
    f.SetSelectLayer(move);
    form->UpdateGUI(false);
    std::vector<int> keys;
    for (const auto& k : f.CurrentLayer()->KeyList()) keys.push_back(int(k->Frame));
    QVERIFY(keys.size() >= 3);
    const TKinetraAnimation& a = *f.CurrentAnimation();
    struct Step {
      int key;
      Qt::KeyboardModifiers mods;
      int frame;
    };
    const Step steps[] = {{Qt::Key_Right, Qt::NoModifier, 1},
                          {Qt::Key_Right, Qt::ShiftModifier, 11},
                          {Qt::Key_Left, Qt::NoModifier, 10},
                          {Qt::Key_End, Qt::NoModifier, a.LoopEnable ? a.LoopEndFrame() : keys.back()},
                          {Qt::Key_Home, Qt::NoModifier, a.LoopEnable ? a.LoopBeginFrame() : 0},
                          {Qt::Key_Period, Qt::NoModifier, keys[1]},
                          {Qt::Key_Period, Qt::NoModifier, keys[2]},
                          {Qt::Key_Comma, Qt::NoModifier, keys[1]},
                          {Qt::Key_Left, Qt::ShiftModifier, std::max(keys[1] - 10, 0)}};
    form->Preview().setFocus();
    for (const Step& s : steps) {
      QTest::keyClick(form.get(), Qt::Key(s.key), s.mods);
      QCOMPARE(f.SelectFrame(), s.frame);
    }
    // The ruler labels the cursor's frame.
    TTimelineForm& t = form->Timeline();
    t.DrawTimeline();
    const int x = t.FrameToX(f.SelectFrame());
    QCOMPARE(t.Buffer().pixelColor(x + 4, 3), QColor(255, 255, 68));
    QCOMPARE(t.Buffer().pixelColor(x + 30, 3), QColor(51, 51, 51));
    // The edit track follows the cursor.
    QCOMPARE(f.AnimState().Track(TPreviewEngine::EditTrackIndex)->PlayFrame, double(f.SelectFrame()));
    // Typed into a name field, the arrows move its text cursor, not the frame.
    auto* field = form->findChild<QLineEdit*>();
    QVERIFY(field);
    field->setFocus();
    const int before = f.SelectFrame();
    QTest::keyClick(field, Qt::Key_Right);
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_F);
    QCOMPARE(f.SelectFrame(), before);
  }

  void layerAddSelectsTheNewLayer() {
    auto form = MakeForm();
    TProjectFile& f = form->File();
    f.SetSelectObject(0);
    f.SetSelectLayer(1);
    form->UpdateGUI(false);
    const int count = f.CurrentObject()->LayerCount();
    QTimer::singleShot(0, [] {
      auto* chooser = dynamic_cast<TTypeChooserForm*>(QApplication::activeModalWidget());
      QVERIFY(chooser);
      chooser->Choice(anlEvent)->setChecked(true);
      chooser->accept();
    });
    TriggerMenu(*form, "Layer", "Add");
    QCOMPARE(f.CurrentObject()->LayerCount(), count + 1);
    QCOMPARE(f.SelectLayer(), 2);
    QCOMPARE(f.CurrentLayer()->GetLayerType(), anlEvent);
  }

  void choosingATestTrackPlaysIt() {
    auto form = MakeForm();
    TPreviewEngine& e = form->Preview().Engine();
    TriggerMenu(*form, "Mode", "AnimationTest mode");
    e.PreviewPause();
    QVERIFY(!e.IsPlay());
    auto* combo = form->findChild<QComboBox*>(QStringLiteral("TrackCombo0"));
    QVERIFY(combo);
    // As picked from the list: it fills when it opens.
    combo->showPopup();
    QVERIFY(combo->findText(QStringLiteral("wave")) > 0);
    combo->setCurrentIndex(combo->findText(QStringLiteral("wave")));
    combo->hidePopup();
    QVERIFY(e.IsPlay());
    QVERIFY(form->File().AnimState().Track(0));
  }

  // A skeleton that would not load leaves its error in the hint line until it loads.
  void aLoadErrorLeavesTheHintLineOnceFixed() {
    const QString hero = CopyCharacter(fWork->path() + QStringLiteral("/hero"));
    auto form = MakeForm();
    auto* hint = form->findChild<QLabel*>(QStringLiteral("HintLabel"));
    form->PropertyForm()->SetPage(QStringLiteral("Object"));
    const auto browse = [&](const QString& file) {
      SetFileDialogHook([file](bool, const QString&, const QString&) { return file; });
      QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("SpineBrowseButton")), Qt::LeftButton);
    };
    browse(fWork->path() + QStringLiteral("/nowhere/hero.json"));
    QVERIFY2(hint->text().startsWith(QStringLiteral("error : ")), qPrintable(hint->text()));
    const QString stale = hint->text();
    // Another action that still leaves the file missing keeps it.
    form->UpdateGUI(false);
    QCOMPARE(hint->text(), stale);
    browse(hero);
    QCOMPARE(hint->text(), QString());
  }

  // Packets to the port set in the Preview menu move the inputs in test mode;
  // malformed ones and ones from another address are counted and change nothing.
  void liveInputLinkMovesTheInputs() {
    auto form = MakeForm();
    TLiveInputLink& link = form->LiveInput();
    QVERIFY(!link.Running());
    int port = 0;
    {
      QUdpSocket probe;
      QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
      port = probe.localPort();
    }
    QTimer::singleShot(0, [port] {
      auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      dialog->setIntValue(port);
      dialog->accept();
    });
    TriggerMenu(*form, "Preview", "Live input port...");
    QCOMPARE(link.Port(), port);
    QVERIFY(!link.Running());
    TriggerMenu(*form, "Preview", "Live input link");
    QVERIFY(link.Running());
    TriggerMenu(*form, "Mode", "AnimationTest mode");

    TProjectFile& f = form->File();
    TProjectInstance& kit = *f.GetObjectInstance(0);
    const std::string name = ToUtf8(f.Anim().Object(0).Name);
    const auto send = [&](const std::string& bytes, const QHostAddress& from = QHostAddress::LocalHost) {
      QUdpSocket out;
      QVERIFY(out.bind(from, 0));
      QCOMPARE(out.writeDatagram(bytes.data(), qint64(bytes.size()), QHostAddress::LocalHost, quint16(port)),
               qint64(bytes.size()));
    };
    const auto counted = [&] {
      const TOscInputCounts& c = link.Counts();
      return c.Applied + c.Dropped + c.Foreign;
    };
    send(EncodeOscInput(name, 1, 0.25f, -0.5f));
    send(std::string("\0\0\0\0 not osc"));
    send(EncodeOscInput("nobody", 1, 0.9f, 0.9f));
    // Another address of the loopback network is not 127.0.0.1.
    send(EncodeOscInput(name, 2, 0.75f, 0.75f), QHostAddress(QStringLiteral("127.0.0.2")));
    QTRY_COMPARE(counted(), 4);
    QCOMPARE(link.Counts().Applied, 1);
    QCOMPARE(link.Counts().Dropped, 2);
    QCOMPARE(link.Counts().Foreign, 1);
    QCOMPARE(kit.InputX[1], 0.25f);
    QCOMPARE(kit.InputY[1], -0.5f);
    QCOMPARE(kit.InputX[2], 0.0f);
    // The preview's runtime takes the values on its next frame.
    form->Preview().Engine().UpdatePreview(0);
    QCOMPARE(f.GetObjectInputIndex(0, 2), 0.25f);
    QCOMPARE(f.GetObjectInputIndex(0, 3), -0.5f);
    // Off again: nothing listens.
    TriggerMenu(*form, "Preview", "Live input link");
    QVERIFY(!link.Running());
  }

  void fitCanvasShowsTheWholeCanvas() {
    auto form = MakeForm();
    TPreviewEngine& e = form->Preview().Engine();
    const TKinetra& rig = form->File().Anim();
    const QSize view = form->Preview().PaintBox()->size();
    for (int key : {int(Qt::Key_F), int(Qt::CTRL | Qt::Key_0)}) {
      e.SetZoom(800);
      e.SetCam(123, 45);
      form->Preview().setFocus();
      QTest::keySequence(form.get(), QKeySequence(key));
      QVERIFY2(rig.Size.x * e.Zoom() / 100.0 <= view.width() && rig.Size.y * e.Zoom() / 100.0 <= view.height(),
               qPrintable(QString::number(e.Zoom())));
      // Not smaller than it must be: one step more would cut it.
      QVERIFY(rig.Size.x * (e.Zoom() + 12) / 100.0 > view.width() || rig.Size.y * (e.Zoom() + 12) / 100.0 > view.height());
      e.CenterOnCanvas();
      const int cx = e.CamX(), cy = e.CamY();
      QTest::keySequence(form.get(), QKeySequence(key));
      QCOMPARE(e.CamX(), cx);
      QCOMPARE(e.CamY(), cy);
    }
    // Fitting while playing goes on playing.
    e.PreviewPlay();
    QTest::keyClick(form.get(), Qt::Key_F);
    QVERIFY(e.IsPlay());
  }
};

QTEST_MAIN(AnimatorTest)
#include "animator_test.moc"
