// The listing: headings, values in the general format, absent rows, the double-click.
#include <QHeaderView>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include "ui/string_grid.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

class Listing : public UiTest {
 protected:
  void SetUp() override {
    w = MakeWindow();
    TaonSystem& s = w->state();
    s.TaonPresent[2] = 1;
    s.TaonA[2] = 0.01L;
    s.TaonB[2] = 0.00001L;
    s.TaonX[2] = 1e15L;
    s.TaonY[2] = 999999999999999.0L;
    s.TaonZ[2] = -123.25L;
    s.TaonV[2] = 2.5e20L;
    s.TaonU[2] = 0;
    s.TaonW[2] = -0.0001L;
    s.TaonA[3] = 7;  // absent: its numbers stay unlisted
    s.TaonX[3] = 8;
  }
  QString Row(int k) {
    QStringList cells;
    for (int c = 0; c <= 5; ++c) cells << w->DaonsTable->Cell(c, k);
    return cells.join('|');
  }
  std::unique_ptr<MainWindow> w;
};

TEST_F(Listing, PositionsAndVelocitiesWithHeadingsAndEmptyAbsentRows) {
  w->FillListing();
  EXPECT_EQ(Row(0), "=A= false|A|B|X|Y|Z");
  EXPECT_EQ(Row(2), "2|0.01|1E-5|1E15|999999999999999|-123.25");
  EXPECT_EQ(Row(3), "3|||||");
  EXPECT_EQ(Row(48), "48|||||");
  EXPECT_EQ(w->DaonsTable->CornerText(), "=A= false");

  w->state().AnnihilationOn = 1;
  QTest::mouseDClick(w->DaonsTable->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(w->session().ListVelocities);
  EXPECT_EQ(Row(0), "=A= true|A|B|u(x)|u(y)|u(z)");
  EXPECT_EQ(Row(2), "2|0.01|1E-5|2.5E20|0|-0.0001");
  EXPECT_EQ(Row(3), "3|||||");
  // Shown at the next screen refresh at the latest.
  EXPECT_TRUE(WaitFor([&] { return w->DaonsTable->CornerText() == "=A= true"; }, 500));

  w->DaonsTableDblClick();
  EXPECT_FALSE(w->session().ListVelocities);
  EXPECT_EQ(Row(0), "=A= true|A|B|X|Y|Z");
}

TEST_F(Listing, DoubleClickOnTheHeadingsSwitchesToo) {
  w->resize(604, 431);
  StringGrid* grid = w->DaonsTable;
  struct Place {
    QWidget* widget;
    QPoint at;
  };
  const Place places[] = {
      {grid->horizontalHeader()->viewport(), QPoint(70, 5)},  // heading "X"
      {grid->verticalHeader()->viewport(), QPoint(5, 30)},    // row number 2
      {grid->horizontalHeader()->viewport(), QPoint(2, 5)},   // heading "A"
      {grid->verticalHeader()->viewport(), QPoint(5, 5)},     // row number 1
  };
  bool velocities = false;
  for (const Place& p : places) {
    QTest::mouseDClick(p.widget, Qt::LeftButton, {}, p.at);
    velocities = !velocities;
    EXPECT_EQ(w->session().ListVelocities, velocities) << p.at.x() << "," << p.at.y();
  }
  // The corner cell "=A= ..." as well.
  const QPoint corner(3, 3);
  QWidget* cornerWidget = grid->childAt(corner);
  ASSERT_NE(cornerWidget, nullptr);
  QTest::mouseDClick(cornerWidget, Qt::LeftButton, {}, cornerWidget->mapFrom(grid, corner));
  EXPECT_TRUE(w->session().ListVelocities);
  EXPECT_EQ(Row(0), "=A= false|A|B|u(x)|u(y)|u(z)");
}

TEST_F(Listing, ShowsTheStateAsListedNotAsItIsLater) {
  w->FillListing();
  w->state().TaonX[2] = 5;
  w->state().TaonPresent[3] = 1;
  w->state().AnnihilationOn = 1;
  EXPECT_EQ(Row(2), "2|0.01|1E-5|1E15|999999999999999|-123.25");
  EXPECT_EQ(Row(3), "3|||||");
  EXPECT_EQ(Row(0), "=A= false|A|B|X|Y|Z");
  w->FillListing();
  w->state().TaonX[2] = 6;
  EXPECT_EQ(w->DaonsTable->Cell(3, 2), "5");
  EXPECT_EQ(w->DaonsTable->Cell(3, 3), "8");
}

TEST_F(Listing, UsesTheLocaleDecimalSeparator) {
  w->FillListing();
  const QString sep(DecimalSeparator());
  EXPECT_EQ(w->DaonsTable->Cell(1, 2), "0" + sep + "01");
  EXPECT_EQ(w->DaonsTable->Cell(5, 2), "-123" + sep + "25");
}

// A cell too narrow for its number shows the whole number as its tooltip; one that fits has none.
TEST_F(Listing, CutCellsShowTheirWholeTextAsTooltip) {
  w->resize(604, 431);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  w->state().TaonZ[2] = 80.4412345678901L;
  w->FillListing();
  StringGrid* grid = w->DaonsTable;
  auto tipAt = [&](int column, int row) {
    const QRect cell = grid->visualRect(grid->Model()->index(row - 1, column - 1));
    QHelpEvent help(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
    QCoreApplication::sendEvent(grid->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  QToolTip::hideText();
  ASSERT_TRUE(WaitFor([] { return !QToolTip::isVisible(); }));
  // Cells that fit first: a tooltip once shown takes a while to go.
  EXPECT_EQ(tipAt(1, 2), "");  // "0.01"
  EXPECT_EQ(tipAt(3, 2), "");  // "1E15"
  EXPECT_EQ(tipAt(3, 3), "");  // absent: empty
  EXPECT_EQ(tipAt(4, 2), "999999999999999");
  EXPECT_EQ(tipAt(5, 2), NumberText(80.4412345678901L));
  EXPECT_EQ(grid->CutText(2, 2), "") << "1E-5";
  QToolTip::hideText();
}

TEST_F(Listing, GridIsNotEditableAndKeepsItsLook) {
  EXPECT_EQ(w->DaonsTable->Model()->GridColumns(), 6);
  EXPECT_EQ(w->DaonsTable->Model()->GridRows(), 49);
  EXPECT_EQ(w->DaonsTable->DefaultRowHeight(), 18);
  EXPECT_EQ(w->DaonsTable->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(w->DaonsTable->Model()->flags(w->DaonsTable->Model()->index(0, 0)) &
               Qt::ItemIsEditable);
}

}  // namespace
}  // namespace pond::testing
