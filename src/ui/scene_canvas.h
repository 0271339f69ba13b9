#pragma once
// The drawing area behind the top controls. Frames are painted into image() and shown as they
// are; mouse presses and releases are handed to the window.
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
  // Shows the image as it now stands.
  void Show() { update(); }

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
};

}  // namespace pond
