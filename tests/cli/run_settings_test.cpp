// The settings table is the runner's options, its --help and the sweep's words: every row is
// taken where it is named, and nothing is named that has no row.
#include "settings/run_settings.h"

#include <gtest/gtest.h>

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
