#pragma once
// A batch run: load INPUT (or continue a run), check and start the outputs, step with them,
// write checkpoints and the status file, finish the outputs and tell the summary. The runner
// and the renderer run through it.
#include <cstdio>
#include <memory>
#include <vector>

#include "run/run_options.h"
#include "run/run_sink.h"

namespace pond {

// A run of options already parsed, its outputs fed to `first` before the runner's own (a
// program that adds an output of its own, as ponderalis-render its video); `program` names
// it in its messages. Returns the exit code (0 done, 2 a file cannot be read or written, 3 a
// fault at some step, 128 + the signal number after SIGINT or SIGTERM, 141 a closed data
// pipe, 1 a --continue out of range). `out` takes the data asked for standard output (`-`
// files); `err` the summary, progress and errors.
int RunParsed(const RunOptions& o, std::vector<std::unique_ptr<RunSink>> first, std::FILE* out,
              std::FILE* err, const char* program = "ponderalis-run");

// SIGINT and SIGTERM ask a running batch to stop after its current step; a second one ends
// the process at once.
void InstallStopSignals();

}  // namespace pond
