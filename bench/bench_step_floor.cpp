// The floor of the fast step on the processor at hand. Measures what each x87 instruction the
// step uses costs here, as a dependency chain (latency) and as independent work (throughput);
// counts each per ordered pair of the fast step, law by law; prints the floor (the cost of the
// instructions no exact form of the step can avoid) and how far the literal step, the fast step
// on one thread and on two threads stand from it, at 48 taons with the Blockade off.
//
// Every figure is the minimum over repetitions (the machine may be shared: the minimum is the
// figure least disturbed by others). Run it a few times and compare the ratios.
//
// bench_step_floor [--runs N]   N: repetitions of each step timing (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <ctime>
#include <utility>
#include <vector>

#include "dynamics/step.h"
#include "support/systems.h"

namespace {

using namespace pond;
using Clock = std::chrono::steady_clock;

// This thread's CPU time in ns: on a shared machine the time it ran, not the time others ran.
double ThreadNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}
double WallNs() { return std::chrono::duration<double, std::nano>(Clock::now().time_since_epoch()).count(); }

// ns per iteration of `body(iterations)` in this thread's CPU time, the least over `reps` runs.
template <typename Body>
double NsPerIteration(Body body, long iterations, int reps = 9) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    const double t0 = ThreadNs();
    body(iterations);
    const double ns = ThreadNs() - t0;
    if (ns / iterations < best) best = ns / iterations;
  }
  return best;
}

// Constants the kernels load from memory.
const long double kThree = 3, kNearOne = 1.0000001L, kPoint3 = 0.3L, kPoint4 = 0.4L,
                  kSeven = 7, kOne = 1, kTwoish = 1.9L;
const long double kY3 = 1.8927892607143723L;        // 3 / log2 3
const long double kF2xm1Back = 0.43920711500272106L;  // 0.25 + 1 - 2^0.25
long double spill;

// ---- Dependency chains: each iteration's result is the next one's operand. Where a helper
// operation closes the loop, its own chain cost is subtracted by the caller.

void ChainFmul(long n) {  // x *= c; x /= ... kept near 1 by alternating c and its rounding
  asm volatile(
      "fldt %[c]\n\t"
      "fld1\n"
      "1:\n\t"
      "fmul %%st(1), %%st\n\t"
      "fdiv %%st(1), %%st\n\t"
      "fmul %%st(1), %%st\n\t"
      "fdiv %%st(1), %%st\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)"
      : [n] "+r"(n)
      : [c] "m"(kNearOne)
      : "cc", "st", "st(1)");
}
void ChainFdiv(long n) {  // x := 7 / x, a two-cycle
  asm volatile(
      "fldt %[c]\n\t"
      "fldt %[x]\n"
      "1:\n\t"
      "fdivr %%st(1), %%st\n\t"
      "fdivr %%st(1), %%st\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)"
      : [n] "+r"(n)
      : [c] "m"(kSeven), [x] "m"(kTwoish)
      : "cc", "st", "st(1)");
}
void ChainFadd(long n) {  // x += c; x -= c
  asm volatile(
      "fldt %[c]\n\t"
      "fld1\n"
      "1:\n\t"
      "fadd %%st(1), %%st\n\t"
      "fsub %%st(1), %%st\n\t"
      "fadd %%st(1), %%st\n\t"
      "fsub %%st(1), %%st\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)"
      : [n] "+r"(n)
      : [c] "m"(kPoint3)
      : "cc", "st", "st(1)");
}
void ChainFsqrtFmul(long n) {  // x := 3 * sqrt(x): settles at 9
  asm volatile(
      "fldt %[c]\n\t"
      "fld %%st(0)\n"
      "1:\n\t"
      "fsqrt\n\t"
      "fmul %%st(1), %%st\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)"
      : [n] "+r"(n)
      : [c] "m"(kTwoish)
      : "cc", "st", "st(1)");
}
void ChainFyl2x(long n) {  // x := y * log2 x with y = 3 / log2 3: settles at 3, a distance
  asm volatile(
      "fldt %[c]\n"
      "1:\n\t"
      "fldt %[y]\n\t"
      "fxch %%st(1)\n\t"
      "fyl2x\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "fstp %%st(0)"
      : [n] "+r"(n)
      : [c] "m"(kSeven), [y] "m"(kY3)
      : "cc", "st", "st(1)");
}
void ChainF2xm1Fsub(long n) {  // x := c - (2^x - 1): settles at 0.25, a remainder as in exp
  asm volatile(
      "fldt %[c]\n\t"
      "fldz\n"
      "1:\n\t"
      "f2xm1\n\t"
      "fsubr %%st(1), %%st\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)"
      : [n] "+r"(n)
      : [c] "m"(kF2xm1Back)
      : "cc", "st", "st(1)");
}
void ChainFrndintFadd(long n) {  // x := round(x) + 0.4 - 3.7 + ... kept as round(x) + c
  asm volatile(
      "fldt %[c]\n\t"
      "fldz\n"
      "1:\n\t"
      "frndint\n\t"
      "fadd %%st(1), %%st\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)"
      : [n] "+r"(n)
      : [c] "m"(kPoint4)
      : "cc", "st", "st(1)");
}
void ChainFscale(long n) {  // x halved and doubled by turns: the scale's sign flips beside it
  asm volatile(
      "fld1\n\t"
      "fchs\n\t"
      "fldt %[x]\n"
      "1:\n\t"
      "fscale\n\t"
      "fxch %%st(1)\n\t"
      "fchs\n\t"
      "fxch %%st(1)\n\t"
      "fscale\n\t"
      "fxch %%st(1)\n\t"
      "fchs\n\t"
      "fxch %%st(1)\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)"
      : [n] "+r"(n)
      : [x] "m"(kTwoish)
      : "cc", "st", "st(1)");
}
void ChainSpill(long n) {  // 80-bit store and reload of the chain value, plus one fmul
  asm volatile(
      "fldt %[c]\n\t"
      "fld1\n"
      "1:\n\t"
      "fstpt %[m]\n\t"
      "fldt %[m]\n\t"
      "fmul %%st(1), %%st\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)"
      : [n] "+r"(n), [m] "+m"(spill)
      : [c] "m"(kOne)
      : "cc", "st", "st(1)");
}
void ChainFnstswFmul(long n) {  // the status word read beside a chain of products
  asm volatile(
      "fldt %[c]\n\t"
      "fld1\n"
      "1:\n\t"
      "fmul %%st(1), %%st\n\t"
      "fnstsw %%ax\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)"
      : [n] "+r"(n)
      : [c] "m"(kOne)
      : "cc", "ax", "st", "st(1)");
}
void ChainFmulOnly(long n) {
  asm volatile(
      "fldt %[c]\n\t"
      "fld1\n"
      "1:\n\t"
      "fmul %%st(1), %%st\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)"
      : [n] "+r"(n)
      : [c] "m"(kOne)
      : "cc", "st", "st(1)");
}

// ---- Throughput: every iteration starts from constants, nothing carries over.

// The operands wait in st(1) (a = 7 or 0.3 for f2xm1) and st(2) (b = 3); an iteration copies
// them (register copies, cheap) and drops the result.
#define THROUGHPUT(NAME, SETUP, OP, DROP)                                    \
  void NAME(long n) {                                                        \
    asm volatile("fldt %[b]\n\t"                                             \
                 "fldt %[a]\n"                                               \
                 "1:\n\t" SETUP OP DROP                                      \
                 "dec %[n]\n\t"                                              \
                 "jnz 1b\n\t"                                                \
                 "fstp %%st(0)\n\t"                                          \
                 "fstp %%st(0)"                                              \
                 : [n] "+r"(n)                                               \
                 : [a] "m"(kSeven), [b] "m"(kThree)                          \
                 : "cc", "ax", "st", "st(1)", "st(2)", "st(3)");             \
  }
#define THROUGHPUT_SMALL(NAME, OP)                                           \
  void NAME(long n) {                                                        \
    asm volatile("fldt %[a]\n"                                               \
                 "1:\n\t"                                                    \
                 "fld %%st(0)\n\t" OP "fstp %%st(0)\n\t"                     \
                 "dec %[n]\n\t"                                              \
                 "jnz 1b\n\t"                                                \
                 "fstp %%st(0)"                                              \
                 : [n] "+r"(n)                                               \
                 : [a] "m"(kPoint3)                                          \
                 : "cc", "st", "st(1)");                                     \
  }
THROUGHPUT(ThruFmul, "fld %%st(1)\n\tfld %%st(1)\n\t", "fmulp\n\t", "fstp %%st(0)\n\t")
THROUGHPUT(ThruFadd, "fld %%st(1)\n\tfld %%st(1)\n\t", "faddp\n\t", "fstp %%st(0)\n\t")
THROUGHPUT(ThruFdiv, "fld %%st(1)\n\tfld %%st(1)\n\t", "fdivp\n\t", "fstp %%st(0)\n\t")
THROUGHPUT(ThruFsqrt, "fld %%st(0)\n\t", "fsqrt\n\t", "fstp %%st(0)\n\t")
THROUGHPUT(ThruFyl2x, "fld %%st(1)\n\tfld %%st(1)\n\t", "fyl2x\n\t", "fstp %%st(0)\n\t")
THROUGHPUT(ThruFscale, "fld %%st(1)\n\tfld %%st(1)\n\t", "fscale\n\t", "fstp %%st(0)\n\tfstp %%st(0)\n\t")
THROUGHPUT(ThruCopies, "fld %%st(1)\n\tfld %%st(1)\n\t", "", "fstp %%st(0)\n\tfstp %%st(0)\n\t")
THROUGHPUT(ThruFnstsw, "", "fnstsw %%ax\n\t", "")
THROUGHPUT(ThruEmpty, "", "", "")
THROUGHPUT_SMALL(ThruF2xm1, "f2xm1\n\t")
THROUGHPUT_SMALL(ThruFrndint, "frndint\n\t")

void ThruSpill(long n) {  // an 80-bit store and an 80-bit load per iteration, independent
  long double m[2] = {1, 2};
  asm volatile(
      "fld1\n"
      "1:\n\t"
      "fldt %[m1]\n\t"
      "fstpt %[m0]\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      "fstp %%st(0)"
      : [n] "+r"(n), [m0] "=m"(m[0])
      : [m1] "m"(m[1])
      : "cc", "st");
}

struct InstructionCost {
  const char* name;
  double chain, thru;  // ns
};

std::vector<InstructionCost> MeasureInstructions() {
  constexpr long N = 200000;
  const double loop = NsPerIteration(ThruEmpty, N * 10);
  const double copies = NsPerIteration(ThruCopies, N) - loop;  // the operands' register copies
  auto thru = [&](void (*f)(long)) { return NsPerIteration(f, N) - loop; };
  auto thruOp = [&](void (*f)(long)) { return std::max(0.0, thru(f) - copies); };
  const double fmul = NsPerIteration(ChainFmulOnly, N);
  const double mulDiv = NsPerIteration(ChainFmul, N) / 2;  // one fmul + one fdiv
  const double fdiv = NsPerIteration(ChainFdiv, N) / 2;
  const double fadd = NsPerIteration(ChainFadd, N) / 4;
  const double fnstswChain = NsPerIteration(ChainFnstswFmul, N) - fmul;
  (void)mulDiv;
  std::vector<InstructionCost> costs = {
      {"fyl2x", NsPerIteration(ChainFyl2x, N), thruOp(ThruFyl2x)},
      {"f2xm1", NsPerIteration(ChainF2xm1Fsub, N) - fadd, std::max(0.0, thru(ThruF2xm1) - copies / 2)},
      {"frndint", NsPerIteration(ChainFrndintFadd, N) - fadd, std::max(0.0, thru(ThruFrndint) - copies / 2)},
      {"fscale", NsPerIteration(ChainFscale, N) / 2, thruOp(ThruFscale)},
      {"fsqrt", NsPerIteration(ChainFsqrtFmul, N) - fmul, std::max(0.0, thru(ThruFsqrt) - copies / 2)},
      {"fdiv", fdiv, thruOp(ThruFdiv)},
      {"fmul", fmul, thruOp(ThruFmul)},
      {"fadd", fadd, thruOp(ThruFadd)},
      {"fld+fstp tbyte", NsPerIteration(ChainSpill, N) - fmul, thru(ThruSpill)},
      {"fnstsw", fnstswChain > 0 ? fnstswChain : 0, thru(ThruFnstsw)},
  };
  return costs;
}

const InstructionCost& Cost(const std::vector<InstructionCost>& costs, const char* name) {
  for (const auto& c : costs)
    if (std::strcmp(c.name, name) == 0) return c;
  std::abort();
}

// Instructions per ordered pair at 48 taons, every taon moving. "need": what any exact form of
// the step computes, read off the formulas with the pair's shared values (the distance, ln r,
// r^-2, the three d/r) halved between its two orders; the exponential is fldl2e, fmul,
// frndint, fsub, f2xm1, fadd (of 1) and fscale (fewer under PES-Gravons, whose s^Q often lies
// below the smallest denormal and is 0 at once); the 80-bit moves are the loads of the inputs
// (three coordinates, A and B). "fast": what the fast step executes, counted by
// bench_step_counts.py (callgrind's count of every executed address, mapped to its mnemonic);
// fadd counts fadd and fsub, 80-bit counts fldt and fstpt. Count again after changing the step.
struct Counts {
  double fyl2x, exp, fsqrt, fdiv, fmul, fadd, spill, fnstsw;
};
struct LawCounts {
  Law law;
  const char* name;
  Counts need, fast;
};
const LawCounts kCounts[] = {
    {Law::E, "E", {0.5, 1.5, 0.5, 2.5, 15.5, 8.5, 5, 0}, {0.5, 1.5, 0.5, 2.5, 15.7, 8.6, 29.4, 0.02}},
    {Law::PE, "PE", {0.5, 1.5, 0.5, 2.5, 19.5, 9.0, 5, 0}, {0.5, 1.5, 0.5, 2.5, 19.7, 9.1, 31.9, 0.02}},
    {Law::PES, "PES", {2.5, 3.7, 0.5, 1.5, 26.5, 16.5, 5, 0}, {2.5, 3.7, 0.5, 1.6, 26.7, 16.6, 37.5, 0.81}},
};

// ns for a count table. With chains: each long instruction (the logarithm, the pieces of the
// exponential, the square root, the division) waits for the one before, as in a step that
// overlaps nothing; products and sums cost their throughput. Overlapped: everything at its
// throughput, as if the processor kept every unit busy.
double Floor(const Counts& n, const std::vector<InstructionCost>& c, bool chain) {
  auto cost = [&](const char* name) {
    const InstructionCost& ic = Cost(c, name);
    return chain ? ic.chain : ic.thru;
  };
  auto thru = [&](const char* name) { return Cost(c, name).thru; };
  const double exp = cost("f2xm1") + cost("frndint") + cost("fscale") + 3 * thru("fmul") +
                     thru("fadd");
  return n.fyl2x * cost("fyl2x") + n.exp * exp + n.fsqrt * cost("fsqrt") + n.fdiv * cost("fdiv") +
         n.fmul * thru("fmul") + n.fadd * thru("fadd") + n.spill / 2 * thru("fld+fstp tbyte") +
         n.fnstsw * thru("fnstsw");
}

TaonSystem SystemFor(Law law) {
  return law == Law::PES ? testing::DenseLattice(1) : testing::DenseSystem(1, 2);
}

// ns per ordered pair of one step at 48 taons, Blockade off, the median of `runs` timings of
// `steps` steps each: in this thread's CPU time (`cpu`: what the step costs the thread that
// calls it, whatever else runs) or in wall-clock time (what a caller waits, the second
// thread's help included).
template <typename Step>
double StepNs(Law law, Step step, int runs, bool cpu, int taons = MaxTaons) {
  TaonSystem start = SystemFor(law);
  for (int k = taons + 1; k <= MaxTaons; ++k) start.TaonPresent[k] = 0;
  StepControls controls;
  controls.law = law;
  controls.blockade = false;
  const int steps = (law == Law::PES ? 40 : 100) * MaxTaons * MaxTaons / (taons * taons);
  std::vector<double> ns;
  TaonSystem sys = start;
  step(sys, controls);  // warm: tables, the worker
  for (int r = 0; r < runs; ++r) {
    const double t0 = cpu ? ThreadNs() : WallNs();
    for (int i = 0; i < steps; ++i) {
      sys = start;
      step(sys, controls);
    }
    ns.push_back(((cpu ? ThreadNs() : WallNs()) - t0) / steps / (taons * (taons - 1)));
  }
  std::sort(ns.begin(), ns.end());
  return ns[ns.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
  std::string model = "unknown";
  {
    std::ifstream cpu("/proc/cpuinfo");
    for (std::string line; std::getline(cpu, line);)
      if (line.rfind("model name", 0) == 0) {
        model = line.substr(line.find(':') + 2);
        break;
      }
  }
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("processor: %s   load average: %.2f %.2f %.2f\n\n", model.c_str(), load[0], load[1],
              load[2]);
  const auto costs = MeasureInstructions();
  std::printf("%-16s %10s %10s\n", "instruction", "chain ns", "thru ns");
  for (const auto& c : costs) std::printf("%-16s %10.2f %10.2f\n", c.name, c.chain, c.thru);

  std::printf("\nper ordered pair   fyl2x   exp  fsqrt  fdiv  fmul  fadd  80-bit  fnstsw\n");
  for (const LawCounts& l : kCounts)
    for (int fast = 0; fast < 2; ++fast) {
      const Counts& n = fast ? l.fast : l.need;
      std::printf("%-4s %-12s %6.1f %5.1f %6.1f %5.1f %5.1f %5.1f %7.1f %7.1f\n", l.name,
                  fast ? "fast step" : "needed", n.fyl2x, n.exp, n.fsqrt, n.fdiv, n.fmul, n.fadd,
                  n.spill, n.fnstsw);
    }

  std::printf(
      "\nns per ordered pair at 48 taons, median of %d; cpu: the stepping thread's CPU time,\n"
      "wall: wall-clock time; ratio: literal / variant (cpu); distance: variant (cpu) over the\n"
      "floor with chains (one instruction after another) / over the floor overlapped (every\n"
      "instruction at its throughput). The two-thread ratio over one thread is wall over wall.\n",
      runs);
  std::printf("%-4s %9s %9s   %-12s %9s %9s %8s %13s\n", "law", "floor-ch", "floor-ov", "variant",
              "cpu", "wall", "ratio", "distance");
  for (const LawCounts& l : kCounts) {
    const double chain = Floor(l.need, costs, true), over = Floor(l.need, costs, false);
    StepThread off(StepThreads::Off), always(StepThreads::Always);
    auto literalStep = [](TaonSystem& s, const StepControls& c) { StepSystemLiteral(s, c); };
    auto oneStep = [&](TaonSystem& s, const StepControls& c) { StepSystem(s, c, &off); };
    auto twoStep = [&](TaonSystem& s, const StepControls& c) { StepSystem(s, c, &always); };
    const double literal = StepNs(l.law, literalStep, runs, true);
    const double one = StepNs(l.law, oneStep, runs, true), oneWall = StepNs(l.law, oneStep, runs, false);
    const double two = StepNs(l.law, twoStep, runs, true), twoWall = StepNs(l.law, twoStep, runs, false);
    std::printf("%-4s %9.1f %9.1f   %-12s %9.1f %9s %8.2f %6.2f / %4.2f\n", l.name, chain, over,
                "literal", literal, "", 1.0, literal / chain, literal / over);
    std::printf("%-4s %9.1f %9.1f   %-12s %9.1f %9.1f %8.2f %6.2f / %4.2f\n", l.name, chain, over,
                "one thread", one, oneWall, literal / one, one / chain, one / over);
    std::printf("%-4s %9.1f %9.1f   %-12s %9.1f %9.1f %8.2f %6.2f / %4.2f   two/one wall %.2f\n",
                l.name, chain, over, "two threads", two, twoWall, literal / two, two / chain,
                two / over, oneWall / twoWall);
  }

  // Where the second thread starts to pay: wall-clock time of a step on one and on two threads
  // by the number of taons (every one moving). Meaningful only with the second core idle.
  std::printf("\ntwo threads over one (wall clock, >1: two pay) by taons present\n%-4s", "law");
  const int sizes[] = {4, 6, 8, 10, 12, 14, 16, 24, 32, 48};
  for (int n : sizes) std::printf(" %6d", n);
  std::printf("   (LawRows threshold: ordered pairs)\n");
  for (const LawCounts& l : kCounts) {
    std::printf("%-4s", l.name);
    StepThread off(StepThreads::Off), always(StepThreads::Always);
    for (int n : sizes) {
      auto oneStep = [&](TaonSystem& s, const StepControls& c) { StepSystem(s, c, &off); };
      auto twoStep = [&](TaonSystem& s, const StepControls& c) { StepSystem(s, c, &always); };
      const double one = StepNs(l.law, oneStep, runs, false, n);
      const double two = StepNs(l.law, twoStep, runs, false, n);
      std::printf(" %6.2f", one / two);
    }
    std::printf("   (%d)\n", RowOf(l.law).twoThreadPairs);
  }
  return 0;
}
