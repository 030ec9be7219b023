// The input value window and the export dialogs on the offscreen platform:
// inputs typed and dragged reach the frame kinetra-cli predicts, presets go to
// the sidecar file, an export from the dialogs writes what kinetra-cli writes,
// Cancel stops a video export and kills ffmpeg, the ffmpeg "Test" answers,
// and bad values in every field are clamped or named.
#include "uExportProcessForm.h"
#include "uExportSettingForm.h"
#include "uFFMpegSettingForm.h"
#include "uInputValueExportForm.h"
#include "uInputValueForm.h"
#include "uMainForm.h"
#include "ui_test_support.h"
#include "uPreviewForm.h"
#include "uPropertyInputForm.h"

#include "ProjectPaths.h"
#include "free_port.h"
#include "uUtf.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

QString BinFolder() { return ToQString(ProjectPaths::ProgramFolder()); }
QString StartupRig() { return BinFolder() + QStringLiteral("startup/startup.kinetra"); }

// A copy of the start-up project in `dir`, so that its presets may change.
QString CopyStartup(const QString& dir) {
  namespace fs = std::filesystem;
  fs::copy(fs::path(StartupRig().toStdString()).parent_path(), dir.toStdString(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  return dir + QStringLiteral("/startup.kinetra");
}

// Child processes of this process that are still around (zombies included).
int ChildCount() {
  int kids = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
      int pid;
      while (in >> pid) ++kids;
    }
    ::closedir(d);
  }
  return kids;
}

QStringList FilesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }

QByteArray Bytes(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lines of a UTF-16LE file with a byte-order mark.
QStringList Utf16Lines(const QString& file) {
  const QByteArray b = Bytes(file);
  if (b.size() < 2) return {};
  QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData() + 2), (b.size() - 2) / 2);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QStringList lines = text.split('\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
  return lines;
}

// The frames kinetra-cli writes for the start-up rig into `out`.
bool CliExport(const QString& rig, const QString& out, const QStringList& options) {
  QProcess cli;
  cli.setProcessChannelMode(QProcess::ForwardedChannels);
  cli.start(BinFolder() + QStringLiteral("kinetra-cli"),
            QStringList{QStringLiteral("export"), rig, QStringLiteral("--out"), out, QStringLiteral("--quiet")} + options);
  return cli.waitForFinished(300000) && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
}

}  // namespace

class InputExportTest : public QObject, TWindowTest {
  Q_OBJECT

 private:
  QStringList fOpened;

  std::unique_ptr<TMainForm> MakeForm(QStringList args = {}) { return ShowForm({900, 600}, std::move(args)); }

  // The character (object 0) in test mode with the rig's first animation on track 0.
  static QString StartTestTrack(TMainForm& form) {
    form.File().SetSelectObject(0);
    form.Preview().SetPreviewMode(pmTest, true);
    TPreviewEngine& e = form.Preview().Engine();
    const auto items = e.TestTrackItems();
    e.ChangeTestTrack(0, items.at(1));
    return ToQString(items.at(1));
  }

  // Runs `act` on the modal dialog of type T once it is up.
  template <class T>
  static void WhenModal(std::function<void(T&)> act) {
    QTimer::singleShot(0, [act] {
      T* dlg = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((dlg = dynamic_cast<T*>(QApplication::activeModalWidget())) != nullptr, 10000);
      act(*dlg);
    });
  }

 private Q_SLOTS:
  void init() {
    FreshCase(crNo);
    fOpened.clear();
    SetOpenFolderHook([this](const QString& folder) { fOpened << folder; });
  }

  // Typed and dragged in the window, the input reaches the preview: its frame is
  // the one kinetra-cli writes with the same --input, and not the one without it.
  void typedAndDraggedInputReachesThePreviewAsTheCliPredicts() {
    auto form = MakeForm();
    TPreviewForm& preview = form->Preview();
    TPreviewEngine& e = preview.Engine();
    const QSize canvas = FitPaintBoxToStartupCanvas(*form);
    if (canvas.isEmpty()) QSKIP("the start-up canvas is not a multiple of 4 pixels wide and high");
    const QString animation = StartTestTrack(*form);
    e.CenterOnCanvas();

    form->MenuAction("Window", "Input value")->trigger();
    TInputValueForm& input = *form->InputValueForm();
    QVERIFY(input.isVisible());
    QCOMPARE(input.ValueListBox->count(), 16);
    input.SelectValue(0);
    input.InputXEdit->selectAll();
    QTest::keyClicks(input.InputXEdit, QStringLiteral("1"));
    QCOMPARE(form->File().CurrentInstance()->InputX[0], 1.0f);
    // ... and y dragged upwards, 35 pixels: a tenth of the range.
    const float y0 = form->File().CurrentInstance()->InputY[0];
    const QPoint p0 = input.InputYEdit->rect().center();
    QTest::mousePress(input.InputYEdit, Qt::LeftButton, {}, p0);
    QTest::mouseMove(input.InputYEdit, p0 - QPoint(0, 35));
    QTest::mouseRelease(input.InputYEdit, Qt::LeftButton, {}, p0 - QPoint(0, 35));
    const QString y = input.InputYEdit->text();
    QVERIFY(form->File().CurrentInstance()->InputY[0] > y0);

    e.PreviewPlayAtTop();
    e.UpdatePreview(0);
    preview.DrawPreview();
    const QImage shown = preview.PaintBox()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString object = ToQString(form->File().Anim().Object(0).Name);
    auto exported = [&](const QString& dir, const QStringList& input) {
      if (!CliExport(StartupRig(), dir,
                     QStringList{"--format", "png-rgb", "--bg", "334455", "--track", "0", animation, "--start", "0",
                                 "--end", "0"} +
                         input))
        return QImage();
      return QImage(dir + QLatin1Char('/') + FilesIn(dir).value(0)).convertToFormat(QImage::Format_RGB32);
    };
    const QImage moved = exported(fWork->path() + QStringLiteral("/moved"), {"--input", object, "0", "1", y});
    const QImage still = exported(fWork->path() + QStringLiteral("/still"), {});
    QCOMPARE(moved.size(), canvas);
    auto differing = [&](const QImage& a) {
      int n = 0;
      for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
          if (!(y < 20 && x < 160) && a.pixel(x, y) != shown.pixel(x, y)) ++n;  // the mode line aside
      return n;
    };
    QCOMPARE(differing(moved), 0);
    QVERIFY(differing(still) > 0);
  }

  // The pad moves the live values, clamps them to the range and snaps them on a
  // Shift release; typed values follow the field rules.
  void padAndFieldsClampAndParse() {
    auto form = MakeForm();
    form->File().SetSelectObject(0);
    form->MenuAction("Window", "Input value")->trigger();
    TInputValueForm& input = *form->InputValueForm();
    input.SelectValue(3);
    TProjectInstance& inst = *form->File().CurrentInstance();
    auto type = [](QLineEdit* e, const QString& text) {
      e->selectAll();
      e->del();
      QTest::keyClicks(e, text);
    };
    // The range: text, beyond the limits, the combo's own item "1000".
    const std::pair<const char*, float> scales[] = {{"100", 100}, {"1000", 500}, {"0.2", 1}, {"abc", 1}, {"50", 50}};
    for (const auto& [text, want] : scales) {
      input.ScaleCombo->setCurrentText(QLatin1String(text));
      QCOMPARE(inst.Scale[3], want);
    }
    // Number fields: text, not-a-number, beyond a Single, plain values.
    const std::pair<const char*, float> values[] = {{"12.5", 12.5f}, {"abc", 0}, {"nan", 0}, {"1e39", 0}, {"-7", -7}};
    for (const auto& [text, want] : values) {
      type(input.InputYEdit, QLatin1String(text));
      QCOMPARE(inst.InputY[3], want);
      type(input.DefInputXEdit, QLatin1String(text));
      QCOMPARE(inst.DefInputX[3], want);
    }
    // Defaults and the range are stored in the object's input definition.
    const TStringList& lines = form->File().Anim().Object(0).InputPanelField();
    QVERIFY(QString::fromStdU16String(lines.at(3)).contains(QStringLiteral("scale:50.000,defx:-7.000")));

    // A vertical drag in a number field: 25 pixels change nothing, 35 upwards with
    // range 100 add 10; Shift snaps to tenths of the range; the range holds.
    input.ScaleCombo->setCurrentText(QStringLiteral("100"));
    type(input.InputXEdit, QStringLiteral("2"));
    const QPoint p0 = input.InputXEdit->rect().center();
    QTest::mousePress(input.InputXEdit, Qt::LeftButton, {}, p0);
    QTest::mouseMove(input.InputXEdit, p0 - QPoint(0, 25));
    QCOMPARE(inst.InputX[3], 2.0f);
    QTest::mouseMove(input.InputXEdit, p0 - QPoint(0, 35));
    QCOMPARE(inst.InputX[3], 12.0f);
    QCOMPARE(input.InputXEdit->text(), QStringLiteral("12.000"));
    QTest::mouseRelease(input.InputXEdit, Qt::LeftButton, {}, p0 - QPoint(0, 35));
    QTest::mousePress(input.InputXEdit, Qt::LeftButton, {}, p0);
    QTest::mouseMove(input.InputXEdit, p0 + QPoint(0, 60), Qt::ShiftModifier);
    QTest::mouseMove(input.InputXEdit, p0 + QPoint(0, 20000));
    QCOMPARE(inst.InputX[3], -100.0f);
    QTest::mouseRelease(input.InputXEdit, Qt::LeftButton, {}, p0 + QPoint(0, 20000));
    // A double click opens the value dialog over the field with the range as its limits.
    WhenModal<TPropertyInputForm>([&](TPropertyInputForm& d) {
      QCOMPARE(d.TargetEdit, input.InputXEdit);
      QCOMPARE(d.vmin, -100.0f);
      QCOMPARE(d.vmax, 100.0f);
      d.Button(QStringLiteral("Default"))->click();
    });
    QTest::mouseDClick(input.InputXEdit, Qt::LeftButton, {}, p0);
    QCOMPARE(inst.InputX[3], 0.0f);
    input.ScaleCombo->setCurrentText(QStringLiteral("50"));

    inst.InputX[3] = inst.InputY[3] = 0;
    input.UpdateGUI();
    TInputPad* pad = input.InputImage;
    const QPoint c(pad->width() / 2, pad->height() / 2);
    const int r = pad->Radius();
    QTest::mousePress(pad, Qt::LeftButton, {}, c);
    QTest::mouseMove(pad, c + QPoint(r / 2, 0));
    QTest::mouseMove(pad, c + QPoint(r / 2, -r / 4));
    QVERIFY(std::fabs(inst.InputX[3] - 25) < 0.5f);
    QVERIFY(std::fabs(inst.InputY[3] - 12.5f) < 0.5f);
    QCOMPARE(input.InputXEdit->text(), QString::asprintf("%.3f", double(inst.InputX[3])));
    // Far outside the pad: the range holds; Shift at release snaps to tenths of it.
    QTest::mouseMove(pad, c + QPoint(10 * r, -r / 4 - 3));
    QCOMPARE(inst.InputX[3], 50.0f);
    QTest::mouseRelease(pad, Qt::LeftButton, Qt::ShiftModifier, c + QPoint(10 * r, -r / 4 - 3));
    QCOMPARE(inst.InputY[3], std::round(inst.InputY[3] / 5) * 5);
    QVERIFY(inst.InputY[3] != 0);

    // W and S step through the values and wrap; Ctrl+R brings the defaults back.
    input.activateWindow();
    input.SelectValue(15);
    input.findChild<QAction*>(QStringLiteral("Edit.Select next value"))->trigger();
    QCOMPARE(input.SelectedValue(), 0);
    input.findChild<QAction*>(QStringLiteral("Edit.Select previous value"))->trigger();
    QCOMPARE(input.SelectedValue(), 15);
    input.findChild<QAction*>(QStringLiteral("Edit.Reset all values"))->trigger();
    QCOMPARE(inst.InputX[3], -7.0f);
    // Export clipboard: the export formats with the current values.
    const TStringList formatsBefore = form->Project().ExportFormatList();
    form->Project().ExportFormatList() = {u"x={set3.x} y={value7}"};
    input.ExportClipboard();
    QCOMPARE(QApplication::clipboard()->text(), QString::asprintf("x=-7.000 y=%.3f", double(inst.InputY[3])));
    TInputValueExportForm& formats = input.ExportForm();
    formats.FormatMemo->setPlainText(QStringLiteral("{set3.X}"));
    QCOMPARE(formats.ResultMemo->toPlainText(), QStringLiteral("-7.000"));
    QCOMPARE(form->Project().ExportFormatList(), TStringList{u"{set3.X}"});
    form->Project().ExportFormatList() = formatsBefore;  // the program folder keeps them
  }

  // Presets entered, overwritten, renamed, deleted and loaded through the window
  // are what the sidecar file holds after saving.
  void presetsThroughTheWindowMatchTheSidecar() {
    const QString rig = CopyStartup(fWork->path());
    auto form = MakeForm({rig});
    form->File().SetSelectObject(0);
    form->MenuAction("Window", "Input value")->trigger();
    TInputValueForm& input = *form->InputValueForm();
    TProjectInstance& inst = *form->File().CurrentInstance();
    QString answer;
    input.AskText = [&](const QString&, const QString&, QString& value) {
      value = answer;
      return !answer.isEmpty();
    };
    const int before = input.PresetListBox->count();
    QVERIFY(before > 1);
    inst.InputX[1] = 0.5f;
    answer = QStringLiteral("Aaa");
    input.EntryPreset();
    QCOMPARE(input.PresetListBox->count(), before + 1);
    QCOMPARE(input.PresetListBox->item(0)->text(), answer);  // sorted in
    QVERIFY(form->File().Changed());
    // An existing name asks first; No keeps the old preset.
    inst.InputX[1] = -0.25f;
    fAnswer = crNo;
    input.PresetListBox->setCurrentRow(0);
    input.EntryPreset();
    QCOMPARE(fBoxes.size(), 1);
    fAnswer = crYes;
    input.EntryPreset();
    QCOMPARE(input.PresetListBox->count(), before + 1);
    // A name with "=" would spoil the file: refused with a message.
    answer = QStringLiteral("a=b");
    input.EntryPreset();
    QCOMPARE(input.PresetListBox->count(), before + 1);
    QVERIFY(fBoxes.last().contains(QStringLiteral("\"=\"")));
    // Renaming to an existing name leaves two of that name.
    const QString second = input.PresetListBox->item(1)->text();
    answer = second;
    input.RenamePreset();
    QCOMPARE(input.PresetListBox->count(), before + 1);
    QCOMPARE(input.PresetListBox->findItems(second, Qt::MatchExactly).size(), 2);
    // Delete asks; Yes removes the selected one.
    input.PresetListBox->setCurrentRow(input.PresetListBox->count() - 1);
    const QString last = input.PresetListBox->currentItem()->text();
    input.DeletePreset();
    QCOMPARE(input.PresetListBox->count(), before);
    QVERIFY(input.PresetListBox->findItems(last, Qt::MatchExactly).isEmpty());
    // Enter (or a double click) loads a preset into the live values (clamped to each range).
    inst.InputX[1] = 0;
    const int row = input.PresetListBox->row(input.PresetListBox->findItems(second, Qt::MatchExactly).first());
    input.PresetListBox->setCurrentRow(row);
    QTest::keyClick(input.PresetListBox, Qt::Key_Return);
    QCOMPARE(inst.InputX[1], -0.25f);  // every range is at least 1

    QVERIFY(form->SaveProject());
    QStringList shown;
    for (int i = 0; i < input.PresetListBox->count(); ++i) shown << input.PresetListBox->item(i)->text();
    QStringList names;
    const QStringList file = Utf16Lines(rig + QStringLiteral(".preset.txt"));
    for (const QString& line : file) names << line.section('=', 0, 0);
    QCOMPARE(names, shown);
    const QStringList items = file.value(row).section('=', 1).split(',');
    QCOMPARE(items.size(), 32);
    QCOMPARE(items[2], QStringLiteral("2:-0.250"));
  }

  // Started from the dialogs, an export writes the very files kinetra-cli writes
  // with the same settings; the settings come back at the next start.
  void exportFromTheDialogsWritesWhatTheCliWrites() {
    const QString out = fWork->path() + QStringLiteral("/dialog out");
    QString animation;
    QList<QImage> shown;
    {
      auto form = MakeForm();
      animation = StartTestTrack(*form);
      WhenModal<TExportSettingForm>([&](TExportSettingForm& s) {
        s.FramerateCombo->setCurrentText(QStringLiteral("10"));
        s.StartTimeCombo->setCurrentText(QStringLiteral("0.5"));
        s.EndTimeCombo->setCurrentText(QStringLiteral("0.9"));
        QCOMPARE(s.TimeToFrameLabel->text(), QStringLiteral("4frames (0.400sec)"));
        s.BGColorCombo->setCurrentText(QStringLiteral("334455"));
        s.FormatCombo->setCurrentIndex(efPngRGB);
        s.FilenameCombo->setCurrentText(QStringLiteral("f{frame}_{ms}"));
        s.OutputCombo->setCurrentText(out);
        QVERIFY(s.ProblemLabel->text().isEmpty());
        s.findChild<QPushButton*>(QStringLiteral("ExportButton"))->click();
      });
      fAnswer = crYes;  // open the folder
      // The preview pane shows the frames as they are exported.
      form->Preview().OnFramePainted = [&] {
        if (form->Preview().Engine().ExportMode()) shown << form->Preview().Frame().copy();
      };
      form->Preview().ClickExportButton();
      form->Preview().OnFramePainted = nullptr;
      QCOMPARE(fOpened, QStringList{out + QLatin1Char('/')});
      QCOMPARE(form->File().PreviewMode(), pmTest);
      QVERIFY(!form->Preview().Engine().ExportMode());
      fAnswer = crNo;  // never save over the start-up rig
      QVERIFY(form->close());
    }
    const QString cli = fWork->path() + QStringLiteral("/cli");
    QVERIFY(CliExport(StartupRig(), cli,
                      {"--format", "png-rgb", "--fps", "10", "--start", "0.5", "--end", "0.9", "--bg", "334455",
                       "--name", "f{frame}_{ms}", "--track", "0", animation}));
    const QStringList files = FilesIn(out);
    QCOMPARE(files, (QStringList{"f0000_0.png", "f0001_100.png", "f0002_200.png", "f0003_300.png"}));
    QCOMPARE(FilesIn(cli), files);
    for (const QString& f : files) QVERIFY2(Bytes(out + '/' + f) == Bytes(cli + '/' + f), qPrintable(f));
    for (const QString& f : files.mid(0, 3))
      QVERIFY2(shown.contains(QImage(out + '/' + f).convertToFormat(QImage::Format_RGB32)), qPrintable(f));

    auto again = MakeForm();
    TExportSettingForm& s = *again->ExportSettingForm();
    QCOMPARE(s.FramerateCombo->currentText(), QStringLiteral("10"));
    QCOMPARE(s.OutputCombo->currentText(), out);
    QCOMPARE(s.FilenameCombo->currentText(), QStringLiteral("f{frame}_{ms}"));
    QCOMPARE(s.GetFormat(), efPngRGB);
    QCOMPARE(s.GetBGColor(), 0x334455u);
  }

  // The settings dialog's readings of bad values, and an output folder that
  // cannot be made: clamped or named, nothing written elsewhere.
  void settingsDialogClampsAndNamesBadValues() {
    auto form = MakeForm();
    TExportSettingForm& s = *form->ExportSettingForm();
    struct Case {
      const char *rate, *colour;
      int framerate;
      uint32_t bg;
      const char* problem;
    };
    const Case cases[] = {{"0", "000000", 1, 0, "Frame rate 0"},
                          {"1000", "FF8000", 120, 0xFF8000, "Frame rate 1000"},
                          {"30", "GG0000", 30, 0, "not a hexadecimal"},
                          {"base framerate", "#123456", form->File().Anim().Framerate(), 0, "not a hexadecimal"},
                          {"24", "abcdef", 24, 0xABCDEF, ""}};
    for (const Case& c : cases) {
      s.FramerateCombo->setCurrentText(QLatin1String(c.rate));
      s.BGColorCombo->setCurrentText(QLatin1String(c.colour));
      QCOMPARE(s.GetFramerate(), c.framerate);
      QCOMPARE(s.GetBGColor(), c.bg);
      QVERIFY2(QLatin1String(c.problem).isEmpty() ? s.ProblemLabel->text().isEmpty()
                                                  : s.ProblemLabel->text().contains(QLatin1String(c.problem)),
               qPrintable(s.ProblemLabel->text()));
    }
    // The ARGB files ignore the background; a relative folder hangs in the rig's folder.
    s.FormatCombo->setCurrentIndex(efPngARGB);
    QCOMPARE(s.GetBGColor(), 0u);
    s.OutputCombo->setCurrentText(QStringLiteral("out\\sub"));
    QCOMPARE(QString::fromStdString(s.GetOutputPath()), BinFolder() + QStringLiteral("startup/out/sub/"));

    // A folder below a plain file cannot be made: the box names it, nothing is written.
    StartTestTrack(*form);
    QFile blocker(fWork->path() + QStringLiteral("/file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    s.OutputCombo->setCurrentText(blocker.fileName() + QStringLiteral("/sub"));
    s.FormatCombo->setCurrentIndex(efPngRGB);
    TExportProcessForm process(form->Preview().Engine(), s.Settings(), form.get());
    process.exec();
    QVERIFY(!process.Result().Ok);
    QVERIFY2(fBoxes.size() == 1 && fBoxes[0].contains(blocker.fileName() + QStringLiteral("/sub/")),
             qPrintable(fBoxes.join('|')));
    QCOMPARE(FilesIn(fWork->path()), QStringList{"file"});
    QVERIFY(fOpened.isEmpty());
  }

  // Cancel in the middle of a video export: it stops between frames, ffmpeg is
  // killed and its half-written video removed, the preset inputs are restored.
  void cancelStopsTheVideoKillsFFmpegAndRestoresInputs() {
    if (FindFFMpeg().empty()) QSKIP("ffmpeg is not installed (scripts/setup installs it)");
    auto form = MakeForm();
    StartTestTrack(*form);
    TProjectInstance& inst = *form->File().GetObjectInstance(0);
    inst.InputX[0] = 0.125f;
    inst.InputY[1] = 0.75f;
    TExportSettingForm& s = *form->ExportSettingForm();
    s.FramerateCombo->setCurrentText(QStringLiteral("30"));
    s.EndTimeCombo->setCurrentText(QStringLiteral("600"));
    s.FormatCombo->setCurrentIndex(efFFMpegRGB);
    s.OutputCombo->setCurrentText(fWork->path());
    s.PresetRenderingCheck->setChecked(true);
    s.PresetTargetCombo->addItem(ToQString(form->File().Anim().Object(0).Name));
    s.PresetTargetCombo->setCurrentIndex(s.PresetTargetCombo->count() - 1);
    TExportSettings settings = s.Settings();
    settings.FFMpeg.Port = FreePort();
    TExportProcessForm process(form->Preview().Engine(), settings, form.get());
    int children = 0;
    process.OnProgress = [&](const TExportProgress& p) {
      if (p.FrameIndex == 5 && process.CancelButton->isEnabled()) {
        children = ChildCount();
        QCOMPARE(process.TotalProgress->value(), 0);
        QCOMPARE(process.InfoLabel->text(), QStringLiteral("6 / 18000 frame (at 0.167sec)"));
        QTest::mouseClick(process.CancelButton, Qt::LeftButton);
      }
    };
    process.exec();
    QCOMPARE(children, 1);  // ffmpeg was running
    QVERIFY(process.Result().Cancelled);
    QCOMPARE(process.Result().Runs, 1);
    QVERIFY(process.Result().FramesWritten <= 6);
    QCOMPARE(ChildCount(), 0);
    QVERIFY2(FilesIn(fWork->path()).isEmpty(), qPrintable(FilesIn(fWork->path()).join(',')));
    QCOMPARE(inst.InputX[0], 0.125f);
    QCOMPARE(inst.InputY[1], 0.75f);
    QVERIFY(!form->Preview().Engine().ExportMode());
    QVERIFY(form->LogMemo()->toPlainText().contains(QStringLiteral("terminate ffmpeg process")));
  }

  // "Test" runs ffmpeg on two frames and shows its answer: a good template, a
  // failing one with ffmpeg's reason, shell characters kept in one argument, a
  // port in use. Closing stores the fields by their rules.
  void ffmpegDialogTestsTheTemplateAndStoresItsFields() {
    if (FindFFMpeg().empty()) QSKIP("ffmpeg is not installed (scripts/setup installs it)");
    TEditorHost host;  // the boxes go to the hook
    TFFMpegSettings settings;
    TFFMpegSettingForm dlg(settings, BinFolder());
    dlg.show();
    QVERIFY(dlg.PresetCombo->count() > 3);
    dlg.PresetCombo->setCurrentIndex(dlg.PresetCombo->findText(QStringLiteral("Lossless PNG in MOV")));
    QVERIFY(dlg.CommandMemo->toPlainText().contains(QStringLiteral("-vcodec png")));

    const int port = FreePort();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    struct Case {
      QString command;
      int port;
      const char* says;
    };
    const QString shell = QStringLiteral("a;touch $(echo pwned) `id`.mov");
    const Case cases[] = {
        {QString::fromLatin1(TFFMpegSettings::kDefaultTemplate), port, "OK: "},
        {QStringLiteral("-f no_such_format -i tcp://127.0.0.1:{port}?listen=1 \"{dir}x.mp4\""), port,
         "Unknown input format"},
        {QStringLiteral("-framerate {frame} -i tcp://127.0.0.1:{port}?listen=1 -vframes {totalframe} -vcodec png \n"
                        "\"{dir}") + shell + QStringLiteral("\" -y"),
         port, "wrote a;touch $(echo pwned) `id`.mov"},
        {QString::fromLatin1(TFFMpegSettings::kDefaultTemplate), 0, "already in use"},
    };
    sockaddr_in a{};
    socklen_t n = sizeof a;
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener, 1) == 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    for (const Case& c : cases) {
      dlg.CommandMemo->setPlainText(c.command);
      dlg.PortCombo->setCurrentText(QString::number(c.port ? c.port : ntohs(a.sin_port)));
      QTest::mouseClick(dlg.TestButton, Qt::LeftButton);
      const QString said = dlg.TestResultMemo->toPlainText();
      QVERIFY2(said.contains(QLatin1String(c.says)), qPrintable(said));
      QCOMPARE(said.startsWith(QStringLiteral("OK")), std::string(c.says) != "Unknown input format" && c.port != 0);
    }
    ::close(listener);
    QVERIFY(!QFile::exists(BinFolder() + QStringLiteral("pwned")));
    QVERIFY(!QFile::exists(QDir::currentPath() + QStringLiteral("/pwned")));
    QCOMPARE(ChildCount(), 0);

    dlg.MarginCombo->setCurrentText(QStringLiteral("x"));
    dlg.PortCombo->setCurrentText(QStringLiteral("99999"));
    dlg.CommandMemo->setPlainText(QStringLiteral("-i a\n-y"));
    dlg.close();
    QCOMPARE(settings.MarginFrame, 2);
    QCOMPARE(settings.Port, 16826);
    QCOMPARE(settings.Template, std::string("-i a-y"));

    // Without its list the dialog says so and keeps its own items.
    TFFMpegSettingForm lost(settings, fWork->path() + QLatin1Char('/'));
    lost.show();
    QVERIFY2(fBoxes.size() == 1 && fBoxes[0].contains(QStringLiteral("ffmpeg_formatlist.txt")), qPrintable(fBoxes.join('|')));
    QCOMPARE(lost.PresetCombo->count(), 5);
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  InputExportTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "input_export_test.moc"
