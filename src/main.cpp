// Program start: the application, the main window (which runs its start-up), the gravon
// editor dialog, the about box, and the event loop until the main window closes.
#include <QApplication>

#include "ui/application.h"
#include "ui/edit_dialog.h"
#include "ui/main_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  pond::SetApplicationNames();

  pond::MainWindow window;
  // The gravon editor: created once, after the main window, and reused by New.
  pond::EditDlg editor(window.state(), window.record(), window.startFile(), &window);
  window.GravonEditor = &editor;
  // The about box is created by the main window itself (window.AboutDialog).
  window.show();
  return app.exec();
}
