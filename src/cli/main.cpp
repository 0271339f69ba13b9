#include <vector>
#include <string>

#include "cli/runner.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return pond::RunBatch(args, stdout, stderr);
}
