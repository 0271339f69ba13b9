// The sweep's option table is its command line: --help names exactly its options, and the words
// --keep takes are the ones the completion offers; its document names every setting of a case.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "dynamics/laws.h"
#include "settings/program_options.h"
#include "settings/run_settings.h"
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

// docs/sweep.md's table of settings has a row for every sweep word, with its default, and the
// laws of the law table.
TEST(SweepOptionsTable, TheFormatDocumentListsEverySetting) {
  std::ifstream in(std::string(PONDERALIS_EXAMPLES) + "/../docs/sweep.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string doc = text.str();
  for (const RunSetting& row : RunSettings()) {
    if (!row.sweepWord) continue;
    const std::size_t at = doc.find("\n| `" + std::string(row.sweepWord) + "` |");
    ASSERT_NE(at, std::string::npos) << row.sweepWord;
    const std::string line = doc.substr(at + 1, doc.find('\n', at + 1) - at - 1);
    if (row.sweepDefault) {
      EXPECT_NE(line.find("| `" + std::string(row.sweepDefault) + "` |"), std::string::npos) << line;
    }
  }
  std::string laws;
  for (const LawRow& law : LawRows) laws += (laws.empty() ? "`" : ", `") + std::string(law.name) + "`";
  EXPECT_NE(doc.find("| `law` | " + laws + " |"), std::string::npos);
}

}  // namespace
}  // namespace pond
