// The shared pieces: string grid model, default error report, key filter.
#include <QAbstractItemModelTester>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>

#include "model/fpu.h"
#include "storage/taon_file.h"
#include "text/number_text.h"
#include "ui/error_report.h"
#include "ui/look.h"
#include "ui/numeric_key_filter.h"
#include "ui/string_grid.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

// The grid's sizes count the heading row and column, while the model leaves them out, so 6 columns
// by 49 rows become a model of 5 by 48. The model tester stays attached for the whole test and, in
// Fatal mode, ends the run as soon as one of the writes below breaks Qt's rules for item models.
TEST(StringGridModel, PassesTheModelTesterThroughBatchedAndSingleWrites) {
  StringGrid grid(6, 49);
  QAbstractItemModelTester tester(grid.Model(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy data(grid.Model(), &QAbstractItemModel::dataChanged);
  QSignalSpy heads(grid.Model(), &QAbstractItemModel::headerDataChanged);
  EXPECT_EQ(grid.Model()->rowCount(), 48);
  EXPECT_EQ(grid.Model()->columnCount(), 5);

  grid.SetCell(3, 7, "x");
  EXPECT_EQ(data.count(), 1);
  // SetCell takes the column first and counts the headings; index takes the row first and does
  // not. Cell (3, 7) is therefore index (6, 2).
  EXPECT_EQ(grid.Model()->data(grid.Model()->index(6, 2)).toString(), "x");
  grid.SetCell(3, 7, "x");  // unchanged: nothing announced
  EXPECT_EQ(data.count(), 1);

  // Between BeginUpdate and EndUpdate 289 writes are made, and they must come out as one
  // dataChanged: the count goes from 1 to 2, not up by one for each cell.
  grid.Model()->BeginUpdate();
  for (int r = 1; r < 49; ++r)
    for (int c = 0; c < 6; ++c) grid.SetCell(c, r, QString("%1,%2").arg(c).arg(r));
  grid.SetCell(2, 0, "B");
  grid.Model()->EndUpdate();
  EXPECT_EQ(data.count(), 2);
  // Sections are counted from 0 without the heading cell. Section 1 across is grid column 2, which
  // was renamed after the loop, and section 4 down is grid row 5, whose heading the loop wrote as
  // "0,5".
  EXPECT_EQ(grid.Model()->headerData(1, Qt::Horizontal).toString(), "B");
  EXPECT_EQ(grid.Model()->headerData(4, Qt::Vertical).toString(), "0,5");
  EXPECT_EQ(grid.Cell(5, 48), "5,48");

  grid.Model()->BeginUpdate();
  // The loop above already left "1,1" in this cell, so the batch closes with nothing changed.
  grid.SetCell(1, 1, "1,1");
  grid.Model()->EndUpdate();
  EXPECT_EQ(data.count(), 2) << "a batch that changes nothing announces nothing";
  (void)heads;
}

TEST(StringGridModel, DeferredFillShowsTheLatestFillAndComesBeforeLaterWrites) {
  StringGrid grid(3, 4);
  QAbstractItemModelTester tester(grid.Model(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  int fills = 0;
  QString source;
  // The source is captured by reference, so a fill writes the text that is there when it runs, not
  // the text at the time it was deferred.
  auto fill = [&] {
    ++fills;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) grid.SetCell(c, r, source);
  };
  for (const char* text : {"a", "b"}) {
    source = text;
    grid.Model()->DeferFill(fill);
  }
  // No event loop has run since the fills were deferred, so a read must not return before the
  // latest fill is in the cells.
  EXPECT_EQ(grid.Model()->data(grid.Model()->index(2, 1)).toString(), "b");
  EXPECT_EQ(grid.Cell(0, 0), "b");
  // Two are allowed, not required: the second deferral may replace the first before it has run.
  EXPECT_LE(fills, 2);
  const int before = fills;
  EXPECT_EQ(grid.Cell(1, 2), "b");
  EXPECT_EQ(fills, before) << "a fill is made once";

  source = "c";
  grid.Model()->DeferFill(fill);
  grid.SetCell(1, 1, "own");  // the pending fill comes first, the write after it
  // A fill made after the write would turn this cell into "c", and a fill dropped because of the
  // write would leave "b" in cell (2, 3).
  EXPECT_EQ(grid.Cell(1, 1), "own");
  EXPECT_EQ(grid.Cell(2, 3), "c");
}

TEST(StringGridModel, DeferredFillAnnouncesOnlyThePartsThatChanged) {
  StringGrid grid(3, 4);
  QString value = "1";
  // Each call rewrites the whole grid in four parts: corner, row headings, column headings and
  // values. What is announced must therefore come from comparing texts, not from which cells were
  // written.
  auto fill = [&] {
    grid.SetCell(0, 0, "corner");
    for (int k = 1; k < 4; ++k) grid.SetCell(0, k, QString::number(k));
    for (int c = 1; c < 3; ++c) grid.SetCell(c, 0, "head");
    for (int k = 1; k < 4; ++k)
      for (int c = 1; c < 3; ++c) grid.SetCell(c, k, value);
  };
  QSignalSpy heads(grid.Model(), &QAbstractItemModel::headerDataChanged);
  QSignalSpy data(grid.Model(), &QAbstractItemModel::dataChanged);
  QSignalSpy corner(grid.Model(), &StringGridModel::CornerChanged);
  // Nothing reads the grid here, so the event loop has to run for the deferred fill to be made and
  // announced by itself.
  const auto settle = [] {
    QTest::qWait(40);  // past a batch's spacing
    QCoreApplication::processEvents();
  };
  grid.Model()->DeferFill(fill);
  settle();
  // Three row headings and two column headings changed. A headerDataChanged signal carries a
  // single orientation, so two signals are the fewest that can report both.
  EXPECT_EQ(heads.count(), 2);
  EXPECT_EQ(data.count(), 1);
  EXPECT_EQ(corner.count(), 1);

  value = "2";  // the values move, the headings stay
  grid.Model()->DeferFill(fill);
  settle();
  EXPECT_EQ(heads.count(), 2);
  EXPECT_EQ(data.count(), 2);
  EXPECT_EQ(corner.count(), 1);
  EXPECT_EQ(grid.Cell(2, 3), "2");

  grid.Model()->DeferFill(fill);  // nothing changed: nothing announced
  settle();
  // The counts stay as they were after the second fill: 2 for the headings, 2 for the data and 1
  // for the corner.
  EXPECT_EQ(heads.count() + data.count() + corner.count(), 5);
}

// The grid takes shorter ways to the screen than the stock view (plain cells drawn directly,
// the cells painted in bands of rows); the pixels are the same.
TEST(StringGridView, PaintsAsTheStockViewDoes) {
  for (int pixels : {11, 13, 16})
    for (bool enabled : {true, false}) {
      // Declared before the grid so that it is destroyed after it: a view does not own the
      // delegate it is given.
      QStyledItemDelegate stock;
      StringGrid grid(4, 30);
      grid.setFont(PixelFont(pixels));
      grid.resize(260, 330);  // many bands, the last one cut
      grid.SetDefaultColWidth(60);
      const QStringList texts{"1", "-0.000123456789012345678", "A", "", "12345.5", "x y"};
      // The index alternates by row. Odd rows show "12345.5", "x y" and "1"; even rows show the
      // long number, "A" and an empty cell. Numbers, words, blanks and a text too wide for its
      // column are thus all painted.
      for (int r = 1; r < 30; ++r)
        for (int c = 1; c < 4; ++c) grid.SetCell(c, r, texts[(r * 3 + c) % texts.size()]);
      grid.SetCurrentCell(2, 5);
      grid.setEnabled(enabled);
      grid.show();
      QApplication::processEvents();
      const QImage lean = grid.grab().toImage();

      // From here the same grid is painted the stock way, with Qt's own delegate, no bands, and a
      // viewport that fills its background before painting instead of promising to cover each
      // pixel itself.
      grid.setItemDelegate(&stock);
      StringGrid::PaintInBands = false;
      grid.viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
      grid.viewport()->setAutoFillBackground(true);
      const QImage reference = grid.grab().toImage();
      // The switch is static and so shared by the grids that follow; left off, the next round
      // would compare the stock way with itself.
      StringGrid::PaintInBands = true;
      EXPECT_EQ(lean, reference) << pixels << " px, enabled " << enabled;
    }
}

// A batch that changes a block of cells repaints that block only (a run rewrites the
// coordinate columns, not A, B or the current cell), and the block painted alone over the old
// picture gives the picture a whole repaint gives.
TEST(StringGridView, AChangedBlockRepaintsJustThatBlock) {
  StringGrid grid(4, 30);
  grid.resize(260, 330);
  grid.SetDefaultColWidth(60);
  // Each cell gets its own number, 11 to 293, so a cell painted in the wrong place would show in
  // the picture.
  for (int r = 1; r < 30; ++r)
    for (int c = 1; c < 4; ++c) grid.SetCell(c, r, QString::number(r * 10 + c));
  grid.SetCurrentCell(1, 1);
  grid.show();
  // A window that is not yet exposed gets no paint events, and the wait after it lets the first
  // paints finish before they are recorded.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  QTest::qWait(40);
  const QImage before = grid.grab().toImage();

  // Adds up the regions of the paint events sent to the viewport. Returning false lets each event
  // go on to the grid, so the painting itself is not disturbed.
  struct Painted : QObject {
    QRegion region;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(e)->region();
      return false;
    }
  } painted;
  // Installed after the first grab, and its region is checked before the next render and grab,
  // because those paint the viewport too and would widen the region.
  grid.viewport()->installEventFilter(&painted);
  grid.Model()->BeginUpdate();
  for (int r = 3; r <= 6; ++r)
    for (int c = 2; c <= 3; ++c) grid.SetCell(c, r, "-0.000123456789012345678");
  grid.Model()->EndUpdate();
  QTest::qWait(40);
  // Grid columns 2 to 3 and rows 3 to 6 are model columns 1 to 2 and rows 2 to 5.
  const QModelIndex topLeft = grid.Model()->index(2, 1), bottomRight = grid.Model()->index(5, 2);
  const QRect block = grid.visualRect(topLeft).united(grid.visualRect(bottomRight));
  ASSERT_FALSE(painted.region.isEmpty());
  // The block and the grid lines round it, not the A column or the rows above.
  EXPECT_TRUE(block.adjusted(-2, -2, 2, 2).contains(painted.region.boundingRect()));

  // Only the block is drawn over the old picture. Its corner is mapped from the viewport to the
  // grid because the picture was taken of the whole grid, headings included.
  QImage patched = before;
  // The region's corner goes to the offset.
  grid.viewport()->render(&patched, grid.viewport()->mapTo(&grid, block.topLeft()), QRegion(block));
  EXPECT_EQ(patched, grid.grab().toImage());
  // Without this, a block that never changed would pass the comparison above.
  EXPECT_NE(patched, before);
}

TEST(StringGridView, DoubleClickAndCurrentRow) {
  StringGrid grid(6, 49);
  grid.resize(300, 200);
  QSignalSpy dbl(&grid, &StringGrid::DblClick);
  EXPECT_EQ(grid.CurrentRow(), 1);
  grid.SetCurrentCell(2, 9);
  EXPECT_EQ(grid.CurrentRow(), 9);
  EXPECT_EQ(grid.CurrentColumn(), 2);
  QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(dbl.count(), 1);
}

// The scripted prompts collect the messages in place of dialogs. RunReported returns false when
// the call throws and true when it does not; the last, successful call must add no message, so
// four texts are expected from five calls.
TEST(ErrorReport, ShowsTheTextOfEveryKindAndGoesOn) {
  ScriptedPrompts prompts;
  ScopedPrompts guard(prompts);
  const std::vector<std::function<void()>> failing = {
      [] { throw FloatFault(FaultKind::Overflow); },
      [] { throw FileError("Read beyond end of file"); },
      [] { ParseExtended("1x", '.'); },
      [] { throw std::runtime_error("other"); },
  };
  for (const auto& f : failing) EXPECT_FALSE(RunReported(nullptr, f));
  EXPECT_TRUE(RunReported(nullptr, [] {}));
  EXPECT_EQ(prompts.errors,
            (std::vector<std::string>{FaultText(FaultKind::Overflow), "Read beyond end of file",
                                      "'1x' is not a valid floating point value", "other"}));
}

TEST(FileDialogs, StartInTheCurrentFilesFolderWithItsName) {
  QTemporaryDir dir;
  const QString folder = dir.path();
  struct Case {
    std::string current;
    QString directory;
    QString selected;  // empty: no name filled in
  };
  // The file orbit.tnf is never created: an existing folder is enough for its name to be filled
  // in. When the folder itself is missing, the dialog falls back to the current directory and the
  // name is dropped.
  const Case cases[] = {
      {(folder + "/orbit.tnf").toStdString(), folder, folder + "/orbit.tnf"},
      {"", QDir::currentPath(), ""},
      {(folder + "/gone/orbit.tnf").toStdString(), QDir::currentPath(), ""},
  };
  for (const Case& c : cases) {
    QFileDialog dialog;
    // Qt's own dialog is asked for, so the folder and name can be read back without the platform's
    // dialog being shown.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    StartFileDialogAt(dialog, c.current);
    EXPECT_EQ(dialog.directory().absolutePath(), QDir(c.directory).absolutePath()) << c.current;
    if (!c.selected.isEmpty()) {
      ASSERT_FALSE(dialog.selectedFiles().isEmpty());
      EXPECT_EQ(dialog.selectedFiles().first(), c.selected);
    }
  }
}

TEST(NumericKeyFilter, LetsThroughDigitsSignsSeparatorsAndEditingKeys) {
  QLineEdit field;
  NumericKeyFilter::Install(&field);
  QTest::keyClicks(&field, "-1,5.e+3a");
  // Of the nine characters typed, the minus, the digits, the comma and the point arrive, while
  // "e", "+" and "a" are dropped.
  EXPECT_EQ(field.text(), "-1,5.3");
  // Left steps back over the final 3 and Delete removes it, which shows that both keys reach the
  // field.
  QTest::keyClick(&field, Qt::Key_Left);
  QTest::keyClick(&field, Qt::Key_Delete);
  EXPECT_EQ(field.text(), "-1,5.");
  QTest::keyClick(&field, Qt::Key_Home);
  // At the start of the text Backspace has nothing to remove. The 9 landing in front proves that
  // Home worked.
  QTest::keyClick(&field, Qt::Key_Backspace);
  QTest::keyClicks(&field, "9");
  EXPECT_EQ(field.text(), "9-1,5.");
  QTest::keyClick(&field, Qt::Key_B, Qt::ControlModifier);
  QTest::keyClicks(&field, "7");
  EXPECT_EQ(field.text(), "97-1,5.") << "Ctrl+B types a control character and is dropped";
  QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);  // selects the whole text
  EXPECT_EQ(field.selectedText(), "97-1,5.");
  QTest::keyClicks(&field, "3");
  EXPECT_EQ(field.text(), "3");
}

}  // namespace
}  // namespace pond::testing
