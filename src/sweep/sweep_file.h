#pragma once
// The sweep file: a hand-written list of runs ("cases") of the batch runner. The format is
// described in docs/sweep-format.md; ParseSweep is its one reader.
#include <cstdint>
#include <string>
#include <vector>

#include "dynamics/step.h"
#include "model/extended.h"
#include "model/taon_system.h"

namespace pond {

// One change a case makes to its input taon file.
struct RecordChange {
  enum class Target { TimeStep, PairDistance, PairRule, Present, A, B, X, Y, Z, V, U, W };
  Target target;
  int taon = 0;          // 1..48 for the per-taon targets
  Extended value = 0;    // numbers
  std::uint8_t flag = 0;  // PairRule and Present
  std::string name;      // as written in a description: "dt", "taon 3 B"
  std::string text;      // the value as text: "0.01", "on"
};

struct SweepCase {
  int line = 0;            // the line of the sweep file it comes from
  std::string input;       // the taon file, as an absolute or sweep-relative path resolved
  long long steps = -1;
  StepControls controls;
  bool velocities = false;  // readout = speed
  long long every = 0;      // CSV and readout rows every K steps; 0: at the start and the end
  std::vector<RecordChange> changes;

  long long Every() const { return every > 0 ? every : (steps > 0 ? steps : 1); }
  // Every setting in a fixed order, one line: two cases run alike when their texts agree.
  std::string Describe() const;
  // The case's changes applied to a system read from its input.
  void Apply(TaonSystem& sys) const;
};

struct SweepParse {
  std::vector<SweepCase> cases;
  std::vector<std::string> errors;  // "line N: <why>", in the order of the lines
};

constexpr long long MaxSweepCases = 1000000;

// Reads a sweep file's text; relative input names are taken from `baseDir`.
// Does not look at the input files (CheckInputs does).
SweepParse ParseSweep(const std::string& text, const std::string& baseDir);

// The decimal values of "START .. END step STEP", computed exactly as START + i * STEP and
// written as plain decimal text (trailing zeros dropped); END is included when it is reached.
// Returns an empty vector and sets `why` when the range is malformed or too long.
std::vector<std::string> ExpandDecimalRange(const std::string& start, const std::string& end,
                                            const std::string& step, std::string& why,
                                            long long limit = MaxSweepCases);

}  // namespace pond
