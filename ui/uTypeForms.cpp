/*
 * Builds small modal dialogs that offer a list of type codes as radio buttons and hand back the
 * picked code. A shared base dialog turns text and code pairs into buttons and remembers which
 * button stands for which code; the layer and object dialogs supply their own lists. The two Show
 * functions run a dialog on the stack, wait for exec() to end, and then read the checked button's
 * code, so the buttons are still alive when they are read.
 */
#include "uTypeForms.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>

TTypeChooserForm::TTypeChooserForm(QWidget* parent, const QString& caption, const QString& group,
                                   const std::vector<std::pair<QString, int>>& choices)
    : QDialog(parent) {
  setWindowTitle(caption);
  setModal(true);
  auto* col = new QVBoxLayout(this);
  auto* box = new QGroupBox(group, this);
  auto* list = new QVBoxLayout(box);
  for (const auto& [text, code] : choices) {
    // The common parent box makes the buttons auto-exclusive: checking one clears the others. None
    // starts checked.
    auto* b = new QRadioButton(text, box);
    b->setObjectName(QStringLiteral("TypeChoice%1").arg(code));
    // Lets the dialog see a button's double click before the button does; without it eventFilter
    // would not get these events.
    b->installEventFilter(this);
    list->addWidget(b);
    fChoices.emplace_back(b, code);
  }
  col->addWidget(box);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  col->addWidget(buttons);
}

// Scans in list order and skips disabled buttons, so a checked but disabled choice also yields 0.
int TTypeChooserForm::Chosen() const {
  for (const auto& [b, code] : fChoices)
    if (b->isChecked() && b->isEnabled()) return code;
  return 0;
}

// Gives nullptr for a code that is not in the list.
QRadioButton* TTypeChooserForm::Choice(int code) const {
  for (const auto& [b, c] : fChoices)
    if (c == code) return b;
  return nullptr;
}

bool TTypeChooserForm::eventFilter(QObject* watched, QEvent* ev) {
  if (ev->type() == QEvent::MouseButtonDblClick) {
    auto* b = qobject_cast<QRadioButton*>(watched);
    if (b && b->isEnabled()) {
      // Check first, then accept: Chosen() is read after exec() returns and needs the mark in
      // place.
      b->setChecked(true);
      accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, ev);
}

TLayerTypeForm::TLayerTypeForm(QWidget* parent)
    : TTypeChooserForm(parent, QStringLiteral("Select layer type"), QStringLiteral("Layer type"),
                       {{QStringLiteral("1 Animation blend layer"), anlAnimBlend1},
                        {QStringLiteral("2 Animations blend layer (Invert with minus)"), anlAnimBlend2},
                        {QStringLiteral("4 Animations blend layer"), anlAnimBlend4},
                        {QStringLiteral("1 Animation seek time layer"), anlSeekBlend1},
                        {QStringLiteral("4 Animations seek time layer"), anlSeekBlend4},
                        {QStringLiteral("Transform layer"), anlTransform},
                        {QStringLiteral("Event layer"), anlEvent},
                        {QStringLiteral("Draw priority layer"), anlPriority},
                        {QStringLiteral("Physics force"), anlPhysicsForce},
                        {QStringLiteral("State(Enable,Visible) layer"), anlState},
                        {QStringLiteral("Collision layer"), anlCollision}}) {
  setObjectName(QStringLiteral("LayerTypeForm"));
  // Collision layers have no keys yet: the choice exists but is not offered.
  QRadioButton* collision = Choice(anlCollision);
  // Disabling also keeps the choice out of Chosen() and the double click path, which both test
  // isEnabled().
  collision->setEnabled(false);
  collision->hide();
}

TObjectTypeForm::TObjectTypeForm(QWidget* parent)
    : TTypeChooserForm(parent, QStringLiteral("Select object type"), QStringLiteral("Object type"),
                       {{QStringLiteral("Spine object"), anoSpine},
                        {QStringLiteral("Null Object"), anoNull},
                        {QStringLiteral("Camera Object"), anoCamera}}) {
  setObjectName(QStringLiteral("ObjectTypeForm"));
}

LayerType ShowLayerTypeForm(QWidget* parent, bool hasobject) {
  if (!hasobject) return anlNone;
  TLayerTypeForm form(parent);
  // OK with nothing checked still counts as accepted, so the result is then 0 cast to the enum.
  form.ResultType = form.exec() == QDialog::Accepted ? static_cast<LayerType>(form.Chosen()) : anlNone;
  return form.ResultType;
}

ObjectType ShowObjectTypeForm(QWidget* parent) {
  TObjectTypeForm form(parent);
  form.ResultType = form.exec() == QDialog::Accepted ? static_cast<ObjectType>(form.Chosen()) : anoAny;
  return form.ResultType;
}
