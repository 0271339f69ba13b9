// ponderalis-render: a run drawn by the window's scene painter into a video, with no display and
// no window.
#include <QImage>
#include <QProcess>
#include <csignal>
#include <algorithm>
#include <filesystem>
#include <numbers>

#include "../support/video_reader.h"
#include "run/run_status.h"
#include "structures/structures.h"
#include "scene/scene_painter.h"
#include "ui/scene_canvas.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

// Each test runs the renderer as a child process on the taon file that SetUp writes, then judges
// it by its exit code, its error output, the files it leaves and the decoded frames of its video.
// Render puts `input` first on the command line, so a test that assigns another path to `input`
// changes what later runs start from. The expected pictures come from a MainWindow that opens the
// same file and is given the same view, and frames are compared with them pixel by pixel.
class VideoRenderTest : public UiTest {
 protected:
  void SetUp() override {
    input = env.Path("square.tnf");
    TaonSystem s;
    DisplayPoints shown;
    // BuildStructure also fills display points, which nothing here uses: only the system goes into
    // the file.
    BuildStructure(s, shown, false, ViewState{});  // the stable square, moving
    s.TimeStep = 0.01L;
    WriteSystem(input, s);
  }
  // Starts the renderer; `started` runs once it has begun.
  int Render(const QStringList& args, QString* errors = nullptr,
             const std::function<void(QProcess&)>& started = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // The child gets a configuration folder of its own inside the temporary one, so the settings
    // of whoever runs the tests cannot change the picture.
    e.insert("XDG_CONFIG_HOME", QString::fromStdString(env.Path("config")));
    p.setProcessEnvironment(e);
    p.start(PONDERALIS_RENDER_EXE, QStringList{QString::fromStdString(input)} + args);
    // EXPECT and not ASSERT: the fatal macros return without a value, which a function returning
    // int does not allow.
    EXPECT_TRUE(p.waitForStarted());
    // Runs between the start and the wait for the end, the only time at which a test can still
    // send the process a signal.
    if (started) started(p);
    EXPECT_TRUE(p.waitForFinished(60000));
    if (errors) *errors = QString::fromLocal8Bit(p.readAllStandardError());
    // A process ended by a signal gives -1, so a test that expects a code such as 130 also proves
    // that the program exited by itself.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  // The folder "out" must exist, or the iterator throws. The order of the names is unspecified, so
  // compare them only where at most one is expected.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(env.Path("out")))
      names.push_back(e.path().filename().string());
    return names;
  }
  std::string input;
};

TEST_F(VideoRenderTest, FirstFrameIsTheExportedPictureOfTheSameView) {
  const std::string video = env.Path("run.mkv");
  ASSERT_EQ(Render({"--steps", "50", "--frame-every", "20", "--turn", "x=30,y=45", "--zoom", "2",
                    "--trails", "300", "--no-caption", "-o", QString::fromStdString(video)}),
            0);
  const DecodedVideo v = ReadVideo(video);
  ASSERT_EQ(v.frames.size(), 4u) << "steps 0, 20, 40 and the last, 50";

  // The window, the same file and view: Export Picture.
  auto w = MakeWindow();
  w->OpenTaonFile(input);
  ViewState& view = w->view();
  // `--turn x=30,y=45` is given in degrees and the view keeps radians: x goes to ViewTeta, y to
  // ViewPsi. `--zoom 2` doubles the scale the window starts with.
  view.ViewTeta = 30 * std::numbers::pi_v<Extended> / 180;
  view.ViewPsi = 45 * std::numbers::pi_v<Extended> / 180;
  view.ViewScale *= 2;
  w->Trails->trigger();
  // The angles and the scale were written straight into the view, so the scene is drawn again with
  // them before the export.
  w->DrawTaonScene();
  const std::string picture = env.Path("first.png");
  env.prompts.saveAnswers = {picture};
  w->ExportPictureClick();
  const QImage exported = QImage(QString::fromStdString(picture));
  ASSERT_FALSE(exported.isNull());
  EXPECT_EQ(QSize(v.width, v.height), exported.size());
  EXPECT_EQ(v.frames[0], Rgb(exported));
  EXPECT_NE(v.frames[3], v.frames[0]) << "the square moves";
}

// The renderer paints the window's drawing area pixel for pixel; its centre-of-mass mark is
// where the window shows one: none while StopReset keeps it in the corner under the controls.
TEST_F(VideoRenderTest, FrameIsTheCanvasWithTheMarkWhereTheWindowShowsIt) {
  const std::string corner = env.Path("corner.mkv"), moving = env.Path("moving.mkv");
  ASSERT_EQ(Render({"--steps", "1", "--numbers", "--no-caption", "-o", QString::fromStdString(corner)}), 0);
  ASSERT_EQ(Render({"--steps", "1", "--numbers", "--no-caption", "--cm", "-o",
                    QString::fromStdString(moving)}),
            0);
  // Rgb has already dropped the alpha bits, so a pure white pixel is exactly 0xffffff.
  auto whites = [](const std::vector<std::uint32_t>& pixels) {
    return std::count(pixels.begin(), pixels.end(), 0xffffffu);
  };

  auto w = MakeWindow();
  w->OpenTaonFile(input);
  w->view().ShowNumbers = true;
  EXPECT_EQ(w->canvas()->image().size(), StartAreaSize);
  EXPECT_EQ(w->CoveredArea(), TopControlsArea() & w->canvas()->rect());
  ASSERT_TRUE(w->StopCm->isChecked());
  w->DrawTaonScene();
  const QImage canvas = w->canvas()->image();
  // The mark in the corner lies wholly under the controls. The canvas picture has it, but the
  // window never shows it, so the export leaves it out; that is why the corner video is compared
  // with the export and not with the canvas.
  ASSERT_TRUE(w->CoveredArea().contains(QRect(0, 0, 24, 16)));
  EXPECT_GT(whites(Rgb(canvas.copy(0, 0, 24, 16))), 0) << "the documented mark, unseen";
  const std::string picture = env.Path("corner.png");
  env.prompts.saveAnswers = {picture};
  w->ExportPictureClick();
  const std::vector<std::uint32_t> exported = Rgb(QImage(QString::fromStdString(picture)));
  EXPECT_EQ(whites(exported), 0);
  EXPECT_EQ(ReadVideo(corner).frames[0], exported);

  // With StopCm off the mark moves to the centre of mass, and now the canvas, the video and the
  // export must all agree.
  w->StopCm->setChecked(false);
  w->DrawTaonScene();
  const std::vector<std::uint32_t> seen = Rgb(w->canvas()->image());
  EXPECT_GE(whites(seen), 4) << "the mark at the centre of mass";
  EXPECT_EQ(ReadVideo(moving).frames[0], seen);
  env.prompts.saveAnswers = {picture};
  w->ExportPictureClick();
  EXPECT_EQ(Rgb(QImage(QString::fromStdString(picture))), seen);
}

TEST_F(VideoRenderTest, RefusedRunsWriteNothingAndCtrlCFinishesAPlayableFile) {
  // The videos get a folder apart from the input file, so that Entries sees nothing but what the
  // runs leave behind.
  std::filesystem::create_directory(env.Path("out"));
  const QString out = QString::fromStdString(env.Path("out/"));
  QString errors;
  // Exit code 1 stands for arguments refused as such (file ending, zoom, missing `-o`), and 2 for
  // a run that fails over its files, as in the two cases further down.
  EXPECT_EQ(Render({"--steps", "5", "-o", out + "a.avi"}, &errors), 1);
  EXPECT_TRUE(errors.contains("-o needs a file ending in .mp4, .webm, .gif or .mkv")) << errors.toStdString();
  EXPECT_EQ(Render({"--steps", "5", "-o", out + "a.mp4", "--zoom", "0"}, &errors), 1);
  EXPECT_EQ(Render({"--steps", "5"}, &errors), 1);
  EXPECT_TRUE(errors.contains("-o VIDEO is missing")) << errors.toStdString();
  EXPECT_EQ(Render({"--steps", "5", "-o", out + "none/a.mp4"}, &errors), 2);
  EXPECT_TRUE(errors.startsWith("ponderalis-render: ") && errors.contains("No such file or directory"))
      << errors.toStdString();
  // Every file the run writes is another than the video: the HDF5 run as well.
  EXPECT_EQ(Render({"--steps", "5", "-o", out + "a.mp4", "--h5", out + "a.mp4"}, &errors), 2);
  EXPECT_TRUE(errors.contains("-o and another file of the run name the same file")) << errors.toStdString();
  EXPECT_TRUE(Entries().empty());

  // Interrupted once the video is being written: the frames so far, in a file that plays.
  const int code = Render({"--steps", "100000000", "--frame-every", "1", "-o", out + "cut.mp4"},
                          &errors, [&](QProcess& p) {
                            // Waiting for the first entry makes sure the signal arrives after the
                            // video file was made. The step count is far too large for the run to
                            // end by itself before that.
                            WaitFor([&] { return !Entries().empty(); }, 30000);
                            ::kill(static_cast<pid_t>(p.processId()), SIGINT);
                          });
  // 130 is 128 plus 2, the number of SIGINT, the usual code for an interrupted program.
  EXPECT_EQ(code, 130) << errors.toStdString();
  EXPECT_TRUE(errors.contains("interrupted after step")) << errors.toStdString();
  ASSERT_EQ(Entries(), std::vector<std::string>{"cut.mp4"});
  // How many steps were made before the signal depends on the machine, so only one frame is asked
  // for.
  EXPECT_GE(ReadVideo(env.Path("out/cut.mp4")).frames.size(), 1u);
}

// A run continued from the status file of the run before: its numbering goes on from there.
TEST_F(VideoRenderTest, ContinuedRunStartsAtTheStepItsStatusFileNames) {
  const QString first = QString::fromStdString(env.Path("first.txt"));
  const QString second = QString::fromStdString(env.Path("second.txt"));
  const QString output = QString::fromStdString(env.Path("part.tnf"));
  ASSERT_EQ(Render({"--steps", "40", "-o", QString::fromStdString(env.Path("a.mkv")), "--out",
                    output, "--status", first}),
            0);
  // The second run starts from the state the first one wrote after its 40 steps; `--continue`
  // supplies the step number that belongs to it.
  input = output.toStdString();
  QString errors;
  ASSERT_EQ(Render({"--continue", first, "--steps", "10", "-o",
                    QString::fromStdString(env.Path("b.mkv")), "--status", second},
                   &errors),
            0)
      << errors.toStdString();
  const auto status = ReadRunStatus(second.toStdString());
  ASSERT_TRUE(status);
  // `--steps 10` counts from where the run goes on: it starts at 40 and ends at 40 + 10 = 50.
  EXPECT_EQ(status->firstStep, 40);
  EXPECT_EQ(status->step, 50);
  EXPECT_EQ(ReadVideo(env.Path("b.mkv")).frames.size(), 2u) << "the start and step 50";

  EXPECT_EQ(Render({"--continue", QString::fromStdString(env.Path("none.txt")), "--steps", "10",
                    "-o", QString::fromStdString(env.Path("c.mkv"))},
                   &errors),
            2);
  EXPECT_TRUE(errors.startsWith("ponderalis-render: --continue: ")) << errors.toStdString();
}

}  // namespace
}  // namespace pond::testing
