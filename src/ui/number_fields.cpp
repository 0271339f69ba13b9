#include "ui/number_fields.h"

#include <QLocale>

#include "text/number_text.h"

namespace pond {

char DecimalSeparator() {
  // The default locale is the system's: the program never sets another (tests do).
  const QString point = QLocale().decimalPoint();
  const char c = point.isEmpty() ? '.' : point.at(0).toLatin1();
  return c == 0 ? '.' : c;
}

QString NumberText(Extended value) {
  return QString::fromStdString(FormatGeneral(value, DecimalSeparator()));
}

Extended TextNumber(const QString& text) {
  const std::string s = text.toStdString();
  const char separator = DecimalSeparator();
  if (separator == '.') return ParseExtended(s, '.');
  // The point, as every file and listing of taons writes it, or the locale's own separator.
  try {
    return ParseExtended(s, separator);
  } catch (const ConversionError&) {
    return ParseExtended(s, '.');
  }
}

Extended FieldNumber(const QString& text, Extended shown) {
  if (text == NumberText(shown)) return shown;
  return TextNumber(text);
}

}  // namespace pond
