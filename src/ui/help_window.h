#pragma once
// The help in English, Russian or Polish: a window with the table of contents on the left and the
// help text, HTML compiled into the program, on the right. Not modal: it stays open beside the
// main window.
#include <QWidget>

class QListWidget;
class QTextBrowser;

namespace pond {

class HelpWindow : public QWidget {
  Q_OBJECT
 public:
  // language: "en", "ru" or "pl"; the window's title is the page's own.
  explicit HelpWindow(QWidget* parent = nullptr, const QString& language = QStringLiteral("en"));

  // Shows the section with that anchor (the id of its heading).
  void ShowSection(const QString& anchor);

  QListWidget* Contents;  // one entry per section, its anchor in Qt::UserRole
  QTextBrowser* Browser;
};

// The resource path of the help text in that language ("en", "ru" or "pl").
QString HelpPage(const QString& language);

}  // namespace pond
