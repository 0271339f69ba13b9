#include "cli/runner.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "dynamics/step.h"
#include "model/fpu.h"
#include "storage/taon_file.h"

namespace pond {

namespace {

constexpr const char* Usage =
    "usage: ponderalis-run INPUT.tnf --steps N [--law e|pe|pes] [--cool] [--no-blockade]\n"
    "                      [--velocities] [--out OUTPUT.tnf] [--csv FILE [--every K]]\n"
    "\n"
    "Loads a taon file, runs N integration steps without a window and writes the result.\n"
    "  --steps N       number of steps (0 or more)\n"
    "  --law L         interaction law: e, pe (default) or pes\n"
    "  --cool          damp velocities by 0.99 every step\n"
    "  --no-blockade   let taons 41 to 48 move freely\n"
    "  --velocities    centre-of-mass readout from velocities instead of positions\n"
    "  --out FILE      write the final system (also after a fault)\n"
    "  --csv FILE      write step,taon,x,y,z,v,u,w rows of the present taons\n"
    "  --every K       CSV rows every K steps (default 1; step 0 included)\n"
    "Exit codes: 0 done, 1 usage, 2 file error, 3 floating point fault.\n";

struct Options {
  std::string input, output, csv;
  long long steps = -1;
  long long every = 1;
  StepControls controls;
  bool velocities = false;
};

bool ParseCount(const std::string& s, long long& v) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 12)
    return false;
  v = std::atoll(s.c_str());
  return true;
}

std::optional<std::string> Parse(const std::vector<std::string>& args, Options& o) {
  bool everyGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      (void)name;
      return args[++i];
    };
    if (a == "--steps") {
      auto v = value("--steps");
      if (!v || !ParseCount(*v, o.steps)) return "--steps needs a count of 0 or more";
    } else if (a == "--law") {
      auto v = value("--law");
      if (!v) return "--law needs e, pe or pes";
      if (*v == "e") o.controls.law = Law::E;
      else if (*v == "pe") o.controls.law = Law::PE;
      else if (*v == "pes") o.controls.law = Law::PES;
      else return "--law needs e, pe or pes";
    } else if (a == "--cool") {
      o.controls.cool = true;
    } else if (a == "--no-blockade") {
      o.controls.blockade = false;
    } else if (a == "--velocities") {
      o.velocities = true;
    } else if (a == "--out") {
      auto v = value("--out");
      if (!v || v->empty()) return "--out needs a file name";
      o.output = *v;
    } else if (a == "--csv") {
      auto v = value("--csv");
      if (!v || v->empty()) return "--csv needs a file name";
      o.csv = *v;
    } else if (a == "--every") {
      auto v = value("--every");
      if (!v || !ParseCount(*v, o.every) || o.every < 1) return "--every needs a count of 1 or more";
      everyGiven = true;
    } else if (a == "-h" || a == "--help") {
      return std::string();
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return "unknown option " + a;
    } else if (o.input.empty()) {
      o.input = a;
    } else {
      return "more than one INPUT given";
    }
  }
  if (o.input.empty()) return "INPUT is missing";
  if (o.steps < 0) return "--steps is missing";
  if (everyGiven && o.csv.empty()) return "--every needs --csv";
  return std::nullopt;
}

void CsvRows(std::FILE* f, long long step, const TaonSystem& sys) {
  for (int k = 1; k <= sys.TaonCount; ++k) {
    if (!sys.Present(k)) continue;
    std::fprintf(f, "%lld,%d,%.21Lg,%.21Lg,%.21Lg,%.21Lg,%.21Lg,%.21Lg\n", step, k, sys.TaonX[k],
                 sys.TaonY[k], sys.TaonZ[k], sys.TaonV[k], sys.TaonU[k], sys.TaonW[k]);
  }
}

class Progress {
 public:
  Progress(std::FILE* err, long long total)
      : err_(err), total_(total), on_(isatty(fileno(err)) != 0),
        start_(std::chrono::steady_clock::now()) {}
  void Tick(long long done) {
    if (!on_ || (done & 63) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (!shown_ && now - start_ < std::chrono::seconds(1)) return;
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    shown_ = true;
    last_ = now;
    const int width = 40;
    const int filled = static_cast<int>(width * done / (total_ ? total_ : 1));
    std::fprintf(err_, "\r[%.*s%*s] %lld/%lld", filled, "========================================",
                 width - filled, "", done, total_);
    std::fflush(err_);
  }
  void End() {
    if (shown_) std::fprintf(err_, "\r%*s\r", 80, "");
  }

 private:
  std::FILE* err_;
  long long total_;
  bool on_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace

int RunBatch(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Options o;
  if (auto problem = Parse(args, o)) {
    if (problem->empty()) {
      std::fputs(Usage, out);
      return 0;
    }
    std::fprintf(err, "ponderalis-run: %s\n%s", problem->c_str(), Usage);
    return 1;
  }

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

  std::FILE* csv = nullptr;
  if (!o.csv.empty()) {
    csv = std::fopen(o.csv.c_str(), "w");
    if (!csv) {
      std::fprintf(err, "ponderalis-run: Cannot create \"%s\": %s\n", o.csv.c_str(),
                   std::strerror(errno));
      return 2;
    }
    std::fputs("step,taon,x,y,z,v,u,w\n", csv);
    CsvRows(csv, 0, sys);
  }

  int code = 0;
  long long done = 0;
  Progress progress(err, o.steps);
  for (long long s = 1; s <= o.steps; ++s) {
    try {
      StepSystem(sys, o.controls);
    } catch (const FloatFault& f) {
      progress.End();
      std::fprintf(err, "step %lld: %s\n", s, f.what());
      code = 3;
      break;
    }
    done = s;
    if (csv && s % o.every == 0) CsvRows(csv, s, sys);
    progress.Tick(s);
  }
  if (code == 0) progress.End();

  if (csv && std::fclose(csv) != 0) {
    std::fprintf(err, "ponderalis-run: Cannot write \"%s\": %s\n", o.csv.c_str(),
                 std::strerror(errno));
    if (code == 0) code = 2;
  }
  if (!o.output.empty()) {
    try {
      FillTaonRecord(sys, record);
      WriteTaonFile(o.output, record);
    } catch (const FileError& e) {
      std::fprintf(err, "ponderalis-run: %s\n", e.what());
      if (code == 0) code = 2;
    }
  }
  if (code == 0) {
    int present = 0;
    for (int k = 1; k <= sys.TaonCount; ++k) present += sys.Present(k) ? 1 : 0;
    const char* law = o.controls.law == Law::E ? "e" : o.controls.law == Law::PE ? "pe" : "pes";
    std::fprintf(out, "%lld steps, law %s, %d taons present%s%s\n", done, law, present,
                 o.output.empty() ? "" : ", written to ", o.output.c_str());
  }
  return code;
}

}  // namespace pond
