// The property panel and its dialogs on the offscreen platform, driven with
// simulated mouse and keys: number fields dragged and typed, the value dialog.
#include "uMainForm.h"
#include "ui_test_support.h"
#include "uNumberField.h"
#include "uPhysicsSettingForm.h"
#include "uPreviewForm.h"
#include "uPropertyEasingInputForm.h"
#include "uPropertyForm.h"
#include "uPropertyInputForm.h"

#include "uEditorHost.h"
#include "KinetraKeyFields.h"
#include "KinetraObjectFields.h"
#include "KinetraPhysicsSpring.h"
#include "uProjectCommon.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QImage>
#include <QPixmap>
#include <QInputDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Presses at y = 10 in the field, moves to 10 - up, releases there.
void DragUp(QLineEdit* e, int up, Qt::KeyboardModifiers mods = {}) {
  QTest::mousePress(e, Qt::LeftButton, mods, QPoint(20, 10));
  QTest::mouseMove(e, QPoint(20, 10 - up));
  // QTest's move carries no modifiers; send the move the user makes with Shift.
  QMouseEvent move(QEvent::MouseMove, QPointF(20, 10 - up), e->mapToGlobal(QPointF(20, 10 - up)), Qt::NoButton,
                   Qt::LeftButton, mods);
  QApplication::sendEvent(e, &move);
  QTest::mouseRelease(e, Qt::LeftButton, mods, QPoint(20, 10 - up));
}

// Types into a field as a user does: the old text selected and replaced.
void Type(QLineEdit* e, const QString& text) {
  e->setFocus();
  e->selectAll();
  if (text.isEmpty()) QTest::keyClick(e, Qt::Key_Backspace);
  else QTest::keyClicks(e, text);
}

// The field loses the focus, as when the user clicks elsewhere.
void Leave(QWidget* w) {
  QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
  QApplication::sendEvent(w, &out);
}

TKinetraTransformKey& TransformKey(TProjectFile& f, int k) {
  return static_cast<TKinetraTransformKey&>(f.CurrentAnimation()->Object(0).Layer(0).Key(k));
}

}  // namespace

class PropertyTest : public QObject, TWindowTest {
  Q_OBJECT

 private:

  // The editor on a new document: one Spine object, layers transform (0) and
  // one-animation blend (1), a key at frame 0 on each; a second transform key
  // at frame 10. Key 0 of the transform layer is selected.
  std::unique_ptr<TMainForm> MakeForm() {
    auto form = ShowForm({1100, 800});
    TProjectFile& f = form->File();
    f.Clear();
    f.SetSelectLayer(0);
    f.Addkey(10, false);
    f.SetSelectKey(0);
    form->UpdateGUI(false);
    form->PropertyForm()->SetPage(QStringLiteral("Key"));
    return form;
  }
  // The first layer of the type selected (given a key at frame 0 when it has
  // none) and its first key shown in the panel; answers the layer.
  static int ShowFirstKeyOfType(TMainForm& form, int type) {
    TProjectFile& f = form.File();
    TKinetraObject& object = f.CurrentAnimation()->Object(0);
    int layer = 0;
    while (object.Layer(layer).GetLayerType() != type) ++layer;
    f.SetSelectLayer(layer);
    if (object.Layer(layer).KeyCount() == 0) f.Addkey(0, false);
    f.SetSelectKey(0);
    form.UpdateGUI(false);
    return layer;
  }
  template <class T>
  static T* Field(TMainForm& form, const char* name) {
    T* w = form.PropertyForm()->Field<T>(QString::fromLatin1(name));
    if (!w) qFatal("no field %s", name);
    return w;
  }

 private Q_SLOTS:
  void init() {
    FreshCase(crYes);
    TPropertyForm::SetDialogHook({});
  }

  void numberFieldDrag_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("up");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QString>("shown");
    QTest::newRow("dead zone") << "0.200" << 25 << false << "0.200";
    QTest::newRow("up 35") << "0.200" << 35 << false << "0.300";
    QTest::newRow("down 35") << "0.200" << -35 << false << "0.100";
    QTest::newRow("shift grid") << "0.200" << 38 << true << "0.300";
    QTest::newRow("clamped") << "0.200" << 400 << false << "1.000";
    QTest::newRow("letters start at def") << "abc" << 30 << false << "0.550";
    QTest::newRow("input reference") << "*input:3" << 200 << false << "*input:3";
  }
  void numberFieldDrag() {
    QFETCH(QString, start);
    QFETCH(int, up);
    QFETCH(bool, shift);
    QFETCH(QString, shown);
    QWidget w;
    auto* e = new QLineEdit(&w);
    e->setGeometry(0, 200, 120, 24);
    w.show();
    TNumberFieldDrag drag(&w, [](QLineEdit*) { return NumberField::TDragRule{0.5, 0.01, 0.1, -1, 1}; });
    drag.Attach(e);
    e->setText(start);
    int changes = 0;
    connect(e, &QLineEdit::textChanged, [&] { ++changes; });
    DragUp(e, up, shift ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(e->text(), shown);
    QCOMPARE(changes > 0, shown != start);
    // The press entered the field afresh: after a drag the release selected all
    // of it (without one, what the mouse selected in the text stays).
    if (shown != start) QCOMPARE(e->selectedText(), e->text());
  }

  // Moving back into the dead zone shows the start value again; a second
  // plain click in the same field keeps the caret where it was put.
  void numberFieldBackIntoDeadZoneAndSecondClick() {
    QWidget w;
    auto* e = new QLineEdit(QStringLiteral("0.2"), &w);
    e->setGeometry(0, 200, 120, 24);
    w.show();
    TNumberFieldDrag drag(&w, [](QLineEdit*) { return NumberField::TDragRule{0, 0.01, 0, -1, 1}; });
    drag.Attach(e);
    QTest::mousePress(e, Qt::LeftButton, {}, QPoint(20, 10));
    QTest::mouseMove(e, QPoint(20, -40));
    QCOMPARE(e->text(), QStringLiteral("0.450"));
    QTest::mouseMove(e, QPoint(20, 0));
    QCOMPARE(e->text(), QStringLiteral("0.200"));
    QTest::mouseRelease(e, Qt::LeftButton, {}, QPoint(20, 0));
    QVERIFY(e->hasSelectedText());
    QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(5, 10));
    QVERIFY(!e->hasSelectedText());
  }

  // The value dialog: the slider's units, what a single and a multiple
  // selection see while it moves, and what each way of closing leaves.
  void valueDialog() {
    QWidget w;
    auto* e = new QLineEdit(QStringLiteral("0.250"), &w);
    w.show();
    TPropertyValueList defs;
    defs.SetLines({u"default=def:0,scale:0.01,grid:0.1,min:-1,max:1,page:0.5"});
    const auto open = [&](bool multi) {
      auto d = std::make_unique<TPropertyInputForm>(&w);
      d->Setup(defs, u"AlphaEdit");
      d->TargetEdit = e;
      d->MultiSelected = multi;
      d->show();
      return d;
    };
    {
      auto d = open(false);
      QCOMPARE(d->MulScale(), 100);
      QCOMPARE(d->Slider()->minimum(), -100);
      QCOMPARE(d->Slider()->maximum(), 100);
      QCOMPARE(d->Slider()->pageStep(), 50);
      QCOMPARE(d->Slider()->value(), 25);
      QTest::keyClick(d.get(), Qt::Key_Right);
      QCOMPARE(e->text(), QStringLiteral("0.260"));  // one key: the field follows
      QCOMPARE(d->ValueLabel()->text(), QStringLiteral("0.260"));
      QTest::keyClick(d.get(), Qt::Key_Escape);
      QCOMPARE(e->text(), QStringLiteral("0.250"));  // cancelled: its text back
    }
    {
      auto d = open(true);
      d->Slider()->setValue(70);
      QCOMPARE(e->text(), QStringLiteral("0.250"));  // several keys: not until Set
      QTest::keyClick(d.get(), Qt::Key_Space);       // Grid writes
      QCOMPARE(e->text(), QStringLiteral("0.700"));
      d->Slider()->setValue(-33);
      QTest::keyClick(d.get(), Qt::Key_Return);
      QVERIFY(!d->Canceled());
      QCOMPARE(e->text(), QStringLiteral("-0.330"));
    }
    {
      auto d = open(false);
      QTest::mouseClick(d->Button(QStringLiteral("Default")), Qt::LeftButton);
      QCOMPARE(e->text(), QStringLiteral("0.000"));
    }
    // A field bound to an input is not a number: the slider starts at def.
    e->setText(QStringLiteral("*input:3"));
    {
      TPropertyValueList atHalf;
      atHalf.SetLines({u"default=def:0.5,scale:0.01,min:-1,max:1"});
      auto d = std::make_unique<TPropertyInputForm>(&w);
      d->Setup(atHalf, u"X");
      d->TargetEdit = e;
      d->show();
      QCOMPARE(d->Slider()->value(), 50);
      d->reject();
      QCOMPARE(e->text(), QStringLiteral("*input:3"));
    }
    // Zero definitions (no file): nothing spins, the slider just has no room.
    {
      TPropertyInputForm d(&w);
      d.SetDefinition(TValueDefinition{});
      d.TargetEdit = e;
      d.show();
      QCOMPARE(d.MulScale(), 1000);
      QCOMPARE(d.Slider()->maximum(), 0);
      d.reject();
    }
  }

  // Typing writes into the key at once; leaving records one undo step, and
  // undo and redo from the menu bring back both the key and what the field shows.
  void keyFieldTypingAndUndoFromTheMenu() {
    auto form = MakeForm();
    TProjectFile& f = form->File();
    const int undoBefore = f.UndoData().Count();
    auto* x = Field<QLineEdit>(*form, "PositionXEdit");
    QCOMPARE(x->text(), QStringLiteral("0.000"));
    Type(x, QStringLiteral("12.5"));
    QCOMPARE(TransformKey(f, 0).Position.x, 12.5f);
    QCOMPARE(f.UndoData().Count(), undoBefore);  // not yet: the field is still being edited
    Leave(x);
    QCOMPARE(f.UndoData().Count(), undoBefore + 1);
    Leave(x);  // leaving again with nothing new adds nothing
    QCOMPARE(f.UndoData().Count(), undoBefore + 1);
    form->MenuAction(QStringLiteral("Edit"), QStringLiteral("Undo"))->trigger();
    QCOMPARE(TransformKey(f, 0).Position.x, 0.0f);
    QCOMPARE(Field<QLineEdit>(*form, "PositionXEdit")->text(), QStringLiteral("0.000"));
    form->MenuAction(QStringLiteral("Edit"), QStringLiteral("Redo"))->trigger();
    QCOMPARE(TransformKey(f, 0).Position.x, 12.5f);
    QCOMPARE(Field<QLineEdit>(*form, "PositionXEdit")->text(), QStringLiteral("12.500"));
  }

  // A vertical drag in a key field moves the key's value by the field's
  // definition ("property_values.txt": PositionXEdit scale 1, grid 10).
  void keyFieldDragged() {
    auto form = MakeForm();
    auto* x = Field<QLineEdit>(*form, "PositionXEdit");
    DragUp(x, 60);
    QCOMPARE(TransformKey(form->File(), 0).Position.x, 35.0f);
    DragUp(x, 63, Qt::ShiftModifier);  // 35 + 38 = 73, to the grid of 10
    QCOMPARE(TransformKey(form->File(), 0).Position.x, 70.0f);
  }

  // Two selected keys: the field they disagree on shows nothing and typing
  // elsewhere leaves each key's own value there.
  void multiSelectionMixedFields() {
    auto form = MakeForm();
    TProjectFile& f = form->File();
    TransformKey(f, 0).Position = {1, 2, 3};
    TransformKey(f, 1).Position = {7, 2, 3};
    f.SetMultiSelectMode(true);
    f.SetSelectKey(1);
    QCOMPARE(f.MultiKeyCount(), 2);
    form->UpdateGUI(false);
    QCOMPARE(Field<QLineEdit>(*form, "PositionXEdit")->text(), QString());
    QCOMPARE(Field<QLineEdit>(*form, "PositionYEdit")->text(), QStringLiteral("2.000"));
    Type(Field<QLineEdit>(*form, "PositionYEdit"), QStringLiteral("5"));
    QCOMPARE(TransformKey(f, 0).Position.y, 5.0f);
    QCOMPARE(TransformKey(f, 1).Position.y, 5.0f);
    QCOMPARE(TransformKey(f, 0).Position.x, 1.0f);
    QCOMPARE(TransformKey(f, 1).Position.x, 7.0f);
    // Typing into the mixed field gives both keys that value.
    Type(Field<QLineEdit>(*form, "PositionXEdit"), QStringLiteral("4"));
    QCOMPARE(TransformKey(f, 0).Position.x, 4.0f);
    QCOMPARE(TransformKey(f, 1).Position.x, 4.0f);
  }

  // What typed text stores: references, clamps, and text that is no number.
  void typedTextStored_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("stored");
    QTest::newRow("alpha ref 3") << "BlendAlphaXEdit" << "*input:3" << 65539.0f;
    QTest::newRow("alpha ref 40") << "BlendAlphaXEdit" << "*input:40" << 65567.0f;
    QTest::newRow("alpha 3 clamps") << "BlendAlphaXEdit" << "3" << 2.0f;
    QTest::newRow("alpha letters") << "BlendAlphaXEdit" << "abc" << 0.0f;
    QTest::newRow("alpha NaN") << "BlendAlphaXEdit" << "NaN" << 0.0f;
    QTest::newRow("alpha empty") << "BlendAlphaXEdit" << "" << 0.0f;
    QTest::newRow("power huge") << "BlendAlphaPowerEdit" << "1e300" << 2.0f;
    QTest::newRow("power beyond double") << "BlendAlphaPowerEdit" << "1e999" << 0.0f;
    QTest::newRow("power takes no ref") << "BlendAlphaPowerEdit" << "*input:3" << 0.0f;
    QTest::newRow("duration low") << "AnimBlendMixDurationEdit" << "-7" << -1.0f;
  }
  void typedTextStored() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(float, stored);
    auto form = MakeForm();
    TProjectFile& f = form->File();
    f.SetSelectLayer(1);
    f.SetSelectKey(0);
    form->UpdateGUI(false);
    auto* e = form->PropertyForm()->Field<QLineEdit>(field);
    QVERIFY(e);
    Type(e, text);
    auto& key = static_cast<TKinetraAnimBlend4Key&>(*f.CurrentKey());
    const float got = field == QLatin1String("BlendAlphaXEdit")       ? key.BlendAlphaX
                      : field == QLatin1String("BlendAlphaPowerEdit") ? key.BlendAlphaPower
                                                                      : key.AnimationMixDuration;
    QCOMPARE(got, stored);
  }

  // What a key field takes is what the rig's reader keeps: a value typed
  // past the reader's bound is held to it, so a save and reopen read it
  // back unchanged.
  void typedValuesReadBackUnchanged_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("stored");
    QTest::newRow("priority power 1.5") << int(anlPriority) << "PriorityPowerEdit" << "1.5" << 1.0f;
    QTest::newRow("priority power 2") << int(anlPriority) << "PriorityPowerEdit" << "2" << 1.0f;
    QTest::newRow("priority power 0.5") << int(anlPriority) << "PriorityPowerEdit" << "0.5" << 0.5f;
    QTest::newRow("seek y 10") << int(anlSeekBlend1) << "SeekTimeYEdit" << "10" << 4.0f;
    QTest::newRow("seek y 120") << int(anlSeekBlend1) << "SeekTimeYEdit" << "120" << 4.0f;
    QTest::newRow("seek x -10") << int(anlSeekBlend1) << "SeekTimeXEdit" << "-10" << -4.0f;
    QTest::newRow("seek y ref") << int(anlSeekBlend1) << "SeekTimeYEdit" << "*input:3" << 65539.0f;
  }
  void typedValuesReadBackUnchanged() {
    QFETCH(int, type);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(float, stored);
    auto form = MakeForm();
    TProjectFile& f = form->File();
    f.AddLayer(0, LayerType(type));
    const int layer = ShowFirstKeyOfType(*form, type);
    auto* e = form->PropertyForm()->Field<QLineEdit>(field);
    QVERIFY(e && e->isVisible());
    Type(e, text);
    const KinetraKeyFields::TKeyField* kf = KinetraKeyFields::FieldForControl(field.toStdString());
    QVERIFY(kf);
    QCOMPARE(float(kf->get(*f.CurrentKey())), stored);
    TMemoryStream ms;
    QVERIFY(f.Anim().SaveToBinary(ms, false));
    ms.Seek(0);
    TKinetra back;
    QVERIFY(back.LoadFromBinary(ms, false));
    const int animation = f.SelectAnimation();
    QCOMPARE(float(kf->get(back.Animation(animation).Object(0).Layer(layer).Key(0))), stored);
  }

  // The Spine object's mix duration keeps what the writer stores: a typed
  // number past the reader's bound is brought within it, and the rig saves.
  void mixDurationTheWriterStores_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("stored");
    QTest::newRow("negative") << "-1" << 0.0f;
    QTest::newRow("huge") << "1e9" << 65535.0f;
    QTest::newRow("within") << "0.4" << 0.4f;
    QTest::newRow("letters") << "abc" << 0.25f;
  }
  void mixDurationTheWriterStores() {
    QFETCH(QString, text);
    QFETCH(float, stored);
    auto form = MakeForm();
    TProjectFile& f = form->File();
    form->PropertyForm()->SetPage(QStringLiteral("Object"));
    Field<QComboBox>(*form, "SpineDurationCombo")->setCurrentText(text);
    auto* spine = dynamic_cast<TKinetraSpineObject*>(f.CurrentReserveObject());
    QVERIFY(spine);
    QCOMPARE(spine->MixDuration, stored);
    TMemoryStream ms;
    QVERIFY(f.Anim().SaveToBinary(ms, false));
    ms.Seek(0);
    TKinetra back;
    QVERIFY(back.LoadFromBinary(ms, false));
    QCOMPARE(static_cast<const TKinetraSpineObject&>(back.Object(f.SelectObject())).MixDuration, stored);
  }

  // Every number row of the Object page is the row its table names: a value
  // typed past the row's bound on either side is held to it (a value within
  // the bound reads back unchanged, as the rig's tests show).
  void objectNumbersStayWithinTheirTableBound_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("camera");
    for (const auto table : KinetraObjectFields::kTables)
      for (const KinetraObjectFields::TObjectField& field : table)
        if (!field.control.empty())
          QTest::newRow(field.control.data()) << QString::fromLatin1(field.control)
                                              << (table.data() == KinetraObjectFields::kCameraFields);
  }
  void objectNumbersStayWithinTheirTableBound() {
    QFETCH(QString, control);
    QFETCH(bool, camera);
    auto form = MakeForm();
    TProjectFile& f = form->File();
    if (camera) {
      f.AddObject(f.Anim().ObjectCount(), anoCamera);
      f.SetSelectObject(f.Anim().ObjectCount() - 1);
    }
    form->PropertyForm()->SetPage(QStringLiteral("Object"));
    form->UpdateGUI(false);
    const KinetraObjectFields::TObjectField* field = nullptr;
    for (const auto table : KinetraObjectFields::kTables)
      for (const KinetraObjectFields::TObjectField& g : table)
        if (g.control == control.toStdString()) field = &g;
    QVERIFY(field);
    auto* e = Field<QLineEdit>(*form, field->control.data());
    QVERIFY(e->isVisible());
    for (const auto& [typed, held] : {std::pair{double(field->edit.hi) * 2 + 1, field->edit.hi},
                                      std::pair{double(field->edit.lo) * 2 - 1, field->edit.lo}}) {
      Type(e, QString::number(typed, 'f', 0));
      Leave(e);
      QCOMPARE(float(field->get(*f.CurrentReserveObject())), held);
    }
  }

  // Every choice and text row of a sheet writes its own field of the key: a
  // change to one row reads back in that row and leaves every other row as it was.
  void everyChoiceRowWritesItsOwnField_data() {
    QTest::addColumn<int>("type");
    for (LayerType t : {anlAnimBlend1, anlSeekBlend1, anlTransform, anlEvent, anlPriority, anlState, anlPhysicsForce})
      QTest::addRow("layer type %d", int(t)) << int(t);
  }
  void everyChoiceRowWritesItsOwnField() {
    QFETCH(int, type);
    auto form = MakeForm();
    TProjectFile& f = form->File();
    f.AddLayer(0, LayerType(type));
    ShowFirstKeyOfType(*form, type);
    QList<QWidget*> rows;
    for (auto* c : form->PropertyForm()->findChildren<QComboBox*>())
      if (c->isVisible() && !c->objectName().endsWith(QLatin1String("ColorCombo")))
        rows << c;
    for (auto* m : form->PropertyForm()->findChildren<QPlainTextEdit*>())
      if (m->isVisible() && m->objectName().startsWith(QLatin1String("Event"))) rows << m;
    QVERIFY(rows.size() >= 2);  // the track easing and the sheet's own
    const auto shown = [&] {
      QStringList r;
      for (QWidget* w : rows) {
        auto* c = qobject_cast<QComboBox*>(w);
        r << (c ? c->currentText() : static_cast<QPlainTextEdit*>(w)->toPlainText());
      }
      return r;
    };
    for (int i = 0; i < rows.size(); ++i) {
      QStringList want = shown();
      auto* c = qobject_cast<QComboBox*>(rows[i]);
      if (c && !c->isEditable()) {
        c->setCurrentIndex((c->currentIndex() + 1) % c->count());
        want[i] = c->currentText();
      } else {
        want[i] = QStringLiteral("probe%1").arg(i);
        if (c) c->setCurrentText(want[i]);
        else static_cast<QPlainTextEdit*>(rows[i])->setPlainText(want[i]);
      }
      form->UpdateGUI(false);
      QCOMPARE(shown(), want);
    }
  }

  // The popup of a key field binds it to a runtime input value.
  void valueBoundToAnInput() {
    auto form = MakeForm();
    auto* y = Field<QLineEdit>(*form, "PositionYEdit");
    QMenu* menu = form->PropertyForm()->InputMenu(y);
    QCOMPARE(menu->actions().size(), 32);
    QVERIFY(menu->actions()[5]->text().startsWith(QStringLiteral("*input 5 : ")));
    QVERIFY(menu->actions()[5]->text().contains(QStringLiteral(" .y (")));
    menu->actions()[5]->trigger();
    QCOMPARE(y->text(), QStringLiteral("*input:5"));
    QCOMPARE(TransformKey(form->File(), 0).Position.y, 65541.0f);
    // Shown again as the reference, checked in the rebuilt menu, and never dragged.
    form->UpdateGUI(false);
    QCOMPARE(y->text(), QStringLiteral("*input:5"));
    QVERIFY(form->PropertyForm()->InputMenu(y)->actions()[5]->isChecked());
    DragUp(y, 100);
    QCOMPARE(TransformKey(form->File(), 0).Position.y, 65541.0f);
  }

  // Both pads drag the selected key's x/y at their own scale (y upwards),
  // clamp to it, snap to a tenth of it with Shift on release and take one
  // undo step per release; a key bound to an input shows where it stands now.
  void blendPadsDragAndShowTheLiveInput_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("pad");
    QTest::addColumn<double>("range");
    QTest::newRow("alpha") << int(anlAnimBlend1) << "AnimBlendAlphaImage" << 1.0;
    QTest::newRow("seek") << int(anlSeekBlend1) << "SeekBlendTimeImage" << 4.0;
  }
  void blendPadsDragAndShowTheLiveInput() {
    QFETCH(int, type);
    QFETCH(QString, pad);
    QFETCH(double, range);
    auto form = MakeForm();
    TProjectFile& f = form->File();
    if (type == anlSeekBlend1) f.AddLayer(0, anlSeekBlend1);
    ShowFirstKeyOfType(*form, type);
    f.Addkey(10, false);
    f.SetSelectKey(0);
    form->UpdateGUI(false);
    TKinetraKey& key = *f.CurrentKey();
    auto* box = form->PropertyForm()->findChild<QWidget*>(pad);
    QVERIFY(box && box->isVisible());
    const auto drag = [&](QPoint to, Qt::KeyboardModifiers mods = {}) {
      QTest::mousePress(box, Qt::LeftButton, {}, QPoint(120, 120));
      QTest::mouseMove(box, to);
      QTest::mouseRelease(box, Qt::LeftButton, mods, to);
    };
    const auto near = [](double a, double b) { return std::fabs(a - b) < 1e-4; };
    const int undo = f.UndoData().Count();
    drag(QPoint(145, 110));  // r is 100 pixels
    QVERIFY(near(key.GetAlphaX(), 0.25 * range));
    QVERIFY(near(key.GetAlphaY(), 0.1 * range));
    QCOMPARE(f.UndoData().Count(), undo + 1);
    drag(QPoint(123, 121), Qt::ShiftModifier);  // 0.28 and 0.09 of the range
    QVERIFY(near(key.GetAlphaX(), 0.3 * range));
    QVERIFY(near(key.GetAlphaY(), 0.1 * range));
    QCOMPARE(f.UndoData().Count(), undo + 2);
    drag(QPoint(900, 120));
    QVERIFY(near(key.GetAlphaX(), range));
    // y bound to input 1 (the y of the first pair): the mark follows its live value.
    key.SetAlphaY(65536 + 1);
    f.CurrentInstance()->InputY[0] = float(0.5 * range);
    f.CurrentInputObject()->Values[1].Value = float(0.5 * range);
    const QImage image = box->grab().toImage();
    QCOMPARE(image.pixelColor(220, 70), QColor(255, 136, 68));
    drag(QPoint(120, 0));  // a bound value does not move
    QCOMPARE(key.GetAlphaY(), 65537.0f);
  }

  // The colour boxes each write their own colour only.
  void colourBoxesWriteTheirOwnColour() {
    auto form = MakeForm();
    TProjectFile& f = form->File();
    const int32_t mul = TransformKey(f, 0).MulColor;
    auto* tint = Field<QComboBox>(*form, "TintColorCombo");
    tint->setCurrentText(QStringLiteral("00FF00"));
    QCOMPARE(TransformKey(f, 0).TintColor, 0x00FF00);
    QCOMPARE(TransformKey(f, 0).MulColor, mul);
    Field<QComboBox>(*form, "MulColorCombo")->setCurrentText(QStringLiteral("zz"));
    QCOMPARE(TransformKey(f, 0).MulColor, 0);
    QCOMPARE(TransformKey(f, 0).TintColor, 0x00FF00);
  }

  // Double click on a colour box or a click on its swatch asks for a colour
  // preset with the key's own (red in the key's high byte); OK stores the
  // choice in that box's colour only, with one undo step; cancel changes nothing.
  void colourDialogFromTheBoxAndTheSwatch() {
    auto form = MakeForm();
    TProjectFile& f = form->File();
    TransformKey(f, 0).TintColor = 0xFF8000;
    TransformKey(f, 0).MulColor = 0x102030;
    form->UpdateGUI(false);
    QList<QColor> presets;
    QColor answer(0, 0, 255);
    TPropertyForm::SetColorHook([&](const QColor& preset) {
      presets << preset;
      return answer;
    });
    auto* tint = Field<QComboBox>(*form, "TintColorCombo");
    const int undo = f.UndoData().Count();
    QTest::mouseDClick(tint->lineEdit(), Qt::LeftButton, {}, QPoint(10, 8));
    QCOMPARE(presets, QList<QColor>{QColor(255, 128, 0)});
    QCOMPARE(TransformKey(f, 0).TintColor, 0x0000FF);
    QCOMPARE(TransformKey(f, 0).MulColor, 0x102030);
    QCOMPARE(Field<QComboBox>(*form, "TintColorCombo")->currentText(), QStringLiteral("0000FF"));
    QCOMPARE(f.UndoData().Count(), undo + 1);
    answer = QColor();  // cancelled
    Field<QPushButton>(*form, "MulColorComboSwatch")->click();
    QCOMPARE(presets.last(), QColor(0x10, 0x20, 0x30));
    QCOMPARE(TransformKey(f, 0).MulColor, 0x102030);
    QCOMPARE(f.UndoData().Count(), undo + 1);
    TPropertyForm::SetColorHook({});
  }

  // Frame rates outside 5..60 change nothing; the current rate records an undo step only.
  void framerateChange() {
    auto form = MakeForm();
    TProjectFile& f = form->File();
    const int rate = f.Anim().Framerate();
    QString answer;
    TPropertyForm::SetDialogHook([&](QWidget* w) {
      auto* d = qobject_cast<QInputDialog*>(w);
      QVERIFY(d);
      QCOMPARE(d->windowTitle(), QStringLiteral("Set base frame rate"));
      d->setTextValue(answer);
      d->accept();
    });
    auto* button = form->PropertyForm()->findChild<QPushButton*>(QStringLiteral("FramerateChangeButton"));
    const int undo = f.UndoData().Count();
    for (const char* bad : {"61", "4"}) {
      answer = QString::fromLatin1(bad);
      button->click();
      QCOMPARE(f.Anim().Framerate(), rate);
    }
    QCOMPARE(f.UndoData().Count(), undo);
    QVERIFY(fBoxes.isEmpty());
    answer = QString::number(rate);
    button->click();
    QVERIFY(fBoxes.isEmpty());  // nothing to confirm
    QCOMPARE(f.Anim().Framerate(), rate);
    answer = QStringLiteral("60");
    fAnswer = crNo;
    button->click();
    QCOMPARE(fBoxes.size(), 1);
    QCOMPARE(f.Anim().Framerate(), rate);
    fAnswer = crYes;
    button->click();
    QCOMPARE(f.Anim().Framerate(), 60);
    QCOMPARE(form->PropertyForm()->findChild<QLabel*>(QStringLiteral("Framerate"))->text(), QStringLiteral("Framerate : 60"));
  }

  void canvasCenteringAndRounding() {
    auto form = MakeForm();
    TProjectFile& f = form->File();
    Type(Field<QLineEdit>(*form, "CanvasSizeWidthEdit"), QStringLiteral("101.5"));
    Type(Field<QLineEdit>(*form, "CanvasSizeHeightEdit"), QStringLiteral("100.5"));
    Type(Field<QLineEdit>(*form, "CanvasSizeDepthEdit"), QStringLiteral("99999"));  // clamped to 8192
    form->PropertyForm()->findChild<QPushButton*>(QStringLiteral("CenteringButton"))->click();
    QCOMPARE(f.Anim().Size.x, 102.0f);
    QCOMPARE(f.Anim().Offset.x, -51.0f);
    QCOMPARE(f.Anim().Size.y, 100.0f);
    QCOMPARE(f.Anim().Offset.y, -50.0f);
    QCOMPARE(f.Anim().Size.z, 8192.0f);
    QCOMPARE(Field<QLineEdit>(*form, "CanvasOffsetXEdit")->text(), QStringLiteral("-51.000"));
  }

  // The easing dialog on a power field: the curve follows mode and power; Set
  // writes both fields (and so the key).
  void easingDialogOnAPowerField() {
    auto form = MakeForm();
    TProjectFile& f = form->File();
    auto* power = Field<QLineEdit>(*form, "TransformPowerEdit");
    bool seen = false;
    TPropertyForm::SetDialogHook([&](QWidget* w) {
      auto* d = dynamic_cast<TPropertyEasingInputForm*>(w);
      QVERIFY(d);
      seen = true;
      QCOMPARE(d->Slider()->value(), 100);
      d->EasingCombo()->setCurrentIndex(3);  // "Quad in"
      QCOMPARE(d->Curve()->Mode(), 3);
      d->Slider()->setValue(150);
      QCOMPARE(d->Curve()->Power(), 1.5f);
      QCOMPARE(d->PowerLabel()->text(), QStringLiteral("1.50"));
      QTest::keyClick(d, Qt::Key_Return);
    });
    form->PropertyForm()->OpenFieldDialog(power);
    QVERIFY(seen);
    QCOMPARE(power->text(), QStringLiteral("1.500"));
    QCOMPARE(TransformKey(f, 0).TransformPower, 1.5f);
    QCOMPARE(TransformKey(f, 0).TransformEasing, 3);
    // The Key page draws the same curve.
    auto* curve = form->PropertyForm()->findChild<TEasingCurve*>(QStringLiteral("KeyEasingCurve"));
    QCOMPARE(curve->Mode(), 3);
    QCOMPARE(curve->Power(), 1.5f);
  }

  // The physics dialog edits one group's lines in place: a cleared field
  // removes its line, a new one goes after the group's last line.
  void physicsDialogEditsTheSettingText() {
    auto form = MakeForm();
    TStringList lines{u"// hair", u"hair.mode=strbone", u"hair.k=250", u"other.k=5", u"hair.mass=2", u"tail.k=1"};
    TPhysicsSettingForm d(230, form.get());
    d.GetSetting(u"hair", lines);
    QCOMPARE(d.windowTitle(), QStringLiteral("Physics settings : hair"));
    QCOMPARE(d.ModeCombo()->currentIndex(), 1);
    QCOMPARE(d.EnableCombo()->currentText(), QStringLiteral("true"));
    QCOMPARE(d.Field(QStringLiteral("KEdit"))->text(), QStringLiteral("250"));
    Type(d.Field(QStringLiteral("KEdit")), QString());
    Type(d.Field(QStringLiteral("DampingEdit")), QStringLiteral("12"));
    // "link": an angle under a turn opens the limit both ways.
    Type(d.Field(QStringLiteral("LimitAngleMaxEdit")), QStringLiteral("0.1"));
    d.EnableCombo()->setCurrentIndex(0);
    d.SetSetting(lines);
    const TStringList want{u"// hair",           u"hair.mode=strbone", u"other.k=5",
                           u"hair.mass=2",       u"hair.enable=false", u"hair.damping=12",
                           u"hair.limitangle=-0.100,0.1", u"tail.k=1"};
    QVERIFY(lines == want);
    // The preview runs on the dialog's values without blowing up.
    d.StepPreview(0.5);
    QCOMPARE(d.Groups().size(), size_t(1));
    for (const auto& n : d.Groups()[0]->NodeList()) QVERIFY(std::isfinite(n->WorldPosition.x));
  }

  // "Target bones" previews the object's own chains of the group with the
  // dialog's values, and hangs a line down when the object has none of that
  // name. The movable area is drawn only while the limit is set.
  void physicsPreviewUsesTheObjectsOwnBones_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QList<double>>("lengths");  // between successive nodes at rest
    QTest::newRow("own chain") << "hair" << QList<double>{26, 24, 20};
    QTest::newRow("no such chain") << "mane" << QList<double>(6, 350.0 / 6);
  }
  void physicsPreviewUsesTheObjectsOwnBones() {
    QFETCH(QString, group);
    QFETCH(QList<double>, lengths);
    auto form = MakeForm();
    TProjectFile& f = form->File();
    f.SetObjectFile(FromQString(QDir::current().absoluteFilePath(QStringLiteral("startup/character/kit.json"))));
    f.CurrentReserveObject()->SettingField() = {FromQString(group) + u".mode=strbone", u"hair.k=250"};
    f.RebuildInstance(false);
    form->UpdateGUI(false);
    form->PropertyForm()->SetPage(QStringLiteral("Object"));
    bool seen = false;
    TPropertyForm::SetDialogHook([&](QWidget* w) {
      auto* d = dynamic_cast<TPhysicsSettingForm*>(w);
      QVERIFY(d);
      seen = true;
      d->ModelCombo()->setCurrentIndex(0);
      QCOMPARE(d->Groups().size(), size_t(1));
      const auto& g = *d->Groups()[0];
      QCOMPARE(g.NodeList().size(), size_t(lengths.size() + 1));
      for (qsizetype i = 0; i < lengths.size(); ++i) {
        TPhysicsMatrix4 m = g.RootMatrix;
        const TPhysicsVector3 a = m.Transform(g.NodeList()[i]->WorldPosition);
        const TPhysicsVector3 b = m.Transform(g.NodeList()[i + 1]->WorldPosition);
        QVERIFY(std::fabs(std::hypot(b.x - a.x, b.y - a.y) - lengths[i]) < 1e-6);
      }
      Type(d->Field(QStringLiteral("KEdit")), QStringLiteral("400"));
      QCOMPARE(d->Groups()[0]->K, 400.0);
      const auto green = [&] {
        d->StepPreview(0.05);
        const QImage image = d->PreviewBox()->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
          for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == QColor(34, 136, 34);
        return n;
      };
      QCOMPARE(green(), 0);
      Type(d->Field(QStringLiteral("LimitMoveEdit")), QStringLiteral("0.5"));
      QVERIFY(green() > 0);
      // Dragging moves the crossing (y upwards), a double click centres it again.
      QWidget* box = d->PreviewBox();
      QTest::mousePress(box, Qt::LeftButton, {}, QPoint(100, 100));
      QTest::mouseMove(box, QPoint(130, 80));
      QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(130, 80));
      QCOMPARE(TPhysicsSettingForm::PreviewOffset(), QPointF(30, 20));
      d->StepPreview(0);
      const TPhysicsVector3 root = d->Groups()[0]->RootMatrix.Transform({});
      QCOMPARE(QPointF(root.x, root.y), QPointF(30, 20));
      QTest::mouseDClick(box, Qt::LeftButton, {}, QPoint(130, 80));
      QCOMPARE(TPhysicsSettingForm::PreviewOffset(), QPointF());
      d->ModelCombo()->setCurrentIndex(1);  // what the other tests expect
    });
    form->PropertyForm()->findChild<QPushButton*>(QStringLiteral("EditPhysicsButton"))->click();
    QVERIFY(seen);
  }

  // A first start fits a 1280-pixel screen with the panel at its designed width,
  // and the preview's bar wraps rather than cutting its buttons.
  void defaultWindowShowsThePanelAtFullWidth() {
    TMainFormOptions o = TestFormOptions(fSettings->path(), fRecovery->path());
    TMainForm form(o);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.width() <= 1280);
    QCOMPARE(form.PropertyFormPanel()->width(), 300);
    QWidget* box = form.Preview().PaintBox();
    for (const char* name : {"PlayTopButton", "DisplaySettingsButton", "StopPhysics", "Buttoncenter"}) {
      auto* w = form.Preview().findChild<QWidget*>(QLatin1String(name));
      QVERIFY2(w && w->isVisible(), name);
      QVERIFY2(w->width() >= std::min(w->sizeHint().width(), w->maximumWidth()), name);
      const QRect r(w->mapTo(&form.Preview(), QPoint()), w->size());
      QVERIFY2(form.Preview().rect().contains(r), name);
      QVERIFY2(r.top() >= box->geometry().bottom(), name);
    }
  }

  // Without "property_values.txt" the panel says so and its fields still work.
  void missingValueFile() {
    auto form = MakeForm();
    QTemporaryDir empty;
    const QString keep = QDir::currentPath();
    QDir::setCurrent(empty.path());
    TPropertyForm panel(form->PropertyForm()->Host(), nullptr);
    QDir::setCurrent(keep);
    QCOMPARE(fBoxes, QStringList{QStringLiteral("file not found : property_values.txt")});
    QVERIFY(panel.ValueList().Lines().empty());
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  PropertyTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "property_test.moc"
