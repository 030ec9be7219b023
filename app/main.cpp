// kinetra: the editor. `kinetra [RIG]` opens RIG (else the start-up rig);
// `--screenshots DIR` saves the window in edit and in test mode, the property
// panel on its own, the input value window, the physics dialog and the export
// dialogs to DIR and quits;
// `--startup-timing` prints when the first frame of the rig was painted and quits.
#include "uExportProcessForm.h"
#include "uExportSettingForm.h"
#include "uFFMpegSettingForm.h"
#include "uInputValueForm.h"
#include "uMainForm.h"
#include "uPhysicsSettingForm.h"
#include "uPreviewForm.h"
#include "uPropertyForm.h"
#include "uTimelineForm.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

void ShootDialogs(TMainForm& form, const QString& dir);

bool HasDisplay() {
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

// The move handles only show on a transform key: select the first transform
// layer with keys in the current animation, so the picture shows them.
void SelectFirstTransformKey(TProject& project) {
  TProjectFile* file = project.CurrentFile();
  const TKinetraAnimation* animation = file ? file->CurrentAnimation() : nullptr;
  if (!animation) return;
  for (int o = 0; o < animation->ObjectCount(); ++o) {
    const TKinetraObject& object = animation->Object(o);
    for (int i = 0; i < object.LayerCount(); ++i) {
      const TKinetraLayer& layer = object.Layer(i);
      if (layer.GetLayerType() == anlTransform && layer.KeyCount() > 0) {
        file->SetSelectObject(o);
        file->SetSelectLayer(i);
        file->SetSelectKey(0);
        return;
      }
    }
  }
}

// Edit mode with the move handles on a transform key (selected in the timeline too) once the frame rate has
// been counted, then test mode with the first animation on track 0 a moment later.
void ScheduleScreenshots(TMainForm& form, const QString& dir) {
  QDir().mkpath(dir);
  form.Preview().SetHandleMode(hmMove);
  SelectFirstTransformKey(form.Preview().Engine().Project());
  form.Preview().Engine().SetZoom(75);  // the whole character above the timeline
  form.Preview().UpdateGUI();
  // The property panel shows that key with its easing curve.
  form.UpdateGUI(true);
  form.SetPanel(QStringLiteral("key"));
  // The timeline shows the same key selected.
  form.Timeline().ViewCurrent();
  form.Timeline().UpdateGUI();
  QTimer::singleShot(2500, &form, [&form, dir] {
    form.grab().save(dir + QStringLiteral("/edit-mode.png"));
    form.PropertyFormPanel()->grab().save(dir + QStringLiteral("/property-panel.png"));
    // The physics bones and the track inspector follow the current object: the character.
    if (TProjectFile* file = form.Preview().Engine().Project().CurrentFile()) file->SetSelectObject(0);
    form.Preview().Engine().SetZoom(100);
    form.Preview().SetPreviewMode(pmTest, false);
    TPreviewEngine& e = form.Preview().Engine();
    const auto items = e.TestTrackItems();
    if (items.size() > 1) e.ChangeTestTrack(0, items[1]);
    e.PreviewPlayAtTop();
    form.Preview().UpdateGUI();
    QTimer::singleShot(2500, &form, [&form, dir] {
      form.grab().save(dir + QStringLiteral("/test-mode.png"));
      ShootDialogs(form, dir);
    });
  });
}

// The physics dialog on the character's tail: its own bones a moment after a
// push, with the movable area shown.
void ShootPhysics(TMainForm& form, const QString& dir) {
  TKinetraObject* o = form.File().CurrentReserveObject();
  if (!o) return;
  TPhysicsSettingForm dialog(form.WindowAlpha(), &form);
  dialog.SetTargetBones(form.File().CurrentRenderer(), u"tail");
  dialog.GetSetting(u"tail", o->SettingField());
  dialog.ModelCombo()->setCurrentIndex(0);
  dialog.Field(QStringLiteral("LimitMoveEdit"))->setText(QStringLiteral("0.3"));
  dialog.show();
  for (const auto& g : dialog.Groups()) g->AddForce(40, 0, 0);
  for (int i = 0; i < 6; ++i) dialog.StepPreview(1 / 30.0);
  dialog.grab().save(dir + QStringLiteral("/physics-settings.png"));
  dialog.ModelCombo()->setCurrentIndex(1);  // the next run starts with the line again
}

// The input value window over the test mode, then the three export dialogs:
// settings, ffmpeg (after a "Test" run when ffmpeg is there) and the process
// dialog a few frames into an export to a temporary folder, which is then cancelled.
void ShootDialogs(TMainForm& form, const QString& dir) {
  TEditorHost::SetBoxHook([](TBoxKind, const QString&, int) { return crNo; });
  SetOpenFolderHook([](const QString&) {});
  TInputValueForm* input = form.InputValueForm();
  if (TProjectInstance* inst = form.File().CurrentInstance()) {
    inst->InputX[0] = 0.6f;
    inst->InputY[0] = 0.35f;
  }
  input->show();
  input->SelectValue(0);
  QTimer::singleShot(1000, &form, [&form, dir, input] {
    input->grab().save(dir + QStringLiteral("/input-value.png"));
    input->hide();
    ShootPhysics(form, dir);
    TExportSettingForm* settings = form.ExportSettingForm();
    settings->show();
    QTimer::singleShot(300, &form, [&form, dir, settings] {
      settings->grab().save(dir + QStringLiteral("/export-settings.png"));
      settings->hide();
      auto* ffmpeg = new TFFMpegSettingForm(form.FFMpegSettings(), form.ProgramFolder(), &form);
      ffmpeg->show();
      if (!FindFFMpeg().empty()) ffmpeg->RunTest();
      QTimer::singleShot(300, &form, [&form, dir, ffmpeg] {
        ffmpeg->grab().save(dir + QStringLiteral("/ffmpeg-settings.png"));
        delete ffmpeg;
        TExportSettings s = form.ExportSettingForm()->Settings();
        const QString out = QDir::tempPath() + QStringLiteral("/kinetra-screenshot-export");
        s.OutputPath = out.toStdString() + "/";
        s.Format = efPngARGB;
        s.TotalFrame = 60;
        TExportProcessForm process(form.Preview().Engine(), s, &form);
        process.OnProgress = [&process, dir](const TExportProgress& p) {
          if (p.FrameIndex != 12) return;
          process.grab().save(dir + QStringLiteral("/export-process.png"));
          process.Cancel();
        };
        process.exec();
        QDir(out).removeRecursively();
        std::printf("screenshots in %s\n", qPrintable(dir));
        form.close();
      });
    });
  });
}

// Milliseconds since the kernel started this process (10 ms steps), so that
// loading the libraries counts too.
double MsSinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses: fields count from the last ')'.
  const size_t close = text.rfind(')');
  std::istringstream fields(close == std::string::npos ? std::string() : text.substr(close + 2));
  std::string field;
  unsigned long long startTicks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) startTicks = std::strtoull(field.c_str(), nullptr, 10);
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double ticks = double(sysconf(_SC_CLK_TCK));
  return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - double(startTicks) / ticks) * 1000.0;
}

// Prints how long after the process started the first frame of the opened rig
// was painted, then quits.
void ReportStartupTiming(TMainForm& form) {
  form.Preview().OnFramePainted = [&form, reported = false]() mutable {
    if (reported || form.File().Filename().empty()) return;
    reported = true;
    std::printf("startup: first frame of %s painted %.0f ms after the process started\n",
                qPrintable(ToQString(form.File().Filename())), MsSinceProcessStart());
    std::fflush(stdout);
    QTimer::singleShot(0, &form, [&form] { form.close(); });
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr, "kinetra: no display (DISPLAY is not set); kinetra-cli works without one\n");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kinetra"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Kinetra, the rig editor"));
  parser.addHelpOption();
  QCommandLineOption shots(QStringLiteral("screenshots"), QStringLiteral("Save edit and test mode pictures to DIR and quit."),
                           QStringLiteral("DIR"));
  parser.addOption(shots);
  QCommandLineOption timing(QStringLiteral("startup-timing"),
                            QStringLiteral("Print when the first frame of the rig was painted and quit."));
  parser.addOption(timing);
  parser.addPositionalArgument(QStringLiteral("rig"), QStringLiteral("The rig file to open."), QStringLiteral("[rig]"));
  parser.process(app);

  TMainFormOptions options;
  for (const QString& a : parser.positionalArguments()) options.arguments << QDir::current().absoluteFilePath(a);
  const bool screenshots = parser.isSet(shots);
  // A scripted run has no one to give it the focus.
  options.runInBackground = screenshots || parser.isSet(timing);
  const QString shotDir = screenshots ? QDir::current().absoluteFilePath(parser.value(shots)) : QString();
  TMainForm form(options);
  if (parser.isSet(timing)) ReportStartupTiming(form);
  form.show();
  if (screenshots) ScheduleScreenshots(form, shotDir);
  return app.exec();
}
