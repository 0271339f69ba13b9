/*
 * Presents a StringGrid to assistive technology as a table of cell interfaces. The factory makes a
 * table for a grid; the table makes a cell interface when one is first asked for, registers it
 * with QAccessible and keeps only its id. A cell holds its position and not its text, so each
 * query reads what the grid contains at that moment, and it finds the table again by asking
 * QAccessible for the grid widget's interface. Nothing can be edited or selected from here: the
 * cell reported as selected is simply the grid's current one.
 */
#include "ui/grid_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPointer>

#include "ui/string_grid.h"

namespace pond {

namespace {

class GridTable;

// Holds the grid through a guarded pointer, so isValid() turns false when the widget is destroyed,
// and also when the model no longer reaches this column or row. The queries that read the grid
// check isValid() first.
class GridCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  GridCell(StringGrid* grid, int column, int row) : grid_(grid), column_(column), row_(row) {}

  bool isValid() const override {
    return grid_ && column_ < grid_->Model()->GridColumns() && row_ < grid_->Model()->GridRows();
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return grid_ ? grid_->window()->windowHandle() : nullptr;
  }
  // QAccessible keeps one interface per widget, so this yields the same GridTable each time. The
  // table's indexOfChild() and the heading lookups depend on that.
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(grid_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name) return grid_->Cell(column_, row_);
    // Column 3, row 7 is described by the texts of (3, 0) and (0, 7), joined by a comma. Headings
    // get no description, as they would only name themselves.
    if (t == QAccessible::Description && row_ > 0 && column_ > 0)
      return grid_->Cell(column_, 0) + ", " + grid_->Cell(0, row_);
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    QHeaderView* h = grid_->horizontalHeader();
    QHeaderView* v = grid_->verticalHeader();
    // The header views do not count the fixed row and column, so grid column 3 is section 2. Grid
    // column 0 is the vertical header itself and takes its width from there; rows work the same
    // way.
    const int x = column_ == 0 ? 0 : h->sectionViewportPosition(column_ - 1);
    const int w = column_ == 0 ? v->width() : h->sectionSize(column_ - 1);
    const int y = row_ == 0 ? 0 : v->sectionViewportPosition(row_ - 1);
    const int height = row_ == 0 ? h->height() : v->sectionSize(row_ - 1);
    // Each part of the grid is measured in its own widget: cells in the viewport, headings in
    // their header, the corner in the frame.
    const QWidget* in = column_ > 0 && row_ > 0 ? grid_->viewport()
                        : row_ == 0 && column_ > 0 ? h->viewport()
                        : column_ == 0 && row_ > 0 ? v->viewport()
                                                    : static_cast<QWidget*>(grid_.data());
    const QPoint at = column_ == 0 && row_ == 0 ? QPoint(grid_->frameWidth(), grid_->frameWidth())
                      : row_ == 0                ? QPoint(x, 0)
                      : column_ == 0             ? QPoint(0, y)
                                                 : QPoint(x, y);
    // Accessibility rectangles are in screen coordinates, hence the mapping from whichever widget
    // the position was measured in.
    return QRect(in->mapToGlobal(at), QSize(w, height));
  }

  QAccessible::Role role() const override {
    // Row 0 is tested first, so the corner (0, 0) counts as a column header.
    return row_ == 0 ? QAccessible::ColumnHeader
           : column_ == 0 ? QAccessible::RowHeader
                          : QAccessible::Cell;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    // A cell that has lost its place stops here, before the grid pointer is used below.
    if (!isValid()) return s;
    if (row_ > 0 && column_ > 0) {
      s.selectable = s.focusable = true;
      s.selected = s.focused = isSelected();
    }
    // Both rectangles are in screen coordinates, so a cell scrolled wholly outside the grid's area
    // is reported as invisible.
    const QRect shown(grid_->mapToGlobal(QPoint(0, 0)), grid_->size());
    s.invisible = !grid_->isVisible() || !shown.intersects(rect());
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType t) override {
    // The table-cell interface is a second base class at its own address within the object, so the
    // pointer must be converted before it becomes a void pointer.
    if (t == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
  }

  bool isSelected() const override {
    return grid_ && grid_->CurrentRow() == row_ && grid_->CurrentColumn() == column_;
  }
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override;
  int columnIndex() const override { return column_; }
  int rowIndex() const override { return row_; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  int Column() const { return column_; }
  int Row() const { return row_; }

 private:
  QPointer<StringGrid> grid_;
  int column_, row_;
};

// Answers for the whole grid and holds the registrations of its cells. QAccessible owns a
// registered interface, so the destructor hands the ids back to it and does not delete the cells
// directly.
class GridTable : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit GridTable(StringGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
  ~GridTable() override {
    for (QAccessible::Id id : std::as_const(cells_)) QAccessible::deleteAccessibleInterface(id);
  }

  StringGrid* Grid() const { return static_cast<StringGrid*>(widget()); }
  int Columns() const { return Grid()->Model()->GridColumns(); }
  int Rows() const { return Grid()->Model()->GridRows(); }

  // The cell's interface, made once and kept while the table's lives.
  QAccessibleInterface* CellAt(int column, int row) const {
    // The bounds are checked before the key is formed, because a column too far would otherwise
    // name a cell of the next row: with 6 columns, column 6 of row 0 gives key 6, which belongs to
    // column 0 of row 1.
    if (column < 0 || row < 0 || column >= Columns() || row >= Rows()) return nullptr;
    // The key equals the child index: with 6 columns, column 3 of row 2 is 2 * 6 + 3 = 15.
    const int key = row * Columns() + column;
    if (auto it = cells_.constFind(key); it != cells_.constEnd())
      return QAccessible::accessibleInterface(*it);
    auto* cell = new GridCell(Grid(), column, row);
    cells_.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
  }

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  int childCount() const override { return Columns() * Rows(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    // Undoes the index: with 6 columns, 15 gives column 15 % 6 = 3 and row 15 / 6 = 2.
    return CellAt(index % Columns(), index / Columns());
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // A cell of another grid has another parent, so it is turned away before its position could be
    // mistaken for one in this table.
    if (!child || child->parent() != this) return -1;
    auto* cell = dynamic_cast<const GridCell*>(child);
    return cell ? cell->Row() * Columns() + cell->Column() : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // Tries the cells in index order by their screen rectangles, making and registering those not
    // asked for before. A cell scrolled out of sight still has a rectangle, so its visibility is
    // checked too.
    for (int i = 0; i < childCount(); ++i) {
      QAccessibleInterface* c = child(i);
      if (c->rect().contains(x, y) && !c->state().invisible) return c;
    }
    return nullptr;
  }

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  // Qt passes the row first, CellAt() takes the column first.
  QAccessibleInterface* cellAt(int row, int column) const override { return CellAt(column, row); }
  int selectedCellCount() const override { return Grid()->CurrentRow() > 0 ? 1 : 0; }
  QList<QAccessibleInterface*> selectedCells() const override {
    // Row 0 holds headings, so a current row of 0 or below counts as no selection, in step with
    // selectedCellCount().
    if (Grid()->CurrentRow() <= 0) return {};
    return {CellAt(Grid()->CurrentColumn(), Grid()->CurrentRow())};
  }
  QString columnDescription(int column) const override {
    return column >= 0 && column < Columns() ? Grid()->Cell(column, 0) : QString();
  }
  QString rowDescription(int row) const override {
    return row >= 0 && row < Rows() ? Grid()->Cell(0, row) : QString();
  }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return 0; }
  int columnCount() const override { return Columns(); }
  int rowCount() const override { return Rows(); }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override { return {}; }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int) const override { return false; }
  bool selectRow(int) override { return false; }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

 private:
  mutable QHash<int, QAccessible::Id> cells_;
};

// Defined down here because it needs the complete GridTable. A cell in row 0 is a column heading
// itself and so has none.
QList<QAccessibleInterface*> GridCell::columnHeaderCells() const {
  auto* t = static_cast<GridTable*>(parent());
  if (!t || row_ == 0) return {};
  return {t->CellAt(column_, 0)};
}

QList<QAccessibleInterface*> GridCell::rowHeaderCells() const {
  auto* t = static_cast<GridTable*>(parent());
  if (!t || column_ == 0) return {};
  return {t->CellAt(0, row_)};
}

QAccessibleInterface* GridFactory(const QString&, QObject* object) {
  // Returning null for other objects lets QAccessible go on to its other factories.
  if (auto* grid = qobject_cast<StringGrid*>(object)) return new GridTable(grid);
  return nullptr;
}

}  // namespace

void InstallGridAccessibility() {
  // The static's initialiser runs at the first call only, which keeps the factory from being
  // installed again.
  static const bool installed = [] {
    QAccessible::installFactory(GridFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace pond
