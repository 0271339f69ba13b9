#pragma once
// Numeric edit fields accept only the digits, Backspace and the characters ',', '-' and '.';
// any other typed character (control characters included) is dropped. Keys that type nothing
// (arrows, Delete, Tab, Enter, Escape) pass through to the field and its dialog, and so do
// Select All (Ctrl+A) and Copy.
#include <QObject>

class QLineEdit;

namespace pond {

class NumericKeyFilter : public QObject {
  Q_OBJECT
 public:
  explicit NumericKeyFilter(QObject* parent = nullptr) : QObject(parent) {}
  // Installs a filter owned by the field.
  static void Install(QLineEdit* field);
  static bool Accepts(QChar c);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace pond
