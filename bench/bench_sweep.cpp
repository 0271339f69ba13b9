// A local sweep of 200 short cases (48 dense taons, 300 steps each) with --jobs 2 against
// --jobs 1, both timed in the same iteration; the counter "speedup" is their ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/systems.h"
#include "storage/taon_file.h"

namespace {

using namespace pond;
namespace fs = std::filesystem;

double RunSweep(const fs::path& dir, int jobs) {
  const fs::path results = dir / ("jobs" + std::to_string(jobs));
  fs::remove_all(results);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string j = std::to_string(jobs), sweep = (dir / "b.sweep").string(), r = results.string();
    freopen("/dev/null", "w", stderr);
    execl(PONDERALIS_SWEEP_EXE, "ponderalis-sweep", sweep.c_str(), "--jobs", j.c_str(), "--results",
          r.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 3) return -1;  // 3: some case faulted, still a run
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SweepJobs(benchmark::State& state) {
  char tmpl[] = "/tmp/pond-bench-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  TaonFileRecord rec;
  FillTaonRecord(testing::DenseSystem(5, 3), rec);
  WriteTaonFile((dir / "dense.tnf").string(), rec);
  std::ofstream(dir / "b.sweep") << "defaults input = dense.tnf; steps = 300\n"
                                    "dt = 0.0001 .. 0.02 step 0.0001\n";  // 200 cases
  double one = 0, two = 0;
  for (auto _ : state) {
    const double t1 = RunSweep(dir, 1), t2 = RunSweep(dir, 2);
    if (t1 < 0 || t2 < 0) {
      state.SkipWithError("the sweep failed");
      break;
    }
    one += t1;
    two += t2;
    state.SetIterationTime(t2);
  }
  fs::remove_all(dir);
  state.counters["jobs1_s"] = one / static_cast<double>(state.iterations());
  state.counters["jobs2_s"] = two / static_cast<double>(state.iterations());
  state.counters["speedup"] = two > 0 ? one / two : 0;
}

BENCHMARK(BM_SweepJobs)->Name("Sweep200/jobs2_vs_jobs1")->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
