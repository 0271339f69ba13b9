// Makes the bash completion script: TEMPLATE with its @PONDERALIS_COMPLETION_FUNCTIONS@ line
// replaced by the functions the option tables give. Usage: make_completion TEMPLATE OUTPUT
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "settings/completion.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_completion TEMPLATE OUTPUT\n";
    return 1;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  std::string script = text.str();
  const std::string mark = "@PONDERALIS_COMPLETION_FUNCTIONS@\n";
  const std::size_t at = script.find(mark);
  if (!in || at == std::string::npos) {
    std::cerr << "make_completion: " << argv[1] << " holds no " << mark;
    return 1;
  }
  script.replace(at, mark.size(), pond::BashCompletionFunctions());
  std::ofstream out(argv[2]);
  out << script;
  return out.good() ? 0 : 1;
}
