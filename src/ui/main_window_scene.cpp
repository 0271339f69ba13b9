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
#include "scene/scene_painter.h"
#include "ui/look.h"
#include "ui/main_window.h"
#include "ui/scene_canvas.h"
#include "ui/string_grid.h"

namespace pond {

void MainWindow::ClearScene() {
  painter_.Clear(Canvas->NewFrame(),
                 QRect(QPoint(Bevel->x(), Bevel->y()), QPoint(OuterWidth() - 1, PanTop() - 1)));
}

void MainWindow::DrawTaonScene() {
  auto frame = std::make_shared<const TaonFrame>(
      ProjectTaonFrame(sys_, session_, view_, StopCm->isChecked(), extras_, Canvas->size()));
  ClearScene();
  lastFrame_ = frame;
  lastFrameStep_ = sys_.StepCounter;
  painter_.Foreground(Canvas->NewFrame(), *frame);
  // Trails go under the dots. Most frames of a run are replaced before the screen shows them,
  // so they are drawn when the frame is looked at: trails, then the foreground again over them.
  if (Trails->isChecked())
    Canvas->SetUnderlay([this, frame](QImage& image) {
      painter_.Trails(image, *frame, trails_);
      painter_.Foreground(image, *frame);
    });
  Canvas->Show();
}

void MainWindow::DrawStructureScene() {
  lastFrame_.reset();
  ProjectFigure(session_, view_, extras_, Canvas->size());
  ClearScene();
  painter_.Figure(Canvas->image(), view_);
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
