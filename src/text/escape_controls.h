#pragma once
#include <string>
#include <string_view>

namespace pond {

// The text with its control characters shown as escapes (\r, \t, \x1b, ...), for messages
// that quote what the user gave.
std::string EscapeControls(std::string_view text);

}  // namespace pond
