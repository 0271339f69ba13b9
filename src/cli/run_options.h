#pragma once
#include <string>
#include <vector>

#include "dynamics/step.h"
#include "settings/run_settings.h"

namespace pond {

// Everything `ponderalis-run` is asked to do: the settings table's values, read as a run reads
// them.
struct RunOptions : RunValues {
  long long LastStep() const { return firstStep + steps; }
  // Rows go to the CSV and the readout at multiples of --every and at the run's last step.
  bool RowStep(long long step) const { return step % every == 0 || step == LastStep(); }
  bool CheckpointStep(long long step) const {
    return checkpoint > 0 && step % checkpoint == 0 && step < LastStep();
  }
  const char* ReadoutKind() const {
    return controls.readout == pond::ReadoutKind::Speed ? "cm_speed" : "cm_distance";
  }
};

// What the command line asks: a run, the help, the version, or nothing (a usage problem).
struct RunCommandLine {
  enum class Action { Run, Help, Version, Usage };
  Action action = Action::Run;
  RunOptions options;
  std::string problem;  // for Usage: the one-line reason
};

RunCommandLine ParseRunCommandLine(const std::vector<std::string>& args);

extern const char* const RunSynopsis;
extern const char* const RunHelp;
extern const char* const RunVersion;

}  // namespace pond
