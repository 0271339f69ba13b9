/*
 * Checks what building a structure writes and, as much, what it leaves alone. Each build test
 * fills a system with distinct values, keeps a copy, builds, and compares the two slot by slot.
 * With structure mode off, a square is written to taons 1 to 4 and to their display points; with
 * it on, the display points alone change. Points the figure does not use must end at zero.
 */
#include "structures/structures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace pond {
namespace {

// The taons with the display points and session values a window keeps beside them.
struct Filled : TaonSystem, DisplayPoints {
  // Off, a build writes taons as well as points; on, it writes points only.
  bool StructureMode = false;
  std::string CurrentFileName;
};

// Filled is both the taons and the display points, so the one object serves for the first two
// arguments.
void Build(Filled& sys, const ViewState& view) { BuildStructure(sys, sys, sys.StructureMode, view); }

// A system with every slot filled, so that any stray write shows.
Filled FilledSystem(bool structureMode) {
  Filled sys;
  sys.TimeStep = 0.01L;
  sys.StepCounter = 7;
  sys.StructureMode = structureMode;
  sys.CurrentFileName = "orbit.tnf";
  for (int i = 1; i <= MaxTaons; ++i) {
    const Extended v = i;
    // Odd slots are present and even ones absent, so a build that sets or clears a flag shows.
    sys.TaonPresent[i] = static_cast<std::uint8_t>(i % 2);
    // The whole part names the slot and the tenths the field: slot 3 has A 3.1 and B 3.2, so a
    // value copied from the wrong place shows too.
    sys.TaonA[i] = v + 0.1L, sys.TaonB[i] = v + 0.2L;
    sys.TaonX[i] = v + 0.3L, sys.TaonY[i] = v + 0.4L, sys.TaonZ[i] = v + 0.5L;
    sys.TaonV[i] = v + 0.6L, sys.TaonU[i] = v + 0.7L, sys.TaonW[i] = v + 0.8L;
    // The negated value keeps Next apart from the committed one: slot 3 has X 3.3 and NextX -3.3.
    sys.NextX[i] = -v - 0.3L, sys.NextY[i] = -v - 0.4L, sys.NextZ[i] = -v - 0.5L;
    sys.NextV[i] = -v - 0.6L, sys.NextU[i] = -v - 0.7L, sys.NextW[i] = -v - 0.8L;
    sys.PointX[i] = 9, sys.PointY[i] = 9, sys.PointZ[i] = 9;
  }
  return sys;
}

// Everything but the display points, slot by slot from `from` on.
void ExpectTaonsUnchanged(const Filled& a, const Filled& b, int from) {
  for (int i = from; i <= MaxTaons; ++i) {
    EXPECT_EQ(a.TaonPresent[i], b.TaonPresent[i]) << i;
    // Pointers to members let one loop compare the fourteen arrays; an array added to the model
    // must be added here to be checked.
    for (auto arr : {&TaonSystem::TaonA, &TaonSystem::TaonB, &TaonSystem::TaonX,
                     &TaonSystem::TaonY, &TaonSystem::TaonZ, &TaonSystem::TaonV,
                     &TaonSystem::TaonU, &TaonSystem::TaonW, &TaonSystem::NextX,
                     &TaonSystem::NextY, &TaonSystem::NextZ, &TaonSystem::NextV,
                     &TaonSystem::NextU, &TaonSystem::NextW}) {
      EXPECT_EQ((a.*arr)[i], (b.*arr)[i]) << i;
    }
  }
  // These belong to no slot, so they must match whatever `from` is.
  EXPECT_EQ(a.TaonCount, b.TaonCount);
  EXPECT_EQ(a.TimeStep, b.TimeStep);
  EXPECT_EQ(a.StepCounter, b.StepCounter);
  EXPECT_EQ(a.CurrentFileName, b.CurrentFileName);
}

void ExpectPointsZeroFrom(const DisplayPoints& sys, int from) {
  for (int i = from; i <= MaxTaons; ++i) {
    EXPECT_EQ(sys.PointX[i], 0.0L) << i;
    EXPECT_EQ(sys.PointY[i], 0.0L) << i;
    EXPECT_EQ(sys.PointZ[i], 0.0L) << i;
  }
}

ViewState SpiralView(int figureKind = 1) {
  ViewState view;
  view.FigureKind = figureKind;
  return view;
}

TEST(PointBetween, DividesInRatioFromFirstPoint) {
  const Point3 p1{1, -2, 4}, p2{4, 7, -2};
  // Ratio r gives (p1 + r * p2) / (1 + r). For x, r = 1 gives (1 + 4) / 2 = 2.5, r = 0.5 gives (1
  // + 2) / 1.5 = 2, a third of the way, and r = 0 gives p1 itself.
  const Point3 mid = PointBetween(p1, p2, 1.0);
  EXPECT_EQ(mid.x, 2.5L);
  EXPECT_EQ(mid.y, 2.5L);
  EXPECT_EQ(mid.z, 1.0L);
  const Point3 third = PointBetween(p1, p2, 0.5);
  EXPECT_EQ(third.x, (4 * 0.5L + 1) / 1.5L);
  EXPECT_EQ(third.y, (7 * 0.5L - 2) / 1.5L);
  EXPECT_EQ(third.z, (-2 * 0.5L + 4) / 1.5L);
  const Point3 same = PointBetween(p1, p2, 0.0);
  EXPECT_EQ(same.x, 1.0L);
  EXPECT_EQ(same.z, 4.0L);
}

TEST(BuildStructure, StableSquareInTaonMode) {
  Filled sys = FilledSystem(false);
  const Filled before = sys;
  Build(sys, SpiralView());

  const Extended c = 0.212L;
  // The corners go round a square of side 0.424 in the plane y = 0.212; neighbours differ in one
  // coordinate.
  const Extended corners[4][3] = {{c, c, -c}, {c, c, c}, {-c, c, c}, {-c, c, -c}};
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sys.PointX[i], corners[i - 1][0]);
    EXPECT_EQ(sys.PointY[i], corners[i - 1][1]);
    EXPECT_EQ(sys.PointZ[i], corners[i - 1][2]);
    // Slots 2 and 4 began absent, so this shows that the build marks them present.
    EXPECT_NE(sys.TaonPresent[i], 0);
    EXPECT_EQ(sys.TaonA[i], 5.0L);
    EXPECT_EQ(sys.TaonB[i], 1.5L);
    EXPECT_EQ(sys.TaonX[i], sys.PointX[i]);
    EXPECT_EQ(sys.TaonY[i], sys.PointY[i]);
    EXPECT_EQ(sys.TaonZ[i], sys.PointZ[i]);
    // Next began as the negative of other values; it must be brought level with the new position.
    EXPECT_EQ(sys.NextX[i], sys.TaonX[i]);
    EXPECT_EQ(sys.NextY[i], sys.TaonY[i]);
    EXPECT_EQ(sys.NextZ[i], sys.TaonZ[i]);
    for (Extended v : {sys.TaonV[i], sys.TaonU[i], sys.TaonW[i], sys.NextV[i], sys.NextU[i],
                       sys.NextW[i]}) {
      EXPECT_EQ(v, 0.0L);
    }
  }
  ExpectTaonsUnchanged(sys, before, 5);
  ExpectPointsZeroFrom(sys, 5);
}

TEST(BuildStructure, SpiralInStructureMode) {
  Filled sys = FilledSystem(true);
  const Filled before = sys;
  Build(sys, SpiralView());
  ExpectTaonsUnchanged(sys, before, 1);
  // The spiral takes points 1 to 19; the rest held 9 and must be cleared.
  ExpectPointsZeroFrom(sys, 20);

  // The height of an equilateral triangle of side 1, about 0.866.
  const Extended h = std::sqrt(0.75L);
  EXPECT_EQ(sys.PointX[2], 1.0L);
  EXPECT_EQ(sys.PointZ[3], h);
  EXPECT_NEAR(sys.PointY[4], std::sqrt(0.5L), 1e-18L);
  EXPECT_EQ(sys.PointY[5], -sys.PointY[4]);

  struct Expected {
    int point;
    double x, y, z;
  };
  const Expected points[] = {
      {6, 0.500000, -0.471405, -0.673575},
      {7, 0.500000, 0.392837, -0.737725},
      {10, 1.981481, -0.058198, -0.179382},
      {14, 2.483310, -0.000072, 0.682976},
      {19, 2.476814, 0.289363, -0.949825},
  };
  for (const auto& e : points) {
    SCOPED_TRACE(e.point);
    // The table has six decimals, so half a unit of the last one is allowed.
    EXPECT_NEAR(sys.PointX[e.point], e.x, 5e-7);
    EXPECT_NEAR(sys.PointY[e.point], e.y, 5e-7);
    EXPECT_NEAR(sys.PointZ[e.point], e.z, 5e-7);
  }

  // The first tetrahedron 1, 2, 3, 5: three edges of 1 and three of sqrt(5/6).
  auto dist2 = [&sys](int a, int b) {
    const Extended dx = sys.PointX[a] - sys.PointX[b], dy = sys.PointY[a] - sys.PointY[b],
                   dz = sys.PointZ[a] - sys.PointZ[b];
    return dx * dx + dy * dy + dz * dz;
  };
  EXPECT_NEAR(dist2(1, 3), 1.0L, 1e-18L);
  EXPECT_NEAR(dist2(1, 5), 5.0L / 6, 1e-15L);  // pi/3 is a 17-digit constant
  EXPECT_NEAR(dist2(3, 5), 5.0L / 6, 1e-15L);

  // A second build gives the same bits, whatever the points held.
  Filled again = sys;
  // Point 7 is part of the spiral and must be computed afresh; point 30 lies past its end and must
  // be cleared.
  again.PointX[7] = 100;
  again.PointZ[30] = 3;
  Build(again, SpiralView());
  // Comparing memory is stricter than comparing values: 0 and -0 would differ here.
  EXPECT_EQ(std::memcmp(&again.PointX, &sys.PointX, sizeof sys.PointX), 0);
  EXPECT_EQ(std::memcmp(&again.PointY, &sys.PointY, sizeof sys.PointY), 0);
  EXPECT_EQ(std::memcmp(&again.PointZ, &sys.PointZ, sizeof sys.PointZ), 0);
}

TEST(BuildStructure, OtherFigureKindLeavesOrigin) {
  for (int kind : {0, 2, -1}) {
    SCOPED_TRACE(kind);
    Filled sys = FilledSystem(true);
    const Filled before = sys;
    Build(sys, SpiralView(kind));
    ExpectPointsZeroFrom(sys, 1);
    ExpectTaonsUnchanged(sys, before, 1);
  }
}

}  // namespace
}  // namespace pond
