/*
 * Converts numbers to and from text without depending on the process locale. FormatGeneral and
 * ParseExtended serve text for people, with a decimal separator chosen by the caller. ExactText
 * and ParseExactText carry a value through text without loss, falling back to its raw bits where
 * decimal digits cannot. Both writers ask Classify first, so that odd bit patterns are sorted out
 * before any arithmetic. The parsers take the whole text or fail: ParseExtended and ParseInteger
 * throw, ParseExactText returns false.
 */
#include "text/number_text.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace pond {

namespace {

constexpr int SignificantDigits = 15;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The "C" locale, made once: the window program sets the process locale from the user's.
locale_t CLocale() {
  // Kept for the life of the process. newlocale can fail and give null, which ParseExtended checks
  // before use.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

enum class Kind { Finite, Infinite, NotANumber };

// Looked at by its bits: a NaN or a malformed value read from a file must not raise the
// invalid-operation flag that an x87 comparison would.
Kind Classify(Extended value, bool& negative) {
  // An x87 value fills ten bytes, lowest first: eight of significand, then two with the sign in
  // the top bit and a 15-bit exponent. The rest of an Extended is padding and is not read.
  unsigned char bytes[10];
  std::memcpy(bytes, &value, sizeof bytes);
  std::uint64_t significand;
  std::memcpy(&significand, bytes, 8);
  const unsigned top = bytes[8] | (bytes[9] << 8);
  negative = (top & 0x8000) != 0;
  const unsigned exponent = top & 0x7FFF;
  const bool integerBit = (significand >> 63) != 0;
  if (exponent == 0x7FFF)
    return integerBit && (significand << 1) == 0 ? Kind::Infinite : Kind::NotANumber;
  // Exponent 0 without the integer bit is zero or a denormal and stays Finite.
  if (exponent != 0 && !integerBit) return Kind::NotANumber;  // unnormal: no x87 value
  return Kind::Finite;
}

}  // namespace

ConversionError::ConversionError(const std::string& text)
    : std::runtime_error("'" + text + "' is not a valid floating point value") {}

// Rounds to 15 digits, fewer than an Extended holds, so the text may not read back as the same
// value; ExactText is for that.
std::string FormatGeneral(Extended value, char decimalSeparator) {
  bool negative = false;
  switch (Classify(value, negative)) {
    case Kind::NotANumber: return "NAN";
    case Kind::Infinite: return negative ? "-INF" : "INF";
    case Kind::Finite: break;
  }
  if (value == 0) return "0";  // negative zero too

  // d.dddddddddddddde±x, correctly rounded to 15 digits whatever the process locale.
  char buf[64];
  // The precision counts digits after the point, so 14 gives 15 in all. The longest result, with
  // sign and a four-digit exponent, is 23 characters.
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific,
                                 SignificantDigits - 1);
  const char* p = buf;
  const char* end = res.ptr;

  std::string out;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  // Only the digits are gathered, without the point: 12.5 gives "125" with exponent 1.
  std::string digits;
  while (p != end && *p != 'e') {
    if (IsDigit(*p)) digits += *p;
    ++p;
  }
  int exponent = 0;
  // from_chars accepts a minus but not a plus, so a plus is skipped.
  if (p != end) std::from_chars(p[1] == '+' ? p + 2 : p + 1, end, exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  // The notation follows the value as rounded: 999999999999999.7 is written 1E15.
  if (exponent >= -4 && exponent < SignificantDigits) {
    // 0.00123 has digits "123" and exponent -3: "0.", two zeros, then the digits.
    if (exponent < 0) {
      out += '0';
      out += decimalSeparator;
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      const auto intDigits = static_cast<std::size_t>(exponent) + 1;
      // 1500 has digits "15" and exponent 3, so four places before the point: "15" plus two zeros.
      // With 12.5 there are two places and "5" goes after the separator.
      if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
      } else {
        out.append(digits, 0, intDigits);
        out += decimalSeparator;
        out.append(digits, intDigits, std::string::npos);
      }
    }
  } else {
    // 0.00001 has exponent -5 and is written 1E-5; 1.5 times 10 to the 20th is 1.5E20.
    out += digits[0];
    if (digits.size() > 1) {
      out += decimalSeparator;
      out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    out += std::to_string(exponent);
  }
  return out;
}

Extended ParseExtended(const std::string& text, char decimalSeparator) {
  // Grammar: blanks [sign] (digits [sep [digits]] | sep digits) [(E|e) [sign] digits] blanks.
  // Checked here so that strtold's own extras (inf, nan, hex, locale characters) never get in.
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && IsBlank(text[i])) ++i;
  std::size_t last = n;
  while (last > i && IsBlank(text[last - 1])) --last;

  std::string plain;  // the number with '.' as separator, for the "C" locale
  if (i < last && (text[i] == '+' || text[i] == '-')) plain += text[i++];
  // Counts digits on both sides of the separator, so "5." and ".5" pass while "." and "-" do not.
  int mantissaDigits = 0;
  while (i < last && IsDigit(text[i])) {
    plain += text[i++];
    ++mantissaDigits;
  }
  // Only the caller's separator counts: with ',' the text "1.5" stops at the point and is refused
  // below as having something left over.
  if (i < last && text[i] == decimalSeparator) {
    plain += '.';
    ++i;
    while (i < last && IsDigit(text[i])) {
      plain += text[i++];
      ++mantissaDigits;
    }
  }
  if (mantissaDigits == 0) throw ConversionError(text);
  if (i < last && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < last && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    int exponentDigits = 0;
    while (i < last && IsDigit(text[i])) {
      plain += text[i++];
      ++exponentDigits;
    }
    // "1e" and "1e+" end here.
    if (exponentDigits == 0) throw ConversionError(text);
  }
  if (i != last) throw ConversionError(text);

  const locale_t loc = CLocale();
  if (loc == static_cast<locale_t>(nullptr)) throw ConversionError(text);
  char* stop = nullptr;
  const Extended value = strtold_l(plain.c_str(), &stop, loc);
  // The grammar has passed the text already; this makes sure strtold_l read all of it too.
  if (stop != plain.c_str() + plain.size()) throw ConversionError(text);
  // Too large for Extended: not a value we can hold. Underflow gives 0 or a denormal, kept.
  if (std::isinf(value)) throw ConversionError(text);
  return value;
}

std::string ExactText(Extended value) {
  bool negative = false;
  const Kind kind = Classify(value, negative);
  unsigned char bytes[10];
  std::memcpy(bytes, &value, sizeof bytes);
  std::uint64_t significand;
  std::memcpy(&significand, bytes, 8);
  const unsigned top = bytes[8] | (bytes[9] << 8);
  if (kind == Kind::Infinite) return negative ? "-inf" : "inf";
  // A pseudo-denormal (exponent 0, integer bit set) reads back as a normal number.
  const bool pseudoDenormal = (top & 0x7FFF) == 0 && (significand >> 63) != 0;
  if (kind == Kind::Finite && !pseudoDenormal) {
    char buf[64];
    // Without a precision to_chars writes the shortest text that reads back as the same value;
    // negative zero keeps its sign as "-0".
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
  }
  char buf[32];
  // The four digits hold sign and exponent, the sixteen the significand: a quiet NaN can be
  // #7fff:c000000000000000. ParseExactText counts on this fixed length of 22.
  std::snprintf(buf, sizeof buf, "#%04x:%016llx", top, static_cast<unsigned long long>(significand));
  return buf;
}

// `value` is left untouched when the result is false.
bool ParseExactText(std::string_view text, Extended& value) {
  // Infinity must be caught here, since ParseExtended refuses it.
  if (text == "inf" || text == "+inf" || text == "-inf") {
    value = text[0] == '-' ? -std::numeric_limits<Extended>::infinity()
                           : std::numeric_limits<Extended>::infinity();
    return true;
  }
  if (!text.empty() && text[0] == '#') {
    if (text.size() != 22 || text[5] != ':') return false;
    unsigned top = 0;
    unsigned long long significand = 0;
    const auto hex = [](std::string_view s, auto& v) {
      const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
      return r.ec == std::errc() && r.ptr == s.data() + s.size() && s[0] != '-' && s[0] != '+';
    };
    if (!hex(text.substr(1, 4), top) || !hex(text.substr(6), significand)) return false;
    unsigned char bytes[10];
    std::memcpy(bytes, &significand, 8);
    bytes[8] = static_cast<unsigned char>(top & 0xFF);
    bytes[9] = static_cast<unsigned char>(top >> 8);
    value = 0;
    std::memcpy(&value, bytes, sizeof bytes);
    return true;
  }
  // ParseExtended would skip outer blanks, but an exact text has none.
  if (text.empty() || IsBlank(text.front()) || IsBlank(text.back())) return false;
  try {
    value = ParseExtended(std::string(text), '.');
  } catch (const ConversionError&) {
    return false;
  }
  return true;
}

std::int32_t ParseInteger(const std::string& text) {
  const auto fail = [&text]() -> std::int32_t {
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  };
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && IsBlank(text[i])) ++i;
  std::size_t last = n;
  while (last > i && IsBlank(text[last - 1])) --last;

  bool negative = false;
  // The sign is stepped over whichever it is; a sign alone then fails on the next line.
  if (i < last && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == last) return fail();
  long long magnitude = 0;
  for (; i < last; ++i) {
    if (!IsDigit(text[i])) return fail();
    magnitude = magnitude * 10 + (text[i] - '0');
    // Checked at every digit, so a text of any length cannot overflow `magnitude`. One above
    // INT32_MAX must pass here for -2147483648; without the minus it is refused after the loop.
    if (magnitude > static_cast<long long>(INT32_MAX) + 1) return fail();
  }
  const long long value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return fail();
  return static_cast<std::int32_t>(value);
}

}  // namespace pond
