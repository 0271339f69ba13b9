// View controls: turning and zoom buttons, track bar, mouse drags, spin timer, point numbers,
// panning and "Move to center".
#include "ui/main_window.h"

namespace pond {

void MainWindow::DaoTetaClick() {}
void MainWindow::DaoTeta1Click() {}
void MainWindow::DaoPsiClick() {}
void MainWindow::DaoPsi1Click() {}
void MainWindow::DaoPhiClick() {}
void MainWindow::DaoPhi1Click() {}
void MainWindow::DaoStopClick() {}
void MainWindow::DaoBackClick() {}
void MainWindow::DaoForvardClick() {}
void MainWindow::TrackBarChange() {}
void MainWindow::TimerTimer() {}
void MainWindow::FormMouseDown(Qt::MouseButton, int, int) {}
void MainWindow::FormMouseUp(Qt::MouseButton, int, int) {}
void MainWindow::ShowSpinClick() {}
void MainWindow::ShowNumbersOfPointsClick() {}
void MainWindow::MoveToCenterClick() {}
void MainWindow::Left1Click() {}
void MainWindow::Right1Click() {}
void MainWindow::Up1Click() {}
void MainWindow::Down1Click() {}

}  // namespace pond
