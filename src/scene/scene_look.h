#pragma once
// The colours and fixed pixel fonts the picture and the windows share.
#include <QColor>
#include <QFont>
#include <QString>

namespace pond {

inline constexpr QColor Maroon(128, 0, 0), Lime(0, 255, 0), Navy(0, 0, 128),
    Silver(192, 192, 192), Blue(0, 0, 255), Red(255, 0, 0), White(255, 255, 255);

// A sans-serif font of a fixed pixel size, so the layout does not follow the screen's dpi.
// The captions' places and sizes were made for a small screen font about three quarters as
// wide as DejaVu Sans (always installed with the program): narrowed by that much, every
// caption fits its control.
QFont PixelFont(int pixels, bool bold = false, const QString& family = "DejaVu Sans",
                int stretch = 72);

// The picture's labels: the window's font, drawn without smoothing so pixels are exact.
QFont SceneFont();

}  // namespace pond
