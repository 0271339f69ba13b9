#pragma once
// Checks of what an HDF5 file of ours says about itself, made before anything in it is trusted:
// the format, each attribute's type and shape, each table's rank, row shape, field types and an
// extent the file's size can hold. Every failure throws FileError naming the file and the fault.
#include <string>
#include <vector>

#include "h5/hdf5_parts.h"

namespace pond::h5 {

// The formats this program reads.
constexpr long long Format = 1;

// A file that is damaged or no file of ours (FileError is left for files that cannot be read at
// all, in the system's words).
class FormatError : public FileError {
 public:
  using FileError::FileError;
};

// Throw FormatError: "Cannot read "PATH": WHAT", or HDF5's own words for the fault.
[[noreturn]] void Refuse(const std::string& path, const std::string& what);
[[noreturn]] void Damaged(const std::string& path);

// Opens `path` read-only after checking its size and signature; remembers the size for the
// extent checks.
struct CheckedFile {
  std::string path;
  long long size = 0;
  Id file;
  explicit CheckedFile(const std::string& path);
  // The `format` attribute, present and one this program reads.
  void CheckFormat() const;
  // The collections of the file's texts (its global heaps) can be walked: the HDF5 library
  // loops for ever on one with an empty object. Reads the whole file: done once, at its opening.
  void CheckHeaps() const;
  hid_t get() const { return file.get(); }
};

enum class Kind { Int64, UInt8, LongDouble, Text, Record };

bool HasAttribute(hid_t obj, const char* name);
// The kind of a scalar attribute, or FileError for any other shape or type.
Kind AttributeKind(const CheckedFile& f, const char* name);
long long CheckedInt(const CheckedFile& f, const char* name);
std::string CheckedText(const CheckedFile& f, const char* name);
Extended CheckedExtended(const CheckedFile& f, const char* name);

struct Field {
  std::string name;
  Kind kind;
};

// A table of `row` shaped rows of `rowBytes` bytes each (in memory), its extent checked.
struct CheckedTable {
  Id id;
  hsize_t rows = 0;
};
CheckedTable OpenTable(const CheckedFile& f, const char* name, Kind element,
                       const std::vector<hsize_t>& row, std::size_t rowBytes);
// The same for a table of compound rows holding at least `fields` with their kinds.
CheckedTable OpenCompoundTable(const CheckedFile& f, const char* name,
                               const std::vector<Field>& fields, std::size_t rowBytes);
// The name of field `index` of a compound table.
std::string FieldName(const CheckedFile& f, const CheckedTable& t, unsigned index);

// Every chunk holding rows [0, rows) is in the file (a missing one would read as zeros).
void CheckChunks(const CheckedFile& f, const CheckedTable& t, const char* name, hsize_t rows);

// Rows [first, first + n) of `t` through the memory type `type`, `rowBytes` each; with `stride`,
// the rows first, first + stride, ... (n of them).
std::vector<unsigned char> ReadBytes(const CheckedFile& f, const CheckedTable& t, hid_t type,
                                     std::size_t rowBytes, hsize_t first, hsize_t n, hsize_t stride = 1);

}  // namespace pond::h5
