#pragma once
#include <stdexcept>

namespace pond {

// A file step that failed: the system's text with the file's name, or "Read beyond end of file".
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace pond
