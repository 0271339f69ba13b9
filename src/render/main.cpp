// ponderalis-render: needs no display; Qt's offscreen platform draws the frames.
#include <QGuiApplication>
#include <optional>
#include <string>
#include <vector>

#include "cli/runner.h"
#include "render/video_render.h"

namespace {
// Qt's notes on the platform (no runtime folder, no window system) would break the progress
// bar; the program tells its own errors.
void OnlyGraveMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "ponderalis-render: %s\n", qPrintable(text));
}
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(OnlyGraveMessages);
  pond::InstallStopSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  // Made only for a run: help and usage errors need no Qt.
  std::optional<QGuiApplication> app;
  return pond::RenderVideo(args, stdout, stderr, [&] {
    app.emplace(argc, argv);
  });
}
