// Document commands: Open, Save, Save As, the commentary memo, and the Show Images commands.
//
// Each command runs its steps in a fixed order and a failing file step ends it there: what ran
// before the failure stays done (e.g. a refused Open has already switched to taon mode and shown
// the new name, but the state, the start file and the memo are untouched).
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "storage/taon_file.h"
#include "storage/text_files.h"
#include "structures/structures.h"
#include "ui/main_window.h"
#include "ui/prompts.h"

namespace pond {

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }


}  // namespace

void MainWindow::Open1Click() {
  const std::optional<std::string> name =
      CurrentPrompts().OpenFile(this, TaonOpenFilter, FileOfName(session_.CurrentFileName));
  if (!name) return;
  OpenTaonFile(*name);
}

void MainWindow::OpenTaonFile(const std::string& name) {
  session_.StructureMode = false;
  Go->setEnabled(true);
  Null00->setEnabled(true);
  session_.CurrentFileName = name;
  FName->setText(Text(session_.CurrentFileName));
  ReadTaonFile(session_.CurrentFileName, record_);
  WriteStartFile();
  ApplyTaonRecord(record_, sys_, session_);
  ForgetRunHistory();
  sys_.StepCounter = 0;
  LTime->setText(QStringLiteral("0"));
  DrawTaonScene();
  FillListing();
  EditDT->setText(NumberText(sys_.TimeStep));
  // A missing commentary file is no error: the memo keeps its text.
  if (auto lines = TryReadCommentary(CommentaryFileName(session_.CurrentFileName)))
    LoadCommentLines(*lines);
}

void MainWindow::Save1Click() {
  if (session_.StructureMode) return;
  // No file to write to (a structure edited in New whose save was cancelled): ask for one.
  if (FileOfName(session_.CurrentFileName).empty()) {
    SaveUnderChosenName();
    return;
  }
  FillTaonRecord(sys_, record_);
  WriteTaonFile(session_.CurrentFileName, record_);
}

void MainWindow::Saveas1Click() {
  if (session_.StructureMode) return;
  SaveUnderChosenName();
}

void MainWindow::SaveUnderChosenName() {
  const std::optional<std::string> name =
      CurrentPrompts().SaveFile(this, TaonSaveFilter, FileOfName(session_.CurrentFileName));
  if (!name) return;
  session_.CurrentFileName = *name;
  FName->setText(Text(session_.CurrentFileName));
  FillTaonRecord(sys_, record_);
  WriteTaonFile(session_.CurrentFileName, record_);
  WriteStartFile();
}

void MainWindow::CommentChange() { CommentChanged = true; }

void MainWindow::CommentExit() {
  if (!CommentChanged) return;
  CommentChanged = false;
  if (!CurrentPrompts().Confirm(this, tr("The text was changed. Save now?").toStdString())) return;
  WriteCommentFile();
}

bool MainWindow::CommentUnsaved() const { return Comment->toPlainText() != writtenComment_; }

void MainWindow::WriteCommentFile() {
  WriteCommentary(CommentaryFileName(session_.CurrentFileName), CommentLines());
  writtenComment_ = Comment->toPlainText();
}

void MainWindow::Spiral1Click() {
  session_.StructureMode = true;
  BuildStructure(sys_, session_, session_.StructureMode, view_);  // from scratch: turns kept in the points are dropped
  Go->setEnabled(false);
  Null00->setEnabled(false);
  DrawStructureScene();
}

void MainWindow::Daons1Click() {
  ForgetRunHistory();
  session_.StructureMode = false;
  Go->setEnabled(true);
  Null00->setEnabled(true);

  const std::optional<std::string> firstLine = TryReadStartFile(startFile_);
  if (!firstLine) {
    CurrentPrompts().Information(this, tr("The start File not found.").toStdString());
    return;
  }
  session_.LastFileName = *firstLine;

  if (session_.LastFileName.empty()) {
    BuildStructure(sys_, session_, session_.StructureMode, view_);  // the stable square in taons 1 to 4
    session_.CurrentFileName = StableSquareTitle;
    FillListing();
    FName->setText(Text(session_.CurrentFileName));
    DrawTaonScene();
    return;
  }

  session_.CurrentFileName = session_.LastFileName;
  FName->setText(Text(session_.CurrentFileName));
  if (!TryReadTaonFile(session_.CurrentFileName, record_)) {
    // The square stands in silently; FName keeps the missing file's name and the picture
    // changes at the next paint.
    BuildStructure(sys_, session_, session_.StructureMode, view_);
    return;
  }
  // The time step field, the step count and the commentary stay as they were.
  ApplyTaonRecord(record_, sys_, session_);
  DrawTaonScene();
  FillListing();
}

}  // namespace pond
