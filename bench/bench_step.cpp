// StepSystem on a dense 48-taon system under each law, against the literal per-component
// evaluation (three separate routines, each recomputing r and every factor) as the baseline.
// Blockade off, so every one of the 48 x 47 ordered pairs is evaluated once per step.
#include <benchmark/benchmark.h>

#include "../tests/support/systems.h"
#include "dynamics/step.h"

namespace {

using namespace pond;

TaonSystem SystemFor(Law law) {
  return law == Law::PES ? testing::DenseLattice(1) : testing::DenseSystem(1, 2);
}

template <void (*Step)(TaonSystem&, const StepControls&)>
void BM_Step(benchmark::State& state) {
  const Law law = static_cast<Law>(state.range(0));
  const TaonSystem start = SystemFor(law);
  StepControls controls;
  controls.law = law;
  controls.blockade = false;
  TaonSystem sys = start;
  for (auto _ : state) {
    sys = start;  // the same work every iteration; the copy is tiny next to a step
    Step(sys, controls);
    benchmark::DoNotOptimize(sys.TaonV[1]);
  }
  state.counters["ns_per_pair"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * MaxTaons * (MaxTaons - 1),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(law == Law::E ? "E" : law == Law::PE ? "PE" : "PES");
}

BENCHMARK(BM_Step<StepSystem>)->Name("Fast")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Step<StepSystemLiteral>)->Name("Literal")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
