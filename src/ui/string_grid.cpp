#include "ui/string_grid.h"

#include "ui/grid_accessible.h"

#include <QApplication>
#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>
#include <cassert>
#include <utility>

namespace pond {

StringGridModel::StringGridModel(int columns, int rows, QObject* parent)
    : QAbstractTableModel(parent),
      columns_(columns),
      rows_(rows),
      cells_(static_cast<std::size_t>(columns * rows)),
      pace_([this] {
        if (updateDepth_ > 0) return false;  // EndUpdate asks again
        AnnounceBatch();
        return true;
      }) {
  assert(columns >= 1 && rows >= 1);
}

const QString& StringGridModel::Cell(int column, int row) const {
  Materialize();
  assert(column >= 0 && column < columns_ && row >= 0 && row < rows_);
  return cells_[static_cast<std::size_t>(row * columns_ + column)];
}

void StringGridModel::SetCell(int column, int row, const QString& text) {
  if (!materializing_) Materialize();
  assert(column >= 0 && column < columns_ && row >= 0 && row < rows_);
  QString& cell = cells_[static_cast<std::size_t>(row * columns_ + column)];
  if (cell == text) return;
  cell = text;
  Announce(column, row);
}

void StringGridModel::Announce(int column, int row) {
  // A deferred fill is announced with the next batch, just the parts whose texts changed:
  // a run that rewrites the values leaves the headers unpainted.
  if (materializing_) {
    if (column == 0 && row == 0) cornerDirty_ = true;
    else if (row == 0) columnHeadDirty_ = true;
    else if (column == 0) rowHeadDirty_ = true;
    else MarkData(column, row);
    return;
  }
  if (column == 0 && row == 0) {  // a label of its own, cheap to refresh at once
    emit CornerChanged(cells_[0]);
    return;
  }
  if (updateDepth_ > 0) {
    if (row == 0) columnHeadDirty_ = true;
    else if (column == 0) rowHeadDirty_ = true;
    else MarkData(column, row);
    return;
  }
  if (row == 0) emit headerDataChanged(Qt::Horizontal, column - 1, column - 1);
  else if (column == 0) emit headerDataChanged(Qt::Vertical, row - 1, row - 1);
  else emit dataChanged(index(row - 1, column - 1), index(row - 1, column - 1), {Qt::DisplayRole});
}

void StringGridModel::MarkData(int column, int row) {
  if (!DataDirty()) {
    dataTop_ = dataBottom_ = row;
    dataLeft_ = dataRight_ = column;
    return;
  }
  dataTop_ = std::min(dataTop_, row);
  dataBottom_ = std::max(dataBottom_, row);
  dataLeft_ = std::min(dataLeft_, column);
  dataRight_ = std::max(dataRight_, column);
}

void StringGridModel::BeginUpdate() { ++updateDepth_; }

void StringGridModel::EndUpdate() {
  assert(updateDepth_ > 0);
  if (--updateDepth_ > 0) return;
  ScheduleBatch();
}

void StringGridModel::DeferFill(std::function<void()> fill) {
  pendingFill_ = std::move(fill);
  if (updateDepth_ == 0) ScheduleBatch();
}

void StringGridModel::Materialize() const {
  if (!pendingFill_ || materializing_) return;
  const std::function<void()> fill = std::move(pendingFill_);
  pendingFill_ = nullptr;
  materializing_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{materializing_};
  fill();
}

void StringGridModel::ScheduleBatch() {
  if (!(pendingFill_ || DataDirty() || rowHeadDirty_ || columnHeadDirty_ || cornerDirty_)) return;
  if (pace_.Due()) AnnounceBatch();
}

void StringGridModel::AnnounceBatch() {
  Materialize();
  if (cornerDirty_) emit CornerChanged(cells_[0]);
  if (columnHeadDirty_ && columns_ > 1) emit headerDataChanged(Qt::Horizontal, 0, columns_ - 2);
  if (rowHeadDirty_ && rows_ > 1) emit headerDataChanged(Qt::Vertical, 0, rows_ - 2);
  if (DataDirty()) {
    const QModelIndex topLeft = index(dataTop_ - 1, dataLeft_ - 1);
    const QModelIndex bottomRight = index(dataBottom_ - 1, dataRight_ - 1);
    dataTop_ = 1;
    dataBottom_ = 0;
    emit dataChanged(topLeft, bottomRight, {Qt::DisplayRole});
  }
  rowHeadDirty_ = columnHeadDirty_ = cornerDirty_ = false;
}

int StringGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_ - 1;
}

int StringGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_ - 1;
}

QVariant StringGridModel::data(const QModelIndex& index, int role) const {
  Materialize();
  if (!index.isValid() || index.row() >= rows_ - 1 || index.column() >= columns_ - 1)
    return {};
  if (role == Qt::DisplayRole) return Cell(index.column() + 1, index.row() + 1);
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  return {};
}

QVariant StringGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  Materialize();
  if (role != Qt::DisplayRole || section < 0) return {};
  if (orientation == Qt::Horizontal) {
    if (section >= columns_ - 1) return {};
    return Cell(section + 1, 0);
  }
  if (section >= rows_ - 1) return {};
  return Cell(0, section + 1);
}

Qt::ItemFlags StringGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

namespace {

// Plain cells (not selected, not current, one line of text) drawn straight with the painter,
// as the stock delegate draws them: a listing rewritten during a run repaints its cells many
// times a second, and the stock path lays every cell out anew. Everything else goes the stock
// way.
class PlainCellDelegate : public QStyledItemDelegate {
 public:
  PlainCellDelegate(const StringGridModel* model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    constexpr auto special = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver;
    const QWidget* w = option.widget;
    if ((option.state & special) || !w || option.direction != Qt::LeftToRight) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const QString& text = model_->Cell(index.column() + 1, index.row() + 1);
    if (text.isEmpty()) return;
    const int margin = w->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
    const QRect room = option.rect.adjusted(margin, 0, -margin, 0);
    const QFontMetrics metrics(option.font);
    const bool whole = metrics.horizontalAdvance(text) <= room.width();
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Normal
                                                                               : QPalette::Inactive;
    painter->save();
    painter->setFont(option.font);
    painter->setPen(option.palette.color(group, QPalette::Text));
    painter->setClipRect(option.rect, Qt::IntersectClip);
    const QFontMetricsF exact(option.font);
    const int height = qCeil(exact.ascent() + exact.descent());
    const QRect at = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignLeft | Qt::AlignVCenter,
                                         QSize(room.width(), height), room);
    painter->drawText(QPointF(at.left(), at.top() + exact.ascent()),
                      whole ? text : metrics.elidedText(text, Qt::ElideRight, room.width()));
    painter->restore();
  }

 private:
  const StringGridModel* model_;
};

}  // namespace

StringGrid::StringGrid(int columns, int rows, QWidget* parent)
    : QTableView(parent), model_(new StringGridModel(columns, rows, this)) {
  InstallGridAccessibility();  // the corner and the headings are heard too
  setModel(model_);
  setItemDelegate(new PlainCellDelegate(model_, this));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setWordWrap(false);
  setTabKeyNavigation(false);
  setCornerButtonEnabled(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

  QHeaderView* h = horizontalHeader();
  QHeaderView* v = verticalHeader();
  for (QHeaderView* header : {h, v}) {
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(1);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  corner_ = new QLabel(this);
  corner_->setAutoFillBackground(true);
  corner_->setBackgroundRole(QPalette::Button);
  corner_->setContentsMargins(3, 0, 0, 0);
  connect(model_, &StringGridModel::CornerChanged, corner_, &QLabel::setText);
  // The fixed row, the fixed column and the corner are part of the grid: a double-click there
  // is the grid's double-click too.
  for (QHeaderView* header : {h, v})
    connect(header, &QHeaderView::sectionDoubleClicked, this, &StringGrid::DblClick);
  corner_->installEventFilter(this);
  // The cells' background is painted with them, band by band.
  viewport()->setAutoFillBackground(false);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

  SetDefaultColWidth(defaultColWidth_);
  SetDefaultRowHeight(defaultRowHeight_);
  SetCurrentCell(1, 1);
}

namespace {

// Every section of the header, present and to come, takes the size.
void SetSectionSizes(QHeaderView* header, int count, int size) {
  header->setDefaultSectionSize(size);
  for (int i = 0; i < count; ++i) header->resizeSection(i, size);
}

}  // namespace

// The fixed column is as wide as a column, the fixed row as high as a row.
void StringGrid::SetDefaultColWidth(int width) {
  defaultColWidth_ = width;
  SetSectionSizes(horizontalHeader(), model_->columnCount(), width);
  verticalHeader()->setFixedWidth(width);
  updateGeometries();
}

void StringGrid::SetDefaultRowHeight(int height) {
  defaultRowHeight_ = height;
  SetSectionSizes(verticalHeader(), model_->rowCount(), height);
  horizontalHeader()->setFixedHeight(height);
  updateGeometries();
}

int StringGrid::CurrentRow() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.row() + 1 : 0;
}

int StringGrid::CurrentColumn() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.column() + 1 : 0;
}

void StringGrid::SetCurrentCell(int column, int row) {
  const QModelIndex i = model_->index(row - 1, column - 1);
  if (i.isValid()) setCurrentIndex(i);
}

QString StringGrid::CornerText() const { return corner_->text(); }

QString StringGrid::CutText(int column, int row) const {
  const QModelIndex index = model_->index(row - 1, column - 1);
  if (!index.isValid()) return {};
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const int needed = itemDelegateForIndex(index)->sizeHint(option, index).width();
  return needed > columnWidth(index.column()) ? model_->Cell(column, row) : QString();
}

// Qt's raster engine shares fills of about a hundred scan lines or more among a thread pool;
// the listing, repainted many times a second in a run, is cheaper painted on this thread. So the
// background and the cells go in bands of a few whole rows (a row painted in one band only, so no
// text is drawn twice), each band a paint of its own.
void StringGrid::paintEvent(QPaintEvent* event) {
  QWidget* port = viewport();
  const QBrush background = port->palette().brush(port->backgroundRole());
  const int rowsPerBand = 3;
  const int band = std::max(1, verticalHeader()->defaultSectionSize()) * rowsPerBand;
  const int origin = rowViewportPosition(std::max(0, rowAt(0)));
  for (const QRect& r : event->region()) {
    for (int top = r.top(); top <= r.bottom();) {
      // The next band edge below `top`, a row edge.
      const int edge = !PaintInBands ? r.bottom() + 1
                       : top < origin ? origin
                                      : origin + ((top - origin) / band + 1) * band;
      const QRect part(r.left(), top, r.width(), std::min(edge, r.bottom() + 1) - top);
      QPainter(port).fillRect(part, background);
      QPaintEvent piece(part);
      QTableView::paintEvent(&piece);
      top = part.bottom() + 1;
    }
  }
}

bool StringGrid::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const QModelIndex index = indexAt(help->pos());
  const QString tip = index.isValid() ? CutText(index.column() + 1, index.row() + 1) : QString();
  if (tip.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
  return true;
}

void StringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  emit DblClick();
}

bool StringGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == corner_ && event->type() == QEvent::MouseButtonDblClick) emit DblClick();
  return QTableView::eventFilter(watched, event);
}

void StringGrid::mouseReleaseEvent(QMouseEvent* event) {
  QTableView::mouseReleaseEvent(event);
  // A drag that ends off the cells has still moved the current cell.
  const bool moved = std::exchange(movedWhilePressed_, false);
  if (moved || indexAt(event->position().toPoint()).isValid()) emit Click();
}

void StringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // A click or drag reports itself at release; keyboard moves report here.
  if (!current.isValid()) return;
  if (QApplication::mouseButtons() == Qt::NoButton)
    emit Click();
  else
    movedWhilePressed_ = true;
}

void StringGrid::updateGeometries() {
  QTableView::updateGeometries();
  if (!corner_) return;
  const int f = frameWidth();
  corner_->setGeometry(f, f, verticalHeader()->width(), horizontalHeader()->height());
  corner_->raise();
}

}  // namespace pond
