#include "storage/text_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "storage/atomic_file.h"
#include "storage/taon_file.h"

namespace pond {

std::string CommentaryFileName(const std::string& name) {
  if (name.size() <= 3) return name + ".txt";
  return name.substr(0, name.size() - 4) + ".txt";
}

namespace {

std::optional<std::string> TryReadAll(const std::string& path) {
  std::string error;
  const int fd = OpenFileForReading(path, error);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw FileError(SystemErrorText("Cannot read", path, err));
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) throw FileError(SystemErrorText("Cannot close", path, errno));
  return bytes;
}

bool ValidUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (int j = 1; j < len; ++j)
      if ((static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80) return false;
    if (len == 2 && c < 0xC2) return false;  // overlong
    i += static_cast<std::size_t>(len);
  }
  return true;
}

std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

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
    const std::string dir = path.substr(0, pos);
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
      throw FileError(SystemErrorText("Cannot create", dir, errno));
  }
  WriteFileAtomically(path, "");
}

std::optional<std::vector<std::string>> TryReadCommentary(const std::string& path) {
  auto bytes = TryReadAll(path);
  if (!bytes) return std::nullopt;
  return SplitLines(ValidUtf8(*bytes) ? *bytes : Latin1ToUtf8(*bytes));
}

void WriteCommentary(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  WriteFileAtomically(path, text);
}

}  // namespace pond
