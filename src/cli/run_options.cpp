#include "cli/run_options.h"

#include <getopt.h>

#include <optional>

#include "cli/count_option.h"
#include "storage/same_file.h"
#include "version.h"

namespace pond {

const char* const RunVersion = "ponderalis-run " PONDERALIS_VERSION "\n";

const char* const RunSynopsis =
    "usage: ponderalis-run INPUT.tnf --steps N [--law e|pe|pes] [--cool] [--no-blockade]\n"
    "                      [--velocities] [--out OUTPUT.tnf] [--checkpoint-every K]\n"
    "                      [--csv FILE] [--readout FILE] [--every K] [--threads N]\n"
    "                      [--first-step N | --continue STATUS] [--append] [--status FILE]\n"
    "                      [--h5 FILE [--snapshot-every S]]\n"
    "       ponderalis-run RUN.h5 --snapshot STEP --steps N [options as above]\n";

const char* const RunHelp =
    "\n"
    "Loads a taon file, runs N integration steps without a window and writes the result.\n"
    "  --steps N             number of steps (0 to 999999999999999)\n"
    "  --law L               interaction law: e, pe (default) or pes\n"
    "  --cool                damp velocities by 0.99 every step\n"
    "  --no-blockade         let taons 41 to 48 move freely\n"
    "  --velocities          centre-of-mass readout from velocities (cm_speed) instead of\n"
    "                        positions (cm_distance)\n"
    "  --out FILE            the system as it stands: written at every checkpoint and at the\n"
    "                        end, also after a fault or an interruption (an unwritable FILE\n"
    "                        stops the run before the first step)\n"
    "  --checkpoint-every K  rewrite --out at every step that is a multiple of K, so a killed\n"
    "                        run loses at most K steps; each checkpoint's step is told on\n"
    "                        standard error (and in --status)\n"
    "  --csv FILE            rows step,taon,x,y,z,v,u,w of the present taons\n"
    "  --readout FILE        rows step,time,cm_distance (or cm_speed), time = step * dt\n"
    "  --every K             rows at the steps that are multiples of K (default 1) and always\n"
    "                        at the run's last step; the CSV also has the state it starts from\n"
    "  --threads N           1: every step on this thread alone; more (the default): a step\n"
    "                        large enough shares its work with a second thread (same bits)\n"
    "  --first-step N        INPUT is the state after step N (a checkpoint's step): steps, rows\n"
    "                        and time are numbered on from N, as one long run numbers them\n"
    "  --continue STATUS     --first-step read from the --status file of the run continued:\n"
    "                        its step when it stopped or ended, else its last checkpoint's\n"
    "  --append              keep the rows of the existing --csv and --readout files up to\n"
    "                        step N of --first-step and add the new rows after them, so the\n"
    "                        files equal one long run's (refused when a file lacks those rows)\n"
    "  --status FILE         the result for programs, one key=value a line (format=1, state,\n"
    "                        exit, steps, fault, readout, output, checkpoint_step), written\n"
    "                        safely at every checkpoint, at the end and when a run is refused\n"
    "  --h5 FILE             the run kept in one HDF5 file: settings, the readout and every\n"
    "                        taon's position and velocity at the steps of --every, snapshots\n"
    "  --snapshot-every S    a snapshot (the whole state) at every multiple of S, besides the\n"
    "                        start and the end; the file is flushed at each\n"
    "  --snapshot STEP       INPUT is a --h5 file: start from its snapshot of step STEP,\n"
    "                        numbered on from STEP as with --first-step, with the file's\n"
    "                        law, --cool, Blockade and readout unless given\n"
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

namespace {

enum OptionId {
  Steps = 1000, LawOpt, Cool, NoBlockade, Velocities, Out, Csv, Every, Readout, Checkpoint,
  Threads, FirstStep, Continue, Append, Status, VersionOpt, H5, SnapshotEvery, Snapshot
};

const option LongOptions[] = {
    {"steps", required_argument, nullptr, Steps},
    {"law", required_argument, nullptr, LawOpt},
    {"cool", no_argument, nullptr, Cool},
    {"no-blockade", no_argument, nullptr, NoBlockade},
    {"velocities", no_argument, nullptr, Velocities},
    {"out", required_argument, nullptr, Out},
    {"csv", required_argument, nullptr, Csv},
    {"every", required_argument, nullptr, Every},
    {"readout", required_argument, nullptr, Readout},
    {"checkpoint-every", required_argument, nullptr, Checkpoint},
    {"threads", required_argument, nullptr, Threads},
    {"first-step", required_argument, nullptr, FirstStep},
    {"continue", required_argument, nullptr, Continue},
    {"append", no_argument, nullptr, Append},
    {"status", required_argument, nullptr, Status},
    {"h5", required_argument, nullptr, H5},
    {"snapshot-every", required_argument, nullptr, SnapshotEvery},
    {"snapshot", required_argument, nullptr, Snapshot},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, VersionOpt},
    {nullptr, 0, nullptr, 0}};

using Problem = std::optional<std::string>;

Problem Count(const char* option, const std::string& text, long long min, long long max,
              long long& to) {
  const CountOption c = ParseCountOption(option, text, min, max);
  if (!c.ok()) return c.problem;
  to = c.value;
  return std::nullopt;
}

Problem FileName(const char* option, const std::string& text, std::string& to) {
  if (text.empty()) return std::string(option) + " needs a file name";
  to = text;
  return std::nullopt;
}

// One option with its value into `o`.
Problem ApplyOption(int id, const std::string& arg, RunOptions& o) {
  switch (id) {
    case Steps: return Count("--steps", arg, 0, MaxCount, o.steps);
    case FirstStep: return Count("--first-step", arg, 0, MaxCount, o.firstStep);
    case Every: return Count("--every", arg, 1, MaxCount, o.every);
    case Checkpoint: return Count("--checkpoint-every", arg, 1, MaxCount, o.checkpoint);
    case Threads: return Count("--threads", arg, 1, 1024, o.threads);
    case SnapshotEvery: return Count("--snapshot-every", arg, 1, MaxCount, o.snapshotEvery);
    case Snapshot: return Count("--snapshot", arg, 0, MaxCount, o.snapshot);
    case LawOpt:
      if (const std::optional<Law> law = ParseLaw(arg)) {
        o.controls.law = *law;
        o.given.law = true;
        return std::nullopt;
      }
      return "--law needs " + LawNameChoice();
    case Cool: o.controls.cool = o.given.cool = true; return std::nullopt;
    case NoBlockade:
      o.controls.blockade = false;
      o.given.blockade = true;
      return std::nullopt;
    case Velocities:
      o.controls.readout = ReadoutKind::Speed;
      o.given.velocities = true;
      return std::nullopt;
    case Append: o.append = true; return std::nullopt;
    case Out:
      if (arg == "-") return "--out needs a file name (a taon file is not text)";
      return FileName("--out", arg, o.output);
    case Status:
      if (arg == "-") return "--status needs a file name";
      return FileName("--status", arg, o.status);
    case Continue: return FileName("--continue", arg, o.continues);
    case Csv: return FileName("--csv", arg, o.csv);
    case H5:
      if (arg == "-") return "--h5 needs a file name (an HDF5 file is not text)";
      return FileName("--h5", arg, o.h5);
    case Readout: return FileName("--readout", arg, o.readout);
  }
  return "unknown option";
}

// The message for an option getopt did not take: unknown, or a flag given a value.
std::string Unknown(const std::string& given) {
  if (given.rfind("--", 0) == 0 && given.find('=') != std::string::npos) {
    const std::string name = given.substr(0, given.find('='));
    for (const option* l = LongOptions; l->name; ++l)
      if (name == std::string("--") + l->name) return name + " takes no value";
  }
  return "unknown option " + (optopt ? std::string("-") + static_cast<char>(optopt) : given);
}

// Options that need others, and the input.
Problem CheckCombination(const RunOptions& o, bool everyGiven, bool firstStepGiven) {
  if (o.input.empty()) return "INPUT is missing";
  if (o.input == "-") return "INPUT must name a taon file ('-' is standard output)";
  if (o.steps < 0) return "--steps is missing";
  if (o.steps > MaxCount - o.firstStep)
    return "--first-step plus --steps is out of range (0 to " + std::to_string(MaxCount) + ")";
  if (everyGiven && o.csv.empty() && o.readout.empty() && o.h5.empty())
    return "--every needs --csv, --readout or --h5";
  if (o.snapshotEvery > 0 && o.h5.empty()) return "--snapshot-every needs --h5";
  if (o.checkpoint > 0 && o.output.empty()) return "--checkpoint-every needs --out";
  if (o.append && o.csv.empty() && o.readout.empty()) return "--append needs --csv or --readout";
  if (firstStepGiven && !o.continues.empty()) return "--first-step and --continue exclude each other";
  return std::nullopt;
}

// Two names for one file: a run would overwrite its input, or one output another.
Problem CheckDistinctFiles(const RunOptions& o) {
  const std::pair<const char*, const std::string*> files[] = {{"INPUT", &o.input},
                                                               {"--out", &o.output},
                                                               {"--csv", &o.csv},
                                                               {"--readout", &o.readout},
                                                               {"--status", &o.status},
                                                               {"--h5", &o.h5}};
  for (std::size_t i = 0; i < std::size(files); ++i)
    for (std::size_t j = i + 1; j < std::size(files); ++j) {
      const std::string &a = *files[i].second, &b = *files[j].second;
      if (a.empty() || b.empty()) continue;
      const bool same = (a == "-" || b == "-") ? a == b : SameFile(a, b);
      if (same) return std::string(files[i].first) + " and " + files[j].first + " name the same file";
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
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  optind = 0;  // full re-initialisation: a process may parse more than one command line
  opterr = 0;
  bool everyGiven = false, firstStepGiven = false;
  for (int c; (c = getopt_long(argc, argv.data(), ":h", LongOptions, nullptr)) != -1;) {
    const std::string given = argv[optind - 1] ? argv[optind - 1] : "";
    if (c == 'h') {
      r.action = RunCommandLine::Action::Help;
      return r;
    }
    if (c == VersionOpt) {
      r.action = RunCommandLine::Action::Version;
      return r;
    }
    if (c == ':') return usage(given + " needs a value");
    if (c == '?') return usage(Unknown(given));
    if (const Problem p = ApplyOption(c, optarg ? optarg : "", r.options)) return usage(*p);
    everyGiven |= c == Every;
    firstStepGiven |= c == FirstStep;
  }
  for (int i = optind; i < argc; ++i) {
    if (!r.options.input.empty()) return usage("more than one INPUT given");
    r.options.input = argv[i];
  }
  if (r.options.snapshot >= 0) {
    // A snapshot is the state after its step: the run is numbered on from there.
    if (firstStepGiven && r.options.firstStep != r.options.snapshot)
      return usage("--first-step differs from --snapshot (the run goes on from the snapshot's step)");
    if (!r.options.continues.empty()) return usage("--snapshot and --continue exclude each other");
    r.options.firstStep = r.options.snapshot;
  }
  if (const Problem p = CheckCombination(r.options, everyGiven, firstStepGiven)) return usage(*p);
  if (const Problem p = CheckDistinctFiles(r.options)) return usage(*p);
  return r;
}

}  // namespace pond
