#pragma once
// Work redone faster than the screen refreshes (a frame of the drawing area, a batch of the
// listing, a repaint of the window) is done at most once a refresh: asks in between are one,
// done when the refresh interval is over, and what it shows is the latest.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class QWidget;

namespace pond {

// Refresh interval of a screen at 60 Hz, in milliseconds.
constexpr int ScreenRefreshMs = 16;

// Spaces the runs of one piece of work at least ScreenRefreshMs apart.
class RefreshPace {
 public:
  // `late` does the work when it was held back and its time has come; it returns false when it
  // cannot run then, and the interval counts on from the run before.
  explicit RefreshPace(std::function<bool()> late);
  // True: do the work now. False: it is held back, and `late` does it once the interval since
  // the last run is over.
  bool Due();
  // The work was done outside the pace: the interval counts from now, a held-back run is dropped.
  void RanAnyway();

 private:
  std::function<bool()> late_;
  QElapsedTimer last_;
  QTimer due_;
};

// Paces a window's repaints while `active` says so. Widgets rewritten after every step of a run
// (the readout fields, a live step count) then cost one repaint per refresh rather than one per
// step; what they hold stays exact, and the screen shows it at most a refresh later.
class RepaintPacer : public QObject {
 public:
  RepaintPacer(QWidget* window, std::function<bool()> active);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  std::function<bool()> active_;
  RefreshPace pace_;
  bool forwarding_ = false;  // the held-back request, made again: it passes
};

}  // namespace pond
