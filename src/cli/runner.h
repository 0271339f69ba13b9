#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "run/batch_run.h"

namespace pond {

// The batch runner: parses the command line, runs, returns the exit code
// (0 done, 1 usage, 2 a file cannot be read or written, 3 a fault at some step,
// 128 + the signal number after SIGINT or SIGTERM). `out` takes the data asked for
// standard output (help, version, `-` files); `err` the summary, progress and errors.
int RunBatch(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace pond
