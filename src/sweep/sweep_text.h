#pragma once
#include <string>
#include <vector>

namespace pond {

// The whole file; `ok` false when it cannot be opened (errno tells why).
std::string ReadAll(const std::string& path, bool& ok);
// A CSV field: quoted where it holds a comma, a quote or a line break.
std::string CsvField(const std::string& s);
// A word for sh: in single quotes.
std::string ShellQuote(const std::string& s);
// This program's own path, or "".
std::string SelfPath();
// "1-3,7,9-12" from sorted numbers.
std::string Ranges(const std::vector<long long>& v);
// Whether file a's content is later than file b's.
bool Newer(const std::string& a, const std::string& b);
// "killed by SIGKILL"
std::string KilledBy(int sig);

}  // namespace pond
