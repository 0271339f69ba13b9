#pragma once
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "model/taon_system.h"

namespace pond {

constexpr std::size_t TaonRecordSize = 3912;

// A file step that failed: the system's text with the file's name, or "Read beyond end of file".
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The 3912-byte record, byte for byte as in the file.
struct TaonFileRecord {
  std::array<std::uint8_t, TaonRecordSize> bytes{};
};

void FillTaonRecord(const TaonSystem& sys, TaonFileRecord& record);   // padding kept
void ApplyTaonRecord(const TaonFileRecord& record, TaonSystem& sys);  // sets Next and Point too

// Replaces the file atomically (temporary file beside it, flushed, renamed).
void WriteTaonFile(const std::string& name, const TaonFileRecord& record);
// Checked: every failure throws FileError.
void ReadTaonFile(const std::string& name, TaonFileRecord& record);
// Tested: false (record untouched) when the file cannot be opened; a short read still throws.
bool TryReadTaonFile(const std::string& name, TaonFileRecord& record);

}  // namespace pond
