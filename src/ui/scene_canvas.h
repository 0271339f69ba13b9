#pragma once
// The drawing area behind the top controls. Frames are painted into image() and shown as they
// are; mouse presses and releases are handed to the window.
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

namespace pond {

class SceneCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit SceneCanvas(QWidget* parent = nullptr);

  QImage& image() { return image_; }
  const QImage& image() const { return image_; }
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
  QImage image_;
  QElapsedTimer lastShown_;
  bool showPending_ = false;
};

// Refresh interval of a screen at 60 Hz, in milliseconds.
constexpr int ScreenRefreshMs = 16;

}  // namespace pond
