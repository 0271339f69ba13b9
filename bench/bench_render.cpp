// ponderalis-render with a frame every 100 steps against ponderalis-run alone on the same
// steps of a dense 48-taon PES system, as a rate ratio measured in one run (each iteration
// times one of each; the figure is the median of the iterations' ratios). Both include the
// program's start; the render's also its window, encoder and the finished MP4 file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QElapsedTimer>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/taon_file.h"
#include "support/systems.h"

namespace {

using namespace pond;

void BM_RenderAgainstRunner(benchmark::State& state) {
  char tmpl[] = "/tmp/pond-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string input = dir + "/dense.tnf";
  TaonFileRecord record;
  FillTaonRecord(testing::DenseLattice(1), record);
  WriteTaonFile(input, record);
  const std::string steps = std::to_string(state.range(0));
  const std::string common = " " + input + " --law pes --no-blockade --steps " + steps;
  const std::string commands[2] = {
      std::string(PONDERALIS_RUN_EXE) + common + " 2>/dev/null",
      std::string(PONDERALIS_RENDER_EXE) + common + " --frame-every 100 -o " + dir +
          "/run.mp4 2>/dev/null"};
  std::vector<double> ratios;
  for (auto _ : state) {
    double seconds[2] = {};
    for (int i = 0; i < 2; ++i) {
      QElapsedTimer t;
      t.start();
      if (std::system(commands[i].c_str()) != 0) state.SkipWithError("a program failed");
      seconds[i] = static_cast<double>(t.nsecsElapsed()) * 1e-9;
    }
    ratios.push_back(seconds[0] / seconds[1]);  // the render's rate against the runner's
  }
  std::filesystem::remove_all(dir);
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2),
                   ratios.end());
  state.counters["render_vs_runner"] = ratios[ratios.size() / 2];
  state.SetLabel("rate ratio of whole programs");
}
BENCHMARK(BM_RenderAgainstRunner)->Arg(20000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
