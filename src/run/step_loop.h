#pragma once
// The stepping loop of every batch run (the runner, the renderer, Python): steps, each fed to
// the run's sinks, with the driver's stop, checkpoint and progress between steps.
#include <functional>
#include <vector>

#include "run/run_rules.h"
#include "run/run_sink.h"
#include "run/run_status.h"

namespace pond {

// The exit code after a closed data pipe: as if SIGPIPE had ended the run, but with every file
// completed.
constexpr int ClosedPipeExit = 128 + 13;

// What the loop asks its driver; each may be left empty.
struct LoopHooks {
  // Before each step, with the steps this run has made: 0 to go on, else the exit code the
  // run ends with as interrupted (128 + a signal, or the driver's own).
  std::function<int(long long done)> stop;
  // After a step's sinks: writes a checkpoint where one is due; false when that failed, which
  // ends the run with exit 2.
  std::function<bool(long long step)> checkpoint;
  // After each step, for a progress display.
  std::function<void(long long step)> progress;
  // Told as they happen: a fault, a sink's file error (`closed`: its reader went away).
  std::function<void(long long step, const FloatFault& fault)> faulted;
  std::function<void(const FileError& e, bool closed)> fileFailed;
};

// Steps report.step + 1 .. last of `sys` under `controls`, each followed by every sink's Step
// and the hooks. `report` keeps the count (stepsDone from report.firstStep, and step) and on
// the way out the state, the exit code and any fault; a fault leaves the committed state
// (AfterFault::Committed). Sinks' Start and Finish are the driver's.
void RunSteps(TaonSystem& sys, const StepControls& controls, StepThread& second, long long last,
              const std::vector<RunSink*>& sinks, RunStatus& report, const LoopHooks& hooks);

}  // namespace pond
