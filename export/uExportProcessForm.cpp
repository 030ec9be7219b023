/*
 * Runs one export inside a modal-style dialog and reports how it ended. The first show queues Run,
 * which builds the frame source and the run on its own stack and stays in Execute until the export
 * ends. Progress callbacks update the widgets and pump the event loop, so clicks and close
 * requests arrive while Execute is still on the stack. They only ask the run to stop; Run itself
 * closes the dialog once Execute has returned.
 */
#include "uExportProcessForm.h"

#include "uEditorHost.h"
#include "uMessage.h"
#include "uPreviewEngine.h"
#include "uPreviewExportSource.h"
#include "uUtf.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// A function-local static, built on first use, so the hook can be set at any point of start-up.
std::function<void(const QString&)>& FolderHook() {
  static std::function<void(const QString&)> hook;
  return hook;
}
}  // namespace

void SetOpenFolderHook(std::function<void(const QString&)> hook) { FolderHook() = std::move(hook); }

void OpenFolder(const QString& folder) {
  if (FolderHook()) FolderHook()(folder);
  else QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

TExportProcessForm::TExportProcessForm(TPreviewEngine& engine, TExportSettings settings, QWidget* parent)
    : QDialog(parent), fEngine(engine), fSettings(std::move(settings)) {
  setObjectName(QStringLiteral("ExportProcessForm"));
  setWindowTitle(QStringLiteral("Export process"));
  setStyleSheet(QStringLiteral("QDialog { background: rgb(68,68,68); } QLabel { color: white; }"));
  auto* col = new QVBoxLayout(this);
  TotalProgress = new QProgressBar(this);
  TotalProgress->setObjectName(QStringLiteral("TotalProgress"));
  TotalProgress->setRange(0, 100);
  col->addWidget(TotalProgress);
  InfoLabel = new QLabel(QStringLiteral("setup"), this);
  InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
  InfoLabel->setAlignment(Qt::AlignCenter);
  col->addWidget(InfoLabel);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  connect(CancelButton, &QPushButton::clicked, this, [this] { Cancel(); });
  row->addWidget(CancelButton);
  row->addStretch(1);
  col->addLayout(row);
  resize(420, 120);
}

// Works before the run exists too: the flag is kept and Run hands it on. fRun is set only around
// Execute, so a late call never reaches a destroyed run.
void TExportProcessForm::Cancel() {
  fCancelFlag = true;
  if (fRun) fRun->Cancel();
}

void TExportProcessForm::showEvent(QShowEvent* ev) {
  QDialog::showEvent(ev);
  // A dialog hidden and shown again gets another show event; the export must start once.
  if (fStarted) return;
  fStarted = true;
  // Once the dialog is on the screen; the run keeps the events flowing between frames.
  QTimer::singleShot(0, this, [this] { Run(); });
}

// While the run goes on the dialog stays; the close box and Escape cancel it.
void TExportProcessForm::closeEvent(QCloseEvent* ev) {
  if (fRunning) {
    Cancel();
    ev->ignore();
    return;
  }
  QDialog::closeEvent(ev);
}

// Escape arrives here without passing through closeEvent, so both need the check.
void TExportProcessForm::reject() {
  if (fRunning) Cancel();
  else QDialog::reject();
}

void TExportProcessForm::Run() {
  TPreviewExportSource source(fEngine);
  TExportRun run(source, fSettings);
  fRun = &run;
  fRunning = true;
  if (fCancelFlag) run.Cancel();
  run.OnProgress = [this](const TExportProgress& p) {
    // QProgressBar ignores values outside its range: 101 would leave the bar where it stood,
    // clamped it shows 100.
    TotalProgress->setValue(std::clamp(p.Percent, 0, 100));
    InfoLabel->setText(QString::fromStdString(p.Info));
    if (OnProgress) OnProgress(p);
    // One frame at a time: "Cancel" and the window stay alive between frames.
    QCoreApplication::processEvents();
  };
  fResult = run.Execute();
  // run dies with this function, so the pointer is cleared before the message boxes below let
  // further events in.
  fRun = nullptr;
  fRunning = false;
  CancelButton->setEnabled(false);
  for (const std::string& line : fResult.Log) AddLog(FromUtf8(line));
  if (!fResult.Ok && !fResult.Cancelled) {
    // A failed export does not end in the question that calls it finished.
    InfoLabel->setText(QString::fromStdString(fResult.Error));
    ShowError(GetMessageText(u"error.exportoutput", true) + u" : " + FromUtf8(fResult.Error), true);
    accept();
    return;
  }
  // A cancelled run ends here as well, for example "export cancelled : 12 frames : " and the path,
  // and still gets the folder question.
  AddLog(FromUtf8((fResult.Cancelled ? "export cancelled : " : "export : ") + std::to_string(fResult.FramesWritten) +
                  " frames : " + fSettings.OutputPath));
  accept();
  if (ConfirmYesNo(u"export.opendirectory")) OpenFolder(QString::fromStdString(fSettings.OutputPath));
}
