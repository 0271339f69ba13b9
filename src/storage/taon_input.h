#pragma once
#include <string>

#include "storage/taon_file.h"

namespace pond {

// Reads a taon file named on a command line. A file too short to be one is told with its
// name, its size and what it seems to be ("e.tnf: 0 bytes; a taon file has 3912 bytes");
// an HDF5 run given as one is refused with its name; every other failure with the storage's
// own text. Throws FileError.
void ReadTaonInput(const std::string& name, TaonFileRecord& record);

// What a file too short to be a taon file is ("e.tnf: 10 bytes; a taon file has 3912 bytes"),
// or empty when the file is not a regular file shorter than a record.
std::string ShortTaonFileText(const std::string& name);

}  // namespace pond
