// The picture painted without a window: the extras, the hidden mark and the caption.
#include "scene/scene_painter.h"

#include <gtest/gtest.h>

#include "../support/systems.h"

namespace pond {
namespace {

using testing::Put;

const QRgb Black = qRgb(0, 0, 0), LimeRgb = qRgb(0, 255, 0), WhiteRgb = qRgb(255, 255, 255);

// Counts the pixels of one colour inside r. The rectangle is clipped to the image first, so no
// pixel outside it is read, and the alpha byte is forced to 255 because qRgb colours carry it that
// way.
int Count(const QImage& image, QRect r, QRgb colour) {
  int n = 0;
  r &= image.rect();
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += (image.pixel(x, y) | 0xFF000000) == colour;
  return n;
}

// Two taons one unit apart on the x axis, painted into an image in memory. Paint leaves the
// projected screen positions in view, so a test can read where a dot must be after painting it.
class Picture : public ::testing::Test {
 protected:
  void SetUp() override {
    sys = testing::EmptySystem();
    Put(sys, 1, 1, 1, 0, 0, 0);
    Put(sys, 2, 1, 1, 1, 0, 0);  // one unit along x: 60 pixels right at the start scale
    InitViewPlacement(view, StartAreaSize.width(), StartAreaSize.height());
    InitViewSteps(view);
  }
  QImage Paint(const SceneExtras& extras, QSize size = StartAreaSize, const PictureLook& look = {},
               bool stopCm = false) {
    // The centre depends on the picture's size, so it is set anew for each paint; a test may
    // change the size between two calls.
    SetViewCentre(view, size.width(), size.height());
    DisplayPoints shown;
    ShowAllCommitted(shown, sys);
    const TaonFrame frame = ProjectTaonFrame(sys, shown, view, stopCm, extras, size);
    QImage image(size, QImage::Format_RGB32);
    ScenePainter().TaonPicture(image, frame, nullptr, look);
    return image;
  }
  TaonSystem sys;
  ViewState view;
};

TEST_F(Picture, ExtrasOffPaintTheDocumentedDotsAndLargerDotsKeepTheirCentre) {
  const QImage plain = Paint({});
  const int cx = view.ViewCentreX, cy = view.ViewCentreY;
  EXPECT_EQ(view.ScreenX[2], cx + 60);
  // The 4 x 4 window reaches one pixel past the dot on each side. Four lime pixels here and four
  // in the exact 2 x 2 square below mean that nothing spills over.
  EXPECT_EQ(Count(plain, QRect(cx + 59, cy - 1, 4, 4), LimeRgb), 4) << "a 2 x 2 dot";
  EXPECT_EQ(Count(plain, QRect(cx + 60, cy, 2, 2), LimeRgb), 4);

  const QImage large = Paint({.largerDots = true});
  // The large dot covers cx + 59 to cx + 62 and the small one cx + 60 to cx + 61, so both have the
  // same middle. The 6 x 6 window would show any spill.
  EXPECT_EQ(Count(large, QRect(cx + 58, cy - 2, 6, 6), LimeRgb), 16) << "4 x 4";
  EXPECT_EQ(Count(large, QRect(cx + 59, cy - 1, 4, 4), LimeRgb), 16);
}

TEST_F(Picture, FittedPictureScalesWithTheAreaAndKeepsItsViewState) {
  const QSize twice(StartAreaSize * 2);
  Paint({.fit = true}, twice);
  EXPECT_EQ(view.ScreenX[2] - view.ScreenX[1], 120);
  // This 120 is the view's own scale, not the 120 pixels above: unfitted, the same scale gives 60
  // pixels per unit.
  EXPECT_EQ(view.ViewScale, 120) << "the zoom stays the user's";
  // Three times the width but the same height: the fit factor is the smaller of 3 and 1, so the
  // distance stays 60.
  Paint({.fit = true}, QSize(StartAreaSize.width() * 3, StartAreaSize.height()));
  EXPECT_EQ(view.ScreenX[2] - view.ScreenX[1], 60) << "the narrower side decides";
  Paint({}, twice);
  EXPECT_EQ(view.ScreenX[2] - view.ScreenX[1], 60) << "not fitted: the documented scale";
}

// The mark is left out only where the controls cover it: a mark half under them keeps the rest.
TEST_F(Picture, HiddenMarkIsLeftOutOnlyUnderTheCover) {
  const QImage whole = Paint({});
  const QRect mark(view.CmScreenX, view.CmScreenY, 24, 16);
  // Makes sure that there is a mark to hide before its absence is tested.
  ASSERT_GT(Count(whole, mark, WhiteRgb), 6);
  // The cover takes the full width down to the sixth row of the mark, so the cut runs through it.
  const QRegion cover(QRect(0, 0, StartAreaSize.width(), view.CmScreenY + 6));
  const QImage half = Paint({}, StartAreaSize, {cover, {}});
  for (int y = 0; y < half.height(); ++y)
    for (int x = 0; x < half.width(); ++x) {
      const QRgb p = half.pixel(x, y) | 0xFF000000;
      if (cover.contains(QPoint(x, y)))
        ASSERT_NE(p, WhiteRgb) << x << "," << y;
      else
        ASSERT_EQ(p, whole.pixel(x, y) | 0xFF000000) << x << "," << y;
    }
  EXPECT_GT(Count(half, mark, WhiteRgb), 0);

  // StopReset's corner lies wholly under the window's controls: no mark at all.
  const QImage corner = Paint({}, StartAreaSize, {TopControlsArea(), {}}, true);
  EXPECT_EQ(Count(corner, corner.rect(), WhiteRgb), 0);
  // The same picture without a cover does show the mark in the corner, so the zero above comes
  // from the cover.
  EXPECT_GT(Count(Paint({}, StartAreaSize, {}, true), QRect(0, 0, 24, 16), WhiteRgb), 0);
}

TEST_F(Picture, CaptionAndAxesMarkOnlyWhenAsked) {
  const QImage plain = Paint({});
  const QRect bottomLeft(0, plain.height() - 20, 200, 20), bottomRight(plain.width() - 60,
                                                                       plain.height() - 60, 60, 60);
  // Both corners must be fully black in the plain picture, or the smaller counts further down
  // would prove nothing.
  EXPECT_EQ(Count(plain, bottomLeft, Black), bottomLeft.width() * bottomLeft.height());
  EXPECT_EQ(Count(plain, bottomRight, Black), bottomRight.width() * bottomRight.height());

  const QImage captioned = Paint({}, StartAreaSize, {{}, CaptionText(1200, 12, "PE-Gravons")});
  EXPECT_LT(Count(captioned, bottomLeft, Black), bottomLeft.width() * bottomLeft.height());
  EXPECT_EQ(CaptionText(1200, 12.5L, "PE-Gravons"), "step 1200   t = 12.5   PE-Gravons");

  const QImage axes = Paint({.axes = true});
  EXPECT_LT(Count(axes, bottomRight, Black), bottomRight.width() * bottomRight.height());
  // At the start view x points right and z down: red pixels right of the mark's origin.
  const QPoint origin(axes.width() - 30, axes.height() - 30);
  EXPECT_EQ(axes.pixel(origin + QPoint(10, 0)) | 0xFF000000, qRgb(255, 96, 96));
  EXPECT_EQ(axes.pixel(origin + QPoint(0, 10)) | 0xFF000000, qRgb(96, 176, 255));
  // Everything else as without the mark.
  QImage masked = axes;
  // Blacking out the corner gives back the plain picture only because that corner was checked to
  // be all black there.
  for (int y = bottomRight.top(); y <= bottomRight.bottom(); ++y)
    for (int x = bottomRight.left(); x <= bottomRight.right(); ++x) masked.setPixel(x, y, Black);
  EXPECT_EQ(masked, plain);
}

}  // namespace
}  // namespace pond
