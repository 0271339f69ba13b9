// The sample systems as a new user meets them: opened in a window of the start size with the
// start view, and run for as many steps as their commentary suggests under the law and Cool it
// names, every present taon stays inside the drawing area below the controls along its top
// edge, and the motion shows.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>

#include "dynamics/step.h"
#include "storage/taon_text.h"
#include "ui/commentary_settings.h"
#include "view/view_state.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

std::string ReadText(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(UiTest, ExamplesStayInTheDefaultViewAndSayWhichLawAndCool) {
  auto w = MakeWindow();
  int top = 0;  // below the controls that lie over the drawing area
  for (QWidget* c : std::initializer_list<QWidget*>{
           w->Blockade, w->CheckBox1, w->EditCalPart1, w->EditVectorCm, w->EditSpeedCm,
           w->CalculateCm, w->StopCm, w->ResetCm})
    top = std::max(top, c->geometry().bottom() + 1);
  const int width = w->OuterWidth(), height = w->PanTop();
  ASSERT_LT(top + 60, height);

  const QDir dir(PONDERALIS_EXAMPLES);
  const QStringList files = dir.entryList({"*.tnf.txt"}, QDir::Files, QDir::Name);
  ASSERT_GE(files.size(), 5);
  const QRegularExpression settings(R"(Law: (E|PE|PES)-Gravons[^.]*\. Cool: (on|off))");
  const QRegularExpression steps(R"(--steps (\d+))");
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    const QString stem = file.chopped(8);
    const QString note = QString::fromStdString(ReadText(dir.filePath(stem + ".txt")));
    const auto named = settings.match(note);
    ASSERT_TRUE(named.hasMatch()) << "the commentary names no law and Cool";
    const auto count = steps.match(note);
    ASSERT_TRUE(count.hasMatch());

    TaonSystem sys;
    DisplayPoints shown;
    ApplyTaonRecord(ParseTaonRecordText(ReadText(dir.filePath(file))), sys, shown);
    StepControls controls;
    controls.law = named.captured(1) == "E" ? Law::E : named.captured(1) == "PE" ? Law::PE : Law::PES;
    controls.cool = named.captured(2) == "on";
    ViewState view = w->view();  // the start view
    SlotArray<QRect> span;
    for (int k = 1; k <= 48; ++k) span[k] = QRect();
    const int n = count.captured(1).toInt();
    for (int step = 0; step <= n; ++step) {
      if (step > 0) StepSystem(sys, controls, nullptr, &shown);
      if (step % 10 != 0 && step != n) continue;
      ProjectTaons(sys, shown, view);
      for (int k = 1; k <= 48; ++k) {
        if (!sys.TaonPresent[k]) continue;
        const QPoint p(view.ScreenX[k], view.ScreenY[k]);
        // A taon is drawn as 2 x 2 dots from its point.
        ASSERT_TRUE(p.x() >= 0 && p.x() + 2 <= width && p.y() >= top && p.y() + 2 <= height)
            << "taon " << k << " at step " << step << " is drawn at " << p.x() << ", " << p.y()
            << " outside " << width << " x " << top << ".." << height;
        span[k] = span[k].united(QRect(p, QSize(1, 1)));
      }
    }
    int moved = 0;
    for (int k = 1; k <= 48; ++k) moved = std::max(moved, span[k].width() + span[k].height());
    EXPECT_GE(moved, 40) << "the motion hardly shows";
    if (stem == "e-binary") {  // an orbit seen face-on, not edge-on
      EXPECT_GE(span[1].height(), span[1].width() / 2);
    }
  }
}

// Every commentary has a Russian and a Polish one of the same name, which names the same law
// and Cool in the window of its language as the English one does in every window.
TEST(Examples, CommentariesInRussianAndPolishNameTheSameLawAndCool) {
  const QDir dir(PONDERALIS_EXAMPLES);
  const QStringList files = dir.entryList({"*.tnf.txt"}, QDir::Files, QDir::Name);
  ASSERT_GE(files.size(), 5);
  auto settings = [](const QString& path) {
    std::istringstream in(ReadText(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return ReadCommentarySettings(lines);
  };
  for (const QString& file : files) {
    const QString stem = file.chopped(8);
    SCOPED_TRACE(stem.toStdString());
    InstallLanguage("en");
    const auto english = settings(dir.filePath(stem + ".txt"));
    ASSERT_TRUE(english.has_value());
    for (const char* language : {"ru", "pl"}) {
      const QString path = dir.filePath(QString("%1/%2.txt").arg(language, stem));
      ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
      EXPECT_FALSE(settings(path).has_value()) << language << " read in English";
      InstallLanguage(language);
      const auto translated = settings(path);
      InstallLanguage("en");
      ASSERT_TRUE(translated.has_value()) << language;
      EXPECT_EQ(translated->law, english->law) << language;
      EXPECT_EQ(translated->cool, english->cool) << language;
    }
  }
}

}  // namespace
}  // namespace pond::testing
