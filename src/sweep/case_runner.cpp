#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "run/progress_bar.h"
#include "storage/atomic_file.h"
#include "storage/taon_file.h"
#include "sweep/sweep_run.h"

namespace pond {

namespace {

namespace fs = std::filesystem;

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

// Runs cases `jobs` at a time: prepares each case's folder, starts its runner, waits, and writes
// its result when it ends. A stop signal stops starting cases and goes on to the running ones,
// which write their state and end.
class CaseRunner {
 public:
  CaseRunner(Sweep& sweep, const CasesToRun& todo, int jobs)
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
  CasesToRun todo_;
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

}  // namespace

void RunCases(Sweep& sweep, const CasesToRun& todo, int jobs) { CaseRunner(sweep, todo, jobs).Run(); }

}  // namespace pond
