// View controls: turning and zoom buttons, track bar, mouse drags, spin, numbers, panning and
// "Move to center", driven through the window's buttons, actions, keys and canvas.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "ui/scene_canvas.h"
#include "ui/string_grid.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

// The tests click, drag, press keys and fire timer ticks on a MainWindow, then check the view's
// angles, scale and shift, the turning increments, the figure's points and single canvas pixels.
// In taon mode a control changes the view angles and leaves the taons alone; in structure mode it
// turns the figure's own points through the increments TurnTeta, TurnPsi and TurnPhi, and the view
// angles stay at zero. Expected figures are computed by TurnedFigure on copies, so they must be
// taken before the action under test changes the window. To learn whether a frame was drawn, a
// test fills the canvas with the Marker colour and later looks whether it is still there.
const QRgb Black = qRgb(0, 0, 0), Lime = qRgb(0, 255, 0), Marker = qRgb(0, 0, 255);

// The alpha bits are forced on because the qRgb constants carry alpha 255 and the comparison
// covers all 32 bits.
QRgb PixelAt(MainWindow& w, int x, int y) { return w.canvas()->image().pixel(x, y) | 0xFF000000; }

// Paints the whole canvas in a colour no frame uses, to see whether a frame follows.
void Mark(MainWindow& w) { w.canvas()->image().fill(Marker); }
// One pixel is enough because a frame repaints the whole canvas. Without a call of Mark before the
// action the answer means nothing.
bool Redrawn(MainWindow& w) { return PixelAt(w, 300, 5) != Marker; }

struct FigurePoints {
  SlotArray<Extended> x, y, z;
};

FigurePoints Figure(MainWindow& w) {
  return {w.session().PointX, w.session().PointY, w.session().PointZ};
}

// The figure after `frames` structure frames with the given increments, computed by the engine
// on a copy of the window's state.
FigurePoints TurnedFigure(MainWindow& w, Extended teta, Extended psi, Extended phi, int frames) {
  DisplayPoints sys = w.session();
  ViewState view = w.view();
  view.TurnTeta = teta;
  view.TurnPsi = psi;
  view.TurnPhi = phi;
  for (int i = 0; i < frames; ++i) {
    // The turn matrix is built from the increments and then applied, in this order for each frame.
    // The points keep the result, so two frames turn the figure twice.
    BuildTurnMatrix(view);
    TurnAndProjectFigure(sys, view, 19);
  }
  return {sys.PointX, sys.PointY, sys.PointZ};
}

// Exact comparison is intended: both sides went through the same engine functions with the same
// increments, so even the rounding agrees. Slots count from 1, and 19 is the number of points
// TurnedFigure turns.
bool SameFigure(const FigurePoints& a, const FigurePoints& b) {
  for (int i = 1; i <= 19; ++i)
    if (a.x[i] != b.x[i] || a.y[i] != b.y[i] || a.z[i] != b.z[i]) return false;
  return true;
}

// Zero increments mean that the next frame turns nothing: the action either never used them or
// cleared them after its own frame.
void ExpectNoTurn(MainWindow& w) {
  EXPECT_EQ(w.view().TurnTeta, 0.0L);
  EXPECT_EQ(w.view().TurnPsi, 0.0L);
  EXPECT_EQ(w.view().TurnPhi, 0.0L);
}

class ViewControls : public UiTest {
 protected:
  // Taon 1 one unit right of the centre, taon 3 one unit below it.
  std::unique_ptr<MainWindow> TaonWindow() {
    TaonSystem sys;
    sys.TaonPresent[1] = sys.TaonPresent[3] = 1;
    sys.TaonA[1] = sys.TaonA[3] = 1;
    sys.TaonB[1] = sys.TaonB[3] = 1;
    sys.TaonX[1] = 1;
    sys.TaonZ[3] = 1;
    const std::string file = env.Path("pair.tnf");
    WriteSystem(file, sys);
    // The start file names the taon file, and both have to be written before the window is made.
    env.WriteStart(file);
    return Quiet(MakeWindow());
  }
  std::unique_ptr<MainWindow> SpiralWindow() { return Quiet(MakeWindow()); }

  // Ticks come only when a test calls TimerTimer.
  static std::unique_ptr<MainWindow> Quiet(std::unique_ptr<MainWindow> w) {
    w->Timer->stop();
    return w;
  }

  // There is no move event between press and release, so only the distance between the two points
  // counts.
  static void Drag(MainWindow& w, Qt::MouseButton button, QPoint from, QPoint to) {
    QTest::mousePress(w.canvas(), button, {}, from);
    QTest::mouseRelease(w.canvas(), button, {}, to);
  }
};

// Ties a button to the one view angle it changes and the direction of its step. Pointers to
// members are used because every case gets a new window.
struct TurnCase {
  const char* name;
  QToolButton* MainWindow::*button;
  Extended ViewState::*angle;
  int sign;
};

// The signs do not follow the names: the plain Teta and Psi buttons lower their angle, while the
// plain Phi button raises it.
const TurnCase TurnCases[] = {
    {"DaoTeta", &MainWindow::DaoTeta, &ViewState::ViewTeta, -1},
    {"DaoTeta1", &MainWindow::DaoTeta1, &ViewState::ViewTeta, +1},
    {"DaoPsi", &MainWindow::DaoPsi, &ViewState::ViewPsi, -1},
    {"DaoPsi1", &MainWindow::DaoPsi1, &ViewState::ViewPsi, +1},
    {"DaoPhi", &MainWindow::DaoPhi, &ViewState::ViewPhi, +1},
    {"DaoPhi1", &MainWindow::DaoPhi1, &ViewState::ViewPhi, -1},
};

Extended ViewState::*const Angles[] = {&ViewState::ViewTeta, &ViewState::ViewPsi,
                                       &ViewState::ViewPhi};

TEST_F(ViewControls, TurningButtonsTurnTheirAngleOnceInTaonMode) {
  for (const TurnCase& c : TurnCases) {
    SCOPED_TRACE(c.name);
    auto w = TaonWindow();
    w->TrackBar->setValue(7);  // AngleStep 0.1
    Mark(*w);
    (w.get()->*c.button)->click();
    // Looks at all three angles, so a button that also moved a foreign one would fail. The angles
    // start at 0, so one step gives exactly plus or minus 0.1.
    for (auto angle : Angles)
      EXPECT_EQ(w->view().*angle, angle == c.angle ? c.sign * 0.1L : 0.0L);
    ExpectNoTurn(*w);
    // The frame shows the new view.
    ASSERT_TRUE(Redrawn(*w));
    // The engine projects the taons with a copy of the new view to find where they belong; lime
    // pixels there prove that the frame was painted with that view and not with the one before.
    ViewState expected = w->view();
    BuildViewMatrix(expected);
    ProjectTaons(w->state(), w->session(), expected);
    EXPECT_EQ(PixelAt(*w, expected.ScreenX[1], expected.ScreenY[1]), Lime);
    EXPECT_EQ(PixelAt(*w, expected.ScreenX[3], expected.ScreenY[3]), Lime);
    EXPECT_TRUE(env.prompts.errors.empty());
  }
}

TEST_F(ViewControls, DaoTetaLowersViewTetaByExactlyOneStepAndDrawsTheTurnedPicture) {
  auto w = TaonWindow();
  const int cx = w->view().ViewCentreX, cy = w->view().ViewCentreY;
  w->RedrawScene();
  ASSERT_EQ(PixelAt(*w, cx, cy + 60), Lime);  // taon 3, one unit below the centre
  w->TrackBar->setValue(10);                  // AngleStep 2.0: a turn large enough to see
  w->DaoTeta->click();
  EXPECT_EQ(w->view().ViewTeta, -2.0L);
  ExpectNoTurn(*w);
  EXPECT_EQ(PixelAt(*w, cx, cy + 60), Black);
  // cos(-2.0) is about -0.416, and times 60 pixels that is about -25: taon 3 moves from 60 pixels
  // below the centre to 25 above it, with x unchanged.
  const int y3 = RoundHalfEven(cy + cosl(-2.0L) * 60);
  EXPECT_EQ(PixelAt(*w, cx, y3), Lime);
}

TEST_F(ViewControls, TurningButtonsTurnTheFigureOnceInStructureMode) {
  for (const TurnCase& c : TurnCases) {
    SCOPED_TRACE(c.name);
    auto w = SpiralWindow();
    const Extended step = c.sign * w->view().AngleStep;
    // Taken before the click, because the click turns the window's own figure. Only the angle of
    // this button gets a step; the other two increments are 0.
    const FigurePoints expected =
        TurnedFigure(*w, c.angle == &ViewState::ViewTeta ? step : 0,
                     c.angle == &ViewState::ViewPsi ? step : 0,
                     c.angle == &ViewState::ViewPhi ? step : 0, 1);
    (w.get()->*c.button)->click();
    EXPECT_TRUE(SameFigure(Figure(*w), expected));
    ExpectNoTurn(*w);
    for (auto angle : Angles) EXPECT_EQ(w->view().*angle, 0.0L);
  }
}

// One press of a zoom button: the scale before it, the direction, and the scale expected after it.
struct ZoomCase {
  int bar;  // -1: the start values, bar untouched
  Extended scale;
  bool in;
  Extended expected;
};

TEST_F(ViewControls, ZoomButtonsStepTheScale) {
  // Zooming in adds three ScaleSteps: 120 + 3 * 3 = 129 with the start step 3, and 4 + 3 * 0.5 =
  // 5.5 with the bar at 0. Zooming out takes three off while the scale is large enough, so 27
  // gives 18, but 26 is divided by 3 instead. Where that division would fall below 8, as from 8 or
  // 4, the result is 8; the subtraction has no such floor, so 9 gives 6.
  const ZoomCase cases[] = {
      {-1, 120, true, 129},  {-1, 120, false, 111}, {-1, 27, false, 18},
      {-1, 26, false, 26.0L / 3}, {1, 8, false, 8},  {1, 9, false, 6},
      {0, 4, false, 8},      {0, 4, true, 5.5L},    {10, 100, true, 250},
  };
  auto w = SpiralWindow();
  for (const ZoomCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "bar " << c.bar << " scale " << double(c.scale));
    if (c.bar >= 0) w->TrackBar->setValue(c.bar);
    w->view().ViewScale = c.scale;
    Mark(*w);
    (c.in ? w->DaoForvard : w->DaoBack)->click();
    EXPECT_EQ(w->view().ViewScale, c.expected);
    EXPECT_TRUE(Redrawn(*w));
    // Back to the start values for the next case. The bar alone would not do it: its row for 5 has
    // a ScaleStep of 7, while the window starts with 3, so the step is set by hand after the bar.
    w->TrackBar->setValue(5);
    w->view().ScaleStep = 3.0L;
  }
}

TEST_F(ViewControls, TrackBarSetsStepsWithoutRedrawOrZoom) {
  auto w = TaonWindow();
  EXPECT_EQ(w->TrackBar->value(), 5);
  EXPECT_EQ(w->view().AngleStep, 0.01L);
  EXPECT_EQ(w->view().ScaleStep, 3.0L);
  Mark(*w);
  // The bar has to leave 5 first: a slider set to the value it already has reports no change, and
  // the row for 5 would not be read.
  w->TrackBar->setValue(8);
  EXPECT_EQ(w->view().AngleStep, 0.5L);
  EXPECT_EQ(w->view().ScaleStep, 20.0L);
  w->TrackBar->setValue(5);  // its own row now: 7, not the start value 3
  EXPECT_EQ(w->view().AngleStep, 0.01L);
  EXPECT_EQ(w->view().ScaleStep, 7.0L);
  EXPECT_EQ(w->view().ViewScale, 120.0L);
  EXPECT_FALSE(Redrawn(*w));
  // Later steps use the new size.
  w->DaoForvard->click();
  // Three steps of 7 on top of 120 make 141.
  EXPECT_EQ(w->view().ViewScale, 141.0L);
}

TEST_F(ViewControls, RightDragDownZoomsThroughZeroAndMirrorsThePicture) {
  auto w = TaonWindow();
  const int cx = w->view().ViewCentreX, cy = w->view().ViewCentreY;
  w->RedrawScene();
  ASSERT_EQ(PixelAt(*w, cx + 60, cy), Lime);
  ASSERT_EQ(PixelAt(*w, cx, cy + 60), Lime);
  Drag(*w, Qt::RightButton, {200, 40}, {200, 90});
  // Each pixel downwards takes one ScaleStep of 3 off the scale: 120 - 50 * 3 = -30. Nothing stops
  // it at zero, and a negative scale mirrors the picture.
  EXPECT_EQ(w->view().ViewScale, -30.0L);
  EXPECT_EQ(w->view().ViewPsi, 0.0L);
  ExpectNoTurn(*w);
  // Right of the centre is now left of it, below is now above.
  EXPECT_EQ(PixelAt(*w, cx + 60, cy), Black);
  EXPECT_EQ(PixelAt(*w, cx, cy + 60), Black);
  // One unit is half the scale in pixels: 60 at scale 120, and 15 on the opposite side at scale
  // -30.
  EXPECT_EQ(PixelAt(*w, cx - 15, cy), Lime);
  EXPECT_EQ(PixelAt(*w, cx, cy - 15), Lime);
}

TEST_F(ViewControls, RightDragSidewaysTurnsPsi) {
  auto w = TaonWindow();
  Drag(*w, Qt::RightButton, {100, 50}, {130, 50});
  // Moving right lowers Psi by one AngleStep per pixel. The scale stays as it was because the drag
  // has no vertical part.
  EXPECT_EQ(w->view().ViewPsi, -30 * 0.01L);
  EXPECT_EQ(w->view().ViewScale, 120.0L);
  EXPECT_EQ(w->view().ViewPhi, 0.0L);
  ExpectNoTurn(*w);
}

TEST_F(ViewControls, LeftOrMiddleDragTurnsPhiAndTetaAtRelease) {
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton}) {
    SCOPED_TRACE(button);
    auto w = TaonWindow();
    Mark(*w);
    QTest::mousePress(w->canvas(), button, {}, {100, 60});
    EXPECT_FALSE(Redrawn(*w));  // nothing happens before the release
    EXPECT_EQ(w->view().ViewPhi, 0.0L);
    QTest::mouseRelease(w->canvas(), button, {}, {200, 60});
    EXPECT_EQ(w->view().ViewPhi, -(100 * 0.01L));
    // 0.01 has no exact binary form, so the plain value -1 is checked with a tolerance, and the
    // line above repeats the product to compare exactly.
    EXPECT_NEAR(double(w->view().ViewPhi), -1.0, 1e-15);
    EXPECT_EQ(w->view().ViewTeta, 0.0L);
    EXPECT_TRUE(Redrawn(*w));
    ExpectNoTurn(*w);
    // Downwards turns Teta up, as DaoTeta1 does.
    Drag(*w, button, {10, 10}, {10, 13});
    EXPECT_EQ(w->view().ViewTeta, 3 * 0.01L);
    // A release where the press was changes nothing.
    Drag(*w, button, {40, 40}, {40, 40});
    EXPECT_EQ(w->view().ViewTeta, 3 * 0.01L);
    EXPECT_EQ(w->view().ViewPhi, -(100 * 0.01L));
  }
}

TEST_F(ViewControls, StructureDragWithoutShowSpinTurnsTheFigureOnce) {
  auto w = SpiralWindow();
  ASSERT_FALSE(w->ShowSpin->isChecked());
  // 5 pixels down give Teta +0.05 and 20 pixels to the right give Phi -0.20, both applied in a
  // single frame.
  const FigurePoints once = TurnedFigure(*w, 5 * 0.01L, 0, -(20 * 0.01L), 1);
  Drag(*w, Qt::LeftButton, {100, 100}, {120, 105});
  EXPECT_TRUE(SameFigure(Figure(*w), once));
  ExpectNoTurn(*w);
  w->ShowSpin->trigger();  // switching the spin on later does not revive the drag
  w->TimerTimer();
  w->MoveToCenterClick();
  EXPECT_TRUE(SameFigure(Figure(*w), once));
}

TEST_F(ViewControls, StructureDragWithShowSpinKeepsTurningUntilDaoStop) {
  auto w = SpiralWindow();
  w->ShowSpin->trigger();
  ASSERT_TRUE(w->view().SpinOn);
  ASSERT_TRUE(w->ShowSpin->isChecked());
  // The left drag moves by (10, 4), which sets Phi and Teta; the right drag moves by (3, 0), which
  // sets Psi. With the spin on, the increments stay after the release and the second drag keeps
  // those of the first.
  const Extended teta = 4 * 0.01L, phi = -(10 * 0.01L), psi = -(3 * 0.01L);
  Drag(*w, Qt::LeftButton, {100, 100}, {110, 104});
  Drag(*w, Qt::RightButton, {50, 50}, {53, 50});
  // The second drag's frame already turns by both drags' increments.
  EXPECT_EQ(w->view().TurnTeta, teta);
  EXPECT_EQ(w->view().TurnPhi, phi);
  EXPECT_EQ(w->view().TurnPsi, psi);
  for (int tick = 1; tick <= 3; ++tick) {
    // Computed anew from the current figure before each tick, so every tick must turn it by
    // exactly one frame.
    const FigurePoints next = TurnedFigure(*w, teta, psi, phi, 1);
    w->TimerTimer();
    EXPECT_TRUE(SameFigure(Figure(*w), next)) << "tick " << tick;
  }

  // Held: the spin waits while ShowSpin is off, and goes on when it is on again.
  w->ShowSpin->trigger();
  EXPECT_FALSE(w->ShowSpin->isChecked());
  const FigurePoints held = Figure(*w);
  w->TimerTimer();
  EXPECT_TRUE(SameFigure(Figure(*w), held));
  const FigurePoints resumed = TurnedFigure(*w, teta, psi, phi, 1);
  w->ShowSpin->trigger();
  w->TimerTimer();
  EXPECT_TRUE(SameFigure(Figure(*w), resumed));

  // ShowSpin is still on here, so the figure stands still because its increments are cleared and
  // not because the ticks are ignored.
  w->DaoStop->click();
  ExpectNoTurn(*w);
  const FigurePoints stopped = Figure(*w);
  w->TimerTimer();
  w->TimerTimer();
  EXPECT_TRUE(SameFigure(Figure(*w), stopped));
}

TEST_F(ViewControls, TheRealTimerSpinsTheFigure) {
  // Made without Quiet, so the window's timer keeps running and WaitFor lets its ticks through.
  auto w = MakeWindow();
  ASSERT_TRUE(w->Timer->isActive());
  w->ShowSpin->trigger();
  Drag(*w, Qt::LeftButton, {100, 100}, {100, 110});
  // Taken after the release, whose own frame has already turned the figure; a later change can
  // only come from a tick.
  const FigurePoints after = Figure(*w);
  EXPECT_TRUE(WaitFor([&] { return !SameFigure(Figure(*w), after); }, 2000));
}

TEST_F(ViewControls, TurningButtonDuringASpinAppliesOneFrameThenStopsItsAxis) {
  auto w = SpiralWindow();
  w->ShowSpin->trigger();
  Drag(*w, Qt::LeftButton, {100, 100}, {107, 102});  // Teta 0.02, Phi -0.07
  const Extended teta = 2 * 0.01L, phi = -(7 * 0.01L);
  // The button adds its step to the running increment, so this one frame turns Teta by 0.02 + 0.01
  // = 0.03 together with Phi by -0.07. Afterwards Teta is cleared and only Phi goes on.
  const FigurePoints expected = TurnedFigure(*w, teta + 0.01L, 0, phi, 1);
  w->DaoTeta1->click();
  EXPECT_TRUE(SameFigure(Figure(*w), expected));
  EXPECT_EQ(w->view().TurnTeta, 0.0L);
  EXPECT_EQ(w->view().TurnPhi, phi);  // the spin goes on about the other axis
  const FigurePoints next = TurnedFigure(*w, 0, 0, phi, 1);
  w->TimerTimer();
  EXPECT_TRUE(SameFigure(Figure(*w), next));
}

TEST_F(ViewControls, LeftoverIncrementsAreFoldedIntoTaonViewByTheirOwnControls) {
  auto w = SpiralWindow();
  w->ShowSpin->trigger();
  Drag(*w, Qt::LeftButton, {100, 100}, {102, 103});  // Teta 0.03, Phi -0.02
  w->session().StructureMode = false;                  // as the "Taons" command leaves it
  w->DaoPhi->click();
  // The leftover Phi of -0.02 goes into the view angle along with the button's own step of +0.01,
  // which makes -0.01.
  EXPECT_EQ(w->view().ViewPhi, -(2 * 0.01L) + 0.01L);
  EXPECT_EQ(w->view().TurnPhi, 0.0L);
  EXPECT_EQ(w->view().TurnTeta, 3 * 0.01L);  // untouched by a Phi button
  // A release folds its own group's increments and clears them all.
  Drag(*w, Qt::RightButton, {5, 5}, {5, 5});
  // The leftover Teta of 0.03 belongs to the left drag; the right button's release drops it, so
  // ViewTeta stays 0.
  EXPECT_EQ(w->view().ViewTeta, 0.0L);
  ExpectNoTurn(*w);
}

TEST_F(ViewControls, MoveToCenterRestoresScaleAndShiftButKeepsTheOrientation) {
  auto w = TaonWindow();
  w->DaoPsi->click();
  w->DaoForvard->click();
  w->Right1->trigger();
  w->Down1->trigger();
  const ViewState before = w->view();
  // Makes sure there is a shift to reset; otherwise the checks for zero below would pass without
  // proving anything.
  ASSERT_NE(before.ShiftX, 0.0L);
  w->MoveToCenter->trigger();
  EXPECT_EQ(w->view().ViewScale, 120.0L);
  EXPECT_EQ(w->view().ShiftX, 0.0L);
  EXPECT_EQ(w->view().ShiftY, 0.0L);
  EXPECT_EQ(w->view().ViewPsi, before.ViewPsi);
  EXPECT_EQ(w->view().ViewPsi, -0.01L);

  auto s = SpiralWindow();
  s->DaoBack->click();
  const FigurePoints figure = Figure(*s);
  s->MoveToCenter->trigger();
  EXPECT_TRUE(SameFigure(Figure(*s), figure));
}

TEST_F(ViewControls, PanningMovesThePictureByFivePixels) {
  auto w = TaonWindow();
  const int cx = w->view().ViewCentreX, cy = w->view().ViewCentreY;
  struct {
    QAction* MainWindow::*action;
    int dx, dy;
  } const pans[] = {{&MainWindow::Left1, -5, 0},
                    {&MainWindow::Right1, 5, 0},
                    {&MainWindow::Up1, 0, -5},
                    {&MainWindow::Down1, 0, 5}};
  for (const auto& p : pans) {
    (w.get()->*p.action)->trigger();
    EXPECT_EQ(w->view().ShiftX, p.dx);
    EXPECT_EQ(w->view().ShiftY, p.dy);
    // Taon 1 sits 60 pixels right of the centre before the pan, so it must be found there plus the
    // shift.
    EXPECT_EQ(PixelAt(*w, cx + 60 + p.dx, cy + p.dy), Lime);
    // Takes the shift back to 0, so each direction is measured from the centre.
    w->MoveToCenterClick();
  }
}

TEST_F(ViewControls, CtrlArrowsPanAlthoughTheManagerMenuIsHidden) {
  auto w = TaonWindow();
  w->show();
  QApplication::setActiveWindow(w.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  // With the menu hidden, only the shortcuts of its actions can cause the panning below.
  ASSERT_FALSE(w->Manager1->menuAction()->isVisible());
  // From whatever has the focus, an edit field and the memo included: the menu comes first.
  const QList<QWidget*> focuses = {nullptr,   w->EditDT,     w->FName,  w->EditCalPart1,
                                   w->Comment, w->DaonsTable, w->TrackBar};
  for (QWidget* focus : focuses) {
    if (focus) {
      // Comment is on the second page and the others are reachable with the first. The page has to
      // be in front before its widget can take the focus.
      w->PageControl->setCurrentIndex(focus == w->Comment ? 1 : 0);
      focus->setFocus();
      ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == focus; }));
    }
    // Keys are sent to the widget that has the focus, as real ones would be, or to the window when
    // there is none.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w.get();
    SCOPED_TRACE(target->metaObject()->className());
    const QString editText = w->EditDT->text();
    QTest::keyClick(target, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(w->view().ShiftX, -5.0L);
    // Two presses from -5 end at +5, so the check shows a move to the right and not merely a
    // return to 0.
    QTest::keyClick(target, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(w->view().ShiftX, 5.0L);
    QTest::keyClick(target, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(w->view().ShiftY, -5.0L);
    QTest::keyClick(target, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(w->view().ShiftY, 5.0L);
    EXPECT_EQ(w->EditDT->text(), editText);
    w->MoveToCenterClick();
  }
  EXPECT_TRUE(env.prompts.errors.empty());
}

TEST_F(ViewControls, ShowSpinAndNumbersToggleWithTheirCheckMarks) {
  auto w = SpiralWindow();
  const FigurePoints figure = Figure(*w);
  Mark(*w);
  w->ShowSpin->trigger();
  EXPECT_TRUE(w->view().SpinOn);
  EXPECT_TRUE(w->ShowSpin->isChecked());
  EXPECT_FALSE(Redrawn(*w));  // switching the spin draws nothing
  w->ShowSpinClick();         // called directly, the mark follows as well
  EXPECT_FALSE(w->view().SpinOn);
  EXPECT_FALSE(w->ShowSpin->isChecked());

  w->ShowNumbersOfPoints->trigger();
  EXPECT_TRUE(w->view().ShowNumbers);
  EXPECT_TRUE(w->ShowNumbersOfPoints->isChecked());
  EXPECT_TRUE(Redrawn(*w));
  // Searches the block 8 pixels wide and 12 high, right of and below the projected point, where
  // its number is drawn. The point's own pixel is inside the block, but it is not lime here, as
  // the last check shows once the numbers are off.
  auto limeNear = [&](int k) {
    const int x = w->view().ScreenX[k], y = w->view().ScreenY[k];
    for (int dy = 0; dy < 12; ++dy)
      for (int dx = 0; dx < 8; ++dx)
        if (PixelAt(*w, x + dx, y + dy) == Lime) return true;
    return false;
  };
  EXPECT_TRUE(limeNear(19));
  w->ShowNumbersOfPoints->trigger();
  EXPECT_FALSE(w->view().ShowNumbers);
  EXPECT_FALSE(w->ShowNumbersOfPoints->isChecked());
  EXPECT_FALSE(limeNear(19));
  // The frames drawn by the toggles had zero increments, so they must leave the points exactly as
  // they were.
  EXPECT_TRUE(SameFigure(Figure(*w), figure));
}

TEST_F(ViewControls, TimerTickRedrawsOnlyWhileSpinIsOn) {
  auto w = TaonWindow();
  Mark(*w);
  w->TimerTimer();
  EXPECT_FALSE(Redrawn(*w));
  // Switching the spin on draws nothing itself, so the frame seen below comes from the tick, even
  // with no increments set.
  w->ShowSpin->trigger();
  w->TimerTimer();
  EXPECT_TRUE(Redrawn(*w));
}

TEST_F(ViewControls, ButtonsSitInTheirPlacesWithArrowCaptions) {
  auto w = SpiralWindow();
  struct {
    QToolButton* MainWindow::*button;
    QRect place;
    QString caption;
  } const buttons[] = {
      {&MainWindow::DaoTeta, {60, 107, 23, 22}, QString(QChar(0x21E7))},
      {&MainWindow::DaoTeta1, {60, 155, 23, 22}, QString(QChar(0x21E9))},
      {&MainWindow::DaoPhi, {36, 131, 23, 22}, QString(QChar(0x21E6))},
      {&MainWindow::DaoPhi1, {84, 131, 23, 22}, QString(QChar(0x21E8))},
      {&MainWindow::DaoPsi, {84, 107, 23, 22}, QString(QChar(0x2B00))},
      {&MainWindow::DaoPsi1, {84, 155, 23, 22}, QString(QChar(0x2B03))},
      {&MainWindow::DaoStop, {60, 131, 23, 22}, QString()},
      {&MainWindow::DaoBack, {12, 107, 37, 22}, QString(QChar(0x2B08))},
      {&MainWindow::DaoForvard, {12, 155, 37, 22}, QString(QChar(0x2B0B))},
  };
  for (const auto& b : buttons) {
    QToolButton* button = w.get()->*b.button;
    SCOPED_TRACE(button->text().toStdString());
    // The geometry is relative to the parent, so the places below mean something only if that is
    // Panel1.
    EXPECT_EQ(button->parentWidget(), w->Panel1);
    EXPECT_EQ(button->geometry(), b.place);
    EXPECT_EQ(button->text(), b.caption);
    if (!b.caption.isEmpty()) {
      // The font must contain the arrow itself, or the button would show a substitute glyph or an
      // empty box.
      EXPECT_TRUE(QFontMetrics(button->font()).inFont(b.caption[0]));
    }
  }
  EXPECT_EQ(w->TrackBar->parentWidget(), w->Panel1);
  EXPECT_EQ(w->TrackBar->geometry(), QRect(114, 89, 119, 33));
  EXPECT_EQ(w->TrackBar->toolTip(), "Amplitude");
}

}  // namespace
}  // namespace pond::testing
