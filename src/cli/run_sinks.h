#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/run_options.h"
#include "cli/run_status.h"
#include "model/taon_system.h"
#include "storage/taon_file.h"

namespace pond {

// A data pipe whose reader has gone (EPIPE): the run stops as after an interrupt.
class OutputClosed : public FileError {
 public:
  using FileError::FileError;
};

// One output of a run. The loop calls, in the order the sinks were given:
//   Check        every sink, before anything is written anywhere; a sink that could not write
//                throws FileError here and must have changed nothing on disk;
//   Start        every sink once all have passed, with the state after step o.firstStep;
//   Step         after every step (its absolute number); throwing FileError (or OutputClosed)
//                stops the run;
//   Checkpoint   at the steps of --checkpoint-every, before the next step: data sinks make
//                what they wrote durable first, so that a run continued from the checkpoint
//                finds every row up to it;
//   Finish       once, at the end, after an interrupt or a fault, with the final state.
// `report` is the run's result as it stands (the status file's contents); a sink may add to
// it (OUTPUT records that it wrote the state), and sinks later in the order see that.
// A FileError from Checkpoint or Finish is told by the loop, which sets the exit code to 2.
class RunSink {
 public:
  virtual ~RunSink() = default;
  virtual void Check() {}
  virtual void Start(const TaonSystem&) {}
  virtual void Step(const TaonSystem&, long long /*step*/) {}
  virtual void Checkpoint(const TaonSystem&, RunStatus& /*report*/) {}
  virtual void Finish(const TaonSystem&, RunStatus& /*report*/) {}
};

// The runner's own outputs for the options, in the order they must be fed: CSV, readout,
// OUTPUT, status. `start` is the system read, which must outlive the sinks, and `input` its
// record (OUTPUT keeps its padding bytes); `out` is standard output for "-" files.
std::vector<std::unique_ptr<RunSink>> MakeRunSinks(const RunOptions& o, const TaonSystem& start,
                                                   const TaonFileRecord& input, std::FILE* out);

// The status file alone, for a run refused before its sinks started.
void WriteRefusedStatus(const RunOptions& o, const RunStatus& report);

}  // namespace pond
