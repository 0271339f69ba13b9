/*
 * Projects a taon system or a figure to screen points and paints them into a QImage.
 * ProjectTaonFrame turns system and view into a TaonFrame, and TaonPicture paints that frame layer
 * by layer; Figure instead draws straight from the view's screen points, so ProjectFigure must
 * have filled them first. When the picture is fitted, projection runs on a scaled copy of the
 * view, and only the resulting screen points go back to the caller's view.
 */
#include "scene/scene_painter.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "text/number_text.h"

namespace pond {

namespace {

const QRgb LimeRgb = Lime.rgb();
const QRgb WhiteRgb = White.rgb();
const QRgb TrailRgb = qRgb(0, 128, 0);  // dimmer than the lime dots

// A dot of d x d pixels around (x, y): 2 x 2 has its top-left pixel there. What falls outside
// the image, or in `hidden`, is dropped.
void Dot(QImage& image, std::int64_t x, std::int64_t y, int d, QRgb colour,
         const QRegion& hidden = {}) {
  // For d = 2 this is 0, covering x and x + 1; for d = 4 it is -1, covering x - 1 to x + 2.
  const std::int64_t from = -(d - 2) / 2;
  for (std::int64_t dy = from; dy < from + d; ++dy)
    for (std::int64_t dx = from; dx < from + d; ++dx) {
      // Computed in 64 bits so a point near the limits of int cannot overflow; the casts follow
      // only after the bounds check.
      const std::int64_t px = x + dx, py = y + dy;
      if (px >= 0 && py >= 0 && px < image.width() && py < image.height() &&
          (hidden.isEmpty() || !hidden.contains(QPoint(static_cast<int>(px), static_cast<int>(py)))))
        image.setPixel(static_cast<int>(px), static_cast<int>(py), colour);
    }
}

// Text with its top-left corner at (x, y) on an opaque black cell.
void TextOut(QPainter& p, const QFontMetrics& fm, std::int64_t x, std::int64_t y,
             const QString& text, const QColor& colour) {
  const QRect device = p.viewport();
  // Text starting past the right or bottom edge cannot show, but one starting left of or above the
  // picture may still reach into it, hence the margin. The check also makes the casts to int below
  // fit.
  if (x >= device.width() || y >= device.height() || x < -4096 || y < -4096) return;
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  p.fillRect(QRect(ix, iy, fm.horizontalAdvance(text), fm.height()), Qt::black);
  p.setPen(colour);
  p.drawText(ix, iy + fm.ascent(), text);
}

int DotSize(const SceneExtras& e) { return e.largerDots ? 4 : 2; }

// Edges of the tetrahedral spiral from point 4 on: each point joined to three earlier ones.
constexpr int FigureEdges[16][3] = {
    {1, 2, 3},  {1, 2, 3},  {1, 2, 5},    {1, 2, 6},    {2, 6, 7},    {2, 6, 8},
    {2, 8, 9},  {2, 8, 10}, {2, 10, 11},  {2, 10, 12},  {10, 12, 13}, {10, 12, 14},
    {10, 14, 15}, {10, 14, 16}, {10, 16, 17}, {10, 16, 18}};

// The view a fitted picture projects with.
ViewState Fitted(const ViewState& view, QSize area) {
  // Scale and shifts take the same factor, so a shift keeps its proportion to the drawing.
  ViewState v = view;
  const Extended f = FitScale(area);
  v.ViewScale = view.ViewScale * f;
  v.ShiftX = view.ShiftX * f;
  v.ShiftY = view.ShiftY * f;
  return v;
}

// Copies screen points only. Taking over the scale and shifts as well would multiply the fit
// factor in again at each frame.
void TakeScreen(ViewState& to, const ViewState& from) {
  to.ScreenX = from.ScreenX;
  to.ScreenY = from.ScreenY;
  to.CmScreenX = from.CmScreenX;
  to.CmScreenY = from.CmScreenY;
}

}  // namespace

QRegion TopControlsArea() {
  // Blockade; CheckBox1; the four taon fields and the two readouts; Calculation; StopReset;
  // OnlyReset.
  QRegion r;
  // The second rectangle starts at x = -24; the intersection at the end cuts it to begin at 0.
  for (const QRect& c : {QRect(0, 0, 593, 17), QRect(-24, 16, 401, 17), QRect(0, 32, 377, 21),
                         QRect(376, 16, 137, 41), QRect(512, 16, 81, 17), QRect(512, 32, 81, 25)})
    r += c;
  return r & QRect(0, 0, 1 << 20, 1 << 20);
}

// The smaller ratio wins, so the whole start area fits: twice its width at the same height still
// gives 1. An empty size also gives 1, which keeps the scale from becoming zero.
Extended FitScale(QSize size) {
  const Extended fx = static_cast<Extended>(size.width()) / StartAreaSize.width();
  const Extended fy = static_cast<Extended>(size.height()) / StartAreaSize.height();
  const Extended f = std::min(fx, fy);
  return f > 0 ? f : 1;
}

TaonFrame ProjectTaonFrame(const TaonSystem& sys, const DisplayPoints& shown, ViewState& view,
                           bool stopCm, const SceneExtras& extras, QSize area) {
  TaonFrame frame;
  // Built before Fitted copies the view, so that the copy carries the current matrix.
  BuildViewMatrix(view);
  if (extras.fit) {
    ViewState fitted = Fitted(view, area);
    ProjectTaons(sys, shown, fitted);
    PlaceCmMark(sys, fitted, stopCm);
    TakeScreen(view, fitted);
    // The frame keeps the fitted view, so trails projected later from frame.view use the same
    // scale as the dots.
    frame.view = fitted;
  } else {
    ProjectTaons(sys, shown, view);
    PlaceCmMark(sys, view, stopCm);
    frame.view = view;
  }
  frame.present = sys.TaonPresent;
  frame.count = sys.TaonCount;
  frame.extras = extras;
  return frame;
}

// The turn matrix is rebuilt for every kind of figure, but points are projected only for kind 1.
void ProjectFigure(DisplayPoints& shown, ViewState& view, const SceneExtras& extras, QSize area) {
  BuildTurnMatrix(view);
  if (view.FigureKind != 1) return;
  if (extras.fit) {
    ViewState fitted = Fitted(view, area);
    TurnAndProjectFigure(shown, fitted, 19);
    TakeScreen(view, fitted);
  } else {
    TurnAndProjectFigure(shown, view, 19);
  }
}

// `law` is inserted last, so a "%1" inside it would stay as text and not be taken for a place
// marker.
QString CaptionText(long long step, Extended time, const QString& law) {
  return QStringLiteral("step %1   t = %2   %3")
      .arg(step)
      .arg(QString::fromStdString(FormatGeneral(time, '.')))
      .arg(law);
}

// Smoothing is switched off whatever font the caller passes.
ScenePainter::ScenePainter(QFont font) : font_(std::move(font)) {
  font_.setStyleStrategy(QFont::NoAntialias);
}

// An empty `area` means the whole image.
void ScenePainter::Clear(QImage& image, QRect area) const {
  QPainter p(&image);
  p.fillRect(area.isEmpty() ? image.rect() : area, Qt::black);
}

// Neighbouring positions of a slow taon often share a pixel: it is written once.
void ScenePainter::Trails(QImage& image, const TaonFrame& frame, TaonTrails& trails) const {
  const auto w = static_cast<std::uint32_t>(image.width());
  const auto h = static_cast<std::uint32_t>(image.height());
  // Pixels are written directly as QRgb, so the image must use a format of 32 bits per pixel. Rows
  // are found by bytesPerLine, as they may be padded.
  uchar* bits = image.bits();
  const qsizetype line = image.bytesPerLine();
  trails.ForEachOnScreen(frame.view, [&](int k, const ScreenPoint* p, int n) {
    if (!frame.present[k]) return;
    // Matches no visible point, so the first one on the picture is always drawn.
    ScreenPoint last{-1, -1};
    for (int j = 0; j < n; ++j) {
      const ScreenPoint q = p[j];
      if (q.x == last.x && q.y == last.y) continue;
      last = q;
      // Cast to unsigned, a negative coordinate becomes huge (-1 turns into 4294967295), so one
      // comparison rejects both sides.
      if (static_cast<std::uint32_t>(q.x) < w && static_cast<std::uint32_t>(q.y) < h)
        reinterpret_cast<QRgb*>(bits + q.y * line)[q.x] = TrailRgb;
    }
  });
}

void ScenePainter::Foreground(QImage& image, const TaonFrame& frame,
                              const QRegion& markHidden) const {
  const ViewState& view = frame.view;
  const int d = DotSize(frame.extras);
  // Gives 2 for a dot of 2 and 3 for a dot of 4, in both cases the first pixel after the dot's
  // last one.
  const int label = d / 2 + 1;  // labels start just right of and below the dot
  for (int i = 1; i <= frame.count; ++i)
    if (frame.present[i]) Dot(image, view.ScreenX[i], view.ScreenY[i], d, LimeRgb);
  Dot(image, view.CmScreenX, view.CmScreenY, d, WhiteRgb, markHidden);

  // Labels come after all the dots, so a label's black cell may cover a neighbouring dot but no
  // dot breaks up a label.
  QPainter p(&image);
  p.setFont(font_);
  const QFontMetrics fm(font_);
  if (view.ShowNumbers)
    for (int i = 1; i <= frame.count; ++i)
      if (frame.present[i])
        TextOut(p, fm, std::int64_t{view.ScreenX[i]} + label,
                std::int64_t{view.ScreenY[i]} + label, QString::number(i), Lime);
  // Keeps the "Cm" label out of the hidden region, as Dot did for the mark itself; the taon labels
  // above are not clipped.
  if (!markHidden.isEmpty()) p.setClipRegion(QRegion(image.rect()) - markHidden);
  TextOut(p, fm, std::int64_t{view.CmScreenX} + label, std::int64_t{view.CmScreenY} + label,
          "Cm", White);
  p.setClipping(false);
  if (frame.extras.axes) {
    // Axes opens its own painter, and an image can have only one active painter at a time.
    p.end();
    Axes(image, view);
  }
}

void ScenePainter::Figure(QImage& image, const ViewState& view) const {
  if (view.FigureKind != 1) return;
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  QPen pen(White, 1, Qt::SolidLine, Qt::FlatCap);
  auto at = [&](int k) { return QPoint(view.ScreenX[k], view.ScreenY[k]); };
  auto edge = [&](int a, int b) { p.drawLine(at(a), at(b)); };
  auto colour = [&](const QColor& c) {
    pen.setColor(c);
    p.setPen(pen);
  };
  colour(White);
  edge(1, 2);
  colour(Red);
  edge(2, 3);
  edge(3, 1);
  // Point k uses row k - 4 of the table, so points 4 to 19 use its 16 rows.
  for (int k = 4; k <= 19; ++k)
    for (int j : FigureEdges[k - 4]) {
      // Together with edge 1-2 these two edges form a white line through points 1, 2, 10 and 16;
      // the pen returns to red after each.
      const bool spine = (k == 10 && j == 2) || (k == 16 && j == 10);
      if (spine) colour(White);
      edge(k, j);
      if (spine) colour(Red);
    }
  if (view.ShowNumbers) {
    p.setFont(font_);
    const QFontMetrics fm(font_);
    for (int i = 1; i <= 19; ++i)
      TextOut(p, fm, view.ScreenX[i], view.ScreenY[i], QString::number(i), Lime);
  }
}

void ScenePainter::Caption(QImage& image, const QString& text) const {
  if (text.isEmpty()) return;
  QPainter p(&image);
  p.setFont(font_);
  const QFontMetrics fm(font_);
  // The text cell ends 3 pixels above the bottom edge, whatever the font's height.
  TextOut(p, fm, 4, image.height() - fm.height() - 3, text, Silver);
}

// Unit vectors along x, y and z under the view's turn, as the picture shows them: rotated x
// across, rotated z down, rotated y into the screen (a ring when it points straight in).
void ScenePainter::Axes(QImage& image, const ViewState& view) const {
  constexpr int Length = 18;
  const QPoint origin(image.width() - 30, image.height() - 30);
  const Matrix3& m = view.ViewMatrix;
  // A negative scale flips the picture both across and down, so the axes are flipped with it.
  const double mirror = view.ViewScale < 0 ? -1.0 : 1.0;
  struct Axis {
    const char* name;
    double across, down;
    QColor colour;
  };
  // Each axis takes one column of the matrix: the first entry runs across, the third down, and the
  // second, the depth, is left out. With an identity matrix x points right, z points down and y
  // has no length, so y becomes the ring.
  const Axis axes[] = {
      {"x", static_cast<double>(m.M11), static_cast<double>(m.M31), QColor(255, 96, 96)},
      {"y", static_cast<double>(m.M12), static_cast<double>(m.M32), QColor(255, 255, 96)},
      {"z", static_cast<double>(m.M13), static_cast<double>(m.M33), QColor(96, 176, 255)}};
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setFont(font_);
  const QFontMetrics fm(font_);
  for (const Axis& a : axes) {
    const double dx = mirror * a.across, dy = mirror * a.down;
    const double len = std::hypot(dx, dy);
    p.setPen(QPen(a.colour, 1));
    const QPoint tip = origin + QPoint(static_cast<int>(std::lround(dx * Length)),
                                       static_cast<int>(std::lround(dy * Length)));
    // Below 0.2 the line would be under 4 pixels long, too short to show a direction.
    if (len < 0.2) {
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(origin, 3, 3);
    } else {
      p.drawLine(origin, tip);
    }
    // The name beyond the tip, centred on the axis's line.
    const double ux = len < 0.2 ? 0.7 : dx / len, uy = len < 0.2 ? -0.7 : dy / len;
    // The name sits 7 pixels beyond the tip. A ring has no usable direction, so its name goes up
    // and to the right, about 5 pixels each way, which also avoids dividing by a length near zero.
    const QPoint centre = tip + QPoint(static_cast<int>(std::lround(ux * 7)),
                                       static_cast<int>(std::lround(uy * 7)));
    p.drawText(centre.x() - fm.horizontalAdvance(a.name) / 2, centre.y() + fm.ascent() / 2,
               a.name);
  }
}

void ScenePainter::TaonPicture(QImage& image, const TaonFrame& frame, TaonTrails* trails,
                               const PictureLook& look) const {
  // The order matters because later layers overwrite earlier ones: dots and labels lie over the
  // trails, and the caption over everything. Null `trails` simply leaves that layer out.
  Clear(image);
  if (trails) Trails(image, frame, *trails);
  Foreground(image, frame, look.markHidden);
  Caption(image, look.caption);
}

}  // namespace pond
