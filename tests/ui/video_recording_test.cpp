// File > Record Video…: the frames the window draws, in a video file.
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <filesystem>

#include "../support/video_reader.h"
#include "structures/structures.h"
#include "text/number_text.h"
#include "ui/scene_canvas.h"
#include "ui/video_recording.h"
#include "ui_test_support.h"
#include "video/video_encoder.h"

namespace pond::testing {
namespace {

// Every frame the window draws, as it draws it.
RecordingChoice EveryFrame(int fps, int percent) {
  return {fps, percent, RecordingChoice::Pace::EveryFrame, 1, false};
}

class VideoRecordingTest : public UiTest {
 protected:
  void SetUp() override {
    w = MakeSquareWindow(0.01L);
    w->StopCm->setChecked(false);
    w->DrawTaonScene();
  }
  std::unique_ptr<MainWindow> w;
};

TEST_F(VideoRecordingTest, RecordedFramesAreTheCanvasPicturesUntilTheRunsStop) {
  w->Trails->trigger();
  const QSize area = w->canvas()->image().size();
  std::vector<QImage> shown{w->canvas()->image()};
  w->Recording->Start(env.Path("run.mkv"), EveryFrame(25, 100));
  ASSERT_TRUE(w->Recording->Active());
  EXPECT_TRUE(w->Recording->Mark->isVisibleTo(w.get()));
  EXPECT_EQ(w->canvas()->image().size(), area) << "the mark takes nothing from the drawing area";
  QObject::connect(w->canvas(), &SceneCanvas::FrameDrawn,
                   [&] { shown.push_back(w->canvas()->image()); });

  w->SingleStep->trigger();
  w->SingleStep->trigger();
  EveryPass stopAt([&](int) {
    if (w->state().StepCounter >= 30 && !w->session().RunStopped) w->Go->click();
  });
  w->Go->click();
  stopAt.Stop();

  EXPECT_FALSE(w->Recording->Active()) << "the run's Stop ends the recording";
  EXPECT_FALSE(w->Recording->Mark->isVisibleTo(w.get()));
  const std::int32_t steps = w->state().StepCounter;
  ASSERT_EQ(shown.size(), std::size_t(steps) + 1);
  const DecodedVideo v = ReadVideo(env.Path("run.mkv"));
  EXPECT_EQ(v.width, area.width());
  EXPECT_EQ(v.height, area.height());
  EXPECT_NEAR(v.seconds, (steps + 1) / 25.0, 1e-3);
  ASSERT_EQ(v.frames.size(), shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i)
    EXPECT_EQ(v.frames[i], Rgb(shown[i])) << "frame " << i;
  EXPECT_EQ(v.frames.back(), Rgb(w->canvas()->image()));
  EXPECT_TRUE(env.prompts.errors.empty());
}

TEST_F(VideoRecordingTest, ChosenSizeClosingAndErrors) {
  const QList<QAction*> items = w->FileMenu->actions();
  const auto at = items.indexOf(w->ExportPicture);
  ASSERT_GE(at, 0);
  EXPECT_EQ(items.value(at + 1), w->Recording->RecordVideo);
  EXPECT_EQ(items.value(at + 2), w->Recording->StopRecording);
  EXPECT_FALSE(w->Recording->StopRecording->isEnabled());
  EXPECT_EQ(w->Recording->Mark, nullptr) << "nothing made until asked for";

  // An output that cannot be made: reported, nothing recorded.
  EXPECT_FALSE(w->Reported([&] { w->Recording->Start(env.Path("none/a.mp4"), {}); }));
  ASSERT_EQ(env.prompts.errors.size(), 1u);
  EXPECT_NE(env.prompts.errors[0].find("No such file or directory"), std::string::npos);
  EXPECT_FALSE(w->Recording->Active());

  // Half size; closing the window finishes the file.
  const QSize area = w->canvas()->image().size();
  const QSize half(area.width() / 2, area.height() / 2);
  w->Recording->Start(env.Path("half.gif"), EveryFrame(10, 50));
  EXPECT_EQ(w->Recording->FrameSize(), half);
  w->DaoTetaClick();
  w->DaoTetaClick();
  w->close();
  EXPECT_FALSE(w->Recording->Active());
  const DecodedVideo v = ReadVideo(env.Path("half.gif"));
  EXPECT_EQ(QSize(v.width, v.height), half);
  EXPECT_EQ(v.frames.size(), 3u);
  EXPECT_EQ(v.frames.back(), Rgb(w->canvas()->image().scaled(half, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
  EXPECT_EQ(env.prompts.errors.size(), 1u);
}

// By default the area is sampled at the video's frame rate: five seconds of recording make a
// video of five seconds, however many frames the window drew meanwhile, and however late the
// sampling came.
TEST_F(VideoRecordingTest, RealTimeRecordingLastsAsLongAsTheRecordingDid) {
  std::int64_t now = 1000;
  w->Recording->SetClock([&] { return now; });
  w->Recording->Start(env.Path("five.mkv"), {});
  for (int ms = 0; ms < 3000; ms += 10) {
    now += 10;
    if (ms % 30 == 0) w->SingleStep->trigger();
    w->Recording->CatchUp();
  }
  const QImage last = w->Picture(true);
  now += 2000;  // the window busy: nothing sampled for two seconds
  w->Recording->Stop();
  const DecodedVideo v = ReadVideo(env.Path("five.mkv"));
  EXPECT_EQ(v.frames.size(), 126u) << "5 s at 25 per second, and the first frame";
  EXPECT_NEAR(v.seconds, 5.0, 0.05);
  EXPECT_EQ(v.frames.back(), Rgb(last)) << "the busy time shows the picture it began with";
  // The caption is on by default: the picture differs from the drawing area at its bottom left.
  EXPECT_NE(Rgb(last), Rgb(w->canvas()->image()));
  EXPECT_EQ(Rgb(w->Picture(false)), Rgb(w->canvas()->image()));
}

TEST_F(VideoRecordingTest, EveryNthStepRecordsTheStateAfterThoseStepsOnly) {
  w->Recording->Start(env.Path("steps.mkv"), {25, 100, RecordingChoice::Pace::EverySteps, 10, true});
  w->SetDrawEvery(100);  // the frames a run draws play no part
  std::vector<QImage> expected{w->Picture(true)};
  QObject::connect(w.get(), &MainWindow::StepMade, [&](std::int32_t counter) {
    if (counter % 10 == 0) expected.push_back(w->PictureOfState(true));
  });
  EveryPass stopAt([&](int) {
    if (w->state().StepCounter >= 35 && !w->session().RunStopped) w->Go->click();
  });
  w->Go->click();
  stopAt.Stop();
  const DecodedVideo v = ReadVideo(env.Path("steps.mkv"));
  ASSERT_EQ(v.frames.size(), std::size_t(w->state().StepCounter / 10 + 1));
  for (std::size_t i = 0; i < v.frames.size(); ++i) EXPECT_EQ(v.frames[i], Rgb(expected[i])) << i;
  EXPECT_NE(v.frames[1], v.frames[2]) << "the square moves";
}

}  // namespace
}  // namespace pond::testing
