// Frames read back from the canvas image, the paint handler on real exposes, and resize widths.
#include <QCheckBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <set>

#include "structures/structures.h"
#include "ui/scene_canvas.h"
#include "ui/string_grid.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

const QRgb Black = qRgb(0, 0, 0), Lime = qRgb(0, 255, 0), White = qRgb(255, 255, 255),
           Red = qRgb(255, 0, 0);


// How many pixels of colour c lie in the rectangle.
int CountIn(MainWindow& w, QRect r, QRgb c) {
  const QImage& img = w.canvas()->image();
  int n = 0;
  r = r.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if ((img.pixel(x, y) | 0xFF000000) == c) ++n;
  return n;
}

QRect TextBox(MainWindow& w, int x, int y, const QString& text) {
  QFont f = w.canvas()->font();
  f.setStyleStrategy(QFont::NoAntialias);
  QFontMetrics fm(f);
  return QRect(x, y, fm.horizontalAdvance(text), fm.height());
}

// Share of the interior points of the segment a-b drawn in colour c.
double ShareOnSegment(MainWindow& w, QPoint a, QPoint b, QRgb c) {
  int hits = 0, n = 0;
  for (int i = 2; i <= 8; ++i) {
    const double t = i / 10.0;
    const int x = static_cast<int>(std::lround(a.x() + (b.x() - a.x()) * t));
    const int y = static_cast<int>(std::lround(a.y() + (b.y() - a.y()) * t));
    // The rounded point may sit a pixel beside the drawn line.
    bool hit = false;
    for (int dy = -1; dy <= 1 && !hit; ++dy)
      for (int dx = -1; dx <= 1 && !hit; ++dx)
        hit = CountIn(w, QRect(x + dx, y + dy, 1, 1), c) == 1;
    hits += hit;
    ++n;
  }
  return double(hits) / n;
}

using Scene = UiTest;

TEST_F(Scene, SpiralFrameHasWhiteSpineRedEdgesAndNumbersAtThePoints) {
  auto w = MakeWindow();
  ASSERT_TRUE(w->session().StructureMode);
  w->FormPaint();
  const ViewState& v = w->view();
  auto at = [&](int k) { return QPoint(v.ScreenX[k], v.ScreenY[k]); };

  std::set<QRgb> colours;
  const QImage& img = w->canvas()->image();
  EXPECT_EQ(img.size(), QSize(w->OuterWidth(), w->PanTop()));
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) colours.insert(img.pixel(x, y) | 0xFF000000);
  EXPECT_EQ(colours, (std::set<QRgb>{Black, White, Red}));

  for (auto [a, b] : {std::pair{1, 2}, {2, 10}, {10, 16}})
    EXPECT_GE(ShareOnSegment(*w, at(a), at(b), White), 0.7) << a << "-" << b;
  for (auto [a, b] : {std::pair{2, 3}, {3, 1}, {19, 18}, {17, 14}, {7, 6}})
    EXPECT_GE(ShareOnSegment(*w, at(a), at(b), Red), 0.7) << a << "-" << b;

  // The figure is not turned by frames while no turn is pending.
  const Extended x19 = w->session().PointX[19];
  w->RedrawScene();
  EXPECT_EQ(w->session().PointX[19], x19);

  w->view().ShowNumbers = true;
  w->RedrawScene();
  for (int i = 1; i <= 19; ++i)
    EXPECT_GT(CountIn(*w, TextBox(*w, at(i).x(), at(i).y(), QString::number(i)), Lime), 0) << i;
}

TEST_F(Scene, OtherFigureKindsLeaveTheAreaBlack) {
  auto w = MakeWindow();
  w->view().FigureKind = 2;
  w->view().TurnTeta = 0.3L;
  const Extended y5 = w->session().PointY[5];
  w->DrawStructureScene();
  const QImage& img = w->canvas()->image();
  EXPECT_EQ(CountIn(*w, img.rect(), Black), img.width() * img.height());
  EXPECT_EQ(w->session().PointY[5], y5);
}

class TaonFrame : public UiTest {
 protected:
  void SetUp() override {
    w = MakeWindow();
    TaonSystem& s = w->state();
    SessionState& shown = w->session();
    shown.StructureMode = false;
    // Taon 1 at the origin, taon 2 one unit along x, taon 3 one unit along z (down on screen).
    const Extended pos[4][3] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    for (int k = 1; k <= 3; ++k) {
      s.TaonPresent[k] = 1;
      s.TaonA[k] = 1;
      shown.PointX[k] = pos[k][0];
      shown.PointY[k] = pos[k][1];
      shown.PointZ[k] = pos[k][2];
    }
    cx = w->view().ViewCentreX;
    cy = w->view().ViewCentreY;
  }
  std::unique_ptr<MainWindow> w;
  int cx = 0, cy = 0;
};

TEST_F(TaonFrame, DotsAtTheProjectedPositionsAndCmInTheCornerWithStopReset) {
  ASSERT_TRUE(w->StopCm->isChecked());
  w->DrawTaonScene();
  EXPECT_EQ(w->view().ScreenX[2], cx + 60);
  EXPECT_EQ(w->view().ScreenY[3], cy + 60);
  for (auto [x, y] : {std::pair{cx, cy}, {cx + 60, cy}, {cx, cy + 60}}) {
    EXPECT_EQ(CountIn(*w, QRect(x, y, 2, 2), Lime), 4) << x << "," << y;
    EXPECT_EQ(CountIn(*w, QRect(x - 1, y - 1, 4, 4), Lime), 4) << "a dot is 2 x 2";
  }
  EXPECT_EQ(CountIn(*w, QRect(0, 0, 2, 2), White), 4);
  EXPECT_EQ(w->view().CmScreenX, 0);
  const QRect cm = TextBox(*w, 2, 2, "Cm");
  EXPECT_GT(CountIn(*w, cm, White), 0);
  EXPECT_EQ(CountIn(*w, cm, White) + CountIn(*w, cm, Black), cm.width() * cm.height());
  // No numbers unless asked for.
  EXPECT_EQ(CountIn(*w, TextBox(*w, cx + 62, cy + 2, "2"), Lime), 0);
  // The area shows the frame as it is, however its paint is cut up: every row distinct.
  w->canvas()->grab();  // the window's first paint draws a frame of its own
  QImage& image = w->canvas()->image();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(y % 256, x % 256, 7));
  const QImage expected = image.copy();
  const QImage shown = w->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown, expected);
}

TEST_F(TaonFrame, NumbersTwoPixelsRightAndBelowAndCmAtTheWeightedCentre) {
  w->StopCm->setChecked(false);
  w->view().ShowNumbers = true;
  w->DrawTaonScene();
  // Weights A1 = A3 = 1, A5 = A7 = 0: the mark halfway between taons 1 and 3.
  EXPECT_EQ(w->view().CmScreenX, cx);
  EXPECT_EQ(w->view().CmScreenY, cy + 30);
  EXPECT_EQ(CountIn(*w, QRect(cx, cy + 30, 2, 2), White), 4);
  EXPECT_GT(CountIn(*w, TextBox(*w, cx + 2, cy + 32, "Cm"), White), 0);
  EXPECT_EQ(CountIn(*w, QRect(0, 0, 2, 2), White), 0);
  for (auto [k, x, y] : {std::tuple{1, cx, cy}, {2, cx + 60, cy}, {3, cx, cy + 60}}) {
    const QRect box = TextBox(*w, x + 2, y + 2, QString::number(k));
    EXPECT_GT(CountIn(*w, box, Lime), 0) << k;
    EXPECT_EQ(CountIn(*w, box, Lime) + CountIn(*w, box, Black) +
                  CountIn(*w, box.intersected(QRect(x, y, 2, 2)), White),
              box.width() * box.height()) << k;
  }
}

TEST_F(TaonFrame, AbsentTaonOneKeepsTheMarkAndEveryFrameStartsBlack) {
  w->StopCm->setChecked(false);
  w->DrawTaonScene();
  const int mx = w->view().CmScreenX, my = w->view().CmScreenY;
  w->state().TaonPresent[1] = 0;
  w->session().PointX[3] = -1;  // would move the mark if it were recomputed
  w->DrawTaonScene();
  EXPECT_EQ(w->view().CmScreenX, mx);
  EXPECT_EQ(w->view().CmScreenY, my);
  EXPECT_EQ(CountIn(*w, QRect(cx, cy, 2, 2), Lime), 0) << "the old dot of taon 1 is gone";
  EXPECT_GT(CountIn(*w, TextBox(*w, mx + 2, my + 2, "Cm"), White), 0);
}

TEST_F(TaonFrame, FarAwayTaonsAreNotDrawnAndDoNotFail) {
  w->session().PointX[2] = 1e30L;
  w->session().PointZ[3] = -1e4000L;
  w->view().ShowNumbers = true;
  w->DrawTaonScene();
  EXPECT_EQ(CountIn(*w, QRect(cx, cy, 2, 2), Lime), 4);
}

TEST_F(Scene, PaintHandlerRunsOnExposeNotOnOwnFrames) {
  const std::string file = env.Path("s.tnf");
  TaonSystem sys;
  sys.TaonPresent[1] = 1;
  sys.TaonA[1] = 1;
  WriteSystem(file, sys);
  env.WriteStart(file);
  auto w = MakeWindow();
  ASSERT_FALSE(w->session().StructureMode);
  w->session().CurrentFileName = "changed";
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  // The first paint sets the current name back to the remembered one.
  EXPECT_TRUE(WaitFor([&] { return w->session().CurrentFileName == file; }));
  w->session().CurrentFileName = "changed again";
  w->DrawTaonScene();
  w->FillListing();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(w->session().CurrentFileName, "changed again");
}

// A new frame reaches the screen without repainting the fields over the drawing area, unless
// its pixels under a field changed; the screen always holds what a whole repaint gives.
TEST_F(Scene, FieldsOverTheAreaRepaintOnlyWhenTheFrameUnderThemChanges) {
  auto w = MakeWindow();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  w->Go->setFocus();  // no text cursor blinking in a field
  QTest::qWait(50);
  SceneCanvas* canvas = w->canvas();
  PaintCount field, nextField;
  w->EditVectorCm->installEventFilter(&field);
  w->EditSpeedCm->installEventFilter(&nextField);
  const QRect under = w->EditVectorCm->geometry().translated(-canvas->pos());
  const QPoint away = under.bottomRight() + QPoint(40, 60);
  ASSERT_TRUE(canvas->rect().contains(away));
  const QRect area(canvas->mapTo(w.get(), QPoint(0, 0)), canvas->size());
  int nextPaints = 0;
  // Shows a frame with one lit pixel; gives how often the field was repainted for it.
  const auto frame = [&](QPoint lit, bool grabFirst = false) {
    QImage& image = canvas->NewFrame();
    image.fill(Qt::black);
    image.setPixel(lit, qRgb(0, 255, 0));
    const int before = field.paints, nextBefore = nextField.paints;
    canvas->Show();
    if (grabFirst) canvas->grab();  // a picture of the area, not the screen
    QTest::qWait(3 * ScreenRefreshMs);
    const int paints = field.paints - before;
    nextPaints = nextField.paints - nextBefore;
    const QImage screen = w->screen()->grabWindow(w->winId()).toImage();
    const QImage whole = w->grab().toImage();  // paints the field too
    EXPECT_EQ(screen.copy(area).convertToFormat(QImage::Format_RGB32),
              whole.copy(area).convertToFormat(QImage::Format_RGB32));
    return paints;
  };
  frame(away);
  EXPECT_EQ(frame(away + QPoint(3, 0)), 0) << "nothing changed under the field";
  EXPECT_GT(frame(under.topLeft() + QPoint(0, 1)), 0) << "a corner the field lets through";
  EXPECT_GT(frame(away, true), 0) << "the corner went dark again";
  // Under the next field only (neighbours share a column): that one repaints, this one not.
  const QRect next = w->EditSpeedCm->geometry().translated(-canvas->pos());
  EXPECT_EQ(frame(next.bottomLeft() + QPoint(2, 0)), 0) << "lit under the next field";
  EXPECT_GT(nextPaints, 0);
}

TEST_F(Scene, PaintInStructureModeTurnsAPendingSpinOnce) {
  auto w = MakeWindow();
  w->FormPaint();
  const auto still = w->session().PointZ;
  w->view().TurnTeta = 0.5L;
  w->FormPaint();
  const auto once = w->session().PointZ;
  EXPECT_NE(once, still);
  w->view().TurnTeta = 0;
  w->FormPaint();
  EXPECT_EQ(w->session().PointZ, once);
}

TEST_F(Scene, ResizeKeepsTheBottomPanelWidthsInStep) {
  auto w = MakeWindow();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  for (int width : {603, 605, 800, 700}) {
    w->resize(width, 500);
    ASSERT_TRUE(WaitFor([&] { return w->Pan->width() == width && w->Pan->y() == w->centralWidget()->height() - 182; }))
        << width;
    const int l = w->Panel1Left();
    EXPECT_EQ(l, width - 1 - 243);
    EXPECT_EQ(w->FName->width(), l - 2);
    EXPECT_EQ(w->PageControl->width(), l - 5);
    EXPECT_EQ(w->Comment->width(), l - 2);
    EXPECT_EQ(w->Comment->height(), w->PageControl->height() - 29);
    EXPECT_EQ(w->DaonsTable->width(), l - 7);
    EXPECT_EQ(w->DaonsTable->DefaultColWidth(), (l - 35) / 6);
    EXPECT_EQ(w->canvas()->image().size(), QSize(width, w->PanTop()));
  }
  // Odd widths: 301.5 and 302.5 both round to the even 302.
  w->resize(603, 500);
  ASSERT_TRUE(WaitFor([&] { return w->width() == 603; }));
  EXPECT_EQ(w->view().ViewCentreX, 302);
  w->resize(605, 500);
  ASSERT_TRUE(WaitFor([&] { return w->width() == 605; }));
  EXPECT_EQ(w->view().ViewCentreX, 302);
  EXPECT_EQ(w->view().ViewCentreY, RoundHalfEven(w->PanTop() / 2.0L));
}

}  // namespace
}  // namespace pond::testing
