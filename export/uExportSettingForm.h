// The export settings dialog: frame rate, start and end, background colour,
// preset rendering, output format and alpha mode, file-name template and output
// folder. Its getters read the boxes as the export run takes them; the values
// persist in the settings file through LoadSettings / SaveSettings.
#pragma once

#include "uExportRun.h"
#include "uProjectCommon.h"

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;

class TExportSettingForm : public QDialog {
 public:
  // `ffmpeg` is the shell's ffmpeg settings, edited by "FFmpeg settings".
  TExportSettingForm(TProject& project, TFFMpegSettings& ffmpeg, const QString& dataFolder, QWidget* parent = nullptr);

  // True when the dialog was left with "Export".
  bool Execute = false;

  TExportFormat GetFormat() const;
  int GetFramerate() const;
  double GetStartTime() const;
  double GetEndTime() const;
  int GetTotalFrame() const;
  std::string GetOutputPath() const;
  std::string GetFilename() const;
  uint32_t GetBGColor() const;  // 0xRRGGBB
  TExportARGBFormat GetARGBFormat() const;
  bool GetPresetEnable() const;
  std::string GetPresetTarget() const;
  // Everything above with the ffmpeg settings, as the export run takes it.
  TExportSettings Settings() const;

  // The "exportform.*" keys of the settings file: `get` answers the stored
  // text or the default it is given; `set` stores a text ("" removes the key).
  void LoadSettings(const std::function<QString(const char16_t* key, const QString& def)>& get);
  void SaveSettings(const std::function<void(const char16_t* key, const QString& value)>& set) const;

  // What the boxes hold that the export cannot take as written (a colour that
  // is not hexadecimal, a frame rate outside 1..120), one line each; "" when none.
  QString Problems() const;

  QComboBox* FramerateCombo = nullptr;
  QComboBox* StartTimeCombo = nullptr;
  QComboBox* EndTimeCombo = nullptr;
  QLabel* TimeToFrameLabel = nullptr;
  QFrame* BGColorShape = nullptr;
  QComboBox* BGColorCombo = nullptr;
  QCheckBox* PresetRenderingCheck = nullptr;
  QComboBox* PresetTargetCombo = nullptr;
  QComboBox* FormatCombo = nullptr;
  QComboBox* ARGBFormatCombo = nullptr;
  QComboBox* FilenameCombo = nullptr;
  QComboBox* OutputCombo = nullptr;
  QLabel* ProblemLabel = nullptr;

  // The folder picker of "select" (tests answer without a dialog).
  std::function<QString(const QString& start)> AskFolder;

 protected:
  void showEvent(QShowEvent* ev) override;
  bool eventFilter(QObject* watched, QEvent* ev) override;

 private:
  void UpdateLabel();
  void PickColor();
  int BaseFramerate() const;

  TProject& fProject;
  TFFMpegSettings& fFFMpeg;
  QString fDataFolder;
  bool fEditLock = false;
};
