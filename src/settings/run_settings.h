#pragma once
// The settings of a run, one row each: the one place a setting is named for every front end.
// ponderalis-run's options and --help, the sweep file's words, kinds and defaults, the runner
// arguments a sweep case is run with, and the Python module's keywords all read this table, and
// each row says where its value goes in RunValues. A new setting is a row here and its field in
// RunValues.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dynamics/laws.h"

namespace pond {

// The values of a run's settings, as a front end was given them: ponderalis-run's command line,
// a sweep case (and the runner arguments it becomes), a Python System's settings.
struct RunSetting;

struct RunValues {
  std::string input;      // the taon file read (an HDF5 run with --snapshot)
  std::string output;     // --out: the state at checkpoints and at the end; "" none
  std::string csv;        // --csv: per-taon rows; "-" standard output; "" none
  std::string readout;    // --readout: centre-of-mass rows; "-" standard output; "" none
  std::string status;     // --status: the machine-readable result; "" none
  std::string continues;  // --continue: the status file of the run continued; "" none
  std::string h5;         // --h5: the run kept in an HDF5 file; "" none
  long long steps = -1;   // -1 until given
  long long firstStep = 0;      // the number of the input's state
  long long every = 1;          // rows at steps that are multiples of it
  long long checkpoint = 0;     // --out rewritten at multiples of it; 0 none
  long long threads = 0;        // 0 not given: the default
  long long snapshotEvery = 0;  // 0 only the start and the end
  long long snapshot = -1;      // INPUT is an HDF5 run, started from this step
  bool append = false;          // continue existing CSV and readout files
  bool video = false;           // a sweep case drawn into a video by ponderalis-render
  StepControls controls;        // law, cool, blockade and the readout kind
  std::uint64_t given = 0;      // a bit for each row given, 1 << its index

  // Whether a row's setting was given; by its runner option ("no-blockade"), or by its sweep
  // word for a setting the runner has no option for ("video").
  bool Given(const RunSetting& row) const;
  bool Given(std::string_view option) const;
};

// Where a row's value goes in RunValues. Each value also reads as a number, its code: a count
// itself, a flag 0 or 1, a law or readout kind its enumerator.
struct Field {
  enum class Type { Text, Count, Flag, Control, Law, Readout };
  Type type = Type::Text;
  std::string RunValues::*text = nullptr;
  long long RunValues::*count = nullptr;
  bool RunValues::*flag = nullptr;
  bool StepControls::*control = nullptr;
  long long flagSets = 1;  // the code a runner option without a value sets (--no-blockade: 0)
};

// What a sweep file's value of a setting is.
enum class SettingKind { Path, Count, Law, OnOff, Readout, Number };

// What a runner option takes after it.
enum class OptionValue { None, Count, Law, File };

struct RunSetting {
  const char* option;         // ponderalis-run's long option, without "--"; null: none
  OptionValue value;
  Field field;                // where its value goes
  const char* valueName;      // the value in --help ("N", "FILE"); "" for none
  long long min, max;         // a count's range
  const char* help;           // --help's text; '\n' goes on in the next line; {laws}: the laws
  const char* sweepWord;      // the sweep file's name for it; null: none
  SettingKind sweepKind;
  const char* sweepDefault;   // a case's value when none is given; null: the input file decides
  const char* pythonKeyword;  // the Python module's keyword; null: none
  const char* pythonHelp;     // its line in the module's help
  const char* files = "";     // a file option's extensions, for the completion ("csv txt")
};

// The largest count an option takes: about 10^15, far beyond any run yet small enough that
// step * dt and the row numbers stay exact.
constexpr long long MaxCount = 999'999'999'999'999;

// The rows, in the order ponderalis-run's --help lists them.
std::span<const RunSetting> RunSettings();
// The row of a runner option ("steps"), a sweep word ("checkpoint") or a Python keyword; null
// when there is none.
const RunSetting* RunSettingOfOption(std::string_view option);
const RunSetting* RunSettingOfSweepWord(std::string_view word);
const RunSetting* RunSettingOfKeyword(std::string_view keyword);

// A row's value in `v` by its code, and set by its code or text (a Text field); setting marks
// the row given.
long long CodeOf(const RunSetting& row, const RunValues& v);
void SetCode(const RunSetting& row, RunValues& v, long long code);
void SetText(const RunSetting& row, RunValues& v, std::string text);
// As the sweep file writes it ("on", "speed", "pe", "100"), and from such a text, checked before.
std::string SweepText(const RunSetting& row, const RunValues& v);
void SetSweepText(const RunSetting& row, RunValues& v, const std::string& text);
// ponderalis-run's arguments for `v`: INPUT, then every option whose value is not the runner's
// default, in the table's order.
std::vector<std::string> RunnerArguments(const RunValues& v);

// The files a run's options name, INPUT first, each with its name ("--out"); not the --continue
// file, which a run may also rewrite as its --status.
std::vector<std::pair<std::string, const std::string*>> RunFiles(const RunValues& v);

// The option lines of ponderalis-run --help, from the rows.
std::string RunOptionsHelp();
// "e, pe (default) or pes": the law table's names, the runner's default marked.
std::string LawNamesWithDefault(std::string_view quote = "");

}  // namespace pond
