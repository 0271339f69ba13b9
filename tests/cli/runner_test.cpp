#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../support/systems.h"
#include "../support/temp_dir.h"
#include "cli/runner.h"
#include "dynamics/step.h"
#include "storage/taon_file.h"

namespace pond {
namespace {

namespace fs = std::filesystem;

class Runner : public testing::TempDirTest {
 protected:

  void Save(const TaonSystem& s, const std::string& name) {
    TaonFileRecord rec;
    FillTaonRecord(s, rec);
    WriteTaonFile(Path(name), rec);
  }
  std::string Bytes(const std::string& name) { return FileBytes(Path(name)); }
  // Runs in-process; out and err are captured.
  int Run(std::vector<std::string> args) {
    std::FILE* o = std::tmpfile();
    std::FILE* e = std::tmpfile();
    const int code = RunBatch(args, o, e);
    out_ = Read(o);
    err_ = Read(e);
    return code;
  }
  static std::string Read(std::FILE* f) {
    std::string s;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    std::fclose(f);
    return s;
  }
  std::string out_, err_;
};

TEST_F(Runner, UsageErrors) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {},
           {"a.tnf"},
           {"a.tnf", "--steps", "-1"},
           {"a.tnf", "--steps", "x"},
           {"a.tnf", "--steps", "2", "--law", "q"},
           {"a.tnf", "--steps", "2", "--every", "2"},
           {"a.tnf", "--steps", "2", "--csv", "c", "--every", "0"},
           {"a.tnf", "--steps", "2", "--bogus"},
       }) {
    EXPECT_EQ(Run(args), 1);
    EXPECT_NE(err_.find("usage:"), std::string::npos);
  }
  EXPECT_EQ(Run({"--help"}), 0);
}

TEST_F(Runner, UnreadableInputWritesNothing) {
  EXPECT_EQ(Run({Path("none.tnf"), "--steps", "3", "--out", Path("o.tnf")}), 2);
  EXPECT_NE(err_.find("No such file or directory"), std::string::npos);
  std::ofstream(Path("short.tnf"), std::ios::binary) << std::string(100, '\0');
  EXPECT_EQ(Run({Path("short.tnf"), "--steps", "3", "--out", Path("o.tnf")}), 2);
  EXPECT_NE(err_.find("Read beyond end of file"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("o.tnf")));
}

TEST_F(Runner, MatchesTheEngineAndSplitRunsJoinBitForBit) {
  TaonSystem s = testing::DenseSystem(21, 2);
  Save(s, "in.tnf");
  ASSERT_EQ(Run({Path("in.tnf"), "--steps", "7", "--law", "pes", "--cool", "--no-blockade",
                 "--out", Path("n.tnf")}),
            0);
  EXPECT_NE(out_.find("7 steps"), std::string::npos);
  ASSERT_EQ(Run({Path("n.tnf"), "--steps", "5", "--law", "pes", "--cool", "--no-blockade",
                 "--out", Path("nm.tnf")}),
            0);
  ASSERT_EQ(Run({Path("in.tnf"), "--steps", "12", "--law", "pes", "--cool", "--no-blockade",
                 "--out", Path("all.tnf")}),
            0);
  EXPECT_EQ(Bytes("nm.tnf"), Bytes("all.tnf"));

  StepControls c;
  c.law = Law::PES;
  c.cool = true;
  c.blockade = false;
  for (int i = 0; i < 12; ++i) StepSystem(s, c);
  Save(s, "engine.tnf");
  EXPECT_EQ(Bytes("engine.tnf"), Bytes("all.tnf"));
}

TEST_F(Runner, FaultReportsTheStepAndStillWrites) {
  TaonSystem s = testing::EmptySystem();
  testing::Put(s, 1, 1, 1, 0, 0, 0);
  testing::Put(s, 3, -1, 1, 1, 0, 0);  // weights 1 + (-1): every step faults after its commit
  Save(s, "w.tnf");
  EXPECT_EQ(Run({Path("w.tnf"), "--steps", "10", "--out", Path("o.tnf")}), 3);
  EXPECT_EQ(err_, "step 1: Floating point division by zero\n");
  EXPECT_EQ(out_, "");
  ASSERT_TRUE(fs::exists(Path("o.tnf")));
  EXPECT_NE(Bytes("o.tnf"), Bytes("w.tnf"));  // advanced and committed before the fault
}

TEST_F(Runner, CsvEveryKStepsIncludingStepZero) {
  TaonSystem s = testing::EmptySystem();
  testing::Put(s, 2, 1, 1, 0.5L, 0, 0, 1);
  testing::Put(s, 9, 1, 1, -0.5L, 0, 0);
  Save(s, "c.tnf");
  ASSERT_EQ(Run({Path("c.tnf"), "--steps", "5", "--csv", Path("c.csv"), "--every", "2"}), 0);
  const std::string csv = Bytes("c.csv");
  EXPECT_EQ(csv.rfind("step,taon,x,y,z,v,u,w\n0,2,0.5,0,0,1,0,0\n0,9,-0.5,", 0), 0u);
  int rows = 0;
  for (char ch : csv) rows += ch == '\n';
  EXPECT_EQ(rows, 1 + 2 * 3);  // steps 0, 2, 4
  // 21 significant digits read back to the same Extended.
  const auto line = csv.substr(csv.rfind("\n4,2,") + 5);
  const long double x = std::strtold(line.c_str(), nullptr);
  StepControls c;
  for (int i = 0; i < 4; ++i) StepSystem(s, c);
  EXPECT_TRUE(testing::SameBits(x, s.TaonX[2]));
}

}  // namespace
}  // namespace pond
