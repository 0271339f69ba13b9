#include "ui/numeric_key_filter.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace pond {

void NumericKeyFilter::Install(QLineEdit* field) {
  field->installEventFilter(new NumericKeyFilter(field));
}

bool NumericKeyFilter::Accepts(QChar c) {
  return (c >= '0' && c <= '9') || c == QChar(8) || c == ',' || c == '-' || c == '.';
}

bool NumericKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  switch (key->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      return false;
    default:
      break;
  }
  // Selecting and copying the field's text are no typing.
  if (key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::Copy)) return false;
  const QString text = key->text();
  if (text.isEmpty()) return false;  // navigation and modifier keys type nothing
  for (QChar c : text)
    if (!Accepts(c)) return true;  // swallowed: the field inserts nothing
  return false;
}

}  // namespace pond
