// The export process dialog: runs the export of the preview engine with the
// given settings, showing a progress bar and an info line; "Cancel" (or the
// close box) stops the run between frames, kills ffmpeg and restores the
// inputs. At the end it offers to open the output folder.
#pragma once

#include "uExportRun.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class TPreviewEngine;

// Opens a folder in the desktop's file manager. Tests and scripted runs
// answer through the hook instead (an empty hook restores the default).
void OpenFolder(const QString& folder);
void SetOpenFolderHook(std::function<void(const QString&)> hook);

class TExportProcessForm : public QDialog {
 public:
  TExportProcessForm(TPreviewEngine& engine, TExportSettings settings, QWidget* parent = nullptr);

  // Called before every frame (after the dialog has taken the progress in).
  std::function<void(const TExportProgress&)> OnProgress;

  const TExportResult& Result() const { return fResult; }
  bool Running() const { return fRunning; }
  void Cancel();

  QProgressBar* TotalProgress = nullptr;
  QLabel* InfoLabel = nullptr;
  QPushButton* CancelButton = nullptr;

 protected:
  void showEvent(QShowEvent* ev) override;
  void closeEvent(QCloseEvent* ev) override;
  void reject() override;

 private:
  void Run();

  TPreviewEngine& fEngine;
  TExportSettings fSettings;
  TExportResult fResult;
  TExportRun* fRun = nullptr;
  bool fStarted = false;
  bool fRunning = false;
  bool fCancelFlag = false;
};
