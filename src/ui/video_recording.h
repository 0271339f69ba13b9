#pragma once
// File > Record Video…: every frame the window draws becomes a frame of a video file, until
// Stop Recording, the run's Stop or the window's closing finishes the file. A red mark in the
// menu bar's corner shows that recording is on; the drawing area and its pictures stay as they
// are. Off until asked for.
#include <QObject>
#include <QSize>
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
  int fps = 25;
  int percent = 100;  // frame size against the drawing area: 50, 100 or 200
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

  QAction* RecordVideo = nullptr;
  QAction* StopRecording = nullptr;
  QLabel* Mark = nullptr;  // made at the first recording

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddFrame();
  void AfterGo();
  void ShowActive(bool on);
  std::optional<RecordingChoice> AskChoice(QSize drawn);

  MainWindow* window_;
  std::unique_ptr<VideoEncoder> encoder_;
  QSize drawnSize_, frameSize_;
};

}  // namespace pond
