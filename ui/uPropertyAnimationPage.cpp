// The Animation page: the rig's animations and the selected one's name,
// preview background and loop.
#include "uPropertyPage.h"

#include "uEditorHost.h"
#include "uKeyRouting.h"
#include "uNumberField.h"
#include "uProjectCommon.h"
#include "uProjectEdit.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

// Shows the open document's animations and lets the user edit the selected one. The build step
// makes the list and fields and connects them last, so filling the boxes writes nothing. From then
// on data runs both ways: a refresh copies the selected animation into the fields while UpdateGUI
// holds GUIEventLock, and a field's change signal writes the fields back through a TProjectEdit.
// Leaving the name or background field ends the gesture and refreshes the panel.
QWidget* TPropertyForm::BuildAnimationPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  fAnimList = BuildListWithButtons(page, v,
                                   {QStringLiteral("Animation"), 160, &TProjectFile::SetSelectAnimation,
                                    &TProjectFile::SelectAnimation, &TKinetra::AnimationCount,
                                    &TProjectFile::SwapAnimation});
  fAnimFields = new QWidget(page);
  auto* form = new QFormLayout(fAnimFields);
  fAnimName = new QLineEdit(fAnimFields);
  fAnimName->setObjectName(QStringLiteral("AnimationNameEdit"));
  MarkFreeText(fAnimName);
  form->addRow(QStringLiteral("Name"), fAnimName);
  auto* base = new TDropCombo(fAnimFields);
  base->setObjectName(QStringLiteral("PreviewBaseCombo"));
  base->setEditable(true);
  fAnimBase = base;
  // Refilled at each opening, so added or renamed animations show up. TDropCombo blocks signals
  // and restores the text around this call; without that, clear() would write an empty name into
  // the animation. The empty first entry lets the user pick no background.
  base->OnDropDown = [this, base] {
    base->clear();
    base->addItem(QString());
    for (const auto& a : File().Anim().AnimationList()) base->addItem(ToQString(a->Name));
  };
  form->addRow(QStringLiteral("Preview background animation"), fAnimBase);
  fAnimLoop = new QComboBox(fAnimFields);
  fAnimLoop->setObjectName(QStringLiteral("LoopEnableCombo"));
  fAnimLoop->addItems({QStringLiteral("false"), QStringLiteral("true")});
  form->addRow(QStringLiteral("Loop enable"), fAnimLoop);
  const auto frameBox = [&](const QString& name) {
    auto* c = new TDropCombo(fAnimFields);
    c->setObjectName(name);
    c->setEditable(true);
    c->OnDropDown = [this, c] {
      c->clear();
      const int rate = File().Anim().Framerate();
      // With frame 12 selected at a rate of 30, the box offers 12, 0, 30, 150, 300 and 600.
      for (int f : {File().SelectFrame(), 0, rate, rate * 5, rate * 10, rate * 20}) c->addItem(QString::number(f));
    };
    return c;
  };
  fAnimBegin = frameBox(QStringLiteral("LoopBeginCombo"));
  fAnimEnd = frameBox(QStringLiteral("LoopEndCombo"));
  form->addRow(QStringLiteral("Begin frame"), fAnimBegin);
  form->addRow(QStringLiteral("End frame"), fAnimEnd);
  v->addWidget(fAnimFields);
  v->addStretch(1);
  connect(fAnimName, &QLineEdit::textChanged, this, [this] { AnimationChanged(false); });
  connect(fAnimBase, &QComboBox::currentTextChanged, this, [this] { AnimationChanged(false); });
  for (QWidget* w : {static_cast<QWidget*>(fAnimName), static_cast<QWidget*>(fAnimBase)})
    WatchLeave(w, [this] { Leave(); });
  // Picking an entry ends the undo step at once, without waiting for the focus to move.
  connect(fAnimBase, &QComboBox::activated, this, [this] { Leave(); });
  for (QComboBox* c : {fAnimLoop, fAnimBegin, fAnimEnd})
    connect(c, &QComboBox::currentTextChanged, this, [this] { AnimationChanged(true); });
  return page;
}

// Needs GUIEventLock held: clearing the list and setting rows and texts fire the same signals as
// user input.
void TPropertyForm::UpdateAnimationPage() {
  TKinetra& rig = File().Anim();
  fAnimList->clear();
  for (int i = 0; i < rig.AnimationCount(); ++i)
    fAnimList->addItem(QStringLiteral("%1 : %2").arg(i).arg(ToQString(rig.Animation(i).Name)));
  fAnimList->setCurrentRow(File().SelectAnimation());
  TKinetraAnimation* a = File().CurrentAnimation();
  fAnimFields->setVisible(a);
  if (!a) return;
  // Setting equal text would still move the cursor to the end, so an unchanged name is left alone.
  if (fAnimName->text() != ToQString(a->Name)) fAnimName->setText(ToQString(a->Name));
  fAnimBase->setCurrentText(ToQString(a->PreviewBaseAnimation));
  fAnimLoop->setCurrentIndex(a->LoopEnable ? 1 : 0);
  fAnimBegin->setCurrentText(QString::number(a->LoopBeginFrame()));
  fAnimEnd->setCurrentText(QString::number(a->LoopEndFrame()));
}

void TPropertyForm::AnimationChanged(bool loopfields) {
  if (GUIEventLock || !File().CurrentAnimation()) return;
  // The name fields are typed into: one undo step up to leaving them.
  TProjectEdit edit(File(), loopfields ? nullptr : fAnimFields);
  TKinetraAnimation* a = edit.Animation();
  if (loopfields) {
    a->LoopEnable = fAnimLoop->currentIndex() == 1;
    // Text that is no whole number counts as 0: " 45 " gives 45, an emptied box or "abc" gives 0.
    const auto frame = [](QComboBox* c) {
      bool ok = false;
      const int v = c->currentText().trimmed().toInt(&ok);
      return ok ? v : 0;
    };
    a->SetLoopBeginFrame(frame(fAnimBegin));
    a->SetLoopEndFrame(frame(fAnimEnd));
    return;
  }
  // The name loses its outer spaces; the background's name is stored exactly as typed.
  a->Name = FromQString(fAnimName->text().trimmed());
  a->PreviewBaseAnimation = FromQString(fAnimBase->currentText());
}

