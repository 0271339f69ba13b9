#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "run/run_options.h"
#include "run/run_sink.h"
#include "storage/taon_file.h"

namespace pond {

// The runner's own outputs for the options, in the order they must be fed: CSV, readout,
// OUTPUT, status. `start` is the system read, which must outlive the sinks, and `input` its
// record (OUTPUT keeps its padding bytes); `out` is standard output for "-" files.
std::vector<std::unique_ptr<RunSink>> MakeRunSinks(const RunOptions& o, const TaonSystem& start,
                                                   const TaonFileRecord& input, std::FILE* out);

// The status file alone, for a run refused before its sinks started.
void WriteRefusedStatus(const RunOptions& o, const RunStatus& report);

}  // namespace pond
