/*
 * Turns the runner's command line into a RunCommandLine: options for a run, a request for help or
 * version, or a one-line problem. The settings table drives it: LongOptions builds getopt's table
 * from the rows, and ApplyOption uses the same row to check a value and store it. After the last
 * option come the input, the step number of a snapshot, and then the checks that need all options
 * together. The first problem found ends the parse.
 */
#include "cli/run_options.h"

#include <getopt.h>

#include <optional>

#include "cli/count_option.h"
#include "settings/run_settings.h"
#include "storage/same_file.h"
#include "version.h"

namespace pond {

namespace {

// "e|pe|pes"
std::string LawNames() {
  std::string names;
  for (const LawRow& row : LawRows) names += (names.empty() ? "" : "|") + std::string(row.name);
  return names;
}

const std::string& SynopsisText() {
  static const std::string text =
      "usage: ponderalis-run INPUT.tnf --steps N [--law " + LawNames() + "] [--cool] [--no-blockade]\n"
      "                      [--velocities] [--out OUTPUT.tnf] [--checkpoint-every K]\n"
      "                      [--csv FILE] [--readout FILE] [--every K] [--threads N]\n"
      "                      [--first-step N | --continue STATUS] [--append] [--status FILE]\n"
      "                      [--h5 FILE [--snapshot-every S]]\n"
      "       ponderalis-run RUN.h5 --snapshot STEP --steps N [options as above]\n";
  return text;
}

const std::string& HelpText() {
  static const std::string text =
      "\n"
      "Loads a taon file, runs N integration steps without a window and writes the result.\n" +
      RunOptionsHelp() +
      "  -h, --help            this text;  --version  the version\n"
      "'-' as --csv or --readout means standard output; only data goes there. The summary, the\n"
      "progress bar (on a terminal) and errors go to standard error. Numbers are written in the\n"
      "shortest form that reads back to the same 80-bit value (raw '#xxxx:x...' where none does).\n"
      "Every output is checked before anything is written: a refused run changes no file.\n"
      "SIGINT or SIGTERM stops after the current step, completes the files and writes --out;\n"
      "a second one ends at once (--out then holds the last complete write). A data pipe closed\n"
      "by its reader (as with '| head') stops the run the same way.\n"
      "Exit codes: 0 done, 1 usage, 2 file error, 3 floating point fault (--out written),\n"
      "130 interrupted by SIGINT, 143 by SIGTERM, 141 a data pipe was closed.\n";
  return text;
}

}  // namespace

// These pointers stay good because the strings are function-local statics, built on first use and
// kept until exit.
const char* const RunSynopsis = SynopsisText().c_str();
const char* const RunHelp = HelpText().c_str();

namespace {

// Row ids start at 1000 to stay clear of the characters getopt returns (':', '?', 'h') and of
// VersionId.
enum : int { HelpId = 'h', VersionId = 999, FirstRow = 1000 };  // a row's id: FirstRow + its index

// getopt's table: the settings table's options, then --help and --version.
const std::vector<option>& LongOptions() {
  static const std::vector<option> longs = [] {
    std::vector<option> v;
    const auto rows = RunSettings();
    // Rows without an option are skipped but still counted: the id holds the row's index in the
    // whole table, so row 3 gets 1003 and the parser finds it again by subtracting FirstRow.
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].option)
        v.push_back({rows[i].option, rows[i].value == OptionValue::None ? no_argument : required_argument,
                     nullptr, FirstRow + static_cast<int>(i)});
    v.push_back({"help", no_argument, nullptr, HelpId});
    v.push_back({"version", no_argument, nullptr, VersionId});
    // The all-zero entry ends the table for getopt and for the loop in Unknown.
    v.push_back({nullptr, 0, nullptr, 0});
    return v;
  }();
  return longs;
}

using Problem = std::optional<std::string>;

Problem Count(const char* option, const std::string& text, long long min, long long max,
              long long& to) {
  const CountOption c = ParseCountOption(option, text, min, max);
  if (!c.ok()) return c.problem;
  to = c.value;
  return std::nullopt;
}

// One option with its value into `o`, where its row says.
Problem ApplyOption(const RunSetting& row, const std::string& arg, RunOptions& o) {
  const std::string name = std::string("--") + row.option;
  if (arg == "-") {  // standard output is for text data only
    // The field a row writes to identifies the option. Other rows go on to the switch, where --csv
    // takes "-" as its name and --steps refuses it as no number.
    const std::string RunValues::*file = row.field.text;
    if (file == &RunValues::output) return "--out needs a file name (a taon file is not text)";
    if (file == &RunValues::status) return "--status needs a file name";
    if (file == &RunValues::h5) return "--h5 needs a file name (an HDF5 file is not text)";
  }
  switch (row.value) {
    case OptionValue::Count: {
      long long n = 0;
      // The count goes through a local, so a refused value leaves the options as they were.
      if (Problem p = Count(name.c_str(), arg, row.min, row.max, n)) return p;
      SetCode(row, o, n);
      return std::nullopt;
    }
    case OptionValue::File:
      if (arg.empty()) return name + " needs a file name";
      SetText(row, o, arg);
      return std::nullopt;
    case OptionValue::Law:
      if (const std::optional<Law> law = ParseLaw(arg)) {
        SetCode(row, o, static_cast<long long>(*law));
        return std::nullopt;
      }
      return "--law needs " + LawNameChoice();
    case OptionValue::None: SetCode(row, o, row.field.flagSets); return std::nullopt;
  }
  return "unknown option " + name;
}

// The message for an option getopt did not take: unknown, or a flag given a value.
std::string Unknown(const std::string& given) {
  // A flag given a value, as in "--cool=1", must be caught first: getopt then leaves the flag's id
  // in optopt, which is no character to print.
  if (given.rfind("--", 0) == 0 && given.find('=') != std::string::npos) {
    const std::string name = given.substr(0, given.find('='));
    for (const option* l = LongOptions().data(); l->name; ++l)
      if (name == std::string("--") + l->name) return name + " takes no value";
  }
  // For an unknown short option optopt holds its letter; for an unknown long one it is 0 and the
  // argument itself is quoted.
  return "unknown option " + (optopt ? std::string("-") + static_cast<char>(optopt) : given);
}

// Options that need others, and the input.
Problem CheckCombination(const RunOptions& o) {
  if (o.input.empty()) return "INPUT is missing";
  if (o.input == "-") return "INPUT must name a taon file ('-' is standard output)";
  if (o.steps < 0) return "--steps is missing";
  // The last step number, first step plus steps, must itself stay within MaxCount: with a limit of
  // 999999999999999 and first step 999999999999990, 9 steps pass and 10 do not.
  if (o.steps > MaxCount - o.firstStep)
    return "--first-step plus --steps is out of range (0 to " + std::to_string(MaxCount) + ")";
  if (o.Given("every") && o.csv.empty() && o.readout.empty() && o.h5.empty())
    return "--every needs --csv, --readout or --h5";
  if (o.snapshotEvery > 0 && o.h5.empty()) return "--snapshot-every needs --h5";
  if (o.checkpoint > 0 && o.output.empty()) return "--checkpoint-every needs --out";
  if (o.append && o.csv.empty() && o.readout.empty()) return "--append needs --csv or --readout";
  if (o.Given("first-step") && !o.continues.empty()) return "--first-step and --continue exclude each other";
  return std::nullopt;
}

// Two names for one file: a run would overwrite its input, or one output another.
Problem CheckDistinctFiles(const RunOptions& o) {
  const auto files = RunFiles(o);
  for (std::size_t i = 0; i < files.size(); ++i)
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      const std::string &a = *files[i].second, &b = *files[j].second;
      if (a.empty() || b.empty()) continue;
      // "-" is no path, so it is compared as text: --csv - with --readout - is refused, as both
      // would mix on standard output.
      const bool same = (a == "-" || b == "-") ? a == b : SameFile(a, b);
      if (same) return files[i].first + " and " + files[j].first + " name the same file";
    }
  return std::nullopt;
}

}  // namespace

RunCommandLine ParseRunCommandLine(const std::vector<std::string>& args) {
  RunCommandLine r;
  const auto usage = [&r](std::string problem) {
    r.action = RunCommandLine::Action::Usage;
    r.problem = std::move(problem);
    return r;
  };
  std::vector<std::string> storage{"ponderalis-run"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once storage is complete, since growing it would move the strings.
  // getopt_long needs a writable argv because it reorders it.
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  optind = 0;  // full re-initialisation: a process may parse more than one command line
  opterr = 0;
  // The leading ':' makes getopt report a missing value as ':' and not as '?', so the two get
  // different messages.
  for (int c; (c = getopt_long(argc, argv.data(), ":h", LongOptions().data(), nullptr)) != -1;) {
    const std::string given = argv[optind - 1] ? argv[optind - 1] : "";
    // Help and version return before the combination checks, so they work without INPUT; a bad
    // option standing before them is still reported.
    if (c == HelpId) {
      r.action = RunCommandLine::Action::Help;
      return r;
    }
    if (c == VersionId) {
      r.action = RunCommandLine::Action::Version;
      return r;
    }
    if (c == ':') return usage(given + " needs a value");
    if (c == '?') return usage(Unknown(given));
    const RunSetting& row = RunSettings()[static_cast<std::size_t>(c - FirstRow)];
    if (const Problem p = ApplyOption(row, optarg ? optarg : "", r.options)) return usage(*p);
  }
  // By default getopt_long has moved the operands behind the options, so INPUT may stand anywhere
  // on the line.
  for (int i = optind; i < argc; ++i) {
    if (!r.options.input.empty()) return usage("more than one INPUT given");
    r.options.input = argv[i];
  }
  if (r.options.snapshot >= 0) {
    // A snapshot is the state after its step: the run is numbered on from there.
    if (r.options.Given("first-step") && r.options.firstStep != r.options.snapshot)
      return usage("--first-step differs from --snapshot (the run goes on from the snapshot's step)");
    if (!r.options.continues.empty()) return usage("--snapshot and --continue exclude each other");
    // Set before CheckCombination, whose limit on the last step counts from here: --snapshot 500
    // --steps 100 ends at 600.
    r.options.firstStep = r.options.snapshot;
  }
  if (const Problem p = CheckCombination(r.options)) return usage(*p);
  if (const Problem p = CheckDistinctFiles(r.options)) return usage(*p);
  return r;
}

}  // namespace pond
