/*
 * Puts the program's questions, messages and file choices to the user through Qt dialogs. Callers
 * go through CurrentPrompts, which gives the installed object or, with none installed, the shared
 * QtPrompts. Both file choices run through one helper, which differs only in the dialog's accept
 * mode and returns nullopt on cancel.
 */
#include "ui/prompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "ui/application.h"

namespace pond {
namespace {

QString QtFilter(const FileFilter& f) {
  // "Description|pattern" -> "Description (pattern)" unless the description already ends so.
  const QString all = QCoreApplication::translate("pond::Prompts", f.filter.c_str());
  // "PNG pictures (*.png)|*.png" comes back as "PNG pictures (*.png)", while "Text|*.txt" becomes
  // "Text (*.txt)". Text without a bar is returned whole.
  const int bar = all.indexOf('|');
  if (bar < 0) return all;
  const QString desc = all.left(bar);
  const QString pattern = all.mid(bar + 1);
  if (desc.endsWith("(" + pattern + ")")) return desc;
  return desc + " (" + pattern + ")";
}

std::optional<std::string> RunFileDialog(QWidget* parent, const FileFilter& f, bool save,
                                         const std::string& current) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // AnyFile lets the user name a file that does not exist yet, in open mode too.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  // Qt adds this suffix to a typed name that has none.
  dialog.setDefaultSuffix(QString::fromStdString(f.defaultExtension));
  dialog.setNameFilter(QtFilter(f));
  if (!f.caption.empty()) dialog.setWindowTitle(QString::fromStdString(f.caption));
  StartFileDialogAt(dialog, current);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.first().toStdString();
}

QString Title() { return QString::fromLatin1(ApplicationTitle); }

QtPrompts qtPrompts;
Prompts* current = nullptr;

}  // namespace

// If the current name is empty or its directory is gone, the dialog starts in the working
// directory with no file selected; otherwise it starts beside that file with its name filled in.
void StartFileDialogAt(QFileDialog& dialog, const std::string& current) {
  const QFileInfo file(QString::fromStdString(current));
  if (current.empty() || !file.absoluteDir().exists()) {
    dialog.setDirectory(QDir::currentPath());
    return;
  }
  dialog.setDirectory(file.absolutePath());
  dialog.selectFile(file.fileName());
}

std::optional<std::string> QtPrompts::OpenFile(QWidget* parent, const FileFilter& filter,
                                               const std::string& current) {
  return RunFileDialog(parent, filter, false, current);
}

std::optional<std::string> QtPrompts::SaveFile(QWidget* parent, const FileFilter& filter,
                                               const std::string& current) {
  return RunFileDialog(parent, filter, true, current);
}

// Only Yes counts as consent; any other way out of the box gives false.
bool QtPrompts::Confirm(QWidget* parent, const std::string& text) {
  return QMessageBox::question(parent, Title(), QString::fromStdString(text),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
}

Prompts::Answer QtPrompts::Ask(QWidget* parent, const std::string& text) {
  switch (QMessageBox::question(parent, Title(), QString::fromStdString(text),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                QMessageBox::Yes)) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    // Closing the box without choosing a button also ends here, as Cancel.
    default: return Answer::Cancel;
  }
}

void QtPrompts::Information(QWidget* parent, const std::string& text) {
  QMessageBox::information(parent, Title(), QString::fromStdString(text), QMessageBox::Ok);
}

void QtPrompts::Error(QWidget* parent, const std::string& text) {
  QMessageBox::critical(parent, Title(), QString::fromStdString(text), QMessageBox::Ok);
}

Prompts& CurrentPrompts() { return current ? *current : qtPrompts; }

// The object is not owned and must outlive its installation. Passing the returned pointer back
// restores the earlier state; null means the Qt dialogs.
Prompts* InstallPrompts(Prompts* p) {
  Prompts* previous = current;
  current = p;
  return previous;
}

}  // namespace pond
