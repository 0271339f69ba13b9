#include "ui/scene_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace pond {

SceneCanvas::SceneCanvas(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  FitImage();
}

void SceneCanvas::Settle() const {
  if (!underlay_) return;
  const std::function<void(QImage&)> draw = std::move(underlay_);
  underlay_ = nullptr;
  draw(image_);
}

void SceneCanvas::FitImage() {
  Settle();
  const QSize size(std::max(0, width()), std::max(0, height()));
  if (image_.size() == size) return;
  QImage fresh(size, QImage::Format_RGB32);
  fresh.fill(Qt::black);
  if (!image_.isNull()) {
    QPainter p(&fresh);
    p.drawImage(0, 0, image_);
  }
  image_ = std::move(fresh);
}

void SceneCanvas::Show() {
  if (showPending_) return;  // the frame due is shown when its time comes
  const qint64 since = lastShown_.isValid() ? lastShown_.elapsed() : ScreenRefreshMs;
  if (since >= ScreenRefreshMs) {
    lastShown_.start();
    update();
    return;
  }
  showPending_ = true;
  QTimer::singleShot(static_cast<int>(ScreenRefreshMs - since), this, [this] {
    showPending_ = false;
    lastShown_.start();
    update();
  });
}

void SceneCanvas::paintEvent(QPaintEvent* event) {
  Settle();
  QPainter p(this);
  // In bands of fewer rows than the paint engine shares out among threads: a frame is a plain
  // copy, cheaper on this thread than handed round at every refresh.
  constexpr int Band = 64;
  for (const QRect& r : event->region())
    for (int y = r.top(); y <= r.bottom(); y += Band) {
      const QRect band(r.left(), y, r.width(), std::min(Band, r.bottom() + 1 - y));
      p.drawImage(band, image_, band);
    }
}

void SceneCanvas::resizeEvent(QResizeEvent*) { FitImage(); }

void SceneCanvas::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  emit MouseDown(event->button(), at.x(), at.y());
}

void SceneCanvas::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  emit MouseUp(event->button(), at.x(), at.y());
}

}  // namespace pond
