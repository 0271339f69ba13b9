#pragma once
// The English help: a window with the table of contents on the left and the help text, HTML
// compiled into the program, on the right. Not modal: it stays open beside the main window.
#include <QWidget>

class QListWidget;
class QTextBrowser;

namespace pond {

class HelpWindow : public QWidget {
  Q_OBJECT
 public:
  explicit HelpWindow(QWidget* parent = nullptr);

  // Shows the section with that anchor (the id of its heading).
  void ShowSection(const QString& anchor);

  QListWidget* Contents;  // one entry per section, its anchor in Qt::UserRole
  QTextBrowser* Browser;
};

// The help text's resource path.
inline constexpr char HelpPage[] = "qrc:/help/help.html";

}  // namespace pond
