#pragma once
#include <string>

namespace pond {

// Whether two names reach the same file: by device and inode where both exist, otherwise by
// their absolute paths once the symbolic links on the way are resolved.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace pond
