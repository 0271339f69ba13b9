// Start-up: the four rows of what the window shows, against a temporary configuration folder.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <sys/stat.h>

#include "structures/structures.h"
#include "ui/about_box.h"
#include "ui/string_grid.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

// Builds the main window over a prepared configuration folder and checks what start-up leaves in
// state, session, view and controls. Files are written first, because MakeWindow already runs the
// start-up sequence; scripted prompts collect error texts instead of opening boxes. The start file
// decides between the spiral, the easy square and a loaded taon file, and all these cases share
// the same closing checks on step counter, scale and step sizes. A failed load breaks the sequence
// off, so that test checks which parts were reached. Later tests cover the initial controls, the
// dialogs and the exit.
void ExpectCommonEnd(MainWindow& w) {
  EXPECT_EQ(w.state().StepCounter, 0);
  EXPECT_TRUE(w.session().RunStopped);
  EXPECT_EQ(w.state().TaonCount, 48);
  EXPECT_EQ(w.view().ViewScale, 120.0L);
  EXPECT_EQ(w.view().FigureKind, 1);
  EXPECT_EQ(w.view().MoveStep, 5.0L);
  EXPECT_EQ(w.view().ScaleStep, 3.0L);
  EXPECT_EQ(w.view().AngleStep, 0.01L);
  EXPECT_EQ(w.Go->text(), "Go");
}

using StartUp = UiTest;

// The first assertion proves that no start file exists yet, so the one found after MakeWindow must
// come from start-up itself. Its size of 0 shows that it is created without a name in it.
TEST_F(StartUp, MissingStartFileIsCreatedEmptyAndTheSpiralShows) {
  ASSERT_FALSE(QFile::exists(QString::fromStdString(env.StartFile())));
  auto w = MakeWindow();
  ASSERT_TRUE(env.prompts.errors.empty());
  QFile start(QString::fromStdString(env.StartFile()));
  ASSERT_TRUE(start.exists());
  EXPECT_EQ(start.size(), 0);
  EXPECT_EQ(w->startFile(), env.StartFile());
  EXPECT_TRUE(w->session().StructureMode);
  EXPECT_EQ(w->FName->text(), "File Name");
  EXPECT_EQ(w->session().CurrentFileName, SpiralTitle);
  EXPECT_FALSE(w->Go->isEnabled());
  EXPECT_EQ(w->EditDT->text(), "0");
  EXPECT_EQ(w->Comment->toPlainText(), "No Comment");
  // Cell takes the column first, then the row. The corner cell carries the annihilation flag; it
  // reads "=A= true" once a file with AnnihilationOn = 1 is loaded.
  EXPECT_EQ(w->DaonsTable->Cell(0, 0), "=A= false");
  // The spiral sits in the display points, not in the taons.
  EXPECT_NE(w->session().PointX[19], 0.0L);
  for (int k = 1; k <= 48; ++k) EXPECT_FALSE(w->state().Present(k));
  ExpectCommonEnd(*w);
}

// The start file exists here but names nothing, which must end like a missing one. CurrentFileName
// takes the spiral's title while LastFileName stays empty.
TEST_F(StartUp, EmptyFirstLineShowsTheSpiral) {
  env.WriteStart("");
  auto w = MakeWindow();
  EXPECT_TRUE(env.prompts.errors.empty());
  EXPECT_TRUE(w->session().StructureMode);
  EXPECT_EQ(w->FName->text(), "File Name");
  EXPECT_EQ(w->session().CurrentFileName, SpiralTitle);
  EXPECT_EQ(w->session().LastFileName, "");
  EXPECT_FALSE(w->Go->isEnabled());
  ExpectCommonEnd(*w);
}

// Both names go through the same checks, each with a window of its own that is destroyed at the
// end of the loop body. The label shows the square's title, but the current and last file names
// keep the remembered path.
TEST_F(StartUp, RememberedFileMissingOrNoRegularFileGivesTheEasySquare) {
  // A FIFO without a writer would hold an ordinary open for ever, before the window appears.
  ::mkfifo(env.Path("fifo.tnf").c_str(), 0666);
  for (const char* name : {"deleted.tnf", "fifo.tnf"}) {
    SCOPED_TRACE(name);
    const std::string gone = env.Path(name);
    env.WriteStart(gone);
    // This commentary matches the remembered name, so the later check for "No Comment" proves that
    // it is skipped when the taon file itself cannot be used.
    WriteCommentary(CommentaryFileName(gone), {"not to be loaded"});
    auto w = MakeWindow();
    EXPECT_TRUE(env.prompts.errors.empty());
    EXPECT_FALSE(w->session().StructureMode);
    EXPECT_EQ(w->FName->text(), EasySquareTitle);
    EXPECT_EQ(w->session().CurrentFileName, gone);
    EXPECT_EQ(w->session().LastFileName, gone);
    EXPECT_TRUE(w->Go->isEnabled());
    for (int k = 1; k <= 4; ++k) EXPECT_TRUE(w->state().Present(k)) << k;
    EXPECT_FALSE(w->state().Present(5));
    EXPECT_EQ(w->state().TimeStep, 0.0L);
    EXPECT_EQ(w->EditDT->text(), "0");
    EXPECT_EQ(w->Comment->toPlainText(), "No Comment");
    // The listing shows the square.
    EXPECT_FALSE(w->DaonsTable->Cell(1, 1).isEmpty());
    // Rows are numbered like the taons: row 5 is blank because the square fills taons 1 to 4.
    EXPECT_TRUE(w->DaonsTable->Cell(1, 5).isEmpty());
    ExpectCommonEnd(*w);
  }
}

TEST_F(StartUp, RememberedFileIsLoadedWithItsCommentary) {
  const std::string file = env.Path("orbit.tnf");
  WriteSystem(file, SampleSystem());
  WriteCommentary(env.Path("orbit.txt"), {"first line", "zweite Zeile \xc3\xa4"});
  env.WriteStart(file);
  auto w = MakeWindow();
  EXPECT_TRUE(env.prompts.errors.empty());
  const TaonSystem& s = w->state();
  EXPECT_FALSE(w->session().StructureMode);
  EXPECT_EQ(w->FName->text(), QString::fromStdString(file));
  EXPECT_EQ(w->session().CurrentFileName, file);
  EXPECT_TRUE(w->Go->isEnabled());
  EXPECT_EQ(s.TimeStep, 0.25L);
  EXPECT_EQ(s.AnnihilationOn, 1);
  EXPECT_EQ(s.AnnihilationDistance, 0.125L);
  EXPECT_TRUE(s.Present(5));
  // Loading also fills the Next arrays and the display points, so both hold file values before a
  // single step has run.
  EXPECT_EQ(s.NextX[5], 2.5L);
  EXPECT_EQ(w->session().PointY[2], -2.0L);
  EXPECT_EQ(w->EditDT->text(), NumberText(0.25L));
  EXPECT_EQ(w->Comment->toPlainText(), QString::fromUtf8("first line\nzweite Zeile \xc3\xa4"));
  EXPECT_TRUE(w->CommentChanged);  // the loaded text differs from "No Comment"
  EXPECT_EQ(w->DaonsTable->Cell(0, 0), "=A= true");
  // Column 3 lists x, so row 5 shows the same 2.5 that was found in NextX[5].
  EXPECT_EQ(w->DaonsTable->Cell(3, 5), NumberText(2.5L));
  ExpectCommonEnd(*w);
}

// With no plain.txt beside the taon file the default text stays, and CommentChanged stays false
// because nothing replaced it.
TEST_F(StartUp, RememberedFileWithoutCommentaryKeepsNoComment) {
  const std::string file = env.Path("plain.tnf");
  WriteSystem(file, SampleSystem());
  env.WriteStart(file);
  auto w = MakeWindow();
  EXPECT_EQ(w->Comment->toPlainText(), "No Comment");
  EXPECT_FALSE(w->CommentChanged);
  EXPECT_FALSE(w->session().StructureMode);
}

TEST_F(StartUp, ShortTaonFileIsReportedAndTheSequenceStops) {
  const std::string file = env.Path("short.tnf");
  {
    // The inner block destroys the QFile, which flushes and closes it, so the 9 bytes of "too
    // short" are on disk before the window reads them.
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("too short");
  }
  env.WriteStart(file);
  auto w = MakeWindow();
  ASSERT_EQ(env.prompts.errors.size(), 1u);
  EXPECT_EQ(env.prompts.errors[0], "Read beyond end of file\n" + file +
                                       ": 9 bytes of text; a taon file has 3912 bytes "
                                       "(ponderalis-tnf make turns taon text into one)");
  // The rest of the sequence did not run: no step sizes, no listing; but the run is stopped.
  EXPECT_TRUE(w->session().RunStopped);
  EXPECT_EQ(w->FName->text(), QString::fromStdString(file));
  EXPECT_TRUE(w->DaonsTable->Cell(0, 0).isEmpty());
  // The scale is already 120 although the step sizes are still 0, so it does not depend on the
  // part of the sequence that the error cut off.
  EXPECT_EQ(w->view().ViewScale, 120.0L);
  EXPECT_EQ(w->view().MoveStep, 0.0L);
  EXPECT_EQ(w->view().ScaleStep, 0.0L);
  EXPECT_EQ(w->view().AngleStep, 0.0L);

  // The first Go starts a run.
  EveryPass stop([&](int) {
    // Go both starts and stops a run. Testing RunStopped first keeps the hook from starting
    // another run when the current one has already been stopped.
    if (!w->session().RunStopped) w->Go->click();
  });
  // The run takes place inside this click, which returns once the hook has stopped it. That is why
  // the counter can be checked at once and must be exactly 1.
  w->Go->click();
  EXPECT_EQ(w->state().StepCounter, 1);
  EXPECT_EQ(w->Go->text(), "Go");
}

TEST_F(StartUp, WindowControlsStartAsLaidOut) {
  auto w = MakeWindow();
  EXPECT_EQ(w->windowTitle(), "Ponderalis");
  EXPECT_EQ(w->size(), QSize(604, 431));
  EXPECT_EQ(w->Pan->height(), 182);
  EXPECT_EQ(w->Panel1->width(), 243);
  EXPECT_TRUE(w->Blockade->isChecked());
  EXPECT_TRUE(w->StopCm->isChecked());
  EXPECT_TRUE(w->ShowList->isChecked());
  EXPECT_FALSE(w->Cool->isChecked());
  EXPECT_TRUE(w->PEGravons->isChecked());
  EXPECT_EQ(w->EditCalPart1->text(), "1");
  EXPECT_EQ(w->EditCalPart4->text(), "7");
  EXPECT_EQ(w->EditVectorCm->text(), "0");
  EXPECT_EQ(w->LTime->text(), "0");
  EXPECT_EQ(w->Null00->toolTip(), "Make null of velocity");
  EXPECT_EQ(w->Timer->interval(), 300);
  EXPECT_TRUE(w->Timer->isActive());
  EXPECT_EQ(w->TrackBar->value(), 5);
  // A QMenu is shown in a menu bar through its menuAction, so hiding the menu is a matter of that
  // action's visibility.
  EXPECT_FALSE(w->Manager1->menuAction()->isVisible());
  EXPECT_EQ(w->Left1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Left));
  EXPECT_EQ(w->Exit1->shortcut(), QKeySequence(Qt::ALT | Qt::Key_X));
  EXPECT_EQ(w->PolHelp->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F1));
  EXPECT_FALSE(w->ShowSpin->isChecked());
  EXPECT_FALSE(w->ShowNumbersOfPoints->isChecked());
  // The controls are read back as the values a step uses: the checked PEGravons gives Law::PE, and
  // the two check boxes give blockade and cool.
  const StepControls c = w->ReadStepControls();
  EXPECT_EQ(c.law, Law::PE);
  EXPECT_TRUE(c.blockade);
  EXPECT_FALSE(c.cool);
}

TEST_F(StartUp, AboutBoxIsModalAndClosesWithOk) {
  auto w = MakeWindow();
  AboutBox* box = w->AboutDialog;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), "About");
  EXPECT_EQ(box->size(), QSize(343, 222));
  EXPECT_EQ(box->OKButton->text(), "OK");
  EXPECT_TRUE(box->OKButton->isDefault());
  bool wasModal = false;
  // Triggering About1 does not return until the box is closed, so the check and the click must be
  // queued beforehand; the timer fires in the box's own event loop. The modal state is stored
  // there because the box is hidden again afterwards.
  QTimer::singleShot(0, box, [&] {
    wasModal = box->isVisible() && box->isModal();
    box->OKButton->click();
  });
  w->About1->trigger();
  EXPECT_TRUE(wasModal);
  EXPECT_FALSE(box->isVisible());
}

TEST_F(StartUp, MessageBoxesSayPonderalisAndDialogsKeepTheirOwnCaptions) {
  // A display name of the application's own would be appended by the window system to every
  // other window's caption ("About \u2014 Ponderalis").
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
  // Real message boxes replace the scripted prompts for this test. The object is declared before
  // its guard, so it outlives the guard at the end of the scope.
  QtPrompts qt;
  ScopedPrompts guard(qt);
  auto w = MakeWindow();
  QString title, text;
  QTimer::singleShot(0, w.get(), [&] {
    // The cast limits the handler to a message box. Accepting it is what lets the blocked trigger
    // below return.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      title = box->windowTitle();
      text = box->text();
      box->accept();
    }
  });
  // The file has to be removed after MakeWindow, since start-up would create a missing one again.
  QFile::remove(QString::fromStdString(env.StartFile()));
  w->Daons1->trigger();  // Taons with the start file gone
  EXPECT_EQ(title, "Ponderalis");
  EXPECT_EQ(text, "The start File not found.");
}

TEST_F(StartUp, ExitClosesTheWindow) {
  auto w = MakeWindow();
  w->show();
  ASSERT_TRUE(w->isVisible());
  w->Exit1->trigger();
  EXPECT_FALSE(w->isVisible());
}

}  // namespace
}  // namespace pond::testing
