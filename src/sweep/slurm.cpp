/*
 * Submits a sweep to Slurm as one array job. The results folder is prepared first, then the cases
 * are grouped o_.chunk to a task, and a shell script is written that starts this same program
 * again for one task. Submit passes that script to sbatch and returns the job id, which ends up on
 * out_. The folder must be ready before the script is written, and the script before sbatch runs.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "storage/atomic_file.h"
#include "sweep/sweep_run.h"

namespace pond {

namespace {

namespace fs = std::filesystem;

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

}  // namespace

// Runs sbatch on the script; its job id, or an exit code.
int Sweep::Submit(const std::string& scriptPath, std::string& id) {
  std::vector<std::string> args = {"sbatch", "--parsable"};
  args.insert(args.end(), o_.sbatch.begin(), o_.sbatch.end());
  args.push_back(scriptPath);
  std::vector<char*> argv;
  // These pointers reach into the strings of args, which must not change from here until execvp.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipefd[2];
  if (pipe(pipefd) != 0) return Fail(2, std::string("cannot run sbatch: ") + std::strerror(errno));
  std::fflush(err_);
  const pid_t pid = fork();
  if (pid == 0) {
    // The signal mask survives exec, so sbatch would otherwise start with this program's mask.
    sigprocmask(SIG_SETMASK, &signals_.Original(), nullptr);
    dup2(pipefd[1], 1);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    execvp("sbatch", argv.data());
    const std::string msg = std::string("ponderalis-sweep: cannot run sbatch: ") + std::strerror(errno) + "\n";
    (void)!write(2, msg.data(), msg.size());
    // _exit leaves the stdio buffers copied from the parent unflushed; 127 makes the parent report
    // a failure.
    _exit(127);
  }
  ::close(pipefd[1]);
  std::string reply;
  char buf[256];
  // Reads to the end before waiting, so a long reply cannot fill the pipe and block sbatch. The
  // end comes only because the parent closed its own write end.
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipefd[0]);
  int status = 0;
  // After a failed fork pid is -1, which waitpid would take as any child.
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Fail(2, "sbatch failed (clusters limit array sizes: --chunk K puts K cases in each task)");
  // --parsable may add a cluster name: "1234;name" gives 1234.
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
      // A folder that was there before loses only what this submission put in it.
      for (const char* name : {"/cases.txt", "/slurm.sh"}) fs::remove(results_ + name, ec);
      fs::remove(results_ + "/slurm", ec);  // only when empty
    }
    return code;
  };
  std::vector<long long> tasks;
  std::size_t cases = Count();
  // Rounded up: 10 cases in chunks of 4 make (10 + 3) / 4 = 3 tasks, the last one short.
  const long long count = (static_cast<long long>(Count()) + o_.chunk - 1) / o_.chunk;
  if (o_.resume) {
    std::set<long long> t;
    cases = 0;
    for (std::size_t i = 0; i < Count(); ++i)
      if (!ReadResult(i).Final()) {
        // The set keeps each task once, in order: with chunks of 4, i = 4 and i = 6 both give task
        // 2.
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
  // %a stays outside SbatchValue, whose doubling would stop Slurm from putting the task number
  // there.
  script += "#SBATCH --output=" + SbatchValue(results_ + "/slurm/task-", true) + "%a.out\n";
  script += "# Array task I runs cases (I-1)*" + std::to_string(o_.chunk) + "+1 to I*" +
            std::to_string(o_.chunk) + " of the sweep.\n";
  // The two SLURM_ variables are left for the shell to expand when the task runs.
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

}  // namespace pond
