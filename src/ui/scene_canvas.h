#pragma once
// The drawing area behind the top controls. Frames are painted into image() and shown as they
// are; mouse presses and releases are handed to the window.
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <functional>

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
  void MouseDown(Qt::MouseButton button, int x, int y);
  void MouseUp(Qt::MouseButton button, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  mutable QImage image_;
  mutable std::function<void(QImage&)> underlay_;
  QElapsedTimer lastShown_;
  bool showPending_ = false;
};

// Refresh interval of a screen at 60 Hz, in milliseconds.
constexpr int ScreenRefreshMs = 16;

}  // namespace pond
