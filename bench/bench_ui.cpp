// The window's share of a run: a taon frame (also with full trails), FillListing, a repaint,
// and steps per second of a run in the window (Show Listing on and off; with the readout plot
// open, with trails, drawn every 100th step) against the plain StepSystem loop, on the same
// dense 48-taon PES-Gravons system. Runs with the offscreen platform and a throw-away
// configuration folder unless told otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QWindow>
#include <QTimer>
#include <algorithm>
#include <array>
#include <vector>

#include "support/systems.h"
#include "dynamics/step.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "ui/readout_plot.h"
#include "ui/scene_canvas.h"
#include "ui/string_grid.h"
#include "ui/video_recording.h"

namespace {

using namespace pond;

constexpr int StepsPerRun = 200;

TaonSystem Start() { return testing::DenseLattice(1); }

StepControls Controls() {
  StepControls c;
  c.law = Law::PES;
  c.blockade = false;
  return c;
}

MainWindow& Window() {
  static MainWindow* w = [] {
    auto* win = new MainWindow;
    win->PESGravons->setChecked(true);
    win->Blockade->setChecked(false);
    win->show();
    QElapsedTimer t;
    t.start();
    while (!(win->windowHandle() && win->windowHandle()->isExposed()) && t.elapsed() < 2000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return win;
  }();
  return *w;
}

bool emptySystem = false;  // the window's own cost per step, with next to nothing to step

void Load(MainWindow& w) {
  TaonSystem& s = w.state();
  s = Start();
  if (emptySystem)
    for (int k = 2; k <= MaxTaons; ++k) s.TaonPresent[k] = 0;
  ShowAllCommitted(w.session(), s);
  w.session().StructureMode = false;
  w.session().RunStopped = true;
  s.StepCounter = 0;
  w.Go->setEnabled(true);
}

void BM_BatchSteps(benchmark::State& state) {
  const TaonSystem start = Start();
  const StepControls c = Controls();
  TaonSystem sys;
  StepThread second;  // as the window's
  for (auto _ : state) {
    sys = start;
    for (int i = 0; i < StepsPerRun; ++i) StepSystem(sys, c, &second);
    benchmark::DoNotOptimize(sys.TaonX[1]);
  }
  state.SetItemsProcessed(state.iterations() * StepsPerRun);
}
// Real time: part of a step may run on the step's second thread.
BENCHMARK(BM_BatchSteps)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs of StepsPerRun steps from the start system, each stopped as a press of Stop would.
void TimeRuns(benchmark::State& state, MainWindow& w) {
  QTimer watcher;
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (!w.session().RunStopped && w.state().StepCounter >= StepsPerRun) w.GoClick();
  });
  watcher.start();
  for (auto _ : state) {
    Load(w);
    w.GoClick();
    if (w.state().StepCounter != StepsPerRun) state.SkipWithError("the run did not end as planned");
  }
  watcher.stop();
  state.SetItemsProcessed(state.iterations() * StepsPerRun);
}

void BM_WindowRun(benchmark::State& state) {
  MainWindow& w = Window();
  w.ShowList->setChecked(state.range(0) % 2 != 0);
  emptySystem = state.range(0) >= 2;
  TimeRuns(state, w);
  emptySystem = false;
  state.SetLabel(std::string(state.range(0) % 2 ? "Show Listing on" : "Show Listing off") +
                 (state.range(0) >= 2 ? ", one taon" : ""));
}
BENCHMARK(BM_WindowRun)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The extras against what they add to, as ratios measured in one run: each iteration makes one
// run of each kind, in turn, so a machine's drift touches all of them alike. Show Listing on;
// the kinds: the plain window, the readout plot open, trails on, frame and listing every 100th
// step (also with StopReset off: the Cm fields live), and the batch loop. The counters are
// rates against rates (1: no cost). Runs of 200 steps carry the start of a run (the whole
// window repaints, about 1.5 ms here); runs of 2000 steps show the rate a longer run keeps.
void BM_WindowRunExtras(benchmark::State& state) {
  MainWindow& w = Window();
  w.ShowList->setChecked(true);
  const int steps = static_cast<int>(state.range(0));
  enum Kind { Plain, PlotOpen, TrailsOn, Every100, Every100Readouts, Batch, Kinds };
  double totalPlain = 0;
  std::vector<std::array<double, Kinds>> rates;  // steps per second, per iteration
  const StepControls c = Controls();
  // Stop as a user would, at the first hand-over past the count; a zero-interval timer would
  // itself cost a little at every step. Rates count the steps really made.
  QTimer watcher;
  watcher.setInterval(1);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (!w.session().RunStopped && w.state().StepCounter >= steps) w.GoClick();
  });
  watcher.start();
  bool failed = false;
  for (auto _ : state) {
    std::array<double, Kinds>& rate = rates.emplace_back();
    for (int kind = 0; kind < Kinds && !failed; ++kind) {
      if (kind == PlotOpen) w.ReadoutPlotClick();
      if (kind == TrailsOn) w.Trails->setChecked(true);
      if (kind == Every100 || kind == Every100Readouts) w.SetDrawEvery(100);
      if (kind == Every100Readouts) w.StopCm->setChecked(false);  // the Cm fields live
      Load(w);
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      QElapsedTimer t;
      t.start();
      double done = steps;
      if (kind == Batch) {
        TaonSystem sys = Start();
        StepThread second;  // as the window's
        for (int i = 0; i < steps; ++i) StepSystem(sys, c, &second);
        benchmark::DoNotOptimize(sys.TaonX[1]);
      } else {
        w.GoClick();
        failed = w.state().StepCounter < steps;
        done = w.state().StepCounter;
      }
      const double seconds = static_cast<double>(t.nsecsElapsed()) * 1e-9;
      rate[kind] = done / seconds;
      if (kind == Plain) totalPlain += seconds;
      if (w.Plot) w.Plot->hide();
      w.Trails->setChecked(false);
      w.SetDrawEvery(1);
      w.StopCm->setChecked(true);
    }
  }
  watcher.stop();
  if (failed) {
    state.SkipWithError("a run did not end as planned");
    return;
  }
  // The median over iterations of each iteration's ratio: a busy minute on the host moves a few
  // iterations, not the figure.
  const auto median = [&](Kind k, Kind against) {
    std::vector<double> r;
    for (const auto& it : rates) r.push_back(it[k] / it[against]);
    std::nth_element(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(r.size() / 2), r.end());
    return r[r.size() / 2];
  };
  state.counters["plot_vs_plain"] = median(PlotOpen, Plain);
  state.counters["trails_vs_plain"] = median(TrailsOn, Plain);
  state.counters["every100_vs_batch"] = median(Every100, Batch);
  state.counters["every100_readouts_vs_batch"] = median(Every100Readouts, Batch);
  state.counters["plain_ms"] = totalPlain * 1e3 / static_cast<double>(state.iterations());
  state.SetLabel("rate ratios, targets >= 0.95");
}
BENCHMARK(BM_WindowRunExtras)->Arg(200)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WindowRunExtras)->Arg(2000)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();

// One redraw of the readout plot (new points, the chart repainted) with a history of n samples.
// Recording a video while the window draws every 100th step, against the same run not
// recording, as a rate ratio measured in one run (target >= 0.90): each iteration makes one run
// of each, in turn, and the figure is the median of the iterations' ratios. A recorded run's
// time includes finishing the file; the encoder works on its own thread.
void BM_WindowRecording(benchmark::State& state) {
  MainWindow& w = Window();
  w.ShowList->setChecked(true);
  const int steps = static_cast<int>(state.range(0));
  QTemporaryDir folder;
  const std::string video = (folder.path() + "/run.mp4").toStdString();
  QTimer watcher;
  watcher.setInterval(1);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (!w.session().RunStopped && w.state().StepCounter >= steps) w.GoClick();
  });
  watcher.start();
  std::vector<double> ratios;
  bool failed = false;
  w.SetDrawEvery(100);
  for (auto _ : state) {
    double rate[2] = {};
    for (int recording = 0; recording < 2 && !failed; ++recording) {
      Load(w);
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      if (recording) w.Recording->Start(video, {});
      QElapsedTimer t;
      t.start();
      w.GoClick();
      if (recording) w.Recording->Stop();
      rate[recording] = w.state().StepCounter / (static_cast<double>(t.nsecsElapsed()) * 1e-9);
      failed = w.state().StepCounter < steps;
    }
    ratios.push_back(rate[1] / rate[0]);
  }
  watcher.stop();
  w.SetDrawEvery(1);
  if (failed) {
    state.SkipWithError("a run did not end as planned");
    return;
  }
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2),
                   ratios.end());
  state.counters["recording_vs_not"] = ratios[ratios.size() / 2];
  state.SetLabel("rate ratio, target >= 0.90");
}
BENCHMARK(BM_WindowRecording)->Arg(5000)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlotRedraw(benchmark::State& state) {
  MainWindow& w = Window();
  w.ReadoutPlotClick();
  ReadoutHistory& h = w.readouts();
  h.Clear();
  for (std::int64_t i = 0; i < state.range(0); ++i)
    h.Append({static_cast<std::int32_t>(i), false, Extended(i % 977) * 0.001L});
  std::int32_t step = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    h.Append({step++, false, 0.5L});
    w.Plot->Refresh();
    w.Plot->repaint();
    QCoreApplication::processEvents();
  }
  w.Plot->hide();
  h.Clear();
}
BENCHMARK(BM_PlotRedraw)->Arg(100)->Arg(65536)->Unit(benchmark::kMicrosecond);

void BM_TaonFrame(benchmark::State& state) {
  MainWindow& w = Window();
  Load(w);
  w.view().ShowNumbers = state.range(0) == 1;
  if (state.range(0) == 2) {  // full trails, every point on a pixel of its own
    w.Trails->setChecked(true);
    DisplayPoints shown = w.session();
    for (int i = 0; i < TaonTrails::DefaultLength; ++i) {
      for (int k = 1; k <= MaxTaons; ++k) shown.PointX[k] += 0.01L;
      w.trails().Append(w.state(), shown);
    }
  }
  for (auto _ : state) w.DrawTaonScene();
  w.Trails->setChecked(false);
  w.view().ShowNumbers = false;
  static const char* const labels[] = {"dots only", "with numbers", "with full trails"};
  state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_TaonFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_FillListing(benchmark::State& state) {
  MainWindow& w = Window();
  Load(w);
  bool flip = false;
  for (auto _ : state) {
    // Alternate two states so every cell really changes, as in a run.
    w.state().TaonX[1] = flip ? 1.5L : 2.5L;
    for (int k = 1; k <= MaxTaons; ++k) w.state().TaonY[k] += 1e-6L;
    flip = !flip;
    w.FillListing();
  }
}
BENCHMARK(BM_FillListing)->Unit(benchmark::kMicrosecond);

// What a refresh of the screen costs: the drawing area (with the controls over it) and the
// listing, as the run loop's hand-over repaints them at most at the screen's rate.
void BM_Repaint(benchmark::State& state) {
  MainWindow& w = Window();
  Load(w);
  w.FillListing();
  QWidget* target = state.range(0) ? static_cast<QWidget*>(w.DaonsTable) : w.canvas();
  for (auto _ : state) {
    if (state.range(0)) w.FillListing();
    target->repaint();
  }
  state.SetLabel(state.range(0) ? "listing" : "drawing area");
}
BENCHMARK(BM_Repaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QApplication app(argc, argv);
  SetApplicationNames();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
