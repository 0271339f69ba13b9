#pragma once
#include <string>
#include <string_view>

namespace pond {

// Replaces `path` with `bytes`: a temporary file beside it is written, flushed and renamed
// over it, so a failed write leaves the old file as it was. Throws FileError.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// "<what> \"<path>\": <system text>" for the current errno.
std::string SystemErrorText(const char* what, const std::string& path, int err);

}  // namespace pond
