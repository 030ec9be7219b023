// kinetra: the editor. `kinetra [RIG]` opens RIG (else the start-up rig);
// `--screenshots DIR` saves the window in edit and in test mode to DIR and quits.
#include "uMainForm.h"
#include "uPreviewForm.h"
#include "uTimelineForm.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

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
  // The timeline shows the same key selected.
  form.Timeline().ViewCurrent();
  form.Timeline().UpdateGUI();
  QTimer::singleShot(2500, &form, [&form, dir] {
    form.grab().save(dir + QStringLiteral("/edit-mode.png"));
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
      std::printf("screenshots in %s\n", qPrintable(dir));
      form.close();
    });
  });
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
  parser.addPositionalArgument(QStringLiteral("rig"), QStringLiteral("The rig file to open."), QStringLiteral("[rig]"));
  parser.process(app);

  TMainFormOptions options;
  for (const QString& a : parser.positionalArguments()) options.arguments << QDir::current().absoluteFilePath(a);
  const bool screenshots = parser.isSet(shots);
  // A scripted run has no one to give it the focus.
  options.runInBackground = screenshots;
  const QString shotDir = screenshots ? QDir::current().absoluteFilePath(parser.value(shots)) : QString();
  TMainForm form(options);
  form.show();
  if (screenshots) ScheduleScreenshots(form, shotDir);
  return app.exec();
}
