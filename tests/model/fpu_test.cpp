#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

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

// The exponential's whole instruction sequence, as the checked Exp runs it: the reference for
// the shortcuts of the unchecked one.
Extended ExpFullSequence(Extended x) {
  Extended r;
  asm("fldl2e\n\tfmulp\n\tfld %%st(0)\n\tfrndint\n\tfsubr %%st, %%st(1)\n\tfxch %%st(1)\n\t"
      "f2xm1\n\tfld1\n\tfaddp\n\tfscale\n\tfstp %%st(1)"
      : "=t"(r)
      : "0"(x)
      : "st(6)", "st(7)");
  return r;
}

struct Outcome {
  Extended value;
  std::uint16_t flags;
};

template <Extended (*F)(Extended)>
Outcome Measure(Extended x) {
  fpu::ClearFlags();
  Outcome o;
  o.value = F(x);
  o.flags = StatusAfter(o.value) & 0x3F;
  fpu::ClearFlags();
  return o;
}

bool Same(Extended a, Extended b) { return std::memcmp(&a, &b, 10) == 0; }

TEST(Fpu, ExpShortcutsGiveTheFullSequencesBitsAndFlags) {
  FpuRegion region;
  const Extended ln2 = 0.693147180559945309417232121458176568L;
  std::vector<Extended> xs;
  auto around = [&](Extended x) {
    Extended lo = x, hi = x;
    for (int i = 0; i < 3; ++i) {
      lo = std::nextafter(lo, -INFINITY);
      hi = std::nextafter(hi, INFINITY);
    }
    for (Extended v = lo; v <= hi; v = std::nextafter(v, INFINITY)) xs.push_back(v);
  };
  // Integer part 0 against -1 and +1: x * log2 e = -/+0.5, rounded to even.
  for (Extended y : {-1.5L, -0.5L, 0.5L, 1.5L}) around(y * ln2);
  for (Extended x : {0.0L, -0.0L, 1e-4950L, -1e-4950L, 1e-300L, 0.25L, -0.25L}) xs.push_back(x);
  // The underflow shortcut's edge, and where results are still denormals.
  for (Extended y : {-16448.0L, -16447.5L, -16446.5L, -16446.0L, -16445.0L, -16400.0L}) around(y * ln2);
  for (Extended x : {-11400.0L, -11402.0L, -12000.0L, -1e6L, -1e4000L, -1e4932L})
    xs.push_back(x);  // -1e4932 * log2 e overflows to -inf first
  // Overflow, infinities, NaNs of both signs.
  for (Extended x : {11356.0L, 11357.0L, 11400.0L, 1e4932L, Extended(INFINITY), -Extended(INFINITY),
                     Extended(NAN), -Extended(NAN)})
    xs.push_back(x);
  int zeros = 0, unscaled = 0;
  for (Extended x : xs) {
    const Outcome full = Measure<ExpFullSequence>(x);
    const Outcome fast = Measure<raw::Exp>(x);
    char text[64];
    std::snprintf(text, sizeof text, "%.21Lg", x);
    EXPECT_TRUE(Same(fast.value, full.value)) << text;
    // Only the rounding and underflow flags of the +0 shortcut may differ: nothing reads them.
    const bool zeroShortcut = std::isfinite(x) && x * 1.4426950408889634074L < -16448;
    const std::uint16_t mask = zeroShortcut ? (fpu::FaultMask | 0x02) : 0x3F;
    EXPECT_EQ(fast.flags & mask, full.flags & mask) << text;
    zeros += zeroShortcut;
    unscaled += std::fabs(x) < 0.5L * ln2;
  }
  EXPECT_GT(zeros, 5);
  EXPECT_GT(unscaled, 5);
}

}  // namespace
}  // namespace pond
