// The runner on the 48-taon PES lattice writing --h5 --every 100 against the same run with no
// output, both timed in the same iteration: "rate_ratio" is the plain run's time over the
// writing run's (1 = free), the median of the iterations' own ratios. The time is the process's
// CPU time with the step on one thread (--threads 1), which a busy machine disturbs far less
// than the clock on the wall. "size_ratio" is the HDF5 file's size over the same data as text
// (--csv and --readout, --every 100). Steps per run: the argument (10^6 for the full measure,
// bench_h5 --benchmark_filter=/1000000, some minutes a run on a quiet machine).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/runner.h"
#include "storage/taon_file.h"
#include "support/systems.h"

namespace {

using namespace pond;
namespace fs = std::filesystem;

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
BENCHMARK(H5AgainstNoOutput)->Arg(20000)->Arg(1000000)->Iterations(5)->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
