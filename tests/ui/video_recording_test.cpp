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
  w->Recording->Start(env.Path("run.mkv"), {25, 100});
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
  w->Recording->Start(env.Path("half.gif"), {10, 50});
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

}  // namespace
}  // namespace pond::testing
