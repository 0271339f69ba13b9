#pragma once
// The picture: a taon frame or the spiral figure, with trails, labels, a caption and the view
// extras, painted into a QImage of any size. Qt Gui alone: the window's drawing area, its
// exported pictures and recordings, and ponderalis-render all paint with it.
#include <QFont>
#include <QImage>
#include <QRegion>
#include <QSize>
#include <QString>
#include <cstdint>

#include "model/slot_array.h"
#include "scene/scene_look.h"
#include "model/taon_system.h"
#include "view/trails.h"
#include "view/view_state.h"

namespace pond {

// Beside the documented picture, all off until asked for.
struct SceneExtras {
  bool largerDots = false;  // 4 x 4 dots (and marks) in place of 2 x 2
  bool fit = false;         // the picture grows and shrinks with the drawing area
  bool axes = false;        // a mark in the bottom-right corner: where x, y and z point
};

// The drawing area of the window at its start size; the picture fitted to another area is
// scaled against it.
inline constexpr QSize StartAreaSize(604, 231);
// The parts of the drawing area that the window's top controls cover, for a window of any
// size: the centre-of-mass mark is not seen there.
QRegion TopControlsArea();

// How much a fitted picture is scaled in an area of `size` (1 at the start size).
Extended FitScale(QSize size);

// A taon frame as projected: all its foreground needs, so that it can be painted again (with
// trails under it, into a picture) after the state has moved on.
struct TaonFrame {
  ViewState view;  // the view as drawn: ScreenX/Y of the present taons, CmScreenX/Y, ShowNumbers
  SlotArray<std::uint8_t> present;
  int count = 0;
  SceneExtras extras;
};

// Projects the present taons where `shown` shows them and places the centre-of-mass mark (at (0, 0) when stopCm), into
// `view` as the documented frame does. A fitted frame is projected with its scale and pan
// times FitScale(area); `view` keeps its own scale and pan and gets the fitted positions.
TaonFrame ProjectTaonFrame(const TaonSystem& sys, const DisplayPoints& shown, ViewState& view,
                           bool stopCm, const SceneExtras& extras = {},
                           QSize area = StartAreaSize);
// The spiral's frame: turns points 1..19 by the pending turn and projects them (fitted as
// above).
void ProjectFigure(DisplayPoints& shown, ViewState& view, const SceneExtras& extras = {},
                   QSize area = StartAreaSize);

// What a picture adds to the frame the window's drawing area shows.
struct PictureLook {
  QRegion markHidden;  // the centre-of-mass mark is left out here (TopControlsArea())
  QString caption;     // a line at the bottom-left corner; none when empty
};

// Text "step S   t = T   LAW" with T in the general number format.
QString CaptionText(long long step, Extended time, const QString& law);

class ScenePainter {
 public:
  explicit ScenePainter(QFont font = SceneFont());

  // Black over `area` (the whole image when empty).
  void Clear(QImage& image, QRect area = {}) const;
  // One pixel per kept position, projected with the frame's view.
  void Trails(QImage& image, const TaonFrame& frame, TaonTrails& trails) const;
  // The dots, the centre-of-mass mark (but where `markHidden`), the numbers, the axes mark.
  void Foreground(QImage& image, const TaonFrame& frame, const QRegion& markHidden = {}) const;
  // The spiral's edges and numbers from the view's ScreenX/Y (ProjectFigure).
  void Figure(QImage& image, const ViewState& view) const;
  void Caption(QImage& image, const QString& text) const;

  // A whole taon picture at once: black, trails (when given), foreground, caption.
  void TaonPicture(QImage& image, const TaonFrame& frame, TaonTrails* trails,
                   const PictureLook& look = {}) const;

 private:
  void Axes(QImage& image, const ViewState& view) const;
  QFont font_;
};

}  // namespace pond
