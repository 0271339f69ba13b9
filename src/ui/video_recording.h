#pragma once
// File > Record Video…: the drawing area becomes a video file, until Stop Recording, the run's
// Stop or the window's closing finishes the file. By default the area is sampled at the video's
// frame rate, so the video lasts as long as the recording did; or every frame drawn, or the
// state after every N-th step of a run. A red mark in the menu bar's corner shows that
// recording is on; the drawing area and its pictures stay as they are. Off until asked for.
#include <QObject>
#include <QImage>
#include <QSize>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/prompts.h"

class QAction;
class QLabel;

namespace pond {

class MainWindow;
class VideoEncoder;

inline const FileFilter VideoFilter{
    "mp4",
    QT_TRANSLATE_NOOP("pond::Prompts", "Videos (*.mp4 *.webm *.gif *.mkv)|*.mp4 *.webm *.gif *.mkv")};

struct RecordingChoice {
  enum class Pace { RealTime, EveryFrame, EverySteps };
  int fps = 25;
  int percent = 100;  // frame size against the drawing area: 50, 100 or 200
  Pace pace = Pace::RealTime;
  int everySteps = 100;  // for EverySteps: a frame after every N-th step of a run
  bool caption = true;   // step, time and law at the bottom-left corner
};

class VideoRecording : public QObject {
  Q_OBJECT
 public:
  // Adds Record Video… and Stop Recording to the window's File menu, after Export Picture.
  explicit VideoRecording(MainWindow* window);
  ~VideoRecording() override;

  // The file prompt, then the frame rate and size; starts recording unless cancelled.
  void RecordVideoClick();
  void StopRecordingClick();
  // Starts recording into `path` with the frame on the screen as the first frame. Throws
  // VideoError (nothing recorded) when the file cannot be made.
  void Start(const std::string& path, const RecordingChoice& choice);
  // Finishes the file under its name. Throws VideoError; the recording is over either way.
  void Stop();
  bool Active() const { return encoder_ != nullptr; }
  QSize FrameSize() const { return frameSize_; }
  // Milliseconds on a steady clock; tests set their own.
  void SetClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }
  // A real-time recording takes the frames due by now (the sampling timer calls it).
  void CatchUp();

  QAction* RecordVideo = nullptr;
  QAction* StopRecording = nullptr;
  QLabel* Mark = nullptr;  // made at the first recording

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FrameDrawn();
  void StepMade(std::int32_t counter);
  void Add(const QImage& picture);
  void AfterGo();
  void ShowActive(bool on);
  std::optional<RecordingChoice> AskChoice(QSize drawn);

  MainWindow* window_;
  std::unique_ptr<VideoEncoder> encoder_;
  QSize drawnSize_, frameSize_;
  RecordingChoice choice_;
  std::function<std::int64_t()> clock_;
  std::int64_t started_ = 0;  // the clock at the first frame
  std::int64_t added_ = 0;    // frames in the video
  QTimer sampler_;
};

}  // namespace pond
