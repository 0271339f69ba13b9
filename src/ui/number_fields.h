#pragma once
// Numbers as the fields and the listing show and read them: with the user's decimal separator.
#include <QString>

#include "model/extended.h"

namespace pond {

// The user's decimal separator.
char DecimalSeparator();
// An Extended in the general number format with the user's separator.
QString NumberText(Extended value);
// A field's text as Extended with the user's separator or a point; throws ConversionError.
Extended TextNumber(const QString& text);
// A field's number: `shown` itself while the text is still that value's text (15 digits would
// round it), otherwise the text converted; throws ConversionError.
Extended FieldNumber(const QString& text, Extended shown);

}  // namespace pond
