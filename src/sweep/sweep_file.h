#pragma once
// The sweep file: a hand-written list of runs ("cases") of the batch runner, described in
// docs/sweep.md. ParseSweep is its one reader. A parsed sweep keeps its lines, not its cases:
// case i is made when asked for, so a sweep of a million cases costs the memory of its text.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dynamics/step.h"
#include "model/extended.h"
#include "model/taon_system.h"
#include "settings/run_settings.h"

namespace pond {

struct TaonField;

// One change a case makes to its input taon file.
struct RecordChange {
  const TaonField* field = nullptr;  // the record's field it sets, a row of TaonFields
  int taon = 0;           // 1..48 for a per-taon field, 0 for a single one
  Extended value = 0;     // a number field's value
  std::uint8_t flag = 0;  // a byte field's value: 1 on, 0 off
  std::string name;       // as written in a description: "dt", "taon 3 B"
  std::string text;       // the value as text: "0.01", "on"
};

using SettingPairs = std::vector<std::pair<std::string, std::string>>;  // (name, value) in order

// A case: a run's settings (input, steps, every, checkpoint, law, cool, blockade, readout kind,
// video; the others unset) and the changes it makes to its input.
struct SweepCase : RunValues {
  int line = 0;             // the line of the sweep file it comes from
  std::vector<RecordChange> changes;
  SettingPairs written;     // every setting as written for this case, defaults first

  // CSV and readout rows every K steps; unless given, at the start and the end.
  long long Every() const { return Given("every") ? every : (steps > 0 ? steps : 1); }
  // Every setting in a fixed order, one line: two cases run alike when their texts agree.
  std::string Describe() const;
  // The value of a setting as written in the sweep file; a setting left out gives its default
  // ("pe" for law), or "" where the default is the input file's value.
  std::string Setting(const std::string& name) const;
  // The case's changes applied to a system read from its input.
  void Apply(TaonSystem& sys) const;
};

// One setting of a line with its values: single values and ranges in the order written.
struct SweepSetting {
  struct Item {
    std::string text;          // a single value, in canonical form
    __int128 start = 0, step = 0;  // a range: start + k * step, times 10^exp
    int exp = 0;
    long long count = 1;       // values this item gives
    bool range = false;
  };
  std::string name;  // canonical: "dt", "taon 3 B"
  SettingKind kind = SettingKind::Number;
  std::vector<Item> items;
  long long count = 0;  // values in all

  std::string Value(long long k) const;  // the k-th value, from 0, as text
};

struct SweepLine {
  int line = 0;
  std::vector<SweepSetting> settings;  // the first changes slowest
  long long first = 0;                 // the number, from 0, of its first case
  long long count = 0;
};

struct SweepParse {
  std::vector<std::string> errors;  // "line N: <why>", in the order of the lines
  std::string baseDir;
  SettingPairs defaults;
  std::vector<SweepLine> lines;
  std::vector<std::string> swept;  // settings whose value is not the same in every case

  long long Count() const { return lines.empty() ? 0 : lines.back().first + lines.back().count; }
  SweepCase Case(long long i) const;  // i from 0 to Count() - 1
};

constexpr long long MaxSweepCases = 1000000;

// Reads a sweep file's text; relative input names are taken from `baseDir`.
// Does not look at the input files.
SweepParse ParseSweep(const std::string& text, const std::string& baseDir);

// The decimal values of "START .. END step STEP", computed exactly as START + i * STEP and
// written as plain decimal text (trailing zeros dropped); END is included when it is reached.
// Returns an empty vector and sets `why` when the range is malformed or too long.
std::vector<std::string> ExpandDecimalRange(const std::string& start, const std::string& end,
                                            const std::string& step, std::string& why,
                                            long long limit = MaxSweepCases);

}  // namespace pond
