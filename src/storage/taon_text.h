#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

#include "storage/taon_file.h"

namespace pond {

// A taon file as text, for people to read and write:
//   dt 0.01
//   annihilation 0
//   annihilation_distance 0
//   padding 00 00 01                 (only where the three padding bytes are not all zero)
//   taon 1 1  A B X Y Z V U W         (slot, present flag byte, then the eight numbers)
// Lines starting with '#' and blank lines are ignored. Numbers are written in their exact
// text (shortest decimal, or the raw '#xxxx:x...' form for what has no decimal form), so text
// and record convert into each other byte for byte.
std::string TaonRecordText(const TaonFileRecord& record);

// The reverse: every line checked, slots not given are absent and zero, dt must be given.
class TaonTextError : public std::runtime_error {
 public:
  TaonTextError(int line, const std::string& why)
      : std::runtime_error("line " + std::to_string(line) + ": " + why), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};
TaonFileRecord ParseTaonRecordText(std::string_view text);

}  // namespace pond
