/*
 * Reads and writes small text files: a start file holding one name, and commentaries made of
 * lines. Reads load the whole file first and then cut it up, with a commentary decoded to UTF-8
 * before it is split. A file that can't be opened gives nullopt, while a failure after that throws
 * FileError. Writes go through WriteFileAtomically.
 */
#include "storage/text_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "storage/atomic_file.h"
#include "storage/taon_file.h"
#include "storage/text_decoding.h"

namespace pond {

std::string CommentaryFileName(const std::string& name) {
  if (name.size() <= 3) return name + ".txt";
  // The last four characters go whatever they are: e.tnf becomes e.txt.
  return name.substr(0, name.size() - 4) + ".txt";
}

std::string ReadToEnd(int fd, const std::string& name) {
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A signal that interrupts the read before any data came is no failure, so it is tried
      // again.
      if (errno == EINTR) continue;
      throw FileError(SystemErrorText("Cannot read", name, errno));
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

namespace {

std::optional<std::string> TryReadAll(const std::string& path) {
  std::string error;
  const int fd = OpenFileForReading(path, error);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  try {
    bytes = ReadToEnd(fd, path);
  } catch (const FileError&) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw FileError(SystemErrorText("Cannot close", path, errno));
  return bytes;
}

// Blank lines are kept, but a line end at the very end starts no further line: a, CR LF, CR LF
// gives a and one empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  if (!line.empty()) {
    if (line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::optional<std::string> TryReadStartFile(const std::string& path) {
  auto bytes = TryReadAll(path);
  if (!bytes) return std::nullopt;
  const auto end = bytes->find_first_of("\r\n");
  return end == std::string::npos ? *bytes : bytes->substr(0, end);
}

void WriteStartFile(const std::string& path, const std::string& name) {
  WriteFileAtomically(path, name);
}

void CreateEmptyFile(const std::string& path) {
  // Create the folder chain first: the start file lives in a per-user folder that may be new.
  for (std::size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    // For /a/b/f this makes /a and then /a/b. The search starts at index 1, so the root is not
    // tried, and f is left to the write below.
    const std::string dir = path.substr(0, pos);
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
      throw FileError(SystemErrorText("Cannot create", dir, errno));
  }
  WriteFileAtomically(path, "");
}

std::optional<std::vector<std::string>> TryReadCommentary(const std::string& path) {
  auto bytes = TryReadAll(path);
  if (!bytes) return std::nullopt;
  return SplitLines(DecodeCommentaryText(*bytes));
}

void WriteCommentary(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  WriteFileAtomically(path, text);
}

}  // namespace pond
