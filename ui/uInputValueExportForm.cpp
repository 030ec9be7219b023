/*
 * Edits the project's export templates in an upper memo and shows in a lower, read-only one what
 * they give with the current input values. The template list belongs to the project and changes as
 * the user types, so closing the dialog neither applies nor takes back anything. Refresh carries
 * the list into the memos, FormatChanged carries typed text back, and fEditLock keeps the first
 * from setting off the second.
 */
#include "uInputValueExportForm.h"

#include "ProjectPaths.h"
#include "uEditorHost.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

const QString kFilter = QStringLiteral("Text file (*.txt);;All (*)");

// Both file dialogs start in the data folder, then where the user went last.
QString& LastFolder() {
  // Set up on the first call only and shared by every instance of the dialog; the reference
  // returned lets the callers overwrite it.
  static QString folder = ToQString(ProjectPaths::DataFolder());
  return folder;
}

QString Joined(const TStringList& lines) {
  QStringList l;
  for (const std::u16string& s : lines) l << ToQString(s);
  return l.join('\n');
}

}  // namespace

TInputValueExportForm::TInputValueExportForm(TProject& project, QWidget* parent)
    : QDialog(parent), fProject(project) {
  setObjectName(QStringLiteral("InputValueExportForm"));
  setWindowTitle(QStringLiteral("Export format"));
  auto* col = new QVBoxLayout(this);
  auto* split = new QSplitter(Qt::Vertical, this);
  FormatMemo = new QPlainTextEdit(split);
  FormatMemo->setObjectName(QStringLiteral("FormatMemo"));
  FormatMemo->setToolTip(QStringLiteral("txt"));
  ResultMemo = new QPlainTextEdit(split);
  ResultMemo->setObjectName(QStringLiteral("ResultMemo"));
  ResultMemo->setReadOnly(true);
  col->addWidget(split, 1);
  for (const char* hint : {"{value0} : range 0..31 : set value index.",
                           "{set0.x} {set0.y} : range 0..15 : set xy-value-paire index.",
                           "{name.x} {name.y} : set value-paire name."}) {
    auto* l = new QLabel(QLatin1String(hint), this);
    l->setStyleSheet(QStringLiteral("color: gray;"));
    col->addWidget(l);
  }
  auto* row = new QHBoxLayout;
  auto* load = new QPushButton(QStringLiteral("Load from text file"), this);
  connect(load, &QPushButton::clicked, this, [this] { LoadFromFile(); });
  row->addWidget(load);
  auto* save = new QPushButton(QStringLiteral("Save to text file"), this);
  connect(save, &QPushButton::clicked, this, [this] { SaveToFile(); });
  row->addWidget(save);
  row->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  row->addWidget(ok);
  col->addLayout(row);
  connect(FormatMemo, &QPlainTextEdit::textChanged, this, [this] { FormatChanged(); });
  resize(560, 420);
  Refresh();
}

void TInputValueExportForm::Refresh() {
  // setPlainText emits textChanged, which would run FormatChanged and rebuild the list from the
  // text just made out of it.
  fEditLock = true;
  FormatMemo->setPlainText(Joined(fProject.ExportFormatList()));
  fEditLock = false;
  ResultMemo->setPlainText(Joined(fProject.ConvertExportFormat()));
}

void TInputValueExportForm::FormatChanged() {
  if (fEditLock) return;
  TStringList& list = fProject.ExportFormatList();
  list.clear();
  // Splitting an empty text yields one empty string, so without the test below a cleared memo
  // would leave one blank template instead of none. A text that ends in a line break does keep its
  // last, empty entry, and Joined turns that back into the same text.
  const QString text = FormatMemo->toPlainText();
  if (!text.isEmpty())
    for (const QString& line : text.split('\n')) list.push_back(FromQString(line));
  ResultMemo->setPlainText(Joined(fProject.ConvertExportFormat()));
}

void TInputValueExportForm::LoadFromFile() {
  const QString name = AskFileName(this, false, QStringLiteral("Export file"), LastFolder(), kFilter);
  if (name.isEmpty()) return;
  // The folder is kept as soon as a file is chosen, whatever becomes of the load.
  LastFolder() = QFileInfo(name).absolutePath();
  fProject.LoadExportFormat(name.toStdString(), true);
  Refresh();
}

void TInputValueExportForm::SaveToFile() {
  const QString name = AskFileName(this, true, QStringLiteral("Import file"), LastFolder(), kFilter);
  if (name.isEmpty()) return;
  LastFolder() = QFileInfo(name).absolutePath();
  fProject.SaveExportFormat(name.toStdString(), true);
}
