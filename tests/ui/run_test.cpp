// The run driven as a user drives it: Go, the readouts after every step, Stop, Go again, a
// fault, and the two guards (no nested loop, closing ends the run).
#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "model/fpu.h"
#include "structures/structures.h"
#include "ui/round_shape.h"
#include "ui/scene_canvas.h"
#include "ui/string_grid.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

class RunTest : public UiTest {
 protected:
  void SetUp() override {
    w = MakeSquareWindow(0.001L);
    w->FillListing();
  }
  void ExpectStopped() {
    EXPECT_TRUE(w->session().RunStopped);
    EXPECT_EQ(w->Go->text(), "Go");
    EXPECT_EQ(w->ShapeRed->BrushColor(), QColor(128, 0, 0));
    EXPECT_EQ(w->ShapeLime->BrushColor(), QColor(0, 255, 0));
    EXPECT_TRUE(w->Images->menuAction()->isEnabled());
    EXPECT_TRUE(w->Daons1->isEnabled());
    EXPECT_TRUE(w->Null00->isEnabled());
  }
  void ExpectRunning() {
    EXPECT_FALSE(w->session().RunStopped);
    EXPECT_EQ(w->Go->text(), "Stop");
    EXPECT_EQ(w->ShapeRed->BrushColor(), QColor(255, 0, 0));
    EXPECT_EQ(w->ShapeLime->BrushColor(), QColor(0, 128, 0));
    EXPECT_FALSE(w->Images->menuAction()->isEnabled());
    EXPECT_FALSE(w->Daons1->isEnabled());
    EXPECT_FALSE(w->Spiral1->isEnabled());
    EXPECT_FALSE(w->Null00->isEnabled());
    EXPECT_EQ(w->Null00->text(), "0");
  }
  std::unique_ptr<MainWindow> w;
};

TEST_F(RunTest, StepsUpdateReadoutsCountAndListingUntilStop) {
  ExpectStopped();
  QString listedX1;
  std::vector<int> counts;
  EveryPass user([&](int pass) {
    counts.push_back(w->state().StepCounter);
    switch (pass) {
      case 1:
        ExpectRunning();
        EXPECT_EQ(w->EditVectorCm->text(), "0");  // StopReset forces "0"
        EXPECT_EQ(w->EditSpeedCm->text(), "0");
        EXPECT_EQ(w->LTime->text(), "0");          // the count is not live yet
        EXPECT_EQ(w->DaonsTable->Cell(3, 1), NumberText(w->state().TaonX[1]));
        QTest::mouseDClick(w->LTime, Qt::LeftButton);
        EXPECT_TRUE(w->TimeLabelLive);
        w->StopCm->setChecked(false);
        break;
      case 2:
        EXPECT_EQ(w->LTime->text(), "2");
        EXPECT_EQ(w->EditVectorCm->text(), NumberText(w->state().CmDistance));
        EXPECT_EQ(w->EditSpeedCm->text(), NumberText(w->state().CmSpeed));
        EXPECT_EQ(w->DaonsTable->Cell(3, 1), NumberText(w->state().TaonX[1]));
        w->ShowList->setChecked(false);
        listedX1 = w->DaonsTable->Cell(3, 1);
        break;
      case 3:
        EXPECT_EQ(w->LTime->text(), "3");
        EXPECT_EQ(w->DaonsTable->Cell(3, 1), listedX1) << "the listing rests without Show Listing";
        QTest::mouseClick(w->Go, Qt::LeftButton);  // Stop: the loop ends after this step
        EXPECT_TRUE(w->session().RunStopped);
        break;
      default:
        ADD_FAILURE() << "the run went on after Stop";
        w->session().RunStopped = true;
    }
  });
  QTest::mouseClick(w->Go, Qt::LeftButton);
  user.Stop();
  EXPECT_EQ(w->state().StepCounter, 3);
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));
  EXPECT_NE(w->state().TaonX[1], 0.0L);
  EXPECT_TRUE(env.prompts.errors.empty());
  ExpectStopped();

  // Go again continues the count.
  EveryPass again([&](int pass) {
    EXPECT_EQ(w->state().StepCounter, 3 + pass);
    EXPECT_EQ(w->LTime->text(), QString::number(3 + pass));
    if (pass == 2) w->Go->click();
  });
  w->Go->click();
  again.Stop();
  EXPECT_EQ(w->state().StepCounter, 5);
  ExpectStopped();
}

TEST_F(RunTest, StepUsesTheControlsAndTheTimeStepAsTheyStandAtThatStep) {
  // The same four steps made by hand with the same controls give the same bits.
  TaonSystem reference = w->state();
  StepControls controls;
  controls.law = Law::PES;
  controls.cool = true;
  for (int i = 0; i < 2; ++i) StepSystem(reference, controls);
  reference.TimeStep = 0.002L;
  controls.blockade = false;
  for (int i = 0; i < 2; ++i) StepSystem(reference, controls);

  w->PESGravons->setChecked(true);
  w->Cool->setChecked(true);
  EveryPass user([&](int pass) {
    if (pass == 2) {
      w->EditDT->setText("0.002");
      QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
      QCoreApplication::sendEvent(w->EditDT, &out);  // EditDTExit
      w->Blockade->setChecked(false);
    }
    if (pass == 4) w->Go->click();
  });
  w->Go->click();
  EXPECT_EQ(w->state().TimeStep, 0.002L);
  EXPECT_EQ(w->state().TaonX, reference.TaonX);
  EXPECT_EQ(w->state().TaonW, reference.TaonW);
  EXPECT_EQ(w->state().CmDistance, reference.CmDistance);
}

TEST_F(RunTest, FaultIsReportedAndGoThenRestoresTheStoppedState) {
  TaonSystem& s = w->state();
  for (int k = 1; k <= 48; ++k) s.TaonPresent[k] = 0;
  s.TaonPresent[1] = 1;
  s.TaonA[1] = 0;  // weights of taons 1, 3, 5, 7 sum to 0: every step faults
  s.TaonB[1] = 1;
  s.TaonA[3] = s.TaonA[5] = s.TaonA[7] = 0;
  EveryPass user([&](int) {
    ADD_FAILURE() << "no step may complete";
    w->session().RunStopped = true;
  });
  w->Go->click();
  user.Stop();
  ASSERT_EQ(env.prompts.errors.size(), 1u);
  EXPECT_TRUE(env.prompts.errors[0] == FaultText(FaultKind::Invalid) ||
              env.prompts.errors[0] == FaultText(FaultKind::DivideByZero))
      << env.prompts.errors[0];
  EXPECT_FALSE(w->RunInProgress());
  EXPECT_EQ(s.StepCounter, 0);
  ExpectRunning();  // still "Stop", as left by the fault
  w->Go->click();
  ExpectStopped();
  EXPECT_EQ(env.prompts.errors.size(), 1u);
}

TEST_F(RunTest, StopAndGoWithinOneHandOverDoNotNestASecondLoop) {
  int maxDepth = 0;
  EveryPass user([&](int pass) {
    maxDepth = std::max(maxDepth, w->RunDepth());
    if (pass == 2) {
      w->Go->click();  // Stop
      w->Go->click();  // Go again before the loop has looked
      ExpectRunning();
    }
    if (pass == 4) w->Go->click();
  });
  w->Go->click();
  user.Stop();
  EXPECT_EQ(maxDepth, 1);
  EXPECT_EQ(w->state().StepCounter, 4);
  EXPECT_FALSE(w->RunInProgress());
  ExpectStopped();
}

// The velocity reset's maroon caption greys out with the button while a run disables it.
TEST_F(RunTest, DisabledVelocityResetLooksDisabled) {
  auto maroonShows = [&] {
    const QImage shot = w->Null00->grab().toImage();
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.red() - std::max(c.green(), c.blue()) > 40) return true;
      }
    return false;
  };
  bool duringRun = true;
  EveryPass user([&](int pass) {
    if (pass != 1) return;
    ASSERT_FALSE(w->Null00->isEnabled());
    duringRun = maroonShows();
    w->Go->click();
  });
  w->Go->click();
  EXPECT_FALSE(duringRun);
  EXPECT_TRUE(maroonShows()) << "enabled again, the caption is maroon";
}

TEST_F(RunTest, ClosingTheWindowEndsTheRun) {
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  EveryPass user([&](int pass) {
    if (pass == 3) w->close();
    if (pass > 3) {
      ADD_FAILURE() << "the run outlived its window";
      w->session().RunStopped = true;
    }
  });
  w->Go->click();
  user.Stop();
  EXPECT_EQ(w->state().StepCounter, 3);
  EXPECT_TRUE(w->session().RunStopped);
  EXPECT_FALSE(w->isVisible());
}

// Fields rewritten after every step (StopReset off, the live count) reach the screen at most
// once a refresh, yet hold each step's text; the window paints normally again after the run.
TEST_F(RunTest, FieldsRewrittenEveryStepRepaintAtMostOnceARefresh) {
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  w->StopCm->setChecked(false);
  w->TimeLabelLive = true;
  PaintCount field, count;
  w->EditVectorCm->installEventFilter(&field);
  w->LTime->installEventFilter(&count);
  QElapsedTimer clock;
  EveryPass user([&](int) {
    EXPECT_EQ(w->EditVectorCm->text(), NumberText(w->state().CmDistance));
    EXPECT_EQ(w->LTime->text(), QString::number(w->state().StepCounter));
    if (clock.elapsed() >= 250 && !w->session().RunStopped) w->Go->click();
  });
  clock.start();
  w->Go->click();
  const qint64 ms = clock.elapsed();
  user.Stop();
  EXPECT_LE(field.paints, ms / ScreenRefreshMs + 2) << "in " << ms << " ms";
  EXPECT_LE(count.paints, ms / ScreenRefreshMs + 2) << "in " << ms << " ms";

  field.paints = 0;
  w->EditVectorCm->setText("after");
  EXPECT_TRUE(QTest::qWaitFor([&] { return field.paints > 0; }, 1000));
}

TEST_F(RunTest, TimeStepFieldFiltersKeysAndReportsBadText) {
  w->EditDT->clear();
  QTest::keyClicks(w->EditDT, "1a2.,-x e");
  EXPECT_EQ(w->EditDT->text(), "12.,-");
  QTest::keyClick(w->EditDT, Qt::Key_Backspace);
  EXPECT_EQ(w->EditDT->text(), "12.,");
  QTest::keyClick(w->EditDT, Qt::Key_V, Qt::ControlModifier);  // no paste either
  EXPECT_EQ(w->EditDT->text(), "12.,");

  w->EditDT->setText("abc");
  QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
  QCoreApplication::sendEvent(w->EditDT, &out);
  ASSERT_EQ(env.prompts.errors.size(), 1u);
  EXPECT_EQ(env.prompts.errors[0], "'abc' is not a valid floating point value");
  EXPECT_EQ(w->state().TimeStep, 0.001L);

  // Focus leaving with the whole window is no exit.
  w->EditDT->setText("0.5");
  QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(w->EditDT, &away);
  EXPECT_EQ(w->state().TimeStep, 0.001L);
  QCoreApplication::sendEvent(w->EditDT, &out);
  EXPECT_EQ(w->state().TimeStep, 0.5L);
  EXPECT_EQ(env.prompts.errors.size(), 1u);
}

TEST_F(RunTest, TimeLabelToggleRedrawsNothing) {
  w->state().StepCounter = 7;
  w->LTimeDblClick();
  EXPECT_TRUE(w->TimeLabelLive);
  EXPECT_EQ(w->LTime->text(), "0");
  w->LTimeDblClick();
  EXPECT_FALSE(w->TimeLabelLive);
}

}  // namespace
}  // namespace pond::testing
