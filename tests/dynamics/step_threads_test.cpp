// The full-update pass on two threads: the same bits as the literal step, whatever the worker
// manages to do, with a worker that starts late, across the wrap of the table stamps, for two
// systems stepping side by side, with the stop signals kept off the worker, and with a clean
// exit whether the worker sleeps or works.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/systems.h"
#include "dynamics/step.h"
#include "dynamics/step_worker.h"
#include "model/fpu.h"

namespace pond {
namespace {

using testing::SameState;

constexpr Law AllLaws[] = {Law::E, Law::PE, Law::PES};

StepControls Controls(Law law, bool blockade) {
  StepControls c;
  c.law = law;
  c.cool = law == Law::PE;
  c.blockade = blockade;
  return c;
}

TaonSystem FirstTaons(Law law, int taons, unsigned seed) {
  TaonSystem s = law == Law::PES ? testing::DenseLattice(seed) : testing::DenseSystem(seed, 2);
  for (int k = taons + 1; k <= MaxTaons; ++k) s.TaonPresent[k] = 0;
  if (taons > 2 && taons < MaxTaons) {
    s.TaonPresent[MaxTaons - 5] = 1;  // one x-only taon under the Blockade
  }
  return s;
}

// Steps both ways side by side; false at the first difference.
::testing::AssertionResult SameAsLiteral(StepThread& second, TaonSystem s, const StepControls& c,
                                         int steps) {
  TaonSystem literal = s;
  for (int step = 0; step < steps; ++step) {
    bool fastFault = false, literalFault = false;
    try {
      StepSystem(s, c, &second);
    } catch (const FloatFault&) {
      fastFault = true;
    }
    try {
      StepSystemLiteral(literal, c);
    } catch (const FloatFault&) {
      literalFault = true;
    }
    if (fastFault != literalFault || !SameState(s, literal))
      return ::testing::AssertionFailure() << "differs at step " << step;
    if (literalFault) break;
  }
  return ::testing::AssertionSuccess();
}

// Runs forced two-thread steps until the worker has finished some taons: it is alive and
// taking jobs (a worker that sleeps for ever would hang here, under the test's timeout).
void StepUntilTheWorkerHelps(StepThread& second) {
  const std::uint64_t before = second.TaonsDoneForTest();
  TaonSystem s = FirstTaons(Law::PES, MaxTaons, 5);
  const StepControls c = Controls(Law::PES, false);
  while (second.TaonsDoneForTest() == before) {
    TaonSystem t = s;
    StepSystem(t, c, &second);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

TEST(StepThreads, TwoThreadsGiveTheLiteralBits) {
  StepThread always(StepThreads::Always);
  for (int repeat = 0; repeat < 3; ++repeat) {
    for (Law law : AllLaws) {
      for (int taons : {48, 9, 2}) {
        for (bool blockade : {true, false}) {
          EXPECT_TRUE(SameAsLiteral(always, FirstTaons(law, taons, 40 + repeat),
                                    Controls(law, blockade), 12))
              << "law " << int(law) << ", " << taons << " taons" << (blockade ? ", blockade" : "");
        }
      }
    }
  }
  StepUntilTheWorkerHelps(always);
}

// Faulting systems: whoever meets the fault, the step reruns one taon after another and
// faults with the literal step's kind and state.
TEST(StepThreads, FaultsComeOutAsOnOneThread) {
  StepThread always(StepThreads::Always);
  for (Law law : AllLaws) {
    for (int culprit : {2, 24, 47}) {  // where this thread starts, the middle, the worker's end
      for (bool blockade : {true, false}) {
        TaonSystem s = FirstTaons(law, MaxTaons, 7);
        testing::Put(s, culprit, 1, 1, s.TaonX[culprit - 1], s.TaonY[culprit - 1],
                     s.TaonZ[culprit - 1]);  // coincides with its neighbour
        EXPECT_TRUE(SameAsLiteral(always, s, Controls(law, blockade), 2)) << culprit;
        s = FirstTaons(law, MaxTaons, 8);
        s.TaonB[culprit] = law == Law::E ? -1e6L : -1;  // overflow under E, invalid under PES
        EXPECT_TRUE(SameAsLiteral(always, s, Controls(law, blockade), 2)) << culprit;
      }
    }
  }
}

TEST(StepThreads, AWorkerThatStartsLateStillTakesJobs) {
  StepThread always(StepThreads::Always);
  always.RestartForTest(std::chrono::milliseconds(30));
  // The first steps are posted before the new worker looks for work.
  EXPECT_TRUE(SameAsLiteral(always, FirstTaons(Law::PE, MaxTaons, 3), Controls(Law::PE, true), 3));
  StepUntilTheWorkerHelps(always);
  EXPECT_TRUE(SameAsLiteral(always, FirstTaons(Law::PE, MaxTaons, 4), Controls(Law::PE, true), 10));
}

// The tables are stamped with 32-bit step and pass counters; an entry is good while its stamp
// is the current one. After 2^32 steps the counters come back to the stamps of entries a
// taon absent since then left behind: the wrap must forget them. Here the tables are filled
// at small stamps by one system, the counters jump forward to just before the wrap, and a
// second system runs over it with half its taons absent, which then come back.
TEST(StepThreads, TableStampsSurviveTheirWrapAround) {
  struct Wrap {
    std::uint32_t step, pass;
  };
  const Wrap wraps[] = {{0x80000000u, 0xFFFFFFFEu}, {0xFFFFFFFEu, 0x80000000u}};
  for (StepThreads mode : {StepThreads::Off, StepThreads::Always}) {
    StepThread threads(mode);
    for (Law law : AllLaws) {
      for (const Wrap& w : wraps) {
        // The stale entries are hit when the taons come back at the first stamp after the wrap
        // that equals the stamp they last had.
        for (int comeback = 1; comeback <= 3; ++comeback) {
          const StepControls c = Controls(law, true);
          detail::JumpStampsForTest(0, 0);
          EXPECT_TRUE(SameAsLiteral(threads, FirstTaons(law, MaxTaons, 21), c, 1));
          detail::JumpStampsForTest(w.step, w.pass);
          TaonSystem fast = FirstTaons(law, MaxTaons, 22);
          for (int k = 25; k <= MaxTaons; ++k) fast.TaonPresent[k] = 0;
          TaonSystem literal = fast;
          for (int step = 0; step < 5; ++step) {
            if (step == comeback) {
              for (int k = 25; k <= MaxTaons; ++k) fast.TaonPresent[k] = literal.TaonPresent[k] = 1;
            }
            StepSystem(fast, c, &threads);
            StepSystemLiteral(literal, c);
            ASSERT_TRUE(SameState(fast, literal))
                << "step " << step << ", law " << int(law) << ", wrap " << (&w - wraps)
                << (mode == StepThreads::Off ? ", one thread" : ", two threads");
          }
        }
      }
    }
  }
}

// Each system with its own second thread and its own settings, stepping at the same time as
// the other on a thread of its own, ends in the bits it ends in alone.
TEST(StepThreads, TwoSystemsSteppingSideBySideEachGiveTheirSoloBits) {
  struct Run {
    TaonSystem start;
    StepControls controls;
    StepThreads mode;
    TaonSystem end;
  };
  Run runs[] = {
      {FirstTaons(Law::PES, MaxTaons, 31), Controls(Law::PES, true), StepThreads::Always, {}},
      {FirstTaons(Law::PE, MaxTaons, 32), Controls(Law::PE, false), StepThreads::Always, {}},
  };
  constexpr int Steps = 150;
  auto step = [](const Run& r, StepThread& second) {
    TaonSystem s = r.start;
    for (int i = 0; i < Steps; ++i) StepSystem(s, r.controls, &second);
    return s;
  };
  std::vector<TaonSystem> solo;
  for (const Run& r : runs) {
    StepThread second(r.mode);
    solo.push_back(step(r, second));
  }
  for (int round = 0; round < 3; ++round) {
    std::atomic<int> ready{0};
    auto sideBySide = [&](Run& r) {
      StepThread second(r.mode);
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();  // both start together
      r.end = step(r, second);
    };
    std::thread other(sideBySide, std::ref(runs[1]));
    sideBySide(runs[0]);
    other.join();
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(SameState(runs[i].end, solo[i])) << "system " << i;
  }
  // One second thread shared by mistake between two systems stepping at once: the later step
  // runs on its own thread, with the same bits.
  StepThread shared(StepThreads::Always);
  std::thread other([&] { runs[1].end = step(runs[1], shared); });
  runs[0].end = step(runs[0], shared);
  other.join();
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(SameState(runs[i].end, solo[i])) << "system " << i;
}

// The stop signals are handled on the threads that wait for them, never on the step's worker:
// it runs with them blocked from its start.
TEST(StepThreads, TheWorkerBlocksTheStopSignals) {
  StepThread always(StepThreads::Always);
  StepUntilTheWorkerHelps(always);
  int workers = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "ponderalis-step") continue;
    ++workers;
    std::ifstream status(task.path() / "status");
    unsigned long long blocked = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
    for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT, SIGUSR1, SIGCHLD, SIGALRM})
      EXPECT_TRUE(blocked >> (sig - 1) & 1) << "signal " << sig;
    for (int sig : {SIGSEGV, SIGFPE, SIGBUS})
      EXPECT_FALSE(blocked >> (sig - 1) & 1) << "signal " << sig;
  }
  EXPECT_EQ(workers, 1);
}

TEST(StepThreadsDeathTest, ExitIsCleanWithTheWorkerAsleepOrAtWork) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static StepThread always(StepThreads::Always);  // ended at exit
        StepUntilTheWorkerHelps(always);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past its spin: asleep
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        StepThread always(StepThreads::Always);  // never ended: exit leaves it running
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          std::exit(0);
        }).detach();
        TaonSystem s = FirstTaons(Law::PES, MaxTaons, 5);
        for (;;) {
          TaonSystem t = s;
          StepSystem(t, Controls(Law::PES, false), &always);
        }
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pond
