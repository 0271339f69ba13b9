#pragma once
// The look the windows share: the fixed pixel fonts, the named colours and text colouring.
#include <QColor>
#include <QFont>
#include <QString>

#include "scene/scene_look.h"

class QWidget;

namespace pond {

// Colours a widget's text, whether it is a label's, a button's or a field's, while it is
// enabled; disabled, it looks disabled.
void SetTextColour(QWidget* w, const QColor& c);

}  // namespace pond
