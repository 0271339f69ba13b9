#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

#include "storage/file_error.h"

namespace pond {

// The one way a file is replaced. A temporary file ".NAME.XXXXXX.part" is made beside the file
// `path` ends at (symbolic links are followed, and their target written), with the mode the file
// will have (an existing file's, else 0666 less the umask, read without changing it). It is
// written, synced and renamed over the file, then the folder is synced: a failed or killed write
// leaves the old file as it was. Temporaries that killed writes of the same file left are
// removed. Refused: a target that is not a regular file, and one the user may not write. Where
// the folder allows no temporary file (or no rename) but the file is writable, the file is
// written in place. Every failure throws FileError naming `path`.
class FileWriter {
 public:
  explicit FileWriter(const std::string& path);
  // Not committed: the temporary file is removed and the old file stays.
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Adds bytes to the file (held in a buffer and written in large pieces).
  void Write(std::string_view bytes);
  // For a library that writes a file by its name (HDF5): the name to write, the temporary file
  // (or, written in place, the file itself). Nothing is to go through Write then. The library
  // must not lock the file: the writer's lock marks the temporary as live.
  const std::string& WritePath();
  // For a writer of its own (the video muxer): the open file, empty, to be written with the
  // system's calls alone. Nothing is to go through Write then.
  int Descriptor();
  // Puts the file in place: synced, renamed over the old one, the folder synced.
  void Commit();

  const std::string& Path() const { return path_; }

 private:
  void Flush();
  void OpenInPlace();
  void CopyInPlace();
  [[noreturn]] void Fail(const char* what, int err);

  std::string path_;    // as given, for messages
  std::string target_;  // where the file ends up
  std::string temp_;    // "" when written in place
  bool existed_ = false;
  bool byPath_ = false;  // written by name or descriptor, not through Write
  int fd_ = -1;
  std::string buffer_;
};

// Replaces `path` with `bytes` through a FileWriter. Throws FileError.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// Creates `path`, which must not exist yet, with `bytes`: no temporary file and no sync, for a
// file that is made anew whenever it is needed (a lost one is simply made again). Throws
// FileError.
void WriteNewFile(const std::string& path, std::string_view bytes);

// Throws the FileError that a FileWriter would give for `path` where the failure can be known
// beforehand (no folder, a folder or device, no write permission), and writes nothing.
void CheckWritable(const std::string& path);

// The process's file mode creation mask, read without setting it (setting it, even back at
// once, would give the files other threads create meanwhile the wrong mode).
mode_t ProcessUmask();

// Opens an existing regular file for reading; never blocks on a FIFO or a device. -1 with
// `error` set to the FileError text when it cannot be opened or is no regular file.
int OpenFileForReading(const std::string& path, std::string& error);

// "<what> \"<path>\": <system text>" for the error number.
std::string SystemErrorText(const char* what, const std::string& path, int err);

}  // namespace pond
