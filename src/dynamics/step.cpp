// The integration step. The pass structure, commit, readout and annihilation are shared; the
// per-taon update comes in two forms: the literal one (AccelerationX, Y, Z one after another)
// and a fast one built from the laws' shared forms (laws.h): r, ln r and r^-2 shared between
// the two orders of a pair, the acting taon's constants between pairs, and every law factor
// between the three components. The fast form writes nothing until a taon is done; on any
// fault it hands that taon to the literal form, which then faults (or not) exactly where the
// literal evaluation does. Its full-update pass may run on two threads (TwoThreads below).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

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
    if (TwoThreads(sys, c, last)) return;
    for (int k = 1; k <= last; ++k)
      if (sys.Present(k)) Update<false>(sys, c, k);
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

  bool TwoThreads(TaonSystem& sys, const StepControls& c, int last);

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
  static thread_local std::uint32_t pairStamp_[MaxTaons * MaxTaons];
  static thread_local pesgravons::TaonValues pesTaons_[MaxTaons];
  static thread_local std::uint32_t taonStamp_[MaxTaons];
  static thread_local std::uint32_t stepStamp_;
  static thread_local std::uint32_t passStamp_;
  static thread_local std::uint32_t seenJump_;
};

thread_local FastUpdater::CachedPair FastUpdater::pairs_[MaxTaons * MaxTaons];
thread_local std::uint32_t FastUpdater::pairStamp_[MaxTaons * MaxTaons];
thread_local pesgravons::TaonValues FastUpdater::pesTaons_[MaxTaons];
thread_local std::uint32_t FastUpdater::taonStamp_[MaxTaons];
thread_local std::uint32_t FastUpdater::stepStamp_ = 0;
thread_local std::uint32_t FastUpdater::passStamp_ = 0;
thread_local std::uint32_t FastUpdater::seenJump_ = 0;

// The full-update pass on two threads. The worker reads a snapshot and claims taons from the
// top, this thread claims from the bottom; when this thread runs out, it takes over what the
// worker has claimed but not finished, so it never waits for the worker. Results are written
// back in ascending order once all are in; a fault anywhere writes nothing, and the pass is
// run again one taon after another, faulting exactly as it always does.
struct FullPassJob {
  enum : std::uint8_t { Unclaimed, Ours, Workers, WorkerDone, WorkerFault, TakenOver };
  PassSnapshot in;
  Law law;
  Extended cf;
  int count;
  int taons[MaxTaons];  // the present taons of the pass, ascending
  std::atomic<std::uint8_t> claim[MaxTaons];
  std::atomic<bool> abort;
  Extended out[2][MaxTaons][6];  // [0] this thread's results, [1] the worker's
  std::atomic<std::uint64_t> workerTaons{0};  // finished by the worker, ever (tests)
};

void WorkerJob(void* arg) {
  FullPassJob& job = *static_cast<FullPassJob*>(arg);
  FastUpdater up(job.law, nullptr);
  up.BeginPass();
  for (int t = job.count - 1; t >= 0; --t) {
    if (job.abort.load(std::memory_order_relaxed)) break;
    std::uint8_t state = FullPassJob::Unclaimed;
    if (!job.claim[t].compare_exchange_strong(state, FullPassJob::Workers, std::memory_order_acq_rel))
      break;
    const bool clean = up.Compute<false>(job.in, job.cf, job.taons[t], job.out[1][t]);
    state = FullPassJob::Workers;
    job.claim[t].compare_exchange_strong(state, clean ? FullPassJob::WorkerDone : FullPassJob::WorkerFault,
                                         std::memory_order_acq_rel);
    if (!clean) break;  // the fault bits go back as the claim's state, never as an exception
    job.workerTaons.fetch_add(1, std::memory_order_relaxed);
  }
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
  return pass_->job.workerTaons.load(std::memory_order_relaxed);
}

bool StepThread::IdleForTest() const { return !pass_->worker || pass_->worker->Free(); }

void StepThread::RestartForTest(std::chrono::milliseconds startDelay) {
  pass_->worker.reset();
  pass_->startDelay = startDelay;
}

namespace {

bool FastUpdater::TwoThreads(TaonSystem& sys, const StepControls& c, int last) {
  if (!second_) return false;
  const StepThreads mode = second_->Mode();
  if (mode == StepThreads::Off) return false;
  StepThread::Pass& pass = second_->PassState();
  int moving = 0, present = 0;
  for (int k = 1; k <= sys.TaonCount; ++k) {
    if (!sys.Present(k)) continue;
    ++present;
    moving += k <= last;
  }
  if (moving == 0) return false;
  if (mode == StepThreads::Auto && (pass.cores < 2 || !WorthTwoThreads(law_, moving, present)))
    return false;
  if (pass.inUse.test_and_set(std::memory_order_acquire)) return false;
  struct Release {
    std::atomic_flag& flag;
    ~Release() { flag.clear(std::memory_order_release); }
  } release{pass.inUse};
  if (mode == StepThreads::Auto && pass.stepsWithoutWorker > 0) {
    --pass.stepsWithoutWorker;
    return false;
  }
  detail::StepWorker* worker = pass.Worker();
  if (!worker || !worker->Free()) return false;  // still busy with an earlier step's leftovers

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
  job.cf = CoolingFactor(c);
  job.count = 0;
  for (int k = 1; k <= last; ++k)
    if (sys.Present(k)) job.taons[job.count++] = k;
  for (int t = 0; t < job.count; ++t) job.claim[t].store(FullPassJob::Unclaimed, std::memory_order_relaxed);
  job.abort.store(false, std::memory_order_relaxed);
  worker->Post(&WorkerJob, &job);

  bool fault = false;
  int t = 0;
  for (; t < job.count && !fault; ++t) {
    std::uint8_t state = FullPassJob::Unclaimed;
    if (!job.claim[t].compare_exchange_strong(state, FullPassJob::Ours, std::memory_order_acq_rel))
      break;  // the worker's end: everything from here up is claimed by it
    fault = !Compute<false>(job.in, job.cf, job.taons[t], job.out[0][t]);
  }
  for (; t < job.count && !fault; ++t) {
    std::uint8_t state = FullPassJob::Workers;
    if (job.claim[t].compare_exchange_strong(state, FullPassJob::TakenOver, std::memory_order_acq_rel))
      fault = !Compute<false>(job.in, job.cf, job.taons[t], job.out[0][t]);
    else if (state == FullPassJob::WorkerFault)
      fault = true;
  }
  worker->Close();  // a worker that has not started on this job never will
  if (fault) {
    job.abort.store(true, std::memory_order_relaxed);
    fpu::ClearFlags();
    NextStep();  // tables filled on the way may hold values whose fault was not seen here
    BeginPass();
    return false;
  }
  int byWorker = 0;
  for (t = 0; t < job.count; ++t) {
    const int k = job.taons[t];
    const std::uint8_t state = job.claim[t].load(std::memory_order_acquire);
    // No claim is left open: every taon is done, by one thread or the other, and cleanly.
    PASS_INVARIANT(state == FullPassJob::Ours || state == FullPassJob::TakenOver ||
                   state == FullPassJob::WorkerDone);
    const bool workers = state == FullPassJob::WorkerDone;
    byWorker += workers;
    const Extended* o = job.out[workers ? 1 : 0][t];
    sys.NextV[k] = o[0];
    sys.NextX[k] = o[1];
    sys.NextU[k] = o[2];
    sys.NextY[k] = o[3];
    sys.NextW[k] = o[4];
    sys.NextZ[k] = o[5];
  }
  pass.poorPasses = 4 * byWorker < job.count ? pass.poorPasses + 1 : 0;
  if (pass.poorPasses >= StepThread::Pass::PoorPassesBeforePause) {
    pass.poorPasses = 0;
    pass.stepsWithoutWorker = StepThread::Pass::PauseSteps;
  }
  return true;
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
