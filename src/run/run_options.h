#pragma once
#include <string>

#include "dynamics/laws.h"
#include "run/run_rules.h"
#include "settings/run_settings.h"
#include "version.h"

namespace pond {

// Everything a batch run is asked to do (ponderalis-run's options; the renderer's run too):
// the settings table's values, read as a run reads them.
struct RunOptions : RunValues {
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
