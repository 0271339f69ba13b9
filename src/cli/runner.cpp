#include "cli/runner.h"

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>

#include "dynamics/step.h"
#include "model/fpu.h"
#include "storage/atomic_file.h"
#include "storage/same_file.h"
#include "storage/taon_file.h"
#include "text/number_text.h"

namespace pond {

namespace {

constexpr const char* Version = "ponderalis-run 0.1\n";

constexpr const char* Synopsis =
    "usage: ponderalis-run INPUT.tnf --steps N [--law e|pe|pes] [--cool] [--no-blockade]\n"
    "                      [--velocities] [--out OUTPUT.tnf] [--checkpoint-every K]\n"
    "                      [--csv FILE] [--readout FILE] [--every K] [--threads N]\n";

constexpr const char* Help =
    "\n"
    "Loads a taon file, runs N integration steps without a window and writes the result.\n"
    "  --steps N             number of steps (0 or more)\n"
    "  --law L               interaction law: e, pe (default) or pes\n"
    "  --cool                damp velocities by 0.99 every step\n"
    "  --no-blockade         let taons 41 to 48 move freely\n"
    "  --velocities          centre-of-mass readout from velocities (cm_speed) instead of\n"
    "                        positions (cm_distance)\n"
    "  --out FILE            the system as it stands: written at every checkpoint and at the\n"
    "                        end, also after a fault or an interruption (an unwritable FILE\n"
    "                        stops the run before the first step)\n"
    "  --checkpoint-every K  rewrite --out every K steps, so a killed run loses at most K steps;\n"
    "                        resuming from it with the remaining steps gives the same bits\n"
    "  --csv FILE            rows step,taon,x,y,z,v,u,w of the present taons\n"
    "  --readout FILE        rows step,time,cm_distance (or cm_speed), time = step * dt\n"
    "  --every K             CSV rows every K steps (default 1, step 0 included) and readout\n"
    "                        rows every K steps\n"
    "  --threads N           1: every step on this thread alone; more (the default): a step\n"
    "                        large enough shares its work with a second thread (same bits)\n"
    "  -h, --help            this text;  --version  the version\n"
    "'-' as --csv or --readout means standard output; only data goes there. The summary, the\n"
    "progress bar (on a terminal) and errors go to standard error. Numbers are written in the\n"
    "shortest form that reads back to the same 80-bit value (raw '#xxxx:x...' where none does).\n"
    "SIGINT or SIGTERM stops after the current step, completes the files and writes --out;\n"
    "a second one ends at once (--out then holds the last complete write).\n"
    "Exit codes: 0 done, 1 usage, 2 file error, 3 floating point fault (--out written),\n"
    "130 interrupted by SIGINT, 143 by SIGTERM.\n";

// Set by the handler, read by the stepping loop between steps: lock-free, so that the handler
// may touch it whichever thread it interrupts.
std::atomic<int> StopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int sig) {
  // Asked twice: end now; an atomic write leaves the old file whole.
  if (StopSignal.load() != 0) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    return;
  }
  StopSignal.store(sig);
}

struct Options {
  std::string input, output, csv, readout;
  long long steps = -1;
  long long every = 1;
  long long checkpoint = 0;
  long long threads = 0;  // 0: not given
  StepControls controls;
  bool velocities = false;
};

enum class Parsed { Run, Help, Version };

bool ParseCount(const std::string& s, long long& v) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 15)
    return false;
  v = std::atoll(s.c_str());
  return true;
}

// Throws std::string with the problem on a usage error.
Parsed Parse(const std::vector<std::string>& args, Options& o) {
  enum { Steps = 1000, LawOpt, Cool, NoBlockade, Velocities, Out, Csv, Every, Readout,
         Checkpoint, Threads, VersionOpt };
  static const option longOptions[] = {
      {"steps", required_argument, nullptr, Steps},
      {"law", required_argument, nullptr, LawOpt},
      {"cool", no_argument, nullptr, Cool},
      {"no-blockade", no_argument, nullptr, NoBlockade},
      {"velocities", no_argument, nullptr, Velocities},
      {"out", required_argument, nullptr, Out},
      {"csv", required_argument, nullptr, Csv},
      {"every", required_argument, nullptr, Every},
      {"readout", required_argument, nullptr, Readout},
      {"checkpoint-every", required_argument, nullptr, Checkpoint},
      {"threads", required_argument, nullptr, Threads},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, VersionOpt},
      {nullptr, 0, nullptr, 0}};

  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back("ponderalis-run");
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  optind = 0;  // full re-initialisation: RunBatch may be called more than once
  opterr = 0;
  bool everyGiven = false;
  for (;;) {
    const int c = getopt_long(argc, argv.data(), ":h", longOptions, nullptr);
    if (c == -1) break;
    const std::string arg = optarg ? optarg : "";
    const std::string given = argv[optind - 1] ? argv[optind - 1] : "";
    switch (c) {
      case Steps:
        if (!ParseCount(arg, o.steps)) throw std::string("--steps needs a count of 0 or more");
        break;
      case LawOpt:
        if (arg == "e") o.controls.law = Law::E;
        else if (arg == "pe") o.controls.law = Law::PE;
        else if (arg == "pes") o.controls.law = Law::PES;
        else throw std::string("--law needs e, pe or pes");
        break;
      case Cool: o.controls.cool = true; break;
      case NoBlockade: o.controls.blockade = false; break;
      case Velocities: o.velocities = true; break;
      case Out:
        if (arg.empty()) throw std::string("--out needs a file name");
        if (arg == "-") throw std::string("--out needs a file name (a taon file is not text)");
        o.output = arg;
        break;
      case Csv:
        if (arg.empty()) throw std::string("--csv needs a file name");
        o.csv = arg;
        break;
      case Readout:
        if (arg.empty()) throw std::string("--readout needs a file name");
        o.readout = arg;
        break;
      case Every:
        if (!ParseCount(arg, o.every) || o.every < 1)
          throw std::string("--every needs a count of 1 or more");
        everyGiven = true;
        break;
      case Checkpoint:
        if (!ParseCount(arg, o.checkpoint) || o.checkpoint < 1)
          throw std::string("--checkpoint-every needs a count of 1 or more");
        break;
      case Threads:
        if (!ParseCount(arg, o.threads) || o.threads < 1)
          throw std::string("--threads needs a count of 1 or more");
        break;
      case 'h': return Parsed::Help;
      case VersionOpt: return Parsed::Version;
      case ':': throw given + " needs a value";
      default:
        if (given.rfind("--", 0) == 0 && given.find('=') != std::string::npos) {
          const std::string name = given.substr(0, given.find('='));
          for (const option* l = longOptions; l->name; ++l)
            if (name == std::string("--") + l->name) throw name + " takes no value";
        }
        throw "unknown option " + (optopt ? std::string("-") + static_cast<char>(optopt) : given);
    }
  }
  for (int i = optind; i < argc; ++i) {
    if (!o.input.empty()) throw std::string("more than one INPUT given");
    o.input = argv[i];
  }
  if (o.input.empty()) throw std::string("INPUT is missing");
  if (o.input == "-") throw std::string("INPUT must name a taon file ('-' is standard output)");
  if (o.steps < 0) throw std::string("--steps is missing");
  if (everyGiven && o.csv.empty() && o.readout.empty())
    throw std::string("--every needs --csv or --readout");
  if (o.checkpoint > 0 && o.output.empty()) throw std::string("--checkpoint-every needs --out");

  // Two names for one file: a run would overwrite its input, or one output the other.
  const std::pair<const char*, const std::string*> files[] = {
      {"INPUT", &o.input}, {"--out", &o.output}, {"--csv", &o.csv}, {"--readout", &o.readout}};
  for (std::size_t i = 0; i < std::size(files); ++i)
    for (std::size_t j = i + 1; j < std::size(files); ++j) {
      const std::string &a = *files[i].second, &b = *files[j].second;
      if (a.empty() || b.empty()) continue;
      const bool same = (a == "-" || b == "-") ? a == b : SameFile(a, b);
      if (same)
        throw std::string(files[i].first) + " and " + files[j].first + " name the same file";
    }
  return Parsed::Run;
}

// A data file streamed during the run: standard output for "-", else created or truncated.
// A FIFO without a reader fails at once instead of blocking.
class DataFile {
 public:
  DataFile(std::FILE* stdOut) : stdout_(stdOut) {}
  DataFile(const DataFile&) = delete;
  ~DataFile() {
    if (f_ && f_ != stdout_) std::fclose(f_);
  }
  bool Open(const std::string& name, std::string& error) {
    name_ = name;
    if (name == "-") {
      f_ = stdout_;
      return true;
    }
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = SystemErrorText("Cannot create", name, errno);
      return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        !(f_ = ::fdopen(fd, "w"))) {
      error = SystemErrorText("Cannot create", name, errno);
      ::close(fd);
      return false;
    }
    return true;
  }
  std::FILE* get() const { return f_; }
  explicit operator bool() const { return f_ != nullptr; }
  // Flushes (and closes a file of our own); false with the error text on failure.
  bool Finish(std::string& error) {
    if (!f_) return true;
    bool ok = std::fflush(f_) == 0 && !std::ferror(f_);
    int err = errno;
    if (f_ != stdout_) {
      if (std::fclose(f_) != 0 && ok) {
        ok = false;
        err = errno;
      }
    }
    f_ = nullptr;
    if (!ok) error = SystemErrorText("Cannot write", name_ == "-" ? "standard output" : name_, err);
    return ok;
  }

 private:
  std::FILE* stdout_;
  std::FILE* f_ = nullptr;
  std::string name_;
};

void Append(std::string& line, Extended v) {
  line += ',';
  line += ExactText(v);
}

void CsvRows(std::FILE* f, long long step, const TaonSystem& sys) {
  std::string line;
  for (int k = 1; k <= sys.TaonCount; ++k) {
    if (!sys.Present(k)) continue;
    line = std::to_string(step) + ',' + std::to_string(k);
    for (const auto* a : {&sys.TaonX, &sys.TaonY, &sys.TaonZ, &sys.TaonV, &sys.TaonU, &sys.TaonW})
      Append(line, (*a)[k]);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), f);
  }
}

Extended Readout(const TaonSystem& sys) { return sys.ListVelocities ? sys.CmSpeed : sys.CmDistance; }

void ReadoutRow(std::FILE* f, long long step, const TaonSystem& sys) {
  std::string line = std::to_string(step);
  Append(line, static_cast<Extended>(step) * sys.TimeStep);
  Append(line, Readout(sys));
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), f);
}

// A one-line bar on a terminal, from the first second on: percent, rate, time left.
class Progress {
 public:
  Progress(std::FILE* err, long long total)
      : err_(err), total_(total), on_(isatty(fileno(err)) != 0),
        start_(std::chrono::steady_clock::now()) {}
  void Tick(long long done) {
    if (!on_ || (done & 15) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (!shown_ && now - start_ < std::chrono::seconds(1)) return;
    if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
    shown_ = true;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    const long long left = rate > 0 ? static_cast<long long>((total_ - done) / rate) : 0;
    const int width = 30;
    const int filled = static_cast<int>(width * done / (total_ ? total_ : 1));
    std::fprintf(err_, "\r[%.*s%*s] %3d%%  %.0f steps/s  %lld:%02lld:%02lld left ", filled,
                 "==============================", width - filled, "",
                 static_cast<int>(100 * done / (total_ ? total_ : 1)), rate, left / 3600,
                 left / 60 % 60, left % 60);
    std::fflush(err_);
  }
  void Clear() {
    if (!shown_) return;
    std::fprintf(err_, "\r%*s\r", 79, "");
    std::fflush(err_);
    shown_ = false;
  }

 private:
  std::FILE* err_;
  long long total_;
  bool on_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

const char* LawName(Law law) { return law == Law::E ? "e" : law == Law::PE ? "pe" : "pes"; }

}  // namespace

void InstallStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

int RunBatch(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Options o;
  try {
    switch (Parse(args, o)) {
      case Parsed::Help:
        std::fputs(Synopsis, out);
        std::fputs(Help, out);
        return 0;
      case Parsed::Version:
        std::fputs(Version, out);
        return 0;
      case Parsed::Run: break;
    }
  } catch (const std::string& problem) {
    std::fprintf(err, "ponderalis-run: %s\n%sTry 'ponderalis-run --help'.\n", problem.c_str(),
                 Synopsis);
    return 1;
  }

  StepThread second(o.threads == 1 ? StepThreads::Off : StepThreads::Auto);

  TaonSystem sys;
  sys.TaonCount = MaxTaons;
  sys.ListVelocities = o.velocities;
  TaonFileRecord record;
  try {
    ReadTaonFile(o.input, record);
  } catch (const FileError& e) {
    std::fprintf(err, "ponderalis-run: %s\n", e.what());
    return 2;
  }
  ApplyTaonRecord(record, sys);

  // Every output is proven writable before the first step; OUTPUT itself is replaced only when
  // there is a state to keep, so a run killed early leaves the old file.
  auto writeOutput = [&](std::string& error) {
    try {
      FillTaonRecord(sys, record);
      WriteTaonFile(o.output, record);
      return true;
    } catch (const FileError& e) {
      error = e.what();
      return false;
    }
  };
  std::string error;
  DataFile csv(out), readout(out);
  auto outputWritable = [&](std::string& error) {
    try {
      CheckWritable(o.output);
      return true;
    } catch (const FileError& e) {
      error = e.what();
      return false;
    }
  };
  if ((!o.output.empty() && !outputWritable(error)) || (!o.csv.empty() && !csv.Open(o.csv, error)) ||
      (!o.readout.empty() && !readout.Open(o.readout, error))) {
    std::fprintf(err, "ponderalis-run: %s\n", error.c_str());
    return 2;
  }
  if (csv) {
    std::fputs("step,taon,x,y,z,v,u,w\n", csv.get());
    CsvRows(csv.get(), 0, sys);
  }
  if (readout)
    std::fputs(o.velocities ? "step,time,cm_speed\n" : "step,time,cm_distance\n", readout.get());

  int code = 0;
  long long done = 0;
  Progress progress(err, o.steps);
  for (long long s = 1; s <= o.steps && StopSignal.load() == 0; ++s) {
    try {
      StepSystem(sys, o.controls, &second);
    } catch (const FloatFault& f) {
      progress.Clear();
      std::fprintf(err, "step %lld: %s\n", s, f.what());
      code = 3;
      break;
    }
    done = s;
    if (s % o.every == 0) {
      if (csv) CsvRows(csv.get(), s, sys);
      if (readout) ReadoutRow(readout.get(), s, sys);
    }
    if (o.checkpoint > 0 && s % o.checkpoint == 0 && s < o.steps) {
      if (!writeOutput(error)) {
        progress.Clear();
        std::fprintf(err, "ponderalis-run: %s\n", error.c_str());
        return 2;
      }
      for (DataFile* f : {&csv, &readout})
        if (*f) std::fflush(f->get());
    }
    progress.Tick(s);
  }
  progress.Clear();
  const bool interrupted = code == 0 && done < o.steps;
  if (interrupted) {
    std::fprintf(err, "interrupted after step %lld\n", done);
    code = 128 + StopSignal.load();
  }

  for (DataFile* f : {&csv, &readout}) {
    if (!f->Finish(error)) {
      std::fprintf(err, "ponderalis-run: %s\n", error.c_str());
      code = 2;
    }
  }
  if (!o.output.empty() && !writeOutput(error)) {
    std::fprintf(err, "ponderalis-run: %s\n", error.c_str());
    code = 2;  // 3 promises the state was written
  }
  if (code == 0 || code >= 128) {
    int present = 0;
    for (int k = 1; k <= sys.TaonCount; ++k) present += sys.Present(k) ? 1 : 0;
    std::fprintf(err, "%lld steps, law %s, %d taons present, %s %s%s%s\n", done,
                 LawName(o.controls.law), present, o.velocities ? "cm_speed" : "cm_distance",
                 ExactText(Readout(sys)).c_str(), o.output.empty() ? "" : ", written to ",
                 o.output.c_str());
  }
  return code;
}

}  // namespace pond
