/*
 * Opens HDF5 files read-only and hands out attribute values and table rows once what the file
 * declares matches what the caller expects. CheckedFile comes first: it holds the open identifier
 * and the file's size, on which the later extent, chunk and heap checks rest. OpenTable or
 * OpenCompoundTable then gives a CheckedTable whose row count bounds ReadBytes, while CheckChunks
 * is a separate call. Faults in the file leave as FormatError, through Refuse in words written
 * here or through Damaged in those of Fail.
 */
#include "h5/checked.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "h5/run_file.h"
#include "storage/atomic_file.h"

namespace pond::h5 {

namespace {

// No table of ours holds more than this many bytes per byte of file: deflate packs a run of
// zeros about a thousand to one.
constexpr long long MostPacked = 1100;

constexpr std::size_t ConversionBuffer = 1 << 20;  // the library's default

// Compares with the exact type in the file, byte order included: a 32-bit integer is no Int64.
// HDF5 answers these questions with a negative number on failure, so `> 0` counts a failed query
// as no match.
bool Is(hid_t type, Kind kind) {
  switch (kind) {
    case Kind::Int64: return H5Tequal(type, H5T_STD_I64LE) > 0;
    case Kind::UInt8: return H5Tequal(type, H5T_STD_U8LE) > 0;
    case Kind::LongDouble: return H5Tequal(type, H5T_NATIVE_LDOUBLE) > 0;
    case Kind::Text: return H5Tget_class(type) == H5T_STRING && H5Tis_variable_str(type) > 0;
    case Kind::Record: {
      // The rank is settled first because H5Tget_array_dims2 writes one length per dimension and
      // `n` has room for one.
      if (H5Tget_class(type) != H5T_ARRAY || H5Tget_array_ndims(type) != 1) return false;
      hsize_t n = 0;
      H5Tget_array_dims2(type, &n);
      Id base(H5Tget_super(type), H5Tclose);
      return n == TaonRecordSize && base.ok() && H5Tequal(base.get(), H5T_STD_U8LE) > 0;
    }
  }
  return false;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Int64: return "a 64-bit integer";
    case Kind::UInt8: return "a byte";
    case Kind::LongDouble: return "an 80-bit extended number";
    case Kind::Text: return "a text";
    case Kind::Record: return "a taon record";
  }
  return "?";
}

// Existence is asked first so that the message can name a missing attribute. Only a scalar passes:
// the readers below give H5Aread the address of one variable, which an attribute of several values
// would overrun.
Id OpenAttribute(const CheckedFile& f, const char* name) {
  if (!HasAttribute(f.get(), name)) Refuse(f.path, std::string("the attribute '") + name + "' is missing");
  Id a(H5Aopen(f.get(), name, H5P_DEFAULT), H5Aclose);
  if (!a.ok()) Damaged(f.path);
  Id space(H5Aget_space(a.get()), H5Sclose);
  if (!space.ok() || H5Sget_simple_extent_type(space.get()) != H5S_SCALAR)
    Refuse(f.path, std::string("the attribute '") + name + "' is not a single value");
  return a;
}

Id ExpectAttribute(const CheckedFile& f, const char* name, Kind kind) {
  Id a = OpenAttribute(f, name);
  Id type(H5Aget_type(a.get()), H5Tclose);
  if (!type.ok() || !Is(type.get(), kind))
    Refuse(f.path, std::string("the attribute '") + name + "' is not " + KindName(kind));
  return a;
}

}  // namespace

// Empties HDF5's error stack first, so that entries left by a refused query are not taken by Fail
// for the cause of a later failure.
void Refuse(const std::string& path, const std::string& what) {
  H5Eclear2(H5E_DEFAULT);
  throw FormatError("Cannot read \"" + path + "\": " + what);
}

// Borrows the wording of Fail and throws it again as FormatError. Call it straight after the
// failed HDF5 call, while the error stack still describes that failure.
void Damaged(const std::string& path) {
  try {
    Fail("Cannot read", path);
  } catch (const FileError& e) {
    throw FormatError(e.what());
  }
}

CheckedFile::CheckedFile(const std::string& p) : path(p) {
  Quiet();
  std::string error;
  const int fd = OpenFileForReading(p, error);  // a missing file named in the system's words
  if (fd < 0) throw FileError(error);
  ::close(fd);
  if (!IsRunFile(p)) Refuse(p, "not an HDF5 file");
  const hid_t id = H5Fopen(p.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (id < 0) Damaged(p);
  file = Id(id, H5Fclose);
  // When stat fails, size stays 0: CheckHeaps then does nothing, and CheckChunks refuses chunked
  // rows.
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) size = st.st_size;
}

void CheckedFile::CheckFormat() const {
  if (!HasAttribute(get(), "format")) Refuse(path, "no file of this program (no 'format')");
  const long long format = CheckedInt(*this, "format");
  if (format != Format)
    Refuse(path, "format " + std::to_string(format) + ", which this program does not read (it reads " +
                     std::to_string(Format) + ")");
}

// Searches the raw bytes without calling HDF5, which might not return from a damaged collection. A
// file that cannot be opened or mapped, or whose size is 0 (mmap takes no empty length), gets no
// verdict here.
void CheckedFile::CheckHeaps() const {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || size <= 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  const std::size_t n = static_cast<std::size_t>(size);
  void* map = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return;
  const auto* bytes = static_cast<const unsigned char*>(map);
  const auto u64 = [&](std::size_t at) {
    std::uint64_t v = 0;
    std::memcpy(&v, bytes + at, 8);
    return v;
  };
  // Carried out of both loops so that the mapping is released before Refuse throws.
  bool damaged = false;
  // A collection: "GCOL", version 1, three zero bytes, its size; then objects of a 16-byte header
  // (index, references, reserved, size) and their data padded to 8 bytes; index 0 is the free
  // space, whose size counts its header.
  for (std::size_t at = 0; !damaged && at + 16 <= n;) {
    const void* found = ::memmem(bytes + at, n - at, "GCOL\x01\0\0\0", 8);
    if (!found) break;
    const std::size_t start = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes);
    // One byte past the match, not past the collection: the signature may turn up in ordinary
    // data, and a false match must not hide a real collection behind it.
    at = start + 1;
    if (start + 16 > n) break;
    const std::uint64_t length = u64(start + 8);
    if (length < 16 || length > n - start) continue;  // not a collection, or HDF5 refuses it
    for (std::size_t p = start + 16; p + 16 <= start + length;) {
      const unsigned index = bytes[p] | (bytes[p + 1] << 8);
      const std::uint64_t object = u64(p + 8);
      // Bytes to the next object: a text of 5 bytes takes 16 + 8 = 24, a free space of 40 just 40.
      // A free space of size 0 gives 0, and a walk would stay on it for ever.
      const std::uint64_t need = index ? 16 + (object + 7) / 8 * 8 : object;
      if (need == 0) {
        damaged = true;
        break;
      }
      // An object reaching past the collection's end stops this walk without a verdict, and the
      // search for further collections goes on.
      if (need > start + length - p) break;
      p += need;
    }
  }
  ::munmap(map, n);
  if (damaged) Refuse(path, "a collection of its texts is damaged");
}

bool HasAttribute(hid_t obj, const char* name) { return H5Aexists(obj, name) > 0; }

Kind AttributeKind(const CheckedFile& f, const char* name) {
  Id a = OpenAttribute(f, name);
  Id type(H5Aget_type(a.get()), H5Tclose);
  for (Kind k : {Kind::Int64, Kind::LongDouble, Kind::Text})
    if (type.ok() && Is(type.get(), k)) return k;
  Refuse(f.path, std::string("the attribute '") + name + "' is of a type this program does not write");
}

long long CheckedInt(const CheckedFile& f, const char* name) {
  Id a = ExpectAttribute(f, name, Kind::Int64);
  std::int64_t v = 0;
  if (H5Aread(a.get(), H5T_NATIVE_INT64, &v) < 0) Damaged(f.path);
  return v;
}

std::string CheckedText(const CheckedFile& f, const char* name) {
  Id a = ExpectAttribute(f, name, Kind::Text);
  Id type = StringType();
  // The library allocates the text and leaves it to the caller, so it is copied and then given
  // back with H5free_memory. A null pointer becomes an empty string.
  char* text = nullptr;
  if (H5Aread(a.get(), type.get(), &text) < 0) Damaged(f.path);
  std::string out = text ? text : "";
  H5free_memory(text);
  return out;
}

Extended CheckedExtended(const CheckedFile& f, const char* name) {
  Id a = ExpectAttribute(f, name, Kind::LongDouble);
  Extended v = 0;
  if (H5Aread(a.get(), H5T_NATIVE_LDOUBLE, &v) < 0) Damaged(f.path);
  return v;
}

namespace {

// The checks both sorts of table share; the element type is left to the caller. `row` leaves out
// the row count, so {3, 2} asks for rank 3, and an empty `row` for rank 1. rowBytes is a divisor
// below and must not be 0.
CheckedTable OpenAny(const CheckedFile& f, const char* name, const std::vector<hsize_t>& row,
                     std::size_t rowBytes) {
  if (H5Lexists(f.get(), name, H5P_DEFAULT) <= 0) Refuse(f.path, std::string("the table '") + name + "' is missing");
  CheckedTable t;
  t.id = Id(H5Dopen2(f.get(), name, H5P_DEFAULT), H5Dclose);
  if (!t.id.ok()) Damaged(f.path);
  Id space(H5Dget_space(t.id.get()), H5Sclose);
  const int rank = space.ok() ? H5Sget_simple_extent_ndims(space.get()) : -1;
  if (rank != static_cast<int>(row.size()) + 1)
    Refuse(f.path, std::string("the table '") + name + "' has rank " + std::to_string(rank) + ", not " +
                       std::to_string(row.size() + 1));
  std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
  H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr);
  for (std::size_t k = 0; k < row.size(); ++k)
    if (dims[k + 1] != row[k])
      Refuse(f.path, std::string("the table '") + name + "' has rows of the wrong shape");
  // With a size of 0 and rows of 16 bytes the limit is 1048576 * 1100 / 16 = 72089600 rows.
  // Dividing the limit, rather than multiplying the claimed row count, keeps a huge claim from
  // wrapping round to a small one.
  const long long most = (f.size + (1LL << 20)) * MostPacked;
  if (dims[0] > static_cast<hsize_t>(most) / rowBytes)
    Refuse(f.path, std::string("the table '") + name + "' claims " + std::to_string(dims[0]) +
                       " rows, more than the file's size can hold");
  t.rows = dims[0];
  return t;
}

}  // namespace

CheckedTable OpenTable(const CheckedFile& f, const char* name, Kind element,
                       const std::vector<hsize_t>& row, std::size_t rowBytes) {
  CheckedTable t = OpenAny(f, name, row, rowBytes);
  Id type(H5Dget_type(t.id.get()), H5Tclose);
  if (!type.ok() || !Is(type.get(), element))
    Refuse(f.path, std::string("the table '") + name + "' does not hold " + KindName(element) + "s");
  return t;
}

CheckedTable OpenCompoundTable(const CheckedFile& f, const char* name,
                               const std::vector<Field>& fields, std::size_t rowBytes) {
  CheckedTable t = OpenAny(f, name, {}, rowBytes);
  Id type(H5Dget_type(t.id.get()), H5Tclose);
  if (!type.ok() || H5Tget_class(type.get()) != H5T_COMPOUND)
    Refuse(f.path, std::string("the table '") + name + "' does not hold rows of fields");
  // Fields are found by name, so their order in the file and further fields beside them do not
  // matter.
  for (const Field& field : fields) {
    const int i = H5Tget_member_index(type.get(), field.name.c_str());
    if (i < 0) {
      H5Eclear2(H5E_DEFAULT);
      Refuse(f.path, std::string("the table '") + name + "' has no field '" + field.name + "'");
    }
    Id member(H5Tget_member_type(type.get(), static_cast<unsigned>(i)), H5Tclose);
    if (!member.ok() || !Is(member.get(), field.kind))
      Refuse(f.path, std::string("the field '") + field.name + "' of '" + name + "' is not " +
                         KindName(field.kind));
  }
  return t;
}

std::string FieldName(const CheckedFile& f, const CheckedTable& t, unsigned index) {
  Id type(H5Dget_type(t.id.get()), H5Tclose);
  // H5Tget_nmembers is negative on failure, so a type without members is refused here along with
  // an index past the last field.
  if (!type.ok() || H5Tget_nmembers(type.get()) <= static_cast<int>(index))
    Refuse(f.path, "a table has too few fields");
  char* name = H5Tget_member_name(type.get(), index);
  if (!name) Damaged(f.path);
  std::string s = name;
  H5free_memory(name);
  return s;
}

// Looks up where each chunk is stored without reading it: 250 rows in chunks of 100 are asked for
// at 0, 100 and 200. The lookups stay at column 0, which covers whole rows when a chunk is as wide
// as a row, as Table::Create makes them. A table that is not chunked passes.
void CheckChunks(const CheckedFile& f, const CheckedTable& t, const char* name, hsize_t rows) {
  Id props(H5Dget_create_plist(t.id.get()), H5Pclose);
  if (!props.ok()) Damaged(f.path);
  if (H5Pget_layout(props.get()) != H5D_CHUNKED) return;
  hsize_t chunk[4] = {0, 0, 0, 0};
  const int rank = H5Pget_chunk(props.get(), 4, chunk);
  if (rank < 1 || chunk[0] == 0) Refuse(f.path, std::string("the table '") + name + "' has no chunk size");
  for (hsize_t first = 0; first < rows; first += chunk[0]) {
    hsize_t offset[4] = {first, 0, 0, 0};
    unsigned mask = 0;
    haddr_t address = HADDR_UNDEF;
    hsize_t size = 0;
    if (H5Dget_chunk_info_by_coord(t.id.get(), offset, &mask, &address, &size) < 0)
      Damaged(f.path);
    // A chunk that was never written has no address; one that ends beyond the size noted at
    // opening cannot be whole in the file.
    if (address == HADDR_UNDEF || size == 0 || static_cast<long long>(address + size) > f.size)
      Refuse(f.path, std::string("rows of the table '") + name + "' are missing");
  }
}

std::vector<unsigned char> ReadBytes(const CheckedFile& f, const CheckedTable& t, hid_t type,
                                     std::size_t rowBytes, hsize_t first, hsize_t n, hsize_t stride) {
  std::vector<unsigned char> out(n * rowBytes, 0);
  if (n == 0) return out;
  // The order matters: a stride of 0 would divide by zero, and with first >= rows the unsigned
  // subtraction would wrap. For 10 rows, first 1 and stride 4, (10 - 1 - 1) / 4 = 2 allows n up to
  // 3: rows 1, 5 and 9.
  if (stride == 0 || first >= t.rows || (n - 1) > (t.rows - 1 - first) / stride)
    Refuse(f.path, "a table is shorter than it claims");
  Id fileSpace(H5Dget_space(t.id.get()), H5Sclose);
  const int rank = H5Sget_simple_extent_ndims(fileSpace.get());
  if (rank < 1 || rank > 4) Refuse(f.path, "a table of the wrong rank");
  std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
  H5Sget_simple_extent_dims(fileSpace.get(), dims.data(), nullptr);
  // Only the first dimension is narrowed and strided, the others are taken whole; rowBytes must
  // therefore be the full size of a row in `type`, or `out` does not fit what H5Dread writes.
  std::vector<hsize_t> start(dims.size(), 0), count = dims, strides(dims.size(), 1);
  start[0] = first;
  count[0] = n;
  strides[0] = stride;
  Id memSpace(H5Screate_simple(rank, count.data(), nullptr), H5Sclose);
  // The library's conversion buffers are 1 MiB each by default, cleared for every read: most of
  // the cost of a read of a few rows in a fresh reading process. Sized to the read instead
  // (the library needs room for one element of either type).
  Id fileType(H5Dget_type(t.id.get()), H5Tclose);
  if (!fileType.ok()) Damaged(f.path);
  std::size_t buffer = std::min<std::size_t>(out.size(), ConversionBuffer);
  buffer = std::max({buffer, H5Tget_size(fileType.get()), H5Tget_size(type), std::size_t{4096}});
  Id transfer(H5Pcreate(H5P_DATASET_XFER), H5Pclose);
  if (!transfer.ok() || H5Pset_buffer(transfer.get(), buffer, nullptr, nullptr) < 0) Damaged(f.path);
  if (H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start.data(), strides.data(), count.data(),
                          nullptr) < 0 ||
      H5Dread(t.id.get(), type, memSpace.get(), fileSpace.get(), transfer.get(), out.data()) < 0)
    Damaged(f.path);
  return out;
}

}  // namespace pond::h5
