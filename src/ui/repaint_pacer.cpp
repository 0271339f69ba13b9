#include "ui/repaint_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include "ui/scene_canvas.h"

namespace pond {

RepaintPacer::RepaintPacer(QWidget* window, std::function<bool()> active)
    : QObject(window), window_(window), active_(std::move(active)) {
  due_.setSingleShot(true);
  due_.setTimerType(Qt::PreciseTimer);
  // A held-back request is made again when its time comes: until a repaint is done the window
  // asks for no other, so this one must come.
  connect(&due_, &QTimer::timeout, this, [this] {
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window_, &request);
  });
  window_->installEventFilter(this);
}

bool RepaintPacer::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || event->type() != QEvent::UpdateRequest) return false;
  if (active_() && lastRepaint_.isValid()) {
    const qint64 since = lastRepaint_.elapsed();
    if (since < ScreenRefreshMs) {
      if (!due_.isActive()) due_.start(static_cast<int>(ScreenRefreshMs - since));
      return true;
    }
  }
  due_.stop();
  lastRepaint_.start();
  return false;
}

}  // namespace pond
