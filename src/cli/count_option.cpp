/*
 * Turns the text of a whole-number option into a value, or into a message that names the option
 * and its limits. Plain digits are converted exactly; other text is refused, and OutOfRange only
 * decides which message it gets.
 */
#include "cli/count_option.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "text/escape_controls.h"

namespace pond {

namespace {

std::string Range(long long min, long long max) {
  return std::to_string(min) + " to " + std::to_string(max);
}

// Whether the whole text is a plain decimal number outside [min, max] ("1e99", "-3",
// "99999999999999999999"), as opposed to no number or a fraction within the range.
bool OutOfRange(std::string_view text, long long min, long long max) {
  // This character filter keeps out words strtold would take, such as "inf" and "nan", and
  // hexadecimal.
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string_view::npos)
    return false;
  const std::string s(text);
  char* end = nullptr;
  const long double v = std::strtold(s.c_str(), &end);
  return end == s.c_str() + s.size() && (v < static_cast<long double>(min) ||
                                         v > static_cast<long double>(max));
}

}  // namespace

CountOption ParseCountOption(std::string_view option, std::string_view text, long long min,
                             long long max) {
  CountOption r;
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  if (digits) {
    // An overflowing number leaves value at 0 with an error code; one that merely misses the range
    // stays in value, so callers ask ok() first.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), r.value);
    if (ec == std::errc() && ptr == text.data() + text.size() && r.value >= min && r.value <= max)
      return r;
  }
  if (digits || OutOfRange(text, min, max))
    r.problem = std::string(option) + " " + EscapeControls(text) + " is out of range (" +
                Range(min, max) + ")";
  else
    r.problem = std::string(option) + " needs a whole number from " + Range(min, max);
  return r;
}

}  // namespace pond
