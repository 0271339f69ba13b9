#pragma once
#include <memory>
#include <string>
#include <vector>

#include "run/run_options.h"
#include "run/run_sinks.h"
#include "storage/taon_file.h"

namespace pond {

// The runner's --h5 FILE: the run kept in one HDF5 file as it goes. Frames and readout rows at
// the steps of --every (and the last), snapshots at every multiple of --snapshot-every, and
// always at the start and the end; step numbers are absolute, so a run continued from a
// snapshot keeps the rhythm of the run it continues. The file is flushed at every snapshot,
// checkpoint and at the end.
// `input` is the record read, whose padding bytes every snapshot keeps (as OUTPUT does).
std::unique_ptr<RunSink> MakeH5Sink(const RunOptions& o, const TaonFileRecord& input);

// INPUT read for the run: the snapshot of step --snapshot of an HDF5 run file, or a taon file
// (an HDF5 run file given without --snapshot is refused with a hint). Throws FileError.
void ReadRunInput(const RunOptions& o, TaonFileRecord& record);

// A run from a snapshot goes on with the settings the run file records (law, cool, blockade,
// readout) where the command line gives none; returns a note for each one given that differs
// from the file's. A file that cannot be read is left to ReadRunInput to report.
std::vector<std::string> TakeRunFileSettings(RunOptions& o);

}  // namespace pond
