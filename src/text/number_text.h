#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "model/extended.h"

namespace pond {

// A text that is not a number: "'<text>' is not a valid floating point value".
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(const std::string& text);
};

// The one conversion of an Extended to text: 15 significant digits, trailing zeros dropped,
// plain from 0.0001 up to below 1E15, scientific ("5E-5", "2.5E20") otherwise.
std::string FormatGeneral(Extended value, char decimalSeparator);

// Text to Extended with the given separator; an exponent and surrounding blanks are accepted.
// Throws ConversionError for anything else (including "inf", "nan", hex and thousands separators).
Extended ParseExtended(const std::string& text, char decimalSeparator);

// Text to a 32-bit integer (surrounding blanks accepted); throws std::invalid_argument
// "'<text>' is not a valid integer value" otherwise.
std::int32_t ParseInteger(const std::string& text);

// Exact text of an Extended, for data files: the shortest decimal that reads back to the same
// 80 bits ("0.01", "-0", "1e+4000", "inf", "-inf"), or for a bit pattern that no decimal reads
// back to (a NaN, an unnormal, a pseudo-denormal) its raw form: '#', the sign and exponent as
// 4 hex digits, ':', the significand as 16 hex digits ("#7fff:c000000000000000").
std::string ExactText(Extended value);

// Reads ExactText's forms and any plain decimal with '.'; false for anything else, or for a
// decimal too large for Extended.
bool ParseExactText(std::string_view text, Extended& value);

}  // namespace pond
