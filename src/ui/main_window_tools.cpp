// Centre of mass on demand, the readout reset, the velocity reset, and New.
#include "ui/main_window.h"

namespace pond {

void MainWindow::CalculateCmClick() {}
void MainWindow::ResetCmClick() {}
void MainWindow::Null00Click() {}
void MainWindow::New1Click() {}

}  // namespace pond
