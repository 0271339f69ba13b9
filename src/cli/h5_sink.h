#pragma once
#include <string>

#include "h5/run_file.h"

namespace pond {

// The runner's --h5 FILE: the run kept in one HDF5 file as it goes. Frames and readout rows at
// every step that is a multiple of `every`, snapshots at every multiple of `snapshotEvery`
// (absolute step numbers, so a run continued from a snapshot keeps the rhythm of the run it
// continues), and always the start and the end.
class H5Sink {
 public:
  // Creates the file. Throws FileError.
  H5Sink(const std::string& path, const RunFileSettings& settings);

  // The state the run starts from, at its first step, and the record it was read from, whose
  // padding bytes every snapshot keeps as the runner's OUTPUT does.
  void Start(long long step, const TaonSystem& sys, const TaonFileRecord& loaded);
  // After step `step` was made. Throws FileError.
  void AfterStep(long long step, const TaonSystem& sys);
  // The run ended at `step` (done, interrupted or at a fault): the last frame and readout row
  // where they are not written yet, a snapshot of the state as it stands, how it ended.
  // Throws FileError.
  void Finish(long long step, const TaonSystem& sys, const RunFileEnd& end);

 private:
  void Snapshot(long long step, const TaonSystem& sys);
  RunFileSettings settings_;
  RunFileWriter writer_;
  TaonFileRecord record_;
  long long lastFrame_ = -1, lastReadout_ = -1, lastSnapshot_ = -1;
};

}  // namespace pond
