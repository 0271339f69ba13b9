#pragma once
#include "model/taon_system.h"
#include "run/run_status.h"
#include "storage/file_error.h"

namespace pond {

// A data pipe whose reader has gone (EPIPE): the run stops as after an interrupt.
class OutputClosed : public FileError {
 public:
  using FileError::FileError;
};

// One output of a run (CSV, readout, OUTPUT, status, HDF5, video frames, numpy arrays). The
// run calls, in the order the sinks were given:
//   Check        every sink, before anything is written anywhere; a sink that could not write
//                throws FileError here and must have changed nothing on disk;
//   Start        every sink once all have passed, with the run's start state;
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

}  // namespace pond
