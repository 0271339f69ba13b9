/*
 * Makes control bytes visible in one pass, leaving other bytes, UTF-8 ones included, as they are.
 */
#include "text/escape_controls.h"

#include <cstdio>

namespace pond {

std::string EscapeControls(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would otherwise compare below 0x20.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) {
      out += c;
      continue;
    }
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", u);
        out += buf;
      }
    }
  }
  return out;
}

}  // namespace pond
