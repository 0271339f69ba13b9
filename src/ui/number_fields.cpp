#include "ui/number_fields.h"

#include <QLocale>

#include "text/number_text.h"

namespace pond {

char DecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  const char c = point.isEmpty() ? '.' : point.at(0).toLatin1();
  return c == 0 ? '.' : c;
}

QString NumberText(Extended value) {
  return QString::fromStdString(FormatGeneral(value, DecimalSeparator()));
}

Extended TextNumber(const QString& text) {
  return ParseExtended(text.toStdString(), DecimalSeparator());
}

Extended FieldNumber(const QString& text, Extended shown) {
  if (text == NumberText(shown)) return shown;
  return TextNumber(text);
}

}  // namespace pond
