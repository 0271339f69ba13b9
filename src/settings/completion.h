#pragma once
// The bash completion's knowledge of the command lines, made from the settings table, the other
// programs' option tables and the law table: two shell functions the completion script calls.
#include <string>

namespace pond {

// _ponderalis_option_list PROGRAM: its options; _ponderalis_takes PROGRAM OPTION: what follows
// the option ("count", "number", "files EXT...", "folder", "words W...", "choice W...", "rest";
// nothing for a flag or an option it does not have).
std::string BashCompletionFunctions();

}  // namespace pond
