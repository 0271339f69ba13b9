#pragma once
#include <string>
#include <vector>

#include "dynamics/step.h"

namespace pond {

// Everything `ponderalis-run` is asked to do.
struct RunOptions {
  std::string input;      // the taon file read
  std::string output;     // --out: the state at checkpoints and at the end; "" none
  std::string csv;        // --csv: per-taon rows; "-" standard output; "" none
  std::string readout;    // --readout: centre-of-mass rows; "-" standard output; "" none
  std::string status;     // --status: the machine-readable result; "" none
  std::string continues;  // --continue: the status file of the run continued; "" none
  std::string h5;         // --h5: the run kept in an HDF5 file; "" none
  long long steps = -1;   // --steps; -1 until given
  long long firstStep = 0;   // --first-step: the number of the input's state
  long long every = 1;       // --every: rows at steps that are multiples of it
  long long checkpoint = 0;  // --checkpoint-every: 0 none
  long long threads = 0;     // --threads; 0 not given
  long long snapshotEvery = 0;  // --snapshot-every: 0 only the start and the end
  long long snapshot = -1;      // --snapshot: INPUT is an HDF5 run, started from this step
  bool append = false;       // --append: continue existing CSV and readout files
  StepControls controls;     // with the readout kind: --velocities reads out cm_speed
  // Which of the settings a run file also records were given on the command line.
  struct Given {
    bool law = false, cool = false, blockade = false, velocities = false;
  } given;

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
