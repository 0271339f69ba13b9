#include "ui/round_shape.h"

#include <QPainter>

namespace pond {

RoundShape::RoundShape(QColor brush, QWidget* parent) : QWidget(parent), brush_(brush) {}

void RoundShape::SetBrushColor(QColor c) {
  if (c == brush_) return;
  brush_ = c;
  update();
}

void RoundShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(brush_);
  // A circle of the smaller side, centred.
  const int d = std::min(width(), height()) - 1;
  p.drawEllipse(QRectF((width() - 1 - d) / 2.0 + 0.5, (height() - 1 - d) / 2.0 + 0.5, d, d));
}

}  // namespace pond
