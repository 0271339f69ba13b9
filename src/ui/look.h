#pragma once
// The look the windows share: the fixed pixel fonts, the named colours and text colouring.
#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace pond {

inline constexpr QColor Maroon(128, 0, 0), Lime(0, 255, 0), Navy(0, 0, 128),
    Silver(192, 192, 192), Blue(0, 0, 255), Red(255, 0, 0), White(255, 255, 255);

// A sans-serif font of a fixed pixel size, so the layout does not follow the screen's dpi.
// The captions' places and sizes were made for a small screen font about three quarters as
// wide as DejaVu Sans (always installed with the program): narrowed by that much, every
// caption fits its control.
QFont PixelFont(int pixels, bool bold = false, const QString& family = "DejaVu Sans",
                int stretch = 72);

// Colours a widget's text, whether it is a label's, a button's or a field's, while it is
// enabled; disabled, it looks disabled.
void SetTextColour(QWidget* w, const QColor& c);

}  // namespace pond
