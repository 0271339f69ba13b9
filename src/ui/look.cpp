#include "ui/look.h"

#include <QPalette>
#include <QWidget>

namespace pond {

QFont PixelFont(int pixels, bool bold, const QString& family) {
  QFont f(family);
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

void SetTextColour(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::ButtonText, c);
  p.setColor(QPalette::Text, c);
  w->setPalette(p);
}

}  // namespace pond
