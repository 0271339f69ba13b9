// The integration step. The pass structure, commit, readout and annihilation are shared; the
// per-taon update comes in two forms: the literal one (AccelerationX, Y, Z one after another)
// and a fast one built from the laws' shared forms (laws.h): r, ln r and r^-2 shared between
// the two orders of a pair, the acting taon's constants between pairs, and every law factor
// between the three components. The fast form
// writes nothing until a taon is done; on any fault it hands that taon to the literal form,
// which then faults (or not) exactly where the literal evaluation does.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dynamics/laws.h"
#include "dynamics/step.h"

namespace pond {

using namespace laws;

namespace {

using AccelerationFn = Extended (*)(const TaonSystem&, const StepControls&, int);

// One component of the literal update: kick the working velocity, then move with it.
void UpdateComponentLiteral(TaonSystem& sys, const StepControls& c, int k, AccelerationFn accel,
                            SlotArray<Extended>& velocity, SlotArray<Extended>& position) {
  const Extended dt = sys.TimeStep;
  const Extended a = accel(sys, c, k);
  const Extended t = Mul(a, dt);
  const Extended cf = CoolingFactor(c);
  velocity[k] = Add(Mul(cf, velocity[k]), t);
  position[k] = Add(position[k], Mul(velocity[k], dt));
}

void FullUpdateLiteral(TaonSystem& sys, const StepControls& c, int k) {
  UpdateComponentLiteral(sys, c, k, AccelerationX, sys.NextV, sys.NextX);
  UpdateComponentLiteral(sys, c, k, AccelerationY, sys.NextU, sys.NextY);
  UpdateComponentLiteral(sys, c, k, AccelerationZ, sys.NextW, sys.NextZ);
}

void XUpdateLiteral(TaonSystem& sys, const StepControls& c, int k) {
  UpdateComponentLiteral(sys, c, k, AccelerationX, sys.NextV, sys.NextX);
}

void Commit(TaonSystem& sys, int k) {
  sys.TaonX[k] = sys.NextX[k];
  sys.TaonV[k] = sys.NextV[k];
  sys.TaonY[k] = sys.NextY[k];
  sys.TaonU[k] = sys.NextU[k];
  sys.TaonZ[k] = sys.NextZ[k];
  sys.TaonW[k] = sys.NextW[k];
  sys.PointX[k] = sys.NextX[k];
  sys.PointY[k] = sys.NextY[k];
  sys.PointZ[k] = sys.NextZ[k];
}

void CommitX(TaonSystem& sys, int k) {
  sys.TaonX[k] = sys.NextX[k];
  sys.TaonV[k] = sys.NextV[k];
  sys.PointX[k] = sys.NextX[k];
}

struct LiteralUpdater {
  void BeginPass() {}
  void Full(TaonSystem& sys, const StepControls& c, int k) { FullUpdateLiteral(sys, c, k); }
  void XOnly(TaonSystem& sys, const StepControls& c, int k) { XUpdateLiteral(sys, c, k); }
};

class FastUpdater {
 public:
  explicit FastUpdater(const StepControls& c) : law_(c.law) {
    ++stepStamp_;
    if (stepStamp_ == 0) {  // wrapped: forget every stamp
      for (auto& s : taonStamp_) s = 0;
      for (auto& s : pairStamp_) s = 0;
      stepStamp_ = passStamp_ = 1;
    }
  }

  void BeginPass() {
    ++passStamp_;
    if (passStamp_ == 0) {
      for (auto& s : pairStamp_) s = 0;
      passStamp_ = 1;
    }
  }

  void Full(TaonSystem& sys, const StepControls& c, int k) { Update<false>(sys, c, k); }
  void XOnly(TaonSystem& sys, const StepControls& c, int k) { Update<true>(sys, c, k); }

 private:
  // The fast form runs unchecked and looks at the sticky flags once, when taon k is done:
  // every operation it performs is one the literal form performs too (on the same inputs, or
  // on shared values that were computed without a fault), so a clean run is a run the literal
  // form would have made without a fault, with the same bits.
  template <bool XOnlyPass>
  void Update(TaonSystem& sys, const StepControls& c, int k) {
    Extended sum[3];
    Sums<XOnlyPass>(sys, k, sum);
    const Extended dt = sys.TimeStep;
    const Extended cf = CoolingFactor(c);
    Extended out[6];
    out[0] = cf * sys.NextV[k] + sum[0] * dt;
    out[1] = sys.NextX[k] + out[0] * dt;
    if constexpr (!XOnlyPass) {
      out[2] = cf * sys.NextU[k] + sum[1] * dt;
      out[3] = sys.NextY[k] + out[2] * dt;
      out[4] = cf * sys.NextW[k] + sum[2] * dt;
      out[5] = sys.NextZ[k] + out[4] * dt;
    }
    if (FaultPending(out)) {
      // Nothing of taon k was written: replay it the literal way, which faults exactly where
      // the literal evaluation does (or completes if the fault came from shared extra work).
      fpu::ClearFlags();
      if constexpr (XOnlyPass)
        XUpdateLiteral(sys, c, k);
      else
        FullUpdateLiteral(sys, c, k);
      return;
    }
    sys.NextV[k] = out[0];
    sys.NextX[k] = out[1];
    if constexpr (!XOnlyPass) {
      sys.NextU[k] = out[2];
      sys.NextY[k] = out[3];
      sys.NextW[k] = out[4];
      sys.NextZ[k] = out[5];
    }
  }

  // The pair's shared values, and d/r of all three components for taon k: the pair's other
  // order computed them with d negated, and (-d)/r is -(d/r) exactly. Not for a NaN r: a NaN
  // difference is the same NaN in both orders, not its negation. (A zero d gives -0 here where
  // the other order has +0; a zero term leaves the sum, which is never -0, as it was.)
  const PairValues& Pair(int k, int i, const Extended d[3], Extended dOverR[3]) {
    const int lo = k < i ? k : i, hi = k < i ? i : k;
    const int idx = (lo - 1) * MaxTaons + (hi - 1);
    CachedPair& e = pairs_[idx];
    if (pairStamp_[idx] != passStamp_) {
      e.values = SharedPair(d[0], d[1], d[2]);
      for (int c = 0; c < 3; ++c) e.dOverR[c] = d[c] / e.values.r;
      e.from = k;
      pairStamp_[idx] = passStamp_;
    }
    if (e.from == k) {
      for (int c = 0; c < 3; ++c) dOverR[c] = e.dOverR[c];
    } else if (std::isnan(e.values.r)) {
      for (int c = 0; c < 3; ++c) dOverR[c] = d[c] / e.values.r;
    } else {
      for (int c = 0; c < 3; ++c) dOverR[c] = -e.dOverR[c];
    }
    return e.values;
  }

  const pesgravons::TaonValues& PesTaon(const TaonSystem& sys, int i) {
    if (taonStamp_[i - 1] != stepStamp_) {
      pesTaons_[i - 1] = pesgravons::SharedTaon(sys.TaonB[i]);
      taonStamp_[i - 1] = stepStamp_;
    }
    return pesTaons_[i - 1];
  }

  template <bool XOnlyPass>
  void Sums(const TaonSystem& sys, int k, Extended sum[3]) {
    sum[0] = sum[1] = sum[2] = 0;
    constexpr int comps = XOnlyPass ? 1 : 3;
    for (int i = 1; i <= sys.TaonCount; ++i) {
      if (!sys.Present(i) || i == k) continue;
      Extended d[3];
      d[0] = sys.TaonX[k] - sys.TaonX[i];
      d[1] = sys.TaonY[k] - sys.TaonY[i];
      d[2] = sys.TaonZ[k] - sys.TaonZ[i];
      Extended dOverR[3];
      const PairValues& p = Pair(k, i, d, dOverR);
      const Extended a = sys.TaonA[i];
      const Extended b = sys.TaonB[i];
      switch (law_) {
        case Law::E: {
          const Extended f = egravons::PairFactor(p, b);
          for (int c = 0; c < comps; ++c) sum[c] = egravons::Term(sum[c], p, dOverR[c], a, b, f);
          break;
        }
        case Law::PE: {
          const Extended f = pegravons::PairFactor(p, b);
          for (int c = 0; c < comps; ++c) sum[c] = pegravons::Term(sum[c], p, dOverR[c], a, b, f);
          break;
        }
        case Law::PES: {
          const Extended t7 = pesgravons::PairFactor(p, PesTaon(sys, i));
          for (int c = 0; c < comps; ++c) sum[c] = pesgravons::Term(sum[c], dOverR[c], a, t7);
          break;
        }
      }
    }
  }

  Law law_;
  // Reused between steps so that a step allocates nothing.
  struct CachedPair {
    PairValues values;
    Extended dOverR[3];  // d/r as taon `from` sees the pair
    int from;
  };
  static thread_local CachedPair pairs_[MaxTaons * MaxTaons];
  static thread_local std::uint32_t pairStamp_[MaxTaons * MaxTaons];
  static thread_local pesgravons::TaonValues pesTaons_[MaxTaons];
  static thread_local std::uint32_t taonStamp_[MaxTaons];
  static thread_local std::uint32_t stepStamp_;
  static thread_local std::uint32_t passStamp_;
};

thread_local FastUpdater::CachedPair FastUpdater::pairs_[MaxTaons * MaxTaons];
thread_local std::uint32_t FastUpdater::pairStamp_[MaxTaons * MaxTaons];
thread_local pesgravons::TaonValues FastUpdater::pesTaons_[MaxTaons];
thread_local std::uint32_t FastUpdater::taonStamp_[MaxTaons];
thread_local std::uint32_t FastUpdater::stepStamp_ = 0;
thread_local std::uint32_t FastUpdater::passStamp_ = 0;

void Readout(TaonSystem& sys) {
  if (!sys.Present(1)) return;
  if (!sys.ListVelocities) {
    sys.CmDistance = CentreOfMassLength({sys.TaonA[1], sys.PointX[1], sys.PointY[1], sys.PointZ[1]},
                                        {sys.TaonA[3], sys.PointX[3], sys.PointY[3], sys.PointZ[3]},
                                        {sys.TaonA[5], sys.PointX[5], sys.PointY[5], sys.PointZ[5]},
                                        {sys.TaonA[7], sys.PointX[7], sys.PointY[7], sys.PointZ[7]});
  } else {
    sys.CmSpeed = CentreOfMassLength({sys.TaonA[1], sys.TaonV[1], sys.TaonU[1], sys.TaonW[1]},
                                     {sys.TaonA[3], sys.TaonV[3], sys.TaonU[3], sys.TaonW[3]},
                                     {sys.TaonA[5], sys.TaonV[5], sys.TaonU[5], sys.TaonW[5]},
                                     {sys.TaonA[7], sys.TaonV[7], sys.TaonU[7], sys.TaonW[7]});
  }
}

bool ExactlyZero(Extended v) { return std::fabs(v) == 0; }

void Annihilate(TaonSystem& sys) {
  if (!sys.AnnihilationOn) return;
  const Extended limit = sys.AnnihilationDistance;
  for (int j = 1; j <= sys.TaonCount; ++j) {
    for (int k = 1; k <= sys.TaonCount; ++k) {
      if (k == j || !sys.Present(k) || !sys.Present(j) || ((k ^ j) & 1) == 0) continue;
      if (!ExactlyZero(Sub(sys.TaonA[k], sys.TaonA[j]))) continue;
      if (!ExactlyZero(Sub(sys.TaonB[k], sys.TaonB[j]))) continue;
      if (!Less(std::fabs(Sub(sys.TaonX[k], sys.TaonX[j])), limit)) continue;
      if (!Less(std::fabs(Sub(sys.TaonY[k], sys.TaonY[j])), limit)) continue;
      if (!Less(std::fabs(Sub(sys.TaonZ[k], sys.TaonZ[j])), limit)) continue;
      sys.TaonPresent[k] = 0;
      sys.TaonPresent[j] = 0;
    }
  }
}

template <typename Updater>
void RunStep(TaonSystem& sys, const StepControls& controls, Updater& up) {
  FpuRegion region;
  const int n = sys.TaonCount;
  if (!controls.blockade) {
    up.BeginPass();
    for (int k = 1; k <= n; ++k)
      if (sys.Present(k)) up.Full(sys, controls, k);
    for (int k = 1; k <= n; ++k)
      if (sys.Present(k)) Commit(sys, k);
  } else {
    up.BeginPass();
    for (int k = 1; k <= n - 8; ++k)
      if (sys.Present(k)) up.Full(sys, controls, k);
    for (int k = 1; k <= n - 8; ++k)
      if (sys.Present(k)) Commit(sys, k);
    up.BeginPass();  // the committed positions moved
    for (int k = std::max(1, n - 7); k <= n - 4; ++k)
      if (sys.Present(k)) up.XOnly(sys, controls, k);
    for (int k = std::max(1, n - 7); k <= n - 4; ++k)
      if (sys.Present(k)) CommitX(sys, k);
  }
  Readout(sys);
  Annihilate(sys);
}

}  // namespace

Extended CentreOfMassLength(const WeightedRow& r1, const WeightedRow& r3, const WeightedRow& r5,
                            const WeightedRow& r7) {
  FpuRegion region;
  const Extended w = Add(Add(Add(r1.a, r3.a), r5.a), r7.a);
  auto component = [&](Extended WeightedRow::*v) {
    Extended s = Mul(r1.*v, r1.a);
    s = Add(s, Mul(r3.*v, r3.a));
    s = Add(s, Mul(r5.*v, r5.a));
    s = Add(s, Mul(r7.*v, r7.a));
    return Div(s, w);
  };
  const Extended cx = component(&WeightedRow::x);
  const Extended cy = component(&WeightedRow::y);
  const Extended cz = component(&WeightedRow::z);
  return Distance(cx, cy, cz);
}

void StepSystem(TaonSystem& sys, const StepControls& controls) {
  FastUpdater up(controls);
  RunStep(sys, controls, up);
}

void StepSystemLiteral(TaonSystem& sys, const StepControls& controls) {
  LiteralUpdater up;
  RunStep(sys, controls, up);
}

}  // namespace pond
