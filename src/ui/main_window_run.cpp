// The run: Go and Stop, the loop, the time step field and the step-count label.
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "run/run_rules.h"
#include "ui/look.h"
#include "ui/main_window.h"
#include "ui/number_fields.h"
#include "ui/round_shape.h"
#include "ui/scene_canvas.h"

namespace pond {

namespace {
// A field rewritten with its own text would still repaint.
void SetTextIfChanged(QLineEdit* field, const QString& text) {
  if (field->text() != text) field->setText(text);
}
}  // namespace

void MainWindow::GoClick() {
  if (session_.RunStopped) {
    SetGoRunning(true);
    session_.RunStopped = false;
    SetImagesEnabled(false);
    Null00->setEnabled(false);
    Null00->setText("0");
    SetTextColour(Null00, Maroon);
    // Stop and Go again within one hand-over to the event queue: the loop still on the stack
    // carries on rather than a second loop starting inside it.
    if (RunInProgress()) return;
    Run(sys_.StepCounter);
  } else {
    SetGoRunning(false);
    session_.RunStopped = true;
    SetImagesEnabled(true);
    Null00->setEnabled(true);
  }
}

void MainWindow::Run(std::int32_t startCount) {
  struct Depth {
    int& d;
    explicit Depth(int& depth) : d(depth) { ++d; }
    ~Depth() { --d; }
  } depth(runDepth_);

  std::int32_t counter = startCount;
  bool drawn = true;
  QElapsedTimer sinceHandOver;
  sinceHandOver.start();
  try {
    do {
      drawn = LoopStep(counter, false);
      // A paced run hands over after its drawn steps and otherwise every few milliseconds: a
      // hand-over costs as much as 2 % of a dense system's step, and nobody sees it sooner.
      if (drawEvery_ == 1 || drawn || sinceHandOver.nsecsElapsed() >= pacedHandOverNs_) {
        ShowReadouts();
        QCoreApplication::processEvents();
        sinceHandOver.start();
      }
    } while (!session_.RunStopped);
  } catch (...) {
    // Whatever the pace, a run ends with its last step on the screen.
    ShowReadouts();
    if (!drawn) DrawStepFrame();
    throw;
  }
  ShowReadouts();
  if (!drawn) DrawStepFrame();
}

bool MainWindow::LoopStep(std::int32_t& counter, bool drawNow) {
  counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
  const StepControls controls = ReadStepControls();
  // A fault ends the run with the working values as it left them: the next Go steps on from
  // them.
  if (const auto fault = StepOfRun(sys_, controls, &stepThread_, AfterFault::AsLeft, &session_))
    throw *fault;
  stepReadout_ = {sys_.CmDistance, sys_.CmSpeed};
  readoutsDue_ = true;
  sys_.StepCounter = counter;
  readouts_.Record(sys_, controls.readout);
  // A paced run draws the row steps of an open-ended run; its last step when it ends.
  const bool draw = drawNow || RowStep(static_cast<std::uint32_t>(counter), drawEvery_);
  if (Trails->isChecked()) {
    // The frame on the screen stays until a later step's: it keeps the trails it was drawn with.
    if (!draw) Canvas->Settle();
    trails_.Append(sys_, session_);
  }
  emit StepMade(counter);
  if (!draw) return false;
  DrawStepFrame();
  return true;
}

// Nothing reads the fields between hand-overs, so the steps a paced run makes between two
// write them once; a later step's fault leaves those of the last whole step.
void MainWindow::ShowReadouts() {
  if (!readoutsDue_) return;
  readoutsDue_ = false;
  if (StopCm->isChecked()) {
    SetTextIfChanged(EditVectorCm, QStringLiteral("0"));
    SetTextIfChanged(EditSpeedCm, QStringLiteral("0"));
  } else {
    SetTextIfChanged(EditVectorCm, NumberText(stepReadout_.distance));
    SetTextIfChanged(EditSpeedCm, NumberText(stepReadout_.speed));
  }
  if (TimeLabelLive) LTime->setText(QString::number(sys_.StepCounter));
}

void MainWindow::DrawStepFrame() {
  DrawTaonScene();
  if (ShowList->isChecked()) FillListing();
}

// Leaving the field unchanged keeps the time step exactly (its text has only 15 digits).
void MainWindow::EditDTExit() { sys_.TimeStep = FieldNumber(EditDT->text(), sys_.TimeStep); }

void MainWindow::LTimeDblClick() { TimeLabelLive = !TimeLabelLive; }

}  // namespace pond
