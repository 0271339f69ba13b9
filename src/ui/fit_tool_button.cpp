#include "ui/fit_tool_button.h"

#include <QFontMetrics>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace pond {

namespace {
constexpr int CaptionFlags = Qt::AlignCenter | Qt::TextWordWrap;
constexpr int SmallestPixels = 6;
}  // namespace

QRect FitToolButton::CaptionRect() const {
  QStyleOptionToolButton option;
  initStyleOption(&option);
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
  return rect().adjusted(frame, frame, -frame, -frame);
}

QRect FitToolButton::CaptionExtent(const QFont& font) const {
  return QFontMetrics(font).boundingRect(CaptionRect(), CaptionFlags, text());
}

QFont FitToolButton::CaptionFont() const {
  QFont f = font();
  const QSize room = CaptionRect().size();
  while (f.pixelSize() > SmallestPixels) {
    const QSize need = CaptionExtent(f).size();
    if (need.width() <= room.width() && need.height() <= room.height()) break;
    f.setPixelSize(f.pixelSize() - 1);
  }
  return f;
}

void FitToolButton::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  option.text.clear();
  p.drawComplexControl(QStyle::CC_ToolButton, option);
  p.setFont(CaptionFont());
  p.drawItemText(CaptionRect(), CaptionFlags, option.palette, isEnabled(), text(),
                 QPalette::ButtonText);
}

}  // namespace pond
