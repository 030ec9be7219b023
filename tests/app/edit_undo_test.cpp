// Every menu command and panel edit of the editor window, driven as a user
// would, is one undo step: one Edit > Undo gives back the rig's bytes before
// it and one Edit > Redo the bytes after.
#include "uMainForm.h"
#include "ui_test_support.h"
#include "uPropertyForm.h"
#include "uTimelineForm.h"
#include "uTypeForms.h"

#include "uEditorHost.h"
#include "uInputValueForm.h"
#include "uProjectEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Picks `code` in the next modal type chooser and presses OK.
void Choose(int code) {
  // The command that opens the chooser blocks in the dialog's own event loop, so the timer has to
  // be armed first and fires inside that loop. Calling this after the menu command would leave the
  // dialog waiting. If another modal widget or none is up by then, the cast gives null and QVERIFY
  // leaves only this lambda, not the test.
  QTimer::singleShot(0, [code] {
    auto* form = dynamic_cast<TTypeChooserForm*>(QApplication::activeModalWidget());
    QVERIFY(form);
    form->Choice(code)->setChecked(true);
    form->accept();
  });
}

// Types into a field as a user does, then leaves it.
void TypeAndLeave(QWidget* w, const QString& text) {
  w->setFocus();
  // Real key clicks make a line edit emit textEdited, which setText does not. With everything
  // selected, the first key replaces the old text. A widget of neither kind gets only the focus
  // events.
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->selectAll();
    QTest::keyClicks(e, text);
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
    m->selectAll();
    m->insertPlainText(text);
  }
  // Leaving is sent by hand, so a field that commits on focus-out does so even when no other
  // widget takes the focus.
  QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
  QApplication::sendEvent(w, &out);
}

}  // namespace

// QObject has to stay the first base, as moc requires. The cases share one window, fForm, which is
// rebuilt for each of them.
class EditUndoTest : public QObject, TWindowTest {
  Q_OBJECT

 private:
  void Press(const char* button) { QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton); }
  // The serialised rig serves as the measure of equality: two states count as the same when the
  // binary format writes the same bytes for them.
  std::vector<uint8_t> Bytes() {
    TMemoryStream ms;
    F().Anim().SaveToBinary(ms, false);
    return ms.Bytes();
  }
  // `key` is an index in the selected layer, not a frame. The cast is unchecked, so that layer
  // must hold transform keys.
  void SetKeyPosition(int key, Vector3 v) {
    TProjectEdit edit(F());
    static_cast<TKinetraTransformKey&>(*edit.Key(F().SelectLayer(), key)).Position = v;
  }

  // A new document with a null object after the Spine one, a second
  // animation, and transform keys at 0, 10 and 20 (key 0 selected).
  void MakeForm() {
    fForm = ShowForm({1100, 800});
    TProjectFile& f = F();
    f.Clear();
    f.AddObject(0, anoNull);
    f.AddAnimation(0);
    f.SetSelectAnimation(0);
    f.SetSelectObject(0);
    // Addkey is given a frame but no layer, so the layer is selected before the keys are added.
    f.SetSelectLayer(0);
    f.Addkey(10, false);
    f.Addkey(20, false);
    f.SetSelectKey(0);
    fForm->UpdateGUI(false);
  }

 private Q_SLOTS:
  void init() { FreshCase(crYes); }
  // Runs after a failed check too, when the loop has returned early with a window still open. The
  // window goes first, while the hooks can still answer for it; they are static and would
  // otherwise reach into the next test.
  void cleanup() {
    fForm.reset();
    TEditorHost::SetBoxHook({});
    SetFileDialogHook({});
    TPropertyForm::SetColorHook({});
  }

  // Each row gets a fresh window. `setup` brings the rig to where the command applies, `act` is
  // the one step under test. The first failing row ends the test, and its name is the message.
  void everyCommandIsOneUndoStep() {
    using Act = std::function<void()>;
    const Act none = [] {};
    // The lambdas look up F() and fForm when they are called, so a table built before any window
    // exists still acts on the current row's window. Hooks set by a row stay for the rows after
    // it.
    const struct Case {
      const char* name;
      Act setup, act;
    } cases[] = {
        {"Object > Add", none, [&] { Choose(anoCamera); Menu("Object", "Add"); }},
        {"Object > Delete", [&] { F().SetSelectObject(1); }, [&] { Menu("Object", "Delete"); }},
        {"Object > Clear", [&] { TProjectEdit(F()).ReserveObject()->Name = u"kit"; },
         [&] { Menu("Object", "Clear"); }},
        {"Object > Clone", none, [&] { Menu("Object", "Clone"); }},
        {"Animation > Add", none, [&] { Menu("Animation", "Add"); }},
        {"Animation > Delete", none, [&] { Menu("Animation", "Delete"); }},
        {"Animation > Clone", none, [&] { Menu("Animation", "Clone"); }},
        {"Animation > Paste", [&] { Menu("Animation", "Copy"); F().SetSelectAnimation(1); },
         [&] { Menu("Animation", "Paste"); }},
        {"Layer > Add", none, [&] { Choose(anlEvent); Menu("Layer", "Add"); }},
        {"Layer > Delete", none, [&] { Menu("Layer", "Delete"); }},
        {"Layer > Clear", none, [&] { Menu("Layer", "Clear"); }},
        {"Layer > Swap next", none, [&] { Menu("Layer", "Swap next"); }},
        {"Layer > Swap previous", [&] { F().SetSelectLayer(1); }, [&] { Menu("Layer", "Swap previous"); }},
        {"Layer > Paste", [&] { Menu("Layer", "Copy"); F().ClearLayerKeys(); }, [&] { Menu("Layer", "Paste"); }},
        {"Layer > Clear all layers", none, [&] { Menu("Layer", "Clear all layers"); }},
        {"Layer > Paste all layers", [&] { Menu("Layer", "Copy all layers"); F().ClearLayerKeys(); },
         [&] { Menu("Layer", "Paste all layers"); }},
        {"Key > Add copying its predecessor",
         [&] {
           // Index 1 is the key at frame 10. Its position is made distinct and frame 11 is free,
           // so the new key has a predecessor with values worth copying.
           SetKeyPosition(1, {4, 5, 6});
           F().SetSelectKey(1);
           F().SetSelectFrame(11);
         },
         [&] { Menu("Key", "Add"); }},
        {"Key > Delete", [&] { F().SetSelectKey(1); }, [&] { Menu("Key", "Delete"); }},
        {"Key > Clear", [&] { SetKeyPosition(1, {1, 2, 3}); F().SetSelectKey(1); }, [&] { Menu("Key", "Clear"); }},
        {"Key > Paste",
         [&] {
           // Key 0 is set apart from key 2, the one at frame 20; pasting equal values could leave
           // the bytes unchanged and fail the row.
           SetKeyPosition(0, {1, 2, 3});
           Menu("Key", "Copy");
           F().SetSelectKey(2);
         },
         [&] { Menu("Key", "Paste"); }},
        {"Object page: Delete", [&] { F().SetSelectObject(1); }, [&] { Press("ObjectDeleteButton"); }},
        {"Object page: Clone", none, [&] { Press("ObjectCloneButton"); }},
        {"Object page: Down", none, [&] { Press("ObjectDownButton"); }},
        {"Object page: Up", [&] { F().SetSelectObject(1); }, [&] { Press("ObjectUpButton"); }},
        {"Object page: browse",
         [&] {
           const QString kit = fSettings->path() + QStringLiteral("/kit.json");
           // The path is captured by value because the hook runs after this lambda has returned.
           SetFileDialogHook([kit](bool, const QString&, const QString&) { return kit; });
         },
         [&] { Press("SpineBrowseButton"); }},
        {"Object page: name", none, [&] { TypeAndLeave(Child<QLineEdit>("ObjectNameEdit"), "kit"); }},
        {"Animation page: Add", none, [&] { Press("AnimationAddButton"); }},
        {"Animation page: Delete", none, [&] { Press("AnimationDeleteButton"); }},
        {"Animation page: Down", none, [&] { Press("AnimationDownButton"); }},
        {"Animation page: Up", [&] { F().SetSelectAnimation(1); }, [&] { Press("AnimationUpButton"); }},
        {"Animation page: Clone", none, [&] { Press("AnimationCloneButton"); }},
        {"Animation page: loop end", none, [&] { Child<QComboBox>("LoopEndCombo")->setCurrentText("30"); }},
        {"Animation page: name", none, [&] { TypeAndLeave(Child<QLineEdit>("AnimationNameEdit"), "walk"); }},
        {"Global page: canvas", none, [&] { TypeAndLeave(Child<QLineEdit>("CanvasSizeWidthEdit"), "321"); }},
        {"Global page: memo", none, [&] { TypeAndLeave(Child<QPlainTextEdit>("UserMemo"), "hello"); }},
        {"Global page: centering", [&] { TProjectEdit(F()).Rig().Offset = {3.4f, 5, 0}; },
         [&] { Press("CenteringButton"); }},
        {"Key page: typed field", none, [&] { TypeAndLeave(Child<QLineEdit>("PositionXEdit"), "12.5"); }},
        {"Key page: colour", [&] { TPropertyForm::SetColorHook([](const QColor&) { return QColor(10, 20, 30); }); },
         [&] { Press("TintColorComboSwatch"); }},
        {"Input value window: name", [&] { fForm->InputValueForm()->SelectValue(0); },
         [&] { TypeAndLeave(Child<QLineEdit>("NameEdit"), "walk"); }},
        {"Timeline: key drag",
         none,
         [&] {
           TTimelineForm& t = fForm->Timeline();
           QWidget* paint = t.TimelinePaint();
           const QPoint from = TimelineFramePoint(t, 0, 10) + QPoint(3, 0);
           // The difference of two FrameToX results is the width of four frames, wherever frame 0
           // is drawn. The key at 10 is thus dragged to 14, short of the next one at 20.
           const QPoint to = from + QPoint(t.FrameToX(4) - t.FrameToX(0), 0);
           Mouse(paint, QEvent::MouseButtonPress, from);
           // Two moves come before the release, yet the whole drag has to be a single undo step.
           Mouse(paint, QEvent::MouseMove, (from + to) / 2);
           Mouse(paint, QEvent::MouseMove, to);
           Mouse(paint, QEvent::MouseButtonRelease, to);
         }},
        {"Timeline: layer name", none, [&] { TypeAndLeave(Child<QLineEdit>("LayerNameEdit0"), "move"); }},
        {"Timeline: layer enable",
         none,
         [&] {
           QWidget* check = Child<QWidget>("LayerEnableCheck0");
           // A click without a position would hit the widget's centre; this one lands near its top
           // left corner.
           QTest::mousePress(check, Qt::LeftButton, {}, QPoint(5, 5));
           QTest::mouseRelease(check, Qt::LeftButton, {}, QPoint(5, 5));
         }},
    };
    for (const Case& c : cases) {
      MakeForm();
      c.setup();
      // Setups change the rig and its selection directly, so the widgets are brought up to date
      // before a button or field is used.
      fForm->UpdateGUI(false);
      // Taken after the setup, so that one undo must take back the command alone and none of the
      // setup's edits.
      const auto before = Bytes();
      c.act();
      const auto after = Bytes();
      // A command that did nothing would pass the undo and redo checks unnoticed.
      QVERIFY2(after != before, c.name);
      Menu("Edit", "Undo");
      // A command that recorded two steps would stop halfway here.
      QVERIFY2(Bytes() == before, c.name);
      Menu("Edit", "Redo");
      QVERIFY2(Bytes() == after, c.name);
      // MakeForm builds the new window before its assignment drops the old one, so without this
      // two editors would briefly exist together.
      fForm.reset();
    }
  }
};

// Supplies main with a QApplication; QTest then runs init before and cleanup after the test slot.
QTEST_MAIN(EditUndoTest)
#include "edit_undo_test.moc"
