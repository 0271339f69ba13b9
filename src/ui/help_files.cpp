/*
 * Finds a help file by trying a list of folders in order, checks in the desktop's MIME association
 * files whether an application is registered for its type, and opens it. Opening goes through a
 * replaceable function held in one static; while that is empty, the desktop's own URL handler does
 * the work.
 */
#include "ui/help_files.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

namespace pond {

namespace {

FileOpener& Opener() {
  static FileOpener opener;
  return opener;
}

// True when the file has a line "type=app.desktop;…" in one of the named groups.
bool ListsApplicationFor(const QString& file, const QStringList& types, const QStringList& groups) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  QTextStream in(&f);
  QString group;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith('[')) {
      // Entries count only under the group heading last read, so this must be kept up to date even
      // for groups that are not wanted.
      group = line.mid(1, line.indexOf(']') - 1);
      continue;
    }
    if (!groups.contains(group)) continue;
    const qsizetype eq = line.indexOf('=');
    if (eq <= 0 || !types.contains(line.left(eq).trimmed())) continue;
    // An entry with nothing after the equals sign, or only semicolons, names no application, and
    // the search goes on.
    if (!line.mid(eq + 1).split(';', Qt::SkipEmptyParts).isEmpty()) return true;
  }
  return false;
}

}  // namespace

QStringList HelpFileFolders() {
  QStringList folders{QCoreApplication::applicationDirPath(),
                      QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/ponderalis")};
  for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    folders << QDir::cleanPath(data + "/ponderalis");
  // Keeps the first of equal folders, so the search order holds.
  folders.removeDuplicates();
  return folders;
}

QString FindHelpFile(const QString& name) {
  for (const QString& folder : HelpFileFolders()) {
    const QFileInfo file(folder + "/" + name);
    if (file.isFile()) return file.filePath();
  }
  return {};
}

bool HasViewerFor(const QString& path) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
  // The default type is what Qt gives when it cannot tell the content, so an application
  // registered for it would prove nothing.
  if (!type.isValid() || type.isDefault()) return false;
  // An application may be registered under an older name of the type, so the aliases are looked up
  // as well as the main name.
  QStringList types = type.aliases();
  types.prepend(type.name());
  QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
  const QStringList apps = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
  folders << apps;
  for (const QString& folder : folders)
    if (ListsApplicationFor(folder + "/mimeapps.list", types,
                            {"Default Applications", "Added Associations"}))
      return true;
  for (const QString& folder : apps)
    if (ListsApplicationFor(folder + "/mimeinfo.cache", types, {"MIME Cache"})) return true;
  return false;
}

bool OpenWithViewer(const QString& path) {
  if (Opener()) return Opener()(path);
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

FileOpener InstallFileOpener(FileOpener opener) {
  // The moved-from function is in an unspecified state, so it is assigned anew at once, even when
  // the new one is empty.
  FileOpener previous = std::move(Opener());
  Opener() = std::move(opener);
  return previous;
}

}  // namespace pond
