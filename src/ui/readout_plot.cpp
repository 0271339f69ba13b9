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

}  // namespace

ReadoutPlot::ReadoutPlot(ReadoutHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), history_(history) {
  setWindowTitle(tr("Readout Plot"));
  resize(560, 360);

  auto* chart = new QChart;
  Distance = new QLineSeries;
  Distance->setName(tr("Cm distance"));
  Speed = new QLineSeries;
  Speed->setName(tr("Cm speed"));
  chart->addSeries(Distance);
  chart->addSeries(Speed);
  StepAxis = new QValueAxis;
  StepAxis->setTitleText(tr("step"));
  StepAxis->setLabelFormat("%.0f");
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
  }
  if (!any) {
    StepAxis->setRange(0, 1);
    ValueAxis->setRange(0, 1);
    return;
  }
  StepAxis->setRange(first, first < last ? last : first + 1);
  const auto [from, to] = Padded(low, high);
  ValueAxis->setRange(from, to);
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

void ReadoutPlot::SaveCsvClick() {
  const std::optional<std::string> name = CurrentPrompts().SaveFile(this, CsvFilter);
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
