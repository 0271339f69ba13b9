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
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "cli/count_option.h"
#include "cli/progress_bar.h"
#include "cli/run_status.h"
#include "h5/results_file.h"
#include "model/cores.h"
#include "storage/atomic_file.h"
#include "storage/taon_file.h"
#include "sweep/sweep_file.h"
#include "text/number_text.h"

namespace pond {

namespace {

namespace fs = std::filesystem;

constexpr const char* Usage =
    "usage: ponderalis-sweep FILE [--jobs N] [--results DIR] [--resume] [--h5 [--keep WHAT]]\n"
    "       ponderalis-sweep FILE [--results DIR] [--chunk K] [--resume] [--h5 [--keep WHAT]]\n"
    "                        --slurm [SBATCH OPTIONS]\n"
    "       ponderalis-sweep FILE [--results DIR] [--h5 [--keep WHAT]] --collect\n"
    "       ponderalis-sweep FILE [--results DIR] [--chunk K] [--jobs N] [--resume]\n"
    "                        [--h5 [--keep WHAT]] --task I\n"
    "\n"
    "Runs every case of a sweep file with ponderalis-run: here, N at a time, or as a Slurm job\n"
    "array. Each case's OUTPUT, CSV, readout and log go to DIR/case-NNNN/, the results table to\n"
    "DIR/results.csv (case, one column per swept setting, exit,steps_done,fault,readout,\n"
    "output).\n"
    "  --h5          also gather the whole sweep into DIR/results.h5 (the table, each case's\n"
    "                final state and readout series); a finished case's folder then keeps\n"
    "                only what --keep names, and its log when the log is kept\n"
    "  --keep WHAT with --h5, the case files kept: a comma-separated list of output,\n"
    "                csv (taons.csv, else not written), readout, input; default none\n"
    "  --jobs N      cases run at once (default: the number of cores; 1 in a Slurm task\n"
    "                unless the task has more CPUs)\n"
    "  --logs        keep every case's log.txt (by default only the logs of cases that\n"
    "                failed or printed more than their summary)\n"
    "  --results DIR results folder (default: FILE's name without .sweep, plus -results,\n"
    "                in the current folder)\n"
    "  --resume      run only the cases that have no result yet (or were interrupted)\n"
    "  --slurm ...   write DIR/slurm.sh, a job array of the cases, and submit it with sbatch;\n"
    "                everything after --slurm goes to sbatch. Prints the job id.\n"
    "  --chunk K     K cases per array task (default 1)\n"
    "  --collect     assemble DIR/results.csv from what the tasks wrote; name the cases\n"
    "                that are missing or failed\n"
    "  --task I      run array task I (cases (I-1)*K+1 to I*K) as Slurm would\n"
    "  -h, --help    this text;  --version  the version\n"
    "Exit codes: 0 every case ended 0, 1 usage or sweep file error, 2 file or sbatch error,\n"
    "3 some case ended otherwise, 4 some case has no result (--collect), 130/143 interrupted.\n"
    "The sweep file format: ";

constexpr const char* Hint = "Try 'ponderalis-sweep --help'.\n";

// Where the format's document is for this copy of the program: installed beside it
// (<prefix>/share/doc/ponderalis), or in the sources it was built from.
std::string FormatDocument() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed = self.parent_path().parent_path() / "share/doc/ponderalis/sweep.md";
    if (fs::exists(installed, ec)) return installed.lexically_normal().string();
  }
  const fs::path sources = fs::path(PONDERALIS_SOURCE_DIR) / "docs/sweep.md";
  if (fs::exists(sources, ec)) return sources.string();
  return "sweep.md among the Ponderalis documents";
}

enum class Mode { Local, Slurm, Collect, Task };

// The case files --keep can name, as bits.
enum Keep : unsigned { KeepOutput = 1, KeepCsv = 2, KeepReadout = 4, KeepInput = 8 };
struct KeepName {
  const char* name;
  unsigned bit;
  const char* file;
};
constexpr KeepName KeepNames[] = {{"output", KeepOutput, "output.tnf"},
                                  {"csv", KeepCsv, "taons.csv"},
                                  {"readout", KeepReadout, "readout.csv"},
                                  {"input", KeepInput, "input.tnf"}};

// "output,readout" -> bits; std::nullopt for a word that is none of them.
std::optional<unsigned> ParseKeep(const std::string& text) {
  unsigned bits = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = text.find(',', at);
    const std::string word = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const auto* k = std::find_if(std::begin(KeepNames), std::end(KeepNames),
                                 [&](const KeepName& n) { return word == n.name; });
    if (k == std::end(KeepNames)) return std::nullopt;
    bits |= k->bit;
    if (comma == std::string::npos) return bits;
    at = comma + 1;
  }
}

struct Options {
  std::string file, results;
  int jobs = 0;  // 0: default
  bool resume = false;
  bool logs = false;  // keep every case's log
  bool h5 = false;    // gather the sweep into results.h5
  std::string keepText;  // --keep as given
  unsigned keep = 0;     // its bits
  Mode mode = Mode::Local;
  long long task = 0, chunk = 0;
  std::vector<std::string> sbatch;
};

constexpr long long MaxJobs = 100000;  // far beyond any machine's cores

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

  enum { Jobs = 'j', Help = 'h', Results = 256, Resume, Collect, Task, Chunk, Version, Logs, H5, KeepFiles };
  static const option longs[] = {
      {"jobs", required_argument, nullptr, Jobs},       {"results", required_argument, nullptr, Results},
      {"resume", no_argument, nullptr, Resume},         {"collect", no_argument, nullptr, Collect},
      {"task", required_argument, nullptr, Task},       {"chunk", required_argument, nullptr, Chunk},
      {"help", no_argument, nullptr, Help},             {"version", no_argument, nullptr, Version},
      {"logs", no_argument, nullptr, Logs},             {"h5", no_argument, nullptr, H5},
      {"keep", required_argument, nullptr, KeepFiles},
      {nullptr, 0, nullptr, 0}};
  optind = 0;  // a fresh scan
  opterr = 0;
  bool collect = false, task = false;
  for (;;) {
    const int c = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), ":j:h", longs, nullptr);
    if (c == -1) break;
    switch (c) {
      case Jobs:
        if (const CountOption n = ParseCountOption("--jobs", optarg, 1, MaxJobs); !n.ok()) return n.problem;
        else o.jobs = static_cast<int>(n.value);
        break;
      case Results:
        if (!*optarg) return "--results needs a folder";
        o.results = optarg;
        break;
      case Resume: o.resume = true; break;
      case Logs: o.logs = true; break;
      case H5: o.h5 = true; break;
      case KeepFiles:
        if (const auto bits = ParseKeep(optarg)) {
          o.keep = *bits;
          o.keepText = optarg;
        } else {
          return std::string("--keep takes a comma-separated list of output, csv, readout and input, not '") +
                 optarg + "'";
        }
        break;
      case Collect: collect = true; break;
      case Task:
        if (const CountOption n = ParseCountOption("--task", optarg, 1, MaxSweepCases); !n.ok()) return n.problem;
        else o.task = n.value;
        task = true;
        break;
      case Chunk:
        if (const CountOption n = ParseCountOption("--chunk", optarg, 1, MaxSweepCases); !n.ok()) return n.problem;
        else o.chunk = n.value;
        break;
      case Help:
        std::fprintf(out, "%s%s.\n", Usage, FormatDocument().c_str());
        return std::string();
      case Version:
        std::fputs("ponderalis-sweep 0.1\n", out);
        return std::string();
      case ':':
        return std::string(argv[optind - 1]) + " needs a value";
      default:
        return "unknown option " + std::string(argv[optind - 1]);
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
  if (!o.keepText.empty() && !o.h5) return "--keep goes with --h5";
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

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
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

// The stop signals (SIGINT, SIGTERM) and SIGCHLD are held pending from the start of a sweep to
// its end and taken only where the sweep looks for them, so a signal at any moment, even while
// the cases are being prepared or the table written, ends the sweep the same way: the table is
// written from what exists and the exit code is 128 + the signal.
class Signals {
 public:
  Signals() {
    sigemptyset(&stops_);
    sigaddset(&stops_, SIGINT);
    sigaddset(&stops_, SIGTERM);
    sigset_t all = stops_;
    sigaddset(&all, SIGCHLD);
    sigprocmask(SIG_BLOCK, &all, &original_);
  }
  ~Signals() { sigprocmask(SIG_SETMASK, &original_, nullptr); }
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;

  // The first stop signal that arrived, or 0; takes a pending one.
  int Stop() {
    if (stop_ == 0) {
      const timespec now{0, 0};
      const int sig = sigtimedwait(&stops_, nullptr, &now);
      if (sig > 0) stop_ = sig;
    }
    return stop_;
  }
  // Waits up to `ms` for a child to end or a stop signal; the stop signal that came, or 0.
  int Wait(long ms) {
    sigset_t set = stops_;
    sigaddset(&set, SIGCHLD);
    const timespec wait{ms / 1000, ms % 1000 * 1000 * 1000};
    const int sig = sigtimedwait(&set, nullptr, &wait);
    if (sig != SIGINT && sig != SIGTERM) return 0;
    if (stop_ == 0) stop_ = sig;
    return sig;
  }
  int Last() const { return stop_; }
  const sigset_t& Original() const { return original_; }
  // Test support: PONDERALIS_SWEEP_HOLD=POINT:FILE makes the sweep create FILE on reaching
  // POINT ("prepare": the cases are set up, none has run; "table": about to write the table)
  // and wait there, up to a minute, for a stop signal to be pending.
  void Hold(const char* point) const {
    const char* hold = std::getenv("PONDERALIS_SWEEP_HOLD");
    const std::size_t n = std::strlen(point);
    if (!hold || std::strncmp(hold, point, n) != 0 || hold[n] != ':') return;
    std::ofstream(hold + n + 1) << point << "\n";
    for (int i = 0; i < 6000; ++i) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGINT) || sigismember(&pending, SIGTERM)) return;
      usleep(10000);
    }
  }

 private:
  sigset_t stops_, original_;
  int stop_ = 0;
};

// A file written line by line and put in place whole: a temporary file beside it, synced and
// renamed over it, so that neither a kill nor a full disk leaves half a file, and the text never
// has to be held in memory whole.
class StreamedFile {
 public:
  explicit StreamedFile(std::string path) : path_(std::move(path)), temp_(path_ + ".part") {
    file_ = std::fopen(temp_.c_str(), "wbx");
    if (!file_ && errno == EEXIST) {  // left by a killed sweep
      ::unlink(temp_.c_str());
      file_ = std::fopen(temp_.c_str(), "wbx");
    }
    if (!file_) throw FileError(SystemErrorText("Cannot create", temp_, errno));
  }
  ~StreamedFile() {
    if (file_) {
      std::fclose(file_);
      ::unlink(temp_.c_str());
    }
  }
  StreamedFile(const StreamedFile&) = delete;
  StreamedFile& operator=(const StreamedFile&) = delete;
  void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), file_); }
  void Commit() {
    const bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && fsync(fileno(file_)) == 0;
    const int err = errno;
    std::fclose(file_);
    file_ = nullptr;
    if (!ok || std::rename(temp_.c_str(), path_.c_str()) != 0) {
      const int why = ok ? errno : err;
      ::unlink(temp_.c_str());
      throw FileError(SystemErrorText("Cannot write", path_, why));
    }
  }

 private:
  std::string path_, temp_;
  std::FILE* file_ = nullptr;
};

// What a case left behind, read from its status file: one row of the results table.
struct Result {
  bool present = false;  // the case has ended (or could not start)
  int exit = 0;
  std::string stepsDone, fault, readout, output;
  std::string Fields() const {  // exit,steps_done,fault,readout,output
    if (!present) return ",,,,";
    return std::to_string(exit) + "," + stepsDone + "," + CsvField(fault) + "," +
           CsvField(readout) + "," + CsvField(output);
  }
  bool Final() const { return present && (exit == 0 || exit == 3); }  // reruns give the same
  bool inFolder = false;  // read from the case's folder, else from results.h5
};

bool Newer(const std::string& a, const std::string& b) {  // a's content is later than b's
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return std::tie(sa.st_mtim.tv_sec, sa.st_mtim.tv_nsec) > std::tie(sb.st_mtim.tv_sec, sb.st_mtim.tv_nsec);
}

// Where a case that did not end goes on from: the state after `step` in `file`.
struct Continuation {
  long long step = 0;
  std::string file;
};

// "killed by SIGKILL"
std::string KilledBy(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? std::string("killed by SIG") + abbrev : "killed by signal " + std::to_string(sig);
}

// The cases a run goes through: from..to-1, without the finished ones when resuming.
struct Todo {
  std::size_t from = 0, to = 0;
  bool skipFinished = false;
  std::size_t count = 0;  // how many of them will run
};

class Sweep {
 public:
  Sweep(Options o, std::FILE* out, std::FILE* err) : o_(std::move(o)), out_(out), err_(err) {}
  int Main();

  int Fail(int code, const std::string& text) {
    std::fprintf(err_, "ponderalis-sweep: %s\n", text.c_str());
    return code;
  }
  std::size_t Count() const { return static_cast<std::size_t>(plan_.Count()); }
  SweepCase Case(std::size_t i) const { return plan_.Case(static_cast<long long>(i)); }
  std::string CaseDir(std::size_t i) const {  // i from 0
    std::string n = std::to_string(i + 1);
    const std::size_t width = std::max<std::size_t>(4, std::to_string(Count()).size());
    return results_ + "/case-" + std::string(width - std::min(width, n.size()), '0') + n;
  }
  std::string Relative(const std::string& path) const { return path.substr(results_.size() + 1); }
  std::string StatusPath(std::size_t i) const { return CaseDir(i) + "/status.txt"; }
  Result ReadResult(std::size_t i) const;
  Result KeptResult(std::size_t i) const;
  void WriteResult(std::size_t i, const RunStatus& status);
  void Finish(std::size_t i, int status);
  std::optional<Continuation> ContinueFrom(std::size_t i, const SweepCase& c) const;
  std::vector<std::string> RunnerArgs(const SweepCase& c, const std::string& input,
                                      const std::string& dir, int jobs,
                                      const std::optional<Continuation>& from) const;
  const Options& options() const { return o_; }
  const std::string& runner() const { return runner_; }
  std::FILE* err() const { return err_; }
  Signals& signals() { return signals_; }

 private:
  // "case,<swept settings>," and the case's values of them, as the table starts each row.
  std::string SweptHeader() const;
  std::string SweptFields(const SweepCase& c) const;
  int CheckInputs();
  template <typename Line>
  void ForEachCaseLine(Line&& line) const;
  int PrepareFolder(bool fresh);
  int WriteTable(const std::function<void(std::size_t, const Result&)>& each,
                 std::size_t& missing, std::size_t& failed, std::size_t& unfinished);
  std::string H5Path() const { return results_ + "/results.h5"; }
  std::string H5Options() const {  // " --h5 --keep 'output'", as the tasks and --collect take them
    if (!o_.h5) return "";
    return " --h5" + (o_.keepText.empty() ? std::string() : " --keep " + ShellQuote(o_.keepText));
  }
  SweepFileInfo H5Info() const;
  SweepCaseResult Gathered(std::size_t i, const SweepCase& c, const Result& r,
                           const ResultsFileReader* old) const;
  void Trim(std::size_t i) const;
  Todo Unfinished(std::size_t from, std::size_t to, bool skipFinished);
  int Interrupted(std::size_t toGo);
  int Local();
  int Slurm();
  int Submit(const std::string& scriptPath, std::string& id);
  int Collect();
  int Task();

  Options o_;
  std::FILE* out_;
  std::FILE* err_;
  SweepParse plan_;
  std::string file_, results_, runner_, self_;
  Signals signals_;
  std::vector<SweepCaseResult> kept_;  // the table of results.h5 as the sweep found it
};

// Runs cases `jobs` at a time: prepares each case's folder, starts its runner, waits, and writes
// its result when it ends. A stop signal stops starting cases and goes on to the running ones,
// which write their state and end.
class CaseRunner {
 public:
  CaseRunner(Sweep& sweep, const Todo& todo, int jobs)
      : s_(sweep), todo_(todo), next_(todo.from), jobs_(jobs),
        bar_(sweep.err(), static_cast<long long>(todo.count)),
        null_(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {}
  ~CaseRunner() {
    if (null_ >= 0) ::close(null_);
  }
  CaseRunner(const CaseRunner&) = delete;
  CaseRunner& operator=(const CaseRunner&) = delete;
  void Run();

 private:
  struct Prepared {
    std::size_t i;
    SweepCase c;
    std::string input;
    std::optional<Continuation> from;
  };
  std::optional<std::size_t> NextCase();
  bool Prepare(std::size_t i);
  void Launch();
  void Failed(std::size_t i, const std::string& why);
  void Reap();
  void Record();
  bool Stopping();
  void Forward(int sig);
  // "[====      ] 12/200 cases, 2 running, 1 failed, 0:01:12 left"
  void Draw(bool force) {
    if (!force && !bar_.Due()) return;
    const long long done = static_cast<long long>(done_);
    const std::string left = bar_.Left(done);
    bar_.Draw(done,
              std::to_string(done_) + "/" + std::to_string(todo_.count) + " cases, " +
                  std::to_string(running_.size()) + " running, " + std::to_string(failed_) +
                  " failed" + (left.empty() ? "" : ", " + left) +
                  (s_.signals().Last() ? ", stopping" : ""),
              force);
  }

  Sweep& s_;
  Todo todo_;
  std::size_t next_;
  int jobs_;
  ProgressBar bar_;
  std::optional<Prepared> prepared_;  // the next case, set up while others run
  std::map<pid_t, std::size_t> running_;
  std::vector<std::pair<std::size_t, int>> ended_;  // with their wait status, to be recorded
  std::size_t done_ = 0, failed_ = 0;
  int null_;  // the runners' standard input
  // The input last read: the cases of a sweep mostly change one file.
  std::string lastInput_;
  TaonFileRecord lastRecord_;
};

std::optional<std::size_t> CaseRunner::NextCase() {
  for (; next_ < todo_.to; ++next_)
    if (!todo_.skipFinished || !s_.ReadResult(next_).Final()) return next_++;
  return std::nullopt;
}

void CaseRunner::Failed(std::size_t i, const std::string& why) {
  RunStatus r;
  r.state = RunStatus::State::Refused;
  r.exit = 2;
  r.fault = why;
  s_.WriteResult(i, r);
  ++done_;
  ++failed_;
}

// Sets up the next case's folder and input, so that a core left free by a case that ended gets
// it at once. False when there is none; a case that cannot be set up gets its result.
bool CaseRunner::Prepare(std::size_t i) {
  SweepCase c = s_.Case(i);
  const std::string dir = s_.CaseDir(i);
  // A case that checkpointed goes on from its last state; its OUTPUT is moved aside to be the
  // input (a run may not write over its input).
  if (auto from = s_.ContinueFrom(i, c)) {
    const std::string input = dir + "/checkpoint.tnf";
    if (std::rename(from->file.c_str(), input.c_str()) == 0) {
      prepared_ = Prepared{i, std::move(c), input, from};
      return true;
    }
  }
  // Else it starts from an empty folder: nothing of an earlier, broken-off attempt stays.
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!ec) fs::create_directories(dir, ec);
  std::string input = c.input;
  try {
    if (ec) throw FileError("Cannot create \"" + dir + "\": " + ec.message());
    if (!c.changes.empty()) {
      if (lastInput_ != c.input) {
        lastInput_.clear();
        ReadTaonFile(c.input, lastRecord_);
        lastInput_ = c.input;
      }
      TaonFileRecord record = lastRecord_;
      TaonSystem sys;
      ApplyTaonRecord(record, sys);
      c.Apply(sys);
      FillTaonRecord(sys, record);
      input = dir + "/input.tnf";
      // Made anew whenever the case starts: written plainly, without a sync.
      WriteNewFile(input, std::string_view(reinterpret_cast<const char*>(record.bytes.data()),
                                           record.bytes.size()));
    }
  } catch (const FileError& e) {
    Failed(i, e.what());
    return false;
  }
  prepared_ = Prepared{i, std::move(c), input, std::nullopt};
  return true;
}

// Starts the prepared case's runner, its output and errors into the case's log.
void CaseRunner::Launch() {
  const Prepared p = std::move(*prepared_);
  prepared_.reset();
  const std::string dir = s_.CaseDir(p.i);
  // The earlier run's result is spent: this run writes its own.
  if (p.from) ::unlink(s_.StatusPath(p.i).c_str());
  std::vector<std::string> args = s_.RunnerArgs(p.c, p.input, dir, jobs_, p.from);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Made before the fork: the child only calls the system.
  const std::string cannotStart = "ponderalis-run: cannot start " + args[0] + ": ";
  const int log = ::open((dir + "/log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const pid_t pid = log < 0 ? -1
                            : StartRunner(argv.data(), null_, log, s_.signals().Original(), getpid(),
                                          cannotStart);
  const int err = errno;
  if (log >= 0) ::close(log);
  if (pid < 0) {
    Failed(p.i, log < 0 ? SystemErrorText("Cannot create", dir + "/log.txt", err)
                        : std::string("cannot start a process: ") + std::strerror(err));
    return;
  }
  setpgid(pid, pid);
  running_[pid] = p.i;
}

// The runners that ended, taken from the system without waiting.
void CaseRunner::Reap() {
  int status = 0;
  for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
    const auto it = running_.find(pid);
    if (it == running_.end()) continue;
    ended_.emplace_back(it->second, status);
    running_.erase(it);
  }
}

// The results of the cases that ended, written after the free cores have their next cases.
void CaseRunner::Record() {
  for (const auto& [i, status] : ended_) {
    s_.Finish(i, status);
    ++done_;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed_;
  }
  ended_.clear();
}

// A stop signal goes on to the running cases, which write their state and end; a second one
// ends them at once.
void CaseRunner::Forward(int sig) {
  for (const auto& [pid, i] : running_) kill(pid, sig);
  Draw(true);
}

bool CaseRunner::Stopping() {
  const bool was = s_.signals().Last() != 0;
  if (s_.signals().Stop() && !was) Forward(s_.signals().Last());
  return s_.signals().Last() != 0;
}

void CaseRunner::Run() {
  for (;;) {
    while (!Stopping() && running_.size() < static_cast<std::size_t>(jobs_)) {
      if (!prepared_) {
        const auto i = NextCase();
        if (!i) break;
        if (!Prepare(*i)) continue;
      }
      Launch();
    }
    Record();
    Draw(false);
    if (running_.empty()) break;
    if (!prepared_ && !Stopping())
      if (const auto i = NextCase()) Prepare(*i);
    if (const int sig = s_.signals().Wait(200)) Forward(sig);
    Reap();
  }
  Draw(true);
  bar_.Clear();
}

// The runner's command line for a case: every setting given explicitly, so that a change of the
// runner's defaults cannot change a sweep.
std::vector<std::string> Sweep::RunnerArgs(const SweepCase& c, const std::string& input,
                                           const std::string& dir, int jobs,
                                           const std::optional<Continuation>& from) const {
  const long long first = from ? from->step : 0;
  // A case with a video runs the renderer, which takes the runner's options and adds the video.
  const std::string program =
      c.video ? (fs::path(runner_).parent_path() / "ponderalis-render").string() : runner_;
  std::vector<std::string> args = {program, input, "--steps", std::to_string(c.steps - first)};
  if (c.video) {
    args.push_back("-o");
    args.push_back(dir + "/video.mp4");
  }
  args.push_back("--law");
  args.push_back(LawName(c.controls.law));
  if (c.controls.cool) args.push_back("--cool");
  if (!c.controls.blockade) args.push_back("--no-blockade");
  if (c.velocities) args.push_back("--velocities");
  // With --h5 the per-taon CSV is written only when it is to be kept.
  const bool csv = !o_.h5 || (o_.keep & KeepCsv);
  const std::pair<const char*, const char*> files[] = {
      {"--out", "output.tnf"}, {"--csv", "taons.csv"}, {"--readout", "readout.csv"}, {"--status", "status.txt"}};
  for (const auto& [option, file] : files) {
    if (!csv && std::strcmp(option, "--csv") == 0) continue;
    args.push_back(option);
    args.push_back(dir + "/" + file);
  }
  if (from) {
    args.push_back("--first-step");
    args.push_back(std::to_string(first));
    args.push_back("--append");
  }
  args.push_back("--every");
  args.push_back(std::to_string(c.Every()));
  if (c.checkpoint > 0) {
    args.push_back("--checkpoint-every");
    args.push_back(std::to_string(c.checkpoint));
  }
  // Cases running side by side already fill the cores; a second step thread each only contends.
  if (jobs > 1) {
    args.push_back("--threads");
    args.push_back("1");
  }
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
    StreamedFile list(listPath);
    ForEachCaseLine([&](const std::string& line) { list.Write(line); });
    list.Commit();
  } catch (const FileError& e) {
    return Fail(2, e.what());
  }
  return 0;
}

Result Sweep::ReadResult(std::size_t i) const {
  Result r;
  const std::optional<RunStatus> status = ReadRunStatus(StatusPath(i));
  if (!status) return KeptResult(i);
  if (!status->exit) return r;  // still running when it was lost
  r.present = true;
  r.inFolder = true;
  r.exit = *status->exit;
  // Steps are known from a runner's own status; not from one the sweep wrote for a runner that
  // ended without it.
  if (status->state != RunStatus::State::Refused && (status->stepsAsked > 0 || status->exit == 0))
    r.stepsDone = std::to_string(status->step);
  r.fault = status->fault;
  if (r.fault.empty() && (r.exit == 130 || r.exit == 143)) r.fault = "interrupted";
  r.readout = status->readout;
  if (!status->output.empty() && status->output.rfind(results_ + "/", 0) == 0) {
    r.output = Relative(status->output);
  }
  // With --h5 the final state is in results.h5; the file is named only where it is kept.
  if (o_.h5 && !(o_.keep & KeepOutput)) r.output.clear();
  return r;
}

// A case whose folder has given its result to results.h5 (or has none).
Result Sweep::KeptResult(std::size_t i) const {
  Result r;
  if (i >= kept_.size() || kept_[i].exit < 0) return r;
  const SweepCaseResult& k = kept_[i];
  r.present = true;
  r.exit = k.exit;
  if (k.stepsDone >= 0) r.stepsDone = std::to_string(k.stepsDone);
  r.fault = k.fault;
  r.readout = k.readout;
  r.output = k.output;
  return r;
}

SweepFileInfo Sweep::H5Info() const {
  SweepFileInfo info;
  info.program = "ponderalis-sweep 0.1";
  info.sweep = file_;
  for (const std::string& name : plan_.swept) info.swept.push_back(name == "readout" ? "readout kind" : name);
  return info;
}

// The rows of a readout file after its header; a line a kill cut short ends them, and is an
// error only in a case that ended.
std::vector<ReadoutSample> ReadReadoutRows(const std::string& path, bool ended) {
  bool ok = false;
  const std::string text = ReadAll(path, ok);
  std::vector<ReadoutSample> rows;
  if (!ok) {
    if (ended) throw FileError(SystemErrorText("Cannot open", path, errno ? errno : ENOENT));
    return rows;
  }
  std::size_t at = text.find('\n');
  for (int line = 2; at != std::string::npos && at + 1 < text.size(); ++line) {
    const std::size_t start = at + 1;
    at = text.find('\n', start);
    const std::string_view row(text.data() + start, (at == std::string::npos ? text.size() : at) - start);
    const std::size_t c1 = row.find(','), c2 = c1 == row.npos ? row.npos : row.find(',', c1 + 1);
    ReadoutSample s;
    const bool good = at != std::string::npos && c2 != row.npos &&
                      std::from_chars(row.data(), row.data() + c1, s.step).ptr == row.data() + c1 &&
                      ParseExactText(row.substr(c1 + 1, c2 - c1 - 1), s.time) &&
                      ParseExactText(row.substr(c2 + 1), s.value);
    if (!good) {
      if (ended) throw FileError("\"" + path + "\" line " + std::to_string(line) + ": not a readout row");
      break;
    }
    rows.push_back(s);
  }
  return rows;
}

// Case i as results.h5 keeps it: from its folder, or from the results.h5 that was there.
SweepCaseResult Sweep::Gathered(std::size_t i, const SweepCase& c, const Result& r,
                                const ResultsFileReader* old) const {
  SweepCaseResult g;
  g.number = static_cast<long long>(i) + 1;
  for (const std::string& name : plan_.swept) g.swept.push_back(c.Setting(name));
  g.settings = c.Describe();
  if (!r.present) return g;
  g.exit = r.exit;
  g.stepsDone = r.stepsDone.empty() ? -1 : std::stoll(r.stepsDone);
  g.fault = r.fault;
  g.readout = r.readout;
  g.output = r.output;
  if (!r.inFolder) {
    if (old) old->ReadData(g.number, g);
    return g;
  }
  // OUTPUT with the step of the state it holds: by the status's hashes, or, from a status without
  // them, its step when OUTPUT was written before it. An OUTPUT of no known step is left out.
  const std::string dir = CaseDir(i), output = dir + "/output.tnf";
  bool ok = false;
  const std::string record = ReadAll(output, ok);
  const std::optional<RunStatus> st = ReadRunStatus(StatusPath(i));
  if (ok && record.size() == TaonRecordSize && st && !st->output.empty()) {
    std::memcpy(g.final.bytes.data(), record.data(), TaonRecordSize);
    if (!st->outputHash.empty() || !st->pendingHash.empty()) {
      if (const std::optional<long long> step = StepOfState(*st, g.final)) g.finalStep = *step;
    } else if (!Newer(output, StatusPath(i))) {
      g.finalStep = st->step;
    }
    if (g.finalStep < 0) g.final = TaonFileRecord{};
  }
  g.series = ReadReadoutRows(dir + "/readout.csv", r.Final());
  return g;
}

// A finished case's folder once results.h5 holds it: only what --keep names, and a log kept.
void Sweep::Trim(std::size_t i) const {
  const std::string dir = CaseDir(i);
  // The status first: a case with its status is read from its folder, which must then be whole.
  ::unlink(StatusPath(i).c_str());
  for (const KeepName& k : KeepNames)
    if (!(o_.keep & k.bit)) ::unlink((dir + "/" + k.file).c_str());
  ::rmdir(dir.c_str());  // when nothing is left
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
  // The state a finished case went on from is of no more use.
  if (exit == 0 || exit == 3) ::unlink((dir + "/checkpoint.tnf").c_str());
  if (exit != 0 || o_.logs) return;
  bool ok = false;
  std::istringstream text(ReadAll(log, ok));
  int said = 0;
  for (std::string line; std::getline(text, line);)
    said += line.rfind("checkpoint: step ", 0) == 0 ? 0 : 1;
  if (said <= 1) ::unlink(log.c_str());
  if (gathered) ::rmdir(dir.c_str());  // when nothing is left
}

// DIR/results.csv from every case's result, written row by row; `each` sees every row.
int Sweep::WriteTable(const std::function<void(std::size_t, const Result&)>& each,
                      std::size_t& missing, std::size_t& failed, std::size_t& unfinished) {
  missing = failed = unfinished = 0;
  // With --h5 the same rows, the final states and the readouts go to results.h5; the folders of
  // finished cases are trimmed once it is in place. Its failure does not keep results.csv back.
  std::optional<ResultsFileReader> old;
  std::optional<ResultsFileWriter> h5;
  std::string h5Problem;
  const auto gather = [&](const std::function<void()>& step) {
    try {
      step();
    } catch (const FileError& e) {
      h5Problem = e.what();
      h5.reset();
      old.reset();
    }
  };
  if (o_.h5)
    gather([&] {
      if (fs::exists(H5Path())) old.emplace(H5Path());
      h5.emplace(H5Path(), H5Info());
    });
  std::vector<std::size_t> gathered;
  try {
    StreamedFile table(results_ + "/results.csv");
    table.Write(SweptHeader() + "exit,steps_done,fault,readout,output\n");
    for (std::size_t i = 0; i < Count(); ++i) {
      const Result r = ReadResult(i);
      const SweepCase c = Case(i);
      table.Write(std::to_string(i + 1) + "," + SweptFields(c) + r.Fields() + "\n");
      if (h5)
        gather([&] {
          const SweepCaseResult g = Gathered(i, c, r, old ? &*old : nullptr);
          h5->Add(g);
          // Cleared later: a finished case whose final state the file holds.
          if (r.inFolder && r.Final() && g.finalStep >= 0) gathered.push_back(i);
        });
      if (!r.present) ++missing;
      else if (r.exit != 0) ++failed;
      if (r.present && !r.Final()) ++unfinished;
      if (each) each(i, r);
    }
    table.Commit();
  } catch (const FileError& e) {
    return Fail(2, e.what());
  }
  if (h5)
    gather([&] {
      old.reset();
      h5->Commit();
      for (const std::size_t i : gathered) Trim(i);
    });
  if (!h5Problem.empty()) return Fail(2, h5Problem);
  return 0;
}

// The cases from..to-1 that will run; when resuming, those without a final result.
Todo Sweep::Unfinished(std::size_t from, std::size_t to, bool skipFinished) {
  Todo t{from, to, skipFinished, to - from};
  if (!skipFinished) return t;
  t.count = 0;
  for (std::size_t i = from; i < to && !signals_.Stop(); ++i) t.count += ReadResult(i).Final() ? 0 : 1;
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
  const Todo todo = Unfinished(0, Count(), o_.resume);
  if (o_.resume && !signals_.Stop())
    std::fprintf(err_, "%zu of %zu cases done; running the other %zu\n", Count() - todo.count,
                 Count(), todo.count);
  if (!signals_.Stop()) CaseRunner(*this, todo, o_.jobs ? o_.jobs : UsableCores()).Run();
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
  if (!signals_.Stop()) CaseRunner(*this, Unfinished(first, last, o_.resume), jobs).Run();
  if (signals_.Stop()) return 128 + signals_.Last();
  for (std::size_t i = first; i < last; ++i)
    if (ReadResult(i).exit != 0) return 3;
  return 0;
}

int Sweep::Collect() {
  if (!fs::exists(results_ + "/cases.txt")) return Fail(2, results_ + " holds no sweep (no cases.txt)");
  if (const int code = PrepareFolder(false)) return code;
  std::vector<long long> lost;
  std::string failures;
  std::size_t missing = 0, failed = 0, unfinished = 0;
  const auto each = [&](std::size_t i, const Result& r) {
    if (!r.present) lost.push_back(static_cast<long long>(i) + 1);
    else if (r.exit != 0)
      failures += "failed: case " + std::to_string(i + 1) + ", exit " + std::to_string(r.exit) +
                  (r.fault.empty() ? "" : ": ") + r.fault + "\n";
  };
  if (const int code = WriteTable(each, missing, failed, unfinished)) return code;
  if (missing)
    std::fprintf(err_, "missing: %zu %s: %s\n", missing, missing == 1 ? "case" : "cases",
                 Ranges(lost).c_str());
  std::fputs(failures.c_str(), err_);
  std::fprintf(err_, "%zu cases: %zu ended 0, %zu otherwise, %zu missing; table in %s/results.csv%s\n",
               Count(), Count() - missing - failed, failed, missing, results_.c_str(),
               o_.h5 ? " and results.h5" : "");
  if (signals_.Stop()) return 128 + signals_.Last();
  return missing ? 4 : failed == 0 ? 0 : 3;
}

// A value on an #SBATCH line: in double quotes, so that spaces stay in it, with '"' and '\'
// escaped. A file name pattern also doubles its '%' (Slurm would expand "%j").
std::string SbatchValue(const std::string& s, bool pattern) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
    if (pattern && c == '%') q += '%';
  }
  return q + "\"";
}

// Runs sbatch on the script; its job id, or an exit code.
int Sweep::Submit(const std::string& scriptPath, std::string& id) {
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
    sigprocmask(SIG_SETMASK, &signals_.Original(), nullptr);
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
  if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Fail(2, "sbatch failed (clusters limit array sizes: --chunk K puts K cases in each task)");
  id = reply.substr(0, reply.find_first_of(";\n"));
  return 0;
}

int Sweep::Slurm() {
  const bool existed = fs::exists(results_);
  if (const int code = PrepareFolder(!o_.resume)) return code;
  // A first submission that fails leaves nothing behind, so that the same command can be given
  // again once the cause is mended.
  const auto undo = [&](int code) {
    std::error_code ec;
    if (o_.resume) return code;
    if (!existed) {
      fs::remove_all(results_, ec);
    } else {
      for (const char* name : {"/cases.txt", "/slurm.sh"}) fs::remove(results_ + name, ec);
      fs::remove(results_ + "/slurm", ec);  // only when empty
    }
    return code;
  };
  std::vector<long long> tasks;
  std::size_t cases = Count();
  const long long count = (static_cast<long long>(Count()) + o_.chunk - 1) / o_.chunk;
  if (o_.resume) {
    std::set<long long> t;
    cases = 0;
    for (std::size_t i = 0; i < Count(); ++i)
      if (!ReadResult(i).Final()) {
        t.insert(static_cast<long long>(i) / o_.chunk + 1);
        ++cases;
      }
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
  script += "#SBATCH --job-name=" + SbatchValue(stem, false) + "\n";
  script += "#SBATCH --array=" + Ranges(tasks) + "\n";
  script += "#SBATCH --output=" + SbatchValue(results_ + "/slurm/task-", true) + "%a.out\n";
  script += "# Array task I runs cases (I-1)*" + std::to_string(o_.chunk) + "+1 to I*" +
            std::to_string(o_.chunk) + " of the sweep.\n";
  script += "exec " + ShellQuote(self_) + " " + ShellQuote(file_) + " --results " +
            ShellQuote(results_) + " --chunk " + std::to_string(o_.chunk) +
            (o_.resume ? " --resume" : "") + H5Options() +
            " --jobs \"${SLURM_CPUS_PER_TASK:-1}\" --task \"$SLURM_ARRAY_TASK_ID\"\n";
  const std::string scriptPath = results_ + "/slurm.sh";
  try {
    WriteFileAtomically(scriptPath, script);
  } catch (const FileError& e) {
    return undo(Fail(2, e.what()));
  }
  ::chmod(scriptPath.c_str(), 0755);
  std::string id;
  if (const int code = Submit(scriptPath, id)) return undo(code);
  std::fprintf(out_, "%s\n", id.c_str());
  std::fprintf(err_, "submitted job %s: %zu %s in %zu array %s; then: ponderalis-sweep %s --results %s%s --collect\n",
               id.c_str(), cases, cases == 1 ? "case" : "cases", tasks.size(),
               tasks.size() == 1 ? "task" : "tasks", ShellQuote(file_).c_str(),
               ShellQuote(results_).c_str(), H5Options().c_str());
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
  if (o_.mode != Mode::Collect && o_.mode != Mode::Slurm && ::access(runner_.c_str(), X_OK) != 0)
    return Fail(2, "cannot find ponderalis-run beside this program (" + runner_ + ")");

  // Finished cases may live in results.h5 alone: a run that did not keep it would lose them.
  if (fs::exists(H5Path())) {
    if (!o_.h5)
      return Fail(1, results_ + " keeps finished cases in results.h5: give --h5 (and --keep as before)");
    try {
      kept_ = ResultsFileReader(H5Path()).Table();
    } catch (const FileError& e) {
      return Fail(2, e.what());
    }
  }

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
    std::fprintf(err, "ponderalis-sweep: %s\n%s", problem->c_str(), Hint);
    return 1;
  }
  return Sweep(std::move(o), out, err).Main();
}

}  // namespace pond
