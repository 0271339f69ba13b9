#pragma once
// The two old help files: where they are looked for, whether the desktop has a viewer for
// them, and opening them with it.
#include <QString>
#include <QStringList>
#include <functional>

namespace pond {

// The folders searched, in order: the program's own, <prefix>/share/ponderalis beside an
// installed program, then the user's and the system's data folders (…/share/ponderalis).
QStringList HelpFileFolders();
// The path of the first file of that name in those folders; empty when there is none.
QString FindHelpFile(const QString& name);
// True when the desktop has an application registered for the file's type (mimeapps.list or
// mimeinfo.cache in the XDG folders).
bool HasViewerFor(const QString& path);

// Opens a file with the desktop's viewer; true when it was handed over.
bool OpenWithViewer(const QString& path);
// Replaces the way files are opened (tests); returns the previous one. An empty function
// restores the desktop's.
using FileOpener = std::function<bool(const QString& path)>;
FileOpener InstallFileOpener(FileOpener opener);

}  // namespace pond
