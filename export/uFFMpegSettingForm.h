// The ffmpeg settings dialog: command template, TCP port, margin frames, the
// presets of "ffmpeg_formatlist.txt", and a "Test" button that runs ffmpeg once
// with the template on a two-frame export into a temporary folder and shows
// what ffmpeg answered, so a user knows at once whether a template works.
#pragma once

#include "uFFMpegModule.h"

#include <QDialog>
#include <QSize>
#include <QString>

class QComboBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;

class TFFMpegSettingForm : public QDialog {
 public:
  // Edits `settings` when the dialog closes (by "OK" or the close box).
  TFFMpegSettingForm(TFFMpegSettings& settings, const QString& dataFolder, QWidget* parent = nullptr);

  static constexpr const char* kFormatListFile = "ffmpeg_formatlist.txt";

  // The frame size of the test run (the rig's canvas).
  QSize TestCanvas{256, 256};

  // Runs the test with the fields as they stand; the answer lands in TestResultMemo.
  bool RunTest();

  QGroupBox* InstallBox = nullptr;  // shown only when no ffmpeg is found
  QComboBox* MarginCombo = nullptr;
  QComboBox* PortCombo = nullptr;
  QComboBox* PresetCombo = nullptr;
  QPlainTextEdit* CommandMemo = nullptr;
  QPushButton* TestButton = nullptr;
  QPlainTextEdit* TestResultMemo = nullptr;

  void done(int r) override;

 protected:
  void showEvent(QShowEvent* ev) override;

 private:
  bool LoadFormatList(std::vector<TFFMpegFormat>& out, bool errorbox);
  void PresetChanged(int index);
  TFFMpegSettings FieldSettings() const;

  TFFMpegSettings& fSettings;
  QString fDataFolder;
  bool GUILock = false;
};
