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
#include <QRadioButton>
#include <QCheckBox>
#include <QFrame>

#include "structures/structures.h"
#include "ui/main_window.h"
#include "ui/number_fields.h"
#include "ui/picture_file.h"
#include "ui/prompts.h"
#include "ui/readout_plot.h"
#include "ui/scene_canvas.h"

namespace pond {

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
      // The entry whose value equals current gets the check, wherever it stands; with no match,
      // none is checked.
      a->setChecked(value == current);
      group->addAction(a);
      // triggered is not emitted by setChecked, so building the menu calls no setter. A C++17
      // lambda cannot capture a structured binding, hence value = value.
      connect(a, &QAction::triggered, this,
              [this, set, value = value] { Reported([this, set, value] { (this->*set)(value); }); });
    }
  };

  // After the original File items, before Exit and its separator.
  ExportPicture = item(FileMenu, tr("Export Picture ..."), &MainWindow::ExportPictureClick);
  // insertAction moves an action the menu already holds, so the item stands there once.
  FileMenu->insertAction(ExitSeparator(), ExportPicture);

  ViewMenu->addSeparator();
  ReadoutPlotItem = item(ViewMenu, tr("Readout Plot"), &MainWindow::ReadoutPlotClick);
  Trails = item(ViewMenu, tr("Trails"), &MainWindow::TrailsClick);
  Trails->setCheckable(true);
  TrailLength = ViewMenu->addMenu(tr("Trail Length"));
  choices(TrailLength,
          {{"100", 100}, {"300", 300}, {"1000", 1000}, {"3000", 3000}, {"10000", 10000},
           {"20000", 20000}},
          &MainWindow::SetTrailLength, trails_.Length());
  DrawingPace = ViewMenu->addMenu(tr("Drawing Pace"));
  choices(DrawingPace,
          {{tr("Every Step"), 1}, {tr("Every 10th Step"), 10}, {tr("Every 100th Step"), 100}},
          &MainWindow::SetDrawEvery, drawEvery_);

  // The picture's extras, each a check mark: off, the picture is as documented.
  auto toggle = [&](const QString& text, void (MainWindow::*handler)(), QKeySequence shortcut) {
    QAction* a = item(ViewMenu, text, handler, shortcut);
    // Qt flips the check before it emits triggered, so the handlers read the new state.
    a->setCheckable(true);
    return a;
  };
  ViewMenu->addSeparator();
  LargerDots = toggle(tr("Larger Dots"), &MainWindow::LargerDotsClick,
                      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
  FitPicture = toggle(tr("Fit Picture to Window"), &MainWindow::FitPictureClick,
                      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
  AxesMark = toggle(tr("Axes Mark"), &MainWindow::AxesMarkClick,
                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
  PictureCaption = toggle(tr("Caption on Exported Pictures"), &MainWindow::PictureCaptionClick, {});

  // A child of the menu bar, as the other menus are, so it takes their font.
  ExtrasMenu = new QMenu(tr("Extras"), menuBar());
  menuBar()->insertMenu(HelpMenu->menuAction(), ExtrasMenu);
  SingleStep = item(ExtrasMenu, tr("Single Step"), &MainWindow::SingleStepClick,
                    QKeySequence(Qt::Key_F9));
}

QAction* MainWindow::ExitSeparator() const {
  const QList<QAction*> items = FileMenu->actions();
  const qsizetype exit = items.indexOf(Exit1);
  // exit > 0 rules out both -1 (Exit1 not in the menu) and 0 (nothing before it). With a separator
  // at index 4 and Exit1 at 5, the separator is returned.
  return exit > 0 && items[exit - 1]->isSeparator() ? items[exit - 1] : Exit1;
}

// Only the last suffix is replaced: /data/a.b.txt with ".png" gives /data/a.b.png. With no current
// file the result is empty, and the file dialog then proposes no name.
std::string MainWindow::NameBesideCurrentFile(const char* extension) const {
  const QFileInfo file(QString::fromStdString(FileOfName(session_.CurrentFileName)));
  if (file.fileName().isEmpty()) return {};
  return QDir(file.path()).filePath(file.completeBaseName() + extension).toStdString();
}

void MainWindow::ExportPictureClick() {
  const std::optional<std::string> name =
      CurrentPrompts().SaveFile(this, PngFilter, NameBesideCurrentFile(".png"));
  if (!name) return;
  WritePngFile(*name, Picture(PictureCaption->isChecked()));
}

// extras_ is read when a frame is projected, so a change shows only after a redraw, in either
// mode.
void MainWindow::LargerDotsClick() {
  extras_.largerDots = LargerDots->isChecked();
  RedrawScene();
}

void MainWindow::FitPictureClick() {
  extras_.fit = FitPicture->isChecked();
  RedrawScene();
}

void MainWindow::AxesMarkClick() {
  extras_.axes = AxesMark->isChecked();
  RedrawScene();
}

// Nothing on the screen depends on this check; ExportPictureClick reads it when a picture is made.
void MainWindow::PictureCaptionClick() {}

// Paints the last drawn frame again on a fresh image. DrawStructureScene resets lastFrame_, so a
// figure is copied from the canvas instead, without a caption. The caption takes lastFrameStep_
// because in a paced run sys_.StepCounter can be ahead of the frame.
QImage MainWindow::Picture(bool caption) {
  if (!lastFrame_) return Canvas->image().copy();
  QImage image(Canvas->size(), QImage::Format_RGB32);
  painter_.TaonPicture(image, *lastFrame_, Trails->isChecked() ? &trails_ : nullptr,
                       {CoveredArea(), caption ? CaptionOf(lastFrameStep_) : QString()});
  return image;
}

// Projects the state as it stands now, so steps made since the last drawn frame count too. The
// view is a copy and lastFrame_ is left alone, which keeps the window's own picture out of it.
QImage MainWindow::PictureOfState(bool caption) {
  if (session_.StructureMode) return Picture(caption);
  ViewState view = view_;
  const TaonFrame frame = ProjectTaonFrame(sys_, session_, view, StopCm->isChecked(), extras_, Canvas->size());
  QImage image(Canvas->size(), QImage::Format_RGB32);
  painter_.TaonPicture(image, frame, Trails->isChecked() ? &trails_ : nullptr,
                       {CoveredArea(), caption ? CaptionOf(sys_.StepCounter) : QString()});
  return image;
}

// Joins the rectangles of the children not hidden, apart from Canvas and Pan, then shifts them to
// canvas coordinates and clips them. With the canvas at (10, 20), a widget at (100, 50) covers
// from (90, 30).
QRegion MainWindow::CoveredArea() const {
  QRegion covered;
  for (QObject* child : client_->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w || w == Canvas || w == static_cast<QWidget*>(Pan) || w->isHidden()) continue;
    covered += w->geometry();
  }
  return covered.translated(-Canvas->pos()) & Canvas->rect();
}

// Step 250 with a time step of 0.01 reads "step 250   t = 2.5", with the user's decimal separator,
// then the checked button's text, or nothing if none is checked.
QString MainWindow::CaptionOf(std::int32_t step) const {
  QString law;
  for (const QRadioButton* b : {EGravons, PEGravons, PESGravons})
    if (b->isChecked()) law = b->text();
  return tr("step %1   t = %2   %3")
      .arg(step)
      .arg(NumberText(static_cast<Extended>(step) * sys_.TimeStep))
      .arg(law);
}

// One step of the loop's work, as a run would make it, and always drawn.
void MainWindow::SingleStepClick() {
  // After Stop, Run may still be on the stack handing over to the event queue. A step made inside
  // it would be unknown to its local counter, so RunStopped alone is not enough.
  if (session_.StructureMode || !session_.RunStopped || RunInProgress()) return;
  // A copy will do: LoopStep itself stores the new number in sys_.StepCounter, and only after the
  // step has succeeded.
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

// LoopStep appends points only while Trails is checked, so points kept from before a pause would
// leave a gap in the trail.
void MainWindow::TrailsClick() {
  trails_.Clear();
  if (!session_.StructureMode) DrawTaonScene();
}

// The length is kept even while trails are off; only a scene that shows them is redrawn.
void MainWindow::SetTrailLength(int length) {
  trails_.SetLength(length);
  if (!session_.StructureMode && Trails->isChecked()) DrawTaonScene();
}

// Anything below 1 becomes 1, the value Run tests for to hand over after each step.
void MainWindow::SetDrawEvery(int n) { drawEvery_ = n < 1 ? 1 : n; }

void MainWindow::ForgetRunHistory() {
  readouts_.Clear();
  trails_.Clear();
  // Not every caller draws a frame afterwards (a cancelled New does not).
  if (Trails->isChecked() && !session_.StructureMode) DrawTaonScene();
}

}  // namespace pond
