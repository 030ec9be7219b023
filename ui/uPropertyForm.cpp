// The property panel's frame: its pages, the field events every page uses and
// the refresh of all pages. Each page lives in its own file.
#include "uPropertyPage.h"

#include "KinetraMisc.h"
#include "uEditorHost.h"
#include "uFlowLayout.h"
#include "uProjectCommon.h"
#include "uNumberField.h"
#include "uPropertyEasingInputForm.h"
#include "uPropertyInputForm.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QFormLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace NumberField;

namespace {

std::function<void(QWidget*)> gDialogHook;

}  // namespace

int RunPropertyDialog(QDialog& d) {
  if (gDialogHook) {
    d.show();
    gDialogHook(&d);
    if (d.isVisible()) d.reject();
    return d.result();
  }
  return d.exec();
}

void TDropCombo::showPopup() {
  if (OnDropDown) {
    const QString keep = currentText();
    const QSignalBlocker block(this);
    OnDropDown();
    setCurrentText(keep);
  }
  QComboBox::showPopup();
}

QStringList TPropertyForm::EasingList() {
  // The list index doubles as the easing mode stored in keys, so the names must stay in the order
  // of EasingModeNames.
  QStringList r;
  for (auto n : TKinetraMisc::EasingModeNames) r << ToQString(n);
  return r;
}

void TPropertyForm::SetDialogHook(std::function<void(QWidget*)> hook) { gDialogHook = std::move(hook); }

TPropertyForm::TPropertyForm(TPropertyHost host, QWidget* parent) : QWidget(parent), fMain(std::move(host)) {
  setObjectName(QStringLiteral("PropertyForm"));
  std::string reason;
  if (!fEditList.LoadFromFile("property_values.txt", reason)) {
    ShowError(u"file not found : property_values.txt", true);
  }
  fDrag = new TNumberFieldDrag(this, [this](QLineEdit* e) {
    return TDragRule::From(fEditList.Definition(FromQString(e->objectName())));
  });
  fDrag->OnDoubleClick = [this](QLineEdit* e) { OpenFieldDialog(e); };
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  fPages = new QTabWidget(this);
  fPages->setObjectName(QStringLiteral("PageControl"));
  fPages->setDocumentMode(true);
  const auto scrolled = [this](QWidget* page) {
    auto* s = new QScrollArea(fPages);
    s->setWidget(page);
    s->setWidgetResizable(true);
    s->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (auto* c : page->findChildren<QComboBox*>())
      c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // A field that does not fit beside its label goes under it, so the page fits the panel's width.
    for (auto* f : page->findChildren<QFormLayout*>()) f->setRowWrapPolicy(QFormLayout::WrapLongRows);
    return s;
  };
  fPages->addTab(scrolled(BuildGlobalPage()), QStringLiteral("Global"));
  fPages->addTab(scrolled(BuildObjectPage()), QStringLiteral("Object"));
  fPages->addTab(scrolled(BuildAnimationPage()), QStringLiteral("Animation"));
  fPages->addTab(scrolled(BuildKeyPage()), QStringLiteral("Key"));
  v->addWidget(fPages);
}

// Defined in this file because destroying the field vector needs the complete TKeyField, which is
// declared above.
TPropertyForm::~TPropertyForm() = default;

TProjectFile& TPropertyForm::File() const { return fMain.File(); }

// Goes by the tab's caption, "Global", "Object", "Animation" or "Key"; another text leaves the
// page as it is.
void TPropertyForm::SetPage(const QString& caption) {
  for (int i = 0; i < fPages->count(); ++i)
    if (fPages->tabText(i) == caption) fPages->setCurrentIndex(i);
}

QLineEdit* TPropertyForm::AddNumber(QWidget* parent, const QString& name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  // Three to a row in a 300-pixel panel.
  e->setMinimumWidth(40);
  // The ignored width hint lets the fields of a row share the width that is there instead of
  // asking for their usual size.
  e->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  fDrag->Attach(e);
  return e;
}

// Runs `fn` on every event of `type` that reaches `w`, letting the event go on.
void TPropertyForm::OnEvent(QWidget* w, QEvent::Type type, std::function<void()> fn) {
  struct TWatch : QObject {
    QEvent::Type type;
    std::function<void()> fn;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == type) fn();
      return false;
    }
  };
  // The filter is a child of the watched widget, so it is deleted with it and needs no other
  // owner. Returning false lets the widget handle the event as usual.
  auto* f = new TWatch;
  f->setParent(w);
  f->type = type;
  f->fn = std::move(fn);
  w->installEventFilter(f);
}

// Leaving a field: focus moving away, or Enter in a one-line field.
void TPropertyForm::WatchLeave(QWidget* w, std::function<void()> onLeave) {
  // Handlers use this to close an edit: the typing itself has already reached the model through
  // the change signals, and the loss of focus is where undo is recorded.
  OnEvent(w, QEvent::FocusOut, std::move(onLeave));
}

// KeyFieldChanged uses the current object without a test of its own, so the check for it here has
// to stay.
bool TPropertyForm::EditKeysAllowed() const {
  return !GUIEventLock && File().PreviewMode() != pmTest && File().CurrentObject();
}

void TPropertyForm::OpenFieldDialog(QLineEdit* field) {
  const QString name = field->objectName();
  if (name.endsWith(QLatin1String("PowerEdit"))) {
    QString comboName = name;
    comboName.replace(QLatin1String("PowerEdit"), QLatin1String("EasingCombo"));
    auto* combo = findChild<QComboBox*>(comboName);
    if (!combo) {
      ShowError(u"not found easing combobox.", true);
      return;
    }
    TPropertyEasingInputForm d(this);
    d.setWindowOpacity(fMain.WindowAlpha() / 255.0);
    d.TargetEdit = field;
    d.TargetCombo = combo;
    RunPropertyDialog(d);
    KeyFieldLeft();
    UpdateGUI();
    return;
  }
  TPropertyInputForm d(this);
  d.setWindowOpacity(fMain.WindowAlpha() / 255.0);
  d.TargetEdit = field;
  // Several keys keep their own values until the user commits one.
  d.MultiSelected = IsKeyField(field) && File().MultiKeyCount() > 1;
  d.Setup(fEditList, FromQString(name));
  RunPropertyDialog(d);
  File().EndGesture();
  field->setFocus();
}

// The page's list (a click selects) and its buttons: Add, Delete and Clone run
// the main menu's commands of that name; Up and Down swap the selected item with
// its neighbour and follow it (edit mode only).
QListWidget* TPropertyForm::BuildListWithButtons(QWidget* page, QVBoxLayout* v, const TListRule& rule) {
  auto* list = new QListWidget(page);
  list->setObjectName(rule.kind + QStringLiteral("List"));
  list->setMaximumHeight(rule.height);
  connect(list, &QListWidget::currentRowChanged, this, [this, select = rule.select](int row) {
    if (GUIEventLock || row < 0) return;
    (File().*select)(row);
    fMain.UpdateGUI(false);
  });
  v->addWidget(list);
  // The buttons take as many rows as the panel's width needs.
  auto* bar = new QWidget(page);
  auto* buttons = new TFlowLayout(bar);
  for (const char* b : {"Add", "Delete", "Clone", "Up", "Down"}) {
    const QString caption = QString::fromLatin1(b);
    auto* btn = AddButton(page, caption, rule.kind + caption + QStringLiteral("Button"), [=, this] {
      if (caption == QLatin1String("Up") || caption == QLatin1String("Down")) {
        TProjectFile& f = File();
        const int i = (f.*rule.selected)(), j = i + (caption == QLatin1String("Up") ? -1 : 1);
        if (f.PreviewMode() != pmEdit || i < 0 || j < 0 || j >= (f.Anim().*rule.count)()) return;
        (f.*rule.swap)(i, j);
        (f.*rule.select)(j);
        fMain.UpdateGUI(false);
      } else {
        fMain.MenuCommand(rule.kind, caption);
      }
    });
    fEditModeButtons << btn;
    buttons->addWidget(btn);
  }
  v->addWidget(bar);
  return list;
}

QPushButton* TPropertyForm::AddButton(QWidget* parent, const QString& caption, const QString& name,
                                      std::function<void()> clicked) {
  auto* b = new QPushButton(caption, parent);
  if (!name.isEmpty()) b->setObjectName(name);
  connect(b, &QPushButton::clicked, this, std::move(clicked));
  return b;
}

void TPropertyForm::KeyFieldLeft() {
  if (GUIEventLock) return;
  File().EndGesture();
}

void TPropertyForm::Leave() {
  if (GUIEventLock) return;
  File().EndGesture();
  UpdateGUI();
}

void TPropertyForm::UpdateGUI() {
  // The lock also stops a nested call: filling a control can lead back here, and the inner call
  // would lower the lock while the outer refresh is still running.
  if (GUIEventLock) return;
  GUIEventLock = true;
  UpdateGlobalPage();
  UpdateKeyPage();
  UpdateAnimationPage();
  UpdateObjectPage();
  GUIEventLock = false;
  // Comes after the lock is lowered and just asks the matching pad to repaint.
  DrawPreview();
}

