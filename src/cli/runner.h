#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/run_options.h"
#include "cli/run_sinks.h"

namespace pond {

// The batch runner: parses the command line, runs, returns the exit code
// (0 done, 1 usage, 2 a file cannot be read or written, 3 a fault at some step,
// 128 + the signal number after SIGINT or SIGTERM). `out` takes the data asked for
// standard output (help, version, `-` files); `err` the summary, progress and errors.
int RunBatch(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// A run of options already parsed, its outputs fed to `first` before the runner's own (a
// program that adds an output of its own, as ponderalis-render its video); `program` names
// it in its messages.
int RunParsed(const RunOptions& o, std::vector<std::unique_ptr<RunSink>> first, std::FILE* out,
              std::FILE* err, const char* program = "ponderalis-run");

// SIGINT and SIGTERM ask a running batch to stop after its current step; a second one ends
// the process at once.
void InstallStopSignals();

}  // namespace pond
