#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace pond {

enum class SweepMode { Local, Slurm, Collect, Task };

// The case files --keep can name, as bits.
enum Keep : unsigned { KeepOutput = 1, KeepCsv = 2, KeepReadout = 4, KeepInput = 8 };
struct KeepName {
  const char* name;
  unsigned bit;
  const char* file;
};
inline constexpr KeepName KeepNames[] = {{"output", KeepOutput, "output.tnf"},
                                         {"csv", KeepCsv, "taons.csv"},
                                         {"readout", KeepReadout, "readout.csv"},
                                         {"input", KeepInput, "input.tnf"}};

// ponderalis-sweep's command line.
struct SweepOptions {
  std::string file, results;
  int jobs = 0;  // 0: default
  bool resume = false;
  bool logs = false;  // keep every case's log
  bool h5 = false;    // gather the sweep into results.h5
  std::string keepText;  // --keep as given
  unsigned keep = 0;     // its bits
  SweepMode mode = SweepMode::Local;
  long long task = 0, chunk = 0;
  std::vector<std::string> sbatch;
};

inline constexpr long long MaxJobs = 100000;  // far beyond any machine's cores

// Reads ponderalis-sweep's command line into `o`. std::nullopt: go on; "": help or version shown
// on `out`; else the usage problem.
std::optional<std::string> ParseSweepOptions(const std::vector<std::string>& args, SweepOptions& o,
                                             std::FILE* out);

}  // namespace pond
