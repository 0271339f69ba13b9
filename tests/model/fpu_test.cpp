#include <gtest/gtest.h>

#include <cmath>

#include "model/fpu.h"

namespace pond {
namespace {

FaultKind FaultOf(auto&& f) {
  try {
    f();
  } catch (const FloatFault& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no fault";
  return FaultKind::Invalid;
}

TEST(Fpu, PowerHasNoSpecialCases) {
  FpuRegion region;
  EXPECT_EQ(Power(0, 1), 1.0L);
  EXPECT_EQ(Power(-2, 2), 0.25L);
  EXPECT_NEAR(static_cast<double>(Power(0.5L, 2)), std::sqrt(2.0), 1e-15);
  // Base 0 is a division by zero whatever the exponent; a negative base is invalid.
  EXPECT_EQ(FaultOf([] { Power(0, 0); }), FaultKind::DivideByZero);
  EXPECT_EQ(FaultOf([] { Power(3, 0); }), FaultKind::DivideByZero);
  EXPECT_EQ(FaultOf([] { Power(2, -1); }), FaultKind::Invalid);
  EXPECT_EQ(FaultOf([] { Power(20000, 10); }), FaultKind::Overflow);
  // x * log2 e overflows first; the inf - inf that follows is not what is reported.
  EXPECT_EQ(FaultOf([] { Exp(1e4932L); }), FaultKind::Overflow);
  EXPECT_EQ(FaultOf([] { Exp(-1e4932L); }), FaultKind::Overflow);
  // Too small comes back as 0 without a fault.
  EXPECT_EQ(Power(-20000, 10), 0.0L);
}

TEST(Fpu, FaultTextsAndFlagsClearedAfterRaise) {
  FpuRegion region;
  try {
    Div(1, 0);
    FAIL();
  } catch (const FloatFault& e) {
    EXPECT_STREQ(e.what(), "Floating point division by zero");
  }
  EXPECT_EQ(Add(1, 1), 2.0L);  // the earlier fault does not linger
  EXPECT_EQ(FaultOf([] { Div(0, 0); }), FaultKind::Invalid);
  EXPECT_STREQ(FaultText(FaultKind::Invalid), "Invalid floating point operation");
  EXPECT_STREQ(FaultText(FaultKind::Overflow), "Floating point overflow");
  EXPECT_EQ(FaultOf([] { Mul(1e4000L, 1e4000L); }), FaultKind::Overflow);
  EXPECT_EQ(FaultOf([] { Sqrt(-1); }), FaultKind::Invalid);
  EXPECT_EQ(FaultOf([] { Less(NAN, 1); }), FaultKind::Invalid);
  EXPECT_TRUE(Less(1, 2));
  EXPECT_FALSE(Less(2, 2));
}

TEST(Fpu, RegionRestoresExtendedPrecisionAndMaskedExceptions) {
  const std::uint16_t doublePrecision = 0x027F;
  asm volatile("fldcw %0" : : "m"(doublePrecision));
  FpuRegion region;
  std::uint16_t cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  EXPECT_EQ(cw, 0x037F);
  // 1/3 in 64-bit precision is not the double nearest to it.
  EXPECT_NE(Div(1, 3), static_cast<Extended>(1.0 / 3));
}

TEST(Fpu, OperandOrderAndAccuracy) {
  FpuRegion region;
  EXPECT_EQ(Sub(5, 3), 2.0L);
  EXPECT_EQ(Div(6, 3), 2.0L);
  EXPECT_EQ(Ln(1), 0.0L);
  EXPECT_EQ(Exp(0), 1.0L);
  for (Extended x : {-30.5L, -1.0L, 0.3L, 1.0L, 11.25L, 700.0L}) {
    EXPECT_NEAR(static_cast<double>(Exp(x) / std::exp(x)), 1.0, 1e-17) << static_cast<double>(x);
    if (x > 0) {
      EXPECT_NEAR(static_cast<double>(Ln(x) - std::log(x)), 0.0, 1e-17) << static_cast<double>(x);
    }
  }
}

}  // namespace
}  // namespace pond
