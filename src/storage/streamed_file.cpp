/*
 * Text gathers in a ".part" file that Commit syncs and renames over the real name; destroyed
 * without Commit, the object removes it.
 */
#include "storage/streamed_file.h"

#include <unistd.h>

#include <cerrno>

#include "storage/atomic_file.h"
#include "storage/file_error.h"

namespace pond {

StreamedFile::StreamedFile(std::string path) : path_(std::move(path)), temp_(path_ + ".part") {
  // The "x" makes fopen fail with EEXIST when the file is already there, instead of emptying it.
  file_ = std::fopen(temp_.c_str(), "wbx");
  if (!file_ && errno == EEXIST) {  // left by a killed sweep
    ::unlink(temp_.c_str());
    file_ = std::fopen(temp_.c_str(), "wbx");
  }
  if (!file_) throw FileError(SystemErrorText("Cannot create", temp_, errno));
}

StreamedFile::~StreamedFile() {
  if (file_) {
    std::fclose(file_);
    ::unlink(temp_.c_str());
  }
}

void StreamedFile::Commit() {
  const bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && fsync(fileno(file_)) == 0;
  // Kept now, since fclose and unlink may change errno.
  const int err = errno;
  std::fclose(file_);
  file_ = nullptr;
  if (!ok || std::rename(temp_.c_str(), path_.c_str()) != 0) {
    const int why = ok ? errno : err;
    ::unlink(temp_.c_str());
    throw FileError(SystemErrorText("Cannot write", path_, why));
  }
}

}  // namespace pond
