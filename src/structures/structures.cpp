/*
 * Fills the display coordinates with one of two fixed figures. Outside structure mode it is a
 * square of four taons, written to the system as well; in structure mode with FigureKind 1 it is a
 * spiral grown tetrahedron by tetrahedron, which leaves the system alone. Points are cleared
 * first, so any other figure kind leaves all of them at zero.
 */
#include "structures/structures.h"

#include <cmath>

namespace pond {

namespace {

constexpr Extended PiThird = 1.0471975511965979L;
constexpr Extended SquareHalfSide = 0.212L;

Point3 GetPoint(const DisplayPoints& sys, int i) { return {sys.PointX[i], sys.PointY[i], sys.PointZ[i]}; }

void SetPoint(DisplayPoints& sys, int i, Extended x, Extended y, Extended z) {
  sys.PointX[i] = x;
  sys.PointY[i] = y;
  sys.PointZ[i] = z;
}

void BuildStableSquare(TaonSystem& sys, DisplayPoints& shown) {
  const Extended c = SquareHalfSide;
  SetPoint(shown, 1, c, c, -c);
  SetPoint(shown, 2, c, c, c);
  SetPoint(shown, 3, -c, c, c);
  SetPoint(shown, 4, -c, c, -c);
  for (int i = 1; i <= 4; ++i) {
    sys.TaonPresent[i] = 1;
    sys.TaonA[i] = 5.0L;
    sys.TaonB[i] = 1.5L;
    sys.TaonV[i] = sys.TaonU[i] = sys.TaonW[i] = 0;
    sys.TaonX[i] = shown.PointX[i];
    sys.TaonY[i] = shown.PointY[i];
    sys.TaonZ[i] = shown.PointZ[i];
    SyncFromCommitted(sys, shown, i);
  }
}

// Each step adds the tetrahedron E1, E2, T, new point: F reflected through the centroid of the
// shared face E1, E2, T.
struct SpiralStep {
  int point, e1, e2, t, f;
};
// The rows must stay in this order, since each uses points set before it: 7 is built on 6, and 8
// on 6 and 7.
constexpr SpiralStep SpiralSteps[] = {
    {6, 1, 2, 5, 3},     {7, 1, 2, 6, 5},     {8, 2, 6, 7, 1},     {9, 2, 6, 8, 7},
    {10, 2, 8, 9, 6},    {11, 2, 8, 10, 9},   {12, 2, 10, 11, 8},  {13, 2, 10, 12, 11},
    {14, 10, 12, 13, 2}, {15, 10, 12, 14, 13}, {16, 10, 14, 15, 12}, {17, 10, 14, 16, 15},
    {18, 10, 16, 17, 14}, {19, 10, 16, 18, 17},
};

void BuildSpiral(DisplayPoints& sys) {
  const Extended r = 0.5L / sinl(PiThird);
  const Extended h = sqrtl(1 - 0.5L * 0.5L);
  const Extended q = sqrtl(h * h - 0.5L * 0.5L);
  SetPoint(sys, 1, 0, 0, 0);
  SetPoint(sys, 2, 1, 0, 0);
  SetPoint(sys, 3, 0.5L, 0, h);
  SetPoint(sys, 4, 0.5L, q, h - r);
  SetPoint(sys, 5, 0.5L, -q, h - r);
  for (const SpiralStep& s : SpiralSteps) {
    // m is the middle of edge E1 E2. The ratio (h - r) / r is 0.5, about 0.289 to 0.577, which
    // puts g a third of the way from m to T, the centroid of the face.
    const Point3 m = PointBetween(GetPoint(sys, s.e1), GetPoint(sys, s.e2), 1.0);
    // The ratio goes through double on its way in, as the parameter type says.
    const Point3 g = PointBetween(m, GetPoint(sys, s.t), static_cast<double>((h - r) / r));
    const Point3 f = GetPoint(sys, s.f);
    SetPoint(sys, s.point, 2 * g.x - f.x, 2 * g.y - f.y, 2 * g.z - f.z);
  }
}

}  // namespace

Point3 PointBetween(const Point3& p1, const Point3& p2, double a) {
  const Extended ratio = a;
  // A ratio of 0 gives p1 and 1 the midpoint; -1 would divide by zero.
  return {(p2.x * ratio + p1.x) / (1 + ratio),  //
          (p2.y * ratio + p1.y) / (1 + ratio),  //
          (p2.z * ratio + p1.z) / (1 + ratio)};
}

void BuildStructure(TaonSystem& sys, DisplayPoints& shown, bool structureMode,
                    const ViewState& view) {
  for (int i = 1; i <= MaxTaons; ++i) SetPoint(shown, i, 0, 0, 0);
  if (!structureMode) {
    BuildStableSquare(sys, shown);
  } else if (view.FigureKind == 1) {
    BuildSpiral(shown);
  }
}

}  // namespace pond
