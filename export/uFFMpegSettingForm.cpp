/*
 * Shows the ffmpeg settings in widgets, filled from the settings each time the dialog opens and
 * written back by done() when it closes. FieldSettings is the one place that turns widget text
 * into settings; done() and RunTest() both use it, so a test runs with the same margin, port and
 * template that closing would store. The preset list is read from the data folder again at each
 * use, and a chosen preset only replaces the text in the command memo. GUILock keeps showEvent's
 * own filling from counting as a user's choice.
 */
#include "uFFMpegSettingForm.h"

#include "uEditorHost.h"
#include "uImageCodec.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel* GreyLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet(QStringLiteral("color: gray;"));
  return l;
}

// A test frame: a diagonal gradient, opaque, so any codec has something to do.
TPixelImage TestFrame(QSize size) {
  TPixelImage img;
  // The lower bound also keeps the divisors in the gradient above zero.
  img.Width = std::clamp(size.width(), 16, 4096);
  img.Height = std::clamp(size.height(), 16, 4096);
  img.Pixels.resize(size_t(img.Width) * size_t(img.Height));
  // Red grows with x and green with y. In a 256-wide frame, x = 128 gives 128 * 255 / 256 = 127
  // and the last column gives 254. Blue stays at 0x80 and alpha at 0xFF.
  for (int y = 0; y < img.Height; ++y)
    for (int x = 0; x < img.Width; ++x)
      img.At(x, y) = 0xFF000000u | uint32_t(x * 255 / img.Width) << 16 | uint32_t(y * 255 / img.Height) << 8 | 0x80u;
  return img;
}

}  // namespace

TFFMpegSettingForm::TFFMpegSettingForm(TFFMpegSettings& settings, const QString& dataFolder, QWidget* parent)
    : QDialog(parent), fSettings(settings), fDataFolder(dataFolder) {
  setObjectName(QStringLiteral("FFMpegSettingForm"));
  setWindowTitle(QStringLiteral("FFmpeg settings"));
  auto* col = new QVBoxLayout(this);
  InstallBox = new QGroupBox(QStringLiteral("FFmpeg installation"), this);
  InstallBox->setObjectName(QStringLiteral("InstallBox"));
  auto* il = new QVBoxLayout(InstallBox);
  il->addWidget(new QLabel(QStringLiteral("Please install ffmpeg and set environment path.  or  ffmpeg(binary) copy to "
                                          "kinetra directory."),
                           InstallBox));
  col->addWidget(InstallBox);

  auto* group = new QGroupBox(QStringLiteral("Setting"), this);
  auto* g = new QGridLayout(group);
  g->addWidget(new QLabel(QStringLiteral("Margin frame"), group), 0, 0);
  MarginCombo = new QComboBox(group);
  MarginCombo->setObjectName(QStringLiteral("MarginCombo"));
  MarginCombo->setEditable(true);
  MarginCombo->addItems({"0", "1", "2", "3", "4", "5"});
  g->addWidget(MarginCombo, 0, 1);
  g->addWidget(new QLabel(QStringLiteral("FFmpeg TCP port"), group), 0, 2);
  PortCombo = new QComboBox(group);
  PortCombo->setObjectName(QStringLiteral("PortCombo"));
  PortCombo->setEditable(true);
  PortCombo->addItem(QStringLiteral("16825"));
  g->addWidget(PortCombo, 0, 3);
  g->addWidget(new QLabel(QStringLiteral("Preset"), group), 1, 0);
  PresetCombo = new QComboBox(group);
  PresetCombo->setObjectName(QStringLiteral("PresetCombo"));
  // These names stay in the list when showEvent cannot load the format file.
  PresetCombo->addItems({"mp4", "Png", "Jpeg", "ProRes4444", "QT:rle"});
  g->addWidget(PresetCombo, 1, 1, 1, 3);
  CommandMemo = new QPlainTextEdit(group);
  CommandMemo->setObjectName(QStringLiteral("CommandMemo"));
  CommandMemo->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgb(68,68,68); color: rgb(238,238,238); }"));
  CommandMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  CommandMemo->setToolTip(QStringLiteral("txt"));
  g->addWidget(CommandMemo, 2, 0, 1, 4);
  g->addWidget(GreyLabel(QStringLiteral("{frame}...Framerate  {totalframe}...Rendering total frame  {port}...TCP port  "
                                        "{dir}...Output path"),
                         group),
               3, 0, 1, 4);
  g->addWidget(GreyLabel(QStringLiteral("{preset}...Preset name  {presetno}...Preset index no "), group), 4, 0, 1, 4);
  col->addWidget(group);

  auto* test = new QHBoxLayout;
  TestButton = new QPushButton(QStringLiteral("Test"), this);
  TestButton->setObjectName(QStringLiteral("TestButton"));
  TestButton->setToolTip(QStringLiteral("Runs ffmpeg once with this command on two frames in a temporary folder"));
  connect(TestButton, &QPushButton::clicked, this, [this] { RunTest(); });
  test->addWidget(TestButton);
  test->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  // accept() ends in done(), which stores the fields.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  test->addWidget(ok);
  col->addLayout(test);
  TestResultMemo = new QPlainTextEdit(this);
  TestResultMemo->setObjectName(QStringLiteral("TestResultMemo"));
  TestResultMemo->setReadOnly(true);
  TestResultMemo->setPlaceholderText(QStringLiteral("ffmpeg's answer to \"Test\""));
  col->addWidget(TestResultMemo, 1);
  resize(640, 640);

  // Connected last on purpose: adding the first item to the empty combo already changes its index,
  // and at that point CommandMemo did not exist yet for PresetChanged to write to.
  connect(PresetCombo, &QComboBox::currentIndexChanged, this, [this](int i) { PresetChanged(i); });
}

bool TFFMpegSettingForm::LoadFormatList(std::vector<TFFMpegFormat>& out, bool errorbox) {
  std::string reason;
  // The file name is appended without a separator, so fDataFolder has to end with one.
  if (LoadFFMpegFormatList((fDataFolder + QLatin1String(kFormatListFile)).toStdString(), out, reason)) return true;
  if (errorbox) ShowError(u"FFMpeg setting file not found : ffmpeg_formatlist.txt", true);
  return false;
}

void TFFMpegSettingForm::showEvent(QShowEvent* ev) {
  QDialog::showEvent(ev);
  // The installation hint only while there is no ffmpeg to run.
  const std::string program = fSettings.Program.empty() ? FindFFMpeg() : fSettings.Program;
  InstallBox->setVisible(program.empty() || !QFileInfo(QString::fromStdString(program)).isExecutable());
  // clear() and the first addItem() both move the current index. Under the lock PresetChanged
  // ignores this, and the memo gets the stored template rather than a preset's.
  GUILock = true;
  std::vector<TFFMpegFormat> list;
  if (LoadFormatList(list, true)) {
    PresetCombo->clear();
    for (const TFFMpegFormat& f : list) PresetCombo->addItem(QString::fromStdString(f.Name));
  }
  // Both number combos are editable, so a value that is not among their items, such as a margin of
  // 12, is still shown.
  MarginCombo->setCurrentText(QString::number(fSettings.MarginFrame));
  PortCombo->setCurrentText(QString::number(fSettings.Port));
  CommandMemo->setPlainText(QString::fromStdString(fSettings.Template));
  GUILock = false;
}

// The index is -1 while the combo is empty. The entry is looked up by name because the file is
// read afresh and its order may differ from the combo's; the first entry with that name wins, and
// without a match the memo keeps its text.
void TFFMpegSettingForm::PresetChanged(int index) {
  if (GUILock || index < 0) return;
  std::vector<TFFMpegFormat> list;
  if (!LoadFormatList(list, false)) return;
  const std::string name = PresetCombo->itemText(index).toStdString();
  for (const TFFMpegFormat& f : list)
    if (f.Name == name) {
      CommandMemo->setPlainText(QString::fromStdString(f.Template));
      return;
    }
}

TFFMpegSettings TFFMpegSettingForm::FieldSettings() const {
  // Starting from a copy carries over the settings that have no widget here, such as Program.
  TFFMpegSettings s = fSettings;
  s.MarginFrame = FFMpegMarginFromText(MarginCombo->currentText().trimmed().toStdString());
  s.Port = FFMpegPortFromText(PortCombo->currentText().trimmed().toStdString());
  s.Template = FFMpegTemplateFromText(CommandMemo->toPlainText().toStdString());
  return s;
}

// QDialog calls this for accept() and reject() alike, so Escape stores the fields too. They are
// written before QDialog::done() so that whoever reacts to the dialog's end sees the new values.
void TFFMpegSettingForm::done(int r) {
  const TFFMpegSettings s = FieldSettings();
  fSettings.MarginFrame = s.MarginFrame;
  fSettings.Port = s.Port;
  fSettings.Template = s.Template;
  QDialog::done(r);
}

bool TFFMpegSettingForm::RunTest() {
  TFFMpegSettings s = FieldSettings();
  // Declared before the ffmpeg module and so destroyed after it: the folder outlasts the module,
  // then is removed with its files.
  QTemporaryDir dir;
  // QTemporaryDir::path() has no trailing slash.
  const std::string folder = dir.path().toStdString() + "/";
  // Whatever the template writes, relative names included, stays in the temporary folder.
  s.WorkFolder = folder;
  // The time limits are set on the local copy and do not reach fSettings.
  s.ConnectTimeoutMs = 10000;
  s.FinishTimeoutMs = 60000;
  TFFMpegPlaceholders values;
  values.Framerate = 30;
  values.TotalFrame = 2;
  values.Port = s.Port;
  values.Dir = folder;
  TestResultMemo->setPlainText(QStringLiteral("running ffmpeg ..."));
  // Paints at once instead of waiting for the event loop, so the text is visible while the test
  // runs.
  TestResultMemo->repaint();

  TFFMpegModule ffmpeg(s);
  bool ok = ffmpeg.Run(values);
  if (ok) {
    std::vector<uint8_t> bmp;
    EncodeBmp(TestFrame(TestCanvas), 32, bmp);
    // With a margin of 3 this makes 5 frames: 0 and 1 are the real ones, and 2 to 4 send the same
    // picture with the second argument true. A negative margin counts as 0.
    const int frames = values.TotalFrame + std::max(s.MarginFrame, 0);
    for (int i = 0; ok && i < frames; ++i) ok = ffmpeg.Send(bmp, i >= values.TotalFrame);
    // Finish stands on the left so that it runs even after a failed Send, which has ended the loop
    // early; the right side keeps that failure in the result.
    ok = ffmpeg.Finish(!ok) && ok;
  }
  QStringList answer;
  answer << (ok ? QStringLiteral("OK: ffmpeg encoded the two test frames.")
                : QStringLiteral("FAILED: ") + QString::fromStdString(ffmpeg.LastError()));
  answer << QStringLiteral("command : ffmpeg") + [&] {
    QString c;
    // Brackets show where each argument begins and ends, even if it contains spaces.
    for (const std::string& a : ffmpeg.Arguments()) c += QStringLiteral(" [") + QString::fromStdString(a) + ']';
    return c;
  }();
  // The files have to be listed here, while the temporary folder still exists.
  const QFileInfoList written = QDir(dir.path()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& f : written)
    answer << QStringLiteral("wrote %1 (%2 bytes)").arg(f.fileName()).arg(f.size());
  answer << QStringLiteral("ffmpeg said:");
  for (const std::string& line : ffmpeg.ErrorTail()) answer << QStringLiteral("  ") + QString::fromStdString(line);
  TestResultMemo->setPlainText(answer.join('\n'));
  // Only the verdict line goes to the log; the whole answer stays in the memo.
  AddLog(FromQString(QStringLiteral("ffmpeg test : ") + answer.front()), ok ? lkPlain : lkError);
  return ok;
}
