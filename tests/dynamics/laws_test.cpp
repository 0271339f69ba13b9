#include <gtest/gtest.h>

#include <cmath>

#include "../support/systems.h"
#include "dynamics/laws.h"
#include "dynamics/step.h"
#include "model/fpu.h"

namespace pond {
namespace {

using testing::EmptySystem;
using testing::Put;

constexpr Law AllLaws[] = {Law::E, Law::PE, Law::PES};

StepControls With(Law law) {
  StepControls c;
  c.law = law;
  return c;
}

TEST(Laws, OnePresentTaonFeelsNothing) {
  TaonSystem s = EmptySystem();
  Put(s, 5, 2, 1.5, 0.3, -0.2, 0.1);
  // Absent taons keep numbers that must not act.
  s.TaonA[6] = 9;
  s.TaonB[6] = 1;
  s.TaonX[6] = 1;
  for (Law law : AllLaws) {
    FpuRegion region;
    EXPECT_EQ(AccelerationX(s, With(law), 5), 0.0L);
    EXPECT_EQ(AccelerationY(s, With(law), 5), 0.0L);
    EXPECT_EQ(AccelerationZ(s, With(law), 5), 0.0L);
  }
}

TEST(Laws, ActingStrengthZeroAndOwnParametersIrrelevant) {
  for (Law law : AllLaws) {
    TaonSystem s = EmptySystem();
    Put(s, 1, 0, 1.5, 0, 0, 0);    // A = 0: acts on nobody
    Put(s, 2, 3, 1.2, 0.8, 0.1, -0.3);
    FpuRegion region;
    EXPECT_EQ(AccelerationX(s, With(law), 2), 0.0L);
    const Extended felt = AccelerationX(s, With(law), 1);
    EXPECT_NE(felt, 0.0L);
    // Taon 1's own A and B do not enter its acceleration.
    s.TaonA[1] = 7;
    s.TaonB[1] = 0.25L;
    EXPECT_EQ(AccelerationX(s, With(law), 1), felt);
  }
}

TEST(Laws, PERepelsBelowEAndAttractsAbove) {
  const Extended e = std::exp(1.0L);
  for (Extended dist : {e - 0.01L, e + 0.01L}) {
    TaonSystem s = EmptySystem();
    Put(s, 1, 2, 1.5, 0, 0, 0);
    Put(s, 2, 2, 1.5, dist, 0, 0);
    FpuRegion region;
    const Extended a2 = AccelerationX(s, With(Law::PE), 2);  // taon 2 sits at +x
    if (dist < e)
      EXPECT_GT(a2, 0) << "repels below e";
    else
      EXPECT_LT(a2, 0) << "attracts above e";
  }
}

TEST(Laws, EAttractsForPositiveAB) {
  TaonSystem s = EmptySystem();
  Put(s, 1, 2, 1.5, 0, 0, 0);
  Put(s, 2, 2, 1.5, 0, 0, 1);
  FpuRegion region;
  EXPECT_LT(AccelerationZ(s, With(Law::E), 2), 0);
  EXPECT_EQ(AccelerationX(s, With(Law::E), 2), 0.0L);
}

// Each law's term in its mathematical form, from expl and logl: acting taon with A and B at
// distance r, d the component of the difference.
Extended ClosedForm(Law law, Extended A, Extended B, Extended r, Extended d) {
  switch (law) {
    case Law::E:  // −A·B·exp(−B/r)/r² · d/r
      return -A * B * expl(-B / r) / (r * r) * (d / r);
    case Law::PE:  // +A·B·r^(B/r)·(1 − ln r)/r² · d/r
      return A * B * expl(B / r * logl(r)) * (1 - logl(r)) / (r * r) * (d / r);
    case Law::PES: {  // 0.637·A·[(B/0.1029)·(2.5 − s^20)·(1 − ln s)/r² − (205.8/B)·s^18·ln s]·s^Q · d/r
      const Extended s = 1.029L * r / B;
      const Extended s20 = expl(20 * logl(s)), s18 = expl(18 * logl(s));
      const Extended Q = (2.5L - s20) * B / (0.1029L * r);
      const Extended bracket =
          (B / 0.1029L) * (2.5L - s20) * (1 - logl(s)) / (r * r) - (205.8L / B) * s18 * logl(s);
      return 0.637L * A * bracket * expl(Q * logl(s)) * (d / r);
    }
  }
  return 0;
}

// Both forms of each law against the closed form. Every case has A far from B and r away from 1,
// so a law with A and B swapped, a wrong sign or a wrong power of r is far off.
TEST(Laws, ValuesMatchTheClosedForm) {
  struct Case {
    Law law;
    Extended a, b, r;
    Extended ux, uy, uz;  // direction from the acting taon to the accelerated one
  };
  const Case cases[] = {
      {Law::E, 2.0L, 0.7L, 1.6L, 2, -3, 6},       {Law::E, -1.3L, 2.2L, 0.8L, -1, 4, 8},
      {Law::PE, 2.0L, 0.7L, 1.6L, 2, -3, 6},      {Law::PE, 0.4L, 1.9L, 3.5L, 6, 2, -3},
      {Law::PES, 2.5L, 1.1L, 0.9L, 2, -3, 6},     {Law::PES, -0.6L, 0.97L, 0.95L, -4, 1, 8},
  };
  for (const Case& c : cases) {
    TaonSystem s = EmptySystem();
    s.TimeStep = 1;
    const Extended n = std::sqrt(c.ux * c.ux + c.uy * c.uy + c.uz * c.uz);
    Put(s, 3, c.a, c.b, 0.25L, -0.5L, 0.125L);
    Put(s, 9, 5, 5, 0.25L + c.r * c.ux / n, -0.5L + c.r * c.uy / n, 0.125L + c.r * c.uz / n);
    const Extended d[3] = {s.TaonX[9] - s.TaonX[3], s.TaonY[9] - s.TaonY[3], s.TaonZ[9] - s.TaonZ[3]};
    const Extended r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    StepControls controls = With(c.law);
    controls.blockade = false;
    Extended literal[3];
    {
      FpuRegion region;
      literal[0] = AccelerationX(s, controls, 9);
      literal[1] = AccelerationY(s, controls, 9);
      literal[2] = AccelerationZ(s, controls, 9);
    }
    StepSystem(s, controls);  // from rest with dt = 1 the new velocity is the acceleration
    const Extended fast[3] = {s.TaonV[9], s.TaonU[9], s.TaonW[9]};
    for (int i = 0; i < 3; ++i) {
      const Extended expected = ClosedForm(c.law, c.a, c.b, r, d[i]);
      const Extended tolerance = 1e-15L * std::fabs(expected);
      EXPECT_NEAR(literal[i], expected, tolerance) << "law " << int(c.law) << " component " << i;
      EXPECT_NEAR(fast[i], expected, tolerance) << "law " << int(c.law) << " component " << i;
    }
  }
}

TEST(Laws, CoolingFactor) {
  StepControls c;
  EXPECT_EQ(CoolingFactor(c), 1.0L);
  c.cool = true;
  EXPECT_EQ(CoolingFactor(c), 0.99L);
}

}  // namespace
}  // namespace pond
