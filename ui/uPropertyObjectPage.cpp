// The Object page: the rig's objects, the selected one's fields by its type,
// its files and its physics settings.
#include "uPropertyPage.h"

#include "uEditorHost.h"
#include "uKeyRouting.h"
#include "uNumberField.h"
#include "uProjectEdit.h"
#include "KinetraMisc.h"
#include "KinetraObjectFields.h"
#include "ProjectPaths.h"
#include "uPhysicsSettingForm.h"
#include "uProjectCommon.h"
#include "uProjectInstance.h"
#include "uPropertyEdit.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <memory>

using namespace NumberField;

// Builds the widgets once; UpdateObjectPage fills them and ObjectChanged writes them back. The
// loops near the end that collect number fields and connect signals find only what already exists
// under fObjectPages, so a new field has to be created above them.
QWidget* TPropertyForm::BuildObjectPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  fObjectList = BuildListWithButtons(page, v,
                                     {QStringLiteral("Object"), 120, &TProjectFile::SetSelectObject,
                                      &TProjectFile::SelectObject, &TKinetra::ObjectCount, &TProjectFile::SwapObject});
  // Holds everything that needs a selected object, so UpdateObjectPage can hide it all with one
  // call. Its address also serves ObjectChanged as the key of the running undo step.
  fObjectPages = new QWidget(page);
  auto* ov = new QVBoxLayout(fObjectPages);
  ov->setContentsMargins(0, 0, 0, 0);
  auto* common = new QGroupBox(QStringLiteral("Common"), fObjectPages);
  auto* form = new QFormLayout(common);
  const auto line = [&](QWidget* parent, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    MarkFreeText(e);
    return e;
  };
  const auto combo = [&](QWidget* parent, const QString& name, QStringList items, bool editable = false) {
    auto* c = new TDropCombo(parent);
    c->setObjectName(name);
    c->addItems(items);
    c->setEditable(editable);
    return c;
  };
  // Several fields beside each other on one row.
  const auto row = [](QFormLayout* f, const QString& label, std::initializer_list<QWidget*> fields) {
    auto* h = new QHBoxLayout;
    for (QWidget* w : fields) h->addWidget(w);
    f->addRow(label, h);
  };
  fObjName = line(common, QStringLiteral("ObjectNameEdit"));
  fObjAlias = line(common, QStringLiteral("ObjectAliasEdit"));
  row(form, QStringLiteral("Name , Alias name"), {fObjName, fObjAlias});
  // Item order carries the meaning: UpdateObjectPage and ObjectChanged take index 1 as true, so
  // the two entries must not be swapped. The texture mode box below follows the same rule.
  fObjEnable = combo(common, QStringLiteral("ObjectEnableCombo"), {"false", "true"});
  fObjVisible = combo(common, QStringLiteral("ObjectVisibleCombo"), {"false", "true"});
  form->addRow(QStringLiteral("Enable"), fObjEnable);
  form->addRow(QStringLiteral("Visible"), fObjVisible);
  const auto triple = [&](QWidget* parent, QLineEdit** out, const char* base, const QString& label, QFormLayout* f) {
    const char* axes[3] = {"X", "Y", "Z"};
    // The object name is put together here: base "ObjectOffset" with axis "X" gives
    // "ObjectOffsetXEdit". The object tables find the field by that name, so renaming one side
    // alone breaks the link.
    for (int i = 0; i < 3; ++i) out[i] = AddNumber(parent, QStringLiteral("%1%2Edit").arg(base, axes[i]));
    row(f, label, {out[0], out[1], out[2]});
  };
  triple(common, fObjOffset, "ObjectOffset", QStringLiteral("Offset x,y,z"), form);
  triple(common, fObjScale, "ObjectScale", QStringLiteral("Scale x,y,z"), form);
  auto* parentBox = combo(common, QStringLiteral("ObjectParentCombo"), {});
  fObjParent = parentBox;
  auto* boneBox = combo(common, QStringLiteral("ObjectBoneCombo"), {"none"}, true);
  fObjBone = boneBox;
  // The bones depend on the chosen parent, so the list is made anew at each drop-down. Entry 0 of
  // the parent box is "none", hence the minus one: entry 3 is object 2, and "none" gives -1, which
  // adds no bones.
  boneBox->OnDropDown = [this, boneBox] {
    boneBox->clear();
    boneBox->addItem(QStringLiteral("none"));
    const int parent = fObjParent->currentIndex() - 1;
    if (parent >= 0 && parent < File().Anim().ObjectCount())
      if (auto* inst = File().GetObjectInstance(parent))
        for (const auto& b : File().GetSpineBoneList(inst->Renderer())) boneBox->addItem(ToQString(b));
  };
  row(form, QStringLiteral("Group (parent object , bone)"), {fObjParent, fObjBone});
  fObjPriority = AddNumber(common, QStringLiteral("ObjectPriorityEdit"));
  form->addRow(QStringLiteral("Draw priority"), fObjPriority);
  ov->addWidget(common);

  fSpineBox = new QGroupBox(QStringLiteral("Spine object"), fObjectPages);
  auto* sf = new QFormLayout(fSpineBox);
  // A file name and its browse button; wide enough to read a name: a narrow panel puts the row under its label.
  const auto fileRow = [&](QWidget* box, QFormLayout* f, const QString& name, const QString& button,
                           const QString& label) {
    QLineEdit* e = line(box, name);
    e->setMinimumWidth(140);
    auto* row = new QHBoxLayout;
    row->addWidget(e);
    row->addWidget(AddButton(box, QStringLiteral("browse"), button, [this] { Browse(); }));
    f->addRow(label, row);
    return e;
  };
  fSpineFile = fileRow(fSpineBox, sf, QStringLiteral("SpineFileEdit"), QStringLiteral("SpineBrowseButton"),
                       QStringLiteral("File"));
  // The atlas in use; "choose" picks one when the export did not name it after the skeleton.
  fSpineAtlas = new QLabel(fSpineBox);
  fSpineAtlas->setObjectName(QStringLiteral("SpineAtlasLabel"));
  fSpineAtlas->setMinimumWidth(140);
  // With its horizontal size hint ignored, a long atlas name does not widen the panel; the label
  // gets the space that the row's stretch factor gives it.
  fSpineAtlas->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* atlasRow = new QHBoxLayout;
  atlasRow->addWidget(fSpineAtlas, 1);
  atlasRow->addWidget(
      AddButton(fSpineBox, QStringLiteral("choose"), QStringLiteral("SpineAtlasButton"), [this] { ChooseAtlas(); }));
  sf->addRow(QStringLiteral("Atlas"), atlasRow);
  fSpineDuration = combo(fSpineBox, QStringLiteral("SpineDurationCombo"), {"0.0", "0.25", "0.5", "0.75", "1.0"}, true);
  sf->addRow(QStringLiteral("Default duration"), fSpineDuration);
  fSpineTexture = combo(fSpineBox, QStringLiteral("SpineTextureCombo"), {"Bleed", "PreMultiplyAlpha"});
  sf->addRow(QStringLiteral("Texture mode"), fSpineTexture);
  auto* skin = combo(fSpineBox, QStringLiteral("SpineSkinCombo"), {}, true);
  fSpineSkin = skin;
  skin->OnDropDown = [this, skin] {
    skin->clear();
    for (const auto& s : File().GetSpineSkinList()) skin->addItem(ToQString(s));
  };
  sf->addRow(QStringLiteral("Default skin"), fSpineSkin);
  ov->addWidget(fSpineBox);

  fNullBox = new QGroupBox(QStringLiteral("Null object"), fObjectPages);
  auto* nf = new QFormLayout(fNullBox);
  fNullFile = fileRow(fNullBox, nf, QStringLiteral("NullFileEdit"), QString(), QStringLiteral("Preview image filename"));
  ov->addWidget(fNullBox);

  fCameraBox = new QGroupBox(QStringLiteral("Camera object"), fObjectPages);
  auto* cf = new QFormLayout(fCameraBox);
  fCamAreaBegin = AddNumber(fCameraBox, QStringLiteral("CameraAreaBeginEdit"));
  fCamAreaEnd = AddNumber(fCameraBox, QStringLiteral("CameraAreaEndEdit"));
  row(cf, QStringLiteral("Target priority area (begin,end)"), {fCamAreaBegin, fCamAreaEnd});
  triple(fCameraBox, fCamRotate, "CameraRotate", QStringLiteral("Rotate offset x,y,z"), cf);
  auto* camButtons = new QHBoxLayout;
  // Each button sets X and Y to 0 and Z to the value paired with its caption. A setText that
  // changes the text runs ObjectChanged, and ObjectLeft then closes the gesture, so one press is
  // one undo step.
  for (const auto& [caption, z] : {std::pair{"Default", "0.00"}, std::pair{"View point", "1000.00"}}) {
    camButtons->addWidget(
        AddButton(fCameraBox, QString::fromLatin1(caption), QString(), [this, zText = QString::fromLatin1(z)] {
          fCamRotate[0]->setText(QStringLiteral("0.00"));
          fCamRotate[1]->setText(QStringLiteral("0.00"));
          fCamRotate[2]->setText(zText);
          ObjectLeft();
        }));
  }
  cf->addRow(camButtons);
  ov->addWidget(fCameraBox);
  // The number rows and their limits are the object tables' control and edit columns.
  for (auto table : KinetraObjectFields::kTables)
    for (const KinetraObjectFields::TObjectField& f : table)
      if (!f.control.empty())
        fObjectNumbers.push_back({fObjectPages->findChild<QLineEdit*>(QLatin1StringView(f.control)), &f});

  ov->addWidget(new QLabel(QStringLiteral("Settings"), fObjectPages));
  fSettings = new QPlainTextEdit(fObjectPages);
  fSettings->setObjectName(QStringLiteral("SettingMemo"));
  MarkFreeText(fSettings);
  fSettings->setLineWrapMode(QPlainTextEdit::NoWrap);
  fSettings->setTabChangesFocus(false);
  fSettings->setMinimumHeight(160);
  fSettings->setContextMenuPolicy(Qt::CustomContextMenu);
  // The group comes from the line with the text caret, not from the click position. EditPhysics
  // reads the same caret, so the caption names the group that will open; without a group it
  // returns at once.
  connect(fSettings, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // createStandardContextMenu hands the menu over to the caller. exec blocks until the menu
    // closes, and the unique_ptr then deletes it.
    std::unique_ptr<QMenu> menu(fSettings->createStandardContextMenu());
    const QString g = ToQString(PhysicsSettingText::GroupOfLine(FromQString(fSettings->textCursor().block().text())));
    menu->addSeparator();
    menu->addAction(g.isEmpty() ? QStringLiteral("Edit physics") : QStringLiteral("Edit physics : ") + g, this,
                    &TPropertyForm::EditPhysics);
    menu->exec(fSettings->mapToGlobal(at));
  });
  ov->addWidget(fSettings);
  ov->addWidget(AddButton(fObjectPages, QStringLiteral("Refresh setting text"), QStringLiteral("EditPhysicsButton"),
                          [this] { EditPhysics(); }));
  v->addWidget(fObjectPages);
  v->addStretch(1);

  // Typing writes every field; the file fields, texture mode and settings need the instance rebuilt.
  for (QLineEdit* e : fObjectPages->findChildren<QLineEdit*>()) {
    // An editable combo box owns a line edit that findChildren also returns. The loop below
    // already watches the combo, and connecting both would write the object twice for one
    // keystroke.
    if (qobject_cast<QComboBox*>(e->parent())) continue;
    const bool reload = e == fSpineFile || e == fNullFile;
    connect(e, &QLineEdit::textChanged, this, [this, reload] { ObjectChanged(reload); });
    WatchLeave(e, [this] { ObjectLeft(); });
  }
  for (QComboBox* c : fObjectPages->findChildren<QComboBox*>()) {
    const bool reload = c == fSpineTexture;
    connect(c, &QComboBox::currentTextChanged, this, [this, reload] { ObjectChanged(reload); });
    // Picking an entry is a finished edit, so it is closed at once instead of waiting for the
    // focus to leave. The text change has already run ObjectChanged by then.
    connect(c, &QComboBox::activated, this, [this] { ObjectLeft(); });
    WatchLeave(c, [this] { ObjectLeft(); });
  }
  connect(fSettings, &QPlainTextEdit::textChanged, this, [this] { ObjectChanged(true); });
  WatchLeave(fSettings, [this] { ObjectLeft(); });
  return page;
}

// Copies the project into the page. Setting the widgets fires the same signals as typing, so this
// has to run with GUIEventLock set; otherwise ObjectChanged would write a half-filled page back
// into the object.
void TPropertyForm::UpdateObjectPage() {
  TKinetra& rig = File().Anim();
  // Clearing the list loses its scroll position, so it is kept here and put back after
  // setCurrentRow, which may itself scroll to the selected row.
  const int scroll = fObjectList->verticalScrollBar() ? fObjectList->verticalScrollBar()->value() : 0;
  fObjectList->clear();
  for (int i = 0; i < rig.ObjectCount(); ++i) {
    const TKinetraObject& o = rig.Object(i);
    QString s = QStringLiteral("%1 : %2 : %3").arg(i).arg(ToQString(TKinetraMisc::ObjectTypeToString(o.GetObjectType())),
                                                      ToQString(o.Name));
    if (o.ParentObjectIndex >= 0 && o.ParentObjectIndex < rig.ObjectCount())
      s += QStringLiteral(" (+") + ToQString(rig.Object(o.ParentObjectIndex).Name) + QLatin1Char(')');
    // A skeleton or atlas that is not there shows in the row, the reason on it.
    const auto* spine = dynamic_cast<const TProjectInstanceSpine*>(File().GetObjectInstance(i));
    if (spine && !spine->MissingFiles().empty()) {
      s += spine->SkeletonMissing() ? QStringLiteral(" : missing skeleton") : QStringLiteral(" : missing atlas");
      // Constructed with the list as its parent, the item adds itself, which is why the loop
      // continues past addItem.
      auto* item = new QListWidgetItem(s, fObjectList);
      item->setForeground(QColor(230, 80, 80));
      item->setToolTip(ToQString(spine->LoadReport()));
      continue;
    }
    fObjectList->addItem(s);
  }
  fObjectList->setCurrentRow(File().SelectObject());
  fObjectList->verticalScrollBar()->setValue(scroll);
  const bool edit = File().PreviewMode() == pmEdit;
  for (QPushButton* b : fEditModeButtons) b->setEnabled(edit);
  TKinetraObject* o = File().CurrentReserveObject();
  fObjectPages->setVisible(o);
  if (!o) return;
  // Only what differs is set again, so a field being typed in keeps its caret.
  const auto set = [](QLineEdit* e, const QString& s) {
    if (e->text() != s) e->setText(s);
  };
  set(fObjName, ToQString(o->Name));
  set(fObjAlias, ToQString(o->AliasName));
  fObjEnable->setCurrentIndex(o->Enable ? 1 : 0);
  fObjVisible->setCurrentIndex(o->Visible ? 1 : 0);
  // Only numbers that this object type has are filled in. The other fields keep their old text,
  // which ObjectChanged skips by the same test. Each edit was looked up by name in BuildObjectPage
  // and must not be null.
  for (const TObjectNumber& n : fObjectNumbers)
    if (KinetraObjectFields::Has(o->GetObjectType(), *n.field)) set(n.edit, ToQString(Format3(n.field->get(*o))));
  // The entries have to follow the rig's order, because the index is the stored value plus one: no
  // parent (-1) selects entry 0, object 2 selects entry 3.
  fObjParent->clear();
  fObjParent->addItem(QStringLiteral("none"));
  for (int i = 0; i < rig.ObjectCount(); ++i) fObjParent->addItem(ToQString(rig.Object(i).Name));
  fObjParent->setCurrentIndex(std::clamp(o->ParentObjectIndex, -1, rig.ObjectCount() - 1) + 1);
  fObjBone->setCurrentText(ToQString(o->ParentBoneName));
  fSpineBox->setVisible(o->GetObjectType() == anoSpine);
  fNullBox->setVisible(o->GetObjectType() == anoNull);
  fCameraBox->setVisible(o->GetObjectType() == anoCamera);
  if (auto* s = dynamic_cast<TKinetraSpineObject*>(o)) {
    set(fSpineFile, ToQString(s->SpineFilename));
    const auto* inst = dynamic_cast<const TProjectInstanceSpine*>(File().GetObjectInstance(File().SelectObject()));
    // An atlas named in the object's settings wins. Without one, the last file the instance used
    // is shown, but only if it used more than one; a single file is not taken for an atlas.
    const std::u16string chosen = PhysicsSettingText::Get(s->SettingField(), kAtlasSettingKey);
    QString atlas = chosen.empty() ? QString() : ToQString(chosen);
    if (atlas.isEmpty() && inst && inst->UsedFiles().size() > 1)
      atlas = ToQString(ProjectPaths::ExtractFileName(inst->UsedFiles().back()));
    fSpineAtlas->setText(atlas.isEmpty() ? QStringLiteral("not found") : atlas);
    fSpineDuration->setCurrentText(QString::number(s->MixDuration));
    fSpineTexture->setCurrentIndex(s->PreMultiplyAlpha ? 1 : 0);
    fSpineSkin->setCurrentText(ToQString(s->DefaultSkin));
  } else if (auto* n = dynamic_cast<TKinetraNullObject*>(o)) {
    set(fNullFile, ToQString(n->ImageFilename));
  }
  // Each entry of SettingField is one line of the memo. The text is replaced only when it differs,
  // since setPlainText sends the caret to the start and drops the memo's own undo history.
  QStringList lines;
  for (const auto& l : o->SettingField()) lines << ToQString(l);
  if (fSettings->toPlainText() != lines.join(QLatin1Char('\n'))) fSettings->setPlainText(lines.join(QLatin1Char('\n')));
}

// Runs on every change and writes all fields of the page, not just the edited one, so the widgets
// must already match the object. Rebuilding the instance at each keystroke is avoided: only a flag
// is set for ObjectLeft.
void TPropertyForm::ObjectChanged(bool reload) {
  if (GUIEventLock || !File().CurrentReserveObject()) return;
  // Typing into the page's fields is one undo step, up to leaving a field.
  TProjectEdit edit(File(), fObjectPages);
  TKinetraObject* o = edit.ReserveObject();
  o->Name = FromQString(fObjName->text().trimmed());
  o->AliasName = FromQString(fObjAlias->text().trimmed());
  o->Enable = fObjEnable->currentIndex() == 1;
  o->Visible = fObjVisible->currentIndex() == 1;
  // Text that does not parse counts as 0 before EditValue turns it into the value to store.
  // Numbers the type lacks are passed over, as their widgets may still show another object's
  // value.
  for (const TObjectNumber& n : fObjectNumbers)
    if (KinetraObjectFields::Has(o->GetObjectType(), *n.field))
      n.field->set(*o, KinetraObjectFields::EditValue(*n.field, ParseOr(FromQString(n.edit->text()), 0)));
  // Undoes the shift for the "none" entry: index 0 becomes -1, index 3 becomes object 2. A box
  // without a current entry reads -1, gives -2 and is clamped to -1.
  o->ParentObjectIndex = std::clamp(fObjParent->currentIndex() - 1, -1, File().Anim().ObjectCount() - 1);
  o->ParentBoneName = FromQString(fObjBone->currentText());
  if (auto* s = dynamic_cast<TKinetraSpineObject*>(o)) {
    s->SpineFilename = FromQString(fSpineFile->text().trimmed());
    constexpr const auto& mix = KinetraObjectFields::Field(KinetraObjectFields::kSpineFields, "MixDuration");
    s->MixDuration = KinetraObjectFields::EditValue(mix, ParseOr(FromQString(fSpineDuration->currentText()), mix.initial));
    s->PreMultiplyAlpha = fSpineTexture->currentIndex() == 1;
    s->DefaultSkin = FromQString(fSpineSkin->currentText());
  } else if (auto* n = dynamic_cast<TKinetraNullObject*>(o)) {
    n->ImageFilename = FromQString(fNullFile->text().trimmed());
  }
  TStringList lines;
  for (const QString& l : fSettings->toPlainText().split(QLatin1Char('\n'))) lines.push_back(FromQString(l));
  if (lines != o->SettingField()) {
    o->SettingField() = lines;
    reload = true;
  }
  // Only raised here, so a later change with reload false cannot drop a rebuild that is still due.
  if (reload) fObjectReloadFlag = true;
}

// Finishes what ObjectChanged began: the instance is rebuilt if the flag asks for it, then
// EndGesture lets the next typing start a new undo step. Leaving a field unchanged takes the same
// path without the rebuild.
void TPropertyForm::ObjectLeft() {
  if (GUIEventLock) return;
  if (fObjectReloadFlag) File().RebuildInstance(false);
  fObjectReloadFlag = false;
  File().EndGesture();
  fMain.UpdateGUI(true);
}

// Shared by the Spine and the Null box; the type of the selected object decides the filter and
// which field gives the current name. A camera has no file to pick.
void TPropertyForm::Browse() {
  TKinetraObject* o = File().CurrentReserveObject();
  if (!o || o->GetObjectType() == anoCamera) return;
  const bool spine = o->GetObjectType() == anoSpine;
  const QString current = spine ? fSpineFile->text() : fNullFile->text();
  const QString name =
      AskFileName(this, false, spine ? QStringLiteral("Spine file") : QStringLiteral("Image file"),
                  ToQString(File().GetFilePath()) + current,
                  spine ? QStringLiteral("Spine json file (*.json *.skel);;All (*)")
                        : QStringLiteral("Image files (*.jpg *.jpeg *.png *.bmp);;Jpeg (*.jpg *.jpeg);;PNG (*.png);;Bitmap (*.bmp)"),
                  spine ? QStringLiteral("json") : QString());
  if (name.isEmpty()) return;
  // The relative form is only tested; SetObjectFile gets the full name. It is still absolute when
  // no relative path exists, as from drive c to drive d. A project without a file name skips the
  // test, having no folder to be relative to.
  const std::u16string rel = File().GetRelativeFilename(FromQString(name));
  if (ProjectPaths::IsAbsolute(rel) && !File().Filename().empty()) {
    ShowError(u"Can not set a relative path over the drive name. Please Put kinetra-file and this file in the same "
              u"drive. NG : c:\\aaa\\ -> d:\\bbb\\",
              true);
    return;
  }
  File().SetObjectFile(FromQString(name));
  fMain.UpdateGUI(false);
}

void TPropertyForm::ChooseAtlas() {
  auto* o = dynamic_cast<TKinetraSpineObject*>(File().CurrentReserveObject());
  if (!o || File().PreviewMode() != pmEdit) return;
  const std::u16string skeleton = ProjectPaths::Resolve(File().GetFilePath(), o->SpineFilename);
  const QString name = AskFileName(this, false, QStringLiteral("Atlas file"),
                                   ToQString(ProjectPaths::ExtractFileDir(skeleton)),
                                   QStringLiteral("Spine atlas (*.atlas *.atlas.txt);;All (*)"));
  if (name.isEmpty()) return;
  File().SetObjectAtlasFile(FromQString(name));
  fMain.UpdateGUI(false);
}

// Works on the memo's present text: the dialog changes a copy of the lines, and the object is
// written only if it was not cancelled. A caret line without a group, or a group without a ".mode"
// line, ends it silently.
void TPropertyForm::EditPhysics() {
  TKinetraObject* o = File().CurrentReserveObject();
  if (!o) return;
  const int caret = fSettings->textCursor().blockNumber();
  const std::u16string group = PhysicsSettingText::GroupOfLine(FromQString(fSettings->textCursor().block().text()));
  if (group.empty()) return;
  TStringList lines;
  for (const QString& l : fSettings->toPlainText().split(QLatin1Char('\n'))) lines.push_back(FromQString(l));
  if (PhysicsSettingText::Find(lines, group + u".mode") < 0) return;
  TPhysicsSettingForm dialog(fMain.WindowAlpha(), this);
  dialog.SetTargetBones(File().CurrentRenderer(), group);
  dialog.GetSetting(group, lines);
  RunPropertyDialog(dialog);
  if (dialog.IsCancel) return;
  dialog.SetSetting(lines);
  {
    TProjectEdit edit(File());
    edit.ReserveObject()->SettingField() = lines;
    File().RebuildInstance(false);
  }
  fMain.UpdateGUI(false);
  // Refilling the memo moves the caret to the start, so it goes back to its line number. If the
  // text got shorter, the last line is taken: number 9 in a memo of 8 lines becomes 7, counted
  // from 0.
  QTextCursor c(fSettings->document()->findBlockByNumber(std::min(caret, fSettings->blockCount() - 1)));
  fSettings->setTextCursor(c);
}

