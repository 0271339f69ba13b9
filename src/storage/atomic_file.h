#pragma once
#include <string>
#include <string_view>

#include "storage/file_error.h"

namespace pond {

// Replaces `path` with `bytes`: a temporary file ".NAME.XXXXXX.tmp" beside it is written,
// flushed and renamed over it, then the folder is synced, so a failed or interrupted write leaves
// the old file as it was. A symbolic link is followed and its target written. Refused: a target
// that is not a regular file, and one the user may not write. Where the folder allows no
// temporary file (or no rename) but the file is writable, the file is written in place.
// Temporary files of killed writes beside the target are removed. Throws FileError.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// Creates `path`, which must not exist yet, with `bytes`: no temporary file and no sync, for a
// file that is made anew whenever it is needed (a lost one is simply made again). Throws
// FileError.
void WriteNewFile(const std::string& path, std::string_view bytes);

// Throws the FileError that WriteFileAtomically would give for `path` where the failure can be
// known beforehand (no folder, a folder or device, no write permission), and writes nothing.
void CheckWritable(const std::string& path);

// Opens an existing regular file for reading; never blocks on a FIFO or a device. -1 with
// `error` set to the FileError text when it cannot be opened or is no regular file.
int OpenFileForReading(const std::string& path, std::string& error);

// "<what> \"<path>\": <system text>" for the error number.
std::string SystemErrorText(const char* what, const std::string& path, int err);

}  // namespace pond
