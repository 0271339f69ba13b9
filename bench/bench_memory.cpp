// The batch runner's peak memory (maximum resident set of its process) after 50,000 steps
// against 1,000 steps, with the CSV and readout files written every 10 steps: the counter
// "ratio" is 1 when memory does not grow with the length of a run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/systems.h"
#include "storage/taon_file.h"

namespace {

using namespace pond;
namespace fs = std::filesystem;

// Peak resident memory of one run in KiB; -1 when the run failed.
long PeakKiB(const fs::path& dir, long steps) {
  const std::string in = (dir / "dense.tnf").string(), out = (dir / "out.tnf").string(),
                    csv = (dir / "run.csv").string(), readout = (dir / "readout.csv").string(),
                    n = std::to_string(steps);
  const pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stderr);
    execl(PONDERALIS_RUN_EXE, "ponderalis-run", in.c_str(), "--steps", n.c_str(), "--out",
          out.c_str(), "--csv", csv.c_str(), "--readout", readout.c_str(), "--every", "10",
          nullptr);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

void BM_RunnerPeakMemory(benchmark::State& state) {
  char tmpl[] = "/tmp/pond-bench-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  TaonFileRecord rec;
  FillTaonRecord(testing::DenseSystem(21, 3), rec);  // runs long under PE-Gravons without a fault
  WriteTaonFile((dir / "dense.tnf").string(), rec);
  long shortRun = 0, longRun = 0;
  for (auto _ : state) {
    shortRun = PeakKiB(dir, 1000);
    longRun = PeakKiB(dir, 50000);
    if (shortRun < 0 || longRun < 0) {
      state.SkipWithError("the run failed");
      break;
    }
  }
  fs::remove_all(dir);
  state.counters["peak_kib_1e3_steps"] = static_cast<double>(shortRun);
  state.counters["peak_kib_5e4_steps"] = static_cast<double>(longRun);
  state.counters["ratio"] = shortRun > 0 ? static_cast<double>(longRun) / shortRun : 0;
}

BENCHMARK(BM_RunnerPeakMemory)->Name("RunnerPeakMemory/5e4_vs_1e3_steps")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
