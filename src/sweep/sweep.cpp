#include "sweep/sweep.h"

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "model/cores.h"
#include "storage/atomic_file.h"
#include "storage/taon_file.h"
#include "sweep/sweep_file.h"

namespace pond {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* Usage =
    "usage: ponderalis-sweep FILE [--jobs N] [--results DIR] [--resume]\n"
    "       ponderalis-sweep FILE [--results DIR] [--chunk K] [--resume] --slurm [SBATCH OPTIONS]\n"
    "       ponderalis-sweep FILE [--results DIR] --collect\n"
    "       ponderalis-sweep FILE [--results DIR] [--chunk K] [--jobs N] [--resume] --task I\n"
    "\n"
    "Runs every case of a sweep file with ponderalis-run: here, N at a time, or as a Slurm job\n"
    "array. Each case's OUTPUT, CSV, readout and log go to DIR/case-NNNN/, the results table to\n"
    "DIR/results.csv (case,exit,steps_done,fault,readout,output).\n"
    "  --jobs N      cases run at once (default: the number of cores; 1 in a Slurm task\n"
    "                unless the task has more CPUs)\n"
    "  --results DIR results folder (default: FILE's name without .sweep, plus -results,\n"
    "                in the current folder)\n"
    "  --resume      run only the cases that have no result yet (or were interrupted)\n"
    "  --slurm ...   write DIR/slurm.sh, a job array of the cases, and submit it with sbatch;\n"
    "                everything after --slurm goes to sbatch. Prints the job id.\n"
    "  --chunk K     K cases per array task (default 1)\n"
    "  --collect     assemble DIR/results.csv from what the tasks wrote; name the cases\n"
    "                that are missing or failed\n"
    "  --task I      run array task I (cases (I-1)*K+1 to I*K) as Slurm would\n"
    "Exit codes: 0 every case ended 0, 1 usage or sweep file error, 2 file or sbatch error,\n"
    "3 some case ended otherwise, 4 some case has no result (--collect), 130/143 interrupted.\n"
    "The sweep file format: docs/sweep.md.\n";

constexpr const char* TableHeader = "case,exit,steps_done,fault,readout,output\n";

enum class Mode { Local, Slurm, Collect, Task };

struct Options {
  std::string file, results;
  int jobs = 0;  // 0: default
  bool resume = false;
  Mode mode = Mode::Local;
  long long task = 0, chunk = 0;
  std::vector<std::string> sbatch;
};

bool ParsePositive(const char* s, long long& v) {
  if (!s || !*s || std::strspn(s, "0123456789") != std::strlen(s) || std::strlen(s) > 9) return false;
  v = std::atoll(s);
  return v >= 1;
}

// std::nullopt: go on; "": help shown; else the usage problem.
std::optional<std::string> Parse(const std::vector<std::string>& args, Options& o, std::FILE* out) {
  // Everything after --slurm belongs to sbatch.
  std::vector<std::string> own;
  bool slurm = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--slurm" && !slurm) {
      slurm = true;
      o.sbatch.assign(args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    own.push_back(args[i]);
  }
  std::vector<char*> argv;
  static char name[] = "ponderalis-sweep";
  argv.push_back(name);
  for (auto& a : own) argv.push_back(a.data());
  argv.push_back(nullptr);

  enum { Jobs = 'j', Help = 'h', Results = 256, Resume, Collect, Task, Chunk, Version };
  static const option longs[] = {
      {"jobs", required_argument, nullptr, Jobs},       {"results", required_argument, nullptr, Results},
      {"resume", no_argument, nullptr, Resume},         {"collect", no_argument, nullptr, Collect},
      {"task", required_argument, nullptr, Task},       {"chunk", required_argument, nullptr, Chunk},
      {"help", no_argument, nullptr, Help},             {"version", no_argument, nullptr, Version},
      {nullptr, 0, nullptr, 0}};
  optind = 0;  // a fresh scan
  opterr = 0;
  bool collect = false, task = false;
  long long v = 0;
  for (;;) {
    const int c = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), "j:h", longs, nullptr);
    if (c == -1) break;
    switch (c) {
      case Jobs:
        if (!ParsePositive(optarg, v)) return "--jobs needs a count of 1 or more";
        o.jobs = static_cast<int>(v);
        break;
      case Results:
        if (!*optarg) return "--results needs a folder";
        o.results = optarg;
        break;
      case Resume: o.resume = true; break;
      case Collect: collect = true; break;
      case Task:
        if (!ParsePositive(optarg, o.task)) return "--task needs a task number of 1 or more";
        task = true;
        break;
      case Chunk:
        if (!ParsePositive(optarg, o.chunk)) return "--chunk needs a count of 1 or more";
        break;
      case Help:
        std::fputs(Usage, out);
        return std::string();
      case Version:
        std::fputs("ponderalis-sweep 0.1\n", out);
        return std::string();
      default:
        return "unknown option or missing value: " + std::string(argv[optind - 1]);
    }
  }
  for (int i = optind; i < static_cast<int>(argv.size() - 1); ++i) {
    if (!o.file.empty()) return "more than one FILE given";
    o.file = argv[i];
  }
  if (o.file.empty()) return "FILE is missing";
  if (int(slurm) + int(collect) + int(task) > 1) return "--slurm, --collect and --task exclude each other";
  o.mode = slurm ? Mode::Slurm : collect ? Mode::Collect : task ? Mode::Task : Mode::Local;
  if (o.chunk && o.mode != Mode::Slurm && o.mode != Mode::Task) return "--chunk goes with --slurm or --task";
  if (o.resume && o.mode == Mode::Collect) return "--resume does not go with --collect";
  if (o.jobs && (o.mode == Mode::Slurm || o.mode == Mode::Collect))
    return "--jobs goes with a local run or --task";
  if (!o.chunk) o.chunk = 1;
  return std::nullopt;
}

std::string ReadAll(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string SelfPath() {
  std::error_code ec;
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// "1-3,7,9-12" from sorted numbers.
std::string Ranges(const std::vector<long long>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size();) {
    std::size_t j = i;
    while (j + 1 < v.size() && v[j + 1] == v[j] + 1) ++j;
    s += (s.empty() ? "" : ",") + std::to_string(v[i]);
    if (j > i) s += "-" + std::to_string(v[j]);
    i = j + 1;
  }
  return s;
}

// Starts the runner of a case with `in` as its input and `out` as its output and errors, the
// signal mask `mask`, in a process group of its own; the pid, or -1. vfork: the child shares our
// memory until it execs, so starting a case copies no page tables and leaves no copy-on-write
// faults behind. The child only makes system calls.
pid_t StartRunner(char* const* argv, int in, int out, const sigset_t& mask, pid_t parent,
                  const std::string& cannotStart) {
  const pid_t pid = vfork();
  if (pid != 0) return pid;
  // Own process group: a Ctrl+C reaches the runner once, through us. Our death ends it the
  // way a kill does (it writes its state).
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(143);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  execv(argv[0], argv);
  const char* why = strerrordesc_np(errno);  // no locale, no allocation
  if (!why) why = "unknown error";
  (void)!write(2, cannotStart.data(), cannotStart.size());
  (void)!write(2, why, std::strlen(why));
  (void)!write(2, "\n", 1);
  _exit(127);
}

// What a case left behind: one row of the results table.
struct Result {
  bool present = false;
  int exit = 0;
  std::string stepsDone, fault, readout, output;
  std::string Row(std::size_t number) const {
    if (!present) return std::to_string(number) + ",,,,,\n";
    return std::to_string(number) + "," + std::to_string(exit) + "," + stepsDone + "," +
           CsvField(fault) + "," + CsvField(readout) + "," + CsvField(output) + "\n";
  }
  bool Final() const { return present && (exit == 0 || exit == 3); }  // reruns give the same
};

class Sweep {
 public:
  Sweep(Options o, std::FILE* out, std::FILE* err) : o_(std::move(o)), out_(out), err_(err) {}
  int Main();

 private:
  int Fail(int code, const std::string& text) {
    std::fprintf(err_, "ponderalis-sweep: %s\n", text.c_str());
    return code;
  }
  std::string CaseDir(std::size_t i) const {  // i from 0
    std::string n = std::to_string(i + 1);
    const std::size_t width = std::max<std::size_t>(4, std::to_string(cases_.size()).size());
    return results_ + "/case-" + std::string(width - std::min(width, n.size()), '0') + n;
  }
  std::string Relative(const std::string& path) const { return path.substr(results_.size() + 1); }
  std::string CasesText() const;
  int PrepareFolder(bool fresh);
  Result ReadResult(std::size_t i) const;
  void WriteResult(std::size_t i, const Result& r);
  Result Finish(std::size_t i, int status);
  int RunCases(const std::vector<std::size_t>& todo, int jobs);
  int WriteTable(std::vector<std::size_t>* missing, std::vector<std::size_t>* failed);
  int Local();
  int Slurm();
  int Collect();
  int Task();
  std::vector<std::size_t> Unfinished() const {
    std::vector<std::size_t> v;
    for (std::size_t i = 0; i < cases_.size(); ++i)
      if (!ReadResult(i).Final()) v.push_back(i);
    return v;
  }

  Options o_;
  std::FILE* out_;
  std::FILE* err_;
  std::vector<SweepCase> cases_;
  std::string file_, results_, runner_, self_;
};

std::string Sweep::CasesText() const {
  std::string s = "# the cases of " + file_ + ", as ponderalis-sweep reads them\n";
  for (std::size_t i = 0; i < cases_.size(); ++i)
    s += std::to_string(i + 1) + ": " + cases_[i].Describe() + "\n";
  return s;
}

// The results folder with cases.txt; a folder that already holds a sweep must hold this one.
int Sweep::PrepareFolder(bool fresh) {
  std::error_code ec;
  fs::create_directories(results_, ec);
  if (ec) return Fail(2, "Cannot create \"" + results_ + "\": " + ec.message());
  const std::string listPath = results_ + "/cases.txt";
  bool exists = false;
  const std::string old = ReadAll(listPath, exists);
  const std::string now = CasesText();
  const auto body = [](const std::string& t) { return t.substr(std::min(t.size(), t.find('\n') + 1)); };
  if (exists) {
    if (body(old) != body(now))
      return Fail(1, results_ + " holds the results of other cases (see its cases.txt): "
                     "the sweep file changed since; use another --results folder");
    if (fresh)
      return Fail(1, results_ + " already holds results of this sweep: --resume runs what is "
                     "missing, or remove the folder to start again");
    return 0;
  }
  try {
    WriteFileAtomically(listPath, now);
  } catch (const FileError& e) {
    return Fail(2, e.what());
  }
  return 0;
}

Result Sweep::ReadResult(std::size_t i) const {
  Result r;
  bool ok = false;
  const std::string text = ReadAll(CaseDir(i) + "/result.txt", ok);
  if (!ok) return r;
  // Lines "key=value": exit, steps_done, fault, readout, output.
  std::map<std::string, std::string> kv;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  if (!kv.count("exit")) return r;
  r.present = true;
  r.exit = std::atoi(kv["exit"].c_str());
  r.stepsDone = kv["steps_done"];
  r.fault = kv["fault"];
  r.readout = kv["readout"];
  r.output = kv["output"];
  return r;
}

void Sweep::WriteResult(std::size_t i, const Result& r) {
  const std::string text = "exit=" + std::to_string(r.exit) + "\nsteps_done=" + r.stepsDone +
                           "\nfault=" + r.fault + "\nreadout=" + r.readout +
                           "\noutput=" + r.output + "\n";
  try {
    WriteFileAtomically(CaseDir(i) + "/result.txt", text);
  } catch (const FileError& e) {
    std::fprintf(err_, "ponderalis-sweep: %s\n", e.what());
  }
}

// The result of case i from the runner's exit status, its log and its readout file.
Result Sweep::Finish(std::size_t i, int status) {
  const SweepCase& c = cases_[i];
  const std::string dir = CaseDir(i);
  Result r;
  r.present = true;
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  bool ok = false;
  std::istringstream log(ReadAll(dir + "/log.txt", ok));
  std::string lastError;
  for (std::string line; std::getline(log, line);) {
    long long s = 0;
    char text[512] = {};
    if (std::sscanf(line.c_str(), "step %lld: %511[^\n]", &s, text) == 2) {
      r.stepsDone = std::to_string(s - 1);
      r.fault = text;
    } else if (std::sscanf(line.c_str(), "interrupted after step %lld", &s) == 1) {
      r.stepsDone = std::to_string(s);
    } else if (line.rfind("ponderalis-run: ", 0) == 0) {
      lastError = line.substr(16);
    } else if (std::sscanf(line.c_str(), "%lld steps, law", &s) == 1) {
      // The summary names the final readout: "..., cm_distance X[, written to F]".
      for (const char* name : {", cm_distance ", ", cm_speed "}) {
        const std::size_t at = line.find(name);
        if (at == std::string::npos) continue;
        const std::size_t from = at + std::strlen(name);
        r.readout = line.substr(from, line.find(", ", from) - from);
      }
    }
  }
  if (r.exit == 0) r.stepsDone = std::to_string(c.steps);
  if (r.exit != 0 && r.exit != 3) r.fault = r.exit == 130 || r.exit == 143 ? "interrupted" : lastError;
  // Without a summary (a fault): the readout file's last row, when it is the last step done.
  if (r.readout.empty()) {
    std::ifstream readout(dir + "/readout.csv");
    std::string line, last;
    while (std::getline(readout, line))
      if (!line.empty()) last = line;
    const std::size_t comma = last.find(',');
    if (comma != std::string::npos && last.substr(0, comma) == r.stepsDone)
      r.readout = last.substr(last.rfind(',') + 1);
  }
  if (fs::exists(dir + "/output.tnf")) r.output = Relative(dir + "/output.tnf");
  return r;
}

// Runs the cases, `jobs` at a time. SIGINT and SIGTERM stop starting cases and go on to the
// running ones, which write their state and end; returns that signal, or 0.
int Sweep::RunCases(const std::vector<std::size_t>& todo, int jobs) {
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigprocmask(SIG_BLOCK, &set, &old);
  const pid_t self = getpid();
  const bool bar = isatty(fileno(err_)) != 0;

  std::map<pid_t, std::size_t> running;
  std::size_t next = 0, done = 0, failed = 0;
  int stop = 0;
  const auto start = Clock::now();
  auto lastDraw = start - std::chrono::seconds(1);
  const auto draw = [&](bool force) {
    if (!bar) return;
    const auto now = Clock::now();
    if (!force && now - lastDraw < std::chrono::milliseconds(200)) return;
    lastDraw = now;
    const int width = 30;
    const int filled = static_cast<int>(width * done / std::max<std::size_t>(1, todo.size()));
    std::string left;
    if (done > 0 && done < todo.size()) {
      const double secs = std::chrono::duration<double>(now - start).count() / done *
                          static_cast<double>(todo.size() - done);
      const long long s = static_cast<long long>(secs + 0.5);
      char buf[64];
      std::snprintf(buf, sizeof buf, ", %lld:%02lld:%02lld left", s / 3600, s / 60 % 60, s % 60);
      left = buf;
    }
    std::fprintf(err_, "\r[%.*s%*s] %zu/%zu cases, %zu running, %zu failed%s%s\x1b[K", filled,
                 "==============================", width - filled, "", done, todo.size(),
                 running.size(), failed, left.c_str(), stop ? ", stopping" : "");
    std::fflush(err_);
  };

  // A case's folder and input, made while other cases run, so that a core left free by a case
  // that ended gets the next one at once. False: the case could not be set up (its result is
  // written).
  std::map<std::size_t, std::string> prepared;
  const auto prepare = [&](std::size_t i) -> bool {
    if (prepared.count(i)) return true;
    const SweepCase& c = cases_[i];
    const std::string dir = CaseDir(i);
    // A case starts from an empty folder: nothing of an earlier, broken-off attempt stays.
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!ec) fs::create_directories(dir, ec);
    std::string input = c.input;
    try {
      if (ec) throw FileError("Cannot create \"" + dir + "\": " + ec.message());
      if (!c.changes.empty()) {
        TaonFileRecord record;
        ReadTaonFile(c.input, record);
        TaonSystem sys;
        sys.TaonCount = MaxTaons;
        ApplyTaonRecord(record, sys);
        c.Apply(sys);
        FillTaonRecord(sys, record);
        input = dir + "/input.tnf";
        // Made anew whenever the case starts: written plainly, without the sync that costs
        // the sweep's process more than the rest of starting a case.
        WriteNewFile(input, std::string_view(reinterpret_cast<const char*>(record.bytes.data()),
                                             record.bytes.size()));
      }
    } catch (const FileError& e) {
      Result r;
      r.present = true;
      r.exit = 2;
      r.fault = e.what();
      WriteResult(i, r);
      ++done;
      ++failed;
      return false;
    }
    prepared[i] = input;
    return true;
  };

  const auto launch = [&](std::size_t i) {
    if (!prepare(i)) return;
    const SweepCase& c = cases_[i];
    const std::string dir = CaseDir(i);
    const std::string input = prepared[i];
    prepared.erase(i);
    std::vector<std::string> args = {runner_, input, "--steps", std::to_string(c.steps)};
    if (c.controls.law != Law::PE) {
      args.push_back("--law");
      args.push_back(c.controls.law == Law::E ? "e" : "pes");
    }
    if (c.controls.cool) args.push_back("--cool");
    if (!c.controls.blockade) args.push_back("--no-blockade");
    if (c.velocities) args.push_back("--velocities");
    for (const char* a : {"--out", "output.tnf", "--csv", "taons.csv", "--readout", "readout.csv"}) {
      args.push_back(a[0] == '-' ? std::string(a) : dir + "/" + a);
    }
    args.push_back("--every");
    args.push_back(std::to_string(c.Every()));
    // Cases running side by side already fill the cores; a second step thread each only contends.
    if (jobs > 1) {
      args.push_back("--threads");
      args.push_back("1");
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Made before the fork: the child only calls the system.
    const std::string cannotStart = "ponderalis-run: cannot start " + args[0] + ": ";

    const int log = ::open((dir + "/log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = log < 0 ? -1 : StartRunner(argv.data(), null, log, old, self, cannotStart);
    const int err = errno;
    if (log >= 0) ::close(log);
    if (null >= 0) ::close(null);
    if (pid < 0) {
      Result r;
      r.present = true;
      r.exit = 2;
      r.fault = log < 0 ? SystemErrorText("Cannot create", dir + "/log.txt", err)
                        : std::string("cannot start a process: ") + std::strerror(err);
      WriteResult(i, r);
      ++done;
      ++failed;
      return;
    }
    setpgid(pid, pid);
    running[pid] = i;
  };

  // Cases that ended, with their status: their results are written after the free cores have
  // their next cases.
  std::vector<std::pair<std::size_t, int>> ended;
  for (;;) {
    while (!stop && running.size() < static_cast<std::size_t>(jobs) && next < todo.size())
      launch(todo[next++]);
    for (const auto& [i, status] : ended) {
      const Result r = Finish(i, status);
      WriteResult(i, r);
      ++done;
      if (r.exit != 0) ++failed;
    }
    ended.clear();
    draw(false);
    if (running.empty()) break;
    if (!stop && next < todo.size() && prepare(todo[next]) == false) ++next;
    timespec wait{0, 200 * 1000 * 1000};
    const int sig = sigtimedwait(&set, nullptr, &wait);
    if (sig == SIGINT || sig == SIGTERM) {
      if (!stop) stop = sig;
      for (const auto& [pid, i] : running) kill(pid, sig);  // a second one ends them at once
      draw(true);
    }
    int status = 0;
    for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
      const auto it = running.find(pid);
      if (it == running.end()) continue;
      ended.emplace_back(it->second, status);
      running.erase(it);
    }
  }
  draw(true);
  if (bar) std::fputs("\r\x1b[K", err_);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return stop;
}

// DIR/results.csv from every case's result; the cases without one and the failed ones.
int Sweep::WriteTable(std::vector<std::size_t>* missing, std::vector<std::size_t>* failed) {
  std::string table = TableHeader;
  for (std::size_t i = 0; i < cases_.size(); ++i) {
    const Result r = ReadResult(i);
    table += r.Row(i + 1);
    if (!r.present) missing->push_back(i);
    else if (r.exit != 0) failed->push_back(i);
  }
  try {
    WriteFileAtomically(results_ + "/results.csv", table);
  } catch (const FileError& e) {
    return Fail(2, e.what());
  }
  return 0;
}

int Sweep::Local() {
  if (const int code = PrepareFolder(!o_.resume)) return code;
  const std::vector<std::size_t> todo = Unfinished();
  if (o_.resume)
    std::fprintf(err_, "%zu of %zu cases done; running the other %zu\n",
                 cases_.size() - todo.size(), cases_.size(), todo.size());
  const int jobs = o_.jobs ? o_.jobs : UsableCores();
  const int stop = RunCases(todo, jobs);
  std::vector<std::size_t> missing, failed;
  if (const int code = WriteTable(&missing, &failed)) return code;
  std::size_t unfinished = 0;
  for (std::size_t i : failed) unfinished += ReadResult(i).Final() ? 0 : 1;
  std::fprintf(err_, "%zu cases: %zu ended 0, %zu otherwise, %zu not run; table in %s/results.csv\n",
               cases_.size(), cases_.size() - missing.size() - failed.size(), failed.size(),
               missing.size(), results_.c_str());
  if (stop) {
    std::fprintf(err_, "interrupted: %zu cases to go; --resume runs them\n", missing.size() + unfinished);
    return 128 + stop;
  }
  return failed.empty() && missing.empty() ? 0 : 3;
}

int Sweep::Task() {
  const long long first = (o_.task - 1) * o_.chunk;
  if (first >= static_cast<long long>(cases_.size()))
    return Fail(1, "task " + std::to_string(o_.task) + " is beyond the " +
                       std::to_string(cases_.size()) + " cases");
  if (const int code = PrepareFolder(false)) return code;
  std::vector<std::size_t> todo;
  for (long long i = first; i < std::min<long long>(first + o_.chunk, cases_.size()); ++i)
    if (!o_.resume || !ReadResult(static_cast<std::size_t>(i)).Final())
      todo.push_back(static_cast<std::size_t>(i));
  int jobs = o_.jobs;
  if (!jobs) {
    const char* cpus = std::getenv("SLURM_CPUS_PER_TASK");
    long long v = 0;
    jobs = ParsePositive(cpus, v) ? static_cast<int>(v) : 1;
  }
  const int stop = RunCases(todo, jobs);
  if (stop) return 128 + stop;
  for (std::size_t i : todo)
    if (ReadResult(i).exit != 0) return 3;
  return 0;
}

int Sweep::Collect() {
  bool exists = false;
  ReadAll(results_ + "/cases.txt", exists);
  if (!exists) return Fail(2, results_ + " holds no sweep (no cases.txt)");
  if (const int code = PrepareFolder(false)) return code;
  std::vector<std::size_t> missing, failed;
  if (const int code = WriteTable(&missing, &failed)) return code;
  const auto numbers = [](const std::vector<std::size_t>& v) {
    std::vector<long long> n;
    for (std::size_t i : v) n.push_back(static_cast<long long>(i) + 1);
    return Ranges(n);
  };
  if (!missing.empty())
    std::fprintf(err_, "missing: %zu cases: %s\n", missing.size(), numbers(missing).c_str());
  for (std::size_t i : failed) {
    const Result r = ReadResult(i);
    std::fprintf(err_, "failed: case %zu, exit %d%s%s\n", i + 1, r.exit,
                 r.fault.empty() ? "" : ": ", r.fault.c_str());
  }
  std::fprintf(err_, "%zu cases: %zu ended 0, %zu otherwise, %zu missing; table in %s/results.csv\n",
               cases_.size(), cases_.size() - missing.size() - failed.size(), failed.size(),
               missing.size(), results_.c_str());
  return !missing.empty() ? 4 : failed.empty() ? 0 : 3;
}

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int Sweep::Slurm() {
  if (const int code = PrepareFolder(!o_.resume)) return code;
  std::vector<long long> tasks;
  const long long count = (static_cast<long long>(cases_.size()) + o_.chunk - 1) / o_.chunk;
  const std::vector<std::size_t> todo = o_.resume ? Unfinished() : std::vector<std::size_t>{};
  if (o_.resume) {
    std::set<long long> t;
    for (std::size_t i : todo) t.insert(static_cast<long long>(i) / o_.chunk + 1);
    tasks.assign(t.begin(), t.end());
    if (tasks.empty()) {
      std::fprintf(err_, "every case has its result; nothing to submit\n");
      return 0;
    }
  } else {
    for (long long t = 1; t <= count; ++t) tasks.push_back(t);
  }
  std::error_code ec;
  fs::create_directories(results_ + "/slurm", ec);
  const std::string stem = fs::path(file_).stem().string();
  std::string script = "#!/bin/sh\n";
  script += "#SBATCH --job-name=" + stem + "\n";
  script += "#SBATCH --array=" + Ranges(tasks) + "\n";
  script += "#SBATCH --output=" + results_ + "/slurm/task-%a.out\n";
  script += "# Array task I runs cases (I-1)*" + std::to_string(o_.chunk) + "+1 to I*" +
            std::to_string(o_.chunk) + " of the sweep.\n";
  script += "exec " + ShellQuote(self_) + " " + ShellQuote(file_) + " --results " +
            ShellQuote(results_) + " --chunk " + std::to_string(o_.chunk) +
            (o_.resume ? " --resume" : "") +
            " --jobs \"${SLURM_CPUS_PER_TASK:-1}\" --task \"$SLURM_ARRAY_TASK_ID\"\n";
  const std::string scriptPath = results_ + "/slurm.sh";
  try {
    WriteFileAtomically(scriptPath, script);
  } catch (const FileError& e) {
    return Fail(2, e.what());
  }
  ::chmod(scriptPath.c_str(), 0755);

  std::vector<std::string> args = {"sbatch", "--parsable"};
  args.insert(args.end(), o_.sbatch.begin(), o_.sbatch.end());
  args.push_back(scriptPath);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipefd[2];
  if (pipe(pipefd) != 0) return Fail(2, std::string("cannot run sbatch: ") + std::strerror(errno));
  std::fflush(err_);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    execvp("sbatch", argv.data());
    const std::string msg = std::string("ponderalis-sweep: cannot run sbatch: ") + std::strerror(errno) + "\n";
    (void)!write(2, msg.data(), msg.size());
    _exit(127);
  }
  ::close(pipefd[1]);
  std::string reply;
  char buf[256];
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipefd[0]);
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Fail(2, "sbatch failed; the script is " + scriptPath +
                       " (clusters limit array sizes: --chunk K puts K cases in each task)");
  }
  const std::string id = reply.substr(0, reply.find_first_of(";\n"));
  std::fprintf(out_, "%s\n", id.c_str());
  std::fprintf(err_, "submitted job %s: %zu cases in %zu array tasks; then: ponderalis-sweep %s --results %s --collect\n",
               id.c_str(), o_.resume ? todo.size() : cases_.size(), tasks.size(), file_.c_str(),
               results_.c_str());
  return 0;
}

int Sweep::Main() {
  std::error_code ec;
  file_ = fs::absolute(o_.file, ec).lexically_normal().string();
  bool ok = false;
  const std::string text = ReadAll(file_, ok);
  if (!ok) return Fail(2, SystemErrorText("Cannot open", o_.file, errno ? errno : ENOENT));
  SweepParse parsed = ParseSweep(text, fs::path(file_).parent_path().string());
  for (const std::string& e : parsed.errors) std::fprintf(err_, "ponderalis-sweep: %s\n", e.c_str());
  if (!parsed.errors.empty()) return 1;
  cases_ = std::move(parsed.cases);

  // Every input must be readable before anything runs.
  std::set<std::string> checked;
  int code = 0;
  for (const SweepCase& c : cases_) {
    if (!checked.insert(c.input).second) continue;
    try {
      TaonFileRecord record;
      ReadTaonFile(c.input, record);
    } catch (const FileError& e) {
      std::fprintf(err_, "ponderalis-sweep: line %d: %s\n", c.line, e.what());
      code = 2;
    }
  }
  if (code) return code;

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
  if (o_.mode != Mode::Collect && o_.mode != Mode::Slurm && ::access(runner_.c_str(), X_OK) != 0)
    return Fail(2, "cannot find ponderalis-run beside this program (" + runner_ + ")");

  switch (o_.mode) {
    case Mode::Local: return Local();
    case Mode::Slurm: return Slurm();
    case Mode::Collect: return Collect();
    case Mode::Task: return Task();
  }
  return 1;
}

}  // namespace

int RunSweep(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Options o;
  if (auto problem = Parse(args, o, out)) {
    if (problem->empty()) return 0;
    std::fprintf(err, "ponderalis-sweep: %s\n%s", problem->c_str(), Usage);
    return 1;
  }
  return Sweep(std::move(o), out, err).Main();
}

}  // namespace pond
