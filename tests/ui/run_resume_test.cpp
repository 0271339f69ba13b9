// A run in the window, saved after N steps, opened again and run M more, gives the bits of
// N + M steps of the engine alone (which the batch runner is).
#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include <fstream>
#include <iterator>

#include "../support/systems.h"
#include "dynamics/step.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using RunResume = UiTest;

TEST_F(RunResume, SavedAndReopenedRunEqualsOneLongRunBitForBit) {
  const std::string start = env.Path("lattice.tnf");
  TaonSystem lattice = DenseLattice(4);
  lattice.TaonPresent[44] = 0;
  WriteSystem(start, lattice);
  env.WriteStart(start);

  auto w = MakeWindow();
  w->PESGravons->setChecked(true);
  w->Cool->setChecked(true);
  // Runs until the step count reaches `until`, then presses Stop as a user would.
  auto runTo = [&](int until) {
    EveryPass stopper([&](int) {
      if (!w->session().RunStopped && w->state().StepCounter >= until) w->Go->click();
    });
    w->Go->click();
    stopper.Stop();
    ASSERT_TRUE(w->session().RunStopped);
    ASSERT_EQ(w->state().StepCounter, until);
  };

  constexpr int N = 6, M = 5;
  runTo(N);
  env.prompts.saveAnswers.push_back(env.Path("after-n.tnf"));
  w->Saveas1->trigger();
  env.prompts.openAnswers.push_back(env.Path("after-n.tnf"));
  w->Open1->trigger();
  ASSERT_EQ(w->state().StepCounter, 0);
  runTo(M);
  env.prompts.saveAnswers.push_back(env.Path("after-n-m.tnf"));
  w->Saveas1->trigger();
  ASSERT_TRUE(env.prompts.errors.empty()) << env.prompts.errors.front();

  StepControls c;
  c.law = Law::PES;
  c.cool = true;
  c.blockade = true;
  TaonSystem engine = EmptySystem();
  TaonFileRecord record;
  ReadTaonFile(start, record);
  ApplyTaonRecord(record, engine);
  for (int i = 0; i < N + M; ++i) StepSystem(engine, c);
  WriteSystem(env.Path("engine.tnf"), engine);

  EXPECT_EQ(FileBytes(env.Path("after-n-m.tnf")), FileBytes(env.Path("engine.tnf")));
  EXPECT_NE(FileBytes(env.Path("after-n-m.tnf")), FileBytes(start));
}

}  // namespace
}  // namespace pond::testing
