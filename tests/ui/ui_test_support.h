#pragma once
// Shared pieces of the window tests: a temporary configuration folder (XDG_CONFIG_HOME) with
// scripted prompts installed, taon files written from a state, waiting on the event loop, and
// a hook that runs at every hand-over of the run loop to the event queue.
#include <cstdint>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "model/taon_system.h"
#include "storage/taon_file.h"
#include "storage/text_files.h"
#include "structures/structures.h"
#include "text/number_text.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/prompts.h"
#include "scripted_prompts.h"

namespace pond::testing {

class UiEnv {
 public:
  UiEnv() : old_(qgetenv("XDG_CONFIG_HOME")), hadOld_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
  }
  ~UiEnv() {
    if (hadOld_) qputenv("XDG_CONFIG_HOME", old_);
    else qunsetenv("XDG_CONFIG_HOME");
  }
  // A path inside the temporary folder.
  std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
  std::string StartFile() const { return Path("ponderalis/Start.tnfm"); }
  void WriteStart(const std::string& firstLine) {
    QDir().mkpath(QString::fromStdString(Path("ponderalis")));
    WriteStartFile(StartFile(), firstLine);
  }

  ScriptedPrompts prompts;

 private:
  QTemporaryDir dir_;
  QByteArray old_;
  bool hadOld_;
  ScopedPrompts guard_{prompts};
};

// Taons 1, 2 and 5 present with distinct values; dt 0.25, annihilation on at 0.125.
// A picture's pixels as 0xRRGGBB, row by row: what a decoded video frame is compared with.
inline std::vector<std::uint32_t> Rgb(const QImage& image) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) out.push_back(image.pixel(x, y) & 0xffffffu);
  return out;
}

inline TaonSystem SampleSystem(Extended w = 0) {
  TaonSystem sys;
  sys.TimeStep = 0.25L;
  sys.AnnihilationOn = 1;
  sys.AnnihilationDistance = 0.125L;
  for (int k : {1, 2, 5}) {
    sys.TaonPresent[k] = 1;
    sys.TaonA[k] = k;
    sys.TaonB[k] = 1.5L;
    sys.TaonX[k] = k * 0.5L;
    sys.TaonY[k] = -k;
    sys.TaonZ[k] = 0.75L;
    sys.TaonV[k] = 0.01L * k;
    sys.TaonW[k] = w;
  }
  return sys;
}

inline void WriteSystem(const std::string& path, const TaonSystem& sys) {
  TaonFileRecord record;
  FillTaonRecord(sys, record);
  WriteTaonFile(path, record);
}

// Processes events until pred holds or ms pass; the last value of pred.
inline bool WaitFor(const std::function<bool()>& pred, int ms = 2000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Calls fn(pass) at every pass of the event queue, that is once per step of a run.
class EveryPass {
 public:
  explicit EveryPass(std::function<void(int)> fn) : fn_(std::move(fn)) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { fn_(++pass_); });
    timer_.start();
  }
  void Stop() { timer_.stop(); }
  int pass() const { return pass_; }

 private:
  std::function<void(int)> fn_;
  QTimer timer_;
  int pass_ = 0;
};

// Counts the paint events of the widgets it is installed on.
struct PaintCount : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class UiTest : public ::testing::Test {
 protected:
  std::unique_ptr<MainWindow> MakeWindow() { return std::make_unique<MainWindow>(); }
  // A window ready to run: the stable square in taons 1..4 (taon mode), time step dt in the
  // state and its field, Go enabled.
  std::unique_ptr<MainWindow> MakeSquareWindow(Extended dt) {
    auto w = MakeWindow();
    w->session().StructureMode = false;
    BuildStructure(w->state(), w->session(), false, w->view());
    w->state().TimeStep = dt;
    w->EditDT->setText(NumberText(dt));
    w->Go->setEnabled(true);
    return w;
  }
  UiEnv env;
};

// A text as the window shows it in the installed language.
inline QString Tr(const char* context, const char* text) {
  return QCoreApplication::translate(context, text);
}

// Window tests run once per language ("en", "ru", "pl"): the language is installed for the test
// and English comes back after it.
class LanguageUiTest : public UiTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override { ASSERT_TRUE(InstallLanguage(GetParam())) << GetParam(); }
  void TearDown() override { InstallLanguage("en"); }
};

inline std::string LanguageName(const ::testing::TestParamInfo<const char*>& info) {
  return info.param;
}

}  // namespace pond::testing
