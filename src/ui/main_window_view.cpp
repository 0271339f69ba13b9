// View controls: turning and zoom buttons, track bar, mouse drags, spin timer, point numbers,
// panning and "Move to center".
#include <QAction>
#include <QSlider>
#include <optional>

#include "ui/main_window.h"

namespace pond {

namespace {

// Extra mouse buttons play no part.
std::optional<DragButton> DragButtonOf(Qt::MouseButton button) {
  if (button == Qt::RightButton) return DragButton::Right;
  if (button == Qt::LeftButton || button == Qt::MiddleButton) return DragButton::Left;
  return std::nullopt;
}

// One turning step. In structure mode the frame turns the figure by every pending increment
// (a spin included); in taon mode only this axis is folded into the view angle. Either way the
// axis's own increment is spent, which also ends a spin about it.
void TurnStep(MainWindow& w, TurnAxis axis, int sign) {
  ViewState& v = w.view();
  AddTurnStep(v, axis, sign);
  if (w.session().StructureMode) {
    w.DrawStructureScene();
  } else {
    FoldTurn(v, axis);
    w.DrawTaonScene();
  }
  EndTurn(v, axis);
}

void PanStep(MainWindow& w, PanDirection direction) {
  Pan(w.view(), direction);
  w.RedrawScene();
}

}  // namespace

void MainWindow::DaoTetaClick() { TurnStep(*this, TurnAxis::Teta, -1); }
void MainWindow::DaoTeta1Click() { TurnStep(*this, TurnAxis::Teta, +1); }
void MainWindow::DaoPsiClick() { TurnStep(*this, TurnAxis::Psi, -1); }
void MainWindow::DaoPsi1Click() { TurnStep(*this, TurnAxis::Psi, +1); }
void MainWindow::DaoPhiClick() { TurnStep(*this, TurnAxis::Phi, +1); }
void MainWindow::DaoPhi1Click() { TurnStep(*this, TurnAxis::Phi, -1); }

void MainWindow::DaoStopClick() {
  EndTurns(view_);
  RedrawScene();
}

void MainWindow::DaoBackClick() {
  ZoomOut(view_);
  RedrawScene();
}

void MainWindow::DaoForvardClick() {
  ZoomIn(view_);
  RedrawScene();
}

// Only the size of later steps changes; the picture stays as it is.
void MainWindow::TrackBarChange() { ApplyTrackBarPosition(view_, TrackBar->value()); }

void MainWindow::TimerTimer() {
  if (view_.SpinOn) RedrawScene();
}

void MainWindow::FormMouseDown(Qt::MouseButton button, int x, int y) {
  if (const auto drag = DragButtonOf(button)) PressDrag(view_, *drag, x, y);
}

void MainWindow::FormMouseUp(Qt::MouseButton button, int x, int y) {
  const auto drag = DragButtonOf(button);
  if (!drag) return;
  ReleaseDrag(view_, *drag, x, y);
  if (session_.StructureMode) {
    DrawStructureScene();
  } else {
    FoldDrag(view_, *drag);
    DrawTaonScene();
    EndTurns(view_);
  }
  // With ShowSpin on, the figure keeps turning by the pending increments at every later frame.
  if (!ShowSpin->isChecked()) EndTurns(view_);
}

void MainWindow::ShowSpinClick() {
  view_.SpinOn = !view_.SpinOn;
  ShowSpin->setChecked(view_.SpinOn);
}

void MainWindow::ShowNumbersOfPointsClick() {
  view_.ShowNumbers = !view_.ShowNumbers;
  ShowNumbersOfPoints->setChecked(view_.ShowNumbers);
  RedrawScene();
}

void MainWindow::MoveToCenterClick() {
  MoveToCentre(view_);
  RedrawScene();
}

void MainWindow::Left1Click() { PanStep(*this, PanDirection::Left); }
void MainWindow::Right1Click() { PanStep(*this, PanDirection::Right); }
void MainWindow::Up1Click() { PanStep(*this, PanDirection::Up); }
void MainWindow::Down1Click() { PanStep(*this, PanDirection::Down); }

}  // namespace pond
