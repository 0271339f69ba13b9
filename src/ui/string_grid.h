#pragma once
// A grid of text cells with a fixed first row and first column (headings), addressed as
// (column, row) from (0, 0). The model serves the cells; the view shows row 0 and column 0 as
// headers that stay in place while the rest scrolls. Nothing can be edited by the user.
#include <QAbstractTableModel>
#include <QTableView>
#include <QString>
#include <functional>
#include <vector>

#include "ui/repaint_pacer.h"

class QLabel;

namespace pond {

// Item-model rows and columns are the grid's non-fixed ones: model row r is grid row r + 1,
// model column c is grid column c + 1. Row 0 and column 0 come back as header data; the corner
// cell (0, 0) only through Cell().
class StringGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  StringGridModel(int columns, int rows, QObject* parent = nullptr);

  int GridColumns() const { return columns_; }
  int GridRows() const { return rows_; }

  const QString& Cell(int column, int row) const;
  void SetCell(int column, int row, const QString& text);

  // Writes between BeginUpdate and EndUpdate are announced once, at EndUpdate, and only when
  // some cell changed. Batches that follow each other faster than a screen refreshes are
  // announced together at the next refresh: the cells always hold the latest texts, and a grid
  // rewritten after every step of a run is repainted at most at the screen's rate.
  void BeginUpdate();
  void EndUpdate();

  // A rewrite whose texts are made when the grid is next read (Cell(), the view's paint, the
  // next SetCell): fill() writes the cells then, announcing nothing. A grid rewritten after
  // every step of a run then pays for its texts only when someone looks. A later DeferFill
  // replaces a pending one, so fill must rewrite everything it covers.
  void DeferFill(std::function<void()> fill);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  void CornerChanged(const QString& text);

 private:
  void Announce(int column, int row);
  void AnnounceBatch();
  void ScheduleBatch();
  void Materialize() const;

  int columns_, rows_;
  std::vector<QString> cells_;  // row-major
  int updateDepth_ = 0;
  // Cells changed since the last announcement, as the block that holds them (grid coordinates;
  // empty while dataTop_ > dataBottom_).
  void MarkData(int column, int row);
  bool DataDirty() const { return dataTop_ <= dataBottom_; }
  int dataTop_ = 1, dataBottom_ = 0, dataLeft_ = 0, dataRight_ = 0;
  bool rowHeadDirty_ = false, columnHeadDirty_ = false, cornerDirty_ = false;
  RefreshPace pace_;
  mutable std::function<void()> pendingFill_;
  mutable bool materializing_ = false;
};

class StringGrid : public QTableView {
  Q_OBJECT
 public:
  StringGrid(int columns, int rows, QWidget* parent = nullptr);

  StringGridModel* Model() const { return model_; }
  const QString& Cell(int column, int row) const { return model_->Cell(column, row); }
  void SetCell(int column, int row, const QString& text) { model_->SetCell(column, row, text); }

  // Width of every column, the fixed one included.
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int width);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  void SetDefaultRowHeight(int height);

  // Current cell in grid coordinates (row 1.. and column 1..), 0 when there is none.
  int CurrentRow() const;
  int CurrentColumn() const;
  void SetCurrentCell(int column, int row);

  // The text shown in the corner cell (for tests and for a look at the widget).
  QString CornerText() const;

  // A cell's whole text when it is too wide to show whole, else empty: the cell's tooltip.
  QString CutText(int column, int row) const;

  // Cells are painted in bands of whole rows (see paintEvent); false paints them in one go.
  static inline bool PaintInBands = true;

 signals:
  void DblClick();  // a double-click anywhere on the grid
  void Click();     // a click on a cell, or the current cell moved by the keyboard or a drag

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void updateGeometries() override;
  bool viewportEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  StringGridModel* model_;
  QLabel* corner_ = nullptr;  // set after the base class has laid itself out once
  bool movedWhilePressed_ = false;  // the current cell moved under a held mouse button
  int defaultColWidth_ = 64;
  int defaultRowHeight_ = 18;
};

}  // namespace pond
