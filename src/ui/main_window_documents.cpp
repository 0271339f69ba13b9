// Document commands: Open, Save, Save As, the commentary memo, and the Show Images commands.
#include "ui/main_window.h"

namespace pond {

void MainWindow::Open1Click() {}
void MainWindow::Save1Click() {}
void MainWindow::Saveas1Click() {}
void MainWindow::CommentChange() {}
void MainWindow::CommentExit() {}
void MainWindow::Spiral1Click() {}
void MainWindow::Daons1Click() {}

}  // namespace pond
