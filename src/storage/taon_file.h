#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "model/taon_system.h"
#include "storage/file_error.h"

namespace pond {

constexpr std::size_t TaonRecordSize = 3912;

// The record's fields: the name the text form gives each, where it starts in the record and
// which member of the system it holds. A member's type is its field's kind: one Extended or
// byte, or one per taon (slots 1..TaonCount, back to back). Bytes no field covers are padding,
// kept as they are. The rows come in the text form's order: single fields as its lines, per-taon
// fields as the columns of its taon lines. A new field of the file is one row here.
using TaonFieldMember =
    std::variant<Extended TaonSystem::*, std::uint8_t TaonSystem::*,
                 SlotArray<Extended> TaonSystem::*, SlotArray<std::uint8_t> TaonSystem::*>;
struct TaonField {
  const char* name;
  std::size_t offset;
  TaonFieldMember member;
  constexpr bool PerTaon() const {
    return std::holds_alternative<SlotArray<Extended> TaonSystem::*>(member) ||
           std::holds_alternative<SlotArray<std::uint8_t> TaonSystem::*>(member);
  }
  // A number (Extended); otherwise a byte.
  constexpr bool Number() const {
    return std::holds_alternative<Extended TaonSystem::*>(member) ||
           std::holds_alternative<SlotArray<Extended> TaonSystem::*>(member);
  }
};
inline constexpr TaonField TaonFields[] = {
    {"dt", 10, &TaonSystem::TimeStep},
    {"annihilation", 20, &TaonSystem::AnnihilationOn},
    {"annihilation_distance", 0, &TaonSystem::AnnihilationDistance},
    {"present", 3864, &TaonSystem::TaonPresent},
    {"A", 24, &TaonSystem::TaonA},
    {"B", 504, &TaonSystem::TaonB},
    {"X", 984, &TaonSystem::TaonX},
    {"Y", 1464, &TaonSystem::TaonY},
    {"Z", 1944, &TaonSystem::TaonZ},
    {"V", 2424, &TaonSystem::TaonV},
    {"U", 2904, &TaonSystem::TaonU},
    {"W", 3384, &TaonSystem::TaonW},
};

// The field of that name, or null.
const TaonField* FindTaonField(std::string_view name);
// Where field `f` of taon k (ignored for a single field) stands in the system: its number, or
// null for a byte field; its byte, or null for a number field.
Extended* TaonNumber(TaonSystem& sys, const TaonField& f, int k);
std::uint8_t* TaonByte(TaonSystem& sys, const TaonField& f, int k);
const Extended* TaonNumber(const TaonSystem& sys, const TaonField& f, int k);
const std::uint8_t* TaonByte(const TaonSystem& sys, const TaonField& f, int k);

// The 3912-byte record, byte for byte as in the file.
struct TaonFileRecord {
  std::array<std::uint8_t, TaonRecordSize> bytes{};
};

void FillTaonRecord(const TaonSystem& sys, TaonFileRecord& record);   // padding kept
void ApplyTaonRecord(const TaonFileRecord& record, TaonSystem& sys);  // sets Next too
// The same, and every slot's display point where the taon is.
void ApplyTaonRecord(const TaonFileRecord& record, TaonSystem& sys, DisplayPoints& shown);

// Replaces the file atomically (temporary file beside it, flushed, renamed).
void WriteTaonFile(const std::string& name, const TaonFileRecord& record);
// Checked: every failure throws FileError.
void ReadTaonFile(const std::string& name, TaonFileRecord& record);
// Tested: false (record untouched) when the file cannot be opened; a short read still throws.
bool TryReadTaonFile(const std::string& name, TaonFileRecord& record);

// The file begins with the signature of an HDF5 file (a run file given as a taon file); false
// when it cannot be read.
bool HasHdf5Signature(const std::string& name);

}  // namespace pond
