/*
 * Turns model points into whole screen pixels and keeps the state of the view: angles, scale,
 * shift and centre. A Build function fills ViewMatrix from the angles, and the projecting
 * functions then rotate by it, drop the y axis, scale and round. Turns are gathered in the Turn
 * members, by key steps or a released drag, and folded into the lasting View angles. The matrix
 * does not follow the angles by itself, so it must be rebuilt after they change.
 */
#include "view/view_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/fpu.h"

namespace pond {

namespace {

// The view's arithmetic is unchecked: an overflow or NaN while drawing a diverging system must
// not leave a sticky x87 flag behind for the next checked operation to report as its own.
class QuietFlags {
 public:
  QuietFlags() { asm volatile("fnstsw %0" : "=am"(before_)::"memory"); }
  // Clears the flags only if a fault appeared within this object's life. One that was pending
  // before stays, so that checked code can still report it.
  ~QuietFlags() {
    std::uint16_t now;
    asm volatile("fnstsw %0" : "=am"(now)::"memory");
    if ((now & fpu::FaultMask) != 0 && (before_ & fpu::FaultMask) == 0) fpu::ClearFlags();
  }
  QuietFlags(const QuietFlags&) = delete;
  QuietFlags& operator=(const QuietFlags&) = delete;

 private:
  std::uint16_t before_ = 0;
};

struct Rotated {
  Extended x, y, z;
};

// All three from the old coordinates.
Rotated Rotate(const Matrix3& m, Extended x, Extended y, Extended z) {
  return {m.M11 * x + m.M12 * y + m.M13 * z,  //
          m.M21 * x + m.M22 * y + m.M23 * z,  //
          m.M31 * x + m.M32 * y + m.M33 * z};
}

// Orthographic along the rotated y axis; model z grows down the screen.
ScreenPoint Screen(const ViewState& view, Extended x, Extended z) {
  // ViewScale counts for half: with centre 400, scale 120 and no shift, x = 1 lands on 400 + 60 =
  // 460. The shift is added after scaling and so is in pixels.
  const Extended sx = static_cast<Extended>(view.ViewCentreX) + (x * view.ViewScale) / 2 + view.ShiftX;
  const Extended sy = static_cast<Extended>(view.ViewCentreY) + (z * view.ViewScale) / 2 + view.ShiftY;
  return {RoundHalfEven(sx), RoundHalfEven(sy)};
}

void Project(ViewState& view, int i, Extended x, Extended z) {
  const ScreenPoint p = Screen(view, x, z);
  view.ScreenX[i] = p.x;
  view.ScreenY[i] = p.y;
}

}  // namespace

// The product of three rotations, angles in radians: a point turns by phi about z first, then by
// psi about y, then by teta about x. Three zero angles give the identity.
Matrix3 RotationMatrix(Extended teta, Extended psi, Extended phi) {
  QuietFlags quiet;
  const Extended sa = sinl(teta), ca = cosl(teta);
  const Extended sb = sinl(psi), cb = cosl(psi);
  const Extended sc = sinl(phi), cc = cosl(phi);
  Matrix3 m;
  m.M11 = cb * cc;
  m.M12 = -cb * sc;
  m.M13 = sb;
  m.M21 = sa * sb * cc + ca * sc;
  m.M22 = -sa * sb * sc + ca * cc;
  m.M23 = -sa * cb;
  m.M31 = -ca * sb * cc + sa * sc;
  m.M32 = ca * sb * sc + sa * cc;
  m.M33 = ca * cb;
  return m;
}

// Writes the same ViewMatrix as BuildViewMatrix, so a projection uses whichever of the two ran
// last.
void BuildTurnMatrix(ViewState& view) {
  view.ViewMatrix = RotationMatrix(view.TurnTeta, view.TurnPsi, view.TurnPhi);
}

void BuildViewMatrix(ViewState& view) {
  view.ViewMatrix = RotationMatrix(view.ViewTeta, view.ViewPsi, view.ViewPhi);
}

// NaN goes to the most negative column or row: far above and left of any window.
std::int32_t RoundHalfEven(Extended value) {
  constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
  if (std::isnan(value)) return lowest;
  // The limits are tested before the cast below, because converting a value out of range is
  // undefined. Infinities end here too.
  if (value >= static_cast<Extended>(highest)) return highest;
  if (value <= static_cast<Extended>(lowest)) return lowest;
  const Extended whole = floorl(value);
  const Extended fraction = value - whole;  // exact in this range
  auto result = static_cast<std::int64_t>(whole);
  // An exact half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor is
  // -3, which is odd, so the result is -2.
  if (fraction > 0.5L || (fraction == 0.5L && (result & 1) != 0)) ++result;
  return static_cast<std::int32_t>(std::min<std::int64_t>(result, highest));
}

void ProjectTaons(const TaonSystem& sys, const DisplayPoints& shown, ViewState& view) {
  QuietFlags quiet;
  const int count = std::min(sys.TaonCount, MaxTaons);
  for (int i = 1; i <= count; ++i) {
    // An absent taon keeps the screen position it had before.
    if (!sys.Present(i)) continue;
    const Rotated r = Rotate(view.ViewMatrix, shown.PointX[i], shown.PointY[i], shown.PointZ[i]);
    Project(view, i, r.x, r.z);
  }
}

// The same steps as in ProjectTaons, so a trail's point falls on the very pixel where its taon is
// drawn under that view.
ScreenPoint ProjectPoint(const ViewState& view, Extended x, Extended y, Extended z) {
  QuietFlags quiet;
  const Rotated r = Rotate(view.ViewMatrix, x, y, z);
  return Screen(view, r.x, r.z);
}

// Unlike ProjectTaons it stores the rotated coordinates back, so a second call with the same
// matrix turns the figure further.
void TurnAndProjectFigure(DisplayPoints& sys, ViewState& view, int n) {
  QuietFlags quiet;
  const int count = std::min(n, MaxTaons);
  for (int i = 1; i <= count; ++i) {
    const Rotated r = Rotate(view.ViewMatrix, sys.PointX[i], sys.PointY[i], sys.PointZ[i]);
    sys.PointX[i] = r.x;
    sys.PointY[i] = r.y;
    sys.PointZ[i] = r.z;
    Project(view, i, sys.PointX[i], sys.PointZ[i]);
  }
}

// Halves round to even: a width of 801 gives 400, one of 803 gives 402.
void SetViewCentre(ViewState& view, int width, int panTop) {
  view.ViewCentreX = RoundHalfEven(static_cast<Extended>(width) / 2);
  view.ViewCentreY = RoundHalfEven(static_cast<Extended>(panTop) / 2);
}

// Resets the scale and the pending turns; the shift and the View angles keep their values.
void InitViewPlacement(ViewState& view, int width, int panTop) {
  SetViewCentre(view, width, panTop);
  view.ViewScale = 120.0L;
  view.TurnTeta = 0;
  view.TurnPsi = 0;
  view.TurnPhi = 0;
  view.FigureKind = 1;
  BuildTurnMatrix(view);
}

void InitViewSteps(ViewState& view) {
  view.MoveStep = 5.0L;
  view.ScaleStep = 3.0L;
  view.AngleStep = 0.01L;
}

void InitViewState(ViewState& view, int width, int panTop) {
  InitViewPlacement(view, width, panTop);
  InitViewSteps(view);
}

// Averages the screen positions of taons 1, 3, 5 and 7 with TaonA as weights, so ProjectTaons has
// to run first. With weights 1, 3, 0, 0 and x at 100 and 200 for the first two, the mark is at
// (100 + 600) / 4 = 175.
void PlaceCmMark(const TaonSystem& sys, ViewState& view, bool stopCm) {
  QuietFlags quiet;
  if (sys.TaonCount >= 1 && sys.Present(1)) {
    const Extended a1 = sys.TaonA[1], a3 = sys.TaonA[3], a5 = sys.TaonA[5], a7 = sys.TaonA[7];
    const auto sx = [&view](int k) { return static_cast<Extended>(view.ScreenX[k]); };
    const auto sy = [&view](int k) { return static_cast<Extended>(view.ScreenY[k]); };
    const Extended weight = a1 + a3 + a5 + a7;
    // A zero (or NaN) weight has no centre: the mark stays where the last frame put it.
    if (weight != 0) {
      const Extended cx = (sx(1) * a1 + sx(3) * a3 + sx(5) * a5 + sx(7) * a7) / weight;
      const Extended cy = (sy(1) * a1 + sy(3) * a3 + sy(5) * a5 + sy(7) * a7) / weight;
      // A NaN weight passes the test above, since NaN != 0 is true; it is caught here.
      if (std::isfinite(cx) && std::isfinite(cy)) {
        view.CmScreenX = RoundHalfEven(cx);
        view.CmScreenY = RoundHalfEven(cy);
      }
    }
  }
  // Comes last, so it overrides whatever was computed.
  if (stopCm) {
    view.CmScreenX = 0;
    view.CmScreenY = 0;
  }
}

void ZoomOut(ViewState& view) {
  QuietFlags quiet;
  // From 9 steps up, taking off 3 leaves at least 6, so the scale stays above zero for a positive
  // step: with ScaleStep 3, 120 becomes 111.
  if (view.ViewScale >= 9 * view.ScaleStep)
    view.ViewScale = view.ViewScale - 3 * view.ScaleStep;
  else
    view.ViewScale = view.ViewScale / view.ScaleStep;
}

void ZoomIn(ViewState& view) {
  QuietFlags quiet;
  view.ViewScale = view.ViewScale + 3 * view.ScaleStep;
}

bool ApplyTrackBarPosition(ViewState& view, int position) {
  struct Steps {
    Extended angle, scale;
  };
  static constexpr Steps table[] = {
      {0.0005L, 0.5L}, {0.001L, 1.0L}, {0.002L, 2.0L}, {0.003L, 3.0L}, {0.005L, 5.0L},
      {0.01L, 7.0L},   {0.05L, 10.0L}, {0.1L, 15.0L},  {0.5L, 20.0L},  {1.0L, 30.0L},
      {2.0L, 50.0L},
  };
  // Matches the 11 rows of the table; any other position leaves both steps as they were. Position
  // 3 gives an angle step of 0.003 and a scale step of 3.
  if (position < 0 || position > 10) return false;
  view.AngleStep = table[position].angle;
  view.ScaleStep = table[position].scale;
  return true;
}

void MoveToCentre(ViewState& view) {
  view.ViewScale = 120.0L;
  view.ShiftX = 0;
  view.ShiftY = 0;
}

namespace {

// Teta, Psi, Phi, in the order of TurnAxis.
constexpr Extended ViewState::*TurnMembers[] = {&ViewState::TurnTeta, &ViewState::TurnPsi,
                                                &ViewState::TurnPhi};
constexpr Extended ViewState::*AngleMembers[] = {&ViewState::ViewTeta, &ViewState::ViewPsi,
                                                 &ViewState::ViewPhi};

// The axis value is the index into both tables, so reordering TurnAxis means reordering them.
Extended& TurnOf(ViewState& v, TurnAxis axis) { return v.*TurnMembers[static_cast<int>(axis)]; }
Extended& AngleOf(ViewState& v, TurnAxis axis) { return v.*AngleMembers[static_cast<int>(axis)]; }

}  // namespace

void AddTurnStep(ViewState& view, TurnAxis axis, int sign) {
  Extended& turn = TurnOf(view, axis);
  turn = turn + sign * view.AngleStep;
}

// Leaves the turn in place. Without an EndTurn before the next fold, the same turn would be added
// twice.
void FoldTurn(ViewState& view, TurnAxis axis) {
  Extended& angle = AngleOf(view, axis);
  angle = angle + TurnOf(view, axis);
}

void EndTurn(ViewState& view, TurnAxis axis) { TurnOf(view, axis) = 0; }

void EndTurns(ViewState& view) {
  view.TurnTeta = 0;
  view.TurnPsi = 0;
  view.TurnPhi = 0;
}

void PressDrag(ViewState& view, DragButton button, int x, int y) {
  if (button == DragButton::Right) {
    view.RightDownX = x;
    view.RightDownY = y;
  } else {
    view.LeftDownX = x;
    view.LeftDownY = y;
  }
}

// Turns the distance from the press point into a change of view. With AngleStep 0.01, a left drag
// of 50 pixels to the right lowers TurnPhi by 0.5; with ScaleStep 3, a right drag of 10 pixels up
// adds 30 to the scale.
void ReleaseDrag(ViewState& view, DragButton button, int x, int y) {
  if (button == DragButton::Right) {
    // Subtracted in 64 bits, because the difference of two ints may not fit an int.
    const Extended dx = static_cast<Extended>(std::int64_t{x} - view.RightDownX);
    const Extended dy = static_cast<Extended>(std::int64_t{y} - view.RightDownY);
    view.TurnPsi = view.TurnPsi - dx * view.AngleStep;
    view.ViewScale = view.ViewScale - dy * view.ScaleStep;
  } else {
    const Extended dx = static_cast<Extended>(std::int64_t{x} - view.LeftDownX);
    const Extended dy = static_cast<Extended>(std::int64_t{y} - view.LeftDownY);
    view.TurnPhi = view.TurnPhi - dx * view.AngleStep;
    view.TurnTeta = view.TurnTeta + dy * view.AngleStep;
  }
}

// Folds exactly the axes that ReleaseDrag changes for the button; the right button's scale change
// is already in ViewScale.
void FoldDrag(ViewState& view, DragButton button) {
  if (button == DragButton::Right) {
    FoldTurn(view, TurnAxis::Psi);
  } else {
    FoldTurn(view, TurnAxis::Phi);
    FoldTurn(view, TurnAxis::Teta);
  }
}

// Moves by MoveStep pixels whatever the scale. Up subtracts because screen y grows downwards.
void Pan(ViewState& view, PanDirection direction) {
  switch (direction) {
    case PanDirection::Left: view.ShiftX = view.ShiftX - view.MoveStep; break;
    case PanDirection::Right: view.ShiftX = view.ShiftX + view.MoveStep; break;
    case PanDirection::Up: view.ShiftY = view.ShiftY - view.MoveStep; break;
    case PanDirection::Down: view.ShiftY = view.ShiftY + view.MoveStep; break;
  }
}

}  // namespace pond
