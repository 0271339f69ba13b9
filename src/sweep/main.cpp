/*
 * Hands the arguments after the program name to the sweep.
 */
#include <string>
#include <vector>

#include "sweep/sweep.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return pond::RunSweep(args, stdout, stderr);
}
