#pragma once
#include <memory>
#include <string>
#include <vector>

#include <optional>

#include "h5/run_file.h"
#include "run/run_options.h"
#include "run/run_sinks.h"
#include "storage/taon_file.h"

namespace pond {

// A run kept in one HDF5 run file as it goes (the runner's --h5, Python's run(h5=...)). Frames
// and readout rows at the row steps, snapshots at every multiple of `snapshotEvery`, and always
// at the start and the end; step numbers are absolute, so a run continued from a snapshot keeps
// the rhythm of the run it continues. The file is flushed at every checkpoint and at the end; a
// write that failed is told once and the file is not written again.
class RunFileSink : public RunSink {
 public:
  // `settings` is what the file records of the run (its dt is the system's at Start); `input`
  // the record read, whose padding bytes every snapshot keeps (as OUTPUT does); `output` the
  // taon file the run's end names ("" none).
  RunFileSink(std::string path, RunFileSettings settings, const TaonFileRecord& input,
              std::string output = {});
  ~RunFileSink() override;

  void Check() override;
  void Start(const TaonSystem& sys) override;
  void Step(const TaonSystem& sys, long long step) override;
  void Checkpoint(const TaonSystem& sys, RunStatus& report) override;
  // The state as it stands (after a fault too, as OUTPUT holds it) as the last frame and
  // snapshot, where they are not written yet, and how the run ended (report's state, exit,
  // steps and fault).
  void Finish(const TaonSystem& sys, RunStatus& report) override;

 private:
  template <typename Write>
  void Told(Write&& write);
  void Row(long long step, const TaonSystem& sys);
  void Snapshot(long long step, const TaonSystem& sys);

  std::string path_;
  RunFileSettings settings_;
  std::string output_;
  ReadoutKind readout_;
  TaonFileRecord record_;
  std::optional<RunFileWriter> writer_;
  long long lastRow_ = -1, lastSnapshot_ = -1;
  bool failed_ = false;
};

// The runner's --h5 FILE, with what the options say of the run.
std::unique_ptr<RunSink> MakeH5Sink(const RunOptions& o, const TaonFileRecord& input);

// INPUT read for the run: the snapshot of step --snapshot of an HDF5 run file, or a taon file
// (an HDF5 run file given without --snapshot is refused with a hint). Throws FileError.
void ReadRunInput(const RunOptions& o, TaonFileRecord& record);

// A run from a snapshot goes on with the settings the run file records (law, cool, blockade,
// readout) where the command line gives none; returns a note for each one given that differs
// from the file's. A file that cannot be read is left to ReadRunInput to report.
std::vector<std::string> TakeRunFileSettings(RunOptions& o);

}  // namespace pond
