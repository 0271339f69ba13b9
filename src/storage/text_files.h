#pragma once
#include <optional>
#include <string>
#include <vector>

namespace pond {

// The commentary file beside a taon file: the last four characters replaced by ".txt"
// (a name of three characters or fewer gets ".txt" appended).
std::string CommentaryFileName(const std::string& taonFileName);

// First line of the start file (empty for an empty file); nullopt when it cannot be opened.
std::optional<std::string> TryReadStartFile(const std::string& path);
// Writes the name without a line end, replacing the file atomically; throws FileError.
void WriteStartFile(const std::string& path, const std::string& name);
// Creates the file empty (and its folder when missing); throws FileError.
void CreateEmptyFile(const std::string& path);

// Commentary lines: strict UTF-8, or an old 8-bit code page (storage/text_decoding.h); CR LF
// or LF ends a line. nullopt when the file cannot be opened.
std::optional<std::vector<std::string>> TryReadCommentary(const std::string& path);
// Writes UTF-8 lines each ended by CR LF, atomically; throws FileError.
void WriteCommentary(const std::string& path, const std::vector<std::string>& lines);

// Everything from an open descriptor up to its end (the descriptor stays open); a failed read
// throws FileError naming `name`.
std::string ReadToEnd(int fd, const std::string& name);

}  // namespace pond
