#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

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

}  // namespace pond
