/*
 * Writes two bash functions as text, both from the same option tables. Each program first gets a
 * flat list of (option, what it takes) pairs: the runner's from RunSettings() and the law table,
 * the others' from their ProgramOption tables, and the renderer's from both. One walk over the
 * programs then adds a case arm per program to the first function and an arm per value-taking
 * option to the second.
 */
#include "settings/completion.h"

#include <span>
#include <utility>
#include <vector>

#include "dynamics/laws.h"
#include "settings/program_options.h"
#include "settings/run_settings.h"

namespace pond {

namespace {

// (option as typed, what it takes) for one program.
using Takes = std::vector<std::pair<std::string, std::string>>;

std::string TakesText(const ProgramOption& row) {
  switch (row.takes) {
    case OptionTakes::Nothing: return "";
    case OptionTakes::Count: return "count";
    case OptionTakes::Number: return "number";
    case OptionTakes::File: return std::string("files ") + row.complete;
    case OptionTakes::Folder: return "folder";
    case OptionTakes::Words: return std::string("words ") + row.complete;
    case OptionTakes::Rest: return "rest";
  }
  return "";
}

void AddTable(Takes& t, std::span<const ProgramOption> table) {
  for (const ProgramOption& row : table) {
    t.emplace_back(std::string("--") + row.option, TakesText(row));
    // A letter of 0 is no short form; without the test a null character would get into the
    // option's name.
    if (row.letter) t.emplace_back(std::string("-") + row.letter, TakesText(row));
  }
}

// ponderalis-run's options; help and version are the runner's own.
void AddRunner(Takes& t) {
  std::string laws = "choice";
  for (const LawRow& law : LawRows) laws += std::string(" ") + law.name;
  for (const RunSetting& row : RunSettings()) {
    // Rows without an option name belong to the sweep and cannot be typed here.
    if (!row.option) continue;
    std::string takes;
    switch (row.value) {
      case OptionValue::None: break;
      case OptionValue::Count: takes = "count"; break;
      case OptionValue::Law: takes = laws; break;
      case OptionValue::File: takes = std::string("files ") + row.files; break;
    }
    t.emplace_back(std::string("--") + row.option, takes);
  }
}

}  // namespace

std::string BashCompletionFunctions() {
  Takes run, tnf, sweep, render;
  AddRunner(run);
  run.emplace_back("--help", "");
  run.emplace_back("-h", "");
  run.emplace_back("--version", "");
  AddTable(tnf, TnfCommandOptions);
  AddTable(sweep, SweepCommandOptions);
  AddTable(render, RenderCommandOptions);
  AddRunner(render);
  const std::pair<const char*, const Takes*> programs[] = {
      {"ponderalis-run", &run}, {"ponderalis-tnf", &tnf}, {"ponderalis-sweep", &sweep},
      {"ponderalis-render", &render}};

  // Names and words are put between single quotes in the shell text, so none of them may hold a
  // single quote.
  std::string list = "_ponderalis_option_list() {  # PROGRAM COMMAND: its options (the window's from its --help)\n"
                     "  case $1 in\n";
  std::string takes = "_ponderalis_takes() {  # PROGRAM OPTION: what follows the option\n"
                      "  case \"$1 $2\" in\n";
  for (const auto& [program, table] : programs) {
    list += std::string("    ") + program + ") echo '";
    bool first = true;
    for (const auto& [option, what] : *table) {
      if (option.size() == 2) continue;  // -o, -h: the long forms are offered
      list += (first ? "" : " ") + option;
      first = false;
      if (!what.empty()) takes += std::string("    '") + program + " " + option + "') echo '" + what + "' ;;\n";
    }
    // Short forms are not offered, but their values are still completed once typed: -o of
    // ponderalis-tnf gives the arm 'ponderalis-tnf -o') echo 'files tnf'.
    for (const auto& [option, what] : *table)
      if (option.size() == 2 && !what.empty())
        takes += std::string("    '") + program + " " + option + "') echo '" + what + "' ;;\n";
    list += "' ;;\n";
  }
  // For a program without an arm above, its command $2 is run with --help and the long options are
  // picked out of what it prints.
  list += "    *) \"$2\" --help 2>&1 | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u ;;\n  esac\n}\n";
  takes += "  esac\n}\n\n";
  return list + "\n" + takes;
}

}  // namespace pond
