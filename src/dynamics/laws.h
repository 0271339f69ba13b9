#pragma once
// Constants and small pieces shared by the literal evaluation and the fast step.
// Every expression is written as a sequence of statements: C++ leaves the order of
// function arguments open, and the first fault must be the one the written order meets.
#include "dynamics/step.h"
#include "model/fpu.h"

namespace pond::laws {

// The nearest Extended values of the laws' decimal constants.
inline constexpr Extended K01029 = 0.1029L;
inline constexpr Extended K1029 = 1.029L;
inline constexpr Extended K2058 = 205.8L;
inline constexpr Extended KMinus0637 = -0.637L;
inline constexpr Extended K25 = 2.5L;
inline constexpr Extended KCool = 0.99L;

// sqrt((dx^2 + dy^2) + dz^2)
inline Extended Distance(Extended dx, Extended dy, Extended dz) {
  const Extended x2 = Mul(dx, dx);
  const Extended y2 = Mul(dy, dy);
  const Extended xy = Add(x2, y2);
  const Extended z2 = Mul(dz, dz);
  return Sqrt(Add(xy, z2));
}

}  // namespace pond::laws
