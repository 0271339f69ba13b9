#pragma once
// The drawing area behind the top controls. Frames are painted into image() and shown as they
// are; mouse presses and releases are handed to the window.
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/repaint_pacer.h"

namespace pond {

class SceneCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit SceneCanvas(QWidget* parent = nullptr);

  // The frame as it stands, its underlay drawn in.
  QImage& image() {
    Settle();
    return image_;
  }
  const QImage& image() const {
    Settle();
    return image_;
  }
  // The image, for a frame drawn anew over all of the scene: an underlay still pending for the
  // frame before is dropped.
  QImage& NewFrame() {
    underlay_ = nullptr;
    return image_;
  }
  // The rest of the frame just drawn, done when the frame is next looked at (shown, saved,
  // read): a frame that a newer one replaces before anyone looks costs nothing. `draw` must
  // give what it would have given when it was set.
  void SetUnderlay(std::function<void(QImage&)> draw) { underlay_ = std::move(draw); }
  void Settle() const;
  // Keeps the image the size of the widget (new area black).
  void FitImage();
  // Shows the image as it now stands. Frames drawn faster than the screen refreshes reach it
  // at the refresh rate: the latest frame within a refresh interval is the one shown.
  void Show();

 signals:
  // A frame was drawn and is about to be shown.
  void FrameDrawn();
  void MouseDown(Qt::MouseButton button, int x, int y);
  void MouseUp(Qt::MouseButton button, int x, int y);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // A control over the drawing area that lets it show through (a field's rounded corners).
  // Qt repaints such a control wherever the area under it is repainted; a new frame repaints
  // under it just the pixels that differ from those last shown there.
  struct Cover {
    QRect rect;    // in this widget
    QImage shown;  // what the screen holds under it (in `seen`); null: not known
    QRegion seen;  // the part no opaque sibling hides: where this widget paints under it
  };
  void ShowUncovered();
  void FindCovers();
  // The bounding box of the pixels under the cover that differ from those shown.
  QRect ChangedUnder(const Cover& cover) const;
  void UpdateChangedCovers();

  mutable QImage image_;
  mutable std::function<void(QImage&)> underlay_;
  RefreshPace pace_;
  std::vector<Cover> covers_;
  bool checkCovers_ = false;  // a frame was shown without its covers: look before a repaint
  QPointer<QWidget> watchedWindow_;
};

}  // namespace pond
