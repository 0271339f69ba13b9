#pragma once
// A speed button whose caption, when it is too wide for the button in the button's own font,
// is wrapped at its blanks and drawn in the largest smaller size that fits ("Yes Null" in a
// 25-pixel button).
#include <QToolButton>

namespace pond {

class FitToolButton : public QToolButton {
 public:
  using QToolButton::QToolButton;

  // Where the caption is drawn and the font it is drawn in.
  QRect CaptionRect() const;
  QFont CaptionFont() const;
  // The caption's extent, wrapped, in that font.
  QRect CaptionExtent(const QFont& font) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace pond
