// Document commands: Open, Save, Save As, the commentary memo, and the Show Images commands.
//
// Each command runs its steps in a fixed order and a failing file step ends it there: what ran
// before the failure stays done. A file is read or written before any name changes, so a refused
// Open or a failed Save As leaves the field, Save and the commentary naming the same file.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include "storage/taon_file.h"
#include "storage/text_files.h"
#include "structures/structures.h"
#include "ui/main_window.h"
#include "ui/commentary_settings.h"
#include "ui/prompts.h"
#include "ui/taon_file_reading.h"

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
  // Read before anything changes: a refused file leaves every name, the mode and the buttons as
  // they were, so the field, Save and the commentary go on naming the same file.
  ReadTaonFileTold(name, record_);
  session_.StructureMode = false;
  Go->setEnabled(true);
  Null00->setEnabled(true);
  session_.CurrentFileName = name;
  FName->setText(Text(session_.CurrentFileName));
  WriteStartFile();
  ApplyTaonRecord(record_, sys_, session_);
  TaonsChanged = false;
  ForgetRunHistory();
  sys_.StepCounter = 0;
  LTime->setText(QStringLiteral("0"));
  DrawTaonScene();
  FillListing();
  EditDT->setText(NumberText(sys_.TimeStep));
  // A missing commentary file is no error: the memo keeps its text.
  if (auto lines = TryReadCommentary(CommentaryFileName(session_.CurrentFileName))) {
    LoadCommentLines(*lines);
    ApplyCommentarySettings(*lines);
  }
}

void MainWindow::ApplyCommentarySettings(const std::vector<std::string>& lines) {
  const std::optional<CommentarySettings> s = ReadCommentarySettings(lines);
  if (!s) return;
  QRadioButton* const choices[] = {EGravons, PEGravons, PESGravons};  // LawRows' order
  for (std::size_t i = 0; i < std::size(choices); ++i)
    if (LawRows[i].law == s->law) choices[i]->setChecked(true);
  Cool->setChecked(s->cool);
  ShowNote(tr("Set as the commentary says: %1, Cool %2")
               .arg(tr(RowOf(s->law).caption), s->cool ? tr("on") : tr("off")));
}

void MainWindow::ShowNote(const QString& text) {
  if (!Note) {
    Note = new QLabel(client_);
    Note->setObjectName("Note");
    Note->setAutoFillBackground(true);
    Note->setFrameStyle(QFrame::Box | QFrame::Plain);
    Note->setContentsMargins(4, 1, 4, 1);
    QPalette p = Note->palette();
    p.setColor(QPalette::Window, QColor(255, 255, 225));
    p.setColor(QPalette::WindowText, Qt::black);
    Note->setPalette(p);
    noteTimer_ = new QTimer(this);
    noteTimer_->setSingleShot(true);
    noteTimer_->setInterval(10000);
    connect(noteTimer_, &QTimer::timeout, Note, &QWidget::hide);
  }
  Note->setText(text);
  Note->adjustSize();
  Note->move(4, std::max(0, PanTop() - Note->height() - 4));
  Note->show();
  Note->raise();
  noteTimer_->start();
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
  TaonsChanged = false;
}

void MainWindow::Saveas1Click() {
  if (session_.StructureMode) return;
  SaveUnderChosenName();
}

void MainWindow::SaveUnderChosenName() {
  const std::optional<std::string> name =
      CurrentPrompts().SaveFile(this, TaonSaveFilter, FileOfName(session_.CurrentFileName));
  if (!name) return;
  FillTaonRecord(sys_, record_);
  WriteTaonFile(*name, record_);
  TaonsChanged = false;
  session_.CurrentFileName = *name;
  FName->setText(Text(session_.CurrentFileName));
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
  if (!TryReadTaonFileTold(session_.CurrentFileName, record_)) {
    // The square stands in silently; FName keeps the missing file's name and the picture
    // changes at the next paint.
    BuildStructure(sys_, session_, session_.StructureMode, view_);
    return;
  }
  // The time step field, the step count and the commentary stay as they were.
  ApplyTaonRecord(record_, sys_, session_);
  TaonsChanged = false;
  DrawTaonScene();
  FillListing();
}

}  // namespace pond
