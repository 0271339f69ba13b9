#include "ui/look.h"

#include <QPalette>
#include <QWidget>

namespace pond {

void SetTextColour(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  // The enabled looks only: a disabled control keeps the style's greyed text.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
      p.setColor(group, role, c);
  w->setPalette(p);
}

}  // namespace pond
