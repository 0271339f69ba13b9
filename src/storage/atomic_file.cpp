#include "storage/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "storage/file_error.h"

namespace pond {

std::string SystemErrorText(const char* what, const std::string& path, int err) {
  return std::string(what) + " \"" + path + "\": " + std::strerror(err);
}

namespace {

// A folder keeps its system text; FIFOs, devices and sockets have none of their own.
std::string NotRegularText(const char* what, const std::string& path, mode_t mode) {
  if (S_ISDIR(mode)) return SystemErrorText(what, path, EISDIR);
  return std::string(what) + " \"" + path + "\": Not a regular file";
}

std::string DirName(const std::string& p) {
  const auto slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

std::string BaseName(const std::string& p) {
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Follows symbolic links to the entry they end at, which need not exist yet.
bool ResolveLinks(std::string& p) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) == sizeof buf) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string link(buf, static_cast<std::size_t>(n));
    p = link.front() == '/' ? link : DirName(p) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

// Temporary files are ".NAME.XXXXXX.part" (NAME cut short so the whole fits any file system).
constexpr std::size_t TempRandomLength = 6;
constexpr std::string_view TempSuffix = ".part";

std::string TempPrefix(const std::string& base) { return "." + base.substr(0, 200) + "."; }

bool IsTempOf(std::string_view name, const std::string& prefix) {
  if (name.size() != prefix.size() + TempRandomLength + TempSuffix.size()) return false;
  if (name.substr(0, prefix.size()) != prefix) return false;
  if (name.substr(name.size() - TempSuffix.size()) != TempSuffix) return false;
  for (char c : name.substr(prefix.size(), TempRandomLength))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// A writer holds a lock on its temporary file until the rename; one nobody holds was left by a
// killed write.
void RemoveStaleTemps(const std::string& dir, const std::string& prefix) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    if (!IsTempOf(e->d_name, prefix)) continue;
    const std::string p = dir + "/" + e->d_name;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat held {}, now {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(p.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino)
      ::unlink(p.c_str());
    ::close(fd);
  }
  ::closedir(d);
}

// A new temporary file in `dir`, locked; -1 with errno on failure.
int CreateLockedTemp(const std::string& dir, const std::string& prefix, std::string& tmp) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    tmp = dir + "/" + prefix + std::string(TempRandomLength, 'X') + std::string(TempSuffix);
    const int fd = ::mkstemps(tmp.data(), static_cast<int>(TempSuffix.size()));
    if (fd < 0) return -1;
    ::flock(fd, LOCK_EX);
    // Another writer's clean-up may have taken it between its creation and the lock.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void SyncFolder(const std::string& dir, const std::string& path) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // a folder one may write but not read: nothing to sync through
  // Some file systems cannot sync a folder (EINVAL); the rename stands all the same.
  if (::fsync(fd) != 0 && errno != EINVAL) {
    const int err = errno;
    ::close(fd);
    throw FileError(SystemErrorText("Cannot write", path, err));
  }
  ::close(fd);
}

bool FolderForbids(int err) { return err == EACCES || err == EPERM; }

}  // namespace

mode_t ProcessUmask() {
  // Where the system does not tell, the strictest mask leaves nothing more open than it should be.
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return 077;
  mode_t mask = 077;
  char line[256];
  unsigned value = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "Umask: %o", &value) == 1) {
      mask = static_cast<mode_t>(value & 0777);
      break;
    }
  std::fclose(status);
  return mask;
}

namespace {

// Where a write of `path` lands, with the rules every write follows checked.
struct WriteTarget {
  std::string target;
  bool existed = false;
  mode_t mode = 0666;
};

WriteTarget CheckedTarget(const std::string& path) {
  WriteTarget t{path};
  if (!ResolveLinks(t.target)) throw FileError(SystemErrorText("Cannot write", path, errno));

  // Keep the mode of a file being replaced; a new file gets the usual 0666 & ~umask.
  struct stat st {};
  t.existed = ::lstat(t.target.c_str(), &st) == 0;
  if (t.existed) {
    if (!S_ISREG(st.st_mode)) throw FileError(NotRegularText("Cannot write", path, st.st_mode));
    if (::faccessat(AT_FDCWD, t.target.c_str(), W_OK, AT_EACCESS) != 0)
      throw FileError(SystemErrorText("Cannot write", path, errno));
    t.mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    throw FileError(SystemErrorText("Cannot write", path, errno));
  } else {
    t.mode &= ~ProcessUmask();
  }
  return t;
}

}  // namespace

void CheckWritable(const std::string& path) {
  const WriteTarget t = CheckedTarget(path);
  // An existing writable file can always be written, in place if need be.
  if (!t.existed && ::faccessat(AT_FDCWD, DirName(t.target).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    throw FileError(SystemErrorText("Cannot create", path, errno));
}

FileWriter::FileWriter(const std::string& path) : path_(path) {
  const WriteTarget t = CheckedTarget(path);
  target_ = t.target;
  existed_ = t.existed;
  const std::string dir = DirName(target_), prefix = TempPrefix(BaseName(target_));
  RemoveStaleTemps(dir, prefix);
  fd_ = CreateLockedTemp(dir, prefix, temp_);
  if (fd_ < 0) {
    const int err = errno;
    temp_.clear();
    if (!existed_ || !FolderForbids(err)) throw FileError(SystemErrorText("Cannot create", path, err));
    OpenInPlace();
    return;
  }
  if (::fchmod(fd_, t.mode) != 0) Fail("Cannot write", errno);
}

FileWriter::~FileWriter() {
  if (fd_ < 0) return;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  ::close(fd_);
}

// Not atomic: only for a writable file whose folder allows no replacement. The old bytes are
// written over and the file cut to the new length at the end.
void FileWriter::OpenInPlace() {
  fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd_ < 0) throw FileError(SystemErrorText("Cannot open", path_, errno));
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw FileError(NotRegularText("Cannot write", path_, st.st_mode));
  }
}

void FileWriter::Fail(const char* what, int err) {
  if (fd_ >= 0) {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    ::close(fd_);
  }
  fd_ = -1;
  temp_.clear();
  throw FileError(SystemErrorText(what, path_, err));
}

constexpr std::size_t WriterBuffer = 1 << 16;

void FileWriter::Flush() {
  if (buffer_.empty()) return;
  if (fd_ < 0 || !WriteAll(fd_, buffer_)) Fail("Cannot write", fd_ < 0 ? EBADF : errno);
  buffer_.clear();
}

void FileWriter::Write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() < WriterBuffer) {
    buffer_.append(bytes);
    return;
  }
  Flush();
  if (bytes.size() < WriterBuffer) buffer_.append(bytes);
  else if (fd_ < 0 || !WriteAll(fd_, bytes)) Fail("Cannot write", fd_ < 0 ? EBADF : errno);
}

// Written in place, the file is emptied first: another writer's length is not known at the end.
const std::string& FileWriter::WritePath() {
  Descriptor();
  return temp_.empty() ? target_ : temp_;
}

int FileWriter::Descriptor() {
  if (!byPath_ && temp_.empty() && fd_ >= 0 && ::ftruncate(fd_, 0) != 0) Fail("Cannot write", errno);
  byPath_ = true;
  return fd_;
}

void FileWriter::Commit() {
  Flush();
  if (fd_ < 0) throw FileError(SystemErrorText("Cannot write", path_, EBADF));
  if (temp_.empty()) {  // in place
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if ((!byPath_ && (end < 0 || ::ftruncate(fd_, end) != 0)) || ::fsync(fd_) != 0)
      Fail("Cannot write", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw FileError(SystemErrorText("Cannot close", path_, errno));
    return;
  }
  if (::fsync(fd_) != 0) Fail("Cannot write", errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    // A sticky folder lets only the owner replace the file, though others may write it.
    if (!existed_ || !FolderForbids(errno)) Fail("Cannot write", errno);
    return CopyInPlace();
  }
  temp_.clear();
  ::close(fd_);  // the lock is held up to here: the file is in place and synced
  fd_ = -1;
  SyncFolder(DirName(target_), path_);
}

// The temporary's bytes written over the file itself, when it cannot be renamed there.
void FileWriter::CopyInPlace() {
  struct Spent {  // the temporary, removed whatever happens
    int fd;
    std::string path;
    ~Spent() {
      ::unlink(path.c_str());
      ::close(fd);
    }
  } spent{fd_, temp_};
  fd_ = -1;
  temp_.clear();
  OpenInPlace();
  char buf[WriterBuffer];
  off_t at = 0;
  for (ssize_t n; (n = ::pread(spent.fd, buf, sizeof buf, at)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !WriteAll(fd_, std::string_view(buf, static_cast<std::size_t>(n))))
      Fail("Cannot write", errno);
    at += n;
  }
  byPath_ = false;
  Commit();
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  FileWriter writer(path);
  writer.Write(bytes);
  writer.Commit();
}

int OpenFileForReading(const std::string& path, std::string& error) {
  // Opening a FIFO would wait for a writer: look before opening, and again at what was opened.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = NotRegularText("Cannot open", path, st.st_mode);
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = SystemErrorText("Cannot open", path, errno);
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = NotRegularText("Cannot open", path, st.st_mode);
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void WriteNewFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw FileError(SystemErrorText("Cannot create", path, errno));
  if (!WriteAll(fd, bytes)) {
    const int err = errno;
    ::close(fd);
    throw FileError(SystemErrorText("Cannot write", path, err));
  }
  if (::close(fd) != 0) throw FileError(SystemErrorText("Cannot write", path, errno));
}

}  // namespace pond
