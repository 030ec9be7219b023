/*
 * Shows and edits the input pairs of the current instance through a list, text fields, a drag pad
 * and named presets, which work on the same TProjectInstance arrays. UpdateGUI carries the
 * instance into the widgets; FieldChanged and the pad handlers carry edits the other way, and
 * Store saves typed and button edits to the selected object. GUIEventLock keeps the two directions
 * apart: while it is set, signals raised by filling the widgets are ignored. The row selected in
 * ValueListBox is the array index, and a row in PresetListBox is the position in the file's preset
 * list, so both boxes must be filled in that order.
 */
#include "uInputValueForm.h"

#include "uEditorHost.h"
#include "uInputValueExportForm.h"
#include "uMisc.h"
#include "uNumberField.h"
#include "uProjectEdit.h"
#include "uPropertyInputForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

const QString kListStyle = QStringLiteral(
    "QListWidget { background: rgb(68,68,68); color: rgb(238,238,238); font-size: 13px; }"
    "QListWidget::item { padding-left: 2px; padding-top: 1px; }"
    "QListWidget::item:selected:active { background: rgb(0,119,204); color: rgb(238,238,238); }"
    "QListWidget::item:selected:!active { background: rgb(0,85,153); color: rgb(238,238,238); }");

// A field's number: the whole text, finite and within a Single; else `def`.
float FieldNumber(const QString& text, float def) {
  // "2.5" with blanks around it gives 2.5, while "-", "1e39" (more than a Single holds) and "nan"
  // give `def`. The range is tested on the double, before the cast narrows it.
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  return ok && std::isfinite(v) && std::fabs(v) <= FLT_MAX ? static_cast<float>(v) : def;
}

QString Fixed3(float v) { return QString::asprintf("%.3f", double(v)); }

// "walk=1" gives "walk". A line without "=" is a name as a whole, since find then returns npos and
// substr takes everything.
std::u16string PresetName(const std::u16string& line) { return line.substr(0, line.find(u'=')); }

// The presets in name order, letter case aside.
void SortPresets(TStringList& list) {
  // Compares the folded letters up to the shorter length, then lets the shorter name go first:
  // "ab" comes before "ABC". Names that differ only in case count as equal here, and the stable
  // sort leaves them in the order they had.
  std::stable_sort(list.begin(), list.end(), [](const std::u16string& a, const std::u16string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      const char16_t x = FoldCase(a[i]), y = FoldCase(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  });
}

}  // namespace

TInputValueForm::TInputValueForm(TProject& project, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowCloseButtonHint), fProject(project) {
  setObjectName(QStringLiteral("InputValueForm"));
  setWindowTitle(QStringLiteral("Input value"));
  QFont f = font();
  f.setPixelSize(12);
  setFont(f);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(4, 4, 4, 4);

  auto* menu = new QMenuBar(this);
  // Adds a menu action with its shortcut. The action is also added to the window itself, and its
  // object name joins menu title and text, as in "Edit.Select next value", so that it can be
  // looked up.
  auto add = [this](QMenu* m, const QString& text, const QKeySequence& key, std::function<void()> fn) {
    QAction* a = m->addAction(text);
    a->setObjectName(m->title() + QLatin1Char('.') + text);
    a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    connect(a, &QAction::triggered, this, [fn = std::move(fn)] { fn(); });
  };
  QMenu* window = menu->addMenu(QStringLiteral("Window"));
  add(window, QStringLiteral("Close"), {}, [this] { close(); });
  QMenu* edit = menu->addMenu(QStringLiteral("Edit"));
  // W and S are plain letters, yet they can still be typed into the name: a focused line edit
  // claims printable keys before they are taken as shortcuts.
  add(edit, QStringLiteral("Select previous value"), QKeySequence(Qt::Key_W), [this] { SelectNextValue(-1); });
  add(edit, QStringLiteral("Select next value"), QKeySequence(Qt::Key_S), [this] { SelectNextValue(1); });
  edit->addSeparator();
  add(edit, QStringLiteral("Reset all values"), QKeySequence(Qt::CTRL | Qt::Key_R), [this] { ResetAllValues(); });
  add(edit, QStringLiteral("Clear all value settings"), {}, [this] { ClearAllValueSettings(); });
  QMenu* exportMenu = menu->addMenu(QStringLiteral("Export"));
  add(exportMenu, QStringLiteral("Export format setting"), {}, [this] { ExportForm().exec(); });
  col->setMenuBar(menu);

  auto* body = new QHBoxLayout;
  auto* values = new QGroupBox(QStringLiteral("Input values"), this);
  auto* vl = new QVBoxLayout(values);
  ValueListBox = new QListWidget(values);
  ValueListBox->setObjectName(QStringLiteral("ValueListBox"));
  ValueListBox->setStyleSheet(kListStyle);
  // Room for a line with a name of a dozen letters and values of three
  // digits, in the list's own font (its style sheet makes it 13 pixels).
  QFont listFont = ValueListBox->font();
  listFont.setPixelSize(13);
  const QString wide = QStringLiteral("15 : walk_forward  :  -500.0 -500.0");
  ValueListBox->setMinimumWidth(QFontMetrics(listFont).horizontalAdvance(wide) + 32);
  vl->addWidget(ValueListBox);
  body->addWidget(values, 1);

  auto* state = new QWidget(this);
  state->setObjectName(QStringLiteral("InputStatePanel"));
  state->setFixedWidth(248);
  // A click on the panel's bare area takes the focus out of a text field, which makes that field
  // emit editingFinished.
  state->setFocusPolicy(Qt::ClickFocus);
  auto* sl = new QGridLayout(state);
  sl->setContentsMargins(4, 0, 4, 0);
  NameEdit = new QLineEdit(state);
  NameEdit->setObjectName(QStringLiteral("NameEdit"));
  NameEdit->setToolTip(QStringLiteral("txt"));
  NameEdit->setMaxLength(256);
  sl->addWidget(NameEdit, 0, 0, 1, 2);
  InputImage = new TInputPad(*this, state);
  InputImage->setObjectName(QStringLiteral("InputImage"));
  InputImage->setFixedSize(240, 240);
  sl->addWidget(InputImage, 1, 0, 1, 2, Qt::AlignCenter);
  auto edit2 = [&](const char* name) {
    auto* e = new QLineEdit(state);
    e->setObjectName(QLatin1String(name));
    return e;
  };
  InputXLabel = new QLabel(QStringLiteral("InputX"), state);
  InputYLabel = new QLabel(QStringLiteral("InputY"), state);
  sl->addWidget(InputXLabel, 2, 0);
  sl->addWidget(InputYLabel, 2, 1);
  InputXEdit = edit2("InputXEdit");
  InputYEdit = edit2("InputYEdit");
  // A vertical drag in these fields moves the value through the selected range.
  fDrag = new TNumberFieldDrag(this, [this](QLineEdit*) {
    const double r = DragRange();
    return NumberField::TDragRule{0, r / 100, r / 10, -r, r, false};
  });
  fDrag->OnDoubleClick = [this](QLineEdit* field) { OpenValueDialog(field); };
  for (QLineEdit* e : {InputXEdit, InputYEdit}) fDrag->Attach(e);
  sl->addWidget(InputXEdit, 3, 0);
  sl->addWidget(InputYEdit, 3, 1);
  auto* resetDefault = new QPushButton(QStringLiteral("Reset (set default)"), state);
  resetDefault->setObjectName(QStringLiteral("ResetDefaultButton"));
  connect(resetDefault, &QPushButton::clicked, this, [this] { ResetToDefault(); });
  sl->addWidget(resetDefault, 4, 0, 1, 2);
  sl->addWidget(new QLabel(QStringLiteral("Default"), state), 5, 0, 1, 2);
  DefInputXEdit = edit2("DefInputXEdit");
  DefInputYEdit = edit2("DefInputYEdit");
  sl->addWidget(DefInputXEdit, 6, 0);
  sl->addWidget(DefInputYEdit, 6, 1);
  sl->addWidget(new QLabel(QStringLiteral("Value range(scale)"), state), 7, 0);
  ScaleCombo = new QComboBox(state);
  ScaleCombo->setObjectName(QStringLiteral("ScaleCombo"));
  ScaleCombo->setEditable(true);
  ScaleCombo->addItems({"1.0", "10", "50", "100", "500", "1000"});
  sl->addWidget(ScaleCombo, 7, 1);
  sl->setRowStretch(8, 1);
  body->addWidget(state);

  auto* presets = new QGroupBox(QStringLiteral("Preset"), this);
  presets->setFixedWidth(242);
  auto* pl = new QVBoxLayout(presets);
  PresetListBox = new QListWidget(presets);
  PresetListBox->setObjectName(QStringLiteral("PresetListBox"));
  PresetListBox->setStyleSheet(kListStyle);
  pl->addWidget(PresetListBox);
  body->addWidget(presets);
  col->addLayout(body, 1);

  auto* bottom = new QHBoxLayout;
  // These buttons take no focus, so a click on one leaves the cursor in the field being edited.
  // Nothing typed is missed by that, because FieldChanged has already put each change into the
  // instance.
  auto button = [&](const char* text, const char* name, std::function<void()> fn) {
    auto* b = new QPushButton(QLatin1String(text), this);
    b->setObjectName(QLatin1String(name));
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QPushButton::clicked, this, [fn = std::move(fn)] { fn(); });
    bottom->addWidget(b);
  };
  button("Reset all values", "ResetAllButton", [this] { ResetAllValues(); });
  button("Export clipboard", "ExportClipboardButton", [this] { ExportClipboard(); });
  bottom->addStretch(1);
  button("Entry", "EntryButton", [this] { EntryPreset(); });
  button("Rename", "RenameButton", [this] { RenamePreset(); });
  button("Delete", "DeleteButton", [this] { DeletePreset(); });
  col->addLayout(bottom);
  resize(753, 580);

  // Connected only now that the widgets exist and the combo has its items: adding the first item
  // already changes the combo's text, which would run FieldChanged during construction.
  for (QLineEdit* e : {NameEdit, InputXEdit, InputYEdit, DefInputXEdit, DefInputYEdit}) {
    connect(e, &QLineEdit::textChanged, this, [this] { FieldChanged(); });
  }
  connect(ScaleCombo, &QComboBox::currentTextChanged, this, [this] { FieldChanged(); });
  for (QLineEdit* e : {NameEdit, DefInputXEdit, DefInputYEdit, ScaleCombo->lineEdit()})
    connect(e, &QLineEdit::editingFinished, this, [this] { FieldLeft(); });
  // UpdateGUI clears and refills this same list and so changes its current row again; without the
  // lock test it would call itself.
  connect(ValueListBox, &QListWidget::currentRowChanged, this, [this] {
    if (!GUIEventLock) UpdateGUI();
  });
  // Enter and a double click load a preset (loading twice changes nothing).
  for (auto signal : {&QListWidget::itemActivated, &QListWidget::itemDoubleClicked})
    connect(PresetListBox, signal, this, [this](QListWidgetItem* item) { LoadPreset(PresetListBox->row(item)); });
}

TInputValueForm::~TInputValueForm() = default;

// Made on first use and then kept as a child of this window, which deletes it. The refresh on each
// call is needed because the input values or the templates may have changed since the dialog was
// last open.
TInputValueExportForm& TInputValueForm::ExportForm() {
  if (!fExportForm) fExportForm = new TInputValueExportForm(fProject, this);
  fExportForm->Refresh();
  return *fExportForm;
}

// Null when no file is open; callers test the result before they touch the arrays.
TProjectInstance* TInputValueForm::Instance() const {
  return fProject.CurrentFile() ? File().CurrentInstance() : nullptr;
}

// A selected row alone is not enough: without an instance the answer is -1 too, so a result of 0
// or more means that the arrays can be indexed with it.
int TInputValueForm::SelectedValue() const {
  const int a = ValueListBox->currentRow();
  return a >= 0 && a < kValues && Instance() ? a : -1;
}

void TInputValueForm::Store(bool typing) {
  // Without a selected object the edited values stay in the instance alone. The TProjectEdit has
  // to be made before the save, so that the change falls within its lifetime.
  TProjectFile& f = File();
  if (!f.CurrentObject() || f.SelectObject() == -1) return;
  // Typing into the fields is one undo step, up to leaving a field.
  TProjectEdit edit(f, typing ? this : nullptr);
  f.SaveInputValueToObject(f.SelectObject());
}

// Presets live in the sidecar, outside the rig and its undo.
void TInputValueForm::MarkChanged() { File().SetChanged(true); }

void TInputValueForm::showEvent(QShowEvent* ev) {
  // The place is set before the window appears, and the contents are filled on each showing, as
  // the current object may have changed while it was hidden. WindowAlpha counts to 255, so 128
  // gives an opacity of about 0.5.
  if (OnPlace) OnPlace();
  QWidget::showEvent(ev);
  UpdateGUI();
  if (WindowAlpha) setWindowOpacity(WindowAlpha() / 255.0);
}

// Rebuilds both lists and the fields from the project. The selected rows are read before clear()
// drops them and are set again afterwards; a value row falls back to 0, while a preset row that no
// longer exists leaves nothing selected. The lock is set and released outright rather than
// restored, so on return it is open even if the caller had closed it.
void TInputValueForm::UpdateGUI() {
  GUIEventLock = true;
  TProjectInstance* inst = Instance();
  const int sel = ValueListBox->currentRow();
  ValueListBox->clear();
  if (inst) {
    for (int i = 0; i < kValues; ++i)
      ValueListBox->addItem(QString::number(i) + QStringLiteral(" : ") + ToQString(inst->InputName[i]) +
                            QStringLiteral("  :  ") +
                            QString::asprintf("%.1f %.1f", double(inst->InputX[i]), double(inst->InputY[i])));
    ValueListBox->setCurrentRow(sel >= 0 && sel < kValues ? sel : 0);
  }
  const int preset = PresetListBox->currentRow();
  PresetListBox->clear();
  if (fProject.CurrentFile())
    for (const std::u16string& line : File().InputPreset()) PresetListBox->addItem(ToQString(PresetName(line)));
  if (preset >= 0 && preset < PresetListBox->count()) PresetListBox->setCurrentRow(preset);
  FillFields();
  GUIEventLock = false;
  DrawGUI();
}

void TInputValueForm::FillFields() {
  // The former lock state is put back at the end, because this runs both inside UpdateGUI, where
  // the lock must stay set, and from PadMove, where it is open.
  const bool lock = GUIEventLock;
  GUIEventLock = true;
  const TProjectInstance* inst = Instance();
  const int a = SelectedValue();
  if (inst && a >= 0) {
    NameEdit->setText(ToQString(inst->InputName[a]));
    // The labels number the single values, two to a pair: pair 3 shows no.6 and no.7.
    InputXLabel->setText(QStringLiteral("InputX") + QString::asprintf("(no.%d)", 2 * a));
    InputYLabel->setText(QStringLiteral("InputY") + QString::asprintf("(no.%d)", 2 * a + 1));
    InputXEdit->setText(Fixed3(inst->InputX[a]));
    InputYEdit->setText(Fixed3(inst->InputY[a]));
    DefInputXEdit->setText(Fixed3(inst->DefInputX[a]));
    DefInputYEdit->setText(Fixed3(inst->DefInputY[a]));
    ScaleCombo->setCurrentText(QString::asprintf("%.1f", double(inst->Scale[a])));
  } else {
    for (QLineEdit* e : {NameEdit, InputXEdit, InputYEdit, DefInputXEdit, DefInputYEdit}) e->clear();
    ScaleCombo->setCurrentText(QString());
  }
  GUIEventLock = lock;
}

void TInputValueForm::DrawGUI() { InputImage->update(); }

// Reads all the fields back, not just the one that changed, so they must already show the selected
// value; FillFields sees to that. The lists and fields are not refilled here, since that would
// turn a half-typed "1" into "1.000" under the cursor.
void TInputValueForm::FieldChanged() {
  if (GUIEventLock) return;
  TProjectInstance* inst = Instance();
  const int a = SelectedValue();
  if (!inst || a < 0) return;
  inst->InputName[a] = FromQString(NameEdit->text().left(256));
  // Text that is not a number yet, such as a lone "-", counts as 0 until more is typed.
  inst->InputX[a] = FieldNumber(InputXEdit->text(), 0);
  inst->InputY[a] = FieldNumber(InputYEdit->text(), 0);
  inst->DefInputX[a] = FieldNumber(DefInputXEdit->text(), 0);
  inst->DefInputY[a] = FieldNumber(DefInputYEdit->text(), 0);
  inst->Scale[a] = std::clamp(FieldNumber(ScaleCombo->currentText(), 1.0f), 1.0f, 500.0f);
  Store(true);
  DrawGUI();
}

float TInputValueForm::DragRange() const {
  const TProjectInstance* inst = Instance();
  const int a = SelectedValue();
  // With nothing selected the range is 1, so callers get a usable rule in that case as well.
  return inst && a >= 0 ? std::clamp(inst->Scale[a], 1.0f, 65535.0f) : 1.0f;
}

void TInputValueForm::OpenValueDialog(QLineEdit* field) {
  if (!Instance() || SelectedValue() < 0) return;
  // For a range of 100 the definition holds 1 and 10, then -100 and 100, and 10 again. Text put
  // into the target field takes the same way as typing, since its textChanged runs FieldChanged.
  const float r = DragRange();
  TPropertyInputForm dialog(this);
  dialog.TargetEdit = field;
  dialog.SetDefinition({0, r / 100, r / 10, -r, r, r / 10});
  dialog.Run();
}

// Ends the run of typing: the last state is stored under the same key as the keystrokes before it,
// and only then is the gesture closed, so that the next typing starts an undo step of its own.
void TInputValueForm::FieldLeft() {
  if (GUIEventLock || !Instance()) return;
  Store(true);
  File().EndGesture();
  if (OnMainUpdateGUI) OnMainUpdateGUI(true);
}

// ------------------------------------------------------------------ buttons and menu

void TInputValueForm::SelectValue(int a) {
  // The lock holds back the row signal, which would otherwise run UpdateGUI a second time. The
  // direct call also refreshes the window when the row was already selected and no signal comes.
  GUIEventLock = true;
  ValueListBox->setCurrentRow(a);
  GUIEventLock = false;
  UpdateGUI();
}

void TInputValueForm::SelectNextValue(int delta) {
  const int sel = ValueListBox->currentRow();
  // Adding kValues before the remainder keeps it from going negative, so the selection wraps both
  // ways: with 16 values, 0 - 1 gives 15 and 15 + 1 gives 0.
  SelectValue(sel < 0 ? 0 : (sel + delta + kValues) % kValues);
}

void TInputValueForm::ResetToDefault() {
  TProjectInstance* inst = Instance();
  const int a = SelectedValue();
  if (!inst || a < 0) return;
  // The live pair becomes the new default and itself stays as it is.
  inst->DefInputX[a] = inst->InputX[a];
  inst->DefInputY[a] = inst->InputY[a];
  Store();
  UpdateGUI();
}

void TInputValueForm::ResetAllValues() {
  TProjectInstance* inst = Instance();
  if (!inst) return;
  inst->DefaultInputValue();
  Store();
  UpdateGUI();
}

void TInputValueForm::ClearAllValueSettings() {
  TProjectInstance* inst = Instance();
  // The question comes after the instance test, so nothing is asked when there is nothing to
  // clear.
  if (!inst || !ConfirmYesNo(u"input.clear")) return;
  inst->ClearInputValue();
  Store();
  if (OnMainUpdateGUI) OnMainUpdateGUI(true);
  UpdateGUI();
}

void TInputValueForm::ExportClipboard() {
  // Converts the templates afresh, so the clipboard gets the present input values whether or not
  // the export dialog was ever opened.
  QStringList lines;
  for (const std::u16string& l : fProject.ConvertExportFormat()) lines << ToQString(l);
  QApplication::clipboard()->setText(lines.join('\n'));
}

// ------------------------------------------------------------------ presets

bool TInputValueForm::Ask(const QString& caption, const QString& prompt, QString& value) {
  // A hook that is set replaces the dialog entirely. After a cancelled dialog `value` is empty, so
  // callers look at the returned bool first.
  if (AskText) return AskText(caption, prompt, value);
  bool ok = false;
  value = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, value, &ok);
  return ok;
}

namespace {

// A name ends at its first "=" in the preset file: one with "=" would read back
// as another name and spoil the first value.
bool UsableName(const QString& name) { return TProjectFile::UsablePresetName(FromQString(name)); }
}  // namespace

void TInputValueForm::EntryPreset() {
  if (!Instance()) return;
  const int sel = PresetListBox->currentRow();
  // The selected preset's name is offered first, which makes overwriting it a matter of confirming
  // twice.
  QString name = sel >= 0 ? PresetListBox->item(sel)->text() : QStringLiteral("unnamed");
  if (!Ask(QStringLiteral("entry preset"), QStringLiteral("preset name"), name) || name.isEmpty() ||
      !UsableName(name))
    return;
  TStringList& list = File().InputPreset();
  const std::u16string n = FromQString(name);
  // Names are compared letter for letter here, unlike in the sorting: "Walk" and "walk" are two
  // presets.
  const bool exists = std::any_of(list.begin(), list.end(), [&](const std::u16string& l) { return PresetName(l) == n; });
  if (exists && !ConfirmYesNo(u"input.preset.overwrite")) return;
  File().AddInputPreset(n);
  PresetsEdited();
}

void TInputValueForm::RenamePreset() {
  const int sel = PresetListBox->currentRow();
  TStringList& list = File().InputPreset();
  if (sel < 0 || sel >= static_cast<int>(list.size())) return;
  // A reference into the list, so the assignment below changes the preset in place.
  std::u16string& line = list[static_cast<size_t>(sel)];
  QString name = ToQString(PresetName(line));
  if (!Ask(QStringLiteral("rename preset"), QStringLiteral("rename"), name) || name.isEmpty() || !UsableName(name))
    return;
  // Only the name before the first "=" is replaced, and everything after it is kept: "walk=1=2"
  // renamed to "run" becomes "run=1=2". A line without "=" gains one with nothing behind it.
  const size_t eq = line.find(u'=');
  line = FromQString(name) + u"=" + (eq == std::u16string::npos ? std::u16string() : line.substr(eq + 1));
  PresetsEdited();
}

void TInputValueForm::PresetsEdited() {
  // Sorting has to come before UpdateGUI, which fills the box in list order; otherwise a row would
  // no longer point at its own preset.
  SortPresets(File().InputPreset());
  MarkChanged();
  UpdateGUI();
}

void TInputValueForm::DeletePreset() {
  const int sel = PresetListBox->currentRow();
  TStringList& list = File().InputPreset();
  // The row is checked before the question, so the user is asked only when there is a preset to
  // delete.
  if (sel < 0 || sel >= static_cast<int>(list.size()) || !ConfirmYesNo(u"input.preset.delete")) return;
  list.erase(list.begin() + sel);
  UpdateGUI();
}

void TInputValueForm::LoadPreset(int index) {
  File().LoadInputPreset(index, -1);
  UpdateGUI();
}

// ------------------------------------------------------------------ the pad

TInputPad::TInputPad(TInputValueForm& form, QWidget* parent) : QWidget(parent), fForm(form) {}

// The 5 pixels leave room for half of the larger marker at the rim: a 240 pixel pad has a radius
// of 115. A very small pad gives zero or less, which PadMove tests for.
int TInputPad::Radius() const { return std::min(width(), height()) / 2 - 5; }

// Values grow to the right and upwards, so y is subtracted. On a 240 pixel pad with a scale of
// 500, x = 250 lands at 120 + 57.5, rounded to 178, and y = 500 at 5. The scale is held to at
// least 1, which rules out a division by zero.
QPoint TInputPad::PointOf(float x, float y, float scale) const {
  const float s = std::clamp(scale, 1.0f, 10000.0f);
  const int r = Radius();
  const int px = static_cast<int>(std::lround(width() / 2 + r * x / s));
  const int py = static_cast<int>(std::lround(height() / 2 - r * y / s));
  // The limit is the pad's square, not its circle, so a corner can be reached. The inner max keeps
  // the upper bound from falling below 5 on a tiny pad, as std::clamp needs its bounds in order.
  return {std::clamp(px, 5, std::max(5, width() - 5)), std::clamp(py, 5, std::max(5, height() - 5))};
}

void TInputPad::paintEvent(QPaintEvent*) {
  // The buffer is made anew only when the pad's size has changed.
  if (fTempBuffer.size() != size()) fTempBuffer = QImage(size(), QImage::Format_RGB32);
  fTempBuffer.fill(QColor(68, 68, 68));
  {
    // This painter lives in its own block so that it has finished with the buffer before the
    // buffer is drawn on the widget.
    QPainter p(&fTempBuffer);
    const int r = Radius(), cx = width() / 2, cy = height() / 2;
    p.setPen(QColor(102, 102, 102));
    p.drawEllipse(QPoint(cx, cy), r, r);
    p.drawLine(cx, 0, cx, height());
    p.drawLine(0, cy, width(), cy);
    const TProjectInstance* inst = fForm.Instance();
    const int a = fForm.SelectedValue();
    if (inst && a >= 0) {
      // A black square with a coloured one inset by a pixel on each side: an outer size of 10
      // leaves 8 for the colour.
      auto square = [&](QPoint c, int outer, QColor inner) {
        p.fillRect(c.x() - outer / 2, c.y() - outer / 2, outer, outer, Qt::black);
        p.fillRect(c.x() - outer / 2 + 1, c.y() - outer / 2 + 1, outer - 2, outer - 2, inner);
      };
      square(PointOf(inst->DefInputX[a], inst->DefInputY[a], inst->Scale[a]), 6, QColor(187, 187, 68));
      // Drawn last and larger, so the live point covers the default point when the two coincide.
      square(PointOf(inst->InputX[a], inst->InputY[a], inst->Scale[a]), 10, QColor(255, 255, 68));
    }
  }
  QPainter(this).drawImage(0, 0, fTempBuffer);
}

void TInputPad::mousePressEvent(QMouseEvent* ev) { fForm.PadPress(ev->position().toPoint()); }
void TInputPad::mouseMoveEvent(QMouseEvent* ev) { fForm.PadMove(ev->position().toPoint()); }
void TInputPad::mouseReleaseEvent(QMouseEvent* ev) { fForm.PadRelease(ev->modifiers() & Qt::ShiftModifier); }

void TInputValueForm::PadPress(QPoint p) {
  if (GUIEventLock) return;
  // Moving the focus to the panel ends any typing in a field before the drag begins.
  InputImage->parentWidget()->setFocus();
  fMouseDownFlag = true;
  // A press only notes where the drag starts. The value does not jump to the mouse, because
  // PadMove works with distances.
  fMouseDownX = p.x();
  fMouseDownY = p.y();
}

void TInputValueForm::PadMove(QPoint p) {
  TProjectInstance* inst = Instance();
  const int a = SelectedValue();
  const int r = InputImage->Radius();
  if (!fMouseDownFlag || !inst || a < 0 || r <= 0 || (p.x() == fMouseDownX && p.y() == fMouseDownY)) return;
  // A drag over one radius changes the value by the whole range. With a radius of 115 and a range
  // of 500, 23 pixels to the right add 100 to x, and 23 pixels upwards add 100 to y, as screen y
  // runs downwards.
  const float s = std::clamp(inst->Scale[a], 1.0f, 65535.0f);
  inst->SetInput(a, inst->InputX[a] + float(p.x() - fMouseDownX) / float(r) * s,
                 inst->InputY[a] - float(p.y() - fMouseDownY) / float(r) * s);
  // The next move is measured from here, since the distance so far is already in the value.
  fMouseDownX = p.x();
  fMouseDownY = p.y();
  // Only the fields and the pad follow during the drag; the line in the value list is renewed by
  // UpdateGUI on release.
  FillFields();
  DrawGUI();
}

void TInputValueForm::PadRelease(bool shift) {
  // A release without a noted press is ignored, for instance when the press came while the lock
  // was set.
  if (!fMouseDownFlag) return;
  TProjectInstance* inst = Instance();
  const int a = SelectedValue();
  if (shift && inst && a >= 0) {
    const float s = std::clamp(inst->Scale[a], 1.0f, 65535.0f);
    // With Shift held on release, both values go to the nearest tenth of the range and are kept
    // within it. For a range of 500, 123 becomes 2.46 tenths, rounds to 2 and gives 100, while 620
    // rounds to 600 and is cut to 500.
    auto snap = [s](float v) { return std::clamp(std::round(v / s * 10.0f) * s / 10.0f, -s, s); };
    inst->InputX[a] = snap(inst->InputX[a]);
    inst->InputY[a] = snap(inst->InputY[a]);
  }
  UpdateGUI();
  fMouseDownFlag = false;
}
