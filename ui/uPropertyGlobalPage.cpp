// The Global page: the rig's frame rate, canvas and memo.
#include "uPropertyPage.h"

#include "uEditorHost.h"
#include "uKeyRouting.h"
#include "uNumberField.h"
#include "uProjectEdit.h"
#include "KinetraMisc.h"
#include "uProjectCommon.h"
#include "uPropertyEdit.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace NumberField;

namespace {

// Runs a one-line text dialog and returns what its field holds whether the user accepts or
// cancels. Acceptance is told through `ok` alone, so a caller has to test that before it uses the
// text.
QString TextQuery(QWidget* parent, const QString& caption, const QString& prompt, const QString& value, bool* ok) {
  QInputDialog d(parent);
  d.setWindowTitle(caption);
  d.setLabelText(prompt);
  d.setTextValue(value);
  *ok = RunPropertyDialog(d) == QDialog::Accepted;
  return d.textValue();
}

}  // namespace

QWidget* TPropertyForm::BuildGlobalPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  fFileVersion = new QLabel(page);
  fFileVersion->setObjectName(QStringLiteral("FileVersion"));
  fFramerate = new QLabel(page);
  fFramerate->setObjectName(QStringLiteral("Framerate"));
  auto* rate = AddButton(page, QStringLiteral("Framerate change"), QStringLiteral("FramerateChangeButton"),
                         [this] { FramerateChange(); });
  v->addWidget(fFileVersion);
  v->addWidget(fFramerate);
  v->addWidget(rate);
  auto* canvas = new QGroupBox(QStringLiteral("Canvas size"), page);
  auto* form = new QFormLayout(canvas);
  const char* names[6] = {"CanvasSizeWidthEdit", "CanvasSizeHeightEdit", "CanvasSizeDepthEdit",
                          "CanvasOffsetXEdit",   "CanvasOffsetYEdit",    "CanvasOffsetZEdit"};
  // Row 0 fills slots 0 to 2 with the size, row 1 slots 3 to 5 with the offset. UpdateGlobalPage
  // and GlobalChanged read the slots by the same numbers, so the order of the names must stay.
  for (int row = 0; row < 2; ++row) {
    auto* h = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
      QLineEdit* e = fCanvas[row * 3 + i] = AddNumber(canvas, QString::fromLatin1(names[row * 3 + i]));
      connect(e, &QLineEdit::textChanged, this, &TPropertyForm::GlobalChanged);
      WatchLeave(e, [this] { Leave(); });
      h->addWidget(e);
    }
    form->addRow(row == 0 ? QStringLiteral("Size") : QStringLiteral("Offset"), h);
  }
  form->addRow(AddButton(canvas, QStringLiteral("Centering and Rounding"), QStringLiteral("CenteringButton"),
                         [this] { CenteringAndRounding(); }));
  v->addWidget(canvas);
  v->addWidget(new QLabel(QStringLiteral("User memo field"), page));
  fUserMemo = new QPlainTextEdit(page);
  fUserMemo->setObjectName(QStringLiteral("UserMemo"));
  MarkFreeText(fUserMemo);
  connect(fUserMemo, &QPlainTextEdit::textChanged, this, [this] {
    // setPlainText from a refresh emits the same signal as typing; while the lock is set, nothing
    // is written back to the rig.
    if (GUIEventLock) return;
    TStringList lines;
    // The split keeps empty parts: "a", a blank line and "b" become three lines, and an empty memo
    // becomes one empty line. UpdateGlobalPage joins them with the same character, so the text
    // comes back unchanged.
    for (const QString& l : fUserMemo->toPlainText().split(QLatin1Char('\n'))) lines.push_back(FromQString(l));
    TProjectEdit(File(), fUserMemo).Rig().UserMemo() = lines;
  });
  WatchLeave(fUserMemo, [this] { File().EndGesture(); });
  v->addWidget(fUserMemo, 1);
  return page;
}

void TPropertyForm::UpdateGlobalPage() {
  TKinetra& rig = File().Anim();
  fFileVersion->setText(QString::asprintf("File version : %d (latest:%d)", rig.LoadVersion(), TKinetra::kFileVersion));
  fFramerate->setText(QString::asprintf("Framerate : %d", rig.Framerate()));
  const float vals[6] = {rig.Size.x, rig.Size.y, rig.Size.z, rig.Offset.x, rig.Offset.y, rig.Offset.z};
  // A field that already shows the value is left alone, because setText would move the cursor to
  // the end.
  for (int i = 0; i < 6; ++i)
    if (fCanvas[i]->text() != ToQString(Format3(vals[i]))) fCanvas[i]->setText(ToQString(Format3(vals[i])));
  QStringList memo;
  for (const auto& l : rig.UserMemo()) memo << ToQString(l);
  // Replacing the whole text resets the cursor and the editor's own undo history, so it happens
  // only when the memo really differs.
  if (fUserMemo->toPlainText() != memo.join(QLatin1Char('\n')))
    fUserMemo->setPlainText(memo.join(QLatin1Char('\n')));
}

void TPropertyForm::GlobalChanged() {
  if (GUIEventLock) return;
  // All six fields pass the same address, fCanvas, to the edit, so they count as one source of
  // changes.
  TProjectEdit edit(File(), &fCanvas);
  TKinetra& rig = edit.Rig();
  // Reads field `i`, taking 0 for text that is no number, and then clamps: a width of "9000" is
  // stored as 8192 and "-5" as 0. The clamp comes before the narrowing to float.
  const auto val = [&](int i, double lo, double hi) { return float(Clamp(ParseOr(FromQString(fCanvas[i]->text()), 0), lo, hi)); };
  rig.Size = {val(0, 0, 8192), val(1, 0, 8192), val(2, 0, 8192)};
  rig.Offset = {val(3, -65535, 65535), val(4, -65535, 65535), val(5, -65535, 65535)};
}

void TPropertyForm::FramerateChange() {
  TKinetra& rig = File().Anim();
  bool ok = false;
  const QString answer = TextQuery(this, QStringLiteral("Set base frame rate"), QStringLiteral("framerate"),
                                   QString::number(rig.Framerate()), &ok);
  // An empty answer counts as cancelling, unlike unreadable text, which goes on as 30.
  if (!ok || answer.isEmpty()) return;
  bool isnum = false;
  int rate = answer.trimmed().toInt(&isnum);
  if (!isnum) rate = 30;
  // Out-of-range rates are dropped, not clamped: "24" goes on, "4" and "61" end here without a
  // question, and "abc" has already become 30.
  if (rate < 5 || rate > 60) return;
  // The comparison comes first, so an unchanged rate neither asks the user nor opens an edit.
  if (rate != rig.Framerate() && ConfirmYesNo(u"project.framerate")) {
    TProjectEdit edit(File());
    // The old rate is read as an argument, before the stretch starts to change the rig.
    edit.Rig().StretchFramerate(rig.Framerate(), rate);
  }
  fMain.UpdateGUI(false);
}

void TPropertyForm::CenteringAndRounding() {
  {
    // The inner block ends the edit before UpdateGUI refreshes the form.
    TProjectEdit edit(File());
    TKinetra& rig = edit.Rig();
    CenterCanvas(rig.Size, rig.Offset);
  }
  UpdateGUI();
}

