/*
 * Checks how model coordinates become whole pixels, and how the controls change the view.
 * InitViewState sets the centre, scale and steps; BuildViewMatrix turns the view angles into a
 * matrix, and ProjectTaons uses that matrix to write ScreenX and ScreenY without moving the taons.
 * The turn angles take another path: BuildTurnMatrix, then TurnAndProjectFigure, which rotates the
 * stored points themselves, so repeated calls add up. A matrix must be built after its angles are
 * set and before it is used. Several tests also read the x87 status word, because a fault flag
 * left set would outlive the call that raised it.
 */
#include "view/view_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "../support/systems.h"
#include "model/fpu.h"

namespace pond {
namespace {

constexpr std::int32_t IntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t IntMax = std::numeric_limits<std::int32_t>::max();
// The L suffix keeps the digits at Extended precision; without it the literal would first be
// rounded to double.
const Extended Pi = 3.14159265358979323846264338327950288L;

// Reads the x87 status word without clearing it. Its exception flags are sticky, so a test must
// call fpu::ClearFlags first if it wants to see only what the code under test raised.
std::uint16_t X87Status() {
  std::uint16_t sw;
  asm volatile("fnstsw %0" : "=am"(sw)::"memory");
  return sw;
}

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitViewState(view, 600, 400);  // centre (300, 200)
  }
  // Sets presence and position only; a test that needs weights sets TaonA itself.
  void Place(int i, Extended x, Extended y, Extended z) {
    sys.TaonPresent[i] = 1;
    sys.PointX[i] = x;
    sys.PointY[i] = y;
    sys.PointZ[i] = z;
  }
  testing::ShownSystem sys;
  ViewState view;
};

TEST(ViewStart, InitialValues) {
  ViewState view;
  InitViewState(view, 604, 218);
  EXPECT_EQ(view.ViewCentreX, 302);
  EXPECT_EQ(view.ViewCentreY, 109);
  EXPECT_EQ(view.ViewScale, 120.0L);
  EXPECT_EQ(view.FigureKind, 1);
  EXPECT_EQ(view.MoveStep, 5.0L);
  // The starting steps belong to no single track bar position: the table in TrackBarTable pairs an
  // angle step of 0.01 with a scale step of 7, not 3.
  EXPECT_EQ(view.ScaleStep, 3.0L);
  EXPECT_EQ(view.AngleStep, 0.01L);
  // A default-built Matrix3 is the reference for a view that has not been turned.
  const Matrix3 id;
  const Matrix3& m = view.ViewMatrix;
  for (auto [a, b] : {std::pair{m.M11, id.M11}, {m.M12, id.M12}, {m.M13, id.M13},
                      {m.M21, id.M21}, {m.M22, id.M22}, {m.M23, id.M23},
                      {m.M31, id.M31}, {m.M32, id.M32}, {m.M33, id.M33}}) {
    EXPECT_EQ(a, b);
  }
}

TEST(ViewStart, OddWidthsRoundHalvesToEven) {
  ViewState view;
  SetViewCentre(view, 603, 249);  // 301.5 -> 302, 124.5 -> 124
  EXPECT_EQ(view.ViewCentreX, 302);
  EXPECT_EQ(view.ViewCentreY, 124);
  SetViewCentre(view, 605, 251);  // 302.5 -> 302, 125.5 -> 126
  EXPECT_EQ(view.ViewCentreX, 302);
  EXPECT_EQ(view.ViewCentreY, 126);
}

TEST(RoundHalfEven, Table) {
  // Besides plain ties, the table holds values just beside one half that a double could not tell
  // from it, and both ends of the 32-bit range. -2147483647.5 is a tie whose even neighbour is
  // IntMin itself. Anything beyond the range, infinities included, clamps to the nearer end, and
  // NaN gives IntMin.
  const std::pair<Extended, std::int32_t> cases[] = {
      {0.0L, 0},
      {-0.5L, 0},
      {0.5L, 0},
      {1.5L, 2},
      {2.5L, 2},
      {3.5L, 4},
      {-2.5L, -2},
      {-3.5L, -4},
      {100.5L, 100},
      {101.5L, 102},
      {0.49999999999999999L, 0},
      {0.50000000000000001L, 1},
      {-7.2L, -7},
      {-7.7L, -8},
      {2147483646.5L, 2147483646},
      {2147483646.6L, IntMax},
      {2147483647.4L, IntMax},
      {-2147483647.5L, IntMin},
      {-2147483648.5L, IntMin},
      {1e30L, IntMax},
      {-1e30L, IntMin},
      {1e4000L, IntMax},
      {std::numeric_limits<Extended>::infinity(), IntMax},
      {-std::numeric_limits<Extended>::infinity(), IntMin},
      {std::numeric_limits<Extended>::quiet_NaN(), IntMin},
  };
  for (const auto& [value, expected] : cases) {
    // The cast serves the failure message only; the comparison uses the full Extended value.
    EXPECT_EQ(RoundHalfEven(value), expected) << static_cast<double>(value);
  }
}

// The builder's formulas against the product Rx(a) Ry(b) Rz(c) multiplied out here.
TEST(RotationMatrix, IsProductOfAxisRotations) {
  // Three different angles of mixed sign, so that swapped axes, a wrong order of the product or a
  // wrong sign would change the result.
  const Extended a = 0.7L, b = -1.3L, c = 2.9L;
  using M = Extended[3][3];
  const M rx = {{1, 0, 0}, {0, cosl(a), -sinl(a)}, {0, sinl(a), cosl(a)}};
  const M ry = {{cosl(b), 0, sinl(b)}, {0, 1, 0}, {-sinl(b), 0, cosl(b)}};
  const M rz = {{cosl(c), -sinl(c), 0}, {sinl(c), cosl(c), 0}, {0, 0, 1}};
  // Zeroed because the loops below add into them.
  M xy{}, xyz{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) xy[i][j] += rx[i][k] * ry[k][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) xyz[i][j] += xy[i][k] * rz[k][j];
  const Matrix3 m = RotationMatrix(a, b, c);
  const Extended got[3][3] = {
      {m.M11, m.M12, m.M13}, {m.M21, m.M22, m.M23}, {m.M31, m.M32, m.M33}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], xyz[i][j], 1e-18L) << i << j;
}

TEST_F(ViewTest, IdentityProjection) {
  Place(1, 1, 0, 0);
  Place(2, 0, 0, 1);
  Place(3, 0, 1, 0);
  Place(4, -0.5L, 7, -2);
  BuildViewMatrix(view);
  ProjectTaons(sys, sys, view);
  EXPECT_EQ(view.ScreenX[1], 360);  // one unit is 60 pixels at scale 120
  EXPECT_EQ(view.ScreenY[1], 200);
  EXPECT_EQ(view.ScreenX[2], 300);
  EXPECT_EQ(view.ScreenY[2], 260);  // z is drawn downwards
  EXPECT_EQ(view.ScreenX[3], 300);  // y is depth
  EXPECT_EQ(view.ScreenY[3], 200);
  // x = -0.5 gives 300 - 30 = 270 and z = -2 gives 200 - 120 = 80; the depth of 7 has no effect.
  EXPECT_EQ(view.ScreenX[4], 270);
  EXPECT_EQ(view.ScreenY[4], 80);
}

TEST_F(ViewTest, ShiftAndNegativeScale) {
  Place(1, 1, 0, 1);
  view.ShiftX = 10;
  view.ShiftY = -20;
  view.ViewScale = -30;  // mirrored through the centre
  BuildViewMatrix(view);
  ProjectTaons(sys, sys, view);
  // One unit at scale -30 is -15 pixels on both axes. The shifts are plain pixels, added after
  // scaling, so the negative scale does not flip them.
  EXPECT_EQ(view.ScreenX[1], 300 - 15 + 10);
  EXPECT_EQ(view.ScreenY[1], 200 - 15 - 20);
}

TEST_F(ViewTest, TetaQuarterTurnBringsYToZ) {
  Place(1, 0, 1, 0);
  // A quarter turn about the x axis carries y = 1 to z = 1, which is drawn 60 pixels below the
  // centre.
  view.ViewTeta = Pi / 2;
  BuildViewMatrix(view);
  ProjectTaons(sys, sys, view);
  EXPECT_EQ(view.ScreenX[1], 300);
  EXPECT_EQ(view.ScreenY[1], 260);
  EXPECT_EQ(sys.PointY[1], 1.0L);  // the taon itself is not turned
  EXPECT_EQ(sys.PointZ[1], 0.0L);
}

TEST_F(ViewTest, ProjectionRoundsHalvesToEven) {
  view.ViewCentreX = 100;
  view.ViewCentreY = 100;
  // At scale 1 a unit is half a pixel, so odd coordinates fall exactly on ties.
  view.ViewScale = 1;
  Place(1, 1, 0, 3);  // 100.5 and 101.5
  Place(2, -1, 0, -3);  // 99.5 and 98.5
  BuildViewMatrix(view);
  ProjectTaons(sys, sys, view);
  EXPECT_EQ(view.ScreenX[1], 100);
  EXPECT_EQ(view.ScreenY[1], 102);
  EXPECT_EQ(view.ScreenX[2], 100);
  EXPECT_EQ(view.ScreenY[2], 98);
}

TEST_F(ViewTest, AbsentAndUncountedTaonsKeepScreenPosition) {
  Place(1, 1, 0, 0);
  sys.PointX[2] = 1;  // absent
  view.ScreenX[2] = 77;
  view.ScreenY[2] = -5;
  // Taon 10 is present but lies beyond the TaonCount of 9 set below, so it must be passed over
  // just like the absent taon 2.
  Place(10, 1, 0, 0);
  view.ScreenX[10] = 11;
  sys.TaonCount = 9;
  BuildViewMatrix(view);
  ProjectTaons(sys, sys, view);
  EXPECT_EQ(view.ScreenX[1], 360);
  EXPECT_EQ(view.ScreenX[2], 77);
  EXPECT_EQ(view.ScreenY[2], -5);
  EXPECT_EQ(view.ScreenX[10], 11);
}

TEST_F(ViewTest, ZeroTurnLeavesFigureBitForBit) {
  for (int i = 1; i <= 19; ++i) {
    sys.PointX[i] = 1.0L / i;
    sys.PointY[i] = -std::sqrt(static_cast<Extended>(i));
    sys.PointZ[i] = i * 0.1L - 0.95L;
  }
  // With zero angles a turn must give back the very same bits, or a resting figure would drift
  // frame by frame. The bytes are compared because == would also accept -0 for 0.
  const testing::ShownSystem before = sys;
  for (int frame = 0; frame < 3; ++frame) {
    BuildTurnMatrix(view);
    TurnAndProjectFigure(sys, view, 19);
  }
  EXPECT_EQ(std::memcmp(&sys.PointX, &before.PointX, sizeof sys.PointX), 0);
  EXPECT_EQ(std::memcmp(&sys.PointY, &before.PointY, sizeof sys.PointY), 0);
  EXPECT_EQ(std::memcmp(&sys.PointZ, &before.PointZ, sizeof sys.PointZ), 0);
  EXPECT_EQ(view.ScreenX[1], 360);
  EXPECT_EQ(view.ScreenY[20], 0);  // only n points are turned and projected
}

TEST_F(ViewTest, FigureTurnAccumulates) {
  sys.PointX[1] = 1;
  sys.PointX[2] = 0.5L;
  sys.PointY[2] = 0.25L;
  sys.PointZ[2] = -1;
  view.TurnTeta = 0.2L;
  view.TurnPsi = -0.1L;
  view.TurnPhi = 0.3L;
  BuildTurnMatrix(view);
  TurnAndProjectFigure(sys, view, 2);
  // The second call starts from the points the first one left, so z has to move again.
  const Extended once = sys.PointZ[2];
  TurnAndProjectFigure(sys, view, 2);
  EXPECT_NE(sys.PointZ[2], once);

  // Twice the turn, applied to the starting point directly.
  const Matrix3 m = RotationMatrix(0.2L, -0.1L, 0.3L);
  // The three sums are finished before p is overwritten, since each of them needs the old
  // coordinates.
  auto rot = [&m](Extended (&p)[3]) {
    const Extended x = m.M11 * p[0] + m.M12 * p[1] + m.M13 * p[2];
    const Extended y = m.M21 * p[0] + m.M22 * p[1] + m.M23 * p[2];
    const Extended z = m.M31 * p[0] + m.M32 * p[1] + m.M33 * p[2];
    p[0] = x, p[1] = y, p[2] = z;
  };
  Extended p[3] = {0.5L, 0.25L, -1};
  rot(p);
  rot(p);
  // Compared exactly, so the sums in rot and the order of scaling below matter: another order of
  // operations could differ in the last bit.
  EXPECT_EQ(sys.PointX[2], p[0]);
  EXPECT_EQ(sys.PointY[2], p[1]);
  EXPECT_EQ(sys.PointZ[2], p[2]);
  EXPECT_EQ(view.ScreenX[2], RoundHalfEven(300 + (p[0] * 120) / 2));
  EXPECT_EQ(view.ScreenY[2], RoundHalfEven(200 + (p[2] * 120) / 2));
  // Length is kept by a rotation.
  EXPECT_NEAR(sys.PointX[1] * sys.PointX[1] + sys.PointY[1] * sys.PointY[1] +
                  sys.PointZ[1] * sys.PointZ[1],
              1.0L, 1e-17L);
}

// A diverging run: nothing fails, positions clamp, and no fault flag is left for the next
// checked operation to trip over.
TEST_F(ViewTest, HugeCoordinatesDoNotFail) {
  const Extended inf = std::numeric_limits<Extended>::infinity();
  // At scale 1e4000 the first taon's product overflows Extended, while the second's, about 1e4030,
  // is still finite but far outside the pixel range; both must clamp. For the infinite taon 3 no
  // position is checked, only that it neither throws nor leaves a flag.
  Place(1, 1e4000L, 0, -1e4000L);
  Place(2, 1e30L, 0, -1e30L);
  Place(3, inf, 0, 0);
  Place(4, std::numeric_limits<Extended>::quiet_NaN(), 0, 0);
  view.ViewScale = 1e4000L;
  // Clears flags left by earlier work, so that any found below come from the projection.
  fpu::ClearFlags();
  BuildViewMatrix(view);
  ASSERT_NO_THROW(ProjectTaons(sys, sys, view));
  EXPECT_EQ(view.ScreenX[1], IntMax);
  EXPECT_EQ(view.ScreenY[1], IntMin);
  EXPECT_EQ(view.ScreenX[2], IntMax);
  EXPECT_EQ(view.ScreenY[2], IntMin);
  EXPECT_EQ(view.ScreenX[4], IntMin);
  EXPECT_EQ(X87Status() & fpu::FaultMask, 0);
  EXPECT_NO_THROW(Mul(2.0L, 3.0L));

  // The same extreme points go through the figure's path, which also writes the rotated
  // coordinates back.
  ASSERT_NO_THROW(TurnAndProjectFigure(sys, view, 19));
  EXPECT_EQ(X87Status() & fpu::FaultMask, 0);
}

TEST_F(ViewTest, CmMarkIsWeightedMeanOfOddTaons) {
  view.ScreenX[1] = 10, view.ScreenY[1] = 100;
  view.ScreenX[3] = 20, view.ScreenY[3] = 0;
  view.ScreenX[5] = 30, view.ScreenY[5] = 0;
  view.ScreenX[7] = 40, view.ScreenY[7] = 0;
  view.ScreenX[2] = 1000;  // even taons play no part
  sys.TaonPresent[1] = 1;  // 3, 5, 7 count whether present or not
  sys.TaonA[1] = 1, sys.TaonA[3] = 1, sys.TaonA[5] = 1, sys.TaonA[7] = 1;
  sys.TaonA[2] = 50;
  // With equal weights x is (10 + 20 + 30 + 40) / 4 = 25 and y is 100 / 4 = 25.
  PlaceCmMark(sys, view, false);
  EXPECT_EQ(view.CmScreenX, 25);
  EXPECT_EQ(view.CmScreenY, 25);

  sys.TaonA[1] = 3;  // (30+20+30+40)/6 = 20, 300/6 = 50
  PlaceCmMark(sys, view, false);
  EXPECT_EQ(view.CmScreenX, 20);
  EXPECT_EQ(view.CmScreenY, 50);

  // Only taons 1 and 7 still carry weight, so the mean is half their sum and can fall on a tie.
  sys.TaonA[1] = 1, sys.TaonA[3] = 0, sys.TaonA[5] = 0, sys.TaonA[7] = 1;
  view.ScreenX[7] = 15;  // 12.5 -> 12
  view.ScreenY[1] = 101;  // 50.5 -> 50
  PlaceCmMark(sys, view, false);
  EXPECT_EQ(view.CmScreenX, 12);
  EXPECT_EQ(view.CmScreenY, 50);
}

TEST_F(ViewTest, CmMarkKeptWithoutTaonOneOrWeight) {
  // Recognisable values that must survive each call that cannot give a mean.
  view.CmScreenX = 44, view.CmScreenY = 55;
  view.ScreenX[1] = 10;
  sys.TaonA[1] = 1;
  PlaceCmMark(sys, view, false);  // taon 1 absent
  EXPECT_EQ(view.CmScreenX, 44);
  EXPECT_EQ(view.CmScreenY, 55);

  sys.TaonPresent[1] = 1;
  sys.TaonA[1] = 2, sys.TaonA[3] = -2;  // weights sum to zero
  PlaceCmMark(sys, view, false);
  EXPECT_EQ(view.CmScreenX, 44);
  EXPECT_EQ(view.CmScreenY, 55);

  sys.TaonA[3] = std::numeric_limits<Extended>::quiet_NaN();
  fpu::ClearFlags();
  PlaceCmMark(sys, view, false);
  EXPECT_EQ(view.CmScreenX, 44);
  EXPECT_EQ(X87Status() & fpu::FaultMask, 0);

  // The total weight, 2e4931, still fits in Extended. Times the screen position of 10, each term
  // is 1e4932, and their sum passes the largest value of about 1.19e4932.
  sys.TaonA[1] = 1e4931L, sys.TaonA[3] = 1e4931L;  // the weighted sum overflows
  view.ScreenX[3] = 10;
  PlaceCmMark(sys, view, false);
  EXPECT_EQ(view.CmScreenX, 44);
  EXPECT_EQ(X87Status() & fpu::FaultMask, 0);

  // The flag wins even though the weights are still unusable, so the corner does not depend on the
  // mean.
  PlaceCmMark(sys, view, true);  // the stop box puts the mark in the corner
  EXPECT_EQ(view.CmScreenX, 0);
  EXPECT_EQ(view.CmScreenY, 0);
}

TEST(ViewControls, ZoomButtons) {
  ViewState view;
  InitViewState(view, 600, 400);
  ZoomIn(view);
  // A zoom step is three times ScaleStep: 120 + 9 = 129. MoveToCentre then restores 120, from
  // which zooming out gives 111.
  EXPECT_EQ(view.ViewScale, 129.0L);
  MoveToCentre(view);
  ZoomOut(view);
  EXPECT_EQ(view.ViewScale, 111.0L);
  // Steps of 9 down to 30 and 21, then division by 3.
  for (int i = 0; i < 9; ++i) ZoomOut(view);
  EXPECT_EQ(view.ViewScale, 30.0L);
  ZoomOut(view);
  EXPECT_EQ(view.ViewScale, 21.0L);
  // 21 is below 9 * ScaleStep = 27, so the scale is divided by ScaleStep, 21 / 3 = 7; at 30 the
  // step of 9 was still subtracted.
  ZoomOut(view);
  EXPECT_EQ(view.ViewScale, 7.0L);

  ASSERT_TRUE(ApplyTrackBarPosition(view, 1));  // ScaleStep 1: below 9 nothing changes
  // 8.5 is below the limit of 9, and dividing by a ScaleStep of 1 leaves it as it is.
  view.ViewScale = 8.5L;
  ZoomOut(view);
  EXPECT_EQ(view.ViewScale, 8.5L);

  ASSERT_TRUE(ApplyTrackBarPosition(view, 0));  // ScaleStep 0.5: 4 < 4.5, so 4 / 0.5
  view.ViewScale = 4;
  ZoomOut(view);
  EXPECT_EQ(view.ViewScale, 8.0L);
  // Zooming in adds three steps here too: 8 + 1.5 = 9.5.
  ZoomIn(view);
  EXPECT_EQ(view.ViewScale, 9.5L);
}

TEST(ViewControls, TrackBarTable) {
  const Extended angle[] = {0.0005L, 0.001L, 0.002L, 0.003L, 0.005L, 0.01L,
                            0.05L,   0.1L,   0.5L,   1.0L,   2.0L};
  const Extended scale[] = {0.5L, 1, 2, 3, 5, 7, 10, 15, 20, 30, 50};
  ViewState view;
  InitViewState(view, 600, 400);
  view.ViewScale = 77;
  for (int pos = 0; pos <= 10; ++pos) {
    ASSERT_TRUE(ApplyTrackBarPosition(view, pos));
    EXPECT_EQ(view.AngleStep, angle[pos]) << pos;
    EXPECT_EQ(view.ScaleStep, scale[pos]) << pos;
  }
  EXPECT_EQ(view.ViewScale, 77.0L);  // only the step sizes change
  // A position outside 0 to 10 is refused and leaves the steps of the last accepted one, position
  // 10, in place.
  for (int pos : {-1, 11, 1000}) {
    EXPECT_FALSE(ApplyTrackBarPosition(view, pos));
    EXPECT_EQ(view.AngleStep, 2.0L);
    EXPECT_EQ(view.ScaleStep, 50.0L);
  }
}

TEST(ViewControls, MoveToCentreKeepsOrientation) {
  ViewState view;
  InitViewState(view, 600, 400);
  view.ViewScale = -30;
  view.ShiftX = 15;
  view.ShiftY = -5;
  view.ViewTeta = 0.4L;
  view.TurnPhi = 0.2L;
  // Only the scale and the shifts go back to their starting values, even from a mirrored view; the
  // view and turn angles stay.
  MoveToCentre(view);
  EXPECT_EQ(view.ViewScale, 120.0L);
  EXPECT_EQ(view.ShiftX, 0.0L);
  EXPECT_EQ(view.ShiftY, 0.0L);
  EXPECT_EQ(view.ViewTeta, 0.4L);
  EXPECT_EQ(view.TurnPhi, 0.2L);
}

}  // namespace
}  // namespace pond
