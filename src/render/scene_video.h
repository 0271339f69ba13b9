#pragma once
// A run drawn into a video by the scene painter, without a window: the entry point of
// ponderalis-render and of callers that step a system themselves. Needs a Qt Gui application
// (EnsureGuiApplication), never a widget.
#include <memory>
#include <string>

#include "model/extended.h"
#include "model/taon_system.h"
#include "scene/scene_painter.h"

namespace pond {

class VideoEncoder;

struct SceneVideoOptions {
  std::string path;  // .mp4, .webm, .gif or .mkv
  int width = StartAreaSize.width(), height = StartAreaSize.height();
  int fps = 25;
  Extended teta = 0, psi = 0, phi = 0;  // view angles about x, y and z, radians
  Extended zoom = 1;                    // times the window's start scale
  int trails = 0;                       // positions kept per taon; 0 none
  bool numbers = false;
  // The centre-of-mass mark where taons 1, 3, 5 and 7 put it, as the window shows it with
  // StopReset unchecked; else it stands in the corner under the window's controls, unseen.
  bool cm = false;
  bool caption = true;  // step, time and law at the bottom-left corner
  std::string law;      // the law's name for the caption
  SceneExtras extras;
};

class SceneVideo {
 public:
  // Opens the video file. Throws VideoError when it cannot be made.
  explicit SceneVideo(const SceneVideoOptions& options);
  ~SceneVideo();
  SceneVideo(const SceneVideo&) = delete;
  SceneVideo& operator=(const SceneVideo&) = delete;

  // A step was made: the trails take the taons' new positions.
  void Follow(const TaonSystem& sys);
  // The state as a frame of the video, captioned with `step`.
  void Frame(const TaonSystem& sys, long long step);
  // The picture a frame would get, without adding it.
  QImage Picture(const TaonSystem& sys, long long step);
  // Completes the file under its name. Throws VideoError.
  void Finish();
  long long FramesAdded() const { return frames_; }

 private:
  SceneVideoOptions o_;
  ViewState view_;
  DisplayPoints shown_;  // the committed positions as of the last frame or step
  TaonTrails trails_;
  ScenePainter painter_;
  std::unique_ptr<VideoEncoder> encoder_;
  long long frames_ = 0;
};

// Makes the Qt Gui application the painter's fonts need, on the offscreen platform, unless
// one is there.
void EnsureGuiApplication();

}  // namespace pond
