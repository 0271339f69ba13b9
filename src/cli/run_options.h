#pragma once
#include <string>
#include <vector>

#include "run/run_options.h"

namespace pond {

// What the command line asks: a run, the help, the version, or nothing (a usage problem).
struct RunCommandLine {
  enum class Action { Run, Help, Version, Usage };
  Action action = Action::Run;
  RunOptions options;
  std::string problem;  // for Usage: the one-line reason
};

RunCommandLine ParseRunCommandLine(const std::vector<std::string>& args);

extern const char* const RunSynopsis;
extern const char* const RunHelp;

}  // namespace pond
