/*
 * Runs the batch runner on small taon systems saved into a test folder and compares its exit
 * codes, messages and files with what is expected. Ordinary cases call RunBatch inside the test
 * process, with its output captured in out_ and err_. Cases about signals, closed pipes or an open
 * that could block spawn the runner as its own process, with standard error sent to a file.
 * Expected numbers come from the engine itself: the same start system is stepped with StepSystem
 * and compared byte for byte, as a record or as exact text.
 */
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
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "../support/systems.h"
#include "../support/temp_dir.h"
#include "../support/unprivileged.h"
#include "run/run_status.h"
#include "cli/runner.h"
#include "dynamics/step.h"
#include "model/provenance.h"
#include "storage/taon_file.h"
#include "text/number_text.h"

// POSIX leaves the declaration of environ to the program. It is handed to posix_spawn so that the
// child gets the test's own environment.
extern char** environ;

namespace pond {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each Run replaces out_ and err_ with that run's text, which lets tests compare err_ exactly
// after several runs. Spawn leaves the streams of a separate process in the files stdout and
// stderr instead, to be read with Bytes after Wait.
class Runner : public testing::TempDirTest {
 protected:
  // Fills a fresh record just as RecordBytes does, so a file saved here and the bytes expected for
  // the same system agree outside the state too.
  void Save(const TaonSystem& s, const std::string& name) {
    TaonFileRecord rec;
    FillTaonRecord(s, rec);
    WriteTaonFile(Path(name), rec);
  }
  std::string Bytes(const std::string& name) { return FileBytes(Path(name)); }
  TaonFileRecord ReadRecord(const std::string& name) {
    TaonFileRecord rec;
    ReadTaonFile(Path(name), rec);
    return rec;
  }
  // Runs in-process; out and err are captured.
  int Run(std::vector<std::string> args) {
    // The lambda may hold args by reference because it is called before Captured returns. The
    // result is RunBatch's exit code.
    return Captured([&](std::FILE* o, std::FILE* e) { return RunBatch(args, o, e); });
  }
  // The names directly in the test's folder, as a set, so that two listings compare equal whatever
  // order the directory is read in. Changed contents do not show here; tests compare Bytes for
  // that.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }
  // The runner as its own process, standard output and error into files of the folder.
  pid_t Spawn(const std::vector<std::string>& args) {
    // posix_spawn does not search PATH, so the first argument is the runner's full path, used both
    // as the program and as argv[0].
    std::vector<std::string> all{PONDERALIS_RUN_EXE};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers point into the strings of `all`, so they are collected only after the last
    // insertion; a later reallocation would leave them dangling.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    // The argument list of a new process ends with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC clears the text of an earlier child, since a test may spawn the runner more than
    // once.
    posix_spawn_file_actions_addopen(&actions, 1, Path("stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, Path("stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, with 0 for success. EXPECT is used because
    // ASSERT works only in functions returning void.
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  // The wait status; a child still running after `limit` is killed and the test fails.
  static int Wait(pid_t pid, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs and its pid once it has ended. An
    // error gives -1, which ends the loop as well.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        // A killed child still has to be collected, or it would stay behind as a zombie. This wait
        // may block, since SIGKILL cannot be ignored.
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
    // The steady clock is not moved by changes of the system time, so the minute is a real minute.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!ready()) {
      // A failed ASSERT returns from Until only; the calling test is marked as failed but goes on
      // with its next statement.
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "condition never came";
      std::this_thread::sleep_for(2ms);
    }
  }
};

// A 48-taon system that runs thousands of steps under PE-Gravons without a fault.
TaonSystem LongRunner() { return testing::DenseSystem(21, 3); }

// The bytes a taon file of this state should have, for comparison with Bytes of a file the runner
// wrote.
std::string RecordBytes(const TaonSystem& s) {
  TaonFileRecord rec;
  FillTaonRecord(s, rec);
  return std::string(reinterpret_cast<const char*>(rec.bytes.data()), rec.bytes.size());
}

// Splits at newlines and drops them. A final newline adds no empty line, so "a\nb\n" gives two
// lines, and "a\nb" gives the same two: a cut-off last line has to be looked for separately.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Exit code 1 stands for a command line that makes no sense and 2 for a file that cannot be used.
// Either way, nothing may reach standard output and the folder must stay as it was.
TEST_F(Runner, BadInvocationsChangeNothing) {
  Save(testing::DenseSystem(3), "in.tnf");
  const std::string in = Path("in.tnf"), input = Bytes("in.tnf");
  fs::create_symlink(in, Path("link.tnf"));
  // This link's target does not exist yet, so the clash with --out new.csv can only be found by
  // following the link's name, not by comparing two existing files.
  fs::create_symlink(Path("new.csv"), Path("dangling.csv"));
  // Taken after the input and both links are made, so any further name is something the runner
  // left behind.
  const auto before = Listing();
  // The message is looked for as a part of standard error, so a row may give just the words that
  // matter.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string message;
  } cases[] = {
      {{}, 1, "INPUT is missing"},
      {{in}, 1, "--steps is missing"},
      {{in, "--steps", "-1"}, 1, "--steps -1 is out of range (0 to 999999999999999)"},
      {{in, "--steps", "1e99"}, 1, "--steps 1e99 is out of range (0 to 999999999999999)"},
      {{in, "--steps", "99999999999999999999999"}, 1, "99999999999999999999999 is out of range"},
      {{in, "--steps", "1000000000000000"}, 1, "1000000000000000 is out of range"},
      {{in, "--steps=x"}, 1, "--steps needs a whole number from 0 to 999999999999999"},
      {{in, "--steps=1.5"}, 1, "--steps needs a whole number from 0"},
      {{in, "--steps"}, 1, "--steps needs a value"},
      {{in, "--steps", "2", "--law", "q"}, 1, "--law needs e, pe or pes"},
      {{in, "--steps", "2", "--every", "2"}, 1, "--every needs --csv, --readout or --h5"},
      {{in, "--steps", "2", "--csv", "c", "--every", "0"}, 1, "--every 0 is out of range (1 to "},
      {{in, "--steps", "2", "--bogus"}, 1, "unknown option --bogus"},
      {{in, "--steps", "2", "-x"}, 1, "unknown option -x"},
      {{in, "--steps", "2", "--cool=yes"}, 1, "--cool takes no value"},
      {{in, in, "--steps", "2"}, 1, "more than one INPUT given"},
      {{in, "--steps", "2", "--checkpoint-every", "3"}, 1, "--checkpoint-every needs --out"},
      {{in, "--steps", "2", "--first-step", "4", "--continue", "s"}, 1,
       "--first-step and --continue exclude each other"},
      {{in, "--steps", "2", "--append"}, 1, "--append needs --csv or --readout"},
      {{in, "--steps", "999999999999999", "--first-step", "1"}, 1,
       "--first-step plus --steps is out of range"},
      {{in, "--steps", "2", "--threads", "0"}, 1, "--threads 0 is out of range (1 to 1024)"},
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
    // Only command-line errors are expected to repeat the usage text.
    if (c.code == 1) {
      EXPECT_NE(err_.find("usage: ponderalis-run"), std::string::npos) << shown;
    }
    EXPECT_EQ(out_, "") << shown;
    EXPECT_EQ(Bytes("in.tnf"), input) << shown;
    EXPECT_EQ(Listing(), before) << shown;
  }
}

// Every refusal before the first step, whichever output it concerns, leaves every file the
// user already has byte for byte; only the status file tells of the refusal.
TEST_F(Runner, ARefusedRunChangesNoExistingOutput) {
  // With a billion steps asked for below, a refusal that came only after stepping had begun would
  // not end in reasonable time.
  Save(LongRunner(), "in.tnf");
  std::ofstream(Path("empty.tnf")).flush();
  fs::create_directory(Path("d"));
  // Nobody reads this FIFO. Opening it for writing without waiting fails with "No such device or
  // address", the text expected below; a blocking open would hang the test.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  const std::map<std::string, std::string> outputs = {
      {"--csv", "c.csv"}, {"--readout", "r.csv"}, {"--out", "o.tnf"}};
  // Recognisable contents in each output show whether a file was truncated or replaced before the
  // refusal.
  for (const auto& [option, name] : outputs) std::ofstream(Path(name)) << "IMPORTANT " << name << "\n";
  const struct {
    std::string option, target;  // the option given a target that cannot be written
    std::string message;
  } refusals[] = {
      {"--readout", "nodir/r.csv", "Cannot create \"" + Path("nodir/r.csv") + "\": No such file"},
      {"--readout", "d", "Cannot create \"" + Path("d") + "\": Is a directory"},
      {"--readout", "fifo", "Cannot create \"" + Path("fifo") + "\": No such device or address"},
      {"--csv", "nodir/c.csv", "No such file or directory"},
      {"--csv", "d", "Is a directory"},
      {"--out", "d", "Cannot write \"" + Path("d") + "\": Is a directory"},
      {"--out", "nodir/o.tnf", "No such file or directory"},
      {"--status", "d", "Is a directory"},
      {"INPUT", "none.tnf", "Cannot open \"" + Path("none.tnf") + "\": No such file"},
      {"INPUT", "empty.tnf", Path("empty.tnf") + ": 0 bytes; a taon file has 3912 bytes"},
  };
  // Taken before any status file exists; s.txt is removed again before each comparison with it.
  const auto listing = Listing();
  for (const auto& r : refusals) {
    std::string input = Path("in.tnf");
    std::vector<std::string> args{"--steps", "1000000000", "--status", Path("s.txt")};
    // The pair is copied, so putting the bad target into name leaves the outputs map intact for
    // the following cases and for the check of the old contents.
    for (auto [option, name] : outputs) {
      if (option == r.option) name = r.target;
      args.insert(args.end(), {option, Path(name)});
    }
    // Index 3 is the value after --status. This holds only until the input is inserted at the
    // front, so the order of these lines matters.
    if (r.option == "--status") args[3] = Path(r.target);
    if (r.option == "INPUT") input = Path(r.target);
    args.insert(args.begin(), input);
    // A status file left by an earlier case must not pass for this one's.
    fs::remove(Path("s.txt"));
    EXPECT_EQ(Run(args), 2) << r.option << " " << r.target;
    EXPECT_NE(err_.find(r.message), std::string::npos) << r.target << ": " << err_;
    for (const auto& [option, name] : outputs)
      EXPECT_EQ(Bytes(name), "IMPORTANT " + name + "\n") << r.option << " " << r.target;
    // The special targets must keep their kind too: a write that renames a new file over its
    // target would turn the FIFO into a plain file.
    EXPECT_TRUE(fs::is_fifo(Path("fifo")));
    EXPECT_TRUE(fs::is_empty(Path("d")));
    // When the status file is itself the bad target, there is nowhere to report the refusal, so
    // only the exit code and the message are checked.
    if (r.option != "--status") {
      // rfind with position 0 can match only at the start, so this asks whether the file begins
      // with these three lines. The same form is used for prefixes throughout.
      EXPECT_EQ(Bytes("s.txt").rfind("format=1\nstate=refused\nexit=2\n", 0), 0u) << Bytes("s.txt");
      fs::remove(Path("s.txt"));
    }
    EXPECT_EQ(Listing(), listing) << r.option << " " << r.target;
  }
}

// `--csv - | head -2`: the closed pipe stops the run as an interrupt does: OUTPUT holds the
// state of the last step, a message says why, and the exit code is 141.
TEST_F(Runner, AClosedPipeStopsTheRunWithItsFilesComplete) {
  // Kept unchanged, so that the run can be repeated with the engine once the step it stopped at is
  // known.
  const TaonSystem start = LongRunner();
  Save(start, "in.tnf");
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  std::vector<std::string> all{PONDERALIS_RUN_EXE, Path("in.tnf"), "--steps", "1000000",
                               "--csv", "-", "--out", Path("o.tnf"), "--status", Path("s.txt")};
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The write end of the pipe becomes the child's standard output.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  // Without this the child would itself hold a read end, and its writes would not fail once the
  // test closes its own.
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, Path("stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The test gives up its copy of the write end, so that read returns 0 instead of blocking if the
  // child ends without writing.
  close(pipeFds[1]);
  char head[64];
  ASSERT_GT(read(pipeFds[0], head, sizeof head), 0);  // the reader takes a little and goes
  // The last reader is gone now, so the child's next write to the pipe fails with a broken pipe.
  close(pipeFds[0]);
  const int status = Wait(pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  // 141 is 128 + 13, the code a shell shows for death by SIGPIPE. WIFEXITED above shows that the
  // runner chose it and ended by itself.
  EXPECT_EQ(WEXITSTATUS(status), 141);
  const auto err = Lines(Bytes("stderr"));
  // Three lines: the reason, the step reached and the summary.
  ASSERT_EQ(err.size(), 3u) << Bytes("stderr");
  EXPECT_EQ(err[0], "ponderalis-run: Cannot write \"standard output\": Broken pipe (closed by its reader)");
  long long steps = -1;
  // How far the run gets depends on timing, so the step is read from the message and used for the
  // checks that follow.
  ASSERT_EQ(std::sscanf(err[1].c_str(), "interrupted after step %lld", &steps), 1) << err[1];
  EXPECT_EQ(err[2].rfind(std::to_string(steps) + " steps, law pe", 0), 0u) << err[2];
  // The run was given no law or other controls, so the default StepControls must reproduce its
  // state exactly.
  TaonSystem e = start;
  for (long long i = 0; i < steps; ++i) StepSystem(e, StepControls{});
  EXPECT_EQ(Bytes("o.tnf"), RecordBytes(e));
  const std::string report = Bytes("s.txt");
  EXPECT_NE(report.find("state=interrupted\nexit=141\n"), std::string::npos) << report;
  // The newlines on both sides make the match a whole line: steps_done=12 does not pass for
  // steps_done=123.
  EXPECT_NE(report.find("\nsteps_done=" + std::to_string(steps) + "\n"), std::string::npos);
}

TEST_F(Runner, HelpAndVersionGoToStandardOutput) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_EQ(out_.rfind("usage: ponderalis-run", 0), 0u);
  EXPECT_NE(out_.find("--checkpoint-every K"), std::string::npos);
  EXPECT_EQ(err_, "");
  // Help is given although --steps is missing, which would otherwise be a usage error with exit
  // code 1.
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
  // The file must be named with its leading dash, so the run happens inside the folder; a full
  // path would begin with something else. The working directory belongs to the whole process and
  // is restored before the first assertion that could leave the test.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  // Values joined with = and options placed before INPUT must be taken as well as the usual form.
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
  // The first newline is also the last character, so the summary is a single line.
  EXPECT_EQ(err_.find('\n'), err_.size() - 1);

  // The reference: two steps of the same system under the law given on the command line.
  StepControls c;
  c.law = Law::E;
  StepSystem(s, c);
  StepSystem(s, c);
  EXPECT_EQ(lines[3], "2,1," + ExactText(s.TaonX[1]) + "," + ExactText(s.TaonY[1]) + "," +
                          ExactText(s.TaonZ[1]) + "," + ExactText(s.TaonV[1]) + "," +
                          ExactText(s.TaonU[1]) + "," + ExactText(s.TaonW[1]));
  EXPECT_NE(err_.find("cm_distance " + ExactText(s.CmDistance)), std::string::npos);
}

// Stepping 7 and then 5 from the saved file must equal 12 in one go. This holds only if the record
// carries everything the next step depends on, with no rounding on the way through the file.
TEST_F(Runner, MatchesTheEngineAndSplitRunsJoinBitForBit) {
  TaonSystem s = testing::DenseSystem(21, 2);
  Save(s, "in.tnf");
  ASSERT_EQ(Run({Path("in.tnf"), "--steps", "7", "--law", "pes", "--cool", "--no-blockade",
                 "--out", Path("n.tnf")}),
            0);
  EXPECT_NE(err_.find("7 steps"), std::string::npos);
  // The controls are not taken from the taon file here but given again; the second part has to
  // repeat them to stay on the same path.
  ASSERT_EQ(Run({Path("n.tnf"), "--steps", "5", "--law", "pes", "--cool", "--no-blockade",
                 "--out", Path("nm.tnf")}),
            0);
  ASSERT_EQ(Run({Path("in.tnf"), "--steps", "12", "--law", "pes", "--cool", "--no-blockade",
                 "--out", Path("all.tnf")}),
            0);
  EXPECT_EQ(Bytes("nm.tnf"), Bytes("all.tnf"));

  // The engine's controls that match --law pes, --cool and --no-blockade.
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
  // all.tnf was made without --threads, so the number of threads must not influence a single bit.
  EXPECT_EQ(Bytes("one.tnf"), Bytes("all.tnf"));
}

// OUTPUT is the input's record with the state written into it: bytes no variable holds (the
// padding after the pair-rule flag) stay as the input had them.
TEST_F(Runner, OutputKeepsTheInputsOtherBytes) {
  TaonSystem s = testing::DenseSystem(3);
  TaonFileRecord rec;
  FillTaonRecord(s, rec);
  // The flag itself is byte 20. Two different values other than zero show up if the padding is
  // cleared or moved.
  rec.bytes[21] = 7;
  rec.bytes[23] = 9;
  WriteTaonFile(Path("in.tnf"), rec);
  // With no steps to make, OUTPUT must be a byte-for-byte copy of INPUT.
  ASSERT_EQ(Run({Path("in.tnf"), "--steps", "0", "--out", Path("o.tnf")}), 0) << err_;
  EXPECT_EQ(Bytes("o.tnf"), Bytes("in.tnf"));
  ASSERT_EQ(Run({Path("in.tnf"), "--steps", "3", "--out", Path("o.tnf")}), 0) << err_;
  for (int i = 0; i < 3; ++i) StepSystem(s, StepControls{});
  // Filled over the same record and not a fresh one, since bytes 21 and 23 have to survive in the
  // expected file too.
  FillTaonRecord(s, rec);  // keeps the padding
  EXPECT_EQ(Bytes("o.tnf"),
            std::string(reinterpret_cast<const char*>(rec.bytes.data()), rec.bytes.size()));
}

// A fault ends the run with exit code 3, but the state reached is still written to OUTPUT.
TEST_F(Runner, FaultReportsTheStepAndStillWrites) {
  TaonSystem s = testing::EmptySystem();
  testing::Put(s, 1, 1, 1, 0, 0, 0);
  testing::Put(s, 3, -1, 1, 1, 0, 0);  // weights 1 + (-1): every step faults after its commit
  Save(s, "w.tnf");
  EXPECT_EQ(Run({Path("w.tnf"), "--steps", "10", "--first-step", "40", "--out", Path("o.tnf"),
                 "--status", Path("s.txt")}),
            3);
  // Steps are counted on from --first-step, so the first step made here is 40 + 1 = 41. The exact
  // comparison also shows that no summary follows a fault.
  EXPECT_EQ(err_, "ponderalis-run: " + Path("w.tnf") + ": step 41: Floating point division by zero\n");
  EXPECT_EQ(out_, "");
  ASSERT_TRUE(fs::exists(Path("o.tnf")));
  EXPECT_NE(Bytes("o.tnf"), Bytes("w.tnf"));  // advanced and committed before the fault
  const auto status = ReadRunStatus(Path("s.txt"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state, RunStatus::State::Fault);
  EXPECT_EQ(status->exit, 3);
  // The step that faulted is not counted as done: steps done stay 0 and the step stays 40, while
  // faultStep names 41.
  EXPECT_EQ(status->stepsDone, 0);
  EXPECT_EQ(status->step, 40);
  EXPECT_EQ(status->fault, "Floating point division by zero");
  EXPECT_EQ(status->faultStep, 41);
  EXPECT_EQ(status->output, Path("o.tnf"));
  // No checkpoints were asked for, so the field is empty and not 0, which would be a valid step
  // number.
  EXPECT_EQ(status->checkpointStep, std::nullopt);
}

// The whole status file of a finished run with checkpoints; each checkpoint's step is told on
// standard error too.
TEST_F(Runner, StatusFileAtTheEnd) {
  TaonSystem s = testing::EmptySystem();
  testing::Put(s, 1, 1, 1, 0.5L, 0, 0, 0.01L);
  testing::Put(s, 2, 1, 1, -0.5L, 0, 0);
  Save(s, "in.tnf");
  // Ten steps with a checkpoint each third step give checkpoints at 3, 6 and 9; the final state at
  // 10 then replaces the last of them in OUTPUT.
  ASSERT_EQ(Run({Path("in.tnf"), "--steps", "10", "--law", "e", "--velocities", "--out",
                 Path("o.tnf"), "--checkpoint-every", "3", "--status", Path("s.txt")}),
            0)
      << err_;
  StepControls c;
  c.law = Law::E;
  // The readout kind that --velocities selects, which the status file calls cm_speed.
  c.readout = ReadoutKind::Speed;
  for (int i = 0; i < 10; ++i) StepSystem(s, c);
  // Compared as a whole, so the order of the keys and the empty values are fixed too. The hash,
  // version and processor come from the functions themselves because they differ between builds
  // and machines.
  EXPECT_EQ(Bytes("s.txt"), "format=1\nstate=done\nexit=0\nfirst_step=0\nsteps_asked=10\n"
                            "steps_done=10\nstep=10\nfault=\nfault_step=\n"
                            "readout_kind=cm_speed\nreadout=" + ExactText(s.CmSpeed) +
                            "\noutput=" + Path("o.tnf") + "\ncheckpoint_step=9\noutput_step=10" +
                            "\noutput_hash=" + StateHash(ReadRecord("o.tnf")) +
                            "\npending_step=\npending_hash=\nversion=" + BuildVersion() +
                            "\nprocessor=" + ProcessorModel() + "\n");
  const auto err = Lines(err_);
  // Three checkpoint lines and the summary.
  ASSERT_EQ(err.size(), 4u) << err_;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(err[i], "checkpoint: step " + std::to_string(3 * (i + 1)) + " written to " + Path("o.tnf"));

  const auto parsed = ReadRunStatus(Path("s.txt"));
  ASSERT_TRUE(parsed);
  // Reading the file and formatting it again must lose nothing.
  EXPECT_EQ(FormatRunStatus(*parsed), Bytes("s.txt"));
  // Readers skip keys they do not know; a broken file is named with its line.
  std::string problem;
  EXPECT_TRUE(ParseRunStatus("format=1\nstate=running\nnew_key=x\nstep=7\n", &problem));
  EXPECT_FALSE(ParseRunStatus("format=1\nstate=running\nstep=seven\n", &problem));
  EXPECT_EQ(problem, "line 3: bad value for step: 'seven'");
  // The format line is required, even when the rest reads well.
  EXPECT_FALSE(ParseRunStatus("state=done\n", &problem));
  // A file that went through Windows reads the same; a huge bad value is quoted in part.
  const auto crlf = ParseRunStatus("format=1\r\nstate=done\r\nexit=1\r\nstep=7\r\n", &problem);
  ASSERT_TRUE(crlf) << problem;
  EXPECT_EQ(crlf->exit, 1);
  EXPECT_EQ(crlf->step, 7);
  // 1 << 20 is 1048576 nines, and the x that spoils the number makes 1048577 bytes. The message
  // quotes the first 60 of them and gives the full length.
  EXPECT_FALSE(ParseRunStatus("format=1\nstate=done\nstep=" + std::string(1 << 20, '9') + "x\n", &problem));
  EXPECT_EQ(problem, "line 3: bad value for step: '" + std::string(60, '9') + "...' (1048577 bytes)");
}


TEST_F(Runner, UnwritableOutputStopsTheRunBeforeTheFirstStep) {
  Save(LongRunner(), "in.tnf");
  // A folder under OUTPUT's name can be found but not replaced by a file.
  fs::create_directory(Path("d.tnf"));
  // A billion steps: only a check before the first step ends this in time.
  EXPECT_EQ(Run({Path("in.tnf"), "--steps", "1000000000", "--csv", Path("c.csv"), "--out",
                 Path("d.tnf")}),
            2);
  EXPECT_NE(err_.find("Is a directory"), std::string::npos) << err_;
  // All outputs are checked before one is created, so the CSV file must not appear although it
  // could have been written.
  EXPECT_FALSE(fs::exists(Path("c.csv")));
  // A run that would fault at once: still 2, since 3 promises the state was written.
  TaonSystem w = testing::EmptySystem();
  testing::Put(w, 1, 1, 1, 0, 0, 0);
  testing::Put(w, 3, -1, 1, 1, 0, 0);
  Save(w, "w.tnf");
  EXPECT_EQ(Run({Path("w.tnf"), "--steps", "10", "--out", Path("d.tnf")}), 2);
  // The refusal has to come before the step that would fault, so the message must not name a step.
  EXPECT_EQ(err_.find("step 1"), std::string::npos) << err_;
}

TEST_F(Runner, OutputIsKeptUntilThereIsAStateToWrite) {
  Save(LongRunner(), "in.tnf");
  // A different system from the input, so that an OUTPUT replaced too early would show in its
  // bytes.
  Save(testing::DenseSystem(3), "o.tnf");
  const std::string old = Bytes("o.tnf");
  // Another output fails its check: the old OUTPUT must not have been replaced already.
  EXPECT_EQ(Run({Path("in.tnf"), "--steps", "5", "--out", Path("o.tnf"), "--csv", Path("no/c.csv")}),
            2);
  // OUTPUT itself could be written here; it must still wait until the CSV file has passed its
  // check.
  EXPECT_EQ(Bytes("o.tnf"), old);
  // A missing folder for OUTPUT is found before the first step, with the write's own text.
  EXPECT_EQ(Run({Path("in.tnf"), "--steps", "1000000000", "--out", Path("no/o.tnf")}), 2);
  EXPECT_NE(err_.find("Cannot create \"" + Path("no/o.tnf") + "\": No such file or directory"),
            std::string::npos)
      << err_;
}

// The taons sit in slots 1, 3 and 9 with gaps between them. The rows must carry the slot numbers
// and leave the absent taons out.
TEST_F(Runner, CsvAndReadoutEveryKSteps) {
  TaonSystem s = testing::EmptySystem();
  testing::Put(s, 1, 2, 1, 0.5L, 0, 0, 0.1L);
  testing::Put(s, 3, 1, 1, 0, 0.25L, 0);
  testing::Put(s, 9, 1, 1, -0.5L, 0, 0);
  Save(s, "c.tnf");
  // Both rounds write to the same files. Without --append the second replaces the first, so the
  // line counts hold for each round.
  for (const bool velocities : {false, true}) {
    std::vector<std::string> args{Path("c.tnf"), "--steps", "5", "--csv", Path("c.csv"),
                                  "--readout", Path("r.csv"), "--every", "2"};
    if (velocities) args.push_back("--velocities");
    ASSERT_EQ(Run(args), 0) << err_;
    const auto csv = Lines(Bytes("c.csv"));
    ASSERT_EQ(csv.size(), 1u + 4 * 3);  // steps 0, 2, 4 and the last, 5
    EXPECT_EQ(csv[1], "0,1,0.5,0,0,0.1,0,0");
    const auto readout = Lines(Bytes("r.csv"));
    // A header and three rows. Unlike the CSV file, the readout has no row for step 0.
    ASSERT_EQ(readout.size(), 4u);  // steps 2, 4, 5
    EXPECT_EQ(readout[3].rfind("5,", 0), 0u);
    // Index 12 is the last line: the header, three rows for each of steps 0, 2 and 4, then the
    // third row of step 5.
    EXPECT_EQ(csv[12].rfind("5,9,", 0), 0u);
    EXPECT_EQ(readout[0], velocities ? "step,time,cm_speed" : "step,time,cm_distance");

    TaonSystem e = s;
    StepControls c;
    // --velocities changes which quantity the engine works out, so the reference needs the same
    // readout kind before it steps.
    c.readout = velocities ? ReadoutKind::Speed : ReadoutKind::Distance;
    for (int i = 0; i < 4; ++i) StepSystem(e, c);
    // The time is the step number times the time step, here 4 * 0.01 = 0.04.
    EXPECT_EQ(readout[2], "4,0.04," + ExactText(velocities ? e.CmSpeed : e.CmDistance));
    // Every number reads back to the engine's own bits.
    std::istringstream row(csv[9]);
    std::string field;
    std::getline(row, field, ',');
    EXPECT_EQ(field, "4");
    std::getline(row, field, ',');
    EXPECT_EQ(field, "9");
    // The fields are listed in the order of the CSV columns x, y, z, v, u, w.
    for (const auto* a : {&e.TaonX, &e.TaonY, &e.TaonZ, &e.TaonV, &e.TaonU, &e.TaonW}) {
      std::getline(row, field, ',');
      Extended v = 0;
      ASSERT_TRUE(ParseExactText(field, v)) << field;
      // Bits are compared, since == would take a negative zero for a positive one.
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
  // If Wait had to kill the child it returns -1, which does not count as a normal exit, so a
  // hanging open fails here.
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
    // A refused target must not have been replaced by a plain file, least of all /dev/null, which
    // a run with root's rights could do.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(Bytes("in.tnf"), input);
  }

  // The link's target does not exist yet: the run has to create target.tnf and leave the link a
  // link.
  fs::create_symlink(Path("target.tnf"), Path("link.tnf"));
  ASSERT_EQ(Run({in, "--steps", "0", "--out", Path("link.tnf")}), 0) << err_;
  EXPECT_TRUE(fs::is_symlink(Path("link.tnf")));
  // No steps were made, so what arrived through the link must equal the input.
  EXPECT_EQ(Bytes("target.tnf"), input);

  std::ofstream(Path("ro.tnf")) << "keep";
  std::ofstream(Path("ro.csv")) << "keep";
  // Read permission stays for everybody and only writing is taken away, so the refusal below is
  // about writing.
  fs::permissions(Path("ro.tnf"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(Path("ro.csv"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The folder must be open to the other user before rights are given up; otherwise the denial
  // could come from the folder and not from the read-only file.
  testing::OpenToAll(dir_.string());
  // Root may write to read-only files, so the check means something only under an ordinary user.
  // It stands last because the steps above need the test's own rights.
  testing::Unprivileged nobody;
  // Only the read-only cases are skipped here; the checks above have already been made.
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
  // The exit codes follow the shell's 128 + signal number: SIGINT is 2, giving 130, and SIGTERM is
  // 15, giving 143.
  for (const auto& [sig, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    // The wait below looks at the size of c.csv, and the file of the previous round would satisfy
    // it before the new run had written anything.
    fs::remove(Path("c.csv"));
    const pid_t pid = Spawn({Path("in.tnf"), "--steps", "1000000", "--out", Path("o.tnf"),
                             "--csv", Path("c.csv"), "--readout", Path("r.csv"), "--status",
                             Path("s.txt")});
    // Rows of a few steps are on disk (a stdio buffer is 4 KiB; one step is 48 rows).
    Until([&] { return fs::exists(Path("c.csv")) && fs::file_size(Path("c.csv")) > 20000; });
    kill(pid, sig);
    const int status = Wait(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), code);
    const auto err = Lines(Bytes("stderr"));
    // Unlike a closed pipe, a signal needs no message about its cause: there is just the step
    // reached and the summary.
    ASSERT_EQ(err.size(), 2u) << Bytes("stderr");
    long long steps = -1;
    ASSERT_EQ(std::sscanf(err[0].c_str(), "interrupted after step %lld", &steps), 1) << err[0];
    EXPECT_EQ(err[1].rfind(std::to_string(steps) + " steps, law pe, 48 taons present", 0), 0u);
    EXPECT_EQ(Bytes("stdout"), "");

    const std::string csv = Bytes("c.csv");
    // Lines would accept a last row cut off in the middle, so the final newline is checked on its
    // own.
    ASSERT_EQ(csv.back(), '\n');
    const auto rows = Lines(csv);
    // One header and 48 rows for each state from step 0 to the last: 10 steps would give 1 + 48 *
    // 11 = 529 lines.
    EXPECT_EQ(rows.size(), 1 + 48 * static_cast<std::size_t>(steps + 1));
    EXPECT_EQ(rows.back().rfind(std::to_string(steps) + ",48,", 0), 0u);
    EXPECT_EQ(Lines(Bytes("r.csv")).back().rfind(std::to_string(steps) + ",", 0), 0u);

    // Replays as many steps as the message named; the OUTPUT file and the readout in the status
    // file must both be of exactly that step.
    TaonSystem e = start;
    for (long long i = 0; i < steps; ++i) StepSystem(e, StepControls{});
    EXPECT_EQ(Bytes("o.tnf"), RecordBytes(e));
    const auto report = ReadRunStatus(Path("s.txt"));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->state, RunStatus::State::Interrupted);
    EXPECT_EQ(report->exit, code);
    EXPECT_EQ(report->stepsDone, steps);
    EXPECT_EQ(report->readout, ExactText(e.CmDistance));
  }
  // Continued from where the status file says it stopped: the files join up with one run's.
  ASSERT_EQ(Run({Path("o.tnf"), "--continue", Path("s.txt"), "--steps", "3", "--append", "--csv",
                 Path("c.csv"), "--readout", Path("r.csv")}),
            0)
      << err_;
  // The continued run was given no --status, so s.txt still describes the run stopped by SIGTERM.
  // Its step plus the 3 added ones is the length of the single run to compare with.
  const auto report = ReadRunStatus(Path("s.txt"));
  ASSERT_TRUE(report);
  ASSERT_EQ(Run({Path("in.tnf"), "--steps", std::to_string(report->step + 3), "--csv",
                 Path("long.csv"), "--readout", Path("long-r.csv")}),
            0);
  EXPECT_EQ(Bytes("c.csv"), Bytes("long.csv"));
  EXPECT_EQ(Bytes("r.csv"), Bytes("long-r.csv"));
  // A status file that cannot be opened is a file error, exit code 2, and the message says which
  // option named it.
  EXPECT_EQ(Run({Path("o.tnf"), "--continue", Path("none.txt"), "--steps", "3"}), 2);
  EXPECT_EQ(err_, "ponderalis-run: --continue: Cannot open \"" + Path("none.txt") +
                      "\": No such file or directory\n");
}

// A run killed while it checkpoints: its status file names the state OUTPUT held and the one
// about to replace it, so the run goes on from whichever OUTPUT holds; another state is refused
// and the status file it names is left alone.
TEST_F(Runner, ContinueFindsTheStepOfAStateKilledWhileCheckpointing) {
  Save(LongRunner(), "in.tnf");
  // The state at step 6, which in this scene is the one about to replace OUTPUT.
  ASSERT_EQ(Run({Path("in.tnf"), "--steps", "6", "--out", Path("six.tnf")}), 0) << err_;
  // Run to the end only to get a genuine status file; the fields that a kill would have left
  // different are then changed by hand.
  ASSERT_EQ(Run({Path("in.tnf"), "--steps", "8", "--out", Path("three.tnf"), "--checkpoint-every",
                 "3", "--status", Path("s.txt")}),
            0)
      << err_;
  // What the status says just before the checkpoint at step 6 replaces OUTPUT.
  auto killed = ReadRunStatus(Path("s.txt"));
  ASSERT_TRUE(killed);
  killed->state = RunStatus::State::Running;
  // A run that is still going has no exit code yet.
  killed->exit.reset();
  // Six steps are done, but OUTPUT still holds the checkpoint of step 3, as it does between
  // announcing a checkpoint and replacing the file.
  killed->step = killed->stepsDone = 6;
  killed->outputStep = killed->checkpointStep = 3;
  // Puts the state of step 3 where the finished run had left that of step 8, so the file agrees
  // with the edited status.
  ASSERT_EQ(Run({Path("in.tnf"), "--steps", "3", "--out", Path("three.tnf")}), 0) << err_;
  killed->outputHash = StateHash(ReadRecord("three.tnf"));
  // The pending pair names the state that is on its way into OUTPUT, so either outcome of the
  // replacement can be recognised by its hash.
  killed->pendingStep = 6;
  killed->pendingHash = StateHash(ReadRecord("six.tnf"));
  WriteRunStatus(Path("k.txt"), *killed);

  // three.tnf matches the output hash and goes on from step 3; six.tnf matches the pending hash
  // and goes on from step 6.
  for (const auto& [input, step] : {std::pair{"three.tnf", 3}, {"six.tnf", 6}}) {
    // The new run reports to another file, so that k.txt is still there unchanged for the second
    // input.
    ASSERT_EQ(Run({Path(input), "--continue", Path("k.txt"), "--steps", "2", "--status",
                   Path("after.txt")}),
              0)
        << err_;
    EXPECT_EQ(ReadRunStatus(Path("after.txt"))->firstStep, step) << input;
  }
  const std::string before = Bytes("k.txt");
  // The start state matches neither hash, so its step is unknown. The status goes to the very file
  // that --continue reads, where writing state=refused would destroy the only record of the killed
  // run.
  EXPECT_EQ(Run({Path("in.tnf"), "--continue", Path("k.txt"), "--steps", "2", "--status",
                 Path("k.txt")}),
            2);
  EXPECT_EQ(err_, "ponderalis-run: --continue: " + Path("in.tnf") + " is not the state " +
                      Path("k.txt") + " names; give --first-step\n");
  EXPECT_EQ(Bytes("k.txt"), before);
  // Here the state is recognised and the refusal comes from the CSV file; k.txt must be kept in
  // this case as well.
  EXPECT_EQ(Run({Path("six.tnf"), "--continue", Path("k.txt"), "--steps", "2", "--status",
                 Path("k.txt"), "--csv", Path("no/c.csv")}),
            2);
  EXPECT_EQ(Bytes("k.txt"), before);
  // Steps that would pass the largest step number are a usage error.
  EXPECT_EQ(Run({Path("six.tnf"), "--continue", Path("k.txt"), "--steps", "999999999999999",
                 "--status", Path("k.txt")}),
            1);
  // 6 + 999999999999999 passes the limit of 999999999999999. The sum can be judged only once the
  // step has been read from k.txt, yet it counts as a usage error.
  EXPECT_EQ(err_, "ponderalis-run: --steps 999999999999999 after step 6 is out of range\n");
  EXPECT_EQ(Bytes("k.txt"), before);
}

// kill -9 during a run with checkpoints leaves OUTPUT at a checkpoint's step, and a run
// continued from it with --first-step and --append gives OUTPUT, CSV and readout files equal
// to one long run's byte for byte, the last step's rows included though it is off the grid.
TEST_F(Runner, KilledRunContinuedFromItsCheckpointEqualsOneLongRun) {
  const TaonSystem start = LongRunner();
  Save(start, "in.tnf");
  const std::string input = Bytes("in.tnf");
  // Shared by the killed run and the resumed one, so that both write the same files on the same
  // grid of two steps.
  const std::vector<std::string> rows{"--every", "2", "--readout", Path("r.csv"), "--csv",
                                      Path("c.csv")};
  std::vector<std::string> first{Path("in.tnf"), "--steps", "1000000", "--out", Path("o.tnf"),
                                 "--checkpoint-every", "3"};
  first.insert(first.end(), rows.begin(), rows.end());
  const pid_t pid = Spawn(first);
  // Waits until OUTPUT differs from the input, which means that at least one checkpoint with steps
  // made has been written.
  Until([&] { return fs::exists(Path("o.tnf")) && Bytes("o.tnf") != input; });
  // SIGKILL cannot be caught, so the runner has no chance to flush its files or finish a row.
  kill(pid, SIGKILL);
  // The child must be gone before its files are read; the status is of no interest, since the kill
  // is intended.
  Wait(pid);

  const std::string checkpoint = Bytes("o.tnf");
  TaonSystem e = start;
  long long at = 0;
  // Nothing reports which checkpoint was the last, so the engine is stepped until its record
  // equals the file. The limit ends the search if OUTPUT holds no state of this run.
  for (; at < 100000 && RecordBytes(e) != checkpoint; ++at) StepSystem(e, StepControls{});
  ASSERT_EQ(RecordBytes(e), checkpoint);
  // Checkpoints are written at multiples of 3, so a match at another step would mean a wrong file.
  EXPECT_EQ(at % 3, 0);

  const long long total = at + 5;
  // The rows may reach past the checkpoint, because the killed run went on writing them. --append
  // has to drop what follows step `at` before it adds its own.
  std::vector<std::string> resumed{Path("o.tnf"), "--first-step", std::to_string(at), "--steps",
                                   "5", "--append", "--out", Path("resumed.tnf")};
  resumed.insert(resumed.end(), rows.begin(), rows.end());
  ASSERT_EQ(Run(resumed), 0) << err_;
  // The reference: one run over the whole distance with the same grid, writing to files of its
  // own.
  ASSERT_EQ(Run({Path("in.tnf"), "--steps", std::to_string(total), "--out", Path("long.tnf"),
                 "--every", "2", "--readout", Path("long-r.csv"), "--csv", Path("long-c.csv")}),
            0);
  EXPECT_EQ(Bytes("resumed.tnf"), Bytes("long.tnf"));
  EXPECT_EQ(Bytes("c.csv"), Bytes("long-c.csv"));
  EXPECT_EQ(Bytes("r.csv"), Bytes("long-r.csv"));

  // Continued again from its own end, off the grid: the last step's rows give way to the grid.
  ASSERT_EQ(Run({Path("resumed.tnf"), "--first-step", std::to_string(total), "--steps", "3",
                 "--append", "--every", "2", "--readout", Path("r.csv"), "--csv", Path("c.csv")}),
            0)
      << err_;
  ASSERT_EQ(Run({Path("in.tnf"), "--steps", std::to_string(total + 3), "--every", "2",
                 "--readout", Path("long-r.csv"), "--csv", Path("long-c.csv")}),
            0);
  // Steps that are off the grid get rows only as the last step of a run. Once the run goes on,
  // such rows have to go, or the file would differ from the long run's.
  EXPECT_EQ(Bytes("c.csv"), Bytes("long-c.csv"));
  EXPECT_EQ(Bytes("r.csv"), Bytes("long-r.csv"));

  // Files that lack the rows up to the step continued from are refused and left alone.
  const std::string csv = Bytes("c.csv");
  EXPECT_EQ(Run({Path("resumed.tnf"), "--first-step", std::to_string(total + 10), "--steps", "3",
                 "--append", "--every", "2", "--csv", Path("c.csv")}),
            2);
  // Dividing by 2 and multiplying again rounds down to the grid. With a checkpoint at step 6,
  // total is 11: the rows end at step 14, while continuing after 21 needs them up to step 20.
  EXPECT_NE(err_.find("Cannot append to \"" + Path("c.csv") + "\": its rows end at step " +
                      std::to_string((total + 3) / 2 * 2) + ", and continuing after step " +
                      std::to_string(total + 10) + " needs rows up to step " +
                      std::to_string((total + 10) / 2 * 2)),
            std::string::npos)
      << err_;
  EXPECT_EQ(Run({Path("resumed.tnf"), "--first-step", "4", "--steps", "3", "--append",
                 "--readout", Path("c.csv")}),
            2);
  // A CSV file of taons offered as the readout file is recognised by its header and not appended
  // to.
  EXPECT_NE(err_.find("its first line is not step,time,cm_distance"), std::string::npos) << err_;
  // A wrong --first-step: the rows of that step are not INPUT's state.
  EXPECT_EQ(Run({Path("resumed.tnf"), "--first-step", "2", "--steps", "3", "--append", "--every",
                 "2", "--csv", Path("c.csv")}),
            2);
  EXPECT_NE(err_.find("its rows of step 2 are not the state of INPUT"), std::string::npos) << err_;
  // Compared once after all three refused runs, so none of them may have cut or extended the file.
  EXPECT_EQ(Bytes("c.csv"), csv);
}

}  // namespace
}  // namespace pond
