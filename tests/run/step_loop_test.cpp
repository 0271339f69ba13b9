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
  for (const Case& c : {Case{0, 0, 1}, Case{0, 10, 1}, Case{0, 10, 3}, Case{4, 10, 3},
                        Case{6, 9, 3}, Case{7, 8, 5}, Case{999'999'999'999'990, 999'999'999'999'999, 4}}) {
    long long rows = 0;
    for (long long s = c.first + 1; s <= c.last; ++s) rows += RowStep(s, c.every, c.last);
    EXPECT_EQ(RowCount(c.first, c.last, c.every), rows)
        << c.first << ".." << c.last << " every " << c.every;
  }
  EXPECT_FALSE(RowStep(7, 5));  // open-ended: the multiples alone
  EXPECT_TRUE(RowStep(10, 5));
}

struct CountingSink : RunSink {
  void Step(const TaonSystem&, long long step) override { steps.push_back(step); }
  std::vector<long long> steps;
};

TEST(RunSteps, CountsFromTheReportsStepAndStopsWhenAsked) {
  TaonSystem sys = testing::DenseSystem(3);
  StepThread second(StepThreads::Off);
  CountingSink sink;
  RunStatus report;
  report.firstStep = report.step = 5;
  LoopHooks hooks;
  int asked = 0;
  hooks.stop = [&] { return ++asked == 4 ? 130 : 0; };
  RunSteps(sys, StepControls{}, second, 100, {&sink}, report, hooks);
  EXPECT_EQ(sink.steps, (std::vector<long long>{6, 7, 8}));
  EXPECT_EQ(report.state, RunStatus::State::Interrupted);
  EXPECT_EQ(report.exit, 130);
  EXPECT_EQ(report.step, 8);
  EXPECT_EQ(report.stepsDone, 3);
}

// A fault ends the run at its step, uncounted, with the committed state kept: the working
// values equal it again, as a run from OUTPUT starts.
TEST(RunSteps, AFaultEndsTheRunWithTheCommittedStateKept) {
  TaonSystem sys = testing::EmptySystem();
  testing::Put(sys, 1, 1, 1, 0, 0, 0);
  testing::Put(sys, 2, 1, 1, 0, 0, 0);  // the same place: the laws divide by a zero distance
  StepThread second(StepThreads::Off);
  CountingSink sink;
  RunStatus report;
  long long toldAt = 0;
  LoopHooks hooks;
  hooks.faulted = [&](long long step, const FloatFault&) { toldAt = step; };
  RunSteps(sys, StepControls{}, second, 10, {&sink}, report, hooks);
  EXPECT_EQ(report.state, RunStatus::State::Fault);
  EXPECT_EQ(report.exit, 3);
  EXPECT_EQ(report.faultStep, 1);
  EXPECT_EQ(toldAt, 1);
  EXPECT_EQ(report.stepsDone, 0);
  EXPECT_FALSE(report.fault.empty());
  EXPECT_TRUE(sink.steps.empty());
  for (int k = 1; k <= MaxTaons; ++k)
    EXPECT_TRUE(testing::SameBits(sys.NextX[k], sys.TaonX[k]) &&
                testing::SameBits(sys.NextV[k], sys.TaonV[k]))
        << k;
}

}  // namespace
}  // namespace pond
