// The runner's --h5 file as a whole: killed during a run, and continued from a snapshot.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "../support/systems.h"
#include "../support/temp_dir.h"
#include "cli/runner.h"
#include "h5/run_file.h"

extern char** environ;

namespace pond {
namespace {

using namespace std::chrono_literals;

class RunnerH5 : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    TaonFileRecord rec;
    FillTaonRecord(testing::DenseLattice(3), rec);
    rec.bytes[21] = 0x5a;  // padding bytes travel into every snapshot
    WriteTaonFile(Path("in.tnf"), rec);
  }
  int Run(std::vector<std::string> args) {
    return Captured([&](std::FILE* o, std::FILE* e) { return RunBatch(args, o, e); });
  }
  // The state after `steps` steps of the lattice, as the runner's OUTPUT.
  std::string After(long long steps) {
    const std::string out = Path("after" + std::to_string(steps) + ".tnf");
    EXPECT_EQ(Run({Path("in.tnf"), "--law", "pes", "--steps", std::to_string(steps), "--out", out}),
              0)
        << err_;
    return FileBytes(out);
  }
  static std::string Bytes(const TaonFileRecord& r) { return {r.bytes.begin(), r.bytes.end()}; }
};

// A run killed outright leaves a file that opens and holds every snapshot and frame up to the
// step its last flush recorded, each equal to what an uninterrupted run has at that step. The
// kill comes while the runner waits to write its CSV into a pipe nobody reads any more: a
// moment between two flushes, known without any timing.
TEST_F(RunnerH5, KilledRunLeavesAReadableFileUpToItsLastFlush) {
  const std::string h5 = Path("run.h5"), fifo = Path("rows");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Read and write: the runner opens the pipe twice (a check, then the run), and a reader alone
  // would see the end of the data in between.
  const int rows = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(rows, 0);
  std::vector<std::string> args{PONDERALIS_RUN_EXE, Path("in.tnf"), "--law", "pes", "--steps",
                                "1000000000", "--h5", h5, "--every", "3", "--snapshot-every",
                                "20", "--csv", fifo};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, Path("err.txt").c_str(), O_WRONLY | O_CREAT, 0600);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Rows up to step 45 are read; then the pipe fills and the runner waits in write(2).
  std::string text;
  char buf[4096];
  while (text.find("\n45,") == std::string::npos) {
    pollfd p{rows, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 120000), 1) << "no rows for two minutes: " << FileBytes(Path("err.txt"));
    const ssize_t n = ::read(rows, buf, sizeof buf);
    ASSERT_GT(n, 0) << "the run ended early: " << FileBytes(Path("err.txt"));
    text.append(buf, static_cast<std::size_t>(n));
  }
  const std::string syscall = "/proc/" + std::to_string(pid) + "/syscall";
  bool waiting = false;
  for (auto until = std::chrono::steady_clock::now() + 120s;
       !waiting && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms))
    waiting = FileBytes(syscall).rfind("1 ", 0) == 0;  // write(2), blocked
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(rows);
  ASSERT_TRUE(waiting) << "the runner never waited for its pipe";

  const RunFileReader r(h5);
  EXPECT_EQ(r.StringAttribute("state"), "running");
  const long long step = r.IntAttribute("step");
  ASSERT_GE(step, 40);
  EXPECT_EQ(step % 20, 0);  // the last flush was a snapshot's
  const auto snaps = r.Snapshots();
  ASSERT_EQ(snaps.size(), static_cast<std::size_t>(step / 20 + 1));
  EXPECT_TRUE(Bytes(snaps.front().second) == FileBytes(Path("in.tnf")));
  EXPECT_EQ(snaps.back().first, step);
  EXPECT_TRUE(Bytes(snaps.back().second) == After(step));
  const auto frames = r.FrameSteps();
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(step / 3 + 1));
  EXPECT_EQ(frames.back(), step - step % 3);
  EXPECT_EQ(r.Positions().size(), frames.size() * MaxTaons * 3);
  EXPECT_EQ(r.Readout().size(), frames.size() - 1);
}

// A run continued from a middle snapshot of the HDF5 file, numbered on from its step and
// appending to the first run's files, leaves exactly the files one long run leaves.
TEST_F(RunnerH5, RestartFromASnapshotEqualsOneLongRun) {
  const std::vector<std::string> common{"--law", "pes", "--cool", "--every", "5",
                                        "--snapshot-every", "20"};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), common.begin(), common.end());
    return Run(args);
  };
  ASSERT_EQ(run({Path("in.tnf"), "--steps", "97", "--h5", Path("long.h5"), "--csv",
                 Path("long.csv"), "--readout", Path("long-r.csv"), "--out", Path("long.tnf")}),
            0)
      << err_;
  ASSERT_EQ(run({Path("in.tnf"), "--steps", "50", "--h5", Path("a.h5"), "--csv", Path("c.csv"),
                 "--readout", Path("r.csv"), "--out", Path("a.tnf")}),
            0)
      << err_;
  ASSERT_EQ(run({Path("a.h5"), "--snapshot", "40", "--steps", "57", "--append", "--h5",
                 Path("b.h5"), "--csv", Path("c.csv"), "--readout", Path("r.csv"), "--out",
                 Path("b.tnf")}),
            0)
      << err_;
  EXPECT_TRUE(FileBytes(Path("b.tnf")) == FileBytes(Path("long.tnf")));
  EXPECT_TRUE(FileBytes(Path("c.csv")) == FileBytes(Path("long.csv")));
  EXPECT_TRUE(FileBytes(Path("r.csv")) == FileBytes(Path("long-r.csv")));

  // The continued file holds, from step 40 on, what the long run's holds.
  const RunFileReader whole(Path("long.h5")), part(Path("b.h5"));
  EXPECT_EQ(part.IntAttribute("first_step"), 40);
  EXPECT_EQ(part.IntAttribute("steps_done"), 57);
  const auto wholeFrames = whole.FrameSteps(), partFrames = part.FrameSteps();
  const std::size_t from = 40 / 5;
  ASSERT_EQ(std::vector<long long>(wholeFrames.begin() + from, wholeFrames.end()), partFrames);
  const auto wp = whole.Positions(), pp = part.Positions();
  ASSERT_EQ(wp.size() - from * MaxTaons * 3, pp.size());
  EXPECT_EQ(std::memcmp(wp.data() + from * MaxTaons * 3, pp.data(), pp.size() * sizeof(Extended)),
            0);
  const auto ws = whole.Snapshots(), ps = part.Snapshots();
  ASSERT_EQ(ws.size(), ps.size() + 2);  // 0 and 20 are before the restart
  for (std::size_t i = 0; i < ps.size(); ++i) {
    EXPECT_EQ(ps[i].first, ws[i + 2].first);
    EXPECT_TRUE(ps[i].second.bytes == ws[i + 2].second.bytes) << ps[i].first;
  }

  // Refusals: a run file without --snapshot, a step it has no snapshot of, numbering that
  // contradicts the snapshot's.
  EXPECT_EQ(Run({Path("a.h5"), "--steps", "1"}), 2);
  EXPECT_NE(err_.find("give --snapshot STEP"), std::string::npos) << err_;
  EXPECT_EQ(Run({Path("a.h5"), "--snapshot", "30", "--steps", "1"}), 2);
  EXPECT_NE(err_.find("holds no snapshot of step 30 (steps 0, 20, 40, 50)"), std::string::npos)
      << err_;
  EXPECT_EQ(Run({Path("a.h5"), "--snapshot", "20", "--first-step", "10", "--steps", "1"}), 1);
  EXPECT_EQ(Run({Path("a.h5"), "--snapshot", "20", "--steps", "1", "--h5", Path("a.h5")}), 1);
}

}  // namespace
}  // namespace pond
