#pragma once
// A window that plots the centre-of-mass readout against the step count while a run goes. It
// reads the history the run loop appends to and redraws only when the history has moved, at
// most RefreshMs apart and further apart when a redraw is dear: a redraw takes at most about
// 1/CostShare of the time, so an open plot barely slows a run.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "dynamics/readout_history.h"

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QLineSeries;
class QPushButton;
class QValueAxis;
QT_END_NAMESPACE

namespace pond {

class ReadoutPlot : public QWidget {
  Q_OBJECT
 public:
  static constexpr int RefreshMs = 33;  // about 30 redraws a second at most
  static constexpr int CostShare = 40;
  static constexpr int SlowestMs = 500;  // a dear plot still moves twice a second

  // The history outlives the window.
  explicit ReadoutPlot(ReadoutHistory& history, QWidget* parent = nullptr);

  // Brings the plot up to the history now, if it has moved since the last redraw.
  void Refresh();
  int Redraws() const { return redraws_; }
  // The plot as it is shown, at the chart's size.
  QImage Picture();

  // --- buttons (each throws; the buttons run them inside the error report)
  void ClearClick();
  void SavePictureClick();
  void SaveCsvClick();

  QChartView* View;
  QLineSeries* Distance;
  QLineSeries* Speed;
  QValueAxis* StepAxis;
  QValueAxis* ValueAxis;
  QPushButton* Clear;
  QPushButton* SavePicture;
  QPushButton* SaveCsv;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Spend(qint64 ns);  // a redraw's work, counted until the next refresh

  ReadoutHistory& history_;
  QTimer timer_;
  std::uint64_t shownVersion_ = ~std::uint64_t{0};
  int redraws_ = 0;
  qint64 costNs_ = 0;
};

}  // namespace pond
