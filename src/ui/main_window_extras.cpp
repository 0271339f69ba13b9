// Additions to the original window, all off until asked for: the readout plot, trails, picture
// export, single step and the drawing pace. With none of them used, every frame, listing and
// file is as it would be without them.
#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMenuBar>

#include "structures/structures.h"
#include "ui/main_window.h"
#include "ui/picture_file.h"
#include "ui/prompts.h"
#include "ui/readout_plot.h"
#include "ui/scene_canvas.h"

namespace pond {

namespace {

const QRgb TrailRgb = qRgb(0, 128, 0);  // dimmer than the lime dots

}  // namespace

void MainWindow::BuildExtras() {
  auto item = [this](QMenu* menu, const QString& text, void (MainWindow::*handler)(),
                     QKeySequence shortcut = {}) { return MenuItem(menu, text, handler, shortcut); };
  // A submenu of exclusive choices, the first checked.
  auto choices = [this](QMenu* menu, std::initializer_list<std::pair<QString, int>> list,
                        void (MainWindow::*set)(int), int current) {
    auto* group = new QActionGroup(menu);
    for (const auto& [text, value] : list) {
      QAction* a = menu->addAction(text);
      a->setCheckable(true);
      a->setChecked(value == current);
      group->addAction(a);
      connect(a, &QAction::triggered, this,
              [this, set, value = value] { Reported([this, set, value] { (this->*set)(value); }); });
    }
  };

  // After the original File items, before Exit and its separator.
  ExportPicture = item(FileMenu, tr("Export Picture ..."), &MainWindow::ExportPictureClick);
  FileMenu->insertAction(ExitSeparator(), ExportPicture);

  ViewMenu->addSeparator();
  ReadoutPlotItem = item(ViewMenu, tr("Readout Plot"), &MainWindow::ReadoutPlotClick);
  Trails = item(ViewMenu, tr("Trails"), &MainWindow::TrailsClick);
  Trails->setCheckable(true);
  TrailLength = ViewMenu->addMenu(tr("Trail Length"));
  choices(TrailLength, {{"100", 100}, {"300", 300}, {"1000", 1000}, {"3000", 3000}},
          &MainWindow::SetTrailLength, trails_.Length());
  DrawingPace = ViewMenu->addMenu(tr("Drawing Pace"));
  choices(DrawingPace,
          {{tr("Every Step"), 1}, {tr("Every 10th Step"), 10}, {tr("Every 100th Step"), 100}},
          &MainWindow::SetDrawEvery, drawEvery_);

  // A child of the menu bar, as the other menus are, so it takes their font.
  ExtrasMenu = new QMenu(tr("Extras"), menuBar());
  menuBar()->insertMenu(HelpMenu->menuAction(), ExtrasMenu);
  SingleStep = item(ExtrasMenu, tr("Single Step"), &MainWindow::SingleStepClick,
                    QKeySequence(Qt::Key_F9));
}

QAction* MainWindow::ExitSeparator() const {
  const QList<QAction*> items = FileMenu->actions();
  const qsizetype exit = items.indexOf(Exit1);
  return exit > 0 && items[exit - 1]->isSeparator() ? items[exit - 1] : Exit1;
}

std::string MainWindow::NameBesideCurrentFile(const char* extension) const {
  const QFileInfo file(QString::fromStdString(FileOfName(session_.CurrentFileName)));
  if (file.fileName().isEmpty()) return {};
  return QDir(file.path()).filePath(file.completeBaseName() + extension).toStdString();
}

void MainWindow::ExportPictureClick() {
  const std::optional<std::string> name =
      CurrentPrompts().SaveFile(this, PngFilter, NameBesideCurrentFile(".png"));
  if (!name) return;
  WritePngFile(*name, Canvas->image());
}

// One step of the loop's work, as a run would make it, and always drawn.
void MainWindow::SingleStepClick() {
  if (session_.StructureMode || !session_.RunStopped || RunInProgress()) return;
  std::int32_t counter = sys_.StepCounter;
  LoopStep(counter, true);
  ShowReadouts();
}

void MainWindow::ReadoutPlotClick() {
  if (!Plot) Plot = new ReadoutPlot(readouts_, this);
  Plot->show();
  Plot->raise();
  Plot->activateWindow();
}

void MainWindow::TrailsClick() {
  trails_.Clear();
  if (!session_.StructureMode) DrawTaonScene();
}

void MainWindow::SetTrailLength(int length) {
  trails_.SetLength(length);
  if (!session_.StructureMode && Trails->isChecked()) DrawTaonScene();
}

void MainWindow::SetDrawEvery(int n) { drawEvery_ = n < 1 ? 1 : n; }

void MainWindow::ForgetRunHistory() {
  readouts_.Clear();
  trails_.Clear();
  // Not every caller draws a frame afterwards (a cancelled New does not).
  if (Trails->isChecked() && !session_.StructureMode) DrawTaonScene();
}

// One pixel per kept position, projected with the view the frame was drawn with. Neighbouring
// positions of a slow taon often share a pixel: it is written once.
void MainWindow::DrawTrails(QImage& image, const ViewState& view,
                            const SlotArray<std::uint8_t>& present) {
  const auto w = static_cast<std::uint32_t>(image.width()), h = static_cast<std::uint32_t>(image.height());
  uchar* bits = image.bits();
  const qsizetype line = image.bytesPerLine();
  trails_.ForEachOnScreen(view, [&](int k, const ScreenPoint* p, int n) {
    if (!present[k]) return;
    ScreenPoint last{-1, -1};
    for (int j = 0; j < n; ++j) {
      const ScreenPoint q = p[j];
      if (q.x == last.x && q.y == last.y) continue;
      last = q;
      if (static_cast<std::uint32_t>(q.x) < w && static_cast<std::uint32_t>(q.y) < h)
        reinterpret_cast<QRgb*>(bits + q.y * line)[q.x] = TrailRgb;
    }
  });
}

}  // namespace pond
