/*
 * Shows a help page from the program's resources beside a list of its sections. The page is used
 * twice: the browser renders it and supplies the window title, and its raw HTML is searched for
 * headings to fill the list. Choosing an entry scrolls the browser to the anchor stored with it.
 */
#include "ui/help_window.h"

#include <QFile>
#include <QHBoxLayout>
#include <QListWidget>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QUrl>

#include "ui/about_box.h"
#include "ui/close_keys.h"

namespace pond {

QString HelpPage(const QString& language) {
  // English has no suffix: "en" gives help.html, "pl" gives help_pl.html.
  return language == "en" ? QStringLiteral(":/help/help.html")
                          : QStringLiteral(":/help/help_%1.html").arg(language);
}

HelpWindow::HelpWindow(QWidget* parent, const QString& language) : QWidget(parent, Qt::Window) {
  setWindowIcon(QIcon(ProgramPicture(32)));
  resize(900, 640);
  AddCloseKeys(this);

  auto* splitter = new QSplitter(this);
  Contents = new QListWidget(splitter);
  Browser = new QTextBrowser(splitter);
  Browser->setOpenExternalLinks(true);
  // The resource path starts with a colon, so the prefix makes it a URL such as
  // "qrc:/help/help.html". The source must be set before the title is read from the document.
  Browser->setSource(QUrl("qrc" + HelpPage(language)));
  setWindowTitle(Browser->documentTitle());
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({240, 660});
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(splitter);

  // The table of contents is read from the page's own section headings.
  static const QRegularExpression heading(R"re(<h2><a name="([^"]+)">(.*?)</a></h2>)re");
  QFile page(HelpPage(language));
  page.open(QIODevice::ReadOnly);
  const QString source = QString::fromUtf8(page.readAll());
  for (auto it = heading.globalMatch(source); it.hasNext();) {
    const auto m = it.next();
    // Going through an HTML fragment turns entities and inner tags of the heading into plain text,
    // so "&amp;amp;" shows as "&amp;".
    auto* item = new QListWidgetItem(QTextDocumentFragment::fromHtml(m.captured(2)).toPlainText(),
                                     Contents);
    item->setData(Qt::UserRole, m.captured(1));
  }
  connect(Contents, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    // The item is null when no entry is current.
    if (item) ShowSection(item->data(Qt::UserRole).toString());
  });
}

void HelpWindow::ShowSection(const QString& anchor) { Browser->scrollToAnchor(anchor); }

}  // namespace pond
