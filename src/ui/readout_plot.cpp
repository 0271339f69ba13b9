#include "ui/readout_plot.h"

#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "storage/atomic_file.h"
#include "ui/close_keys.h"
#include "ui/error_report.h"
#include "ui/picture_file.h"

namespace pond {

namespace {

// Axis ends around [low, high] with a little room, and some span when the values agree.
std::pair<double, double> Padded(double low, double high) {
  if (!(low < high)) {
    const double half = low == 0 ? 1 : std::abs(low) * 0.5;
    return {low - half, high + half};
  }
  const double room = (high - low) * 0.05;
  return {low - room, high + room};
}

// A round tick interval, 1, 2 or 5 times a power of ten, giving at most about five intervals
// over the span; whole counts get whole intervals.
double RoundInterval(double span, bool whole) {
  if (!(span > 0) || !std::isfinite(span)) return 1;
  const double raw = span / 5;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double interval = 10 * power;
  for (double m : {1.0, 2.0, 5.0})
    if (m * power >= raw) {
      interval = m * power;
      break;
    }
  return whole ? std::max(interval, 1.0) : interval;
}

// The range as given, with ticks and labels at round values inside it, written with no more
// decimals than the interval needs.
void SetRoundTicks(QValueAxis* axis, double from, double to, bool whole) {
  axis->setRange(from, to);
  const double interval = RoundInterval(to - from, whole);
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickAnchor(0);
  axis->setTickInterval(interval);
  const double largest = std::max(std::abs(from), std::abs(to));
  if (!whole && (largest >= 1e7 || interval < 1e-6)) {
    axis->setLabelFormat("%g");
    return;
  }
  const int decimals = interval >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(interval) - 1e-9));
  axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
}

}  // namespace

ReadoutPlot::ReadoutPlot(ReadoutHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), history_(history) {
  setWindowTitle(tr("Readout Plot"));
  resize(560, 360);
  AddCloseKeys(this);

  auto* chart = new QChart;
  Distance = new QLineSeries;
  Distance->setName(tr("Cm distance"));
  Speed = new QLineSeries;
  Speed->setName(tr("Cm speed"));
  chart->addSeries(Distance);
  chart->addSeries(Speed);
  StepAxis = new QValueAxis;
  StepAxis->setTitleText(tr("step"));
  ValueAxis = new QValueAxis;
  chart->addAxis(StepAxis, Qt::AlignBottom);
  chart->addAxis(ValueAxis, Qt::AlignLeft);
  for (QLineSeries* s : {Distance, Speed}) {
    s->attachAxis(StepAxis);
    s->attachAxis(ValueAxis);
  }
  chart->legend()->setAlignment(Qt::AlignTop);
  View = new QChartView(chart, this);
  View->setRenderHint(QPainter::Antialiasing, false);

  Clear = new QPushButton(tr("Clear"), this);
  SavePicture = new QPushButton(tr("Save as PNG ..."), this);
  SaveCsv = new QPushButton(tr("Save as CSV ..."), this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Clear);
  buttons->addStretch();
  buttons->addWidget(SavePicture);
  buttons->addWidget(SaveCsv);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(View, 1);
  layout->addLayout(buttons);

  auto on = [this](QPushButton* b, void (ReadoutPlot::*handler)()) {
    connect(b, &QPushButton::clicked, this,
            [this, handler] { RunReported(this, [this, handler] { (this->*handler)(); }); });
  };
  on(Clear, &ReadoutPlot::ClearClick);
  on(SavePicture, &ReadoutPlot::SavePictureClick);
  on(SaveCsv, &ReadoutPlot::SaveCsvClick);

  timer_.setInterval(RefreshMs);
  connect(&timer_, &QTimer::timeout, this, &ReadoutPlot::Refresh);
  Refresh();
}

void ReadoutPlot::Spend(qint64 ns) {
  costNs_ += ns;
  const qint64 ms = costNs_ * CostShare / 1000000;
  timer_.setInterval(static_cast<int>(std::clamp<qint64>(ms, RefreshMs, SlowestMs)));
}

void ReadoutPlot::Refresh() {
  if (history_.Version() == shownVersion_) return;
  shownVersion_ = history_.Version();
  ++redraws_;
  costNs_ = 0;
  QElapsedTimer t;
  t.start();
  struct Counted {  // every way out of here
    ReadoutPlot* plot;
    QElapsedTimer& t;
    ~Counted() { plot->Spend(t.nsecsElapsed()); }
  } counted{this, t};
  // No more points than the plot has pixel columns, twice over.
  const std::size_t buckets = static_cast<std::size_t>(std::max(100, View->width()));
  double low = 0, high = 0, first = 0, last = 0;
  bool any = false;
  for (auto [series, speed] : {std::pair{Distance, false}, std::pair{Speed, true}}) {
    QList<QPointF> points;
    for (const ReadoutHistory::PlotPoint& p : history_.Envelope(speed, buckets)) {
      points.append(QPointF(p.step, p.value));
      if (!any) low = high = p.value, first = last = p.step;
      low = std::min(low, p.value);
      high = std::max(high, p.value);
      first = std::min(first, p.step);
      last = std::max(last, p.step);
      any = true;
    }
    series->replace(points);
    // The legend names only what is drawn (the listing shows positions or velocities); a
    // hidden series takes its marker with it.
    if (series->isVisible() == points.isEmpty()) series->setVisible(!points.isEmpty());
  }
  if (!any) {
    SetRoundTicks(StepAxis, 0, 1, true);
    SetRoundTicks(ValueAxis, 0, 1, false);
    return;
  }
  SetRoundTicks(StepAxis, first, first < last ? last : first + 1, true);
  const auto [from, to] = Padded(low, high);
  SetRoundTicks(ValueAxis, from, to, false);
}

QImage ReadoutPlot::Picture() {
  Refresh();
  return View->grab().toImage();
}

void ReadoutPlot::ClearClick() {
  history_.Clear();
  Refresh();
}

void ReadoutPlot::SavePictureClick() {
  const std::optional<std::string> name = CurrentPrompts().SaveFile(this, PngFilter);
  if (!name) return;
  WritePngFile(*name, Picture());
}

// The history keeps only the latest steps: the dialog says which it holds.
void ReadoutPlot::SaveCsvClick() {
  FileFilter csv = CsvFilter;
  const std::size_t n = history_.Size();
  csv.caption = (n == 0 ? tr("Save as CSV: no steps yet")
                        : tr("Save as CSV: steps %1 to %2 (the plot keeps the last %3 "
                             "steps)")
                              .arg(history_[0].step)
                              .arg(history_[n - 1].step)
                              .arg(history_.Capacity()))
                    .toStdString();
  const std::optional<std::string> name = CurrentPrompts().SaveFile(this, csv);
  if (!name) return;
  WriteFileAtomically(*name, history_.Csv());
}

// Painting and showing the chart is most of a redraw's cost, and it happens after Refresh, when
// the window brings its screen up to date: it is timed there, all of it.
bool ReadoutPlot::event(QEvent* event) {
  if (event->type() != QEvent::UpdateRequest) return QWidget::event(event);
  QElapsedTimer t;
  t.start();
  const bool done = QWidget::event(event);
  Spend(t.nsecsElapsed());
  return done;
}

void ReadoutPlot::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Refresh();
  timer_.start();
}

void ReadoutPlot::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

}  // namespace pond
