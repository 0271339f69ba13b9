// ponderalis-render: needs no display; Qt's offscreen platform draws the frames.
#include <QApplication>
#include <string>
#include <vector>

#include "cli/runner.h"
#include "ui/application.h"
#include "ui/video_render.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  pond::InstallStopSignals();
  QApplication app(argc, argv);
  pond::SetApplicationNames();
  std::vector<std::string> args(argv + 1, argv + argc);
  return pond::RenderVideo(args, stdout, stderr);
}
