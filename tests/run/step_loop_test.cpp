/*
 * Checks the stepping loop from its parts up to whole runs: which steps give a row, how a single
 * step reports a floating-point fault, and how a run of many steps ends. FaultsInTheXOnlyPass
 * supplies a system whose first step faults, and WorkingIsCommitted tells whether the Next arrays
 * match the committed Taon arrays afterwards. The run test gives RunSteps a recording sink and
 * hooks that fail at chosen steps, then reads the outcome from the RunStatus it passed in.
 */
#include "run/step_loop.h"

#include <gtest/gtest.h>

#include <vector>

#include "../support/systems.h"

namespace pond {
namespace {

TEST(RowRule, CountMatchesTheStepsThatGiveARow) {
  struct Case {
    long long first, last, every;
  };
  // Counting starts at first + 1, so the step a run starts from gives no row: {0, 0, 1} and {5, 3,
  // 2} hold no steps and must count 0. The last case has just nine steps, but with numbers that do
  // not fit in 32 bits.
  for (const Case& c : {Case{0, 0, 1}, Case{0, 10, 1}, Case{0, 10, 3}, Case{4, 10, 3},
                        Case{6, 9, 3}, Case{7, 8, 5}, Case{5, 3, 2},
                        Case{999'999'999'999'990, 999'999'999'999'999, 4}}) {
    long long rows = 0;
    for (long long s = c.first + 1; s <= c.last; ++s) rows += RowStep(s, c.every, c.last);
    EXPECT_EQ(RowCount(c.first, c.last, c.every), rows)
        << c.first << ".." << c.last << " every " << c.every;
  }
  EXPECT_FALSE(RowStep(7, 5));  // open-ended: the multiples alone
  EXPECT_TRUE(RowStep(10, 5));
}

TEST(Readout, KindAndColumnNameGoBothWays) {
  EXPECT_EQ(ReadoutOf(true), ReadoutKind::Speed);
  EXPECT_EQ(ReadoutOf(false), ReadoutKind::Distance);
  for (const ReadoutKind k : {ReadoutKind::Distance, ReadoutKind::Speed})
    EXPECT_EQ(ReadoutOfColumn(ReadoutColumn(k)), k);
  EXPECT_STREQ(ReadoutColumn(ReadoutKind::Speed), "cm_speed");
  // An unknown column name gives no kind, not a default one.
  EXPECT_EQ(ReadoutOfColumn("cm_velocity"), std::nullopt);
}

// Taons 42 and 45 in one place: the Blockade's x-only pass divides by their zero distance
// after it has moved taon 41's working values, which are not committed yet.
TaonSystem FaultsInTheXOnlyPass() {
  TaonSystem sys = testing::EmptySystem();
  testing::Put(sys, 1, 1, 1, 0, 0, 0);
  testing::Put(sys, 41, 1, 1, 0, 0, 1, 0.1L);
  testing::Put(sys, 42, 1, 1, 2, 0, 0);
  testing::Put(sys, 45, 1, 1, 2, 0, 0);
  return sys;
}

bool WorkingIsCommitted(const TaonSystem& sys) {
  // Taons are numbered from 1, so slot 0 of the arrays is not compared.
  for (int k = 1; k <= MaxTaons; ++k)
    for (const auto& [next, taon] :
         {std::pair{&sys.NextX, &sys.TaonX}, {&sys.NextY, &sys.TaonY}, {&sys.NextZ, &sys.TaonZ},
          {&sys.NextV, &sys.TaonV}, {&sys.NextU, &sys.TaonU}, {&sys.NextW, &sys.TaonW}})
      if (!testing::SameBits((*next)[k], (*taon)[k])) return false;
  return true;
}

TEST(StepOfRun, AFaultIsReturnedAndLeavesTheStateThePolicySays) {
  // Copies of one system, so the thrown fault and both policies start from the same state.
  TaonSystem asLeft = FaultsInTheXOnlyPass(), committed = asLeft, thrown = asLeft;
  EXPECT_THROW(StepSystem(thrown, StepControls{}), FloatFault);
  const auto a = StepOfRun(asLeft, StepControls{}, nullptr, AfterFault::AsLeft);
  const auto c = StepOfRun(committed, StepControls{}, nullptr, AfterFault::Committed);
  ASSERT_TRUE(a && c);
    EXPECT_TRUE(testing::SameState(asLeft, thrown));  // as a thrown fault left it
  // If the working values had not moved, the check on the committed copy would pass without
  // proving anything.
  ASSERT_FALSE(WorkingIsCommitted(asLeft)) << "the fixture shows nothing";
  EXPECT_TRUE(WorkingIsCommitted(committed));
  EXPECT_TRUE(testing::SameArray(committed.TaonX, asLeft.TaonX));

  TaonSystem plain = testing::DenseSystem(2), viaRun = plain;
  StepSystem(plain, StepControls{});
  EXPECT_EQ(StepOfRun(viaRun, StepControls{}, nullptr, AfterFault::Committed), std::nullopt);
  EXPECT_TRUE(testing::SameState(plain, viaRun));
}

// Records the step before it may throw, so a step whose output failed is still in the list.
struct CountingSink : RunSink {
  void Step(const TaonSystem&, long long step) override {
    steps.push_back(step);
    // Both conditions hold at failAt when closed is set, so the closed pipe has to be tested
    // first.
    if (step == failAt && closed) throw OutputClosed("closed");
    if (step == failAt) throw FileError("full");
  }
  std::vector<long long> steps;
  long long failAt = -1;
  bool closed = false;
};

// How a run ends: asked to stop, a sink's file error, a closed pipe, a failed checkpoint, a
// fault; each at its step, with the count of the steps made.
TEST(RunSteps, EndsAsTheFirstReasonToEndSays) {
  struct Case {
    const char* what;
    long long stopBefore, failAt;
    bool closed;
    long long checkpointFailsAt;
    bool faulty;
    RunStatus::State state;
    int exit;
    long long lastStep, stepsDone;
  };
  using S = RunStatus::State;
  for (const Case& c : {
           // The run starts at step 5 and aims for 12, so a full one makes 7 steps, 6 to 12. The
           // stop hook goes by steps done: 3 of them end at step 8. A sink failing at 7 leaves
           // steps 6 and 7 counted, and a checkpoint failing at 9 leaves 4.
           Case{"done", -1, -1, false, -1, false, S::Done, 0, 12, 7},
           Case{"stop", 3, -1, false, -1, false, S::Interrupted, 130, 8, 3},
           Case{"file error", -1, 7, false, -1, false, S::Interrupted, 2, 7, 2},
           Case{"pipe closed", -1, 7, true, -1, false, S::Interrupted, 141, 7, 2},
           Case{"checkpoint", -1, -1, false, 9, false, S::Interrupted, 2, 9, 4},
           Case{"fault", -1, -1, false, -1, true, S::Fault, 3, 5, 0},
       }) {
    SCOPED_TRACE(c.what);
    TaonSystem sys = c.faulty ? FaultsInTheXOnlyPass() : testing::DenseSystem(3);
    StepThread second(StepThreads::Off);
    CountingSink sink;
    sink.failAt = c.failAt;
    sink.closed = c.closed;
    RunStatus report;
    report.firstStep = report.step = 5;
    LoopHooks hooks;
    hooks.stop = [&](long long done) { return done == c.stopBefore ? 130 : 0; };
    hooks.checkpoint = [&](long long step) { return step != c.checkpointFailsAt; };
    long long faultAt = -1;
    hooks.faulted = [&](long long step, const FloatFault&) { faultAt = step; };
    RunSteps(sys, StepControls{}, second, 12, {&sink}, report, hooks);
    EXPECT_EQ(report.state, c.state);
    EXPECT_EQ(report.exit, c.exit);
    EXPECT_EQ(report.step, c.lastStep);
    EXPECT_EQ(report.stepsDone, c.stepsDone);
    EXPECT_EQ(sink.steps.size(), static_cast<std::size_t>(c.stepsDone));
    // The fault comes in step 6, the first one tried: the report stays at step 5 with no steps
    // done, and the sink is not called.
    if (c.faulty) {
      EXPECT_EQ(report.faultStep, 6);
      EXPECT_EQ(faultAt, 6);
      EXPECT_TRUE(WorkingIsCommitted(sys));
    }
  }
}

}  // namespace
}  // namespace pond
