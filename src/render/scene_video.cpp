#include "render/scene_video.h"

#include <QGuiApplication>

#include "video/video_encoder.h"

namespace pond {

SceneVideo::SceneVideo(const SceneVideoOptions& options)
    : o_(options), trails_(options.trails > 0 ? options.trails : 1) {
  InitViewPlacement(view_, o_.width, o_.height);
  InitViewSteps(view_);
  view_.ViewTeta = o_.teta;
  view_.ViewPsi = o_.psi;
  view_.ViewPhi = o_.phi;
  view_.ViewScale = view_.ViewScale * o_.zoom;
  view_.ShowNumbers = o_.numbers;
  encoder_ = std::make_unique<VideoEncoder>(o_.path, VideoSettings{o_.width, o_.height, o_.fps, 8});
}

SceneVideo::~SceneVideo() = default;

void SceneVideo::Follow(const TaonSystem& sys) {
  ShowAllCommitted(shown_, sys);
  if (o_.trails > 0) trails_.Append(sys, shown_);
}

QImage SceneVideo::Picture(const TaonSystem& sys, long long step) {
  ShowAllCommitted(shown_, sys);
  const TaonFrame frame =
      ProjectTaonFrame(sys, shown_, view_, !o_.cm, o_.extras, QSize(o_.width, o_.height));
  QImage image(o_.width, o_.height, QImage::Format_RGB32);
  const QString caption =
      o_.caption ? CaptionText(step, static_cast<Extended>(step) * sys.TimeStep,
                               QString::fromStdString(o_.law))
                 : QString();
  painter_.TaonPicture(image, frame, o_.trails > 0 ? &trails_ : nullptr,
                       {TopControlsArea(), caption});
  return image;
}

void SceneVideo::Frame(const TaonSystem& sys, long long step) {
  const QImage image = Picture(sys, step);
  encoder_->Add(reinterpret_cast<const std::uint32_t*>(image.constBits()), image.bytesPerLine());
  ++frames_;
}

void SceneVideo::Finish() { encoder_->Finish(); }

void EnsureGuiApplication() {
  if (QGuiApplication::instance()) return;
  static int argc = 1;
  static char name[] = "ponderalis";
  static char* argv[] = {name, nullptr};
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

}  // namespace pond
