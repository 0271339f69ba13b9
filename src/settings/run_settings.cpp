#include "settings/run_settings.h"

#include <algorithm>

#include "dynamics/laws.h"

namespace pond {

namespace {

using V = OptionValue;
using K = SettingKind;

constexpr RunSetting Rows[] = {
    {"steps", V::Count, "N", 0, MaxCount, "number of steps (0 to 999999999999999)",
     "steps", K::Count, nullptr, nullptr, nullptr},
    {"law", V::Law, "L", 0, 0, "interaction law: {laws}",
     "law", K::Law, "pe", "law", "{laws}: E-, PE- or PES-Gravons"},
    {"cool", V::None, "", 0, 0, "damp velocities by 0.99 every step",
     "cool", K::OnOff, "off", "cool", "True: every step damps the velocities by the factor 0.99"},
    {"no-blockade", V::None, "", 0, 0, "let taons 41 to 48 move freely",
     "blockade", K::OnOff, "on", "blockade",
     "True (default): taons 41-44 move along x only, 45-48 not at all"},
    {"velocities", V::None, "", 0, 0,
     "centre-of-mass readout from velocities (cm_speed) instead of\n"
     "positions (cm_distance)",
     "readout", K::Readout, "distance", "velocities",
     "True: the readout is cm_speed (centre-of-mass speed), else cm_distance"},
    {"out", V::File, "FILE", 0, 0,
     "the system as it stands: written at every checkpoint and at the\n"
     "end, also after a fault or an interruption (an unwritable FILE\n"
     "stops the run before the first step)",
     nullptr, K::Path, nullptr, nullptr, nullptr},
    {"checkpoint-every", V::Count, "K", 1, MaxCount,
     "rewrite --out at every step that is a multiple of K, so a killed\n"
     "run loses at most K steps; each checkpoint's step is told on\n"
     "standard error (and in --status)",
     "checkpoint", K::Count, nullptr, nullptr, nullptr},
    {"csv", V::File, "FILE", 0, 0, "rows step,taon,x,y,z,v,u,w of the present taons",
     nullptr, K::Path, nullptr, nullptr, nullptr},
    {"readout", V::File, "FILE", 0, 0, "rows step,time,cm_distance (or cm_speed), time = step * dt",
     nullptr, K::Path, nullptr, nullptr, nullptr},
    {"every", V::Count, "K", 1, MaxCount,
     "rows at the steps that are multiples of K (default 1) and always\n"
     "at the run's last step; the CSV also has the state it starts from",
     "every", K::Count, nullptr, nullptr, nullptr},
    {"threads", V::Count, "N", 1, 1024,
     "1: every step on this thread alone; more (the default): a step\n"
     "large enough shares its work with a second thread (same bits)",
     nullptr, K::Count, nullptr, "threads",
     "1: every step on the calling thread alone; None or 2 (default): a step large\n"
     "           enough shares its work with a second thread. The bits are the same."},
    {"first-step", V::Count, "N", 0, MaxCount,
     "INPUT is the state after step N (a checkpoint's step): steps, rows\n"
     "and time are numbered on from N, as one long run numbers them",
     nullptr, K::Count, nullptr, nullptr, nullptr},
    {"continue", V::File, "STATUS", 0, 0,
     "--first-step read from the --status file of the run continued:\n"
     "its step when it stopped or ended, else its last checkpoint's",
     nullptr, K::Path, nullptr, nullptr, nullptr},
    {"append", V::None, "", 0, 0,
     "keep the rows of the existing --csv and --readout files up to\n"
     "step N of --first-step and add the new rows after them, so the\n"
     "files equal one long run's (refused when a file lacks those rows)",
     nullptr, K::OnOff, nullptr, nullptr, nullptr},
    {"status", V::File, "FILE", 0, 0,
     "the result for programs, one key=value a line (format=1, state,\n"
     "exit, steps, fault, readout, output, checkpoint_step), written\n"
     "safely at every checkpoint, at the end and when a run is refused",
     nullptr, K::Path, nullptr, nullptr, nullptr},
    {"h5", V::File, "FILE", 0, 0,
     "the run kept in one HDF5 file: settings, the readout and every\n"
     "taon's position and velocity at the steps of --every, snapshots",
     nullptr, K::Path, nullptr, nullptr, nullptr},
    {"snapshot-every", V::Count, "S", 1, MaxCount,
     "a snapshot (the whole state) at every multiple of S, besides the\n"
     "start and the end; the file is flushed at each",
     nullptr, K::Count, nullptr, nullptr, nullptr},
    {"snapshot", V::Count, "STEP", 0, MaxCount,
     "INPUT is a --h5 file: start from its snapshot of step STEP,\n"
     "numbered on from STEP as with --first-step, with the file's\n"
     "law, --cool, Blockade and readout unless given",
     nullptr, K::Count, nullptr, nullptr, nullptr},
    // The sweep's own: the input file, and a video drawn by ponderalis-render.
    {nullptr, V::None, "", 0, 0, "", "input", K::Path, nullptr, nullptr, nullptr},
    {nullptr, V::None, "", 0, 0, "", "video", K::OnOff, "off", nullptr, nullptr},
};

// The defaults the table writes are the step's own.
constexpr bool DefaultsAgree() {
  const StepControls start;
  return start.law == Law::PE && !start.cool && start.blockade;
}
static_assert(DefaultsAgree(), "the law, cool and blockade defaults above are StepControls'");

template <typename Key>
const RunSetting* Find(Key key, std::string_view name) {
  for (const RunSetting& row : Rows)
    if (const char* k = row.*key; k && name == k) return &row;
  return nullptr;
}

std::string Replace(std::string text, std::string_view what, const std::string& with) {
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace

std::span<const RunSetting> RunSettings() { return Rows; }

const RunSetting* RunSettingOfOption(std::string_view option) { return Find(&RunSetting::option, option); }
const RunSetting* RunSettingOfSweepWord(std::string_view word) { return Find(&RunSetting::sweepWord, word); }
const RunSetting* RunSettingOfKeyword(std::string_view keyword) {
  return Find(&RunSetting::pythonKeyword, keyword);
}

std::string LawNamesWithDefault(std::string_view quote) {
  const Law start = StepControls{}.law;
  std::string text;
  for (std::size_t i = 0; i < std::size(LawRows); ++i) {
    if (i > 0) text += i + 1 == std::size(LawRows) ? " or " : ", ";
    text += std::string(quote) + LawRows[i].name + std::string(quote);
    if (LawRows[i].law == start) text += " (default)";
  }
  return text;
}

std::string RunOptionsHelp() {
  constexpr std::size_t Column = 24;  // where the text starts
  std::string help;
  for (const RunSetting& row : Rows) {
    if (!row.option) continue;
    std::string head = std::string("  --") + row.option + (*row.valueName ? " " : "") + row.valueName;
    head.resize(std::max(Column, head.size() + 2), ' ');
    const std::string text = Replace(row.help, "{laws}", LawNamesWithDefault());
    help += head + Replace(text, "\n", "\n" + std::string(Column, ' ')) + "\n";
  }
  return help;
}

}  // namespace pond
