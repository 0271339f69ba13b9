#include <gtest/gtest.h>

#include <cmath>

#include "../support/systems.h"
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

TEST(Laws, CoolingFactor) {
  StepControls c;
  EXPECT_EQ(CoolingFactor(c), 1.0L);
  c.cool = true;
  EXPECT_EQ(CoolingFactor(c), 0.99L);
}

}  // namespace
}  // namespace pond
