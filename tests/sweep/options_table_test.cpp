// The sweep's option table is its command line: --help names exactly its options, and the words
// --keep takes are the ones the completion offers.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include "settings/program_options.h"
#include "sweep/sweep_options.h"

namespace pond {
namespace {

std::set<std::string> LongOptionsIn(const std::string& text) {
  std::set<std::string> names;
  const std::regex option("--([a-z][a-z0-9-]*)");
  for (std::sregex_iterator i(text.begin(), text.end(), option), end; i != end; ++i)
    names.insert((*i)[1]);
  return names;
}

TEST(SweepOptionsTable, IsTheCommandLine) {
  char buffer[8192] = {};
  std::FILE* out = fmemopen(buffer, sizeof buffer - 1, "w");
  SweepOptions o;
  EXPECT_EQ(ParseSweepOptions({"--help"}, o, out), std::string());
  std::fclose(out);
  std::set<std::string> table;
  for (const ProgramOption& row : SweepCommandOptions) table.insert(row.option);
  EXPECT_EQ(LongOptionsIn(buffer), table);

  std::string keep;
  for (const KeepName& k : KeepNames) keep += (keep.empty() ? "" : " ") + std::string(k.name);
  EXPECT_EQ(SweepCommandOptions[OptionId(SweepCommandOptions, "keep") - 256].complete, keep);
}

}  // namespace
}  // namespace pond
