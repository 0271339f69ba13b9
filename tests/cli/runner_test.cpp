#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "../support/systems.h"
#include "../support/temp_dir.h"
#include "../support/unprivileged.h"
#include "cli/runner.h"
#include "dynamics/step.h"
#include "storage/taon_file.h"
#include "text/number_text.h"

extern char** environ;

namespace pond {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
    out_ = Captured(o);
    err_ = Captured(e);
    return code;
  }
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }
  // The runner as its own process, standard output and error into files of the folder.
  pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<std::string> all{PONDERALIS_RUN_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, Path("stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, Path("stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  // The wait status; a child still running after `limit` is killed and the test fails.
  static int Wait(pid_t pid, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "runner did not end in time";
        return -1;
      }
      std::this_thread::sleep_for(5ms);
    }
    return status;
  }
  // Polls until `ready` holds (or fails the test after a minute).
  template <typename F>
  static void Until(F ready) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!ready()) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "condition never came";
      std::this_thread::sleep_for(2ms);
    }
  }
  std::string out_, err_;
};

// A 48-taon system that runs thousands of steps under PE-Gravons without a fault.
TaonSystem LongRunner() { return testing::DenseSystem(21, 3); }

std::string RecordBytes(const TaonSystem& s) {
  TaonFileRecord rec;
  FillTaonRecord(s, rec);
  return std::string(reinterpret_cast<const char*>(rec.bytes.data()), rec.bytes.size());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST_F(Runner, BadInvocationsChangeNothing) {
  Save(testing::DenseSystem(3), "in.tnf");
  const std::string in = Path("in.tnf"), input = Bytes("in.tnf");
  fs::create_symlink(in, Path("link.tnf"));
  fs::create_symlink(Path("new.csv"), Path("dangling.csv"));
  const auto before = Listing();
  const struct {
    std::vector<std::string> args;
    int code;
    std::string message;
  } cases[] = {
      {{}, 1, "INPUT is missing"},
      {{in}, 1, "--steps is missing"},
      {{in, "--steps", "-1"}, 1, "--steps needs a count of 0 or more"},
      {{in, "--steps=x"}, 1, "--steps needs a count of 0 or more"},
      {{in, "--steps"}, 1, "--steps needs a value"},
      {{in, "--steps", "2", "--law", "q"}, 1, "--law needs e, pe or pes"},
      {{in, "--steps", "2", "--every", "2"}, 1, "--every needs --csv or --readout"},
      {{in, "--steps", "2", "--csv", "c", "--every", "0"}, 1, "--every needs a count of 1"},
      {{in, "--steps", "2", "--bogus"}, 1, "unknown option --bogus"},
      {{in, "--steps", "2", "-x"}, 1, "unknown option -x"},
      {{in, "--steps", "2", "--cool=yes"}, 1, "--cool takes no value"},
      {{in, in, "--steps", "2"}, 1, "more than one INPUT given"},
      {{in, "--steps", "2", "--checkpoint-every", "3"}, 1, "--checkpoint-every needs --out"},
      {{in, "--steps", "2", "--threads", "0"}, 1, "--threads needs a count of 1 or more"},
      {{in, "--steps", "2", "--out", "-"}, 1, "--out needs a file name"},
      {{"-", "--steps", "2"}, 1, "INPUT must name a taon file"},
      {{in, "--steps", "2", "--csv", in}, 1, "INPUT and --csv name the same file"},
      {{in, "--steps", "2", "--out", Path("./in.tnf")}, 1, "INPUT and --out name the same file"},
      {{in, "--steps", "2", "--readout", Path("link.tnf")}, 1,
       "INPUT and --readout name the same file"},
      {{in, "--steps", "2", "--csv", Path("x"), "--out", Path("x")}, 1,
       "--out and --csv name the same file"},
      {{in, "--steps", "2", "--csv", "-", "--readout", "-"}, 1,
       "--csv and --readout name the same file"},
      {{in, "--steps", "2", "--csv", Path("dangling.csv"), "--out", Path("new.csv")}, 1,
       "--out and --csv name the same file"},
      {{Path("none.tnf"), "--steps", "2", "--out", Path("o.tnf")}, 2,
       "ponderalis-run: Cannot open \"" + Path("none.tnf") + "\": No such file or directory"},
      {{in, "--steps", "2", "--out", Path("no/o.tnf")}, 2, "No such file or directory"},
      {{in, "--steps", "2", "--csv", Path("no/c.csv")}, 2,
       "ponderalis-run: Cannot create \"" + Path("no/c.csv") + "\": No such file or directory"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(Run(c.args), c.code) << shown;
    EXPECT_NE(err_.find(c.message), std::string::npos) << shown << "\n" << err_;
    if (c.code == 1) {
      EXPECT_NE(err_.find("usage: ponderalis-run"), std::string::npos) << shown;
    }
    EXPECT_EQ(out_, "") << shown;
    EXPECT_EQ(Bytes("in.tnf"), input) << shown;
    EXPECT_EQ(Listing(), before) << shown;
  }
}

TEST_F(Runner, HelpAndVersionGoToStandardOutput) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_EQ(out_.rfind("usage: ponderalis-run", 0), 0u);
  EXPECT_NE(out_.find("--checkpoint-every K"), std::string::npos);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(Run({"x.tnf", "-h"}), 0);
  EXPECT_EQ(out_.rfind("usage:", 0), 0u);
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(out_.rfind("ponderalis-run ", 0), 0u);
}

TEST_F(Runner, OptionFormsAndDataOnStandardOutput) {
  TaonSystem s = testing::EmptySystem();
  testing::Put(s, 1, 1, 1, 0.5L, 0, 0, 0.01L);
  testing::Put(s, 2, 1, 1, -0.5L, 0, 0);
  Save(s, "-odd.tnf");  // a name only `--` lets through as INPUT
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  const int code = Run({"--steps=2", "--law=e", "--csv", "-", "--every=2", "--", "-odd.tnf"});
  fs::current_path(cwd);
  ASSERT_EQ(code, 0) << err_;
  const auto lines = Lines(out_);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "step,taon,x,y,z,v,u,w");
  EXPECT_EQ(lines[1], "0,1,0.5,0,0,0.01,0,0");
  EXPECT_EQ(lines[3].rfind("2,1,", 0), 0u);
  // The summary stays out of the data and names the readout.
  EXPECT_EQ(err_.rfind("2 steps, law e, 2 taons present, cm_distance ", 0), 0u);
  EXPECT_EQ(err_.find('\n'), err_.size() - 1);

  StepControls c;
  c.law = Law::E;
  StepSystem(s, c);
  StepSystem(s, c);
  EXPECT_EQ(lines[3], "2,1," + ExactText(s.TaonX[1]) + "," + ExactText(s.TaonY[1]) + "," +
                          ExactText(s.TaonZ[1]) + "," + ExactText(s.TaonV[1]) + "," +
                          ExactText(s.TaonU[1]) + "," + ExactText(s.TaonW[1]));
  EXPECT_NE(err_.find("cm_distance " + ExactText(s.CmDistance)), std::string::npos);
}

TEST_F(Runner, MatchesTheEngineAndSplitRunsJoinBitForBit) {
  TaonSystem s = testing::DenseSystem(21, 2);
  Save(s, "in.tnf");
  ASSERT_EQ(Run({Path("in.tnf"), "--steps", "7", "--law", "pes", "--cool", "--no-blockade",
                 "--out", Path("n.tnf")}),
            0);
  EXPECT_NE(err_.find("7 steps"), std::string::npos);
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
  EXPECT_EQ(RecordBytes(s), Bytes("all.tnf"));

  // --threads 1: the same bits.
  ASSERT_EQ(Run({Path("in.tnf"), "--steps", "12", "--law", "pes", "--cool", "--no-blockade",
                 "--threads", "1", "--out", Path("one.tnf")}),
            0);
  EXPECT_EQ(Bytes("one.tnf"), Bytes("all.tnf"));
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

TEST_F(Runner, UnwritableOutputStopsTheRunBeforeTheFirstStep) {
  Save(LongRunner(), "in.tnf");
  fs::create_directory(Path("d.tnf"));
  // A billion steps: only a check before the first step ends this in time.
  EXPECT_EQ(Run({Path("in.tnf"), "--steps", "1000000000", "--csv", Path("c.csv"), "--out",
                 Path("d.tnf")}),
            2);
  EXPECT_NE(err_.find("Is a directory"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(Path("c.csv")));
  // A run that would fault at once: still 2, since 3 promises the state was written.
  TaonSystem w = testing::EmptySystem();
  testing::Put(w, 1, 1, 1, 0, 0, 0);
  testing::Put(w, 3, -1, 1, 1, 0, 0);
  Save(w, "w.tnf");
  EXPECT_EQ(Run({Path("w.tnf"), "--steps", "10", "--out", Path("d.tnf")}), 2);
  EXPECT_EQ(err_.find("step 1"), std::string::npos) << err_;
}

TEST_F(Runner, OutputIsKeptUntilThereIsAStateToWrite) {
  Save(LongRunner(), "in.tnf");
  Save(testing::DenseSystem(3), "o.tnf");
  const std::string old = Bytes("o.tnf");
  // Another output fails its check: the old OUTPUT must not have been replaced already.
  EXPECT_EQ(Run({Path("in.tnf"), "--steps", "5", "--out", Path("o.tnf"), "--csv", Path("no/c.csv")}),
            2);
  EXPECT_EQ(Bytes("o.tnf"), old);
  // A missing folder for OUTPUT is found before the first step, with the write's own text.
  EXPECT_EQ(Run({Path("in.tnf"), "--steps", "1000000000", "--out", Path("no/o.tnf")}), 2);
  EXPECT_NE(err_.find("Cannot create \"" + Path("no/o.tnf") + "\": No such file or directory"),
            std::string::npos)
      << err_;
}

TEST_F(Runner, CsvAndReadoutEveryKSteps) {
  TaonSystem s = testing::EmptySystem();
  testing::Put(s, 1, 2, 1, 0.5L, 0, 0, 0.1L);
  testing::Put(s, 3, 1, 1, 0, 0.25L, 0);
  testing::Put(s, 9, 1, 1, -0.5L, 0, 0);
  Save(s, "c.tnf");
  for (const bool velocities : {false, true}) {
    std::vector<std::string> args{Path("c.tnf"), "--steps", "5", "--csv", Path("c.csv"),
                                  "--readout", Path("r.csv"), "--every", "2"};
    if (velocities) args.push_back("--velocities");
    ASSERT_EQ(Run(args), 0) << err_;
    const auto csv = Lines(Bytes("c.csv"));
    ASSERT_EQ(csv.size(), 1u + 3 * 3);  // steps 0, 2, 4
    EXPECT_EQ(csv[1], "0,1,0.5,0,0,0.1,0,0");
    const auto readout = Lines(Bytes("r.csv"));
    ASSERT_EQ(readout.size(), 3u);  // steps 2, 4
    EXPECT_EQ(readout[0], velocities ? "step,time,cm_speed" : "step,time,cm_distance");

    TaonSystem e = s;
    e.ListVelocities = velocities;
    for (int i = 0; i < 4; ++i) StepSystem(e, StepControls{});
    EXPECT_EQ(readout[2], "4,0.04," + ExactText(velocities ? e.CmSpeed : e.CmDistance));
    // Every number reads back to the engine's own bits.
    std::istringstream row(csv[9]);
    std::string field;
    std::getline(row, field, ',');
    EXPECT_EQ(field, "4");
    std::getline(row, field, ',');
    EXPECT_EQ(field, "9");
    for (const auto* a : {&e.TaonX, &e.TaonY, &e.TaonZ, &e.TaonV, &e.TaonU, &e.TaonW}) {
      std::getline(row, field, ',');
      Extended v = 0;
      ASSERT_TRUE(ParseExactText(field, v)) << field;
      EXPECT_TRUE(testing::SameBits(v, (*a)[9])) << field;
    }
  }
}

// Inputs and outputs that are no plain file: refused with exit 2 and left as they were; a
// symbolic link is written through; a read-only file is refused to a user without root's rights.
TEST_F(Runner, SpecialTargetsAreRefusedOrWrittenThrough) {
  Save(testing::DenseSystem(3), "in.tnf");
  const std::string in = Path("in.tnf"), input = Bytes("in.tnf"), fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);

  // A FIFO as input is refused at once, not waited on: its own process, under a time limit.
  const int status = Wait(Spawn({fifo, "--steps", "1", "--out", Path("o.tnf")}), 20s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(Bytes("stderr"), "ponderalis-run: Cannot open \"" + fifo + "\": Not a regular file\n");
  EXPECT_FALSE(fs::exists(Path("o.tnf")));

  const struct {
    std::vector<std::string> args;
    std::string message;
  } refused[] = {
      {{"--out", fifo}, "Cannot write \"" + fifo + "\": Not a regular file"},
      {{"--out", "/dev/null"}, "Cannot write \"/dev/null\": Not a regular file"},
      {{"--csv", fifo}, "Cannot create \"" + fifo + "\": No such device or address"},  // no reader
  };
  for (const auto& c : refused) {
    std::vector<std::string> args{in, "--steps", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Run(args), 2) << c.message;
    EXPECT_EQ(err_, "ponderalis-run: " + c.message + "\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(Bytes("in.tnf"), input);
  }

  fs::create_symlink(Path("target.tnf"), Path("link.tnf"));
  ASSERT_EQ(Run({in, "--steps", "0", "--out", Path("link.tnf")}), 0) << err_;
  EXPECT_TRUE(fs::is_symlink(Path("link.tnf")));
  EXPECT_EQ(Bytes("target.tnf"), input);

  std::ofstream(Path("ro.tnf")) << "keep";
  std::ofstream(Path("ro.csv")) << "keep";
  fs::permissions(Path("ro.tnf"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(Path("ro.csv"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  testing::OpenToAll(dir_.string());
  testing::Unprivileged nobody;
  if (!nobody.Ok()) GTEST_SKIP() << "no user without root's rights here";
  for (const auto& [option, file] : {std::pair{"--out", "ro.tnf"}, std::pair{"--csv", "ro.csv"}}) {
    EXPECT_EQ(Run({in, "--steps", "3", option, Path(file)}), 2);
    EXPECT_NE(err_.find("\"" + Path(file) + "\": Permission denied"), std::string::npos) << err_;
    EXPECT_EQ(Bytes(file), "keep");
  }
}

// A real signal in the middle of a long run: the rows of the last step are complete and
// OUTPUT holds the engine's state after that step.
TEST_F(Runner, SignalStopsAfterTheCurrentStep) {
  const TaonSystem start = LongRunner();
  Save(start, "in.tnf");
  for (const auto& [sig, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    fs::remove(Path("c.csv"));
    const pid_t pid = Spawn({Path("in.tnf"), "--steps", "1000000", "--out", Path("o.tnf"),
                             "--csv", Path("c.csv"), "--readout", Path("r.csv")});
    // Rows of a few steps are on disk (a stdio buffer is 4 KiB; one step is 48 rows).
    Until([&] { return fs::exists(Path("c.csv")) && fs::file_size(Path("c.csv")) > 20000; });
    kill(pid, sig);
    const int status = Wait(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), code);
    const auto err = Lines(Bytes("stderr"));
    ASSERT_EQ(err.size(), 2u) << Bytes("stderr");
    long long steps = -1;
    ASSERT_EQ(std::sscanf(err[0].c_str(), "interrupted after step %lld", &steps), 1) << err[0];
    EXPECT_EQ(err[1].rfind(std::to_string(steps) + " steps, law pe, 48 taons present", 0), 0u);
    EXPECT_EQ(Bytes("stdout"), "");

    const std::string csv = Bytes("c.csv");
    ASSERT_EQ(csv.back(), '\n');
    const auto rows = Lines(csv);
    EXPECT_EQ(rows.size(), 1 + 48 * static_cast<std::size_t>(steps + 1));
    EXPECT_EQ(rows.back().rfind(std::to_string(steps) + ",48,", 0), 0u);
    EXPECT_EQ(Lines(Bytes("r.csv")).back().rfind(std::to_string(steps) + ",", 0), 0u);

    TaonSystem e = start;
    for (long long i = 0; i < steps; ++i) StepSystem(e, StepControls{});
    EXPECT_EQ(Bytes("o.tnf"), RecordBytes(e));
  }
}

// kill -9 during a run with checkpoints leaves OUTPUT at a checkpoint's step, and a run
// resumed from it equals one long run bit for bit.
TEST_F(Runner, CheckpointThenResumeEqualsOneLongRun) {
  const TaonSystem start = LongRunner();
  Save(start, "in.tnf");
  const std::string input = Bytes("in.tnf");
  const pid_t pid = Spawn({Path("in.tnf"), "--steps", "1000000", "--out", Path("o.tnf"),
                           "--checkpoint-every", "3"});
  Until([&] { return fs::exists(Path("o.tnf")) && Bytes("o.tnf") != input; });
  kill(pid, SIGKILL);
  Wait(pid);

  const std::string checkpoint = Bytes("o.tnf");
  TaonSystem e = start;
  long long at = 0;
  for (; at < 100000 && RecordBytes(e) != checkpoint; ++at) StepSystem(e, StepControls{});
  ASSERT_EQ(RecordBytes(e), checkpoint);
  EXPECT_EQ(at % 3, 0);

  const long long total = at + 5;
  ASSERT_EQ(Run({Path("o.tnf"), "--steps", "5", "--out", Path("resumed.tnf")}), 0);
  ASSERT_EQ(Run({Path("in.tnf"), "--steps", std::to_string(total), "--out", Path("long.tnf")}),
            0);
  EXPECT_EQ(Bytes("resumed.tnf"), Bytes("long.tnf"));
}

}  // namespace
}  // namespace pond
