/*
 * Small helpers for files, quoting and messages, independent of each other and of the sweep's
 * state.
 */
#include "sweep/sweep_text.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

namespace pond {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream s;
  // An empty file sets the fail bit of `s`, not `ok`, and gives "".
  s << in.rdbuf();
  return s.str();
}

std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string ShellQuote(const std::string& s) {
  // A single quote cannot be escaped inside single quotes, so it closes them, adds \' and reopens:
  // it's becomes 'it'\''s'.
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string SelfPath() {
  std::error_code ec;
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string Ranges(const std::vector<long long>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size();) {
    // j runs to the end of a streak: 1,2,3,7 gives "1-3", then "7".
    std::size_t j = i;
    while (j + 1 < v.size() && v[j + 1] == v[j] + 1) ++j;
    s += (s.empty() ? "" : ",") + std::to_string(v[i]);
    if (j > i) s += "-" + std::to_string(v[j]);
    i = j + 1;
  }
  return s;
}

bool Newer(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  // False also when either file cannot be examined; equal times are not newer.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return std::tie(sa.st_mtim.tv_sec, sa.st_mtim.tv_nsec) > std::tie(sb.st_mtim.tv_sec, sb.st_mtim.tv_nsec);
}

std::string KilledBy(int sig) {
  // Null for a number without a name, hence the fallback.
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? std::string("killed by SIG") + abbrev : "killed by signal " + std::to_string(sig);
}

}  // namespace pond
