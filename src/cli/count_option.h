#pragma once
#include <string>
#include <string_view>

#include "settings/run_settings.h"

namespace pond {

// A whole-number option value ("--steps 500"): decimal digits only, from `min` to `max`.
struct CountOption {
  long long value = 0;
  std::string problem;  // empty when the value is good, else the message naming `option`
  bool ok() const { return problem.empty(); }
};

// "--steps needs a whole number from 0 to 999999999999999" for text that is no whole number;
// "--steps 1e99 is out of range (0 to 999999999999999)" for a number outside the range.
CountOption ParseCountOption(std::string_view option, std::string_view text, long long min,
                             long long max = MaxCount);

}  // namespace pond
