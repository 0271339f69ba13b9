#include "sweep/sweep.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cli/count_option.h"
#include "h5/child_read.h"
#include "model/cores.h"
#include "storage/atomic_file.h"
#include "storage/taon_file.h"
#include "sweep/sweep_run.h"

namespace pond {

namespace {

namespace fs = std::filesystem;

constexpr const char* Hint = "Try 'ponderalis-sweep --help'.\n";

}  // namespace

// The runner's command line for a case: every setting given explicitly, so that a change of the
// runner's defaults cannot change a sweep.
std::vector<std::string> Sweep::RunnerArgs(const SweepCase& c, const std::string& input,
                                           const std::string& dir, int jobs,
                                           const std::optional<Continuation>& from) const {
  // The case's settings, with the files, numbering and threads of this run of it.
  RunValues run = c;
  run.input = input;
  run.steps = c.steps - (from ? from->step : 0);
  run.output = dir + "/output.tnf";
  // With --h5 the per-taon CSV is written only when it is to be kept.
  if (!o_.h5 || (o_.keep & KeepCsv)) run.csv = dir + "/taons.csv";
  run.readout = dir + "/readout.csv";
  run.status = dir + "/status.txt";
  if (from) {
    run.firstStep = from->step;
    run.append = true;
  }
  run.every = c.Every();
  // Cases running side by side already fill the cores; a second step thread each only contends.
  if (jobs > 1) run.threads = 1;
  std::vector<std::string> args = RunnerArguments(run);
  // A case with a video runs the renderer, which takes the runner's options and adds the video.
  if (c.video) args.insert(args.end(), {"-o", dir + "/video.mp4"});
  args.insert(args.begin(),
              c.video ? (fs::path(runner_).parent_path() / "ponderalis-render").string() : runner_);
  return args;
}

std::string Sweep::SweptHeader() const {
  std::string h = "case,";
  // The readout setting's column beside the readout's own one.
  for (const std::string& name : plan_.swept) h += CsvField(name == "readout" ? "readout kind" : name) + ",";
  return h;
}

std::string Sweep::SweptFields(const SweepCase& c) const {
  std::string f;
  for (const std::string& name : plan_.swept) f += CsvField(c.Setting(name)) + ",";
  return f;
}

// cases.txt, one line at a time: the case, its swept settings, then every setting.
template <typename Line>
void Sweep::ForEachCaseLine(Line&& line) const {
  line(SweptHeader() + "settings\n");
  for (std::size_t i = 0; i < Count(); ++i) {
    const SweepCase c = Case(i);
    line(std::to_string(i + 1) + "," + SweptFields(c) + CsvField(c.Describe()) + "\n");
  }
}

// The results folder with cases.txt; a folder that already holds a sweep must hold this one.
int Sweep::PrepareFolder(bool fresh) {
  std::error_code ec;
  fs::create_directories(results_, ec);
  if (ec) return Fail(2, "Cannot create \"" + results_ + "\": " + ec.message());
  const std::string listPath = results_ + "/cases.txt";
  std::ifstream old(listPath, std::ios::binary);
  if (old) {
    bool same = true;
    std::string have;
    ForEachCaseLine([&](const std::string& want) {
      if (!same) return;
      have.resize(want.size());
      same = old.read(have.data(), static_cast<std::streamsize>(want.size())) && have == want;
    });
    same = same && old.peek() == std::char_traits<char>::eof();
    if (!same)
      return Fail(1, results_ + " holds the results of other cases (see its cases.txt): "
                     "the sweep file changed since; use another --results folder");
    if (fresh)
      return Fail(1, results_ + " already holds results of this sweep: --resume runs what is "
                     "missing, or remove the folder to start again");
    return 0;
  }
  try {
    FileWriter list(listPath);
    ForEachCaseLine([&](const std::string& line) { list.Write(line); });
    list.Commit();
  } catch (const FileError& e) {
    return Fail(2, e.what());
  }
  return 0;
}

void Sweep::WriteResult(std::size_t i, const RunStatus& status) {
  try {
    WriteRunStatus(StatusPath(i), status);
  } catch (const FileError& e) {
    std::fprintf(err_, "ponderalis-sweep: %s\n", e.what());
  }
}

// A case that did not end goes on from the state its runner last wrote: the state at an
// interruption, or the last checkpoint. The status file's hashes tell which step OUTPUT holds;
// a status without them only vouches for an OUTPUT written before it.
std::optional<Continuation> Sweep::ContinueFrom(std::size_t i, const SweepCase& c) const {
  const std::string status = StatusPath(i), output = CaseDir(i) + "/output.tnf";
  const std::optional<RunStatus> st = ReadRunStatus(status);
  if (!st || !fs::exists(output)) return std::nullopt;
  Continuation from;
  from.file = output;
  if (!st->outputHash.empty() || !st->pendingHash.empty()) {  // the state OUTPUT holds, whenever killed
    TaonFileRecord record;
    try {
      ReadTaonFile(output, record);
    } catch (const FileError&) {
      return std::nullopt;
    }
    const std::optional<long long> step = StepOfState(*st, record);
    if (!step || st->state == RunStatus::State::Fault || *step <= 0 || *step >= c.steps)
      return std::nullopt;
    from.step = *step;
    return from;
  }
  if (st->output.empty() || Newer(output, status)) return std::nullopt;
  if (st->state == RunStatus::State::Interrupted && st->exit && (*st->exit == 130 || *st->exit == 143))
    from.step = st->step;
  else if (st->checkpointStep)
    from.step = *st->checkpointStep;
  else
    return std::nullopt;
  if (from.step <= 0 || from.step >= c.steps) return std::nullopt;
  return from;
}

// Case i's runner has ended with `status`. A runner that ended without its own result (killed,
// or unable to start) gets one here. The log is kept when the case failed or the runner printed
// more than its summary and checkpoints, or with --logs.
void Sweep::Finish(std::size_t i, int status) {
  const std::string dir = CaseDir(i), statusPath = StatusPath(i), log = dir + "/log.txt";
  std::optional<RunStatus> st = ReadRunStatus(statusPath);
  const int exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // A runner that ended 0 or 3 wrote its status; with --h5 a --collect running meanwhile may have
  // gathered the case and cleared its folder already.
  const bool gathered = o_.h5 && !st && WIFEXITED(status) && (exit == 0 || exit == 3);
  if ((!st || !st->exit || WIFSIGNALED(status)) && !gathered) {
    RunStatus r = st.value_or(RunStatus{});
    // A state written after the last status is of a step nobody knows (unless the status keeps
    // its hash): not one to go on from.
    if (r.outputHash.empty() && r.pendingHash.empty() && Newer(dir + "/output.tnf", statusPath)) {
      r.checkpointStep.reset();
      r.output.clear();
    }
    r.state = WIFSIGNALED(status) ? RunStatus::State::Interrupted : RunStatus::State::Refused;
    r.exit = exit;
    if (WIFSIGNALED(status)) {
      r.fault = KilledBy(WTERMSIG(status));
    } else {  // what the runner said last
      bool ok = false;
      std::istringstream text(ReadAll(log, ok));
      for (std::string line; std::getline(text, line);)
        if (!line.empty()) r.fault = line;
    }
    WriteResult(i, r);
  }
  Tidy(i, exit);
  if (gathered) ::rmdir(dir.c_str());  // when nothing is left
}

// What a case that ended `exit` no longer needs: the state a finished case went on from, and a
// log of a case that ended 0 saying no more than its summary and checkpoints (unless --logs).
// Also for a case whose runner ended while the sweep was killed, found by --resume or gathering.
void Sweep::Tidy(std::size_t i, int exit) const {
  const std::string dir = CaseDir(i), log = dir + "/log.txt";
  if (exit == 0 || exit == 3) ::unlink((dir + "/checkpoint.tnf").c_str());
  if (exit != 0 || o_.logs) return;
  bool ok = false;
  std::istringstream text(ReadAll(log, ok));
  int said = 0;
  for (std::string line; std::getline(text, line);)
    said += line.rfind("checkpoint: step ", 0) == 0 ? 0 : 1;
  if (ok && said <= 1) ::unlink(log.c_str());
}

// The cases from..to-1 that will run; when resuming, those without a final result.
CasesToRun Sweep::Unfinished(std::size_t from, std::size_t to, bool skipFinished) {
  CasesToRun t{from, to, skipFinished, to - from};
  if (!skipFinished) return t;
  t.count = 0;
  for (std::size_t i = from; i < to && !signals_.Stop(); ++i) {
    const CaseResult r = ReadResult(i);
    if (r.Final() && r.inFolder) Tidy(i, r.exit);
    t.count += r.Final() ? 0 : 1;
  }
  return t;
}

int Sweep::Interrupted(std::size_t toGo) {
  std::fprintf(err_, "interrupted: %zu %s to go; --resume runs %s\n", toGo,
               toGo == 1 ? "case" : "cases", toGo == 1 ? "it" : "them");
  return 128 + signals_.Last();
}

int Sweep::Local() {
  if (const int code = PrepareFolder(!o_.resume)) return code;
  signals_.Hold("prepare");
  const CasesToRun todo = Unfinished(0, Count(), o_.resume);
  if (o_.resume && !signals_.Stop())
    std::fprintf(err_, "%zu of %zu cases done; running the other %zu\n", Count() - todo.count,
                 Count(), todo.count);
  if (!signals_.Stop()) RunCases(*this, todo, o_.jobs ? o_.jobs : UsableCores());
  signals_.Hold("table");
  std::size_t missing = 0, failed = 0, unfinished = 0;
  if (const int code = WriteTable(nullptr, missing, failed, unfinished)) return code;
  std::fprintf(err_, "%zu cases: %zu ended 0, %zu otherwise, %zu not run; table in %s/results.csv%s\n",
               Count(), Count() - missing - failed, failed, missing, results_.c_str(),
               o_.h5 ? " and results.h5" : "");
  if (signals_.Stop()) return Interrupted(missing + unfinished);
  return failed == 0 && missing == 0 ? 0 : 3;
}

int Sweep::Task() {
  const std::size_t first = static_cast<std::size_t>((o_.task - 1) * o_.chunk);
  if (first >= Count())
    return Fail(1, "task " + std::to_string(o_.task) + " is beyond the " +
                       std::to_string(Count()) + " cases");
  if (const int code = PrepareFolder(false)) return code;
  const std::size_t last = std::min(first + static_cast<std::size_t>(o_.chunk), Count());
  int jobs = o_.jobs;
  if (!jobs) {
    const char* cpus = std::getenv("SLURM_CPUS_PER_TASK");
    const CountOption n = ParseCountOption("", cpus ? cpus : "", 1, MaxJobs);
    jobs = n.ok() ? static_cast<int>(n.value) : 1;
  }
  if (!signals_.Stop()) RunCases(*this, Unfinished(first, last, o_.resume), jobs);
  if (signals_.Stop()) return 128 + signals_.Last();
  for (std::size_t i = first; i < last; ++i)
    if (ReadResult(i).exit != 0) return 3;
  return 0;
}

// Every input must be readable before anything runs; each is opened once.
int Sweep::CheckInputs() {
  std::set<std::string> checked;
  int code = 0;
  const auto check = [&](const std::string& input, int line) {
    if (!checked.insert(input).second) return;
    try {
      TaonFileRecord record;
      ReadTaonFile(input, record);
    } catch (const FileError& e) {
      std::fprintf(err_, "ponderalis-sweep: line %d: %s\n", line, e.what());
      code = 2;
    }
  };
  // The inputs a line can give are its own input values, or the defaults' one.
  for (const SweepLine& l : plan_.lines) {
    const auto own = std::find_if(l.settings.begin(), l.settings.end(),
                                  [](const SweepSetting& s) { return s.name == "input"; });
    const long long n = own == l.settings.end() ? 1 : own->count;
    for (long long k = 0; k < n; ++k) {
      SweepCase c;
      c.input = own == l.settings.end() ? plan_.Case(l.first).input : "";
      if (own != l.settings.end()) {
        const fs::path p(own->Value(k));
        c.input = (p.is_absolute() ? p : fs::path(plan_.baseDir) / p).lexically_normal().string();
      }
      check(c.input, l.line);
    }
  }
  return code;
}

int Sweep::Main() {
  // A stop signal ends a read of results.h5 at once (the reading child is killed).
  h5::SetReadStop([this] { return signals_.Stop() != 0; });
  struct Unset {
    ~Unset() { h5::SetReadStop({}); }
  } unset;
  std::error_code ec;
  file_ = fs::absolute(o_.file, ec).lexically_normal().string();
  bool ok = false;
  const std::string text = ReadAll(file_, ok);
  if (!ok) return Fail(2, SystemErrorText("Cannot open", o_.file, errno ? errno : ENOENT));
  plan_ = ParseSweep(text, fs::path(file_).parent_path().string());
  for (const std::string& e : plan_.errors) std::fprintf(err_, "ponderalis-sweep: %s\n", e.c_str());
  if (!plan_.errors.empty()) return 1;
  if (const int code = CheckInputs()) return code;

  std::string results = o_.results;
  if (results.empty()) {
    std::string stem = fs::path(file_).filename().string();
    if (stem.size() > 6 && stem.substr(stem.size() - 6) == ".sweep") stem.resize(stem.size() - 6);
    results = stem + "-results";
  }
  results_ = fs::absolute(results, ec).lexically_normal().string();
  while (results_.size() > 1 && results_.back() == '/') results_.pop_back();
  self_ = SelfPath();
  runner_ = (fs::path(self_).parent_path() / "ponderalis-run").string();
  if (o_.mode != SweepMode::Collect && o_.mode != SweepMode::Slurm && ::access(runner_.c_str(), X_OK) != 0)
    return Fail(2, "cannot find ponderalis-run beside this program (" + runner_ + ")");

  // Finished cases may live in results.h5 alone: a run that did not keep it would lose them.
  if (fs::exists(H5Path())) {
    if (!o_.h5)
      return Fail(1, results_ + " keeps finished cases in results.h5: give --h5 (and --keep as before)");
    try {
      kept_ = ResultsFileReader(H5Path()).Table();
      // Written whole for this sweep's cases: any other count is another sweep's file or a
      // damaged one, and rewriting it would lose what it holds.
      if (kept_.size() != Count())
        return Fail(2, "Cannot read \"" + H5Path() + "\": it holds " + std::to_string(kept_.size()) +
                           " cases, the sweep has " + std::to_string(Count()) + "; nothing is rewritten");
    } catch (const FileError& e) {
      return Fail(2, e.what());
    } catch (const h5::ReadStopped&) {
      return 128 + signals_.Last();
    }
  }

  switch (o_.mode) {
    case SweepMode::Local: return Local();
    case SweepMode::Slurm: return Slurm();
    case SweepMode::Collect: return Collect();
    case SweepMode::Task: return Task();
  }
  return 1;
}

int RunSweep(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  SweepOptions o;
  if (auto problem = ParseSweepOptions(args, o, out)) {
    if (problem->empty()) return 0;
    std::fprintf(err, "ponderalis-sweep: %s\n%s", problem->c_str(), Hint);
    return 1;
  }
  return Sweep(std::move(o), out, err).Main();
}

}  // namespace pond
