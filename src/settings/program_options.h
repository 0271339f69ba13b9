#pragma once
// The command-line options of ponderalis-tnf, ponderalis-sweep and ponderalis-render, one row
// each, as RunSettings are ponderalis-run's: each program's getopt table (the renderer's list of
// its own options) and the bash completion are made from them. What a value means stays with
// the program that reads it.
#include <getopt.h>

#include <span>
#include <string_view>
#include <vector>

namespace pond {

// What follows an option on the command line.
enum class OptionTakes {
  Nothing,
  Count,   // a whole number
  Number,  // a decimal number, or a text of numbers ("WxH", "x=DEG,...")
  File,    // a file: `complete` holds its extensions
  Folder,
  Words,   // a comma-separated list of `complete`'s words
  Rest,    // everything after it belongs to another program
};

struct ProgramOption {
  const char* option;    // the long option, without "--"
  char letter;           // its short form ('o'), 0 for none
  OptionTakes takes;
  const char* complete;  // a File's extensions, or Words' words, space-separated; "" else
};

// The ids getopt gives back: the letter, or 256 + the row's index.
constexpr int OptionId(std::span<const ProgramOption> table, std::string_view option) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (option == table[i].option) return table[i].letter ? table[i].letter : 256 + static_cast<int>(i);
  return -1;
}

inline constexpr ProgramOption TnfCommandOptions[] = {
    {"output", 'o', OptionTakes::File, "tnf"},
    {"step", 0, OptionTakes::Count, ""},
    {"help", 'h', OptionTakes::Nothing, ""},
    {"version", 0, OptionTakes::Nothing, ""},
};

inline constexpr ProgramOption SweepCommandOptions[] = {
    {"jobs", 'j', OptionTakes::Count, ""},
    {"results", 0, OptionTakes::Folder, ""},
    {"resume", 0, OptionTakes::Nothing, ""},
    {"collect", 0, OptionTakes::Nothing, ""},
    {"task", 0, OptionTakes::Count, ""},
    {"chunk", 0, OptionTakes::Count, ""},
    {"help", 'h', OptionTakes::Nothing, ""},
    {"version", 0, OptionTakes::Nothing, ""},
    {"logs", 0, OptionTakes::Nothing, ""},
    {"h5", 0, OptionTakes::Nothing, ""},
    {"keep", 0, OptionTakes::Words, "output csv readout input"},
    {"slurm", 0, OptionTakes::Rest, ""},
};

// The renderer's own; the rest of its command line is ponderalis-run's.
inline constexpr ProgramOption RenderCommandOptions[] = {
    {"video", 'o', OptionTakes::File, "mp4 webm gif mkv"},
    {"frame-every", 0, OptionTakes::Count, ""},
    {"fps", 0, OptionTakes::Count, ""},
    {"turn", 0, OptionTakes::Number, ""},
    {"zoom", 0, OptionTakes::Number, ""},
    {"trails", 0, OptionTakes::Count, ""},
    {"size", 0, OptionTakes::Number, ""},
    {"numbers", 0, OptionTakes::Nothing, ""},
    {"no-caption", 0, OptionTakes::Nothing, ""},
    {"cm", 0, OptionTakes::Nothing, ""},
    {"larger-dots", 0, OptionTakes::Nothing, ""},
    {"fit", 0, OptionTakes::Nothing, ""},
    {"axes", 0, OptionTakes::Nothing, ""},
    {"help", 'h', OptionTakes::Nothing, ""},
    {"version", 0, OptionTakes::Nothing, ""},
};

// getopt's long options for a table (ending in the zero row), and its short ones (":o:h").
std::vector<option> GetoptLongOptions(std::span<const ProgramOption> table);
std::string GetoptShortOptions(std::span<const ProgramOption> table);

// The row of an option ("--zoom", "-o"), or null.
const ProgramOption* FindProgramOption(std::span<const ProgramOption> table, std::string_view given);

}  // namespace pond
