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

#include <algorithm>
#include <iterator>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// The sweep's own cost at scale: `cases` tiny cases, two at a time, with a stand-in runner (a
// copy of /bin/true beside a copy of the sweep) so that only the sweep's part is measured: its
// own CPU time (not its children's) per case, read once it has ended, and its peak memory,
// polled while it runs. Each case still has its folder, its changed input and its result.
struct ScaleRun {
  double cpuPerCase = -1;  // seconds
  double peakMb = 0;
  double filesPerCase = 0;
};

ScaleRun RunScale(const fs::path& dir, long long cases) {
  ScaleRun run;
  const fs::path results = dir / ("scale" + std::to_string(cases));
  fs::remove_all(results);
  std::ofstream(dir / "scale.sweep") << "defaults input = dense.tnf; steps = 1\n"
                                        "dt = 0.00001 .. " << cases << "e-5 step 0.00001\n";
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string sweep = (dir / "scale.sweep").string(), r = results.string();
    freopen("/dev/null", "w", stderr);
    execl((dir / "ponderalis-sweep").c_str(), "ponderalis-sweep", sweep.c_str(), "--jobs", "2",
          "--results", r.c_str(), nullptr);
    _exit(127);
  }
  const std::string proc = "/proc/" + std::to_string(pid);
  siginfo_t info{};
  for (;;) {
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) run.peakMb = std::max(run.peakMb, std::atof(line.c_str() + 6) / 1024);
    info = {};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      break;
    usleep(20000);
  }
  // Ended but not yet reaped: its own times are still in /proc (fields 14 and 15, in ticks).
  std::ifstream stat(proc + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::atof(field.c_str());
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
  run.cpuPerCase = ticks / static_cast<double>(sysconf(_SC_CLK_TCK)) / static_cast<double>(cases);
  long long files = 0;
  for (const auto& e : fs::recursive_directory_iterator(results)) files += e.is_regular_file() ? 1 : 0;
  run.filesPerCase = static_cast<double>(files) / static_cast<double>(cases);
  fs::remove_all(results);
  return run;
}

void BM_SweepScale(benchmark::State& state) {
  char tmpl[] = "/tmp/pond-bench-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  TaonFileRecord rec;
  FillTaonRecord(testing::DenseSystem(5, 3), rec);
  WriteTaonFile((dir / "dense.tnf").string(), rec);
  fs::copy_file(PONDERALIS_SWEEP_EXE, dir / "ponderalis-sweep");
  fs::copy_file("/bin/true", dir / "ponderalis-run");
  const long long small = state.range(0), large = state.range(1);
  ScaleRun a, b;
  for (auto _ : state) {
    a = RunScale(dir, small);
    b = RunScale(dir, large);
    if (a.cpuPerCase < 0 || b.cpuPerCase < 0) {
      state.SkipWithError("the sweep failed");
      break;
    }
  }
  fs::remove_all(dir);
  state.counters["cpu_ms_per_case_small"] = a.cpuPerCase * 1e3;
  state.counters["cpu_ms_per_case_large"] = b.cpuPerCase * 1e3;
  state.counters["peak_mb_small"] = a.peakMb;
  state.counters["peak_mb_large"] = b.peakMb;
  state.counters["peak_large_vs_small"] = a.peakMb > 0 ? b.peakMb / a.peakMb : 0;
  state.counters["files_per_case"] = b.filesPerCase;
}

BENCHMARK(BM_SweepScale)->Name("SweepScale/10000_vs_100000")->Args({10000, 100000})->Iterations(1)
    ->Unit(benchmark::kSecond);
// The same in a tenth of the time, for a quick look.
BENCHMARK(BM_SweepScale)->Name("SweepScale/1000_vs_10000")->Args({1000, 10000})->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
