// The Curves tab and the onion skin on the offscreen platform, as a user
// would use them: keys made in the timeline, their position lines shown and
// a key dragged in time and value there (one Edit > Undo takes the drag
// back), Ctrl gathering keys that then move in value together, a press
// away from the keys scrubbing the frame; and the
// ghosts chosen in Display settings showing in the view.
#include "uCurveForm.h"
#include "uMainForm.h"
#include "ui_test_support.h"
#include "uPreviewForm.h"
#include "uProjectEdit.h"
#include "uTimelineForm.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

class CurvesOnionTest : public QObject, TWindowTest {
  Q_OBJECT

 private:
  TCurveForm& C() { return fForm->Curves(); }
  std::vector<int> Frames() {
    std::vector<int> r;
    for (const auto& k : F().CurrentLayer()->KeyList()) r.push_back(k->Frame);
    return r;
  }
  float X(int k) { return static_cast<TKinetraKeyHasTransform&>(*F().GetKeyFromIndex(0, k)).Position.x; }
  QPoint KeyPoint(int k) {
    const TCurveGeometry g = C().Geometry();
    return {g.time.FrameToX(F().GetKeyFromIndex(0, k)->Frame), g.ValueToY(X(k))};
  }
  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* box = C().PaintBox();
    Mouse(box, QEvent::MouseButtonPress, from, mods);
    Mouse(box, QEvent::MouseMove, (from + to) / 2, mods);
    Mouse(box, QEvent::MouseMove, to, mods);
    Mouse(box, QEvent::MouseButtonRelease, to, mods);
  }

  // A new document (one object with a transform layer keyed at 0), or the start-up rig.
  void MakeForm(bool startup) {
    FreshCase(crNo);
    OpenForm({1000, 700}, startup ? QStringList() : NoRig(), false);
  }

 private Q_SLOTS:
  void cleanup() { fForm.reset(); }

  void aKeyIsDraggedInTimeAndValueAsOneUndoStep() {
    MakeForm(false);
    // Keys at 0, 10 and 20 made in the timeline, then moved apart in x.
    for (int frame : {10, 20}) {
      F().SetSelectFrame(frame);
      Menu("Key", "Add");
    }
    {
      TProjectEdit edit(F());
      for (int k = 0; k < 3; ++k)
        static_cast<TKinetraKeyHasTransform*>(edit.Key(0, k))->Position.x = float(k % 2 * 100);
    }
    fForm->UpdateGUI(false);
    auto* tabs = fForm->findChild<QTabWidget*>(QStringLiteral("TimelineControl"));
    QVERIFY(tabs);
    QCOMPARE(tabs->tabText(1), QStringLiteral("Curves"));
    tabs->setCurrentIndex(1);
    QTest::qWait(20);
    QListWidget* list = C().FieldList();
    QCOMPARE(list->count(), 10);
    QCOMPARE(C().Shown(), (std::vector<TCurveField>{cfPositionX, cfPositionY}));
    C().SetShown({cfPositionX});

    const std::vector<uint8_t> before = [&] {
      TMemoryStream ms;
      F().Anim().SaveToBinary(ms, false);
      return ms.Bytes();
    }();
    const QPoint from = KeyPoint(1);
    const TCurveGeometry g = C().Geometry();
    Drag(from, QPoint(g.time.FrameToX(13), from.y() + 30));
    QCOMPARE(Frames(), (std::vector<int>{0, 13, 20}));
    QVERIFY(X(1) < 100);
    QCOMPARE(F().SelectKey(), 1);
    // Far past the neighbour the key stops a frame before it.
    Drag(KeyPoint(1), QPoint(C().PaintBox()->width() - 2, KeyPoint(1).y()));
    QCOMPARE(Frames(), (std::vector<int>{0, 19, 20}));

    Menu("Edit", "Undo");
    QCOMPARE(Frames(), (std::vector<int>{0, 13, 20}));
    Menu("Edit", "Undo");
    TMemoryStream ms;
    F().Anim().SaveToBinary(ms, false);
    QVERIFY(ms.Bytes() == before);

    // Ctrl gathers keys 0 and 2; a drag of one moves both in value alone.
    Drag(KeyPoint(0), KeyPoint(0));
    Mouse(C().PaintBox(), QEvent::MouseButtonPress, KeyPoint(2), Qt::ControlModifier);
    Mouse(C().PaintBox(), QEvent::MouseButtonRelease, KeyPoint(2), Qt::ControlModifier);
    QCOMPARE(F().MultiKeyCount(), 2);
    Drag(KeyPoint(2), KeyPoint(2) - QPoint(0, 40), Qt::ShiftModifier);
    QVERIFY(X(0) > 0);
    QCOMPARE(X(0), X(2));
    QCOMPARE(X(1), 100.0f);
    QCOMPARE(Frames(), (std::vector<int>{0, 10, 20}));

    // Away from the key points a press and a drag move the frame cursor and the preview with it.
    QWidget* box = C().PaintBox();
    const TCurveGeometry now = C().Geometry();
    const QPoint empty(now.time.FrameToX(5), 3);
    Mouse(box, QEvent::MouseButtonPress, empty);
    QCOMPARE(F().SelectFrame(), 5);
    Mouse(box, QEvent::MouseMove, QPoint(now.time.FrameToX(15), 3));
    Mouse(box, QEvent::MouseButtonRelease, QPoint(now.time.FrameToX(15), 3));
    QCOMPARE(F().SelectFrame(), 15);
    QCOMPARE(std::lround(F().AnimState().Track(TPreviewEngine::EditTrackIndex)->PlayFrame), 15L);
    QCOMPARE(Frames(), (std::vector<int>{0, 10, 20}));

    // The picture holds the line's colour, and the selected points' yellow.
    const QImage shot = C().PaintBox()->grab().toImage();
    bool red = false, yellow = false;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        red = red || (c.red() > 200 && c.green() < 110 && c.blue() < 110);
        yellow = yellow || (c == QColor(255, 255, 68));
      }
    QVERIFY(red);
    QVERIFY(yellow);
  }

  void onionSkinIsChosenInDisplaySettings() {
    MakeForm(true);
    TPreviewForm& preview = fForm->Preview();
    TPreviewEngine& e = preview.Engine();
    preview.SetPreviewMode(pmEdit, true);
    e.PreviewSeek(0.5);
    QVERIFY(!e.Switches.Onion.On());
    preview.DrawPreview();
    const QImage plain = preview.Frame().copy();
    const int plainPolygons = e.LastPolygonCount();

    for (const char* name : {"OnionBefore2", "OnionAfter1", "OnionStep5"}) {
      auto* a = preview.findChild<QAction*>(QLatin1String(name));
      QVERIFY2(a, name);
      a->trigger();
    }
    QCOMPARE(e.Switches.Onion.Before, 2);
    QCOMPARE(e.Switches.Onion.After, 1);
    QCOMPARE(e.Switches.Onion.Step, 5);
    preview.DrawPreview();
    QCOMPARE(e.LastPolygonCount(), 4 * plainPolygons);
    QVERIFY(preview.Frame() != plain);

    preview.findChild<QAction*>(QStringLiteral("OnionBefore0"))->trigger();
    preview.findChild<QAction*>(QStringLiteral("OnionAfter0"))->trigger();
    preview.DrawPreview();
    QCOMPARE(preview.Frame(), plain);
  }
};

QTEST_MAIN(CurvesOnionTest)
#include "curves_onion_test.moc"
