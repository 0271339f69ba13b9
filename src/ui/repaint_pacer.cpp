#include "ui/repaint_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace pond {

RefreshPace::RefreshPace(std::function<bool()> late) : late_(std::move(late)) {
  due_.setSingleShot(true);
  due_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&due_, &QTimer::timeout, &due_, [this] {
    const QElapsedTimer before = last_;
    last_.start();
    if (!late_()) last_ = before;
  });
}

bool RefreshPace::Due() {
  const qint64 since = last_.isValid() ? last_.elapsed() : ScreenRefreshMs;
  if (since >= ScreenRefreshMs) {
    RanAnyway();
    return true;
  }
  if (!due_.isActive()) due_.start(static_cast<int>(ScreenRefreshMs - since));
  return false;
}

void RefreshPace::RanAnyway() {
  due_.stop();
  last_.start();
}

RepaintPacer::RepaintPacer(QWidget* window, std::function<bool()> active)
    : QObject(window), window_(window), active_(std::move(active)), pace_([this] {
        // Until a repaint is done the window asks for no other, so this one must come.
        forwarding_ = true;
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window_, &request);
        forwarding_ = false;
        return true;
      }) {
  window_->installEventFilter(this);
}

bool RepaintPacer::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || event->type() != QEvent::UpdateRequest || forwarding_) return false;
  if (!active_()) {
    pace_.RanAnyway();
    return false;
  }
  return !pace_.Due();
}

}  // namespace pond
