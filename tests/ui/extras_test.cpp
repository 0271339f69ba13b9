// The additions to the original window: the readout plot and its history, trails, picture
// export, single step and the drawing pace.
#include <QChartView>
#include <QDialog>
#include <QImage>
#include <map>
#include <QTest>
#include <QApplication>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "../support/systems.h"
#include "model/fpu.h"
#include "structures/structures.h"
#include "ui/edit_dialog.h"
#include "ui/readout_plot.h"
#include "ui/scene_canvas.h"
#include "ui/string_grid.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

const QRgb Trail = qRgb(0, 128, 0);

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Pixels of the trail colour in the canvas.
std::vector<QPoint> TrailPixels(const QImage& image) {
  std::vector<QPoint> out;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == Trail) out.push_back({x, y});
  return out;
}

// Every listed cell of the grid.
std::vector<QString> Listing(MainWindow& w) {
  std::vector<QString> cells;
  for (int r = 0; r <= 48; ++r)
    for (int c = 0; c <= 5; ++c) cells.push_back(w.DaonsTable->Cell(c, r));
  return cells;
}

class ExtrasTest : public UiTest {
 protected:
  void SetUp() override { w = Fresh(); }
  // The stable square in taons 1..4, moving, in taon mode.
  std::unique_ptr<MainWindow> Fresh() {
    auto win = MakeSquareWindow(0.01L);
    win->StopCm->setChecked(false);
    win->DrawTaonScene();
    win->FillListing();
    return win;
  }
  // Runs the window until its count reaches `steps`, then presses Stop.
  static void RunTo(MainWindow& win, int steps, const std::function<void(int)>& each = {}) {
    EveryPass user([&](int pass) {
      if (each) each(pass);
      if (win.state().StepCounter >= steps && !win.session().RunStopped) win.GoClick();
    });
    win.GoClick();
  }
  std::unique_ptr<MainWindow> w;
};

TEST_F(ExtrasTest, HistoryHoldsEachStepsReadoutAndIsClearedByOpenNewAndTaons) {
  std::vector<ReadoutHistory::Sample> seen;
  RunTo(*w, 6, [&](int pass) {
    const TaonSystem& s = w->state();
    const bool speed = w->session().ListVelocities;
    seen.push_back({s.StepCounter, speed, speed ? s.CmSpeed : s.CmDistance});
    if (pass == 3) w->DaonsTableDblClick();  // velocities listed: the speed is read out
  });
  const ReadoutHistory& h = w->readouts();
  ASSERT_EQ(h.Size(), seen.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(h[i].step, seen[i].step);
    EXPECT_EQ(h[i].speed, seen[i].speed);
    EXPECT_TRUE(SameBits(h[i].value, seen[i].value)) << i;
  }
  EXPECT_TRUE(h[3].speed);
  EXPECT_FALSE(h[2].speed);

  const std::string file = env.Path("a.tnf");
  WriteSystem(file, w->state());
  env.WriteStart(file);
  EditDlg editor(w->state(), w->session(), w->record(), w->startFile(), w.get());
  w->GravonEditor = &editor;
  struct Command {
    const char* name;
    std::function<void()> run;
  };
  for (const Command& c : std::vector<Command>{
           {"Open", [&] { env.prompts.openAnswers.push_back(file); w->Open1Click(); }},
           {"New", [&] { QTimer::singleShot(0, &editor, &QDialog::reject); w->New1Click(); }},
           {"Taons", [&] { w->Daons1Click(); }}}) {
    w->SingleStepClick();
    ASSERT_GT(w->readouts().Size(), 0u) << c.name;
    c.run();
    EXPECT_EQ(w->readouts().Size(), 0u) << c.name;
  }
  EXPECT_TRUE(env.prompts.errors.empty());
}

TEST_F(ExtrasTest, PlotRedrawsFromTheHistoryNeverOncePerStepAndSaves) {
  w->ReadoutPlotClick();
  ReadoutPlot* plot = w->Plot;
  ASSERT_NE(plot, nullptr);
  EXPECT_TRUE(plot->isVisible());
  const int before = plot->Redraws();
  QElapsedTimer clock;
  clock.start();
  RunTo(*w, 400);
  const qint64 ms = clock.elapsed();
  // The refresh timer may fire up to 5 % early.
  EXPECT_LE(plot->Redraws() - before, 2 + ms / (ReadoutPlot::RefreshMs * 95 / 100));
  plot->Refresh();
  ASSERT_EQ(plot->Distance->count(), 400);
  EXPECT_EQ(plot->Distance->at(399).x(), 400);
  EXPECT_EQ(plot->Distance->at(399).y(), static_cast<double>(w->state().CmDistance));
  EXPECT_EQ(plot->Speed->count(), 0);

  const std::string csv = env.Path("readout.csv"), png = env.Path("plot.png");
  env.prompts.saveAnswers = {csv, png};
  plot->SaveCsv->click();
  plot->SavePicture->click();
  EXPECT_TRUE(env.prompts.errors.empty());
  EXPECT_EQ(ReadAll(csv), w->readouts().Csv());
  const QImage saved(QString::fromStdString(png));
  EXPECT_EQ(saved.size(), plot->View->size() * plot->View->devicePixelRatio());

  plot->Clear->click();
  EXPECT_EQ(w->readouts().Size(), 0u);
  EXPECT_EQ(plot->Distance->count(), 0);
}

// The legend names only the series drawn, the axes tick at round values, and the CSV dialog
// says which steps the file will hold.
TEST_F(ExtrasTest, PlotNamesWhatItDrawsTicksRoundlyAndSaysWhatTheCsvHolds) {
  w->ReadoutPlotClick();
  ReadoutPlot* plot = w->Plot;
  auto shown = [plot](QLineSeries* series) {
    const auto markers = plot->View->chart()->legend()->markers(series);
    return !markers.isEmpty() && markers[0]->isVisible();
  };
  auto round = [](double interval) {
    const double m = interval / std::pow(10.0, std::floor(std::log10(interval)));
    return std::abs(m - 1) < 1e-9 || std::abs(m - 2) < 1e-9 || std::abs(m - 5) < 1e-9;
  };
  RunTo(*w, 437);
  plot->Refresh();
  EXPECT_TRUE(shown(plot->Distance));
  EXPECT_FALSE(shown(plot->Speed));
  for (QValueAxis* axis : {plot->StepAxis, plot->ValueAxis}) {
    EXPECT_EQ(axis->tickType(), QValueAxis::TicksDynamic);
    EXPECT_EQ(axis->tickAnchor(), 0);
    EXPECT_TRUE(round(axis->tickInterval())) << axis->tickInterval();
    const double intervals = (axis->max() - axis->min()) / axis->tickInterval();
    EXPECT_TRUE(intervals >= 2 && intervals <= 10) << intervals;
  }
  EXPECT_EQ(plot->StepAxis->labelFormat(), "%.0f");

  w->DaonsTableDblClick();  // velocities: the speed joins the plot
  RunTo(*w, 500);
  plot->Refresh();
  EXPECT_TRUE(shown(plot->Distance));
  EXPECT_TRUE(shown(plot->Speed));
  plot->Clear->click();
  EXPECT_FALSE(shown(plot->Distance));
  EXPECT_FALSE(shown(plot->Speed));

  RunTo(*w, 530);
  QtPrompts qt;
  ScopedPrompts guard(qt);
  QString title;
  QTimer::singleShot(0, plot, [&] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      title = dialog->windowTitle();
      dialog->reject();
    }
  });
  plot->SaveCsvClick();
  EXPECT_EQ(title.toStdString(), "Save as CSV: steps 501 to 530 (the plot keeps the last 65536 steps)");
}

TEST_F(ExtrasTest, TrailsAreOffUntilAskedAndClearedOnVanishEditOpenAndTaons) {
  RunTo(*w, 5);
  EXPECT_TRUE(TrailPixels(w->canvas()->image()).empty());
  EXPECT_EQ(w->trails().Size(1), 0);

  w->Trails->trigger();
  w->SetTrailLength(100);
  RunTo(*w, 60);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(w->trails().Size(k), 55) << k;
  EXPECT_FALSE(TrailPixels(w->canvas()->image()).empty());

  // Taons 1 and 2 alike and within the annihilation distance: both vanish with their trails.
  TaonSystem& s = w->state();
  s.AnnihilationOn = 1;
  s.AnnihilationDistance = 100;
  s.TaonB[3] = 1.6L;  // only 1 and 2 stay alike
  s.TaonB[4] = 1.7L;
  w->SingleStepClick();
  EXPECT_FALSE(s.Present(1));
  EXPECT_EQ(w->trails().Size(1), 0);
  EXPECT_EQ(w->trails().Size(2), 0);
  EXPECT_EQ(w->trails().Size(3), 56);

  const std::string file = env.Path("b.tnf");
  WriteSystem(file, s);
  env.WriteStart(file);
  EditDlg editor(w->state(), w->session(), w->record(), w->startFile(), w.get());
  w->GravonEditor = &editor;
  for (auto command : std::vector<std::function<void()>>{
           [&] { QTimer::singleShot(0, &editor, &QDialog::reject); w->New1Click(); },
           [&] { env.prompts.openAnswers.push_back(file); w->Open1Click(); },
           [&] { w->Daons1Click(); }}) {
    w->SingleStepClick();
    ASSERT_GT(w->trails().Size(3), 0);
    command();
    EXPECT_EQ(w->trails().Size(3), 0);
    EXPECT_TRUE(TrailPixels(w->canvas()->image()).empty());
  }
  EXPECT_TRUE(env.prompts.errors.empty());
}

TEST_F(ExtrasTest, TrailsTurnWithTheView) {
  w->Trails->trigger();
  RunTo(*w, 40);
  const std::vector<QPoint> before = TrailPixels(w->canvas()->image());
  ASSERT_GT(before.size(), 10u);

  // Every trail pixel is where the view puts a kept position.
  auto onTrail = [&](const std::vector<QPoint>& pixels) {
    std::vector<QPoint> kept;
    for (int k = 1; k <= 4; ++k)
      for (int j = 0; j < w->trails().Size(k); ++j) {
        const TaonTrails::Position& p = w->trails().At(k, j);
        const ScreenPoint sp = ProjectPoint(w->view(), p.x, p.y, p.z);
        kept.push_back({sp.x, sp.y});
      }
    for (const QPoint& q : pixels)
      if (std::find(kept.begin(), kept.end(), q) == kept.end()) return false;
    return true;
  };
  EXPECT_TRUE(onTrail(before));

  w->TrackBar->setValue(10);  // large turns
  w->DaoTetaClick();
  const std::vector<QPoint> after = TrailPixels(w->canvas()->image());
  ASSERT_GT(after.size(), 10u);
  EXPECT_NE(after, before);
  EXPECT_TRUE(onTrail(after));
}

TEST_F(ExtrasTest, ExportedPictureIsTheCanvas) {
  w->Trails->trigger();
  RunTo(*w, 20);
  const std::string taons = env.Path("taons.png"), figure = env.Path("figure.png");
  env.prompts.saveAnswers = {taons, std::nullopt, figure};
  w->ExportPictureClick();
  EXPECT_EQ(QImage(QString::fromStdString(taons)).convertToFormat(QImage::Format_RGB32),
            w->canvas()->image());
  w->ExportPictureClick();  // cancelled: nothing written
  w->Spiral1Click();
  w->ExportPictureClick();
  EXPECT_EQ(QImage(QString::fromStdString(figure)).convertToFormat(QImage::Format_RGB32),
            w->canvas()->image());
  EXPECT_EQ(w->canvas()->image().size(), QSize(w->OuterWidth(), w->PanTop()));
  EXPECT_TRUE(env.prompts.errors.empty());
}

// The view extras start off, leaving the documented picture; each changes it while on, and the
// same picture comes back when it is off again.
TEST_F(ExtrasTest, ViewExtrasAreOffUntilAskedAndUndoneWhenOff) {
  const QImage plain = w->canvas()->image().copy();
  for (QAction* extra : {w->LargerDots, w->AxesMark, w->FitPicture}) {
    EXPECT_TRUE(extra->isCheckable() && !extra->isChecked()) << extra->text().toStdString();
    extra->trigger();
    if (extra != w->FitPicture) EXPECT_NE(w->canvas()->image(), plain) << extra->text().toStdString();
    extra->trigger();
    EXPECT_EQ(w->canvas()->image(), plain) << extra->text().toStdString();
  }
  // The fitted picture grows with the window: taons twice as far apart at twice the size.
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  w->FitPicture->trigger();
  const QSize area = w->canvas()->image().size();
  const int apart = w->view().ScreenX[3] - w->view().ScreenX[1];
  w->resize(w->width() + area.width(), w->height() + area.height());
  ASSERT_TRUE(WaitFor([&] { return w->canvas()->image().size() == area * 2; }));
  EXPECT_NEAR(w->view().ScreenX[3] - w->view().ScreenX[1], 2 * apart, 2);
  EXPECT_NE(apart, 0);

  // Exported pictures carry the caption only when asked.
  EXPECT_FALSE(w->PictureCaption->isChecked());
  const std::string file = env.Path("captioned.png");
  env.prompts.saveAnswers = {file};
  w->PictureCaption->trigger();
  w->ExportPictureClick();
  EXPECT_EQ(QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32),
            w->Picture(true));
  EXPECT_NE(w->Picture(true), w->Picture(false));

  QStringList lengths;
  for (QAction* a : w->TrailLength->actions()) lengths << a->text();
  EXPECT_EQ(lengths.join(' '), "100 300 1000 3000 10000 20000");
}

// No two commands share a shortcut.
TEST_F(ExtrasTest, ShortcutsAreDistinct) {
  std::map<QString, QString> seen;
  for (QAction* a : w->findChildren<QAction*>()) {
    if (a->shortcut().isEmpty()) continue;
    const QString key = a->shortcut().toString();
    EXPECT_FALSE(seen.contains(key)) << key.toStdString() << ": " << seen[key].toStdString()
                                     << " and " << a->text().toStdString();
    seen[key] = a->text();
  }
  EXPECT_GE(seen.size(), 18u);
}

// Export Picture stands with the other file commands, above Exit's separator; the original
// items keep their order. The Extras menu looks like its neighbours.
TEST_F(ExtrasTest, ExtraItemsSitAmongTheirNeighbours) {
  QStringList file;
  for (QAction* a : w->FileMenu->actions()) file << (a->isSeparator() ? "-" : a->text());
  // Other additions (the video items) may follow Export Picture, above the separator.
  const std::string items = file.join("|").toStdString();
  EXPECT_TRUE(items.starts_with("New|Open|Save|Save As ...|Export Picture ...|")) << items;
  EXPECT_TRUE(items.ends_with("|-|Exit")) << items;
  EXPECT_EQ(file.count("-"), 1) << items;
  for (QMenu* menu : {w->FileMenu, w->ViewMenu, w->HelpMenu})
    EXPECT_EQ(w->ExtrasMenu->font(), menu->font()) << menu->title().toStdString();
}

TEST_F(ExtrasTest, SingleStepIsOneStepOfTheLoop) {
  auto other = Fresh();
  w->ShowList->setChecked(true);
  other->ShowList->setChecked(true);
  w->TimeLabelLive = other->TimeLabelLive = true;
  for (int i = 0; i < 3; ++i) {
    w->SingleStep->trigger();
    RunTo(*other, i + 1);
    EXPECT_TRUE(SameState(w->state(), other->state())) << i;
    EXPECT_EQ(w->canvas()->image(), other->canvas()->image());
    EXPECT_EQ(Listing(*w), Listing(*other));
    EXPECT_EQ(w->LTime->text(), QString::number(i + 1));
    EXPECT_EQ(w->EditVectorCm->text(), other->EditVectorCm->text());
    EXPECT_TRUE(w->session().RunStopped);
  }

  // Nothing in structure mode or while a run is on.
  w->Spiral1Click();
  w->SingleStepClick();
  EXPECT_EQ(w->state().StepCounter, 3);
  RunTo(*other, 6, [&](int) { other->SingleStepClick(); });
  EXPECT_EQ(other->state().StepCounter, 6);

  // A fault is reported as a run's; the window stays stopped.
  TaonSystem& s = other->state();
  s.TaonA[1] = s.TaonA[3] = s.TaonA[5] = s.TaonA[7] = 0;
  other->SingleStep->trigger();
  ASSERT_EQ(env.prompts.errors.size(), 1u);
  EXPECT_TRUE(env.prompts.errors[0] == FaultText(FaultKind::Invalid) ||
              env.prompts.errors[0] == FaultText(FaultKind::DivideByZero));
  EXPECT_EQ(s.StepCounter, 6);
  EXPECT_TRUE(other->session().RunStopped);
}

TEST_F(ExtrasTest, EveryHundredthStepDrawnEndsInTheSameBits) {
  auto paced = Fresh();
  paced->SetDrawEvery(100);
  paced->SetPacedHandOver(0);  // looked at after every step
  // With trails on: the frame shown between the 100s is the frame of step 100, trails and all,
  // even when nobody looked at it before.
  paced->Trails->trigger();
  w->Trails->trigger();
  for (MainWindow* win : {paced.get(), w.get()}) win->state().TimeStep = 0.001L;  // on screen
  RunTo(*w, 100);
  const QImage at100 = w->canvas()->image();
  const std::vector<QString> listedAt100 = Listing(*w);
  RunTo(*paced, 250, [&](int pass) {
    if (pass == 150) {
      EXPECT_EQ(paced->canvas()->image(), at100) << "drawn between the 100s";
      EXPECT_EQ(Listing(*paced), listedAt100);
    }
  });
  RunTo(*w, 150);
  ASSERT_NE(TrailPixels(w->canvas()->image()), TrailPixels(at100)) << "the trails move";
  RunTo(*w, 250);
  EXPECT_EQ(paced->state().StepCounter, 250);
  EXPECT_TRUE(SameState(paced->state(), w->state()));
  EXPECT_FALSE(TrailPixels(w->canvas()->image()).empty());
  EXPECT_EQ(paced->canvas()->image(), w->canvas()->image()) << "the last step is drawn";
  EXPECT_EQ(Listing(*paced), Listing(*w));
  EXPECT_EQ(paced->readouts().Size(), 250u);
}

// Paced, the run hands over after each drawn step (its frame and listing on the screen) and
// otherwise only every few milliseconds; the readout fields and the live count are those of
// the last step at every hand-over.
TEST_F(ExtrasTest, PacedRunHandsOverAfterDrawnStepsAndSeldomBetween) {
  w->SetDrawEvery(100);
  w->TimeLabelLive = true;
  std::vector<int> counts;
  const auto readoutsShown = [&] {
    EXPECT_EQ(w->EditVectorCm->text(), NumberText(w->state().CmDistance));
    EXPECT_EQ(w->EditSpeedCm->text(), NumberText(w->state().CmSpeed));
    EXPECT_EQ(w->LTime->text(), QString::number(w->state().StepCounter));
  };
  RunTo(*w, 1000, [&](int) {
    counts.push_back(w->state().StepCounter);
    readoutsShown();
  });
  ASSERT_EQ(w->state().StepCounter, 1000);
  readoutsShown();
  for (int drawn = 100; drawn <= 1000; drawn += 100)
    EXPECT_NE(std::find(counts.begin(), counts.end(), drawn), counts.end()) << drawn;
  EXPECT_LT(counts.size(), 500u);
}

}  // namespace
}  // namespace pond::testing
