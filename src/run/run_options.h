#pragma once
#include <string>

#include "dynamics/laws.h"
#include "run/run_rules.h"
#include "version.h"

namespace pond {

// Everything a batch run is asked to do (ponderalis-run's options; the renderer's run too).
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
  bool RowStep(long long step) const { return pond::RowStep(step, every, LastStep()); }
  bool CheckpointStep(long long step) const {
    return checkpoint > 0 && step % checkpoint == 0 && step < LastStep();
  }
  const char* ReadoutKind() const { return ReadoutColumn(controls.readout); }
};

// The program and version a run's files record.
inline constexpr const char* RunVersion = "ponderalis-run " PONDERALIS_VERSION "\n";

}  // namespace pond
