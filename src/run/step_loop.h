#pragma once
// The stepping every run shares, whoever drives it (the runner, the renderer, Python, the
// window's paced run): which steps give a row, which readout a row holds, what a fault does to
// the run, and the loop that feeds a run's steps to its outputs.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dynamics/laws.h"
#include "dynamics/step.h"
#include "model/fpu.h"
#include "model/taon_system.h"
#include "run/run_status.h"
#include "storage/taon_file.h"

namespace pond {

// --- the row rule
// A run of the steps first+1..last writes a row at each step that is a multiple of `every`
// and at its last step; an open-ended run (a window's, last < 0) at the multiples alone.
inline bool RowStep(long long step, long long every, long long last = -1) {
  return step % every == 0 || step == last;
}
// How many rows the steps first+1..last give.
inline long long RowCount(long long first, long long last, long long every) {
  return last <= first ? 0 : last / every - first / every + (last % every != 0 ? 1 : 0);
}

// --- the readout (its value: ReadoutValue in dynamics/step.h)
// The readout's column name in every output: "cm_speed" or "cm_distance".
inline const char* ReadoutColumn(ReadoutKind kind) {
  return kind == ReadoutKind::Speed ? "cm_speed" : "cm_distance";
}

// --- the fault policy
// One step of a run. A fault ends the run: it is returned, not thrown; the step does not count
// and the state stays as the faulting operation left it.
std::optional<FaultKind> StepOfRun(TaonSystem& sys, const StepControls& controls,
                                   StepThread* second, DisplayPoints* shown = nullptr);
// What a batch run keeps after a fault: the committed state, as OUTPUT holds it, with the
// working values equal to it again, so that a run from here goes on as a run from OUTPUT does.
void KeepCommitted(TaonSystem& sys);

// --- the outputs
// A data pipe whose reader has gone (EPIPE): the run stops as after an interrupt.
class OutputClosed : public FileError {
 public:
  using FileError::FileError;
};

// One output of a run. The loop calls, in the order the sinks were given:
//   Check        every sink, before anything is written anywhere; a sink that could not write
//                throws FileError here and must have changed nothing on disk;
//   Start        every sink once all have passed, with the state at the run's first step;
//   Step         after every step (its absolute number); throwing FileError (or OutputClosed)
//                stops the run;
//   Checkpoint   at the checkpoint steps, before the next step: data sinks make what they
//                wrote durable first, so that a run continued from the checkpoint finds every
//                row up to it;
//   Finish       once, at the end, after an interrupt or a fault, with the final state.
// `report` is the run's result as it stands (the status file's contents); a sink may add to
// it (OUTPUT records that it wrote the state), and sinks later in the order see that.
// A FileError from Checkpoint or Finish is told by the run, which sets the exit code to 2.
class RunSink {
 public:
  virtual ~RunSink() = default;
  virtual void Check() {}
  virtual void Start(const TaonSystem&) {}
  virtual void Step(const TaonSystem&, long long /*step*/) {}
  virtual void Checkpoint(const TaonSystem&, RunStatus& /*report*/) {}
  virtual void Finish(const TaonSystem&, RunStatus& /*report*/) {}
};

// --- the loop
// The exit code after a closed data pipe: as if SIGPIPE had ended the run, with every file
// completed.
constexpr int ClosedPipeExit = 128 + 13;

// What the loop asks its driver between steps; each may be left empty.
struct LoopHooks {
  // Before each step: 0 to go on, else the exit code of an interrupt (128 + the signal).
  std::function<int()> stop;
  // After a step's sinks: whether the step is a checkpoint, and then writing it (false when it
  // failed, which ends the run with exit 2).
  std::function<bool(long long step)> isCheckpoint;
  std::function<bool(long long step)> checkpoint;
  // After each step, for a progress display.
  std::function<void(long long step)> progress;
  // Told, as they happen: a fault, a sink's file error, a closed pipe.
  std::function<void(long long step, const FloatFault& fault)> faulted;
  std::function<void(const FileError& e, bool closed)> fileFailed;
};

// Steps report.step + 1 .. last of `sys` under `controls`, each followed by every sink's Step
// and the hooks. `report` keeps the count: stepsDone (from report.firstStep) and step, and on
// the way out the state, the exit code and any fault. A fault keeps the committed state
// (KeepCommitted).
void RunSteps(TaonSystem& sys, const StepControls& controls, StepThread& second, long long last,
              const std::vector<RunSink*>& sinks, RunStatus& report, const LoopHooks& hooks);

}  // namespace pond
