/*
 * Builds the shared fonts: SceneFont is PixelFont at 11 pixels, keeping its default family and
 * narrowing, with antialiasing switched off.
 */
#include "scene/scene_look.h"

namespace pond {

QFont PixelFont(int pixels, bool bold, const QString& family, int stretch) {
  QFont f(family);
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(pixels);
  f.setBold(bold);
  f.setStretch(stretch);
  return f;
}

QFont SceneFont() {
  QFont f = PixelFont(11);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

}  // namespace pond
