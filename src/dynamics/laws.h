#pragma once
// The three interaction laws, each in one section under its formula, in its two forms:
//   Literal  one component of one pair, every factor recomputed, checked operation by operation
//            (AccelerationX/Y/Z are built from it);
//   shared   the pair's factors computed once and used for all three components (the fast step).
// The two forms must multiply in the same order: a component's value is then the same bits in
// both. Every expression is a sequence of statements, because C++ leaves the order of function
// arguments open and the first fault must be the one the written order meets.
//
// In every term: acting taon i with strength A and length scale B, taon k being accelerated,
// d the component of X[k] - X[i], r the distance, so d/r points from taon i towards taon k.
#include <optional>
#include <string>
#include <string_view>

#include "model/fpu.h"
#include "model/taon_system.h"

namespace pond {

enum class Law { E, PE, PES };

// The window controls the engine reads, filled from the widgets when they are read (the
// runner fills them from its options, a sweep case from its settings).
// Which centre-of-mass readout a step computes: CmDistance from the positions, or CmSpeed from
// the velocities.
enum class ReadoutKind { Distance, Speed };

struct StepControls {
  Law law = Law::PE;     // the interaction law: PE-Gravons at start
  bool cool = false;     // velocities multiplied by 0.99 at every step: off at start
  bool blockade = true;  // taons 45..48 held, 41..44 move along x only: on at start
  ReadoutKind readout = ReadoutKind::Distance;
};

// 0.99 with Cool checked, else 1; the step applies it to the velocity.
Extended CoolingFactor(const StepControls& controls);

// One component of the acceleration of taon k, evaluated literally (each component on its own):
// the sum over the other present taons, ascending, of the chosen law's term.
Extended AccelerationX(const TaonSystem& sys, const StepControls& controls, int k);
Extended AccelerationY(const TaonSystem& sys, const StepControls& controls, int k);
Extended AccelerationZ(const TaonSystem& sys, const StepControls& controls, int k);

namespace laws {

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

// What the shared form knows of an unordered pair: (-d)^2 = d^2, so these are the same bits
// in both orders.
struct PairValues {
  Extended r;
  Extended lnR;          // ln r
  Extended rPowMinus2;   // Power(-2, r)
  Extended oneMinusLnR;  // 1 - ln r
};

// In three pieces, so that the caller can start other chains between them (the processor
// overlaps independent logarithms and exponentials, not dependent ones).
inline Extended SharedR(Extended dx, Extended dy, Extended dz) {
  return raw::Sqrt((dx * dx + dy * dy) + dz * dz);
}
inline void SharedLnR(PairValues& p) { p.lnR = raw::Ln(p.r); }
inline void SharedRest(PairValues& p) {
  p.rPowMinus2 = raw::Exp(-2 * p.lnR);
  p.oneMinusLnR = 1 - p.lnR;
}

inline PairValues SharedPair(Extended dx, Extended dy, Extended dz) {
  PairValues p;
  p.r = SharedR(dx, dy, dz);
  SharedLnR(p);
  SharedRest(p);
  return p;
}

// A·B·r^−2·d/r, where the E and PE terms both begin, multiplied as ((r^−2·(d/r))·A)·B: checked
// (literal form) and from the pair's shared factors (fast form).
inline Extended PullScale(Extended d, Extended r, Extended a, Extended b) {
  Extended t = Power(-2, r);
  t = Mul(t, Div(d, r));
  t = Mul(t, a);
  return Mul(t, b);
}
inline Extended PullScale(const PairValues& p, Extended dOverR, Extended a, Extended b) {
  return ((p.rPowMinus2 * dOverR) * a) * b;
}

// ---------------------------------------------------------------------------------------------
// E-Gravons
//
//     term = −A·B·exp(−B/r)/r² · d/r   = −A · (d/dr exp(−B/r)) · d/r
//
// For A·B > 0 it pulls taon k towards taon i.
namespace egravons {

inline Extended Literal(Extended sum, Extended d, Extended r, Extended a, Extended b) {
  const Extended t = PullScale(d, r, a, b);
  const Extended e = Exp(Div(-b, r));
  return Sub(sum, Mul(t, e));
}

// exp(−B/r), once per ordered pair.
inline Extended PairFactor(const PairValues& p, Extended b) { return raw::Exp(-b / p.r); }

// The term, and how it enters the sum: computed apart, the same bits as computed in place.
inline Extended TermValue(const PairValues& p, Extended dOverR, Extended a, Extended b,
                          Extended expMinusBOverR) {
  return PullScale(p, dOverR, a, b) * expMinusBOverR;
}
inline Extended Accumulate(Extended sum, Extended term) { return sum - term; }

inline Extended Term(Extended sum, const PairValues& p, Extended dOverR, Extended a, Extended b,
                     Extended expMinusBOverR) {
  return Accumulate(sum, TermValue(p, dOverR, a, b, expMinusBOverR));
}

}  // namespace egravons

// ---------------------------------------------------------------------------------------------
// PE-Gravons
//
//     term = +A·B·r^(B/r)·(1 − ln r)/r² · d/r   = +A · (d/dr r^(B/r)) · d/r
//
// For A·B > 0 it pushes taon k away while r < e and pulls it closer beyond.
namespace pegravons {

inline Extended Literal(Extended sum, Extended d, Extended r, Extended a, Extended b) {
  Extended t = PullScale(d, r, a, b);
  const Extended bOverR = Div(b, r);
  t = Mul(t, Power(bOverR, r));
  const Extended lnR = Ln(r);
  return Add(sum, Mul(t, Sub(1, lnR)));
}

// r^(B/r), once per ordered pair.
inline Extended PairFactor(const PairValues& p, Extended b) {
  return raw::Exp((b / p.r) * p.lnR);
}

inline Extended TermValue(const PairValues& p, Extended dOverR, Extended a, Extended b,
                          Extended rPowBOverR) {
  return (PullScale(p, dOverR, a, b) * rPowBOverR) * p.oneMinusLnR;
}
inline Extended Accumulate(Extended sum, Extended term) { return sum + term; }

inline Extended Term(Extended sum, const PairValues& p, Extended dOverR, Extended a, Extended b,
                     Extended rPowBOverR) {
  return Accumulate(sum, TermValue(p, dOverR, a, b, rPowBOverR));
}

}  // namespace pegravons

// ---------------------------------------------------------------------------------------------
// PES-Gravons, with s = (1.029/B)·r and Q = (2.5 − s^20)·B/(0.1029·r):
//
//     term = +0.637·A·[ (B/0.1029)·r^−2·(2.5 − s^20)·(1 − ln s) − (205.8/B)·s^18·ln s ]·s^Q · d/r
//          = 0.637 · A · (d/dr s^Q) · d/r
//
// evaluated as T1 = (B/0.1029)·r^−2, T3 = (T1·(2.5 − s^20))·(1 − ln s), T4 = s^18·(205.8/B),
// T7 = ((T3 − T4·ln s)·(−0.637))·s^Q, sum := sum − ((d/r)·A)·T7.
namespace pesgravons {

inline Extended Literal(Extended sum, Extended d, Extended r, Extended a, Extended b) {
  const Extended bOver01029 = Power(-1, Div(K01029, b));
  const Extended t1 = Mul(bOver01029, Power(-2, r));
  Extended s = Mul(Div(K1029, b), r);  // s is recomputed at every use, as the formula reads
  const Extended t2 = Mul(t1, Sub(K25, Power(20, s)));
  s = Mul(Div(K1029, b), r);
  const Extended t3 = Mul(t2, Sub(1, Ln(s)));
  s = Mul(Div(K1029, b), r);
  const Extended s18 = Power(18, s);
  const Extended t4 = Mul(s18, Div(K2058, b));
  s = Mul(Div(K1029, b), r);
  const Extended t4LnS = Mul(t4, Ln(s));
  const Extended t5 = Mul(Sub(t3, t4LnS), KMinus0637);
  s = Mul(Div(K1029, b), r);
  const Extended bracket = Sub(K25, Power(20, s));
  const Extended q = Mul(bracket, Power(-1, Mul(Div(K01029, b), r)));
  s = Mul(Div(K1029, b), r);
  const Extended t7 = Mul(t5, Power(q, s));
  return Sub(sum, Mul(Mul(Div(d, r), a), t7));
}

// The acting taon's constants, fixed while its B is.
struct TaonValues {
  Extended k1029OverB;   // 1.029/B
  Extended k01029OverB;  // 0.1029/B
  Extended k2058OverB;   // 205.8/B
  Extended bOver01029;   // Power(-1, 0.1029/B)
};

inline TaonValues SharedTaon(Extended b) {
  TaonValues t;
  t.k01029OverB = K01029 / b;
  t.bOver01029 = raw::Exp(raw::Mul(-1, raw::Ln(t.k01029OverB)));
  t.k1029OverB = K1029 / b;
  t.k2058OverB = K2058 / b;
  return t;
}

// T7 of both orders of a pair, acting taons t (on the lower) and u (on the higher), each
// statement of the one beside the same of the other: two independent chains the processor
// runs side by side. The same bits as PairFactor twice.
inline void PairFactors(const PairValues& p, const TaonValues& t, const TaonValues& u, Extended& t7,
                        Extended& u7) {
  const Extended t1 = t.bOver01029 * p.rPowMinus2;
  const Extended u1 = u.bOver01029 * p.rPowMinus2;
  const Extended ts = t.k1029OverB * p.r;
  const Extended us = u.k1029OverB * p.r;
  const Extended tLnS = raw::Ln(ts);
  const Extended uLnS = raw::Ln(us);
  const Extended tBracket = K25 - raw::Exp(20 * tLnS);
  const Extended uBracket = K25 - raw::Exp(20 * uLnS);
  const Extended tLnQ = raw::Ln(t.k01029OverB * p.r);
  const Extended uLnQ = raw::Ln(u.k01029OverB * p.r);
  const Extended t18 = raw::Exp(18 * tLnS);
  const Extended u18 = raw::Exp(18 * uLnS);
  const Extended tInv = raw::Exp(raw::Mul(-1, tLnQ));
  const Extended uInv = raw::Exp(raw::Mul(-1, uLnQ));
  const Extended tq = tBracket * tInv;
  const Extended uq = uBracket * uInv;
  const Extended tPow = raw::Exp(tq * tLnS);
  const Extended uPow = raw::Exp(uq * uLnS);
  const Extended t3 = (t1 * tBracket) * (1 - tLnS);
  const Extended u3 = (u1 * uBracket) * (1 - uLnS);
  const Extended t4 = t18 * t.k2058OverB;
  const Extended u4 = u18 * u.k2058OverB;
  const Extended t5 = (t3 - t4 * tLnS) * KMinus0637;
  const Extended u5 = (u3 - u4 * uLnS) * KMinus0637;
  t7 = t5 * tPow;
  u7 = u5 * uPow;
}

// T7, once per ordered pair.
inline Extended PairFactor(const PairValues& p, const TaonValues& t) {
  const Extended t1 = t.bOver01029 * p.rPowMinus2;
  const Extended s = t.k1029OverB * p.r;
  const Extended lnS = raw::Ln(s);
  const Extended bracket = K25 - raw::Exp(20 * lnS);
  const Extended t3 = (t1 * bracket) * (1 - lnS);
  const Extended t4 = raw::Exp(18 * lnS) * t.k2058OverB;
  const Extended t5 = (t3 - t4 * lnS) * KMinus0637;
  const Extended q = bracket * raw::Exp(raw::Mul(-1, raw::Ln(t.k01029OverB * p.r)));
  return t5 * raw::Exp(q * lnS);
}

inline Extended TermValue(Extended dOverR, Extended a, Extended t7) { return (dOverR * a) * t7; }
inline Extended Accumulate(Extended sum, Extended term) { return sum - term; }

inline Extended Term(Extended sum, Extended dOverR, Extended a, Extended t7) {
  return Accumulate(sum, TermValue(dOverR, a, t7));
}

}  // namespace pesgravons

}  // namespace laws

// ---------------------------------------------------------------------------------------------
// One row per law: what names it outside the formulas and what it asks of the step. A new law
// is its section above, its case in the fast step's sums (step.cpp) and one row here; the
// command lines, sweep files and the window read the rest from this table.
struct LawRow {
  Law law;
  const char* name;     // on command lines, in sweep files and in the runner's summary
  const char* caption;  // the window's choice
  // Its term evaluated literally: AccelerationX/Y/Z sum it over the acting taons.
  Extended (*literal)(Extended sum, Extended d, Extended r, Extended a, Extended b);
  // Ordered pairs per step (moving taons times the others present) from which sharing the
  // full-update pass with a second thread pays, measured with the second core idle
  // (bench_step_floor): E and PE lose at 12 taons (0.84) and gain at 16 (1.28); PES loses at
  // 10 (0.88), breaks even at 12 and gains at 16 (1.44).
  int twoThreadPairs;
};

inline constexpr LawRow LawRows[] = {
    {Law::E, "e", "E-Gravons", laws::egravons::Literal, 16 * 15},
    {Law::PE, "pe", "PE-Gravons", laws::pegravons::Literal, 16 * 15},
    {Law::PES, "pes", "PES-Gravons", laws::pesgravons::Literal, 12 * 11},
};

constexpr const LawRow& RowOf(Law law) {
  for (const LawRow& row : LawRows)
    if (row.law == law) return row;
  return LawRows[0];  // not reached: every law has its row (checked below)
}
constexpr bool EveryLawHasItsRow() {
  for (std::size_t i = 0; i < std::size(LawRows); ++i)
    if (static_cast<std::size_t>(LawRows[i].law) != i) return false;
  return true;
}
static_assert(EveryLawHasItsRow(), "LawRows lists the laws in the enum's order");

inline const char* LawName(Law law) { return RowOf(law).name; }

// The law a name stands for; none for any other text.
inline std::optional<Law> ParseLaw(std::string_view name) {
  for (const LawRow& row : LawRows)
    if (name == row.name) return row.law;
  return std::nullopt;
}

// The names as a choice in an error text: "e, pe or pes", or with `quote` "'e', 'pe' or 'pes'".
inline std::string LawNameChoice(std::string_view quote = "") {
  std::string text;
  for (std::size_t i = 0; i < std::size(LawRows); ++i) {
    if (i > 0) text += i + 1 == std::size(LawRows) ? " or " : ", ";
    text += std::string(quote) + LawRows[i].name + std::string(quote);
  }
  return text;
}

}  // namespace pond
