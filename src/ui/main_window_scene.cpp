// Scene drawing, the window's paint and resize handlers, and the listing.
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QCheckBox>
#include <cstdint>
#include <memory>

#include "text/number_text.h"
#include "ui/look.h"
#include "ui/main_window.h"
#include "ui/scene_canvas.h"
#include "ui/string_grid.h"

namespace pond {

namespace {

const QRgb LimeRgb = Lime.rgb();
const QRgb WhiteRgb = White.rgb();

// A 2 x 2 dot with its top-left pixel at (x, y); what falls outside the image is dropped.
void Dot(QImage& image, std::int64_t x, std::int64_t y, QRgb colour) {
  for (std::int64_t dy = 0; dy < 2; ++dy)
    for (std::int64_t dx = 0; dx < 2; ++dx) {
      const std::int64_t px = x + dx, py = y + dy;
      if (px >= 0 && py >= 0 && px < image.width() && py < image.height())
        image.setPixel(static_cast<int>(px), static_cast<int>(py), colour);
    }
}

// Text with its top-left corner at (x, y) on an opaque black cell.
void TextOut(QPainter& p, const QFontMetrics& fm, std::int64_t x, std::int64_t y,
             const QString& text, const QColor& colour) {
  const QRect device = p.viewport();
  if (x >= device.width() || y >= device.height() || x < -4096 || y < -4096) return;
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  p.fillRect(QRect(ix, iy, fm.horizontalAdvance(text), fm.height()), Qt::black);
  p.setPen(colour);
  p.drawText(ix, iy + fm.ascent(), text);
}

QFont SceneFont(const QFont& base) {
  QFont f = base;
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

// Edges of the tetrahedral spiral from point 4 on: each point joined to three earlier ones.
constexpr int FigureEdges[16][3] = {
    {1, 2, 3},  {1, 2, 3},  {1, 2, 5},    {1, 2, 6},    {2, 6, 7},    {2, 6, 8},
    {2, 8, 9},  {2, 8, 10}, {2, 10, 11},  {2, 10, 12},  {10, 12, 13}, {10, 12, 14},
    {10, 14, 15}, {10, 14, 16}, {10, 16, 17}, {10, 16, 18}};

}  // namespace

void MainWindow::ClearScene() {
  QImage& image = Canvas->NewFrame();
  QPainter p(&image);
  p.fillRect(QRect(QPoint(Bevel->x(), Bevel->y()), QPoint(OuterWidth() - 1, PanTop() - 1)),
             Qt::black);
}

// What lies over the black of a taon frame: the dots, the Cm mark and the numbers.
struct TaonForeground {
  ViewState view;
  SlotArray<std::uint8_t> present;
  int count;
  QFont font;

  void Draw(QImage& image) const {
    for (int i = 1; i <= count; ++i)
      if (present[i]) Dot(image, view.ScreenX[i], view.ScreenY[i], LimeRgb);
    Dot(image, view.CmScreenX, view.CmScreenY, WhiteRgb);

    QPainter p(&image);
    p.setFont(font);
    const QFontMetrics fm(font);
    if (view.ShowNumbers)
      for (int i = 1; i <= count; ++i)
        if (present[i])
          TextOut(p, fm, std::int64_t{view.ScreenX[i]} + 2, std::int64_t{view.ScreenY[i]} + 2,
                  QString::number(i), Lime);
    TextOut(p, fm, std::int64_t{view.CmScreenX} + 2, std::int64_t{view.CmScreenY} + 2, "Cm",
            White);
  }
};

void MainWindow::DrawTaonScene() {
  BuildViewMatrix(view_);
  ProjectTaons(sys_, session_, view_);
  PlaceCmMark(sys_, view_, StopCm->isChecked());
  ClearScene();

  auto fore = std::make_shared<const TaonForeground>(
      TaonForeground{view_, sys_.TaonPresent, sys_.TaonCount, SceneFont(Canvas->font())});
  fore->Draw(Canvas->NewFrame());
  // Trails go under the dots. Most frames of a run are replaced before the screen shows them,
  // so they are drawn when the frame is looked at: trails, then the foreground again over them.
  if (Trails->isChecked())
    Canvas->SetUnderlay([this, fore](QImage& image) {
      DrawTrails(image, fore->view, fore->present);
      fore->Draw(image);
    });
  Canvas->Show();
}

void MainWindow::DrawStructureScene() {
  BuildTurnMatrix(view_);
  ClearScene();
  if (view_.FigureKind == 1) {
    TurnAndProjectFigure(session_, view_, 19);
    QPainter p(&Canvas->image());
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(White, 1, Qt::SolidLine, Qt::FlatCap);
    auto at = [this](int k) { return QPoint(view_.ScreenX[k], view_.ScreenY[k]); };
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
    for (int k = 4; k <= 19; ++k)
      for (int j : FigureEdges[k - 4]) {
        const bool spine = (k == 10 && j == 2) || (k == 16 && j == 10);
        if (spine) colour(White);
        edge(k, j);
        if (spine) colour(Red);
      }
    if (view_.ShowNumbers) {
      const QFont font = SceneFont(Canvas->font());
      p.setFont(font);
      const QFontMetrics fm(font);
      for (int i = 1; i <= 19; ++i)
        TextOut(p, fm, view_.ScreenX[i], view_.ScreenY[i], QString::number(i), Lime);
    }
  }
  Canvas->Show();
}

void MainWindow::RedrawScene() {
  if (session_.StructureMode)
    DrawStructureScene();
  else
    DrawTaonScene();
}

void MainWindow::FormPaint() {
  SetViewCentre(view_, OuterWidth(), PanTop());
  if (session_.StructureMode) {
    DrawStructureScene();
  } else {
    session_.CurrentFileName = session_.LastFileName;
    DrawTaonScene();
    FillListing();
  }
}

void MainWindow::FormResize() {
  SetViewCentre(view_, OuterWidth(), PanTop());
  const int l = Panel1Left();
  FName->resize(l - 2, FName->height());
  Comment->resize(l - 2, PageControl->height() - 29);
  PageControl->resize(l - 5, PageControl->height());
  DaonsTable->resize(l - 7, DaonsTable->height());
  DaonsTable->SetDefaultColWidth((l - 35) / 6);
  RedrawScene();
}

// The grid's texts are made when the grid is next read (a paint, CalculateCm, a test), from
// the state as it stood here: during a run the listing costs a copy per step, and its texts
// only as often as the screen shows them.
void MainWindow::FillListing() {
  ListingSnapshot& l = listing_;
  l.annihilationOn = sys_.AnnihilationOn != 0;
  l.velocities = session_.ListVelocities;
  l.count = sys_.TaonCount;
  l.separator = DecimalSeparator();
  for (int k = 1; k <= l.count; ++k) {
    l.present[k] = sys_.TaonPresent[k];
    if (!sys_.Present(k)) continue;
    l.values[k] = {sys_.TaonA[k], sys_.TaonB[k],
                   l.velocities ? sys_.TaonV[k] : sys_.TaonX[k],
                   l.velocities ? sys_.TaonU[k] : sys_.TaonY[k],
                   l.velocities ? sys_.TaonW[k] : sys_.TaonZ[k]};
  }
  DaonsTable->Model()->DeferFill([this] { WriteListing(); });
}

void MainWindow::WriteListing() {
  const ListingSnapshot& l = listing_;
  StringGridModel* grid = DaonsTable->Model();
  static const QStringList positionCaptions{"", "A", "B", "X", "Y", "Z"};
  static const QStringList velocityCaptions{"", "A", "B", "u(x)", "u(y)", "u(z)"};
  const QStringList& captions = l.velocities ? velocityCaptions : positionCaptions;
  grid->SetCell(0, 0, l.annihilationOn ? tr("=A= true") : tr("=A= false"));
  for (int c = 1; c < captions.size(); ++c) grid->SetCell(c, 0, captions[c]);
  for (int k = 1; k <= l.count; ++k) grid->SetCell(0, k, QString::number(k));
  for (int k = 1; k <= l.count; ++k)
    for (int c = 1; c <= 5; ++c)
      grid->SetCell(c, k, l.present[k] ? QString::fromStdString(FormatGeneral(l.values[k][c - 1], l.separator))
                                       : QString());
}

void MainWindow::DaonsTableDblClick() {
  session_.ListVelocities = !session_.ListVelocities;
  FillListing();
}

}  // namespace pond
