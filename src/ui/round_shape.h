#pragma once
// A round indicator: an ellipse filling the widget, black outline, brush of a settable colour.
#include <QColor>
#include <QWidget>

namespace pond {

class RoundShape : public QWidget {
  Q_OBJECT
 public:
  RoundShape(QColor brush, QWidget* parent = nullptr);
  QColor BrushColor() const { return brush_; }
  void SetBrushColor(QColor c);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor brush_;
};

}  // namespace pond
