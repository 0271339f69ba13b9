#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace pond {

// The batch runner: parses the command line, runs, returns the exit code
// (0 done, 1 usage, 2 a file cannot be read or written, 3 a fault at some step).
int RunBatch(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace pond
