// kinetra-screenshots DIR [RIG]: photographs the editor on RIG (else the
// start-up rig) for the documentation: the window in edit and in test mode, the
// property panel on its own, onion skin, the Curves tab, the input value
// window, the physics dialog and the export dialogs, and a rig made from a
// skeleton in one step, saved to DIR; then it quits. scripts/screenshots runs it under
// Xvfb. It drives the real main window, so the pictures show what users see; it
// is not installed.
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
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

void ShootDialogs(TMainForm& form, const QString& dir);
void ShootOnionAndCurves(TMainForm& form, const QString& dir, std::function<void()> next);
void ShootTestMode(TMainForm& form, const QString& dir);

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
    ShootOnionAndCurves(form, dir, [&form, dir] { ShootTestMode(form, dir); });
  });
}

// Edit mode paused with two ghosts before and two after, eight frames apart,
// and the Curves tab on the selected layer; then both back as they were.
void ShootOnionAndCurves(TMainForm& form, const QString& dir, std::function<void()> next) {
  TPreviewEngine& e = form.Preview().Engine();
  e.Switches.Onion = {2, 2, 8};
  // The frame cursor, the preview and the curve view's cursor on the same frame.
  if (TProjectFile* file = e.Project().CurrentFile()) {
    file->SetSelectFrame(20);
    e.PreviewSeek(file->SelectTime());
  }
  auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("TimelineControl"));
  if (tabs) tabs->setCurrentIndex(1);
  form.UpdateGUI(false);
  QTimer::singleShot(1000, &form, [&form, dir, tabs, next] {
    form.grab().save(dir + QStringLiteral("/onion-skin.png"));
    if (tabs) tabs->grab().save(dir + QStringLiteral("/curve-view.png"));
    form.Preview().Engine().Switches.Onion = {};
    if (tabs) tabs->setCurrentIndex(0);
    next();
  });
}

void ShootTestMode(TMainForm& form, const QString& dir) {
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

// A rig made in one step around the start-up character's skeleton (File >
// New from Spine skeleton), a moment into its first animation; then it quits.
void ShootNewRig(TMainForm& form, const QString& dir) {
  form.NewRigFromSkeleton(form.ProgramFolder() + QStringLiteral("startup/character/kit.json"));
  form.Preview().Engine().PreviewPlay();
  QTimer::singleShot(1500, &form, [&form, dir] {
    form.grab().save(dir + QStringLiteral("/new-rig.png"));
    std::printf("screenshots in %s\n", qPrintable(dir));
    form.close();
  });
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
        ShootNewRig(form, dir);
      });
    });
  });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kinetra"));
  const QStringList args = QApplication::arguments();
  if (args.size() < 2 || args.size() > 3) {
    std::fprintf(stderr, "usage: kinetra-screenshots DIR [RIG]\n");
    return 2;
  }
  TMainFormOptions options;
  if (args.size() == 3) options.arguments << QDir::current().absoluteFilePath(args[2]);
  // No one is there to give it the focus.
  options.runInBackground = true;
  const QString dir = QDir::current().absoluteFilePath(args[1]);
  TMainForm form(options);
  form.show();
  ScheduleScreenshots(form, dir);
  return app.exec();
}
