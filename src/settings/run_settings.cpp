/*
 * Holds the table of run settings and the functions that read and write a RunValues through it.
 * Each row's field says where its value lives, so CodeOf, SetCode and SetText reach it without
 * knowing the setting, as a whole-number code or as a text. SweepText and SetSweepText translate
 * between these and the sweep's words, and RunnerArguments turns the values back into a command
 * line. The setters also mark the row in RunValues::given, by which a value that was set is told
 * from an untouched default. The help and the list of files come from the same rows.
 */
#include "settings/run_settings.h"

#include <algorithm>
#include <stdexcept>

namespace pond {

namespace {

using V = OptionValue;
using K = SettingKind;
using T = Field::Type;

// The overload is chosen by the member's type, so a field's type tag cannot disagree with the
// pointer it holds.
constexpr Field To(std::string RunValues::*text) { return {.type = T::Text, .text = text}; }
constexpr Field To(long long RunValues::*count) { return {.type = T::Count, .count = count}; }
constexpr Field To(bool RunValues::*flag) { return {.type = T::Flag, .flag = flag}; }
// A step control; the runner's option sets it to `sets`.
constexpr Field To(bool StepControls::*control, bool sets = true) {
  // flagSets is the code the member has after the option: 0 for --no-blockade, 1 for --cool.
  // RunnerArguments compares against it.
  return {.type = T::Control, .control = control, .flagSets = sets};
}
// No member pointer is needed: the type alone leads CodeOf and SetCode to controls.law, and
// likewise to controls.readout for a readout field.
constexpr Field LawField() { return {.type = T::Law}; }
constexpr Field ReadoutField(ReadoutKind sets) {
  return {.type = T::Readout, .flagSets = static_cast<long long>(sets)};
}

// The order of the rows is the order of the help and of the runner's arguments, and a row's index
// is its bit in RunValues::given. A newline in a help text starts a new line in the help's text
// column, and {laws} there is replaced by the law names. A row with a null option is unknown to
// the runner.
constexpr RunSetting Rows[] = {
    {"steps", V::Count, To(&RunValues::steps), "N", 0, MaxCount,
     "number of steps (0 to 999999999999999)",
     "steps", K::Count, nullptr, nullptr, nullptr},
    {"law", V::Law, LawField(), "L", 0, 0, "interaction law: {laws}",
     "law", K::Law, "pe", "law", "{laws}: E-, PE- or PES-Gravons"},
    {"cool", V::None, To(&StepControls::cool), "", 0, 0,
     "damp velocities by 0.99 every step",
     "cool", K::OnOff, "off", "cool", "True: every step damps the velocities by the factor 0.99"},
    {"no-blockade", V::None, To(&StepControls::blockade, false), "", 0, 0,
     "let taons 41 to 48 move freely",
     "blockade", K::OnOff, "on", "blockade",
     "True (default): taons 41-44 move along x only, 45-48 not at all"},
    {"velocities", V::None, ReadoutField(ReadoutKind::Speed), "", 0, 0,
     "centre-of-mass readout from velocities (cm_speed) instead of\n"
     "positions (cm_distance)",
     "readout", K::Readout, "distance", "velocities",
     "True: the readout is cm_speed (centre-of-mass speed), else cm_distance"},
    {"out", V::File, To(&RunValues::output), "FILE", 0, 0,
     "the system as it stands: written at every checkpoint and at the\n"
     "end, also after a fault or an interruption (an unwritable FILE\n"
     "stops the run before the first step)",
     nullptr, K::Path, nullptr, nullptr, nullptr, "tnf"},
    {"checkpoint-every", V::Count, To(&RunValues::checkpoint), "K", 1, MaxCount,
     "rewrite --out at every step that is a multiple of K, so a killed\n"
     "run loses at most K steps; each checkpoint's step is told on\n"
     "standard error (and in --status)",
     "checkpoint", K::Count, nullptr, nullptr, nullptr},
    {"csv", V::File, To(&RunValues::csv), "FILE", 0, 0,
     "rows step,taon,x,y,z,v,u,w of the present taons",
     nullptr, K::Path, nullptr, nullptr, nullptr, "csv txt"},
    {"readout", V::File, To(&RunValues::readout), "FILE", 0, 0,
     "rows step,time,cm_distance (or cm_speed), time = step * dt",
     nullptr, K::Path, nullptr, nullptr, nullptr, "csv txt"},
    {"every", V::Count, To(&RunValues::every), "K", 1, MaxCount,
     "rows at the steps that are multiples of K (default 1) and always\n"
     "at the run's last step; the CSV also has the state it starts from",
     "every", K::Count, nullptr, nullptr, nullptr},
    {"threads", V::Count, To(&RunValues::threads), "N", 1, 1024,
     "1: every step on this thread alone; more (the default): a step\n"
     "large enough shares its work with a second thread (same bits)",
     nullptr, K::Count, nullptr, "threads",
     "1: every step on the calling thread alone; None or 2 (default): a step large\n"
     "           enough shares its work with a second thread. The bits are the same."},
    {"first-step", V::Count, To(&RunValues::firstStep), "N", 0, MaxCount,
     "INPUT is the state after step N (a checkpoint's step): steps, rows\n"
     "and time are numbered on from N, as one long run numbers them",
     nullptr, K::Count, nullptr, nullptr, nullptr},
    {"continue", V::File, To(&RunValues::continues), "STATUS", 0, 0,
     "--first-step read from the --status file of the run continued:\n"
     "its step when it stopped or ended, else its last checkpoint's",
     nullptr, K::Path, nullptr, nullptr, nullptr, "txt"},
    {"append", V::None, To(&RunValues::append), "", 0, 0,
     "keep the rows of the existing --csv and --readout files up to\n"
     "step N of --first-step and add the new rows after them, so the\n"
     "files equal one long run's (refused when a file lacks those rows)",
     nullptr, K::OnOff, nullptr, nullptr, nullptr},
    {"status", V::File, To(&RunValues::status), "FILE", 0, 0,
     "the result for programs, one key=value a line (format=1, state,\n"
     "exit, steps, fault, readout, output, checkpoint_step), written\n"
     "safely at every checkpoint, at the end and when a run is refused",
     nullptr, K::Path, nullptr, nullptr, nullptr, "txt"},
    {"h5", V::File, To(&RunValues::h5), "FILE", 0, 0,
     "the run kept in one HDF5 file: settings, the readout and every\n"
     "taon's position and velocity at the steps of --every, snapshots",
     nullptr, K::Path, nullptr, nullptr, nullptr, "h5"},
    {"snapshot-every", V::Count, To(&RunValues::snapshotEvery), "S", 1, MaxCount,
     "a snapshot (the whole state) at every multiple of S, besides the\n"
     "start and the end; the file is flushed at each",
     nullptr, K::Count, nullptr, nullptr, nullptr},
    {"snapshot", V::Count, To(&RunValues::snapshot), "STEP", 0, MaxCount,
     "INPUT is a --h5 file: start from its snapshot of step STEP,\n"
     "numbered on from STEP as with --first-step, with the file's\n"
     "law, --cool, Blockade and readout unless given",
     nullptr, K::Count, nullptr, nullptr, nullptr},
    // The sweep's own: the input file, and a video drawn by ponderalis-render.
    {nullptr, V::None, To(&RunValues::input), "", 0, 0, "", "input", K::Path, nullptr, nullptr, nullptr},
    {nullptr, V::None, To(&RunValues::video), "", 0, 0, "", "video", K::OnOff, "off", nullptr, nullptr},
};

// The defaults the table writes are the step's own.
constexpr bool DefaultsAgree() {
  // Evaluated while compiling: a changed default in StepControls stops the build until the table's
  // words for law, cool and blockade follow.
  const StepControls start;
  return start.law == Law::PE && !start.cool && start.blockade;
}
static_assert(DefaultsAgree(), "the law, cool and blockade defaults above are StepControls'");
static_assert(std::size(Rows) <= 64, "RunValues::given has a bit for each row");
// The sweep's readout words are the kinds' codes.
static_assert(static_cast<int>(ReadoutKind::Distance) == 0 && static_cast<int>(ReadoutKind::Speed) == 1);

const char* Name(const RunSetting& row) { return row.option ? row.option : row.sweepWord; }

// The index comes from the row's address, so `row` must be an element of Rows itself, not a copy.
// "cool" is at index 2 and has the bit 4.
std::uint64_t Bit(const RunSetting& row) { return std::uint64_t{1} << (&row - Rows); }

// `key` picks the name column to search. Rows with a null name there are passed over, and the
// pointer returned points into Rows, so it stays valid and suits Bit.
template <typename Key>
const RunSetting* Find(Key key, std::string_view name) {
  for (const RunSetting& row : Rows)
    if (const char* k = row.*key; k && name == k) return &row;
  return nullptr;
}

// The search goes on behind the inserted text. RunOptionsHelp replaces a newline by a newline and
// spaces, which would otherwise be found again without end. `what` must not be empty for the same
// reason.
std::string Replace(std::string text, std::string_view what, const std::string& with) {
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace

std::span<const RunSetting> RunSettings() { return Rows; }

// The three lookups are separate because one word can name different rows: "readout" as an option
// is the file of rows, but as a sweep word it is the choice between distance and speed, whose
// option is "velocities".
const RunSetting* RunSettingOfOption(std::string_view option) { return Find(&RunSetting::option, option); }
const RunSetting* RunSettingOfSweepWord(std::string_view word) { return Find(&RunSetting::sweepWord, word); }
const RunSetting* RunSettingOfKeyword(std::string_view keyword) {
  return Find(&RunSetting::pythonKeyword, keyword);
}

bool RunValues::Given(const RunSetting& row) const { return (given & Bit(row)) != 0; }

// Takes an option name, or the sweep word of a row that has no option, such as "input" or "video".
// Another name throws, so that a misspelt one does not pass for a setting that was not given.
bool RunValues::Given(std::string_view option) const {
  const RunSetting* row = RunSettingOfOption(option);
  if (!row) {
    row = RunSettingOfSweepWord(option);
    if (row && row->option) row = nullptr;  // "blockade": the runner's name is no-blockade
  }
  if (!row) throw std::logic_error("no run setting " + std::string(option));
  return Given(*row);
}

// Flags and controls give 0 or 1, and the law and the readout their enum values. The code is the
// state of the member, not of the option: with --no-blockade it is 0, because blockade is false.
long long CodeOf(const RunSetting& row, const RunValues& v) {
  const Field& f = row.field;
  switch (f.type) {
    case T::Count: return v.*f.count;
    case T::Flag: return v.*f.flag;
    case T::Control: return v.controls.*f.control;
    case T::Law: return static_cast<long long>(v.controls.law);
    case T::Readout: return static_cast<long long>(v.controls.readout);
    case T::Text: break;
  }
  throw std::logic_error(std::string("the setting ") + Name(row) + " has no code");
}

// Stores the code as it comes, without comparing it with row.min and row.max. A text row throws
// before anything is changed or marked.
void SetCode(const RunSetting& row, RunValues& v, long long code) {
  const Field& f = row.field;
  switch (f.type) {
    case T::Count: v.*f.count = code; break;
    case T::Flag: v.*f.flag = code != 0; break;
    case T::Control: v.controls.*f.control = code != 0; break;
    case T::Law: v.controls.law = static_cast<Law>(code); break;
    case T::Readout: v.controls.readout = static_cast<ReadoutKind>(code); break;
    case T::Text: throw std::logic_error(std::string("the setting ") + Name(row) + " takes a text");
  }
  // Marked even when the value equals the default, since giving a default on purpose can matter:
  // see RunnerArguments.
  v.given |= Bit(row);
}

void SetText(const RunSetting& row, RunValues& v, std::string text) {
  if (row.field.type != T::Text) throw std::logic_error("a text for a setting of another kind");
  v.*row.field.text = std::move(text);
  v.given |= Bit(row);
}

// A Path row must have a text field; the other kinds go through CodeOf, which throws for one. No
// row is of kind Number, which would give an empty text.
std::string SweepText(const RunSetting& row, const RunValues& v) {
  switch (row.sweepKind) {
    case K::Path: return v.*row.field.text;
    case K::Count: return std::to_string(CodeOf(row, v));
    case K::Law: return LawName(static_cast<Law>(CodeOf(row, v)));
    case K::OnOff: return CodeOf(row, v) ? "on" : "off";
    case K::Readout: return CodeOf(row, v) ? "speed" : "distance";
    case K::Number: break;
  }
  return "";
}

// Expects a text already checked: the result of ParseLaw is used without a test, std::stoll throws
// when there is no number to read, and a word other than "on" or "speed" counts as off or
// distance.
void SetSweepText(const RunSetting& row, RunValues& v, const std::string& text) {
  switch (row.sweepKind) {
    case K::Path: return SetText(row, v, text);
    case K::Count: return SetCode(row, v, std::stoll(text));
    case K::Law: return SetCode(row, v, static_cast<long long>(*ParseLaw(text)));
    case K::OnOff: return SetCode(row, v, text == "on");
    case K::Readout: return SetCode(row, v, text == "speed");
    case K::Number: break;
  }
}

// The input comes first, as the one argument without an option. The rest follow in table order,
// each option and its value as separate arguments.
std::vector<std::string> RunnerArguments(const RunValues& v) {
  static const RunValues defaults;
  std::vector<std::string> args = {v.input};
  for (const RunSetting& row : Rows) {
    if (!row.option || !row.option[0]) continue;
    const std::string option = std::string("--") + row.option;
    const bool given = (v.given & Bit(row)) != 0;
    // For a text, being non-empty is what counts; the given bit is not asked.
    if (row.field.type == T::Text) {
      if (!(v.*row.field.text).empty()) args.insert(args.end(), {option, v.*row.field.text});
      continue;
    }
    // Blockade as an example: when false its code is 0, unlike the default 1 and equal to
    // flagSets, so --no-blockade is added. When given as true its code is 1, which no option can
    // state, so nothing is added.
    const long long code = CodeOf(row, v);
    // A given value is kept even if it is the default: with --snapshot the file's law and controls
    // apply unless given, so a dropped --law would let the file's law in. A value changed without
    // its bit is still passed on, because it differs.
    if (!given && code == CodeOf(row, defaults)) continue;
    // Only a value the option can state: a flag's own, a count in range (threads 0 is none).
    if (row.value == V::None ? code != row.field.flagSets
                             : row.value == V::Count && (code < row.min || code > row.max))
      continue;
    switch (row.value) {
      case V::None: args.push_back(option); break;
      case V::Law: args.insert(args.end(), {option, LawName(static_cast<Law>(code))}); break;
      case V::Count:
      // File rows have text fields and were dealt with above; the label only completes the switch.
      case V::File: args.insert(args.end(), {option, std::to_string(code)}); break;
    }
  }
  return args;
}

// The pointers lead into `v`, so it must outlive the list. Files that were not set are listed too,
// with empty names, and --continue is left out.
std::vector<std::pair<std::string, const std::string*>> RunFiles(const RunValues& v) {
  std::vector<std::pair<std::string, const std::string*>> files = {{"INPUT", &v.input}};
  for (const RunSetting& row : Rows)
    if (row.option && row.value == V::File && row.field.text != &RunValues::continues)
      files.emplace_back(std::string("--") + row.option, &(v.*row.field.text));
  return files;
}

std::string LawNamesWithDefault(std::string_view quote) {
  const Law start = StepControls{}.law;
  std::string text;
  // Three laws with the second as default read "a, b (default) or c": " or " stands before the
  // last name and a comma before the others.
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
    // valueName must not be null; a flag has an empty one and gets no space after its name.
    std::string head = std::string("  --") + row.option + (*row.valueName ? " " : "") + row.valueName;
    // Keeps at least two spaces before the text. "  --checkpoint-every K" has 22 characters and
    // just fits the column; a longer head would push its first line to the right instead of
    // touching it.
    head.resize(std::max(Column, head.size() + 2), ' ');
    const std::string text = Replace(row.help, "{laws}", LawNamesWithDefault());
    help += head + Replace(text, "\n", "\n" + std::string(Column, ' ')) + "\n";
  }
  return help;
}

}  // namespace pond
