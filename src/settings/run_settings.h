#pragma once
// The settings of a run, one row each: the one place a setting is named for every front end.
// ponderalis-run's options and --help, the sweep file's words, kinds and defaults, and the Python
// module's keywords all read this table; where a value goes (RunOptions, SweepCase, a System) is
// each front end's own. A new setting is a row here and its field in those places.
#include <span>
#include <string>
#include <string_view>

namespace pond {

// What a sweep file's value of a setting is.
enum class SettingKind { Path, Count, Law, OnOff, Readout, Number };

// What a runner option takes after it.
enum class OptionValue { None, Count, Law, File };

struct RunSetting {
  const char* option;         // ponderalis-run's long option, without "--"; null: none
  OptionValue value;
  const char* valueName;      // the value in --help ("N", "FILE"); "" for none
  long long min, max;         // a count's range
  const char* help;           // --help's text; '\n' goes on in the next line; {laws}: the laws
  const char* sweepWord;      // the sweep file's name for it; null: none
  SettingKind sweepKind;
  const char* sweepDefault;   // a case's value when none is given; null: the input file decides
  const char* pythonKeyword;  // the Python module's keyword; null: none
  const char* pythonHelp;     // its line in the module's help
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

// The option lines of ponderalis-run --help, from the rows.
std::string RunOptionsHelp();
// "e, pe (default) or pes": the law table's names, the runner's default marked.
std::string LawNamesWithDefault(std::string_view quote = "");

}  // namespace pond
