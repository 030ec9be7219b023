// Details of the small windows on the offscreen platform: the ffmpeg dialog's
// installation hint, the export dialog's output folder, the input value list's room.
#include "uExportSettingForm.h"
#include "uFFMpegSettingForm.h"
#include "uInputValueForm.h"
#include "uMainForm.h"
#include "ui_test_support.h"

#include "ProjectPaths.h"
#include "uEditorHost.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

class DialogDetailsTest : public QObject, TWindowTest {
  Q_OBJECT

 private Q_SLOTS:
  void init() { FreshCase(crNo); }

  // The hint asks for an installation only while there is no ffmpeg to run.
  void ffmpegHintOnlyWithoutFFmpeg() {
    QTemporaryDir dir;
    const QString fake = dir.path() + QStringLiteral("/ffmpeg");
    QFile f(fake);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString bin = ToQString(ProjectPaths::ProgramFolder());
    const std::map<QString, bool> cases{{fake, false}, {dir.path() + QStringLiteral("/none"), true}};
    for (const auto& [program, hint] : cases) {
      TFFMpegSettings settings;
      settings.Program = program.toStdString();
      TFFMpegSettingForm dialog(settings, bin);
      dialog.show();
      QCOMPARE(dialog.InstallBox->isVisible(), hint);
    }
  }

  // A fresh dialog offers "output/"; a stored "output\" reads as the same folder.
  void exportOutputFolderUsesSlashes() {
    auto form = ShowForm();
    TExportSettingForm& s = *form->ExportSettingForm();
    QCOMPARE(s.OutputCombo->currentText(), QStringLiteral("output/"));
    for (const QString& stored : {QStringLiteral("output\\"), QStringLiteral("renders\\take 2\\")}) {
      s.LoadSettings([&](const char16_t* key, const QString& def) {
        return std::u16string_view(key) == u"exportform.output" ? stored : def;
      });
      QCOMPARE(s.OutputCombo->currentText(), QString(stored).replace(QLatin1Char('\\'), QLatin1Char('/')));
    }
  }

  // The value list shows a line with a longer name and wide values whole.
  void inputValueListFitsItsLines() {
    auto form = ShowForm();
    TInputValueForm& input = *form->InputValueForm();
    input.show();
    QVERIFY(QTest::qWaitForWindowExposed(&input));
    QListWidget* list = input.ValueListBox;
    const int need = list->fontMetrics().horizontalAdvance(QStringLiteral("15 : walk_forward  :  -500.0 -500.0"));
    QVERIFY2(list->viewport()->width() >= need,
             qPrintable(QStringLiteral("%1 < %2").arg(list->viewport()->width()).arg(need)));
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  DialogDetailsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "dialog_details_test.moc"
