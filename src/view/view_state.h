#pragma once
#include <cstdint>

#include "model/extended.h"
#include "model/slot_array.h"
#include "model/taon_system.h"

namespace pond {

// A 3x3 rotation, row by row: the identity at construction.
struct Matrix3 {
  Extended M11 = 1, M12 = 0, M13 = 0;
  Extended M21 = 0, M22 = 1, M23 = 0;
  Extended M31 = 0, M32 = 0, M33 = 1;
};

// Orientation, zoom, pan and screen positions of the picture. Zero at construction except
// the identity matrix; start-up sets the documented start values.
struct ViewState {
  // Each point's pixel on the picture (ProjectTaons): start 0.
  SlotArray<std::int32_t> ScreenX, ScreenY;
  // The picture's orientation, radians about x, y and z (RotationMatrix): start 0.
  Extended ViewTeta = 0, ViewPsi = 0, ViewPhi = 0;
  // A turn pending for the next frame, radians (AddTurnStep, drags): start 0.
  Extended TurnTeta = 0, TurnPsi = 0, TurnPhi = 0;
  Matrix3 ViewMatrix;  // built from View*: start the identity
  // Zoom: a point lands ViewScale/2 pixels from the centre per unit of length: start 120.
  Extended ViewScale = 0;
  Extended ShiftX = 0, ShiftY = 0;  // pan, pixels: start 0
  // The picture's centre, pixels: half the window's outer width and half the panel's top.
  std::int32_t ViewCentreX = 0, ViewCentreY = 0;
  std::int32_t FigureKind = 0;  // the structure New builds: 1 (the spiral) from the start
  std::int32_t CmScreenX = 0, CmScreenY = 0;  // the centre-of-mass mark, pixels: start 0
  bool ShowNumbers = false;  // slot numbers beside the points (F7): start off
  bool SpinOn = false;       // the spin tool is on: start off
  // Where the left group and the right button went down, pixels (PressDrag): start 0.
  std::int32_t LeftDownX = 0, LeftDownY = 0;
  std::int32_t RightDownX = 0, RightDownY = 0;
  // The view controls' steps: pan in pixels (start 5), zoom in ViewScale's units (start 3)
  // and turn in radians (start 0.01); the track bar sets the last two.
  Extended MoveStep = 0, ScaleStep = 0, AngleStep = 0;
};

// Rx(a) * Ry(b) * Rz(c).
Matrix3 RotationMatrix(Extended teta, Extended psi, Extended phi);
void BuildTurnMatrix(ViewState& view);  // from TurnTeta, TurnPsi, TurnPhi
void BuildViewMatrix(ViewState& view);  // from ViewTeta, ViewPsi, ViewPhi

// Round to nearest, halves to even; values beyond the 32-bit range (or NaN) are clamped,
// never failing.
std::int32_t RoundHalfEven(Extended value);

// The display points of present taons 1..TaonCount: rotate (not stored) and project into
// ScreenX/ScreenY.
void ProjectTaons(const TaonSystem& sys, const DisplayPoints& shown, ViewState& view);
// Where the view puts one display-coordinate point, exactly as ProjectTaons places a taon.
struct ScreenPoint {
  std::int32_t x = 0, y = 0;
};
ScreenPoint ProjectPoint(const ViewState& view, Extended x, Extended y, Extended z);
// Points 1..n: rotate in place, then project.
void TurnAndProjectFigure(DisplayPoints& shown, ViewState& view, int n);

// Start values of the view: the placement (centre, scale 120, no turn, the spiral figure) and
// the step sizes of the view controls. width is the window's outer width, panTop the top of
// the bottom panel.
void InitViewState(ViewState& view, int width, int panTop);
void InitViewPlacement(ViewState& view, int width, int panTop);
void InitViewSteps(ViewState& view);
void SetViewCentre(ViewState& view, int width, int panTop);

// Centre-of-mass mark of the taon frame: weighted by TaonA of 1, 3, 5, 7 when taon 1 is
// present (kept when the weights sum to 0 or give no finite result); (0, 0) when stopCm.
void PlaceCmMark(const TaonSystem& sys, ViewState& view, bool stopCm);

// View-control arithmetic.
void ZoomOut(ViewState& view);                 // DaoBack
void ZoomIn(ViewState& view);                  // DaoForvard
bool ApplyTrackBarPosition(ViewState& view, int position);  // false (and no change) outside 0..10
void MoveToCentre(ViewState& view);            // scale 120, no shift
enum class PanDirection { Left, Right, Up, Down };
void Pan(ViewState& view, PanDirection direction);  // by MoveStep

// Turning. A pending increment (Turn*) turns the figure at the next structure frame; in taon
// mode it is folded into the view angle (View*) instead.
enum class TurnAxis { Teta, Psi, Phi };
void AddTurnStep(ViewState& view, TurnAxis axis, int sign);  // one AngleStep, sign +1 or -1
void FoldTurn(ViewState& view, TurnAxis axis);               // View* += Turn*
void EndTurn(ViewState& view, TurnAxis axis);                // Turn* = 0
void EndTurns(ViewState& view);                              // all three

// Mouse drags: the left group (left and middle) turns about phi and teta, the right button
// about psi and zooms. The view changes once, at release, by the whole displacement.
enum class DragButton { Left, Right };
void PressDrag(ViewState& view, DragButton button, int x, int y);
void ReleaseDrag(ViewState& view, DragButton button, int x, int y);  // Turn* and ViewScale
void FoldDrag(ViewState& view, DragButton button);  // FoldTurn for the drag's axes

}  // namespace pond
