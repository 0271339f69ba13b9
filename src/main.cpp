// Program start: the application, the main window (which runs its start-up), the gravon
// editor dialog, the about box, and the event loop until the main window closes.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "ui/application.h"
#include "ui/command_line.h"
#include "ui/edit_dialog.h"
#include "ui/language.h"
#include "ui/main_window.h"

int main(int argc, char* argv[]) {
  if (pond::AsksForTerminalAnswer(argc, argv)) {
    // No window system needed: answer and end (process() exits).
    QCoreApplication app(argc, argv);
    pond::SetApplicationNames();
    QCommandLineParser parser;
    pond::DescribeCommandLine(parser);
    parser.process(app);
    return 0;
  }
  QApplication app(argc, argv);
  pond::SetApplicationNames();
  QCommandLineParser parser;
  pond::DescribeCommandLine(parser);
  parser.process(app);
  pond::StartRequest request = pond::ReadStartRequest(parser.positionalArguments());
  const QString language = pond::ReadLanguage(parser, &request.error);
  if (!request.error.isEmpty()) {
    std::fprintf(stderr, "ponderalis: %s\n", qPrintable(request.error));
    return 1;
  }
  pond::InstallLanguage(language);

  pond::MainWindow window(nullptr, request.file.toStdString());
  // The gravon editor: created once, after the main window, and reused by New.
  pond::EditDlg editor(window.state(), window.session(), window.record(), window.startFile(), &window);
  window.GravonEditor = &editor;
  // The about box is created by the main window itself (window.AboutDialog).
  window.show();
  return app.exec();
}
