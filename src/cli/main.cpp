/*
 * Installs the stop signals before the batch runner gets the arguments.
 */
#include <string>
#include <vector>

#include "cli/runner.h"

int main(int argc, char** argv) {
  pond::InstallStopSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  return pond::RunBatch(args, stdout, stderr);
}
