#include "ui/scene_canvas.h"

#include <QBackingStore>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cstring>

namespace pond {

SceneCanvas::SceneCanvas(QWidget* parent)
    : QWidget(parent), pace_([this] {
        ShowUncovered();
        return true;
      }) {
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
  emit FrameDrawn();
  if (pace_.Due()) ShowUncovered();  // else the latest frame is shown when its time comes
}

// The frame goes to the screen but for the covers; which of those need it too is decided just
// before the window repaints, against the frame as it then stands.
void SceneCanvas::ShowUncovered() {
  FindCovers();
  QRegion region(rect());
  for (const Cover& c : covers_) region -= c.rect;
  update(region);
  checkCovers_ = !covers_.empty();
  if (checkCovers_ && watchedWindow_ != window()) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
  }
}

void SceneCanvas::FindCovers() {
  std::vector<Cover> found;
  QRegion opaque;  // what opaque siblings hide: never painted here
  QWidget* parent = parentWidget();
  const QObjectList& siblings = parent ? parent->children() : QObjectList();
  // Later siblings lie above this one.
  for (qsizetype i = parent ? siblings.indexOf(this) + 1 : siblings.size(); i < siblings.size();
       ++i) {
    auto* w = qobject_cast<QWidget*>(siblings[i]);
    if (!w || w->isWindow() || !w->isVisible()) continue;
    const QRect r = w->geometry().translated(-pos()).intersected(rect());
    if (r.isEmpty()) continue;
    if (w->testAttribute(Qt::WA_OpaquePaintEvent) ||
        (w->autoFillBackground() && w->palette().brush(w->backgroundRole()).isOpaque())) {
      opaque += r;
      continue;
    }
    Cover c{r, {}, {}};
    for (const Cover& old : covers_)
      if (old.rect == r) c.shown = old.shown;
    found.push_back(std::move(c));
  }
  for (Cover& c : found) c.seen = QRegion(c.rect) - opaque;
  covers_ = std::move(found);
}

QRect SceneCanvas::ChangedUnder(const Cover& c) const {
  if (c.shown.isNull() || image_.depth() != 32 || !image_.rect().contains(c.rect)) return c.rect;
  QRect changed;
  for (const QRect& r : c.seen) {
    const int from = r.left() - c.rect.left();
    for (int y = r.top(); y <= r.bottom(); ++y) {
      const auto* now = reinterpret_cast<const QRgb*>(image_.constScanLine(y)) + r.left();
      const auto* was =
          reinterpret_cast<const QRgb*>(c.shown.constScanLine(y - c.rect.top())) + from;
      if (std::memcmp(now, was, static_cast<std::size_t>(r.width()) * sizeof(QRgb)) == 0) continue;
      int first = 0, last = r.width() - 1;
      while (now[first] == was[first]) ++first;
      while (now[last] == was[last]) --last;
      changed |= QRect(r.left() + first, y, last - first + 1, 1);
    }
  }
  return changed;
}

void SceneCanvas::UpdateChangedCovers() {
  Settle();
  for (const Cover& c : covers_) {
    const QRect changed = ChangedUnder(c);
    if (!changed.isEmpty()) update(changed);
  }
}

bool SceneCanvas::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::UpdateRequest && checkCovers_)
    UpdateChangedCovers();
  return false;
}

void SceneCanvas::paintEvent(QPaintEvent* event) {
  Settle();
  QPainter p(this);
  // The screen now holds this frame where painted, under the covers too. A paint into a
  // picture of the widget (grab, render) leaves the screen as it was.
  QBackingStore* store = backingStore();
  if (store && p.paintEngine() && p.paintEngine()->paintDevice() == store->paintDevice()) {
    for (Cover& c : covers_) {
      if (image_.depth() != 32 || !image_.rect().contains(c.rect)) {
        c.shown = QImage();
      } else if (!c.shown.isNull()) {
        for (const QRect& r : event->region() & c.seen)
          for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(reinterpret_cast<QRgb*>(c.shown.scanLine(y - c.rect.top())) +
                            (r.left() - c.rect.left()),
                        reinterpret_cast<const QRgb*>(image_.constScanLine(y)) + r.left(),
                        static_cast<std::size_t>(r.width()) * sizeof(QRgb));
      } else if ((c.seen - event->region()).isEmpty()) {
        c.shown = image_.copy(c.rect);
      }
    }
    checkCovers_ = false;
  }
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
