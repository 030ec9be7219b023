// The property panel and its dialogs on the offscreen platform, driven with
// simulated mouse and keys: number fields dragged and typed, the value dialog.
#include "uNumberField.h"
#include "uPropertyInputForm.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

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

}  // namespace

class PropertyTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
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
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  PropertyTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "property_test.moc"
