/*
 * Turns the argument list of a sweep command into a SweepOptions, or into a text saying what is
 * wrong with it. The list is cut at --slurm first. The part before it goes through getopt_long,
 * whose long options, short letters and case labels come from one table, SweepCommandOptions. Then
 * FILE and the combinations of options are checked. The scan uses getopt's global state, so two
 * calls must not overlap, and after a problem `o` may be partly filled.
 */
#include "sweep/sweep_options.h"

#include <getopt.h>

#include <algorithm>
#include <filesystem>

#include "cli/count_option.h"
#include "settings/program_options.h"
#include "sweep/sweep_file.h"
#include "version.h"

namespace pond {

namespace {

namespace fs = std::filesystem;

// Ends in mid-sentence because the help case prints FormatDocument() and a full stop after it.
constexpr const char* Usage =
    "usage: ponderalis-sweep FILE [--jobs N] [--results DIR] [--resume] [--h5 [--keep WHAT]]\n"
    "       ponderalis-sweep FILE [--results DIR] [--chunk K] [--resume] [--h5 [--keep WHAT]]\n"
    "                        --slurm [SBATCH OPTIONS]\n"
    "       ponderalis-sweep FILE [--results DIR] [--h5 [--keep WHAT]] --collect\n"
    "       ponderalis-sweep FILE [--results DIR] [--chunk K] [--jobs N] [--resume]\n"
    "                        [--h5 [--keep WHAT]] --task I\n"
    "\n"
    "Runs every case of a sweep file with ponderalis-run: here, N at a time, or as a Slurm job\n"
    "array. Each case's OUTPUT, CSV, readout and log go to DIR/case-NNNN/, the results table to\n"
    "DIR/results.csv (case, one column per swept setting, exit,steps_done,fault,readout,\n"
    "output, and the least, greatest and mean readout of the case: readout_min,readout_max,\n"
    "readout_mean).\n"
    "  --h5          also gather the whole sweep into DIR/results.h5 (the table, each case's\n"
    "                final state and readout series); a finished case's folder then keeps\n"
    "                only what --keep names, and its log when the log is kept\n"
    "  --keep WHAT with --h5, the case files kept: a comma-separated list of output,\n"
    "                csv (taons.csv, else not written), readout, input; default none\n"
    "  --jobs N      cases run at once (default: the number of cores; 1 in a Slurm task\n"
    "                unless the task has more CPUs)\n"
    "  --logs        keep every case's log.txt (by default only the logs of cases that\n"
    "                failed or printed more than their summary)\n"
    "  --results DIR results folder (default: FILE's name without .sweep, plus -results,\n"
    "                in the current folder)\n"
    "  --resume      run only the cases that have no result yet (or were interrupted)\n"
    "  --slurm ...   write DIR/slurm.sh, a job array of the cases, and submit it with sbatch;\n"
    "                everything after --slurm goes to sbatch. Prints the job id.\n"
    "  --chunk K     K cases per array task (default 1)\n"
    "  --collect     assemble DIR/results.csv from what the tasks wrote; name the cases\n"
    "                that are missing or failed\n"
    "  --task I      run array task I (cases (I-1)*K+1 to I*K) as Slurm would\n"
    "  -h, --help    this text;  --version  the version\n"
    "Exit codes: 0 every case ended 0, 1 usage or sweep file error, 2 file or sbatch error,\n"
    "3 some case ended otherwise, 4 some case has no result (--collect), 130/143 interrupted.\n"
    "The sweep file format: ";


// Where the format's document is for this copy of the program: installed beside it
// (<prefix>/share/doc/ponderalis), or in the sources it was built from.
std::string FormatDocument() {
  // With `ec` given, these calls report failure instead of throwing, so a link that cannot be read
  // just leads to the next choice.
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Two levels up from the program is the prefix: /usr/bin/ponderalis-sweep gives /usr, then
    // /usr/share/doc/ponderalis/sweep.md.
    const fs::path installed = self.parent_path().parent_path() / "share/doc/ponderalis/sweep.md";
    if (fs::exists(installed, ec)) return installed.lexically_normal().string();
  }
  // This path was fixed when the program was built and may not exist on the machine it runs on,
  // hence the check.
  const fs::path sources = fs::path(PONDERALIS_SOURCE_DIR) / "docs/sweep.md";
  if (fs::exists(sources, ec)) return sources.string();
  return "sweep.md among the Ponderalis documents";
}

// "output,readout" -> bits; std::nullopt for a word that is none of them.
std::optional<unsigned> ParseKeep(const std::string& text) {
  // For "output,readout" the first pass adds 1 and the second 4, giving 5. A word named twice
  // changes nothing.
  unsigned bits = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = text.find(',', at);
    const std::string word = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const auto* k = std::find_if(std::begin(KeepNames), std::end(KeepNames),
                                 [&](const KeepName& n) { return word == n.name; });
    // An empty word matches no name, so "", "csv," and "csv,,input" are refused too.
    if (k == std::end(KeepNames)) return std::nullopt;
    bits |= k->bit;
    if (comma == std::string::npos) return bits;
    at = comma + 1;
  }
}

}  // namespace

std::optional<std::string> ParseSweepOptions(const std::vector<std::string>& args, SweepOptions& o,
                                             std::FILE* out) {
  // Everything after --slurm belongs to sbatch.
  std::vector<std::string> own;
  bool slurm = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The first --slurm ends this program's own options, so FILE and the rest must stand before
    // it: in "a.sweep --slurm --collect" the word --collect goes to sbatch.
    if (args[i] == "--slurm" && !slurm) {
      slurm = true;
      o.sbatch.assign(args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    own.push_back(args[i]);
  }
  // getopt_long takes writable strings and may reorder the pointers, so it gets the copies in
  // `own`. Nothing may be added to `own` once its pointers are taken.
  std::vector<char*> argv;
  static char name[] = "ponderalis-sweep";
  argv.push_back(name);
  for (auto& a : own) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Constexpr, because its results serve as case labels below.
  constexpr auto Id = [](std::string_view option) { return OptionId(SweepCommandOptions, option); };
  static const std::vector<option> longs = GetoptLongOptions(SweepCommandOptions);
  static const std::string letters = GetoptShortOptions(SweepCommandOptions);
  // 0 rather than 1 makes glibc also reset its hidden scan position, which a second call in the
  // same process needs.
  optind = 0;  // a fresh scan
  // getopt prints nothing itself; problems go back to the caller as text.
  opterr = 0;
  bool collect = false, task = false;
  for (;;) {
    const int c = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), letters.c_str(),
                              longs.data(), nullptr);
    if (c == -1) break;
    switch (c) {
      case Id("jobs"):
        // The minimum of 1 leaves 0 free to mean "not given", which the checks after the scan rely
        // on. The same holds for --task and --chunk.
        if (const CountOption n = ParseCountOption("--jobs", optarg, 1, MaxJobs); !n.ok()) return n.problem;
        else o.jobs = static_cast<int>(n.value);
        break;
      case Id("results"):
        // "--results=" arrives here as an empty value. Refusing it keeps an empty `o.results`
        // meaning that no folder was named.
        if (!*optarg) return "--results needs a folder";
        o.results = optarg;
        break;
      case Id("resume"): o.resume = true; break;
      case Id("logs"): o.logs = true; break;
      case Id("h5"): o.h5 = true; break;
      case Id("keep"):
        if (const auto bits = ParseKeep(optarg)) {
          // A second --keep replaces the first; the two lists are not joined.
          o.keep = *bits;
          o.keepText = optarg;
        } else {
          return std::string("--keep takes a comma-separated list of output, csv, readout and input, not '") +
                 optarg + "'";
        }
        break;
      case Id("collect"): collect = true; break;
      case Id("task"):
        // The sweep file has not been read yet, so only the general limit is checked here, not
        // whether the sweep has such a task.
        if (const CountOption n = ParseCountOption("--task", optarg, 1, MaxSweepCases); !n.ok()) return n.problem;
        else o.task = n.value;
        task = true;
        break;
      case Id("chunk"):
        if (const CountOption n = ParseCountOption("--chunk", optarg, 1, MaxSweepCases); !n.ok()) return n.problem;
        else o.chunk = n.value;
        break;
      // Returns at once, so help needs no FILE and whatever follows it is not looked at.
      case Id("help"):
        std::fprintf(out, "%s%s.\n", Usage, FormatDocument().c_str());
        return std::string();
      case Id("version"):
        std::fputs("ponderalis-sweep " PONDERALIS_VERSION "\n", out);
        return std::string();
      // getopt returns ':' instead of '?' for a missing value when its letters begin with a colon.
      case ':':
        return std::string(argv[optind - 1]) + " needs a value";
      default:
        return "unknown option " + std::string(argv[optind - 1]);
    }
  }
  // What the scan leaves from optind on are operands. By default getopt_long moves them behind the
  // options, so FILE may stand between options.
  for (int i = optind; i < static_cast<int>(argv.size() - 1); ++i) {
    if (!o.file.empty()) return "more than one FILE given";
    o.file = argv[i];
  }
  if (o.file.empty()) return "FILE is missing";
  if (int(slurm) + int(collect) + int(task) > 1) return "--slurm, --collect and --task exclude each other";
  // At most one of the three is set by now, so the order of these tests does not matter.
  o.mode = slurm ? SweepMode::Slurm : collect ? SweepMode::Collect : task ? SweepMode::Task : SweepMode::Local;
  // This must come before the default of 1 is filled in below, or a plain local run would be
  // refused for a --chunk nobody gave.
  if (o.chunk && o.mode != SweepMode::Slurm && o.mode != SweepMode::Task) return "--chunk goes with --slurm or --task";
  if (o.resume && o.mode == SweepMode::Collect) return "--resume does not go with --collect";
  if (o.jobs && (o.mode == SweepMode::Slurm || o.mode == SweepMode::Collect))
    return "--jobs goes with a local run or --task";
  // ParseKeep refuses an empty list, so an accepted --keep always leaves keepText non-empty.
  if (!o.keepText.empty() && !o.h5) return "--keep goes with --h5";
  if (!o.chunk) o.chunk = 1;
  return std::nullopt;
}

}  // namespace pond
