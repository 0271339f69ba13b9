/*
 * Reads a named taon file into a record and words its failures for the person who typed the name.
 * HDF5 runs are refused first. Then the ordinary read is tried, and only when it fails are the
 * file's size and first bytes examined for a better message.
 */
#include "storage/taon_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pond {

namespace {

// The first bytes of a short file: text (printable, blanks, line ends, UTF-8), or not.
bool LooksLikeText(const std::string& name, off_t size) {
  // Without O_NONBLOCK the open would hang if a FIFO had taken the name since the stat call.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[TaonRecordSize];
  const ssize_t n = ::read(fd, buf, std::min<std::size_t>(sizeof buf, static_cast<std::size_t>(size)));
  ::close(fd);
  if (n <= 0) return false;
  for (ssize_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(buf[i]);
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return false;
  }
  return true;
}

}  // namespace

std::string ShortTaonFileText(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size >= static_cast<off_t>(TaonRecordSize))
    return {};
  const std::string size = std::to_string(st.st_size) + (st.st_size == 1 ? " byte" : " bytes");
  const bool text = LooksLikeText(name, st.st_size);
  return name + ": " + size + (text ? " of text" : "") + "; a taon file has " +
         std::to_string(TaonRecordSize) + " bytes" +
         (text ? " (ponderalis-tnf make turns taon text into one)" : "");
}

void ReadTaonInput(const std::string& name, TaonFileRecord& record) {
  if (HasHdf5Signature(name))
    throw FileError(name + ": an HDF5 run, not a taon file (ponderalis-tnf extract --step STEP "
                    "writes one of its snapshots as a taon file)");
  try {
    ReadTaonFile(name, record);
  } catch (const FileError&) {
    const std::string shortText = ShortTaonFileText(name);
    // An empty text means the file is not a short regular one, so the storage's own error stands.
    if (shortText.empty()) throw;
    throw FileError(shortText);
  }
}

}  // namespace pond
