// The settings table is the runner's options, its --help and the sweep's words: every row is
// taken where it is named, and nothing is named that has no row.
#include "settings/run_settings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cli/run_options.h"
#include "dynamics/laws.h"

namespace pond {
namespace {

// A value each kind of option takes.
std::string GoodValue(const RunSetting& s) {
  switch (s.value) {
    case OptionValue::Count: return std::to_string(s.min == 0 ? 1 : s.min);
    case OptionValue::Law: return LawRows[0].name;
    case OptionValue::File: return "f";
    case OptionValue::None: return "";
  }
  return "";
}

TEST(RunSettings, EveryOptionIsTakenWithinItsLimits) {
  for (const RunSetting& s : RunSettings()) {
    if (!s.option) continue;
    SCOPED_TRACE(s.option);
    const std::string name = std::string("--") + s.option;
    std::vector<std::string> args = {name};
    if (s.value != OptionValue::None) args.push_back(GoodValue(s));
    const RunCommandLine line = ParseRunCommandLine(args);
    // Taken: what is left to say is about the command line as a whole, not the option.
    EXPECT_EQ(line.problem.find("unknown option"), std::string::npos) << line.problem;
    EXPECT_EQ(line.problem.find(name + " needs"), std::string::npos) << line.problem;
    if (s.value == OptionValue::Count) {
      const std::string above = std::to_string(s.max) + "0";
      EXPECT_EQ(ParseRunCommandLine({name, above}).problem,
                name + " " + above + " is out of range (" + std::to_string(s.min) + " to " +
                    std::to_string(s.max) + ")");
    }
    EXPECT_NE(std::string(RunHelp).find("\n  " + name), std::string::npos) << "not in --help";
  }
}

TEST(RunSettings, LawNamesComeFromTheLawTable) {
  std::string bar, help;
  for (const LawRow& row : LawRows) bar += (bar.empty() ? "" : "|") + std::string(row.name);
  EXPECT_NE(std::string(RunSynopsis).find("[--law " + bar + "]"), std::string::npos);
  EXPECT_NE(std::string(RunHelp).find("interaction law: " + LawNamesWithDefault() + "\n"),
            std::string::npos);
  EXPECT_EQ(LawNamesWithDefault("'"), "'e', 'pe' (default) or 'pes'");
}

// Every row's value set away from its default: the arguments made of them read back to the same
// values, so the sweep's runner calls say what its cases hold.
TEST(RunSettings, RunnerArgumentsReadBackToTheirValues) {
  RunValues v;
  v.input = "in.tnf";
  long long n = 2;
  for (const RunSetting& s : RunSettings()) {
    if (!s.option || s.option == std::string_view("continue")) continue;  // excludes --first-step
    switch (s.field.type) {
      case Field::Type::Text: SetText(s, v, std::string(s.option) + ".x"); break;
      case Field::Type::Count: SetCode(s, v, std::min(s.max, n++)); break;
      case Field::Type::Law: SetCode(s, v, static_cast<long long>(Law::PES)); break;
      default: SetCode(s, v, s.field.flagSets); break;
    }
  }
  v.snapshot = v.firstStep;  // a snapshot's run is numbered on from it
  const RunCommandLine line = ParseRunCommandLine(RunnerArguments(v));
  ASSERT_EQ(line.problem, "");
  const RunOptions& o = line.options;
  EXPECT_EQ(o.given, v.given);
  for (const RunSetting& s : RunSettings()) {
    if (!s.option) continue;
    SCOPED_TRACE(s.option);
    if (s.field.type == Field::Type::Text) EXPECT_EQ(o.*s.field.text, v.*s.field.text);
    else EXPECT_EQ(CodeOf(s, o), CodeOf(s, v));
  }
  // A value at the runner's default is passed only when given, and only where the option can
  // state it.
  RunValues plain;
  plain.input = "in.tnf";
  EXPECT_EQ(RunnerArguments(plain), std::vector<std::string>{"in.tnf"});
  SetSweepText(*RunSettingOfSweepWord("law"), plain, "pe");
  SetCode(*RunSettingOfOption("threads"), plain, 0);  // Python's threads=None: the default
  SetSweepText(*RunSettingOfSweepWord("blockade"), plain, "on");
  EXPECT_EQ(RunnerArguments(plain), (std::vector<std::string>{"in.tnf", "--law", "pe"}));
}

// The sweep file's words read into the values and are written back as they were read.
TEST(RunSettings, SweepTextsReadBack) {
  const std::pair<const char*, std::vector<const char*>> texts[] = {
      {"input", {"/a/b.tnf"}},      {"steps", {"0", "12"}},         {"every", {"3"}},
      {"checkpoint", {"5"}},        {"law", {"e", "pe", "pes"}},    {"cool", {"on", "off"}},
      {"blockade", {"on", "off"}},  {"readout", {"distance", "speed"}}, {"video", {"on", "off"}}};
  for (const auto& [word, values] : texts)
    for (const char* text : values) {
      const RunSetting& row = *RunSettingOfSweepWord(word);
      RunValues v;
      SetSweepText(row, v, text);
      EXPECT_EQ(SweepText(row, v), text) << word;
      EXPECT_TRUE(v.Given(row));
    }
  RunValues v;
  SetSweepText(*RunSettingOfSweepWord("readout"), v, "speed");
  SetSweepText(*RunSettingOfSweepWord("blockade"), v, "off");
  EXPECT_EQ(v.controls.readout, ReadoutKind::Speed);
  EXPECT_FALSE(v.controls.blockade);
  EXPECT_FALSE(v.Given("cool"));
  EXPECT_THROW(v.Given("nonesuch"), std::logic_error);
  EXPECT_THROW(v.Given("blockade"), std::logic_error);  // a sweep word where the runner has an option
}

TEST(RunSettings, NamesAreFoundAndUnique) {
  for (const RunSetting& s : RunSettings()) {
    if (s.option) {
      EXPECT_EQ(RunSettingOfOption(s.option), &s);
    }
    if (s.sweepWord) {
      EXPECT_EQ(RunSettingOfSweepWord(s.sweepWord), &s);
    }
    if (s.pythonKeyword) {
      EXPECT_EQ(RunSettingOfKeyword(s.pythonKeyword), &s);
    }
  }
  EXPECT_EQ(RunSettingOfOption("nonesuch"), nullptr);
}

}  // namespace
}  // namespace pond
