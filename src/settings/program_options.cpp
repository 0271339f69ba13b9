/*
 * Turns an option table into the long and short forms getopt_long reads, and finds the row of an
 * option as typed.
 */
#include "settings/program_options.h"

#include <string>

namespace pond {

std::vector<option> GetoptLongOptions(std::span<const ProgramOption> table) {
  std::vector<option> longs;
  for (const ProgramOption& row : table) {
    // Rest counts as no value, or getopt would swallow the first of the other program's words as
    // this option's argument.
    const bool value = row.takes != OptionTakes::Nothing && row.takes != OptionTakes::Rest;
    longs.push_back({row.option, value ? required_argument : no_argument, nullptr, OptionId(table, row.option)});
  }
  longs.push_back({nullptr, 0, nullptr, 0});
  return longs;
}

std::string GetoptShortOptions(std::span<const ProgramOption> table) {
  std::string letters = ":";  // a missing value is told apart from an unknown option
  for (const ProgramOption& row : table)
    if (row.letter) {
      letters += row.letter;
      if (row.takes != OptionTakes::Nothing) letters += ':';
    }
  return letters;
}

// A value joined by "=" does not match: "--zoom=2" finds no row.
const ProgramOption* FindProgramOption(std::span<const ProgramOption> table, std::string_view given) {
  for (const ProgramOption& row : table)
    if ((given.size() == 2 && row.letter && given[0] == '-' && given[1] == row.letter) ||
        (given.substr(0, 2) == "--" && given.substr(2) == row.option))
      return &row;
  return nullptr;
}

}  // namespace pond
