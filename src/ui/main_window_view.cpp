// View controls: turning and zoom buttons, track bar, mouse drags, spin timer, point numbers,
// panning and "Move to center".
#include <QAction>
#include <QSlider>

#include "ui/main_window.h"

namespace pond {

namespace {

enum class Axis { Teta, Psi, Phi };

Extended& TurnOf(ViewState& v, Axis axis) {
  switch (axis) {
    case Axis::Teta: return v.TurnTeta;
    case Axis::Psi: return v.TurnPsi;
    case Axis::Phi: break;
  }
  return v.TurnPhi;
}

Extended& AngleOf(ViewState& v, Axis axis) {
  switch (axis) {
    case Axis::Teta: return v.ViewTeta;
    case Axis::Psi: return v.ViewPsi;
    case Axis::Phi: break;
  }
  return v.ViewPhi;
}

bool IsLeftGroup(Qt::MouseButton button) {
  return button == Qt::LeftButton || button == Qt::MiddleButton;
}

// One turning step. In structure mode the frame turns the figure by every pending increment
// (a spin included); in taon mode only this axis is folded into the view angle. Either way the
// axis's own increment is spent, which also ends a spin about it.
void TurnStep(MainWindow& w, Axis axis, int sign) {
  ViewState& v = w.view();
  Extended& turn = TurnOf(v, axis);
  turn = turn + sign * v.AngleStep;
  if (w.state().StructureMode) {
    w.DrawStructureScene();
  } else {
    Extended& angle = AngleOf(v, axis);
    angle = angle + turn;
    w.DrawTaonScene();
  }
  turn = 0;
}

}  // namespace

void MainWindow::DaoTetaClick() { TurnStep(*this, Axis::Teta, -1); }
void MainWindow::DaoTeta1Click() { TurnStep(*this, Axis::Teta, +1); }
void MainWindow::DaoPsiClick() { TurnStep(*this, Axis::Psi, -1); }
void MainWindow::DaoPsi1Click() { TurnStep(*this, Axis::Psi, +1); }
void MainWindow::DaoPhiClick() { TurnStep(*this, Axis::Phi, +1); }
void MainWindow::DaoPhi1Click() { TurnStep(*this, Axis::Phi, -1); }

void MainWindow::DaoStopClick() {
  view_.TurnTeta = 0;
  view_.TurnPsi = 0;
  view_.TurnPhi = 0;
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
  if (button == Qt::RightButton) {
    view_.RightDownX = x;
    view_.RightDownY = y;
  } else if (IsLeftGroup(button)) {
    view_.LeftDownX = x;
    view_.LeftDownY = y;
  }
}

// The view changes once, at release, by the whole displacement since the press.
void MainWindow::FormMouseUp(Qt::MouseButton button, int x, int y) {
  const bool right = button == Qt::RightButton;
  if (!right && !IsLeftGroup(button)) return;  // extra mouse buttons play no part
  if (right) {
    const Extended dx = static_cast<Extended>(std::int64_t{x} - view_.RightDownX);
    const Extended dy = static_cast<Extended>(std::int64_t{y} - view_.RightDownY);
    view_.TurnPsi = view_.TurnPsi - dx * view_.AngleStep;
    view_.ViewScale = view_.ViewScale - dy * view_.ScaleStep;
  } else {
    const Extended dx = static_cast<Extended>(std::int64_t{x} - view_.LeftDownX);
    const Extended dy = static_cast<Extended>(std::int64_t{y} - view_.LeftDownY);
    view_.TurnPhi = view_.TurnPhi - dx * view_.AngleStep;
    view_.TurnTeta = view_.TurnTeta + dy * view_.AngleStep;
  }

  if (sys_.StructureMode) {
    DrawStructureScene();
  } else {
    if (right) {
      view_.ViewPsi = view_.ViewPsi + view_.TurnPsi;
    } else {
      view_.ViewPhi = view_.ViewPhi + view_.TurnPhi;
      view_.ViewTeta = view_.ViewTeta + view_.TurnTeta;
    }
    DrawTaonScene();
    view_.TurnTeta = 0;
    view_.TurnPsi = 0;
    view_.TurnPhi = 0;
  }

  // With ShowSpin on, the figure keeps turning by the pending increments at every later frame.
  if (!ShowSpin->isChecked()) {
    view_.TurnTeta = 0;
    view_.TurnPsi = 0;
    view_.TurnPhi = 0;
  }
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

void MainWindow::Left1Click() {
  view_.ShiftX = view_.ShiftX - view_.MoveStep;
  RedrawScene();
}

void MainWindow::Right1Click() {
  view_.ShiftX = view_.ShiftX + view_.MoveStep;
  RedrawScene();
}

void MainWindow::Up1Click() {
  view_.ShiftY = view_.ShiftY - view_.MoveStep;
  RedrawScene();
}

void MainWindow::Down1Click() {
  view_.ShiftY = view_.ShiftY + view_.MoveStep;
  RedrawScene();
}

}  // namespace pond
