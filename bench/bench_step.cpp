// StepSystem under each law against the literal per-component evaluation (three separate
// routines, each recomputing r and every factor) as the baseline, with the first 48, 16, 8 and
// 2 taons of a dense system present and the Blockade off, so every ordered pair of present
// taons is evaluated once per step. The fast step runs on one thread ("Fast1") and as the
// program runs it, sharing the pass with the second thread where that pays ("FastAuto").
// Wall-clock time: the second thread's work does not show in this thread's CPU time. Each
// figure is the median of 3 repetitions; compare figures of one run, and note the machine's
// load average (printed in the context) beside them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "support/systems.h"
#include "dynamics/step.h"

namespace {

using namespace pond;

TaonSystem SystemFor(Law law, int taons) {
  TaonSystem s = law == Law::PES ? testing::DenseLattice(1) : testing::DenseSystem(1, 2);
  for (int k = taons + 1; k <= MaxTaons; ++k) s.TaonPresent[k] = 0;
  return s;
}

void Fast(TaonSystem& sys, const StepControls& c, StepThread& second) { StepSystem(sys, c, &second); }
void Literal(TaonSystem& sys, const StepControls& c, StepThread&) { StepSystemLiteral(sys, c); }

template <void (*Step)(TaonSystem&, const StepControls&, StepThread&), StepThreads Threads>
void BM_Step(benchmark::State& state) {
  const Law law = static_cast<Law>(state.range(0));
  const int taons = static_cast<int>(state.range(1));
  const TaonSystem start = SystemFor(law, taons);
  StepControls controls;
  controls.law = law;
  controls.blockade = false;
  StepThread second(Threads);
  TaonSystem sys = start;
  for (auto _ : state) {
    sys = start;  // the same work every iteration; the copy is small next to a step
    Step(sys, controls, second);
    benchmark::DoNotOptimize(sys.TaonV[1]);
  }
  state.counters["ns_per_pair"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * taons * (taons - 1),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(law == Law::E ? "E" : law == Law::PE ? "PE" : "PES");
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int law = 0; law <= 2; ++law)
    for (int taons : {48, 16, 8, 2}) b->Args({law, taons});
  b->ArgNames({"law", "taons"})->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3)
      ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Step<Literal, StepThreads::Off>)->Name("Literal")->Apply(Sizes);
BENCHMARK(BM_Step<Fast, StepThreads::Off>)->Name("Fast1")->Apply(Sizes);
BENCHMARK(BM_Step<Fast, StepThreads::Auto>)->Name("FastAuto")->Apply(Sizes);
BENCHMARK(BM_Step<Fast, StepThreads::Always>)->Name("Fast2")->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3)
    benchmark::AddCustomContext("load_average", std::to_string(load[0]) + " " +
                                                    std::to_string(load[1]) + " " +
                                                    std::to_string(load[2]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
