#include "h5/run_file.h"
#include "h5/results_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "../support/file_size_limit.h"
#include "../support/systems.h"
#include "../support/temp_dir.h"
#include "cli/tnf.h"
#include "text/number_text.h"

namespace pond {
namespace {

using testing::Bits;
using testing::SameBits;

// Values whose bits a careless path would change: signed zero, infinities, NaNs with payloads,
// denormals, and the encodings the x87 alone has (pseudo-denormal, unnormal, pseudo-infinity).
const Extended Specials[] = {
    -0.0L,
    std::numeric_limits<Extended>::infinity(),
    -std::numeric_limits<Extended>::infinity(),
    Bits(0x7fff, 0xc000000000000001ull),  // quiet NaN with a payload
    Bits(0xffff, 0x8000000000000123ull),  // signalling NaN, negative
    std::numeric_limits<Extended>::denorm_min(),
    Bits(0x0000, 0x8000000000000000ull),  // pseudo-denormal
    Bits(0x1234, 0x0000000000000001ull),  // unnormal
    Bits(0x7fff, 0x0000000000000000ull),  // pseudo-infinity
    std::numeric_limits<Extended>::max(),
    0.01L,
};
constexpr int SpecialCount = sizeof(Specials) / sizeof(Specials[0]);

// A system whose every value is distinct and some are special, varying with `n`.
TaonSystem Frame(int n) {
  TaonSystem s = testing::DenseSystem(static_cast<unsigned>(n));
  for (int k = 1; k <= MaxTaons; ++k) {
    s.TaonPresent[k] = static_cast<std::uint8_t>((k + n) % 3);  // 2 is present too
    if ((k + n) % 5 == 0) s.TaonX[k] = Specials[(k + n) % SpecialCount];
    if ((k + n) % 7 == 0) s.TaonW[k] = Specials[(k * 3 + n) % SpecialCount];
  }
  return s;
}

TaonFileRecord Record(int n) {
  TaonFileRecord r;
  for (std::size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<std::uint8_t>(i * 7 + n);
  return r;
}

RunFileSettings Settings() {
  RunFileSettings s;
  s.program = "ponderalis-run 0.1";
  s.input = "in put.tnf";
  s.law = "pes";
  s.cool = true;
  s.blockade = false;
  s.dt = 0.01L;
  s.readoutKind = "cm_speed";
  s.firstStep = 100;
  s.stepsAsked = 50;
  s.every = 2;
  s.snapshotEvery = 10;
  return s;
}

// What a writer is given for steps first..last, in the order the runner gives it.
void Feed(RunFileWriter& w, long long first, long long last, long long snapEvery = 10) {
  for (long long step = first; step <= last; ++step) {
    if (step % 2 == 0) {
      w.AddReadout(step, Specials[step % SpecialCount], static_cast<Extended>(step) / 3);
      w.AddFrame(step, Frame(static_cast<int>(step)));
    }
    if (step % snapEvery == 0) w.AddSnapshot(step, Record(static_cast<int>(step)));
  }
}

// Every dataset read back equals what was fed for steps first..last, bit for bit, and the
// padding bytes of every Extended are zero.
void ExpectHolds(const RunFileReader& r, long long first, long long last,
                 long long snapEvery = 10) {
  const auto steps = r.FrameSteps();
  const auto pos = r.Positions(), vel = r.Velocities();
  const auto present = r.Present();
  const auto readout = r.Readout();
  std::size_t f = 0;
  for (long long step = first; step <= last; ++step) {
    if (step % 2 != 0) continue;
    ASSERT_LT(f, steps.size());
    EXPECT_EQ(steps[f], step);
    EXPECT_EQ(readout[f].step, step);
    EXPECT_TRUE(SameBits(readout[f].time, Specials[step % SpecialCount])) << step;
    EXPECT_TRUE(SameBits(readout[f].value, static_cast<Extended>(step) / 3)) << step;
    const TaonSystem s = Frame(static_cast<int>(step));
    for (int k = 1; k <= MaxTaons; ++k) {
      const std::size_t at = (f * MaxTaons + (k - 1)) * 3;
      const Extended want[6] = {s.TaonX[k], s.TaonY[k], s.TaonZ[k],
                                s.TaonV[k], s.TaonU[k], s.TaonW[k]};
      for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(SameBits(pos[at + c], want[c])) << step << " taon " << k;
        EXPECT_TRUE(SameBits(vel[at + c], want[3 + c])) << step << " taon " << k;
        static const unsigned char zeros[6] = {};
        EXPECT_EQ(std::memcmp(reinterpret_cast<const unsigned char*>(&pos[at + c]) + 10, zeros, 6), 0);
      }
      EXPECT_EQ(present[f * MaxTaons + (k - 1)], s.TaonPresent[k]);
    }
    ++f;
  }
  EXPECT_EQ(f, steps.size());
  EXPECT_EQ(readout.size(), steps.size());
  EXPECT_EQ(pos.size(), steps.size() * MaxTaons * 3);
  std::vector<long long> snaps;
  for (long long step = first; step <= last; ++step)
    if (step % snapEvery == 0) snaps.push_back(step);
  EXPECT_EQ(r.SnapshotSteps(), snaps);
  for (long long step : snaps) {
    TaonFileRecord rec;
    ASSERT_TRUE(r.Snapshot(step, rec));
    EXPECT_EQ(rec.bytes, Record(static_cast<int>(step)).bytes);
  }
}

class RunFile : public testing::TempDirTest {};

TEST_F(RunFile, EveryDatasetAndAttributeReadsBackBitForBit) {
  {
    RunFileWriter w(Path("run.h5"), Settings());
    Feed(w, 100, 1337, 1000);  // more frames than it holds: the writer flushes by itself too
    RunFileEnd end;
    end.state = "fault";
    end.exit = 3;
    end.stepsDone = 1237;
    end.fault = "Floating point overflow";
    end.faultStep = 1338;
    end.readout = Specials[3];
    end.output = "out.tnf";
    w.Finish(end);
  }
  const RunFileReader r(Path("run.h5"));
  ExpectHolds(r, 100, 1337, 1000);
  EXPECT_EQ(r.IntAttribute("format"), 1);
  EXPECT_EQ(r.StringAttribute("program"), "ponderalis-run 0.1");
  EXPECT_EQ(r.StringAttribute("input"), "in put.tnf");
  EXPECT_EQ(r.StringAttribute("law"), "pes");
  EXPECT_EQ(r.IntAttribute("cool"), 1);
  EXPECT_EQ(r.IntAttribute("blockade"), 0);
  EXPECT_TRUE(SameBits(r.ExtendedAttribute("dt"), 0.01L));
  EXPECT_EQ(r.StringAttribute("readout_kind"), "cm_speed");
  EXPECT_EQ(r.IntAttribute("first_step"), 100);
  EXPECT_EQ(r.IntAttribute("steps_asked"), 50);
  EXPECT_EQ(r.IntAttribute("every"), 2);
  EXPECT_EQ(r.IntAttribute("snapshot_every"), 10);
  EXPECT_EQ(r.StringAttribute("state"), "fault");
  EXPECT_EQ(r.IntAttribute("exit"), 3);
  EXPECT_EQ(r.IntAttribute("steps_done"), 1237);
  EXPECT_EQ(r.IntAttribute("step"), 1337);
  EXPECT_EQ(r.StringAttribute("fault"), "Floating point overflow");
  EXPECT_EQ(r.IntAttribute("fault_step"), 1338);
  EXPECT_TRUE(SameBits(r.ExtendedAttribute("readout"), Specials[3]));
  EXPECT_EQ(r.StringAttribute("output"), "out.tnf");
  // A file too large to be read whole when opened is read part by part, to the same values.
  {
    RunFileWriter w(Path("long.h5"), Settings());
    Feed(w, 100, 2100, 1000);
    RunFileEnd end;
    end.stepsDone = 2000;
    w.Finish(end);
  }
  ExpectHolds(RunFileReader(Path("long.h5")), 100, 2100, 1000);
}

TEST_F(RunFile, SameDataGivesTheSameBytes) {
  for (const char* name : {"a.h5", "b.h5"}) {
    RunFileWriter w(Path(name), Settings());
    Feed(w, 100, 160);
    w.Finish({});
  }
  EXPECT_EQ(FileBytes(Path("a.h5")), FileBytes(Path("b.h5")));
}

// The writer killed outright (SIGKILL: no handler, no destructor) after a flush and a deal of
// unflushed work: the file opens and holds exactly what the flush wrote, every bit of it.
TEST_F(RunFile, KilledWriterLeavesWhatItsLastFlushWrote) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    try {
      RunFileWriter* w = new RunFileWriter(Path("run.h5"), Settings());
      Feed(*w, 100, 630);  // the last flush: the snapshot at step 630
      Feed(*w, 631, 1100, 1000000);  // held: 235 frames, over a megabyte
      const char c = 'k';
      if (::write(ready[1], &c, 1) != 1) ::_exit(2);
      for (;;) ::pause();
    } catch (...) {
      ::_exit(3);
    }
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  const RunFileReader r(Path("run.h5"));
  ExpectHolds(r, 100, 630);
  EXPECT_EQ(r.StringAttribute("state"), "running");
  EXPECT_EQ(r.IntAttribute("exit"), -1);
  EXPECT_EQ(r.IntAttribute("steps_done"), 530);
  EXPECT_EQ(r.IntAttribute("step"), 630);
  EXPECT_FALSE(r.HasAttribute("readout"));
}

TEST_F(RunFile, FailuresNameTheFile) {
  std::ofstream(Path("plain.tnf"), std::ios::binary) << std::string(TaonRecordSize, '\0');
  {
    RunFileWriter w(Path("run.h5"), Settings());
    Feed(w, 100, 120);
    w.Finish({});
  }
  const std::string whole = FileBytes(Path("run.h5"));
  std::ofstream(Path("cut.h5"), std::ios::binary) << whole.substr(0, whole.size() / 2);
  const struct {
    std::string path, error;
  } cases[] = {
      {Path("none.h5"), "Cannot open \"" + Path("none.h5") + "\": No such file or directory"},
      {Path("plain.tnf"), "Cannot read \"" + Path("plain.tnf") + "\": not an HDF5 file"},
      {Path("cut.h5"), "\"" + Path("cut.h5") + "\": "},
  };
  for (const auto& c : cases) {
    try {
      const RunFileReader r(c.path);
      r.Snapshots();
      ADD_FAILURE() << c.path << " was read";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(RunFileWriter(Path("no/run.h5"), Settings()), FileError);
  EXPECT_TRUE(IsRunFile(Path("run.h5")));
  EXPECT_FALSE(IsRunFile(Path("plain.tnf")));
}

// results.h5, a sweep's file: the table's readouts and every series value back bit for bit,
// special values included; texts as given; cases without a result, a final state or a readout;
// more cases than the writer holds at once. A writer that never commits leaves the file there was.
class ResultsFile : public testing::TempDirTest {};

// Nothing but the file itself beside it: no writer's temporary (".NAME.XXXXXX.part") is left.
bool NoTemporaryBeside(const std::string& path) {
  const std::filesystem::path p(path);
  for (const auto& e : std::filesystem::directory_iterator(p.parent_path()))
    if (e.path().filename().string().rfind("." + p.filename().string() + ".", 0) == 0) return false;
  return true;
}

TEST_F(ResultsFile, EveryValueBackBitForBit) {
  const std::string path = Path("results.h5");
  const SweepFileInfo info{"ponderalis-sweep 0.1", "/x/s.sweep", {"taon 2 B", "readout kind"}};
  std::vector<SweepCaseResult> cases(600);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SweepCaseResult& c = cases[i];
    c.number = static_cast<long long>(i) + 1;
    c.swept = {std::to_string(i) + ".5", i % 2 ? "speed" : "d,\"\xc3\xbc\" ;"};
    c.settings = "input = /x/in.tnf; steps = " + std::to_string(i);
    if (i % 7 == 3) continue;  // no result
    c.exit = i % 3 == 0 ? 3 : 0;
    c.stepsDone = static_cast<long long>(i);
    c.fault = i % 3 == 0 ? "Floating point overflow" : "";
    c.readout = i % 5 == 0 ? "" : ExactText(Specials[i % SpecialCount]);
    if (i == 1) c.readout = ExactText(std::numeric_limits<Extended>::quiet_NaN());
    c.output = i % 2 ? "case-0002/output.tnf" : "";
    if (i % 4 != 1) {
      c.finalStep = static_cast<long long>(i);
      for (std::size_t k = 0; k < TaonRecordSize; ++k) c.final.bytes[k] = static_cast<std::uint8_t>(i + k);
    }
    for (std::size_t k = 0; k < i % 50; ++k)
      c.series.push_back({static_cast<long long>(k) * 10, Specials[(i + k) % SpecialCount], Specials[k % SpecialCount]});
  }
  {
    ResultsFileWriter w(path, info);
    for (const auto& c : cases) w.Add(c);
    w.Commit();
  }
  EXPECT_TRUE(NoTemporaryBeside(path));
  const auto check = [&] {
    ResultsFileReader r(path);
    const SweepFileInfo got = r.Info();
    EXPECT_EQ(std::tie(got.program, got.sweep, got.swept), std::tie(info.program, info.sweep, info.swept));
    std::vector<SweepCaseResult> table = r.Table();
    ASSERT_EQ(table.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(i);
      SweepCaseResult& x = table[i];
      const SweepCaseResult& y = cases[i];
      r.ReadData(x.number, x);
      EXPECT_EQ(std::tie(x.number, x.swept, x.exit, x.stepsDone, x.fault, x.readout, x.output, x.finalStep, x.settings),
                std::tie(y.number, y.swept, y.exit, y.stepsDone, y.fault, y.readout, y.output, y.finalStep, y.settings));
      EXPECT_TRUE(x.final.bytes == y.final.bytes);
      ASSERT_EQ(x.series.size(), y.series.size());
      for (std::size_t k = 0; k < x.series.size(); ++k)
        EXPECT_TRUE(x.series[k].step == y.series[k].step && SameBits(x.series[k].time, y.series[k].time) &&
                    SameBits(x.series[k].value, y.series[k].value)) << k;
    }
  };
  check();
  {
    ResultsFileWriter stopped(path, info);
    stopped.Add(cases[0]);
  }
  EXPECT_TRUE(NoTemporaryBeside(path));
  check();
  EXPECT_THROW(ResultsFileReader(Path("none.h5")), FileError);
  EXPECT_THROW(ResultsFileWriter(Path("no/folder/results.h5"), info), FileError);
}

// What `write` throws, run in a process of its own that then ends as a program does (exit, with
// the library's clean-up): "exit N" or "signal N" when it did not end 0. The HDF5 library loses
// a few kilobytes with a file whose close failed, which the leak checker is not to count here.
std::string ThrownInAProcess(const std::function<void()>& write) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    ::close(fds[0]);
    std::string text;
    try {
      write();
    } catch (const FileError& e) {
      text = e.what();
    }
    if (::write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(3);
    std::exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) != 0) return "exit " + std::to_string(WEXITSTATUS(status));
  return text;
}

// A disk that fills up (a file-size limit) at any point of either writer: an error naming the
// file in the system's words, no temporary of results.h5 left, and no crash as the process ends
// (the library's clean-up at exit tripped over a file whose close had failed).
TEST_F(ResultsFile, FullDiskIsAnErrorNamingTheFile) {
  for (const rlim_t limit : {rlim_t{600}, rlim_t{6'000}, rlim_t{60'000}}) {
    SCOPED_TRACE(limit);
    const std::string run = ThrownInAProcess([&] {
      const testing::FileSizeLimit full(limit);
      RunFileWriter w(Path("run.h5"), Settings());
      Feed(w, 100, 400);
      w.Finish({});
    });
    const std::string results = ThrownInAProcess([&] {
      const testing::FileSizeLimit full(limit);
      ResultsFileWriter w(Path("results.h5"), {"ponderalis-sweep 0.1", "/x/s.sweep", {"taon 2 B"}});
      for (int i = 1; i <= 300; ++i) {
        SweepCaseResult c;
        c.number = i;
        c.swept = {std::to_string(i)};
        c.exit = 0;
        for (int k = 0; k < 50; ++k) c.series.push_back({k, Specials[k % SpecialCount], static_cast<Extended>(i) / k});
        w.Add(c);
      }
      w.Commit();
    });
    EXPECT_EQ(run, "Cannot write \"" + Path("run.h5") + "\": File too large");
    EXPECT_NE(results.find("\"" + Path("results.h5") + "\": File too large"), std::string::npos) << results;
    EXPECT_TRUE(NoTemporaryBeside(Path("results.h5")));
  }
}

class TnfExtract : public testing::TempDirTest {
 protected:
  int Run(std::vector<std::string> args) {
    return Captured([&](std::FILE* o, std::FILE* e) { return RunTnf(args, stdin, o, e); });
  }
};

TEST_F(TnfExtract, WritesTheSnapshotRecordOrSaysWhichStepsThereAre) {
  {
    RunFileWriter w(Path("run.h5"), Settings());
    Feed(w, 100, 125);
    RunFileEnd end;
    end.stepsDone = 25;
    w.Finish(end);
  }
  const auto want = Record(110).bytes;
  ASSERT_EQ(Run({"extract", Path("run.h5"), "--step", "110"}), 0) << err_;
  EXPECT_EQ(out_, std::string(want.begin(), want.end()));
  ASSERT_EQ(Run({"extract", "--step=110", Path("run.h5"), "-o", Path("s.tnf")}), 0) << err_;
  EXPECT_EQ(FileBytes(Path("s.tnf")), std::string(want.begin(), want.end()));

  EXPECT_EQ(Run({"extract", Path("run.h5"), "--step", "111"}), 2);
  EXPECT_EQ(err_, "ponderalis-tnf: \"" + Path("run.h5") +
                      "\" holds no snapshot of step 111 (steps 100, 110, 120)\n");
  EXPECT_EQ(out_, "");
  EXPECT_EQ(Run({"extract", Path("run.h5"), "--step", "110", "-o", Path("run.h5")}), 2);
  EXPECT_TRUE(IsRunFile(Path("run.h5")));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"extract", Path("run.h5")},
        {"extract", Path("run.h5"), "--step", "x"},
        {"dump", Path("s.tnf"), "--step", "1"}}) {
    EXPECT_EQ(Run(args), 1) << args.back();
    EXPECT_EQ(out_, "");
  }
}

}  // namespace
}  // namespace pond
