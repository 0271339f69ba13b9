// A local sweep of 200 short cases (48 dense taons, 300 steps each) with --jobs 2 against
// --jobs 1, both timed in the same iteration; the counter "speedup" is their ratio. Beside it,
// "machine" is what this machine gives for the same work without the sweep: the same runner
// calls on the cases' inputs, made by a bare loop one and two at a time. speedup / machine is
// the share of the second core that the sweep passes on. --jobs 1 leaves the runner its
// two-thread step, so it is already a little faster than one thread; "vs_one_thread" is
// --jobs 2 against the bare loop on one thread.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// The runner on every case's input (as the sweep wrote it into `from`), `jobs` at a time.
double RunBare(const fs::path& dir, const fs::path& from, int jobs, int cases) {
  const fs::path out = dir / ("bare" + std::to_string(jobs));
  fs::remove_all(out);
  fs::create_directories(out);
  const auto start = std::chrono::steady_clock::now();
  int running = 0, next = 1;
  bool ok = true;
  while (next <= cases || running > 0) {
    if (next <= cases && running < jobs) {
      char name[32];
      std::snprintf(name, sizeof name, "case-%04d", next++);
      const std::string in = (from / name / "input.tnf").string(), base = (out / name).string();
      const std::string o = base + ".tnf", csv = base + ".csv", readout = base + "-readout.csv";
      const pid_t pid = fork();
      if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        execl(PONDERALIS_RUN_EXE, "ponderalis-run", in.c_str(), "--steps", "300", "--out", o.c_str(),
              "--csv", csv.c_str(), "--readout", readout.c_str(), "--every", "300", "--threads", "1",
              nullptr);
        _exit(127);
      }
      ++running;
      continue;
    }
    int status = 0;
    if (wait(&status) > 0) --running;
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) <= 3;
  }
  if (!ok) return -1;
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
  double one = 0, two = 0, bareOne = 0, bareTwo = 0;
  for (auto _ : state) {
    // One and two at a time, then two and one: a machine whose pace drifts during the
    // iteration slows both alike.
    bool failed = false;
    const auto time = [&](double seconds) {
      failed = failed || seconds < 0;
      return seconds;
    };
    const auto sweep = [&](int jobs) { return time(RunSweep(dir, jobs)); };
    const auto bare = [&](int jobs) { return time(RunBare(dir, dir / "jobs1", jobs, 200)); };
    double t1 = sweep(1), t2 = sweep(2), b1 = bare(1), b2 = bare(2);
    b2 += bare(2);
    b1 += bare(1);
    t2 += sweep(2);
    t1 += sweep(1);
    if (failed) {
      state.SkipWithError("the sweep failed");
      break;
    }
    one += t1;
    two += t2;
    bareOne += b1;
    bareTwo += b2;
    state.SetIterationTime(t2 / 2);
  }
  fs::remove_all(dir);
  const double runs = 2.0 * static_cast<double>(state.iterations());
  state.counters["jobs1_s"] = one / runs;
  state.counters["jobs2_s"] = two / runs;
  state.counters["speedup"] = two > 0 ? one / two : 0;
  state.counters["bare1_s"] = bareOne / runs;
  state.counters["bare2_s"] = bareTwo / runs;
  state.counters["machine"] = bareTwo > 0 ? bareOne / bareTwo : 0;
  state.counters["vs_one_thread"] = two > 0 ? bareOne / two : 0;
}

BENCHMARK(BM_SweepJobs)->Name("Sweep200/jobs2_vs_jobs1")->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
