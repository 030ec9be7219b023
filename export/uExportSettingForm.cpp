/*
 * Builds the export settings dialog and turns what its boxes hold into the values an export run
 * takes. The combo boxes are the state: the getters parse their text or index on demand, and
 * Settings gathers the results into one struct. A change to a box that affects length or colour
 * runs UpdateLabel, which refreshes the frame count, the colour swatch and the problem line.
 * fEditLock holds that refresh back while code fills several boxes, so LoadSettings and showEvent
 * refresh once at their end. The project needs a current file, because frame rate, output path and
 * preset names come from it.
 */
#include "uExportSettingForm.h"

#include "uEditorHost.h"
#include "uExportProcessForm.h"
#include "uFFMpegSettingForm.h"
#include "uUtf.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The object name lets the box be found with findChild. A box that is not editable ignores
// setCurrentText for a text missing from its items, which LoadSettings has to work around.
QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items, bool editable) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  c->setEditable(editable);
  c->addItems(items);
  return c;
}

QLabel* GreyLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet(QStringLiteral("color: gray;"));
  return l;
}

std::string Text(const QComboBox* c) { return c->currentText().toStdString(); }

// Accepts one to eight hex digits after trimming, so "fff" and "0000FF" pass while an empty text
// and "#0000FF" fail. It only decides whether Problems warns; the colour itself comes from
// ExportBGColor.
bool IsHexColour(const QString& t) {
  const QString s = t.trimmed();
  if (s.isEmpty() || s.size() > 8) return false;
  for (QChar c : s)
    if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c)) return false;
  return true;
}

}  // namespace

// Creates the widgets first, connects the signals next and sets the defaults last. The order
// matters: setting a default can fire UpdateLabel, which reads boxes from both groups and writes
// ProblemLabel, so these must exist by then.
TExportSettingForm::TExportSettingForm(TProject& project, TFFMpegSettings& ffmpeg, const QString& dataFolder,
                                       QWidget* parent)
    : QDialog(parent), fProject(project), fFFMpeg(ffmpeg), fDataFolder(dataFolder) {
  setObjectName(QStringLiteral("ExportSettingForm"));
  setWindowTitle(QStringLiteral("Export setting"));
  auto* col = new QVBoxLayout(this);

  auto* render = new QGroupBox(QStringLiteral("Rendering setting"), this);
  auto* r = new QGridLayout(render);
  r->addWidget(new QLabel(QStringLiteral("Framerate"), render), 0, 0);
  FramerateCombo = Combo(render, "FramerateCombo", {"base framerate", "5", "10", "15", "20", "30", "60"}, true);
  r->addWidget(FramerateCombo, 0, 1);
  const QStringList times = {"0.0", "1.0", "3.0", "5.0", "10.0"};
  r->addWidget(new QLabel(QStringLiteral("Start time(sec)"), render), 1, 0);
  StartTimeCombo = Combo(render, "StartTimeCombo", times, true);
  r->addWidget(StartTimeCombo, 1, 1);
  r->addWidget(new QLabel(QStringLiteral("End time(sec)"), render), 2, 0);
  EndTimeCombo = Combo(render, "EndTimeCombo", times, true);
  r->addWidget(EndTimeCombo, 2, 1);
  TimeToFrameLabel = GreyLabel(QString(), render);
  TimeToFrameLabel->setObjectName(QStringLiteral("TimeToFrameLabel"));
  r->addWidget(TimeToFrameLabel, 2, 2);
  r->addWidget(new QLabel(QStringLiteral("Background color"), render), 3, 0);
  auto* colour = new QHBoxLayout;
  BGColorShape = new QFrame(render);
  BGColorShape->setObjectName(QStringLiteral("BGColorShape"));
  BGColorShape->setFixedSize(24, 20);
  BGColorShape->setFrameShape(QFrame::Box);
  // Makes the frame paint its palette's Window colour, which is how UpdateLabel shows the chosen
  // background.
  BGColorShape->setAutoFillBackground(true);
  BGColorShape->installEventFilter(this);
  colour->addWidget(BGColorShape);
  BGColorCombo = Combo(render, "BGColorCombo",
                       {"000000", "444444", "0000FF", "00FF00", "00FFFF", "FF0000", "FF00FF", "FFFF00", "FFFFFF"}, true);
  // Mouse events in an editable combo box go to its inner line edit, so the filter has to sit
  // there to see the double click.
  BGColorCombo->lineEdit()->installEventFilter(this);
  colour->addWidget(BGColorCombo, 1);
  r->addLayout(colour, 3, 1);
  r->addWidget(new QLabel(QStringLiteral("Preset rendering"), render), 4, 0);
  PresetRenderingCheck = new QCheckBox(QStringLiteral("Rendering for each presets"), render);
  PresetRenderingCheck->setObjectName(QStringLiteral("PresetRenderingCheck"));
  r->addWidget(PresetRenderingCheck, 4, 1);
  PresetTargetCombo = Combo(render, "PresetTargetCombo", {"none"}, false);
  r->addWidget(PresetTargetCombo, 4, 2);
  col->addWidget(render);

  auto* output = new QGroupBox(QStringLiteral("Output setting"), this);
  auto* o = new QGridLayout(output);
  o->addWidget(new QLabel(QStringLiteral("Format"), output), 0, 0);
  QStringList formats;
  // The items follow the enum's order, so that GetFormat can cast the index straight to
  // TExportFormat and the saved index keeps its meaning.
  for (int i = 0; i < kExportFormatCount; ++i) formats << QString::fromLatin1(ExportFormatInfo(TExportFormat(i)).Label);
  FormatCombo = Combo(output, "FormatCombo", formats, false);
  o->addWidget(FormatCombo, 0, 1);
  // GetARGBFormat reads index 1 as bleed, so the order of these two items is fixed.
  ARGBFormatCombo = Combo(output, "ARGBFormatCombo", {"PreMultiplyAlpha", "Bleed"}, false);
  o->addWidget(ARGBFormatCombo, 0, 2);
  auto* ffmpegButton = new QPushButton(QStringLiteral("FFmpeg settings"), output);
  ffmpegButton->setObjectName(QStringLiteral("FFMpegSettingButton"));
  connect(ffmpegButton, &QPushButton::clicked, this, [this] {
    TFFMpegSettingForm form(fFFMpeg, fDataFolder, this);
    const TKinetra& rig = fProject.CurrentFile()->Anim();
    // The test canvas follows the rig's size, each side held to 16..4096 and cut to whole pixels:
    // a rig of 5000 x 10 gives 4096 x 16. It is set before exec, which blocks until the form
    // closes.
    form.TestCanvas = QSize(int(std::clamp(rig.Size.x, 16.0f, 4096.0f)), int(std::clamp(rig.Size.y, 16.0f, 4096.0f)));
    form.exec();
  });
  o->addWidget(ffmpegButton, 0, 3);
  o->addWidget(new QLabel(QStringLiteral("Base filename"), output), 1, 0);
  FilenameCombo = Combo(output, "FilenameCombo", {"images{frame}", "images{ms}", "images{preset}"}, true);
  FilenameCombo->setToolTip(QStringLiteral("txt"));
  o->addWidget(FilenameCombo, 1, 1, 1, 3);
  o->addWidget(GreyLabel(QStringLiteral("{frame}...frame no {ms}...microsecond"), output), 2, 1, 1, 3);
  o->addWidget(GreyLabel(QStringLiteral("{preset}...presetname {presetno}...preset index"), output), 3, 1, 1, 3);
  o->addWidget(new QLabel(QStringLiteral("Output directory"), output), 4, 0);
  OutputCombo = Combo(output, "OutputCombo", {"", "output/"}, true);
  OutputCombo->setToolTip(QStringLiteral("txt"));
  o->addWidget(OutputCombo, 4, 1);
  auto* select = new QPushButton(QStringLiteral("select"), output);
  connect(select, &QPushButton::clicked, this, [this] {
    const QString start = QString::fromStdString(GetOutputPath());
    const QString folder = AskFolder ? AskFolder(start)
                                     : QFileDialog::getExistingDirectory(this, QStringLiteral("Output directory"), start);
    // A cancelled picker answers an empty text, and the folder already in the box then stays.
    if (!folder.isEmpty()) OutputCombo->setCurrentText(folder);
  });
  o->addWidget(select, 4, 2);
  auto* browse = new QPushButton(QStringLiteral("browse"), output);
  connect(browse, &QPushButton::clicked, this, [this] { OpenFolder(QString::fromStdString(GetOutputPath())); });
  o->addWidget(browse, 4, 3);
  col->addWidget(output);

  ProblemLabel = new QLabel(this);
  ProblemLabel->setObjectName(QStringLiteral("ProblemLabel"));
  ProblemLabel->setStyleSheet(QStringLiteral("color: rgb(204,51,51);"));
  col->addWidget(ProblemLabel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  auto* exportButton = new QPushButton(QStringLiteral("Export"), this);
  exportButton->setObjectName(QStringLiteral("ExportButton"));
  exportButton->setDefault(true);
  connect(exportButton, &QPushButton::clicked, this, [this] {
    // Set before accept, so that whoever reacts to the dialog closing already sees the choice.
    Execute = true;
    accept();
  });
  buttons->addWidget(exportButton);
  col->addLayout(buttons);

  // These are boxes whose text feeds the frame count, the swatch or the problem line. File name
  // and folder affect none of them and are left unconnected.
  for (QComboBox* c : {FramerateCombo, StartTimeCombo, EndTimeCombo, BGColorCombo})
    connect(c, &QComboBox::currentTextChanged, this, [this] {
      if (!fEditLock) UpdateLabel();
    });
  connect(FormatCombo, &QComboBox::currentIndexChanged, this, [this] {
    if (!fEditLock) UpdateLabel();
  });
  FormatCombo->setCurrentIndex(efPngRGB);
  ARGBFormatCombo->setCurrentIndex(argbBleed);
  OutputCombo->setCurrentIndex(1);
  EndTimeCombo->setCurrentIndex(2);
  // Setting an index emits nothing when the box already stands there, so the labels get one
  // refresh that does not depend on a signal.
  UpdateLabel();
}

// Asks the project anew at each call, so the rate follows a switch to another current file.
int TExportSettingForm::BaseFramerate() const { return fProject.CurrentFile()->Anim().Framerate(); }

TExportFormat TExportSettingForm::GetFormat() const {
  // An empty selection has index -1, which the clamp turns into the first format.
  return static_cast<TExportFormat>(std::clamp(FormatCombo->currentIndex(), 0, kExportFormatCount - 1));
}
int TExportSettingForm::GetFramerate() const { return ExportFramerate(Text(FramerateCombo), BaseFramerate()); }
double TExportSettingForm::GetStartTime() const { return ExportTime(Text(StartTimeCombo)); }
double TExportSettingForm::GetEndTime() const { return ExportTime(Text(EndTimeCombo)); }
// Passes the parsed start, end and rate on, so the label and the export run share one frame count.
int TExportSettingForm::GetTotalFrame() const { return ExportTotalFrame(GetStartTime(), GetEndTime(), GetFramerate()); }
std::string TExportSettingForm::GetOutputPath() const {
  return ExportOutputPath(Text(OutputCombo), ToUtf8(fProject.CurrentFile()->FilePath()));
}
std::string TExportSettingForm::GetFilename() const { return ExportFilenameTemplate(Text(FilenameCombo)); }
// The chosen format takes part in the result here, unlike in UpdateLabel and PickColor, which use
// a fixed one.
uint32_t TExportSettingForm::GetBGColor() const { return ExportBGColor(Text(BGColorCombo), GetFormat()); }
TExportARGBFormat TExportSettingForm::GetARGBFormat() const {
  // An index other than 1, including -1 for no selection, means argbPMA.
  return ARGBFormatCombo->currentIndex() == 1 ? argbBleed : argbPMA;
}
bool TExportSettingForm::GetPresetEnable() const { return PresetRenderingCheck->isChecked(); }
std::string TExportSettingForm::GetPresetTarget() const { return Text(PresetTargetCombo); }

// Reads the boxes at the moment of the call, so later edits do not reach a struct already
// returned. The end time is not passed on by itself: it is only contained in TotalFrame.
TExportSettings TExportSettingForm::Settings() const {
  TExportSettings s;
  s.Format = GetFormat();
  s.ARGBFormat = GetARGBFormat();
  s.Framerate = GetFramerate();
  s.StartTime = GetStartTime();
  s.TotalFrame = GetTotalFrame();
  s.BGColor = GetBGColor();
  s.FileTemplate = GetFilename();
  s.OutputPath = GetOutputPath();
  s.PresetEnable = GetPresetEnable();
  s.PresetTarget = GetPresetTarget();
  s.FFMpeg = fFFMpeg;
  return s;
}

// Only reports; the boxes keep what was typed and the getters settle on the value used.
QString TExportSettingForm::Problems() const {
  QStringList p;
  if (!IsHexColour(BGColorCombo->currentText()))
    p << QStringLiteral("Background color \"%1\" is not a hexadecimal RRGGBB: black is used.")
             .arg(BGColorCombo->currentText());
  bool number = false;
  const double rate = FramerateCombo->currentText().trimmed().toDouble(&number);
  if (number && !(rate >= 1 && rate < 121))
    p << QStringLiteral("Frame rate %1 is outside 1..120: %2 is used.").arg(FramerateCombo->currentText()).arg(GetFramerate());
  return p.join('\n');
}

// The seconds are worked back from the whole frame count, so they show the length really rendered
// rather than the one typed: 90 frames at rate 30 read "90frames (3.000sec)".
void TExportSettingForm::UpdateLabel() {
  fEditLock = true;
  const int total = GetTotalFrame();
  TimeToFrameLabel->setText(QString::number(total) + QStringLiteral("frames ") +
                            QString::asprintf("(%.3fsec)", double(total) / GetFramerate()));
  // The format is fixed to efBitmapRGB, so the swatch shows the colour typed whatever output
  // format is selected.
  const uint32_t c = ExportBGColor(Text(BGColorCombo), efBitmapRGB);
  QPalette pal = BGColorShape->palette();
  pal.setColor(QPalette::Window, QColor::fromRgb(c));
  BGColorShape->setPalette(pal);
  ProblemLabel->setText(Problems());
  fEditLock = false;
}

void TExportSettingForm::PickColor() {
  const QColor start = QColor::fromRgb(ExportBGColor(Text(BGColorCombo), efBitmapRGB));
  const QColor c = QColorDialog::getColor(start, this, QStringLiteral("Background color"));
  // A cancelled dialog gives an invalid colour and changes nothing. Otherwise red 255, green 128,
  // blue 0 becomes "FF8000", and the text change itself triggers UpdateLabel through the connected
  // signal.
  if (c.isValid()) BGColorCombo->setCurrentText(QString::asprintf("%02X%02X%02X", c.red(), c.green(), c.blue()));
}

// Opens the colour dialog for a press on the swatch or a double click in the colour text.
// Answering true consumes the event, so the double click does not also select a word; other events
// take the normal path.
bool TExportSettingForm::eventFilter(QObject* watched, QEvent* ev) {
  if ((watched == BGColorShape && ev->type() == QEvent::MouseButtonPress) ||
      (watched == BGColorCombo->lineEdit() && ev->type() == QEvent::MouseButtonDblClick)) {
    PickColor();
    return true;
  }
  return QDialog::eventFilter(watched, ev);
}

void TExportSettingForm::showEvent(QShowEvent* ev) {
  QDialog::showEvent(ev);
  // The dialog can be shown more than once, and an "Export" from an earlier showing must not count
  // for this one.
  Execute = false;
  fEditLock = true;
  // The names belong to the current file, which may have changed since the last showing, so the
  // list is rebuilt. The selected text is taken first because clear() drops it.
  const QString target = PresetTargetCombo->currentText();
  PresetTargetCombo->clear();
  PresetTargetCombo->addItem(QStringLiteral("none"));
  for (const std::u16string& name : fProject.CurrentFile()->GetObjectNameList(false))
    PresetTargetCombo->addItem(ToQString(name));
  const int i = PresetTargetCombo->findText(target);
  // findText answers -1 for a name the current file lacks, and the selection then falls back to
  // "none" at index 0.
  PresetTargetCombo->setCurrentIndex(std::max(i, 0));
  fEditLock = false;
  UpdateLabel();
}

// Fills the boxes from stored texts, with defaults that match those of the constructor for times,
// format and folder. The lock spares a refresh on half-loaded values; the one at the end sees them
// together.
void TExportSettingForm::LoadSettings(const std::function<QString(const char16_t*, const QString&)>& get) {
  fEditLock = true;
  // Reads a stored index and falls back to the default for text that is no number or lies outside
  // the list: with a count of 2, "1" is kept, while "2", "-1" and "abc" give the default.
  auto index = [&](const char16_t* key, int def, int count) {
    bool ok = false;
    const int v = get(key, QString::number(def)).toInt(&ok);
    return ok && v >= 0 && v < count ? v : def;
  };
  FramerateCombo->setCurrentText(get(u"exportform.framerate", QStringLiteral("base framerate")));
  StartTimeCombo->setCurrentText(get(u"exportform.starttime", QStringLiteral("0.0")));
  EndTimeCombo->setCurrentText(get(u"exportform.endtime", QStringLiteral("3.0")));
  FormatCombo->setCurrentIndex(index(u"exportform.format", efPngRGB, kExportFormatCount));
  ARGBFormatCombo->setCurrentIndex(index(u"exportform.argbformat", argbBleed, 2));
  // A backslash in a stored folder is a separator, as in every stored path.
  QString folder = get(u"exportform.output", QStringLiteral("output/"));
  OutputCombo->setCurrentText(folder.replace(QLatin1Char('\\'), QLatin1Char('/')));
  FilenameCombo->setCurrentText(get(u"exportform.filename", QStringLiteral("images{frame}")));
  BGColorCombo->setCurrentText(get(u"exportform.bgcolor", QStringLiteral("000000")));
  PresetRenderingCheck->setChecked(get(u"exportform.preset", QStringLiteral("false")) == QStringLiteral("true"));
  const QString target = get(u"exportform.presettarget", QStringLiteral("none"));
  // The preset names are only listed when the dialog is shown, and this box ignores an unknown
  // text. Adding the stored name keeps it selected until showEvent checks it against the current
  // file.
  if (PresetTargetCombo->findText(target) < 0) PresetTargetCombo->addItem(target);
  PresetTargetCombo->setCurrentText(target);
  fEditLock = false;
  UpdateLabel();
}

// Stores the box texts as typed, not the values worked out from them, so "base framerate" still
// follows the file after a reload. Both formats are stored as indexes, so reordering their items
// would change what stored settings mean. The keys must match those in LoadSettings.
void TExportSettingForm::SaveSettings(const std::function<void(const char16_t*, const QString&)>& set) const {
  set(u"exportform.framerate", FramerateCombo->currentText());
  set(u"exportform.starttime", StartTimeCombo->currentText());
  set(u"exportform.endtime", EndTimeCombo->currentText());
  set(u"exportform.format", QString::number(FormatCombo->currentIndex()));
  set(u"exportform.argbformat", QString::number(ARGBFormatCombo->currentIndex()));
  set(u"exportform.output", OutputCombo->currentText());
  set(u"exportform.filename", FilenameCombo->currentText());
  set(u"exportform.bgcolor", BGColorCombo->currentText());
  set(u"exportform.preset", GetPresetEnable() ? QStringLiteral("true") : QStringLiteral("false"));
  set(u"exportform.presettarget", PresetTargetCombo->currentText());
}
