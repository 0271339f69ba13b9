#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace pond {

// ponderalis-tnf: `dump FILE.tnf` prints a taon file as text, `make TEXT [-o FILE.tnf]` writes
// one from such text. Returns the exit code: 0 done, 1 usage or a text that does not parse
// (nothing written), 2 a file that cannot be read or written.
int RunTnf(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace pond
