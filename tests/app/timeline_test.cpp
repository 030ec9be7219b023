// The timeline and the type choosers on the offscreen platform, driven with
// the mouse and the menu as a user would: layers and keys added, keys dragged
// and clamped, rectangular and toggled selection, undo and redo restoring both
// the document and the picture, copy and paste between animations, and the
// last layer and animation deleted.
#include "uMainForm.h"
#include "ui_test_support.h"
#include "uProjectEdit.h"
#include "uPreviewForm.h"
#include "uTimelineForm.h"
#include "uTypeForms.h"

#include "KinetraMisc.h"
#include "uUtf.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

const QColor kSelected(255, 255, 68), kMulti(68, 255, 255), kPlain(170, 170, 170);

// The frames of a layer of the current object.
std::vector<int> Frames(TProjectFile& f, int layer) {
  std::vector<int> r;
  const TKinetraLayer& l = f.CurrentObject()->Layer(layer);
  for (int k = 0; k < l.KeyCount(); ++k) r.push_back(l.Key(k).Frame);
  return r;
}

// Answers the next modal chooser: checks the choice of `code` (none for 0) and
// presses OK, Cancel, or double-clicks the choice.
enum TAnswer { aOk, aCancel, aDoubleClick };
void AnswerChooser(int code, TAnswer answer) {
  QTimer::singleShot(0, [code, answer] {
    auto* form = dynamic_cast<TTypeChooserForm*>(QApplication::activeModalWidget());
    QVERIFY(form);
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QRadioButton* b = code ? form->Choice(code) : nullptr;
    if (answer == aDoubleClick) {
      Mouse(b, QEvent::MouseButtonDblClick, b->rect().center());
      return;
    }
    if (b) b->click();
    if (answer == aOk)
      form->accept();
    else
      form->reject();
  });
}

}  // namespace

class TimelineTest : public QObject, TWindowTest {
  Q_OBJECT

 private:
  // A new document: one object, one animation, a transform and a one-animation
  // blend layer with a key at frame 0 each; the first layer and key selected.
  void MakeForm() {
    OpenForm({1000, 700}, NoRig(), true);
    fForm->UpdateGUI(false);
  }
  QColor Drawn(int row, int frame) {
    T().DrawTimeline();
    const QPoint p = KeyPoint(row, frame);
    return T().Buffer().pixelColor(p.x() - 1, p.y() - 6);
  }
  // Alt at the press would pan: it is pressed once the key is held.
  void Drag(QPoint from, int dx, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Mouse(Paint(), QEvent::MouseButtonPress, from, Qt::LeftButton, mods & ~Qt::AltModifier);
    // Two steps, as a hand would: the threshold, then the rest.
    Mouse(Paint(), QEvent::MouseMove, from + QPoint(dx / 2, 0), Qt::LeftButton, mods);
    Mouse(Paint(), QEvent::MouseMove, from + QPoint(dx, 0), Qt::LeftButton, mods);
    Mouse(Paint(), QEvent::MouseButtonRelease, from + QPoint(dx, 0), Qt::LeftButton, mods);
  }
  // Keys at `frames` in a row, each through Key > Add at the frame cursor.
  void AddKeys(int row, std::initializer_list<int> frames) {
    for (int fr : frames) {
      Click(FramePoint(row, fr));
      Menu("Key", "Add");
    }
  }

 private Q_SLOTS:
  void init() {
    FreshCase(crNo);
    MakeForm();
  }
  void cleanup() { fForm.reset(); }

  void choosersAddLayersAndObjectsOnlyWhenAChoiceIsMade() {
    struct Case {
      const char* menu;
      int code;
      TAnswer answer;
      bool added;
    } cases[] = {
        {"Layer", anlEvent, aOk, true},           {"Layer", anlState, aDoubleClick, true},
        {"Layer", anlPriority, aCancel, false},   {"Layer", 0, aOk, false},
        {"Object", anoNull, aOk, true},           {"Object", anoCamera, aCancel, false},
        {"Object", anoCamera, aDoubleClick, true}};
    for (const Case& c : cases) {
      const bool layer = QByteArray(c.menu) == "Layer";
      const int before = layer ? F().CurrentReserveObject()->LayerCount() : F().Anim().ObjectCount();
      const int at = layer ? F().SelectLayer() : F().SelectObject();
      const int undo = F().UndoData().Count();
      AnswerChooser(c.code, c.answer);
      Menu(c.menu, "Add");
      const int after = layer ? F().CurrentReserveObject()->LayerCount() : F().Anim().ObjectCount();
      QCOMPARE(after, before + (c.added ? 1 : 0));
      // One undo step per addition, none for a cancelled one.
      QCOMPARE(F().UndoData().Count(), undo + (c.added ? 1 : 0));
      if (!c.added) continue;
      if (layer) {
        QCOMPARE(int(F().CurrentObject()->Layer(at + 1).GetLayerType()), c.code);
        // The row shows it with its type.
        T().LayerScrollbar()->setValue(0);
        QCOMPARE(T().findChild<QLabel*>(QStringLiteral("LayerNameLabel%1").arg(at + 1))->text(),
                 QStringLiteral("%1:").arg(at + 1) + ToQString(TKinetraMisc::LayerTypeToString(LayerType(c.code))));
      } else {
        QCOMPARE(int(F().Anim().Object(at + 1).GetObjectType()), c.code);
        QCOMPARE(T().findChild<QComboBox*>(QStringLiteral("ObjectSelectCombo"))->count(), after);
      }
    }
    // The hidden collision choice is never offered.
    TLayerTypeForm form(fForm.get());
    QVERIFY(!form.Choice(anlCollision)->isEnabled());
    QCOMPARE(form.Chosen(), 0);
  }

  void keysAreAddedSelectedAndDrawnWithTheirState() {
    AddKeys(0, {20, 20});  // the second lands on 21, the first free frame
    QCOMPARE(Frames(F(), 0), (std::vector<int>{0, 20, 21}));
    QCOMPARE(F().SelectKey(), 2);
    QCOMPARE(Drawn(0, 21), kSelected);
    QCOMPARE(Drawn(0, 20), kPlain);
    // Two keys on one frame are both pink.
    F().CurrentLayer()->Key(2).Frame = 20;
    F().SetSelectKey(0);
    QCOMPARE(Drawn(0, 20), QColor(255, 68, 170));
    // Clicking left of the first key selects the previous key; a drag then moves nothing.
    Drag(KeyPoint(0, -6), 40);
    QCOMPARE(F().SelectKey(), -2);
    QCOMPARE(Frames(F(), 0), (std::vector<int>{0, 20, 20}));
    QVERIFY(fForm->findChild<QLabel*>(QStringLiteral("HintLabel"))->text().contains(QStringLiteral("PreviousKey")));
    // The frame cursor follows a click on the ruler and seeks the preview there.
    Click({T().FrameToX(30), 5});
    QCOMPARE(F().SelectFrame(), 30);
  }

  void dragsSlideOrMoveAndClampAtTheirBounds() {
    AddKeys(0, {10, 20});
    struct Case {
      const char* what;
      int dx;
      Qt::KeyboardModifiers mods;
      std::vector<int> frames;
    } cases[] = {
        {"within the threshold", 5, Qt::NoModifier, {0, 10, 20}},
        {"slide", 40, Qt::NoModifier, {0, 20, 30}},
        {"move keeps the next key", 40, Qt::AltModifier, {0, 19, 20}},
        {"slide before frame 0", -400, Qt::NoModifier, {0, 0, 10}},
        {"move before frame 0", -400, Qt::AltModifier, {0, 0, 20}},
        {"slide snapped to the grid", 12, Qt::ShiftModifier, {0, 10, 20}},
        {"slide snapped to the next grid line", 24, Qt::ShiftModifier, {0, 20, 30}},
        {"slide past the last frame", 1 << 26, Qt::NoModifier, {0, 16777215, 16777215}},
    };
    for (const Case& c : cases) {
      const int undo = F().UndoData()._Index();
      Drag(KeyPoint(0, 10), c.dx, c.mods);
      QVERIFY2(Frames(F(), 0) == c.frames, c.what);
      const bool moved = c.frames != std::vector<int>({0, 10, 20});
      // One undo step per drag; undo puts the keys and the picture back.
      QCOMPARE(F().UndoData()._Index(), undo + (moved ? 1 : 0));
      if (moved) Menu("Edit", "Undo");
      QVERIFY2(Frames(F(), 0) == std::vector<int>({0, 10, 20}), c.what);
      F().SetSelectKey(0);
      QCOMPARE(Drawn(0, 10), kPlain);
    }
    Menu("Edit", "Redo");
    QCOMPARE(Frames(F(), 0), (std::vector<int>{0, 16777215, 16777215}));
  }

  void rectangularAndToggledSelection() {
    // Two transform layers: the multi-selection holds keys of one layer type.
    AnswerChooser(anlTransform, aOk);
    Menu("Layer", "Add");
    AddKeys(0, {10, 20});
    AddKeys(1, {0, 10, 20});
    Click(KeyPoint(0, 0));
    Click(KeyPoint(1, 10), Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(F().MultiKeyCount(), 4);
    for (auto [row, frame] : {std::pair{0, 0}, {0, 10}, {1, 0}})
      QCOMPARE(Drawn(row, frame), kMulti);
    QCOMPARE(Drawn(1, 10), kSelected);
    QCOMPARE(Drawn(0, 20), kPlain);
    // Ctrl+click adds a key, and takes a held one out again.
    Click(KeyPoint(0, 20), Qt::ControlModifier);
    QCOMPARE(F().MultiKeyCount(), 5);
    Click(KeyPoint(0, 10), Qt::ControlModifier);
    QCOMPARE(F().MultiKeyCount(), 4);
    QCOMPARE(Drawn(0, 10), kPlain);
    // Key > Delete takes the selected keys of both layers in one step; undo brings them back.
    Menu("Key", "Delete");
    QCOMPARE(Frames(F(), 0), (std::vector<int>{10}));
    QCOMPARE(Frames(F(), 1), (std::vector<int>{20}));
    Menu("Edit", "Undo");
    QCOMPARE(Frames(F(), 0), (std::vector<int>{0, 10, 20}));
    // A plain click is a single selection again.
    Click(KeyPoint(1, 20));
    QCOMPARE(F().MultiKeyCount(), 1);
  }

  void layerRowsRenameEnableAndReorderWithUndo() {
    auto* edit = T().findChild<QLineEdit*>(QStringLiteral("LayerNameEdit1"));
    auto* check = T().findChild<QCheckBox*>(QStringLiteral("LayerEnableCheck0"));
    QVERIFY(edit && check);
    const QString old = edit->text();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("arm"));
    Paint()->setFocus();
    QCOMPARE(ToQString(F().CurrentReserveObject()->Layer(1).Name), old + QStringLiteral("arm"));
    QCOMPARE(F().SelectLayer(), 1);
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(!F().CurrentObject()->Layer(0).Enable);
    // Dragging row 1's label onto row 0 carries the layer up.
    auto* from = T().findChild<QLabel*>(QStringLiteral("LayerNameLabel1"));
    auto* to = T().findChild<QLabel*>(QStringLiteral("LayerNameLabel0"));
    Mouse(from, QEvent::MouseButtonPress, {5, 5});
    Mouse(from, QEvent::MouseButtonRelease, from->mapFromGlobal(to->mapToGlobal(QPoint(5, 5))));
    QCOMPARE(F().CurrentObject()->Layer(0).GetLayerType(), anlAnimBlend1);
    QCOMPARE(F().SelectLayer(), 0);
    QCOMPARE(T().findChild<QLineEdit*>(QStringLiteral("LayerNameEdit0"))->text(), old + QStringLiteral("arm"));
    // Undo walks back through the reorder, the enable flag and the rename; the rows follow.
    Menu("Edit", "Undo");
    QCOMPARE(F().CurrentObject()->Layer(0).GetLayerType(), anlTransform);
    Menu("Edit", "Undo");
    QVERIFY(F().CurrentObject()->Layer(0).Enable);
    QVERIFY(T().findChild<QCheckBox*>(QStringLiteral("LayerEnableCheck0"))->isChecked());
    Menu("Edit", "Undo");
    QCOMPARE(T().findChild<QLineEdit*>(QStringLiteral("LayerNameEdit1"))->text(), old);
    Menu("Edit", "Redo");
    QCOMPARE(T().findChild<QLineEdit*>(QStringLiteral("LayerNameEdit1"))->text(), old + QStringLiteral("arm"));
  }

  void copyAndPasteBetweenAnimations() {
    Menu("Animation", "Add");
    QCOMPARE(F().Anim().AnimationCount(), 2);
    auto* anims = T().findChild<QComboBox*>(QStringLiteral("AnimationsetSelectCombo"));
    QCOMPARE(anims->count(), 2);
    auto choose = [&](int i) {
      anims->setCurrentIndex(i);
      Q_EMIT anims->activated(i);
    };
    choose(0);
    Click(KeyPoint(0, 0));
    {
      TProjectEdit edit(F());
      static_cast<TKinetraTransformKey&>(*edit.CurrentKey()).Position = {12, 34, 0};
    }
    Menu("Key", "Copy");
    Menu("Layer", "Copy");
    choose(1);
    QCOMPARE(F().SelectAnimation(), 1);
    // The new animation's layer is empty: a key first, then the paste.
    AddKeys(0, {5});
    Menu("Key", "Paste");
    const auto& pasted = static_cast<TKinetraTransformKey&>(*F().CurrentKey());
    QCOMPARE(pasted.Position.x, 12.0f);
    QCOMPARE(pasted.Frame, 5);  // the key keeps its frame
    // A key of another layer type is refused with a message.
    AddKeys(1, {0});
    Menu("Key", "Paste");
    QCOMPARE(fBoxes.size(), 1);
    // The whole layer, keys and frames, goes over too.
    Click(KeyPoint(0, 0));
    Menu("Layer", "Paste");
    QCOMPARE(Frames(F(), 0), (std::vector<int>{0}));
    QCOMPARE(static_cast<TKinetraTransformKey&>(F().CurrentObject()->Layer(0).Key(0)).Position.y, 34.0f);
    Menu("Edit", "Undo");
    QCOMPARE(Frames(F(), 0), (std::vector<int>{5}));
  }

  void theLastLayerAndAnimationCanGoAndComeBack() {
    auto* layers = T().findChild<QComboBox*>(QStringLiteral("LayerSelectCombo"));
    Menu("Layer", "Delete");
    Menu("Layer", "Delete");
    QCOMPARE(F().CurrentObject()->LayerCount(), 0);
    QCOMPARE(T().RowCount(), 0);
    QVERIFY(!layers->isEnabled());
    QCOMPARE(layers->currentText(), QStringLiteral("none"));
    // Nothing to act on: the commands and clicks do nothing and nothing breaks.
    Menu("Layer", "Delete");
    Menu("Key", "Add");
    Click(KeyPoint(0, 0));
    QCOMPARE(F().SelectLayer(), -1);
    Menu("Edit", "Undo");
    QCOMPARE(F().CurrentObject()->LayerCount(), 1);
    QCOMPARE(T().RowCount(), 1);

    Menu("Animation", "Delete");
    QCOMPARE(F().Anim().AnimationCount(), 0);
    auto* anims = T().findChild<QComboBox*>(QStringLiteral("AnimationsetSelectCombo"));
    QVERIFY(!anims->isEnabled());
    Click(KeyPoint(0, 0));
    Drag(KeyPoint(0, 0), 40);
    Menu("Key", "Add");
    QCOMPARE(F().SelectKey(), -1);
    Menu("Edit", "Undo");
    QCOMPARE(F().Anim().AnimationCount(), 1);
    QVERIFY(anims->isEnabled());
    QCOMPARE(Drawn(0, 0), kSelected);
    QVERIFY(fBoxes.isEmpty());
  }

  void zoomPanAndKeyboardSelectionMoves() {
    auto* out = T().findChild<QPushButton*>(QStringLiteral("ZoomOutButton"));
    auto* in = T().findChild<QPushButton*>(QStringLiteral("ZoomInButton"));
    for (auto [button, zoom] : {std::pair{out, 50}, {out, 25}, {in, 50}, {in, 100}, {in, 200}, {in, 400}, {in, 800}}) {
      QTest::mouseClick(button, Qt::LeftButton);
      QCOMPARE(T().ZoomFrame(), zoom);
      QCOMPARE(out->isEnabled(), zoom > 25);
      QCOMPARE(in->isEnabled(), zoom < 800);
    }
    QCOMPARE(T().findChild<QLabel*>(QStringLiteral("ZoomLabel"))->text(), QStringLiteral("800%"));
    T().InitializeTimelineParam();
    QVERIFY(out->isEnabled() && in->isEnabled());
    // A right drag pans the axis by the frames passed.
    Mouse(Paint(), QEvent::MouseButtonPress, {200, 50}, Qt::RightButton);
    Mouse(Paint(), QEvent::MouseMove, {160, 50}, Qt::RightButton);
    Mouse(Paint(), QEvent::MouseButtonRelease, {160, 50}, Qt::RightButton);
    QCOMPARE(T().TimeScrollbar()->value(), 10);
    T().InitializeTimelineParam();
    // Alt+arrows move the selection; before key 0 lies the previous key.
    struct Step {
      const char* item;
      int layer, key;
    } steps[] = {{"Select previous", 0, -2}, {"Select next", 0, 0}, {"Select next", 0, 1}};
    AddKeys(0, {10});
    F().SetSelectKey(0);
    for (const Step& s : steps) {
      Menu("Key", s.item);
      QCOMPARE(F().SelectLayer(), s.layer);
      QCOMPARE(F().SelectKey(), s.key);
    }
    Menu("Layer", "Select next");
    QCOMPARE(F().SelectLayer(), 1);
    Menu("Layer", "Select previous");
    QCOMPARE(F().SelectLayer(), 0);
  }
};

QTEST_MAIN(TimelineTest)
#include "timeline_test.moc"
