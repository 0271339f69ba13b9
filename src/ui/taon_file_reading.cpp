/*
 * Wraps the storage readers so that one failure, a read past the end of the file, is rethrown with
 * an explanation of the file added; other errors pass through unchanged.
 */
#include "ui/taon_file_reading.h"

#include <string_view>

#include "storage/taon_input.h"

namespace pond {

namespace {

constexpr std::string_view ShortReadText = "Read beyond end of file";

template <typename Read>
bool Told(const std::string& name, Read read) {
  try {
    return read();
  } catch (const FileError& e) {
    // Matched by exact text: ShortReadText must equal the storage's message, or no explanation is
    // added.
    if (std::string_view(e.what()) != ShortReadText) throw;
    const std::string more = ShortTaonFileText(name);
    if (more.empty()) throw;
    throw FileError(std::string(ShortReadText) + "\n" + more);
  }
}

}  // namespace

void ReadTaonFileTold(const std::string& name, TaonFileRecord& record) {
  Told(name, [&] {
    ReadTaonFile(name, record);
    return true;
  });
}

bool TryReadTaonFileTold(const std::string& name, TaonFileRecord& record) {
  return Told(name, [&] { return TryReadTaonFile(name, record); });
}

}  // namespace pond
