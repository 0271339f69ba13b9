/*
 * Tells whether two names reach one file: stat settles it when either exists, and resolved paths
 * are compared when neither does.
 */
#include "storage/same_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace pond {

namespace {

namespace fs = std::filesystem;

// A dangling symbolic link names the file that writing through it would create.
fs::path Resolved(const std::string& name) {
  std::error_code ec;
  fs::path p = fs::absolute(name, ec);
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    // A relative target counts from the link's own folder: /a/l pointing to b gives /a/b.
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  const fs::path canonical = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : canonical;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  const bool ea = ::stat(a.c_str(), &sa) == 0, eb = ::stat(b.c_str(), &sb) == 0;
  if (ea && eb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // stat follows links, so names of one file are both found or both missing.
  if (ea != eb) return false;
  return Resolved(a) == Resolved(b);
}

}  // namespace pond
