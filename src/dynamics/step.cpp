// The integration step. The pass structure, commit, readout and annihilation are shared; the
// per-taon update comes in two forms: the literal one (AccelerationX, Y, Z one after another)
// and a fast one built from the laws' shared forms (laws.h): r, ln r and r^-2 shared between
// the two orders of a pair, the acting taon's constants between pairs, and every law factor
// between the three components. The fast full-update pass goes by pairs (both orders' terms
// at once, then each taon's sums in the literal order) and writes nothing until it is clean;
// after a fault anywhere it is run again one taon after another, and a taon that faults is
// handed to the literal form, which then faults (or not) exactly where the literal evaluation
// does. The pass by pairs may run on two threads (TwoThreads below).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <type_traits>

#include "dynamics/laws.h"
#include "dynamics/step.h"
#include "dynamics/step_worker.h"
#include "model/cores.h"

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

void Commit(TaonSystem& sys, DisplayPoints* shown, int k) {
  sys.TaonX[k] = sys.NextX[k];
  sys.TaonV[k] = sys.NextV[k];
  sys.TaonY[k] = sys.NextY[k];
  sys.TaonU[k] = sys.NextU[k];
  sys.TaonZ[k] = sys.NextZ[k];
  sys.TaonW[k] = sys.NextW[k];
  if (shown) ShowCommitted(*shown, sys, k);
}

void CommitX(TaonSystem& sys, DisplayPoints* shown, int k) {
  sys.TaonX[k] = sys.NextX[k];
  sys.TaonV[k] = sys.NextV[k];
  if (shown) shown->PointX[k] = sys.NextX[k];
}

struct LiteralUpdater {
  void BeginPass() {}
  void FullPass(TaonSystem& sys, const StepControls& c, int last) {
    for (int k = 1; k <= last; ++k)
      if (sys.Present(k)) FullUpdateLiteral(sys, c, k);
  }
  void XOnly(TaonSystem& sys, const StepControls& c, int k) { XUpdateLiteral(sys, c, k); }
};

// What a full-update pass reads: the part of the state a second thread may see while the
// first moves on.
struct PassSnapshot {
  std::int32_t TaonCount;
  Extended TimeStep;
  SlotArray<std::uint8_t> TaonPresent;
  SlotArray<Extended> TaonA, TaonB, TaonX, TaonY, TaonZ;
  SlotArray<Extended> NextX, NextY, NextZ, NextV, NextU, NextW;
  bool Present(int k) const { return TaonPresent[k] != 0; }
};

// A request to every thread to move its table stamps (tests of the wrap-around).
std::atomic<std::uint32_t> stampJumpRequest{0}, stampJumpStep{0}, stampJumpPass{0};

bool WorthTwoThreads(Law law, int moving, int present) {
  return moving * (present - 1) >= RowOf(law).twoThreadPairs;
}

// The full-update pass by unordered pairs. Phase one computes, for every pair of present taons
// of which at least one moves, the pair's shared values once and both orders' terms (each the
// value the per-taon form adds to its sum); phase two sums each moving taon's terms in
// ascending order of the acting taon, as the per-taon form does, and advances it. Nothing of
// the state is written until the whole pass is clean. Both orders' factors (and, under
// PES-Gravons, their long chains) are independent, so the processor overlaps them.
constexpr int MaxPairs = MaxTaons * (MaxTaons - 1) / 2;
using PairTerms = Extended[2][3];  // [0]: the lower taon's term from the higher, [1]: the reverse

struct PairList {
  int count = 0;   // present taons
  int movers = 0;  // the first `movers` of them move in this pass
  int pairs = 0;   // pairs with at least one mover
  std::uint8_t taon[MaxTaons];
  std::uint8_t lo[MaxPairs], hi[MaxPairs];   // positions in taon[] of a pair's two taons
  std::int16_t index[MaxTaons][MaxTaons];    // [lower][higher position]: the pair's index

  template <typename State>
  void Build(const State& s, int last) {
    count = movers = pairs = 0;
    for (int k = 1; k <= s.TaonCount; ++k)
      if (s.Present(k)) {
        taon[count++] = static_cast<std::uint8_t>(k);
        movers += k <= last;
      }
    for (int a = 0; a < movers; ++a)
      for (int b = a + 1; b < count; ++b) {
        lo[pairs] = static_cast<std::uint8_t>(a);
        hi[pairs] = static_cast<std::uint8_t>(b);
        index[a][b] = static_cast<std::int16_t>(pairs++);
      }
  }
};

// The acting taons' constants under PES-Gravons, by taon.
using PesTable = pesgravons::TaonValues[MaxTaons + 1];
template <typename State>
void FillPesTable(const State& s, const PairList& pl, PesTable& t) {
  for (int a = 0; a < pl.count; ++a) t[pl.taon[a]] = pesgravons::SharedTaon(s.TaonB[pl.taon[a]]);
}

// The three components' terms of taon k from acting taon i, given d/r as k sees the pair and
// the pair's law factor for acting taon i (exp(-B/r), r^(B/r) or T7).
template <Law L, typename State>
inline void TermsFrom(const State& s, const PairValues& p, const Extended dOverR[3], int i,
                      Extended f, Extended out[3]) {
  const Extended a = s.TaonA[i];
  if constexpr (L == Law::E) {
    const Extended b = s.TaonB[i];
    for (int c = 0; c < 3; ++c) out[c] = egravons::TermValue(p, dOverR[c], a, b, f);
  } else if constexpr (L == Law::PE) {
    const Extended b = s.TaonB[i];
    for (int c = 0; c < 3; ++c) out[c] = pegravons::TermValue(p, dOverR[c], a, b, f);
  } else {
    for (int c = 0; c < 3; ++c) out[c] = pesgravons::TermValue(dOverR[c], a, f);
  }
}

// Phase one for W pairs from q0, stage by stage across the W pairs: the long chains of each
// pair (its logarithm, r^-2 and the law factors of its two orders) start as early as their
// inputs allow, next to those of the other pairs, so that the processor overlaps them (it
// overlaps independent logarithms and exponentials that are near each other in the code,
// not those a whole pair apart).
template <Law L, int W, typename State>
inline void PairTermsBlock(const State& s, const PairList& pl, const PesTable& pes, int q0,
                           PairTerms* terms) {
  int k[W], i[W];
  bool both[W];  // the higher taon moves too
  Extended d[W][3];
  PairValues p[W];
  Extended fi[W], fk[W];  // the law factors with acting taon i (on k) and k (on i)
  for (int j = 0; j < W; ++j) {
    const int q = q0 + j;
    k[j] = pl.taon[pl.lo[q]];
    i[j] = pl.taon[pl.hi[q]];
    both[j] = pl.hi[q] < pl.movers;
    d[j][0] = s.TaonX[k[j]] - s.TaonX[i[j]];
    d[j][1] = s.TaonY[k[j]] - s.TaonY[i[j]];
    d[j][2] = s.TaonZ[k[j]] - s.TaonZ[i[j]];
    p[j].r = SharedR(d[j][0], d[j][1], d[j][2]);
    fk[j] = 0;
  }
  if constexpr (L == Law::E) {
    for (int j = 0; j < W; ++j) {
      fi[j] = egravons::PairFactor(p[j], s.TaonB[i[j]]);
      if (both[j]) fk[j] = egravons::PairFactor(p[j], s.TaonB[k[j]]);
    }
    for (int j = 0; j < W; ++j) SharedLnR(p[j]);
    for (int j = 0; j < W; ++j) SharedRest(p[j]);
  } else if constexpr (L == Law::PE) {
    for (int j = 0; j < W; ++j) SharedLnR(p[j]);
    for (int j = 0; j < W; ++j) {
      fi[j] = pegravons::PairFactor(p[j], s.TaonB[i[j]]);
      if (both[j]) fk[j] = pegravons::PairFactor(p[j], s.TaonB[k[j]]);
    }
    for (int j = 0; j < W; ++j) SharedRest(p[j]);
  } else {
    for (int j = 0; j < W; ++j) SharedLnR(p[j]);
    for (int j = 0; j < W; ++j) SharedRest(p[j]);
    for (int j = 0; j < W; ++j) {
      if (both[j])
        pesgravons::PairFactors(p[j], pes[i[j]], pes[k[j]], fi[j], fk[j]);
      else
        fi[j] = pesgravons::PairFactor(p[j], pes[i[j]]);
    }
  }
  for (int j = 0; j < W; ++j) {
    Extended dOverR[3];
    for (int c = 0; c < 3; ++c) dOverR[c] = d[j][c] / p[j].r;
    TermsFrom<L>(s, p[j], dOverR, i[j], fi[j], terms[q0 + j][0]);
    if (both[j]) {
      // (-d)/r is -(d/r) exactly, except for a NaN r (a NaN difference is the same NaN in
      // both orders, not its negation): then the other order's own quotient.
      Extended back[3];
      if (std::isnan(p[j].r)) {
        back[0] = (s.TaonX[i[j]] - s.TaonX[k[j]]) / p[j].r;
        back[1] = (s.TaonY[i[j]] - s.TaonY[k[j]]) / p[j].r;
        back[2] = (s.TaonZ[i[j]] - s.TaonZ[k[j]]) / p[j].r;
      } else {
        for (int c = 0; c < 3; ++c) back[c] = -dOverR[c];
      }
      TermsFrom<L>(s, p[j], back, k[j], fk[j], terms[q0 + j][1]);
    }
  }
}

// Pairs taken together in phase one. Measured with bench_step_floor (thread CPU time): two
// gain about 5% under PES-Gravons and nothing under E and PE, where the wider overlap costs
// as many 80-bit spills (22 to 29 fldt/fstpt per ordered pair) as it saves in waiting; three
// gain nothing more.
constexpr int PairBlock = 2;

// Phase one over the pairs [from, to).
template <Law L, typename State>
void PairTermsRange(const State& s, const PairList& pl, const PesTable& pes, int from, int to,
                    PairTerms* terms) {
  int q = from;
  for (; q + PairBlock <= to; q += PairBlock) PairTermsBlock<L, PairBlock>(s, pl, pes, q, terms);
  for (; q < to; ++q) PairTermsBlock<L, 1>(s, pl, pes, q, terms);
}

// Phase two for the movers [from, to): each one's sums in ascending order of the acting taon,
// then its new velocity and position into out[position][6]. `termsOf(q)` gives pair q's terms.
template <Law L, typename State, typename TermsOf>
void SumTermsRange(const State& s, const PairList& pl, Extended cf, int from, int to,
                   TermsOf termsOf, Extended (*out)[6]) {
  auto accumulate = [](Extended sum, Extended term) {
    if constexpr (L == Law::E) return egravons::Accumulate(sum, term);
    else if constexpr (L == Law::PE) return pegravons::Accumulate(sum, term);
    else return pesgravons::Accumulate(sum, term);
  };
  const Extended dt = s.TimeStep;
  for (int a = from; a < to; ++a) {
    Extended sum0 = 0, sum1 = 0, sum2 = 0;
    for (int b = 0; b < a; ++b) {
      const Extended* t = termsOf(pl.index[b][a])[1];
      sum0 = accumulate(sum0, t[0]);
      sum1 = accumulate(sum1, t[1]);
      sum2 = accumulate(sum2, t[2]);
    }
    for (int b = a + 1; b < pl.count; ++b) {
      const Extended* t = termsOf(pl.index[a][b])[0];
      sum0 = accumulate(sum0, t[0]);
      sum1 = accumulate(sum1, t[1]);
      sum2 = accumulate(sum2, t[2]);
    }
    const int k = pl.taon[a];
    Extended* r = out[a];
    r[0] = cf * s.NextV[k] + sum0 * dt;
    r[1] = s.NextX[k] + r[0] * dt;
    r[2] = cf * s.NextU[k] + sum1 * dt;
    r[3] = s.NextY[k] + r[2] * dt;
    r[4] = cf * s.NextW[k] + sum2 * dt;
    r[5] = s.NextZ[k] + r[4] * dt;
  }
}

template <typename F>
decltype(auto) WithLaw(Law law, F f) {
  switch (law) {
    case Law::E: return f(std::integral_constant<Law, Law::E>{});
    case Law::PE: return f(std::integral_constant<Law, Law::PE>{});
    case Law::PES: break;
  }
  return f(std::integral_constant<Law, Law::PES>{});
}

void WriteBack(TaonSystem& sys, const PairList& pl, const Extended (*out)[6]) {
  for (int a = 0; a < pl.movers; ++a) {
    const int k = pl.taon[a];
    const Extended* o = out[a];
    sys.NextV[k] = o[0];
    sys.NextX[k] = o[1];
    sys.NextU[k] = o[2];
    sys.NextY[k] = o[3];
    sys.NextW[k] = o[4];
    sys.NextZ[k] = o[5];
  }
}

class FastUpdater {
 public:
  // `second`: the thread the full-update pass may share its work with, or null.
  FastUpdater(Law law, StepThread* second) : law_(law), second_(second) {
    const std::uint32_t jump = stampJumpRequest.load(std::memory_order_acquire);
    if (jump != seenJump_) {
      seenJump_ = jump;
      const std::uint32_t step = stampJumpStep.load(std::memory_order_relaxed);
      const std::uint32_t pass = stampJumpPass.load(std::memory_order_relaxed);
      if (step < stepStamp_ || pass < passStamp_) Forget();  // no stamp ahead of the counters
      stepStamp_ = step;
      passStamp_ = pass;
    }
    NextStep();
  }

  void BeginPass() {
    ++passStamp_;
    if (passStamp_ == 0) {
      for (auto& s : pairStamp_) s = 0;
      passStamp_ = 1;
    }
  }

  // Full update of the present taons 1..last: on two threads where that pays, else (and after
  // any fault there, from the untouched state) one taon after another.
  void FullPass(TaonSystem& sys, const StepControls& c, int last) {
    const Outcome two = TwoThreads(sys, c, last);
    if (two == Outcome::Done) return;
    if (two == Outcome::NotUsed && ByPairs(sys, c, last)) return;
    for (int k = 1; k <= last; ++k)
      if (sys.Present(k)) Update<false>(sys, c, k);
  }

  // The pass by pairs on this thread; false, with nothing written and the flags clear, after
  // a fault anywhere in it.
  bool ByPairs(TaonSystem& sys, const StepControls& c, int last) {
    PairList& pl = pairList_;
    pl.Build(sys, last);
    if (pl.movers == 0) return true;
    PesTable pes;
    if (law_ == Law::PES) FillPesTable(sys, pl, pes);
    const Extended cf = CoolingFactor(c);
    WithLaw(law_, [&](auto law) {
      constexpr Law L = decltype(law)::value;
      PairTermsRange<L>(sys, pl, pes, 0, pl.pairs, pairTerms_);
      SumTermsRange<L>(sys, pl, cf, 0, pl.movers, [](int q) -> const PairTerms& { return pairTerms_[q]; },
                       passOut_);
    });
    if (FaultPending(passOut_)) {
      fpu::ClearFlags();
      return false;
    }
    WriteBack(sys, pl, passOut_);
    return true;
  }
  void XOnly(TaonSystem& sys, const StepControls& c, int k) { Update<true>(sys, c, k); }

  // The new NextV, NextX (, NextU, NextY, NextW, NextZ) of taon k into out; false when a fault
  // flag came up on the way (flags are sticky: the caller clears them before).
  template <bool XOnlyPass, typename State>
  bool Compute(const State& s, Extended cf, int k, Extended out[6]) {
    Extended sum[3];
    Sums<XOnlyPass>(s, k, sum);
    const Extended dt = s.TimeStep;
    Extended r[6];
    r[0] = cf * s.NextV[k] + sum[0] * dt;
    r[1] = s.NextX[k] + r[0] * dt;
    if constexpr (!XOnlyPass) {
      r[2] = cf * s.NextU[k] + sum[1] * dt;
      r[3] = s.NextY[k] + r[2] * dt;
      r[4] = cf * s.NextW[k] + sum[2] * dt;
      r[5] = s.NextZ[k] + r[4] * dt;
    }
    if (FaultPending(r)) return false;
    for (int i = 0; i < (XOnlyPass ? 2 : 6); ++i) out[i] = r[i];
    return true;
  }

 private:
  void NextStep() {
    ++stepStamp_;
    if (stepStamp_ == 0) {  // wrapped: forget every stamp
      Forget();
      stepStamp_ = passStamp_ = 1;
    }
  }
  void Forget() {
    for (auto& s : taonStamp_) s = 0;
    for (auto& s : pairStamp_) s = 0;
  }

  // Done: the pass is written; Fault: nothing is written, a fault came up on the way (flags
  // clear again); NotUsed: the pass does not pay on two threads, or the worker is busy.
  enum class Outcome { Done, Fault, NotUsed };
  Outcome TwoThreads(TaonSystem& sys, const StepControls& c, int last);

  // The fast form runs unchecked and looks at the sticky flags once, when taon k is done:
  // every operation it performs is one the literal form performs too (on the same inputs, or
  // on shared values that were computed without a fault), so a clean run is a run the literal
  // form would have made without a fault, with the same bits.
  template <bool XOnlyPass>
  void Update(TaonSystem& sys, const StepControls& c, int k) {
    Extended out[6];
    if (!Compute<XOnlyPass>(sys, CoolingFactor(c), k, out)) {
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

  template <typename State>
  const pesgravons::TaonValues& PesTaon(const State& sys, int i) {
    if (taonStamp_[i - 1] != stepStamp_) {
      pesTaons_[i - 1] = pesgravons::SharedTaon(sys.TaonB[i]);
      taonStamp_[i - 1] = stepStamp_;
    }
    return pesTaons_[i - 1];
  }

  template <bool XOnlyPass, typename State>
  void Sums(const State& sys, int k, Extended sum[3]) {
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
  StepThread* second_;
  // Reused between steps so that a step allocates nothing.
  struct CachedPair {
    PairValues values;
    Extended dOverR[3];  // d/r as taon `from` sees the pair
    int from;
  };
  static thread_local CachedPair pairs_[MaxTaons * MaxTaons];
  static thread_local PairList pairList_;
  static thread_local PairTerms pairTerms_[MaxPairs];
  static thread_local Extended passOut_[MaxTaons][6];
  static thread_local std::uint32_t pairStamp_[MaxTaons * MaxTaons];
  static thread_local pesgravons::TaonValues pesTaons_[MaxTaons];
  static thread_local std::uint32_t taonStamp_[MaxTaons];
  static thread_local std::uint32_t stepStamp_;
  static thread_local std::uint32_t passStamp_;
  static thread_local std::uint32_t seenJump_;
};

thread_local FastUpdater::CachedPair FastUpdater::pairs_[MaxTaons * MaxTaons];
thread_local std::uint32_t FastUpdater::pairStamp_[MaxTaons * MaxTaons];
thread_local PairList FastUpdater::pairList_;
thread_local PairTerms FastUpdater::pairTerms_[MaxPairs];
thread_local Extended FastUpdater::passOut_[MaxTaons][6];
thread_local pesgravons::TaonValues FastUpdater::pesTaons_[MaxTaons];
thread_local std::uint32_t FastUpdater::taonStamp_[MaxTaons];
thread_local std::uint32_t FastUpdater::stepStamp_ = 0;
thread_local std::uint32_t FastUpdater::passStamp_ = 0;
thread_local std::uint32_t FastUpdater::seenJump_ = 0;

// The full-update pass on two threads, by pairs. The pairs are cut into chunks of about equal
// work; the worker reads a snapshot and claims chunks from the top, this thread claims from
// the bottom; when this thread runs out, it takes over what the worker has claimed but not
// finished, so it never waits for the worker. Each thread writes its own table of terms; the
// sums (phase two) then read every chunk from the table of whoever finished it. A fault
// anywhere writes nothing, and the pass is run again one taon after another, faulting
// exactly as it always does.
struct FullPassJob {
  enum : std::uint8_t { Unclaimed, Ours, Workers, WorkerDone, WorkerFault, TakenOver };
  static constexpr int MaxChunks = 48;
  PassSnapshot in;
  Law law;
  PairList pairs;
  int chunks, chunkSize;
  std::atomic<std::uint8_t> claim[MaxChunks];
  std::atomic<bool> abort;
  PairTerms terms[2][MaxPairs];  // [0] this thread's, [1] the worker's
  std::atomic<std::uint64_t> workerChunks{0};  // finished by the worker, ever (tests)

  int ChunkEnd(int t) const { return std::min(pairs.pairs, (t + 1) * chunkSize); }
};

template <Law L>
void WorkerChunks(FullPassJob& job) {
  PesTable pes;
  if constexpr (L == Law::PES) FillPesTable(job.in, job.pairs, pes);
  for (int t = job.chunks - 1; t >= 0; --t) {
    if (job.abort.load(std::memory_order_relaxed)) break;
    std::uint8_t state = FullPassJob::Unclaimed;
    if (!job.claim[t].compare_exchange_strong(state, FullPassJob::Workers, std::memory_order_acq_rel))
      break;
    const int from = t * job.chunkSize, to = job.ChunkEnd(t);
    PairTermsRange<L>(job.in, job.pairs, pes, from, to, job.terms[1]);
    const bool clean = !FaultPending(job.terms[1][to - 1]);
    state = FullPassJob::Workers;
    job.claim[t].compare_exchange_strong(state, clean ? FullPassJob::WorkerDone : FullPassJob::WorkerFault,
                                         std::memory_order_acq_rel);
    if (!clean) break;  // the fault bits go back as the claim's state, never as an exception
    job.workerChunks.fetch_add(1, std::memory_order_relaxed);
  }
}

void WorkerJob(void* arg) {
  FullPassJob& job = *static_cast<FullPassJob*>(arg);
  WithLaw(job.law, [&](auto law) { WorkerChunks<decltype(law)::value>(job); });
}

// An invariant of the two-thread pass. Kept in every build: a broken one means wrong bits.
[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "ponderalis: step invariant broken: %s\n", what);
  std::abort();
}
#define PASS_INVARIANT(condition) ((condition) ? void(0) : Broken(#condition))

}  // namespace

// What a StepThread keeps between steps: the worker, the job it shares with the stepping
// thread, and how well the worker has been keeping up.
struct StepThread::Pass {
  FullPassJob job;  // before the worker, which may still be in it when the worker is ended
  int cores = UsableCores();
  std::chrono::milliseconds startDelay{0};
  std::unique_ptr<detail::StepWorker> worker;
  bool cannotStart = false;
  std::atomic_flag inUse = ATOMIC_FLAG_INIT;  // one stepping thread at a time
  // A worker that finishes less than a quarter of the taons gets no core of its own (the
  // machine is busy): the second thread then costs more than it brings, so Auto leaves it out
  // for a while after several such passes in a row.
  int poorPasses = 0, stepsWithoutWorker = 0;
  static constexpr int PoorPassesBeforePause = 8, PauseSteps = 256;

  // The worker, started when first needed (again in a forked child); null when none can be.
  detail::StepWorker* Worker() {
    if (worker && worker->Ours()) return worker.get();
    if (cannotStart) return nullptr;
    try {
      worker = std::make_unique<detail::StepWorker>(startDelay);
    } catch (const std::system_error&) {
      cannotStart = true;
      return nullptr;
    }
    return worker.get();
  }
};

StepThread::StepThread(StepThreads mode) : mode_(mode), pass_(std::make_unique<Pass>()) {}
StepThread::~StepThread() = default;

std::uint64_t StepThread::TaonsDoneForTest() const {
  return pass_->job.workerChunks.load(std::memory_order_relaxed);
}

bool StepThread::IdleForTest() const { return !pass_->worker || pass_->worker->Free(); }

void StepThread::RestartForTest(std::chrono::milliseconds startDelay) {
  pass_->worker.reset();
  pass_->startDelay = startDelay;
}

namespace {

FastUpdater::Outcome FastUpdater::TwoThreads(TaonSystem& sys, const StepControls& c, int last) {
  if (!second_) return Outcome::NotUsed;
  const StepThreads mode = second_->Mode();
  if (mode == StepThreads::Off) return Outcome::NotUsed;
  StepThread::Pass& pass = second_->PassState();
  int moving = 0, present = 0;
  for (int k = 1; k <= sys.TaonCount; ++k) {
    if (!sys.Present(k)) continue;
    ++present;
    moving += k <= last;
  }
  if (moving == 0) return Outcome::NotUsed;
  if (mode == StepThreads::Auto && (pass.cores < 2 || !WorthTwoThreads(law_, moving, present)))
    return Outcome::NotUsed;
  if (pass.inUse.test_and_set(std::memory_order_acquire)) return Outcome::NotUsed;
  struct Release {
    std::atomic_flag& flag;
    ~Release() { flag.clear(std::memory_order_release); }
  } release{pass.inUse};
  if (mode == StepThreads::Auto && pass.stepsWithoutWorker > 0) {
    --pass.stepsWithoutWorker;
    return Outcome::NotUsed;
  }
  detail::StepWorker* worker = pass.Worker();
  if (!worker || !worker->Free()) return Outcome::NotUsed;  // still busy with an earlier step's leftovers

  FullPassJob& job = pass.job;
  job.in.TaonCount = sys.TaonCount;
  job.in.TimeStep = sys.TimeStep;
  job.in.TaonPresent = sys.TaonPresent;
  job.in.TaonA = sys.TaonA;
  job.in.TaonB = sys.TaonB;
  job.in.TaonX = sys.TaonX;
  job.in.TaonY = sys.TaonY;
  job.in.TaonZ = sys.TaonZ;
  job.in.NextX = sys.NextX;
  job.in.NextY = sys.NextY;
  job.in.NextZ = sys.NextZ;
  job.in.NextV = sys.NextV;
  job.in.NextU = sys.NextU;
  job.in.NextW = sys.NextW;
  job.law = law_;
  job.pairs.Build(job.in, last);
  const PairList& pl = job.pairs;
  job.chunks = std::min(FullPassJob::MaxChunks, std::max(1, pl.pairs / 24));
  job.chunkSize = (pl.pairs + job.chunks - 1) / job.chunks;
  job.chunks = (pl.pairs + job.chunkSize - 1) / job.chunkSize;
  for (int t = 0; t < job.chunks; ++t) job.claim[t].store(FullPassJob::Unclaimed, std::memory_order_relaxed);
  job.abort.store(false, std::memory_order_relaxed);
  worker->Post(&WorkerJob, &job);

  const Extended cf = CoolingFactor(c);
  bool fault = false;
  WithLaw(law_, [&](auto law) {
    constexpr Law L = decltype(law)::value;
    PesTable pes;
    if constexpr (L == Law::PES) FillPesTable(job.in, pl, pes);
    int t = 0;
    for (; t < job.chunks; ++t) {
      std::uint8_t state = FullPassJob::Unclaimed;
      if (!job.claim[t].compare_exchange_strong(state, FullPassJob::Ours, std::memory_order_acq_rel))
        break;  // the worker's end: everything from here up is claimed by it
      PairTermsRange<L>(job.in, pl, pes, t * job.chunkSize, job.ChunkEnd(t), job.terms[0]);
    }
    for (; t < job.chunks && !fault; ++t) {
      std::uint8_t state = FullPassJob::Workers;
      if (job.claim[t].compare_exchange_strong(state, FullPassJob::TakenOver, std::memory_order_acq_rel))
        PairTermsRange<L>(job.in, pl, pes, t * job.chunkSize, job.ChunkEnd(t), job.terms[0]);
      else if (state == FullPassJob::WorkerFault)
        fault = true;
    }
    if (fault) return;
    // Every chunk is done, by one thread or the other; a chunk the worker finished is read
    // from its table (its state no longer changes).
    std::uint8_t fromWorker[FullPassJob::MaxChunks];
    for (t = 0; t < job.chunks; ++t) {
      const std::uint8_t state = job.claim[t].load(std::memory_order_acquire);
      PASS_INVARIANT(state == FullPassJob::Ours || state == FullPassJob::TakenOver ||
                     state == FullPassJob::WorkerDone);
      fromWorker[t] = state == FullPassJob::WorkerDone;
    }
    const int chunkSize = job.chunkSize;
    SumTermsRange<L>(job.in, pl, cf, 0, pl.movers,
                     [&](int q) -> const PairTerms& { return job.terms[fromWorker[q / chunkSize]][q]; },
                     passOut_);
  });
  worker->Close();  // a worker that has not started on this job never will
  if (fault || FaultPending(passOut_)) {
    job.abort.store(true, std::memory_order_relaxed);
    fpu::ClearFlags();
    return Outcome::Fault;
  }
  WriteBack(sys, pl, passOut_);
  int byWorker = 0;
  for (int t = 0; t < job.chunks; ++t)
    byWorker += job.claim[t].load(std::memory_order_relaxed) == FullPassJob::WorkerDone;
  pass.poorPasses = 4 * byWorker < job.chunks ? pass.poorPasses + 1 : 0;
  if (pass.poorPasses >= StepThread::Pass::PoorPassesBeforePause) {
    pass.poorPasses = 0;
    pass.stepsWithoutWorker = StepThread::Pass::PauseSteps;
  }
  return Outcome::Done;
}

void Readout(TaonSystem& sys, ReadoutKind kind, const DisplayPoints* shown) {
  if (!sys.Present(1)) return;
  if (kind == ReadoutKind::Distance) {
    const SlotArray<Extended>& x = shown ? shown->PointX : sys.TaonX;
    const SlotArray<Extended>& y = shown ? shown->PointY : sys.TaonY;
    const SlotArray<Extended>& z = shown ? shown->PointZ : sys.TaonZ;
    sys.CmDistance = CentreOfMassLength({sys.TaonA[1], x[1], y[1], z[1]},
                                        {sys.TaonA[3], x[3], y[3], z[3]},
                                        {sys.TaonA[5], x[5], y[5], z[5]},
                                        {sys.TaonA[7], x[7], y[7], z[7]});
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
void RunStep(TaonSystem& sys, const StepControls& controls, Updater& up, DisplayPoints* shown) {
  FpuRegion region;
  const int n = sys.TaonCount;
  const int last = controls.blockade ? n - 8 : n;
  up.BeginPass();
  up.FullPass(sys, controls, last);
  for (int k = 1; k <= last; ++k)
    if (sys.Present(k)) Commit(sys, shown, k);
  if (controls.blockade) {
    up.BeginPass();  // the committed positions moved
    for (int k = std::max(1, n - 7); k <= n - 4; ++k)
      if (sys.Present(k)) up.XOnly(sys, controls, k);
    for (int k = std::max(1, n - 7); k <= n - 4; ++k)
      if (sys.Present(k)) CommitX(sys, shown, k);
  }
  Readout(sys, controls.readout, shown);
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

void StepSystem(TaonSystem& sys, const StepControls& controls, StepThread* second,
                DisplayPoints* shown) {
  FastUpdater up(controls.law, second);
  RunStep(sys, controls, up, shown);
}

void StepSystemLiteral(TaonSystem& sys, const StepControls& controls, DisplayPoints* shown) {
  LiteralUpdater up;
  RunStep(sys, controls, up, shown);
}

namespace detail {
void JumpStampsForTest(std::uint32_t step, std::uint32_t pass) {
  stampJumpStep.store(step, std::memory_order_relaxed);
  stampJumpPass.store(pass, std::memory_order_relaxed);
  stampJumpRequest.fetch_add(1, std::memory_order_release);
}
}  // namespace detail

}  // namespace pond
