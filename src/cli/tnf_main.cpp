/*
 * Passes the command line, less the program name, to RunTnf.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli/tnf.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return pond::RunTnf(args, stdin, stdout, stderr);
}
