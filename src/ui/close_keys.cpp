#include "ui/close_keys.h"

#include <QDialog>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace pond {

void AddCloseKeys(QWidget* window, bool escape) {
  QList<QKeySequence> keys{QKeySequence(Qt::CTRL | Qt::Key_W)};
  if (escape) keys << QKeySequence(Qt::Key_Escape);
  for (const QKeySequence& key : keys) {
    auto* shortcut = new QShortcut(key, window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [window] {
      if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
      else window->close();
    });
  }
}

}  // namespace pond
