#pragma once
// Runs a scope as a user without root's rights: root writes read-only files and folders
// regardless, so a test of permissions switches its effective user to "nobody" and back.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace pond::testing {

constexpr uid_t NobodyId = 65534;

class Unprivileged {
 public:
  Unprivileged() {
    if (::geteuid() != 0) return;
    dropped_ = ::setegid(NobodyId) == 0 && ::seteuid(NobodyId) == 0;
    if (!dropped_) ::setegid(0);
  }
  ~Unprivileged() {
    if (dropped_) {
      (void)::seteuid(0);
      (void)::setegid(0);
    }
  }
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

  // False when permissions cannot be tested here (root that cannot give up its rights).
  bool Ok() const { return ::geteuid() != 0; }

 private:
  bool dropped_ = false;
};

// Opens a root-made folder (and what the test puts in it) to the unprivileged user.
inline void OpenToAll(const std::string& path) { ::chmod(path.c_str(), 0777); }

}  // namespace pond::testing
