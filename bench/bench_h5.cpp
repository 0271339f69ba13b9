// The runner on the 48-taon PES lattice writing --h5 --every 100 against the same run with no
// output, both timed in the same iteration: "rate_ratio" is the plain run's time over the
// writing run's (1 = free), the median of the iterations' own ratios. The time is the process's
// CPU time with the step on one thread (--threads 1), which a busy machine disturbs far less
// than the clock on the wall. "size_ratio" is the HDF5 file's size over the same data as text
// (--csv and --readout, --every 100). Steps per run: the argument (10^6 for the full measure,
// bench_h5 --benchmark_filter=/1000000, some minutes a run on a quiet machine).
// On a busy machine two long runs differ by more than the writer costs; "WriterAgainstSteps"
// times the two parts apart in one iteration (the steps, then the writer given the same
// frames) and gives the rate ratio they predict, steps / (steps + writer).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/runner.h"
#include "dynamics/step.h"
#include "h5/run_file.h"
#include "storage/taon_file.h"
#include "support/systems.h"

namespace {

using namespace pond;
namespace fs = std::filesystem;

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double Timed(const std::vector<std::string>& args) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  timespec a{}, b{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  const int code = RunBatch(args, sink, sink);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  const double t = static_cast<double>(b.tv_sec - a.tv_sec) + 1e-9 * static_cast<double>(b.tv_nsec - a.tv_nsec);
  std::fclose(sink);
  return code == 0 ? t : -1;
}

void H5AgainstNoOutput(benchmark::State& state) {
  char tmpl[] = "/tmp/pond-bench-h5-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  TaonFileRecord record;
  FillTaonRecord(testing::DenseLattice(7), record);
  const std::string in = (dir / "lattice.tnf").string(), h5 = (dir / "run.h5").string();
  WriteTaonFile(in, record);
  const std::string steps = std::to_string(state.range(0));
  const std::vector<std::string> plain{in, "--law", "pes", "--threads", "1", "--steps", steps};
  std::vector<std::string> writing = plain;
  for (const char* a : {"--h5", h5.c_str(), "--every", "100"}) writing.push_back(a);

  std::vector<double> ratios;
  for (auto _ : state) {
    const double a = Timed(plain), b = Timed(writing);
    if (a < 0 || b < 0) {
      state.SkipWithError("a run failed");
      break;
    }
    ratios.push_back(a / b);
  }
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    state.counters["rate_ratio"] = ratios[ratios.size() / 2];
    std::vector<std::string> text = plain;
    const std::string csv = (dir / "c.csv").string(), readout = (dir / "r.csv").string();
    for (const char* a : {"--csv", csv.c_str(), "--readout", readout.c_str(), "--every", "100"})
      text.push_back(a);
    Timed(text);
    state.counters["size_ratio"] = static_cast<double>(fs::file_size(h5)) /
                                   static_cast<double>(fs::file_size(csv) + fs::file_size(readout));
  }
  fs::remove_all(dir);
}
BENCHMARK(H5AgainstNoOutput)->Arg(20000)->Iterations(5)->Unit(benchmark::kSecond)
    ->UseRealTime();
// The full measure: one iteration, the two runs taking some ten minutes each.
BENCHMARK(H5AgainstNoOutput)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond)
    ->UseRealTime();

void WriterAgainstSteps(benchmark::State& state) {
  char tmpl[] = "/tmp/pond-bench-h5-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const long long steps = state.range(0), every = 100;
  StepControls controls;
  controls.law = Law::PES;
  RunFileSettings settings;
  settings.law = "pes";
  settings.every = every;
  settings.stepsAsked = steps;
  std::vector<double> ratios;
  for (auto _ : state) {
    TaonSystem sys = testing::DenseLattice(7);
    std::vector<TaonSystem> frames{sys};
    const double a = CpuNow();
    for (long long s = 1; s <= steps; ++s) {
      StepSystem(sys, controls);
      if (s % every == 0) frames.push_back(sys);
    }
    const double b = CpuNow();
    {
      RunFileWriter w((dir / "run.h5").string(), settings);
      TaonFileRecord record;
      FillTaonRecord(frames.front(), record);
      w.AddSnapshot(0, record);
      for (std::size_t i = 0; i < frames.size(); ++i) {
        const long long step = static_cast<long long>(i) * every;
        if (i > 0) w.AddReadout(step, step * frames[i].TimeStep, frames[i].CmDistance);
        w.AddFrame(step, frames[i]);
      }
      FillTaonRecord(frames.back(), record);
      w.AddSnapshot(steps, record);
      RunFileEnd end;
      end.stepsDone = steps;
      w.Finish(end);
    }
    const double c = CpuNow();
    ratios.push_back((b - a) / (c - a));
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["predicted_rate_ratio"] = ratios[ratios.size() / 2];
  fs::remove_all(dir);
}
BENCHMARK(WriterAgainstSteps)->Arg(20000)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
