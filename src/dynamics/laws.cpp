// The three laws evaluated literally: one component at a time, every factor recomputed.
#include "dynamics/laws.h"

namespace pond {

using namespace laws;

Extended CoolingFactor(const StepControls& controls) { return controls.cool ? KCool : 1.0L; }

namespace {

enum class Axis { X, Y, Z };

Extended Acceleration(const TaonSystem& sys, const StepControls& controls, int k, Axis axis) {
  Extended sum = 0;
  for (int i = 1; i <= sys.TaonCount; ++i) {
    if (!sys.Present(i) || i == k) continue;
    const Extended dx = Sub(sys.TaonX[k], sys.TaonX[i]);
    const Extended dy = Sub(sys.TaonY[k], sys.TaonY[i]);
    const Extended dz = Sub(sys.TaonZ[k], sys.TaonZ[i]);
    const Extended r = Distance(dx, dy, dz);
    const Extended d = axis == Axis::X ? dx : axis == Axis::Y ? dy : dz;
    const Extended a = sys.TaonA[i];
    const Extended b = sys.TaonB[i];
    switch (controls.law) {
      case Law::E: {
        Extended t = Power(-2, r);
        t = Mul(t, Div(d, r));
        t = Mul(t, a);
        t = Mul(t, b);
        const Extended e = Exp(Div(-b, r));
        sum = Sub(sum, Mul(t, e));
        break;
      }
      case Law::PE: {
        Extended t = Power(-2, r);
        t = Mul(t, Div(d, r));
        t = Mul(t, a);
        t = Mul(t, b);
        const Extended br = Div(b, r);
        t = Mul(t, Power(br, r));
        const Extended lnr = Ln(r);
        sum = Add(sum, Mul(t, Sub(1, lnr)));
        break;
      }
      case Law::PES: {
        const Extended p1 = Power(-1, Div(K01029, b));
        const Extended t1 = Mul(p1, Power(-2, r));
        Extended s = Mul(Div(K1029, b), r);
        const Extended t2 = Mul(t1, Sub(K25, Power(20, s)));
        s = Mul(Div(K1029, b), r);
        const Extended t3 = Mul(t2, Sub(1, Ln(s)));
        s = Mul(Div(K1029, b), r);
        const Extended s18 = Power(18, s);
        const Extended t4 = Mul(s18, Div(K2058, b));
        s = Mul(Div(K1029, b), r);
        const Extended t4ln = Mul(t4, Ln(s));
        const Extended t5 = Mul(Sub(t3, t4ln), KMinus0637);
        s = Mul(Div(K1029, b), r);
        const Extended bracket = Sub(K25, Power(20, s));
        const Extended q = Mul(bracket, Power(-1, Mul(Div(K01029, b), r)));
        s = Mul(Div(K1029, b), r);
        const Extended t7 = Mul(t5, Power(q, s));
        sum = Sub(sum, Mul(Mul(Div(d, r), a), t7));
        break;
      }
    }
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
