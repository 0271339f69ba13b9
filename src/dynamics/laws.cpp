// The laws evaluated literally: one component at a time, every factor recomputed.
#include "dynamics/laws.h"

namespace pond {

using namespace laws;

Extended CoolingFactor(const StepControls& controls) { return controls.cool ? KCool : 1.0L; }

namespace {

enum class Axis { X, Y, Z };

// Sums the terms in ascending order of the acting taon, since rounding makes the result depend on
// the order of addition.
Extended Acceleration(const TaonSystem& sys, const StepControls& controls, int k, Axis axis) {
  const auto term = RowOf(controls.law).literal;
  Extended sum = 0;
  for (int i = 1; i <= sys.TaonCount; ++i) {
    // Taon k is at distance zero from itself, and the terms divide by r.
    if (!sys.Present(i) || i == k) continue;
    const Extended dx = Sub(sys.TaonX[k], sys.TaonX[i]);
    const Extended dy = Sub(sys.TaonY[k], sys.TaonY[i]);
    const Extended dz = Sub(sys.TaonZ[k], sys.TaonZ[i]);
    // r needs all three differences, though only one of them becomes d.
    const Extended r = Distance(dx, dy, dz);
    const Extended d = axis == Axis::X ? dx : axis == Axis::Y ? dy : dz;
    const Extended a = sys.TaonA[i];
    const Extended b = sys.TaonB[i];
    // The term returns the updated sum, not a value to add: E and PES subtract theirs, PE adds it.
    sum = term(sum, d, r, a, b);
  }
  return sum;
}

}  // namespace

Extended AccelerationX(const TaonSystem& sys, const StepControls& c, int k) {
  return Acceleration(sys, c, k, Axis::X);
}
Extended AccelerationY(const TaonSystem& sys, const StepControls& c, int k) {
  return Acceleration(sys, c, k, Axis::Y);
}
Extended AccelerationZ(const TaonSystem& sys, const StepControls& c, int k) {
  return Acceleration(sys, c, k, Axis::Z);
}

}  // namespace pond
