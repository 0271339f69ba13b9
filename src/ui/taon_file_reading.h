#pragma once
// Reading a taon file for the window: a file too short to be one is told with its name, its size
// and what a taon file is, under the storage's own "Read beyond end of file".
#include <string>

#include "storage/taon_file.h"

namespace pond {

// Checked: every failure throws FileError.
void ReadTaonFileTold(const std::string& name, TaonFileRecord& record);
// Tested: false (record untouched) when the file cannot be opened; a short read still throws.
bool TryReadTaonFileTold(const std::string& name, TaonFileRecord& record);

}  // namespace pond
