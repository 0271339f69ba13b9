// The sweep through the built programs, as a person runs it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

#include "../support/systems.h"
#include "../support/temp_dir.h"
#include "h5/results_file.h"
#include "storage/taon_file.h"
#include "sweep/readout_summary.h"
#include "text/number_text.h"

namespace pond {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// ",least,greatest,mean" of the values of a readout file's text, as the table ends a row.
std::string SummaryOf(const std::string& readoutCsv) {
  std::vector<ReadoutSample> rows;
  std::istringstream lines(readoutCsv);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    ReadoutSample s;
    EXPECT_TRUE(ParseExactText(line.substr(line.rfind(',') + 1), s.value)) << line;
    rows.push_back(s);
  }
  const auto s = Summarize(rows);
  return s ? "," + ExactText(s->min) + "," + ExactText(s->max) + "," + ExactText(s->mean) : ",,,";
}

class Sweep : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    TaonSystem sq = testing::EmptySystem();
    testing::Put(sq, 1, 1, 1, 0, 0, 0);
    testing::Put(sq, 2, 1, 1, 1, 0, 0);
    testing::Put(sq, 3, 1.5L, 1, 1, 1, 0);
    testing::Put(sq, 4, 1, 1, 0, 1, 0.1L);
    Save(sq, "sq.tnf");
    Save(testing::DenseSystem(5, 3), "dense.tnf");
  }
  void Save(const TaonSystem& s, const std::string& name) {
    TaonFileRecord rec;
    FillTaonRecord(s, rec);
    WriteTaonFile(Path(name), rec);
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(Path(name)) << text; }

  // Starts a program in the temporary folder, its stderr into err.txt. With `hold`, the sweep
  // stops at that point (see PONDERALIS_SWEEP_HOLD) until it has a stop signal.
  pid_t Start(const char* exe, const Strings& args, const std::string& hold = "") {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(99);
      if (!hold.empty()) setenv("PONDERALIS_SWEEP_HOLD", (hold + ":" + Path("held")).c_str(), 1);
      freopen("err.txt", "w", stderr);
      freopen("out.txt", "w", stdout);
      std::vector<char*> argv{const_cast<char*>(exe)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(exe, argv.data());
      _exit(98);
    }
    return pid;
  }
  int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    err_ = FileBytes(Path("err.txt"));
    out_ = FileBytes(Path("out.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int Sweep_(const Strings& args) { return Wait(Start(PONDERALIS_SWEEP_EXE, args)); }
  int Runner(const Strings& args) { return Wait(Start(PONDERALIS_RUN_EXE, args)); }

  // The results folders hold the same files with the same bytes (logs, cases.txt and the status
  // files, which name their folder, aside; the table holds what the status files say).
  void ExpectSameFiles(const std::string& a, const std::string& b) {
    const auto files = [&](const std::string& results) {
      std::map<std::string, std::string> m;
      for (const auto& e : fs::recursive_directory_iterator(Path(results))) {
        const std::string name = fs::relative(e.path(), Path(results)).string();
        if (e.is_regular_file() && e.path().filename() != "log.txt" &&
            e.path().filename() != "cases.txt" && e.path().filename() != "status.txt" &&
            name.rfind("slurm", 0) != 0)
          m[name] = FileBytes(e.path().string());
      }
      return m;
    };
    const auto fa = files(a), fb = files(b);
    for (const auto& [name, bytes] : fa) {
      EXPECT_TRUE(fb.count(name)) << name << " only in " << a;
      if (fb.count(name)) {
        EXPECT_TRUE(fb.at(name) == bytes) << name << " differs";
      }
    }
    for (const auto& [name, bytes] : fb) EXPECT_TRUE(fa.count(name)) << name << " only in " << b;
  }
  static bool WaitFor(const std::string& path) {
    for (int i = 0; i < 3000; ++i) {
      if (fs::exists(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string err_, out_;
};

TEST_F(Sweep, LocalRunEqualsSeparateRunnerCalls) {
  Write("s.sweep",
        "defaults input = sq.tnf; steps = 40; every = 10\n"
        "taon 3 B = 0.75, 1.25; law = e, pes\n"
        "dt = 0.005; cool = on; blockade = off; readout = speed\n"
        "taon 2 X = 0   # on top of taon 1\n");
  ASSERT_EQ(Sweep_({"s.sweep", "--jobs", "2"}), 3) << err_;
  // What a person would do by hand: edit the file, then call the runner.
  struct Manual {
    Strings args;
    void (*edit)(TaonSystem&);
    const char* swept;  // the table's columns of the settings that vary
  };
  const std::vector<Manual> manual = {
      {{"--law", "e"}, [](TaonSystem& s) { s.TaonB[3] = 0.75L; }, "0.75,e,,off,on,distance,"},
      {{"--law", "pes"}, [](TaonSystem& s) { s.TaonB[3] = 0.75L; }, "0.75,pes,,off,on,distance,"},
      {{"--law", "e"}, [](TaonSystem& s) { s.TaonB[3] = 1.25L; }, "1.25,e,,off,on,distance,"},
      {{"--law", "pes"}, [](TaonSystem& s) { s.TaonB[3] = 1.25L; }, "1.25,pes,,off,on,distance,"},
      {{"--cool", "--no-blockade", "--velocities"}, [](TaonSystem& s) { s.TimeStep = 0.005L; },
       ",pe,0.005,on,off,speed,"},
      {{}, [](TaonSystem& s) { s.TaonX[2] = 0; }, ",pe,,off,on,distance,0"},
  };
  Strings rows;
  for (std::size_t i = 0; i < manual.size(); ++i) {
    TaonFileRecord rec;
    ReadTaonFile(Path("sq.tnf"), rec);
    TaonSystem sys;
    ApplyTaonRecord(rec, sys);
    manual[i].edit(sys);
    FillTaonRecord(sys, rec);
    WriteTaonFile(Path("m.tnf"), rec);
    Strings args = {"m.tnf", "--steps", "40", "--out", "m-out.tnf", "--csv", "m.csv",
                    "--readout", "m-readout.csv", "--every", "10"};
    args.insert(args.end(), manual[i].args.begin(), manual[i].args.end());
    Runner(args);
    const std::string dir = "s-results/case-000" + std::to_string(i + 1) + "/";
    EXPECT_EQ(FileBytes(Path(dir + "output.tnf")), FileBytes(Path("m-out.tnf"))) << i;
    EXPECT_EQ(FileBytes(Path(dir + "taons.csv")), FileBytes(Path("m.csv"))) << i;
    EXPECT_EQ(FileBytes(Path(dir + "input.tnf")), FileBytes(Path("m.tnf"))) << i;
    const std::string readout = FileBytes(Path("m-readout.csv"));
    EXPECT_EQ(FileBytes(Path(dir + "readout.csv")), readout) << i;
    if (i < 5) {  // the table's readout is the final one, as the runner wrote it
      const std::string last = readout.substr(readout.rfind(',', readout.size() - 2) + 1);
      rows.push_back(std::to_string(i + 1) + "," + manual[i].swept + ",0,40,," + last.substr(0, last.size() - 1) +
                     ",case-000" + std::to_string(i + 1) + "/output.tnf" + SummaryOf(readout));
    } else {  // a fault at the first step: no readout rows, no summary
      EXPECT_EQ(SummaryOf(readout), ",,,");
    }
  }
  rows.push_back("6,,pe,,off,on,distance,0,3,0,Floating point division by zero,0,case-0006/output.tnf,,,");
  std::string table =
      "case,taon 3 B,law,dt,cool,blockade,readout kind,taon 2 X,exit,steps_done,fault,readout,output,"
      "readout_min,readout_max,readout_mean\n";
  for (const auto& row : rows) table += row + "\n";
  EXPECT_EQ(FileBytes(Path("s-results/results.csv")), table);
  // cases.txt: the same columns, then every setting of the case.
  const std::string cases = FileBytes(Path("s-results/cases.txt"));
  EXPECT_EQ(cases.substr(0, cases.find('\n', cases.find('\n') + 1) + 1),
            "case,taon 3 B,law,dt,cool,blockade,readout kind,taon 2 X,settings\n"
            "1,0.75,e,,off,on,distance,,input = " + Path("sq.tnf") +
                "; steps = 40; law = e; cool = off; blockade = on; readout = distance; every = 10; "
                "taon 3 B = 0.75\n");
}

TEST_F(Sweep, BadSweepRunsNothing) {
  Write("bad.sweep", "defaults input = sq.tnf\nsteps = 5\nsteps = 5; law = x\n");
  EXPECT_EQ(Sweep_({"bad.sweep"}), 1);
  EXPECT_EQ(err_, "ponderalis-sweep: line 3: 'law' is e, pe or pes, not 'x'\n");
  Write("missing.sweep", "defaults steps = 5\ninput = sq.tnf\ninput = none.tnf\n");
  EXPECT_EQ(Sweep_({"missing.sweep"}), 2);
  EXPECT_NE(err_.find("line 3: Cannot open"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(Path("bad-results")));
  EXPECT_FALSE(fs::exists(Path("missing-results")));
  EXPECT_EQ(Sweep_({"nothere.sweep"}), 2);
  EXPECT_EQ(Sweep_({"bad.sweep", "--jobs", "0"}), 1);
  // A bad option: one line and a hint, not the whole help.
  EXPECT_EQ(Sweep_({"bad.sweep", "--jobs", "abc"}), 1);
  EXPECT_EQ(err_, "ponderalis-sweep: --jobs needs a whole number from 1 to 100000\n"
                  "Try 'ponderalis-sweep --help'.\n");
  EXPECT_EQ(Sweep_({"bad.sweep", "--collect", "--task", "1"}), 1);
}

// "video = on": the case runs under ponderalis-render, which writes its video beside OUTPUT.
TEST_F(Sweep, AVideoCaseGetsItsVideoBesideItsOutput) {
  if (!fs::exists(fs::path(PONDERALIS_SWEEP_EXE).parent_path() / "ponderalis-render"))
    GTEST_SKIP() << "built without the window programs";
  Write("v.sweep", "defaults input = sq.tnf; steps = 300; every = 100\nvideo = on, off\n");
  ASSERT_EQ(Sweep_({"v.sweep", "--jobs", "1"}), 0) << err_;
  for (const char* f : {"output.tnf", "readout.csv", "video.mp4"})
    EXPECT_TRUE(fs::exists(Path("v-results/case-0001/") + f)) << f;
  EXPECT_TRUE(fs::exists(Path("v-results/case-0002/output.tnf")));
  EXPECT_FALSE(fs::exists(Path("v-results/case-0002/video.mp4")));
  EXPECT_EQ(FileBytes(Path("v-results/case-0001/output.tnf")),
            FileBytes(Path("v-results/case-0002/output.tnf")))
      << "the video changes nothing of the run";
}

// Stopped by Ctrl+C or killed outright, a sweep resumed with --resume runs only the cases
// without a result and ends as one uninterrupted sweep would.
TEST_F(Sweep, ResumeAfterAStopRunsOnlyTheRest) {
  Write("long.sweep", "defaults input = dense.tnf; steps = 800; every = 400\ndt = 0.001 .. 0.004 step 0.001\n");
  ASSERT_EQ(Sweep_({"long.sweep", "--results", "whole", "--jobs", "2"}), 0) << err_;
  for (const int sig : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(sig);
    fs::remove_all(Path("long-results"));
    const pid_t pid = Start(PONDERALIS_SWEEP_EXE, {"long.sweep", "--jobs", "1"});
    ASSERT_TRUE(WaitFor(Path("long-results/case-0002/status.txt")));
    kill(pid, sig);
    const int code = Wait(pid);
    ASSERT_EQ(code, 128 + sig) << err_;
    if (sig == SIGINT) {
      EXPECT_NE(err_.find("--resume runs them"), std::string::npos) << err_;
      const std::string table = FileBytes(Path("long-results/results.csv"));
      EXPECT_NE(table.find("\n1,0.001,0,800,"), std::string::npos) << table;
      EXPECT_NE(table.find("\n4,0.004,,,,,,,,\n"), std::string::npos) << table;
    }
    struct stat before {};
    ASSERT_EQ(stat(Path("long-results/case-0001/output.tnf").c_str(), &before), 0);
    ASSERT_EQ(Sweep_({"long.sweep", "--resume", "--jobs", "2"}), 0) << err_;
    EXPECT_NE(err_.find("running the other"), std::string::npos) << err_;
    struct stat after {};
    ASSERT_EQ(stat(Path("long-results/case-0001/output.tnf").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "a finished case ran again";
    ExpectSameFiles("long-results", "whole");
  }
  // A finished sweep is not overwritten by accident, nor resumed with other cases.
  EXPECT_EQ(Sweep_({"long.sweep"}), 1);
  EXPECT_NE(err_.find("--resume"), std::string::npos);
  Write("long.sweep", "defaults input = dense.tnf; steps = 801\ndt = 0.001\n");
  EXPECT_EQ(Sweep_({"long.sweep", "--resume"}), 1);
  EXPECT_NE(err_.find("the sweep file changed"), std::string::npos) << err_;
}

// A stop signal at any moment ends the sweep with its table written from what exists: here while
// the cases are being prepared and while the table is being written.
TEST_F(Sweep, StopWhilePreparingOrWritingTheTableKeepsTheTable) {
  Write("s.sweep", "defaults input = sq.tnf; steps = 20\ntaon 1 A = 1 .. 4 step 1\n");
  const auto stopAt = [&](const std::string& point, int sig, const Strings& args) {
    fs::remove(Path("held"));
    const pid_t pid = Start(PONDERALIS_SWEEP_EXE, args, point);
    EXPECT_TRUE(WaitFor(Path("held")));
    kill(pid, sig);
    return Wait(pid);
  };
  EXPECT_EQ(stopAt("prepare", SIGINT, {"s.sweep"}), 130) << err_;
  EXPECT_EQ(FileBytes(Path("s-results/results.csv")),
            "case,taon 1 A,exit,steps_done,fault,readout,output,readout_min,readout_max,readout_mean\n"
            "1,1,,,,,,,,\n2,2,,,,,,,,\n3,3,,,,,,,,\n4,4,,,,,,,,\n");
  EXPECT_NE(err_.find("interrupted: 4 cases to go; --resume runs them"), std::string::npos) << err_;
  // The last case has ended and its result is written; the stop comes as the table is written.
  EXPECT_EQ(stopAt("table", SIGTERM, {"s.sweep", "--resume"}), 143) << err_;
  const std::string table = FileBytes(Path("s-results/results.csv"));
  for (const char* row : {"\n1,1,0,20,", "\n2,2,0,20,", "\n3,3,0,20,", "\n4,4,0,20,"})
    EXPECT_NE(table.find(row), std::string::npos) << table;
  EXPECT_NE(err_.find("4 cases: 4 ended 0"), std::string::npos) << err_;
  // A table gone stale (say, a sweep killed outright) is rewritten even when stopped at once.
  std::ofstream(Path("s-results/results.csv")) << "stale\n";
  EXPECT_EQ(stopAt("prepare", SIGINT, {"s.sweep", "--resume"}), 130) << err_;
  EXPECT_EQ(FileBytes(Path("s-results/results.csv")), table);
  EXPECT_NE(err_.find("interrupted: 0 cases to go"), std::string::npos) << err_;
}

// A runner killed outright is named with its signal, and --resume runs its case again.
TEST_F(Sweep, AKilledCaseNamesItsSignal) {
  Write("k.sweep", "defaults input = dense.tnf; every = 1000\nsteps = 200000, 50\n");
  const pid_t pid = Start(PONDERALIS_SWEEP_EXE, {"k.sweep", "--jobs", "1"});
  ASSERT_TRUE(WaitFor(Path("k-results/case-0001/log.txt")));
  pid_t runner = 0;
  for (int i = 0; i < 3000 && runner == 0; ++i) {
    std::ifstream(Path("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children")) >> runner;
    if (runner == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(runner, 0);
  kill(runner, SIGKILL);
  ASSERT_EQ(Wait(pid), 3) << err_;
  const std::string table = FileBytes(Path("k-results/results.csv"));
  EXPECT_NE(table.find("\n1,200000,137,,killed by SIGKILL,"), std::string::npos) << table;
  EXPECT_NE(table.find("\n2,50,0,50,"), std::string::npos) << table;
  EXPECT_EQ(Sweep_({"k.sweep", "--results", "k-results", "--collect"}), 3);
  EXPECT_NE(err_.find("failed: case 1, exit 137: killed by SIGKILL"), std::string::npos) << err_;
}

// A long case killed outright goes on from its last checkpoint on --resume, to the same bits and
// rows as a case never stopped: with the runner alone killed, and with the sweep killed too.
TEST_F(Sweep, AKilledCaseGoesOnFromItsCheckpoint) {
  Write("c.sweep", "defaults input = dense.tnf; every = 70; checkpoint = 100\nsteps = 3000\n");
  ASSERT_EQ(Sweep_({"c.sweep", "--results", "whole"}), 0) << err_;
  for (const bool sweepToo : {false, true}) {
    SCOPED_TRACE(sweepToo ? "sweep and runner killed" : "runner killed");
    fs::remove_all(Path("c-results"));
    const pid_t pid = Start(PONDERALIS_SWEEP_EXE, {"c.sweep"});
    const std::string status = Path("c-results/case-0001/status.txt");
    // The first checkpoint is written.
    ASSERT_TRUE(WaitFor(status));
    for (int i = 0; i < 3000 && FileBytes(status).find("\ncheckpoint_step=1") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_t runner = 0;
    std::ifstream(Path("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children")) >> runner;
    ASSERT_GT(runner, 0);
    if (sweepToo) kill(pid, SIGKILL);
    kill(runner, SIGKILL);
    Wait(pid);
    const std::string before = FileBytes(status);
    ASSERT_NE(before.find("checkpoint_step="), std::string::npos) << before;
    EXPECT_EQ(before.find("checkpoint_step=\n"), std::string::npos) << before;
    ASSERT_EQ(Sweep_({"c.sweep", "--resume"}), 0) << err_;
    const std::string after = FileBytes(status);
    EXPECT_EQ(after.find("first_step=0\n"), std::string::npos) << "ran from the start:\n" << after;
    ExpectSameFiles("c-results", "whole");
  }
}

// Array tasks run by hand in any order, then collected, give the local run's results.
TEST_F(Sweep, TasksThenCollectEqualTheLocalRun) {
  Write("t.sweep", "defaults input = sq.tnf; steps = 30\ntaon 1 A = 0.5 .. 2.5 step 0.5\ntaon 2 X = 0\n");
  ASSERT_EQ(Sweep_({"t.sweep", "--results", "local"}), 3) << err_;
  ASSERT_EQ(Sweep_({"t.sweep", "--results", "tasks", "--chunk", "4", "--task", "2"}), 3) << err_;
  EXPECT_EQ(Sweep_({"t.sweep", "--results", "tasks", "--collect"}), 4);
  EXPECT_NE(err_.find("missing: 4 cases: 1-4"), std::string::npos) << err_;
  EXPECT_NE(err_.find("failed: case 6, exit 3: Floating point division by zero"), std::string::npos) << err_;
  ASSERT_EQ(Sweep_({"t.sweep", "--results", "tasks", "--chunk", "4", "--task", "1"}), 0) << err_;
  EXPECT_EQ(Sweep_({"t.sweep", "--results", "tasks", "--chunk", "4", "--task", "3"}), 1);
  EXPECT_EQ(Sweep_({"t.sweep", "--results", "tasks", "--collect"}), 3);
  ExpectSameFiles("tasks", "local");
  fs::remove(Path("tasks/case-0003/status.txt"));
  EXPECT_EQ(Sweep_({"t.sweep", "--results", "tasks", "--collect"}), 4);
  EXPECT_NE(err_.find("missing: 1 case: 3\n"), std::string::npos) << err_;
}

// results.h5 read whole: the table with every case's final record and readout series.
// The writers' temporary files (".NAME.XXXXXX.part") left in a folder.
int Temporaries(const std::string& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    n += name.front() == '.' && name.size() > 5 && name.substr(name.size() - 5) == ".part";
  }
  return n;
}

std::vector<SweepCaseResult> ReadH5(const std::string& path) {
  ResultsFileReader file(path);
  std::vector<SweepCaseResult> cases = file.Table();
  for (SweepCaseResult& c : cases) file.ReadData(c.number, c);
  return cases;
}

// Two results.h5 files hold the same cases, records and readouts, bit for bit.
void ExpectSameH5(const std::string& a, const std::string& b) {
  EXPECT_EQ(ResultsFileReader(a).Info().swept, ResultsFileReader(b).Info().swept);
  const auto ca = ReadH5(a), cb = ReadH5(b);
  ASSERT_EQ(ca.size(), cb.size());
  for (std::size_t i = 0; i < ca.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i + 1));
    const SweepCaseResult &x = ca[i], &y = cb[i];
    EXPECT_EQ(std::tie(x.number, x.swept, x.exit, x.stepsDone, x.fault, x.readout, x.output, x.finalStep, x.settings,
                       x.readoutMin, x.readoutMax, x.readoutMean),
              std::tie(y.number, y.swept, y.exit, y.stepsDone, y.fault, y.readout, y.output, y.finalStep, y.settings,
                       y.readoutMin, y.readoutMax, y.readoutMean));
    EXPECT_TRUE(x.final.bytes == y.final.bytes);
    ASSERT_EQ(x.series.size(), y.series.size());
    for (std::size_t k = 0; k < x.series.size(); ++k)
      EXPECT_TRUE(x.series[k].step == y.series[k].step && testing::SameBits(x.series[k].time, y.series[k].time) &&
                  testing::SameBits(x.series[k].value, y.series[k].value)) << "row " << k;
  }
}

std::vector<Strings> CsvRows(const std::string& text) {  // fields hold no commas here
  std::vector<Strings> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    Strings fields;
    std::size_t at = 0;
    for (std::size_t comma; (comma = line.find(',', at)) != std::string::npos; at = comma + 1)
      fields.push_back(line.substr(at, comma - at));
    fields.push_back(line.substr(at));
    rows.push_back(fields);
  }
  return rows;
}

// --h5: results.h5 holds results.csv's table, each case's OUTPUT byte for byte and the numbers
// of its readout file bit for bit; the finished cases' folders keep only what --keep names.
TEST_F(Sweep, H5HoldsTheTableTheFinalStatesAndTheReadouts) {
  Write("s.sweep",
        "defaults input = sq.tnf; steps = 40; every = 10\n"
        "taon 3 B = 0.75, 1.25; law = e, pes\n"
        "dt = 0.005; cool = on; readout = speed\n"
        "taon 2 X = 0   # a fault\n");
  ASSERT_EQ(Sweep_({"s.sweep", "--results", "plain", "--jobs", "2"}), 3) << err_;
  ASSERT_EQ(Sweep_({"s.sweep", "--results", "h5", "--jobs", "2", "--h5"}), 3) << err_;
  EXPECT_NE(err_.find("table in " + Path("h5") + "/results.csv and results.h5"), std::string::npos) << err_;

  const auto table = CsvRows(FileBytes(Path("h5/results.csv")));
  const auto plain = CsvRows(FileBytes(Path("plain/results.csv")));
  const auto listed = CsvRows(FileBytes(Path("h5/cases.txt")));
  ASSERT_EQ(table.size(), 7u);
  ASSERT_EQ(plain.size(), 7u);
  const std::vector<SweepCaseResult> cases = ReadH5(Path("h5/results.h5"));
  ASSERT_EQ(cases.size(), 6u);
  const Strings swept(table[0].begin() + 1, table[0].end() - 8);
  EXPECT_EQ(ResultsFileReader(Path("h5/results.h5")).Info().swept, swept);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i + 1));
    const Strings& row = table[i + 1];
    const SweepCaseResult& c = cases[i];
    // The table: results.csv's, whose output column is empty, the states being in the file.
    Strings fromH5 = {std::to_string(c.number)};
    fromH5.insert(fromH5.end(), c.swept.begin(), c.swept.end());
    for (const std::string& f : {std::to_string(c.exit), std::to_string(c.stepsDone), c.fault, c.readout, c.output,
                                 c.readoutMin, c.readoutMax, c.readoutMean})
      fromH5.push_back(f);
    EXPECT_EQ(fromH5, row);
    Strings withoutOutput = row, plainWithoutOutput = plain[i + 1];
    withoutOutput.erase(withoutOutput.end() - 4);
    plainWithoutOutput.erase(plainWithoutOutput.end() - 4);
    EXPECT_EQ(withoutOutput, plainWithoutOutput);
    EXPECT_EQ(row.end()[-4], "");
    EXPECT_EQ(c.settings, listed[i + 1].back());  // every setting, as cases.txt has them
    // The final state: the case's OUTPUT, and the step it holds.
    const std::string dir = "plain/case-000" + std::to_string(i + 1);
    EXPECT_EQ(std::string(c.final.bytes.begin(), c.final.bytes.end()), FileBytes(Path(dir + "/output.tnf")));
    EXPECT_EQ(c.finalStep, c.stepsDone);
    // The readout series: every number of the case's readout file.
    const auto readout = CsvRows(FileBytes(Path(dir + "/readout.csv")));
    ASSERT_EQ(c.series.size() + 1, readout.size());
    EXPECT_EQ(readout[0][2], i == 4 ? "cm_speed" : "cm_distance");
    for (std::size_t k = 0; k < c.series.size(); ++k) {
      Extended time = 0, value = 0;
      ASSERT_TRUE(ParseExactText(readout[k + 1][1], time) && ParseExactText(readout[k + 1][2], value));
      EXPECT_EQ(std::to_string(c.series[k].step), readout[k + 1][0]);
      EXPECT_TRUE(testing::SameBits(c.series[k].time, time) && testing::SameBits(c.series[k].value, value)) << "row " << k;
    }
  }
  EXPECT_EQ(cases[5].exit, 3);
  EXPECT_EQ(cases[5].fault, "Floating point division by zero");

  // Nothing of the finished cases is left but the log of the one that failed.
  Strings left;
  for (const auto& e : fs::recursive_directory_iterator(Path("h5"))) left.push_back(fs::relative(e.path(), Path("h5")));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (Strings{"case-0006", "case-0006/log.txt", "cases.txt", "results.csv", "results.h5"}));
  // What --keep names stays as a run without --h5 leaves it, and the table names OUTPUT again.
  ASSERT_EQ(Sweep_({"s.sweep", "--results", "kept", "--h5", "--keep", "output,csv,readout,input"}), 3) << err_;
  EXPECT_EQ(FileBytes(Path("kept/results.csv")), FileBytes(Path("plain/results.csv")));
  fs::rename(Path("kept/results.h5"), Path("kept.h5"));
  ExpectSameFiles("kept", "plain");
  EXPECT_FALSE(fs::exists(Path("kept/case-0001/status.txt")));

  // A folder whose finished cases live in results.h5 alone is not run without --h5.
  EXPECT_EQ(Sweep_({"s.sweep", "--results", "h5", "--resume"}), 1);
  EXPECT_NE(err_.find("results.h5: give --h5"), std::string::npos) << err_;
  EXPECT_EQ(Sweep_({"s.sweep", "--keep", "output"}), 1);
  EXPECT_EQ(err_, "ponderalis-sweep: --keep goes with --h5\nTry 'ponderalis-sweep --help'.\n");
  EXPECT_EQ(Sweep_({"s.sweep", "--h5", "--keep", "output,log"}), 1);
  EXPECT_NE(err_.find("not 'output,log'"), std::string::npos) << err_;
}

// Stopped by Ctrl+C or killed outright, an --h5 sweep resumed gives the uninterrupted sweep's
// results.h5: cases already gathered (their folders gone) are taken from the file it left.
TEST_F(Sweep, H5ResumeAfterAStopGivesTheWholeFile) {
  Write("long.sweep", "defaults input = dense.tnf; steps = 800; every = 200\ndt = 0.001 .. 0.004 step 0.001\n");
  ASSERT_EQ(Sweep_({"long.sweep", "--results", "whole", "--jobs", "2", "--h5"}), 0) << err_;
  for (const int sig : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(sig);
    fs::remove_all(Path("long-results"));
    const pid_t pid = Start(PONDERALIS_SWEEP_EXE, {"long.sweep", "--jobs", "1", "--h5"});
    ASSERT_TRUE(WaitFor(Path("long-results/case-0002/status.txt")));
    kill(pid, sig);
    ASSERT_EQ(Wait(pid), 128 + sig) << err_;
    if (sig == SIGINT) {  // the table so far, the finished cases' folders gathered
      const auto cases = ResultsFileReader(Path("long-results/results.h5")).Table();
      ASSERT_EQ(cases.size(), 4u);
      EXPECT_EQ(cases[0].exit, 0);
      EXPECT_EQ(cases[3].exit, -1);
      EXPECT_FALSE(fs::exists(Path("long-results/case-0001")));
    } else {
      EXPECT_FALSE(fs::exists(Path("long-results/results.h5")));
    }
    ASSERT_EQ(Sweep_({"long.sweep", "--resume", "--jobs", "2", "--h5"}), 0) << err_;
    EXPECT_NE(err_.find("running the other"), std::string::npos) << err_;
    ExpectSameH5(Path("long-results/results.h5"), Path("whole/results.h5"));
    EXPECT_EQ(FileBytes(Path("long-results/results.csv")), FileBytes(Path("whole/results.csv")));
    EXPECT_FALSE(fs::exists(Path("long-results/case-0004")));
    EXPECT_EQ(Temporaries(Path("long-results")), 0);
  }
}

// A sweep killed after a runner ended but before it took the case's end leaves the case's log
// (and the state it went on from) behind; --resume tidies them as the sweep would have, with
// and without --h5, where the gathered folder is then left empty and goes. A log that says more
// than the summary stays.
TEST_F(Sweep, ResumeTidiesCasesEndedWhileTheSweepWasKilled) {
  Write("t.sweep", "defaults input = sq.tnf; steps = 30\ntaon 1 A = 1, 2\n");
  ASSERT_EQ(Sweep_({"t.sweep"}), 0) << err_;
  const auto leave = [&] {  // the folders as the killed sweep left them
    Write("t-results/case-0001/log.txt", "30 steps, law pe, 4 taons present\n");
    fs::copy_file(Path("t-results/case-0001/output.tnf"), Path("t-results/case-0001/checkpoint.tnf"),
                  fs::copy_options::overwrite_existing);
    Write("t-results/case-0002/log.txt", "warning: something worth keeping\n30 steps\n");
  };
  leave();
  ASSERT_EQ(Sweep_({"t.sweep", "--resume"}), 0) << err_;
  EXPECT_NE(err_.find("2 of 2 cases done"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(Path("t-results/case-0001/log.txt")));
  EXPECT_FALSE(fs::exists(Path("t-results/case-0001/checkpoint.tnf")));
  EXPECT_TRUE(fs::exists(Path("t-results/case-0001/output.tnf")));
  EXPECT_TRUE(fs::exists(Path("t-results/case-0002/log.txt")));
  leave();
  ASSERT_EQ(Sweep_({"t.sweep", "--resume", "--h5"}), 0) << err_;
  EXPECT_FALSE(fs::exists(Path("t-results/case-0001")));
  EXPECT_EQ(FileBytes(Path("t-results/case-0002/log.txt")), "warning: something worth keeping\n30 steps\n");
  EXPECT_EQ(ResultsFileReader(Path("t-results/results.h5")).Table().size(), 2u);
}

// --collect --h5 gives the local --h5 run's file: after array tasks run with --h5, after a
// local run without it, and again from a file whose cases' folders are already gathered.
TEST_F(Sweep, H5CollectGivesTheLocalFile) {
  Write("t.sweep", "defaults input = sq.tnf; steps = 30; every = 10\ntaon 1 A = 0.5 .. 2.5 step 0.5\ntaon 2 X = 0\n");
  ASSERT_EQ(Sweep_({"t.sweep", "--results", "local", "--h5"}), 3) << err_;
  for (const char* task : {"1", "2"})
    ASSERT_EQ(Sweep_({"t.sweep", "--results", "tasks", "--chunk", "4", "--task", task, "--h5"}) % 3, 0) << err_;
  EXPECT_FALSE(fs::exists(Path("tasks/case-0001/taons.csv")));
  ASSERT_EQ(Sweep_({"t.sweep", "--results", "plain"}), 3) << err_;
  for (const char* results : {"tasks", "plain", "tasks"}) {
    SCOPED_TRACE(results);
    EXPECT_EQ(Sweep_({"t.sweep", "--results", results, "--collect", "--h5"}), 3) << err_;
    ExpectSameH5(Path(results) + "/results.h5", Path("local/results.h5"));
    EXPECT_EQ(FileBytes(Path(results) + "/results.csv"), FileBytes(Path("local/results.csv")));
    EXPECT_FALSE(fs::exists(Path(results) + "/case-0001"));
  }
  // A case file that cannot be read stops results.h5, not the table, and nothing is trimmed.
  ASSERT_EQ(Sweep_({"t.sweep", "--results", "broken"}), 3) << err_;
  fs::remove(Path("broken/case-0002/readout.csv"));
  EXPECT_EQ(Sweep_({"t.sweep", "--results", "broken", "--collect", "--h5"}), 2);
  EXPECT_NE(err_.find("broken/case-0002/readout.csv"), std::string::npos) << err_;
  {  // the table as before, but for the summary of the readout that is gone
    auto broken = CsvRows(FileBytes(Path("broken/results.csv"))), local = CsvRows(FileBytes(Path("local/results.csv")));
    ASSERT_EQ(broken.size(), local.size());
    EXPECT_EQ(Strings(broken[2].end() - 3, broken[2].end()), (Strings{"", "", ""}));
    broken[2].resize(broken[2].size() - 3);
    local[2].resize(local[2].size() - 3);
    EXPECT_EQ(broken, local);
  }
  EXPECT_FALSE(fs::exists(Path("broken/results.h5")));
  EXPECT_EQ(Temporaries(Path("broken")), 0);
  EXPECT_TRUE(fs::exists(Path("broken/case-0001/status.txt")));
}

// A one-node cluster on this machine runs the sweep as a job array; collected, it gives the
// local run's results. Needs root and slurm-wlm with munge; skips where the daemons cannot start.
// One cluster serves the whole suite (ctest runs it as one test): each test starts with an empty
// queue and leaves none behind.
class SlurmSweep : public Sweep {
 protected:
  static void SetUpTestSuite() {
    skip_.clear();
    if (geteuid() != 0) {
      skip_ = "a test cluster needs root";
      return;
    }
    char tmpl[] = "/tmp/pond-slurm-XXXXXX";
    if (!mkdtemp(tmpl)) {
      skip_ = "no folder for the test cluster";
      return;
    }
    home_ = tmpl;
    chmod(home_.c_str(), 0711);  // munged wants its socket reachable
    const std::string dir = home_ + "/cluster";
    fs::create_directory(dir);
    keeper_ = fork();
    if (keeper_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // the cluster ends with these tests, however they end
      execl("/bin/bash", "bash", PONDERALIS_SLURM_CLUSTER, dir.c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 600 && !fs::exists(dir + "/ready"); ++i) {
      if (fs::exists(dir + "/failed") || waitpid(keeper_, nullptr, WNOHANG) == keeper_) {
        keeper_ = 0;
        skip_ = "the test cluster did not start:\n" + FileBytes(dir + "/failed");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string conf = FileBytes(dir + "/ready");
    if (conf.find('\n') == std::string::npos) {
      skip_ = "the test cluster did not start within a minute:\n" + FileBytes(dir + "/start.log");
      return;
    }
    conf.resize(conf.find('\n'));
    setenv("SLURM_CONF", conf.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (keeper_ > 0) {
      kill(keeper_, SIGTERM);
      waitpid(keeper_, nullptr, 0);
      keeper_ = 0;
    }
    unsetenv("SLURM_CONF");
    std::error_code ec;
    if (!home_.empty()) fs::remove_all(home_, ec);
  }
  void SetUp() override {
    Sweep::SetUp();
    if (!skip_.empty()) GTEST_SKIP() << skip_;
  }
  void TearDown() override {
    if (skip_.empty()) {  // what a test left queued or running is no other test's
      Output("scancel --full --quiet --partition=test 2>&1");
      for (int i = 0; i < 600 && !Output("squeue -h 2>/dev/null").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Sweep::TearDown();
  }
  // Runs a command and gives what it printed.
  static std::string Output(const std::string& command) {
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buf[256];
      while (fgets(buf, sizeof buf, p)) text += buf;
      pclose(p);
    }
    return text;
  }
  // Waits until the job has left the queue.
  static bool JobEnds(const std::string& id) {
    for (int i = 0; i < 1200; ++i) {
      if (Output("squeue -h -j " + id + " 2>/dev/null").empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // The process of the runner whose command line names `text` (a case's folder), waiting for it up
  // to a minute; 0 when none came.
  static pid_t FindRunner(const std::string& text) {
    for (int i = 0; i < 60000; ++i) {
      for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmd;
        try {
          cmd = FileBytes(e.path().string() + "/cmdline");
        } catch (const std::exception&) {
          continue;  // the process ended while being read (ESRCH)
        }
        std::replace(cmd.begin(), cmd.end(), '\0', ' ');
        if (cmd.find("ponderalis-run ") != std::string::npos && cmd.find(text) != std::string::npos)
          return static_cast<pid_t>(std::stol(name));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  }
  static inline pid_t keeper_ = 0;
  static inline std::string home_, skip_;  // the cluster's folder; why the tests skip
};

TEST_F(SlurmSweep, JobArrayCollectsToTheLocalResults) {
  Write("b.sweep", "defaults input = sq.tnf; steps = 300; every = 100\n"
                   "taon 3 B = 0.5 .. 1.4 step 0.05   # 19 cases\n"
                   "taon 2 X = 0                       # a fault\n");
  ASSERT_EQ(Sweep_({"b.sweep", "--results", "local"}), 3) << err_;
  ASSERT_EQ(Sweep_({"b.sweep", "--results", "cluster-results", "--chunk", "2", "--slurm",
                    "--job-name=pond-sweep-test", "--time=10"}), 0) << err_;
  const std::string id = out_.substr(0, out_.find('\n'));
  ASSERT_FALSE(id.empty());
  ASSERT_NE(FileBytes(Path("cluster-results/slurm.sh")).find("#SBATCH --array=1-10\n"), std::string::npos);
  ASSERT_TRUE(JobEnds(id)) << Output("squeue 2>&1");
  EXPECT_EQ(Sweep_({"b.sweep", "--results", "cluster-results", "--collect"}), 3)
      << err_ << FileBytes(Path("cluster-results/slurm/task-1.out"));
  EXPECT_NE(err_.find("failed: case 20, exit 3"), std::string::npos) << err_;
  EXPECT_EQ(err_.find("missing:"), std::string::npos) << err_;
  ExpectSameFiles("cluster-results", "local");
}

// A results folder with a space and a '%' (which Slurm would expand in a file name): the tasks
// find it and write their logs into it. A submission that fails leaves nothing behind, so the
// same command works once the cause is mended. The cases ask for videos, made on the node.
TEST_F(SlurmSweep, ResultsFolderWithASpaceAndAPercent) {
  const bool video = fs::exists(fs::path(PONDERALIS_SWEEP_EXE).parent_path() / "ponderalis-render");
  Write("p.sweep", std::string("defaults input = sq.tnf; steps = 30") +
                       (video ? "; video = on" : "") + "\ntaon 1 A = 1, 2\n");
  const std::string results = "my results %j";
  EXPECT_EQ(Sweep_({"p.sweep", "--results", results, "--slurm", "--partition=nowhere"}), 2);
  EXPECT_NE(err_.find("sbatch failed"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(Path(results)));
  ASSERT_EQ(Sweep_({"p.sweep", "--results", results, "--slurm", "--time=10"}), 0) << err_;
  const std::string id = out_.substr(0, out_.find('\n'));
  ASSERT_TRUE(JobEnds(id)) << Output("squeue 2>&1");
  EXPECT_EQ(Sweep_({"p.sweep", "--results", results, "--collect"}), 0) << err_;
  EXPECT_TRUE(fs::exists(Path(results + "/slurm/task-1.out")));
  EXPECT_TRUE(fs::exists(Path(results + "/slurm/task-2.out")));
  if (video) {
    for (const char* c : {"/case-0001/video.mp4", "/case-0002/video.mp4"})
      EXPECT_GT(fs::file_size(Path(results + c)), 0u) << c;
  }
  ASSERT_EQ(Sweep_({"p.sweep", "--results", "local"}), 0) << err_;
  ExpectSameFiles(results, "local");
}

// Faults on the cluster: a runner killed outright, one array task cancelled while it runs and one
// while it waits. --collect names them, --resume --slurm submits just those, and the collected
// results then equal a local run's byte for byte.
TEST_F(SlurmSweep, FaultsAreNamedAndResumedToTheLocalResults) {
  Write("f.sweep", "defaults input = dense.tnf; steps = 2000; every = 300; checkpoint = 200\n"
                   "dt = 0.001 .. 0.005 step 0.001\n");
  ASSERT_EQ(Sweep_({"f.sweep", "--results", "local"}), 0) << err_;
  // Held: each task starts only when released, so each fault meets its task in the state meant.
  ASSERT_EQ(Sweep_({"f.sweep", "--results", "cl", "--slurm", "--hold", "--time=10"}), 0) << err_;
  const std::string id = out_.substr(0, out_.find('\n'));
  const auto scontrol = [&](const std::string& what) { return Output("scontrol " + what + " 2>&1"); };
  scontrol("release " + id + "_1");
  const pid_t killed = FindRunner(Path("cl/case-0001/"));
  ASSERT_GT(killed, 0) << Output("squeue 2>&1");
  ASSERT_TRUE(WaitFor(Path("cl/case-0001/status.txt")));  // its first checkpoint
  for (int i = 0; i < 3000 && FileBytes(Path("cl/case-0001/status.txt")).find("\ncheckpoint_step=2") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(killed, SIGKILL);
  scontrol("release " + id + "_2");
  ASSERT_GT(FindRunner(Path("cl/case-0002/")), 0) << Output("squeue 2>&1");
  Output("scancel " + id + "_2 2>&1");
  Output("scancel " + id + "_3 2>&1");  // still held: it never runs
  scontrol("release " + id);
  ASSERT_TRUE(JobEnds(id)) << Output("squeue 2>&1");

  EXPECT_EQ(Sweep_({"f.sweep", "--results", "cl", "--collect"}), 4);
  EXPECT_NE(err_.find("missing: 1 case: 3\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find("failed: case 1, exit 137: killed by SIGKILL\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find("failed: case 2, exit 143"), std::string::npos) << err_;
  EXPECT_NE(err_.find("5 cases: 2 ended 0, 2 otherwise, 1 missing"), std::string::npos) << err_;

  ASSERT_EQ(Sweep_({"f.sweep", "--results", "cl", "--resume", "--slurm", "--time=10"}), 0) << err_;
  EXPECT_NE(FileBytes(Path("cl/slurm.sh")).find("#SBATCH --array=1-3\n"), std::string::npos);
  EXPECT_NE(err_.find("3 cases in 3 array tasks"), std::string::npos) << err_;
  const std::string again = out_.substr(0, out_.find('\n'));
  ASSERT_TRUE(JobEnds(again)) << Output("squeue 2>&1");
  EXPECT_EQ(Sweep_({"f.sweep", "--results", "cl", "--collect"}), 0) << err_;
  ExpectSameFiles("cl", "local");
  // The killed case went on from its checkpoint, not from the start.
  EXPECT_EQ(FileBytes(Path("cl/case-0001/status.txt")).find("first_step=0\n"), std::string::npos);
}

// --h5 with --slurm: the tasks run their cases for results.h5 (no per-taon CSV, nothing
// trimmed), and --collect --h5 gathers them into the local run's file.
TEST_F(SlurmSweep, H5ArrayCollectsToTheLocalFile) {
  Write("h.sweep", "defaults input = sq.tnf; steps = 30; every = 10\ntaon 1 A = 1, 2, 3\n");
  ASSERT_EQ(Sweep_({"h.sweep", "--results", "local", "--h5", "--keep", "output"}), 0) << err_;
  ASSERT_EQ(Sweep_({"h.sweep", "--results", "cl", "--chunk", "2", "--h5", "--keep", "output", "--slurm",
                    "--time=10"}), 0) << err_;
  EXPECT_NE(err_.find(" --h5 --keep 'output' --collect\n"), std::string::npos) << err_;
  const std::string id = out_.substr(0, out_.find('\n'));
  ASSERT_TRUE(JobEnds(id)) << Output("squeue 2>&1");
  EXPECT_TRUE(fs::exists(Path("cl/case-0003/status.txt"))) << FileBytes(Path("cl/slurm/task-2.out"));
  EXPECT_FALSE(fs::exists(Path("cl/case-0003/taons.csv")));
  EXPECT_EQ(Sweep_({"h.sweep", "--results", "cl", "--h5", "--keep", "output", "--collect"}), 0) << err_;
  ExpectSameH5(Path("cl/results.h5"), Path("local/results.h5"));
  EXPECT_EQ(FileBytes(Path("cl/results.csv")), FileBytes(Path("local/results.csv")));
  EXPECT_EQ(FileBytes(Path("cl/case-0003/output.tnf")), FileBytes(Path("local/case-0003/output.tnf")));
  EXPECT_FALSE(fs::exists(Path("cl/case-0003/status.txt")));
}

}  // namespace
}  // namespace pond
