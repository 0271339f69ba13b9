// Help: the English help window (F1), and the two old help files, which open in the desktop's
// viewer when one is there and otherwise give way to our own help in their language.
#include "ui/help_files.h"
#include "ui/help_window.h"
#include "ui/main_window.h"

namespace pond {

void MainWindow::Help1Click() { ShowHelpWindow(EnglishHelp, "en"); }

void MainWindow::RusHelpClick() { ShowHelpFile("K7BHlpru.hlp", "ru"); }

void MainWindow::PolHelpClick() { ShowHelpFile("K7BHlppl.hlp", "pl"); }

void MainWindow::ShowHelpWindow(HelpWindow*& window, const QString& language) {
  if (!window) window = new HelpWindow(this, language);
  window->show();
  window->raise();
  window->activateWindow();
}

void MainWindow::ShowHelpFile(const QString& name, const QString& language) {
  const QString path = FindHelpFile(name);
  if (!path.isEmpty() && HasViewerFor(path) && OpenWithViewer(path)) return;
  ShowHelpWindow(language == "ru" ? RussianHelp : PolishHelp, language);
}

}  // namespace pond
