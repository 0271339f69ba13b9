#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace pond {

// ponderalis-sweep: parses the command line, runs the sweep (here, as Slurm tasks, or one task),
// returns the exit code: 0 every case ended 0, 1 usage or sweep file error, 2 a file or sbatch
// failed, 3 some case ended otherwise, 4 (--collect) some case has no result, 130/143 interrupted.
int RunSweep(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace pond
