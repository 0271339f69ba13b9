/*
 * Runs a caller's read in a forked child and brings its bytes back through a pipe, as one status
 * byte, an 8-byte length and the body. The child sends nothing until the read has ended; meanwhile
 * the parent polls, asks the stop check and watches the deadline. It then reaps the child and
 * turns the status byte or the way the child ended into a result or an exception. The settings are
 * shared by all threads of the process.
 */
#include "h5/child_read.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "h5/checked.h"
#include "storage/atomic_file.h"

namespace pond::h5 {

namespace {

// Guards stopCheck, which must not be copied while another thread assigns it; the two atomics need
// no lock.
std::mutex stopMutex;
std::atomic<int> timeLimit{0};
std::atomic<bool> inProcess{false};
std::function<bool()> stopCheck;

// Calls a copy outside the lock, so that a slow check does not hold up SetReadStop and one that
// calls it does not deadlock.
bool StopAsked() {
  std::function<bool()> f;
  {
    std::lock_guard<std::mutex> lock(stopMutex);
    f = stopCheck;
  }
  return f && f();
}

// A pipe may take fewer bytes than offered, so this goes on with the rest, and a signal in between
// is no failure.
bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Generous: a whole read of a sound file at a tenth of a disk's speed, and never under 30 s.
std::chrono::seconds Limit(const std::string& path) {
  if (timeLimit > 0) return std::chrono::seconds(timeLimit);
  struct stat st {};
  const long long size = ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
  // A file of 1 GiB gets 30 + 102 = 132 s; one that stat cannot measure gets 30 s.
  return std::chrono::seconds(30 + size / (10LL << 20));
}

}  // namespace

void SetReadTimeLimit(int seconds) { timeLimit = seconds; }

void SetReadInProcess(bool yes) { inProcess = yes; }

void SetReadStop(std::function<bool()> stop) {
  std::lock_guard<std::mutex> lock(stopMutex);
  stopCheck = std::move(stop);
}

std::string ReadInChild(const std::string& path,
                        const std::function<void(std::string& out)>& read) {
  if (inProcess) {
    std::string out;
    try {
      read(out);
    } catch (const FileError&) {
      throw;
    } catch (const std::exception& e) {
      throw FileError("Cannot read \"" + path + "\": " + e.what());
    }
    return out;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw FileError(SystemErrorText("Cannot read", path, errno));
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    // Saved because the calls to close may change errno.
    const int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    throw FileError(SystemErrorText("Cannot read", path, err));
  }
  if (pid == 0) {
    ::close(fds[0]);
    // Gone with its parent, and deaf to the terminal's Ctrl+C, which the parent answers.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal will come; the changed parent
    // id shows it.
    if (::getppid() != parent) ::_exit(1);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGPIPE, SIG_DFL);
    // What the C library says as a damaged file brings it down is no message for the user: the
    // parent gives the refusal.
    if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) ::dup2(null, 2);
    std::string out;
    char status = 'K';
    try {
      read(out);
    } catch (const FormatError& e) {
      // FormatError is caught ahead of its base FileError, so that the parent can throw the same
      // type again.
      status = 'F';
      out = e.what();
    } catch (const FileError& e) {
      status = 'E';
      out = e.what();
    } catch (const std::exception& e) {
      status = 'E';
      out = "Cannot read \"" + path + "\": " + e.what();
    }
    const std::uint64_t n = out.size();
    const bool sent = WriteAll(fds[1], &status, 1) &&
                      WriteAll(fds[1], reinterpret_cast<const char*>(&n), sizeof n) &&
                      WriteAll(fds[1], out.data(), out.size());
    ::_exit(sent ? 0 : 1);  // no destructors, no atexit handlers of the parent's
  }
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + Limit(path);
  std::string got;
  bool stopped = false, late = false;
  char buffer[1 << 16];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    const int r = ::poll(&p, 1, 100);
    if (r < 0 && errno != EINTR) break;
    if (r > 0) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // A result of 0 means that the write end is closed everywhere, which is why the parent
      // closed its own copy before the loop.
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // Reached when a poll brings no data or a signal interrupts it, so a Ctrl+C need not wait out
    // the tenth of a second.
    if (StopAsked()) {
      stopped = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      late = true;
      break;
    }
  }
  ::close(fds[0]);
  if (stopped || late) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Comes before the look at the exit status, where our own SIGKILL would pass for a crash on a
  // damaged file.
  if (stopped) throw ReadStopped();
  if (late)
    throw FormatError("Cannot read \"" + path +
                      "\": reading it does not end (the file is damaged)");
  std::uint64_t n = 0;
  // A body of 5 bytes must arrive as exactly 1 + 8 + 5 = 14; `n` is copied only once its 8 bytes
  // are known to be there.
  const bool whole = got.size() >= 1 + sizeof n &&
                     (std::memcpy(&n, got.data() + 1, sizeof n), got.size() == 1 + sizeof n + n);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !whole) {
    if (WIFSIGNALED(status))
      throw FormatError("Cannot read \"" + path + "\": the file is damaged (reading it failed with " +
                      ::strsignal(WTERMSIG(status)) + ")");
    throw FormatError("Cannot read \"" + path + "\": the file is damaged");
  }
  std::string body = got.substr(1 + sizeof n);
  if (got[0] == 'F') throw FormatError(body);
  if (got[0] == 'E') throw FileError(body);
  return body;
}

}  // namespace pond::h5
