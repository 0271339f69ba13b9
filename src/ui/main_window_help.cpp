// Help: the English help window (F1), and the two old help files, which open in the desktop's
// viewer when one is there and otherwise say why not.
#include <QStringList>

#include "ui/help_files.h"
#include "ui/help_window.h"
#include "ui/main_window.h"
#include "ui/prompts.h"

namespace pond {

void MainWindow::Help1Click() {
  if (!EnglishHelp) EnglishHelp = new HelpWindow(this);
  EnglishHelp->show();
  EnglishHelp->raise();
  EnglishHelp->activateWindow();
}

void MainWindow::RusHelpClick() { ShowHelpFile("K7BHlpru.hlp"); }

void MainWindow::PolHelpClick() { ShowHelpFile("K7BHlppl.hlp"); }

void MainWindow::ShowHelpFile(const QString& name) {
  const QString path = FindHelpFile(name);
  if (path.isEmpty()) {
    CurrentPrompts().Information(this, ("The help file \"" + name + "\" was not found. Looked in:\n" +
                                        HelpFileFolders().join('\n'))
                                           .toStdString());
    return;
  }
  if (HasViewerFor(path) && OpenWithViewer(path)) return;
  if (CurrentPrompts().Confirm(this, ("No program on this system can show the help file \"" + path +
                                      "\".\nShow the English help instead?")
                                         .toStdString()))
    Help1Click();
}

}  // namespace pond
