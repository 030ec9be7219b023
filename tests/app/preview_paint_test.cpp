// The preview repaints only what changed on the engine's surface and where
// its overlays lay and lie; the window keeps the rest. After every frame the
// window must still show, bit for bit, what a paint of the whole box shows:
// while the start-up rig plays, the view is dragged and zoomed, the mode,
// handle and display settings change (onion skin ghosts included) and the
// box is resized.
#include "uMainForm.h"
#include "ui_test_support.h"
#include "uPreviewForm.h"

#include <QBackingStore>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// The paint box as the window holds it, between paints.
QImage Shown(QWidget* box) {
  QBackingStore* store = box->window()->backingStore();
  QPaintDevice* device = store ? store->paintDevice() : nullptr;
  if (!device || device->devType() != QInternal::Image) return {};
  const QRect r(box->mapTo(box->window(), QPoint(0, 0)), box->size());
  return static_cast<QImage*>(device)->copy(r).convertToFormat(QImage::Format_RGB32);
}

// Adds up the pixels and rectangles of every paint the widget gets.
class TPaintedArea : public QObject {
 public:
  double pixels = 0;
  int rects = 0;
  bool eventFilter(QObject*, QEvent* ev) override {
    if (ev->type() == QEvent::Paint)
      for (const QRect& r : static_cast<QPaintEvent*>(ev)->region()) pixels += double(r.width()) * r.height(), ++rects;
    return false;
  }
};

}  // namespace

class PreviewPaintTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void partialPaintsShowWhatAWholePaintShows_data() {
    QTest::addColumn<bool>("overlays");
    QTest::addColumn<bool>("onion");
    QTest::newRow("overlays on") << true << false;
    QTest::newRow("overlays off") << false << false;
    QTest::newRow("onion skin on") << true << true;
  }

  void partialPaintsShowWhatAWholePaintShows() {
    QFETCH(bool, overlays);
    QFETCH(bool, onion);
    QTemporaryDir settings, recovery;
    TMainFormOptions o = TestFormOptions(settings.path(), recovery.path());
    TMainForm form(o);
    form.resize(1900, 1200);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TPreviewForm& preview = form.Preview();
    TPreviewEngine& e = preview.Engine();
    QWidget* box = preview.PaintBox();
    // Big enough that the character covers well under half of it.
    box->setFixedSize(1200, 800);
    QTest::qWait(20);
    QVERIFY(!Shown(box).isNull());
    if (e.Switches.AllDisplayOn() != overlays) e.Switches.ToggleAllDisplay();
    if (onion) e.Switches.Onion = {2, 2, 2};
    const std::u16string animation = PlayFirstAnimationOnTestTrack(form);
    QVERIFY(!animation.empty());
    TPaintedArea painted;
    box->installEventFilter(&painted);

    const QPoint c = box->rect().center();
    const struct {
      const char* what;
      std::function<void()> change;
    } steps[] = {
        {"play", [] {}},
        {"play", [] {}},
        {"drag the view",
         [&] {
           e.MouseDown(pbRight, psRight, c.x(), c.y());
           e.MouseMove(psRight, c.x() + 37, c.y() - 21);
           e.MouseUp(pbRight, 0, c.x() + 37, c.y() - 21);
         }},
        {"play", [] {}},
        {"zoom in", [&] { e.ZoomIn(); }},
        {"play", [] {}},
        {"edit mode", [&] { preview.SetPreviewMode(pmEdit, true); }},
        {"rotate handle", [&] { preview.SetHandleMode(hmRotate); }},
        {"play", [] {}},
        {"onion skin step", [&] { e.Switches.Onion.Step = 3; }},
        {"play", [] {}},
        {"test mode, playing again",
         [&] {
           preview.SetPreviewMode(pmTest, true);
           e.ChangeTestTrack(0, animation);
           e.PreviewPlayAtTop();
         }},
        {"axis lines switched", [&] { e.Switches.AxisLine = !e.Switches.AxisLine; }},
        {"information switched", [&] { e.Switches.Information = !e.Switches.Information; }},
        {"play", [] {}},
        {"resize", [&] { box->setFixedSize(box->width() - 50, box->height() - 30), QTest::qWait(20); }},
        {"play", [] {}},
        {"play", [] {}},
    };
    int partial = 0, several = 0;
    for (const auto& s : steps) {
      s.change();
      painted.pixels = 0;
      painted.rects = 0;
      preview.UpdatePreview(1.0 / 60);
      preview.DrawPreview();
      const double share = painted.pixels / (double(box->width()) * box->height());
      partial += share > 0 && share < 0.5;
      several += painted.rects > 1;
      const QImage shown = Shown(box);
      const QImage whole = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
      QVERIFY2(shown == whole, s.what);
    }
    // Proves something only when most frames repainted part of the box, some
    // of them as a region of several rectangles.
    QVERIFY2(partial >= 6, qPrintable(QString::number(partial)));
    QVERIFY2(several >= 2, qPrintable(QString::number(several)));
  }
};

QTEST_MAIN(PreviewPaintTest)
#include "preview_paint_test.moc"
