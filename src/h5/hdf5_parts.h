#pragma once
// The pieces of the HDF5 C interface our files are written and read with: identifiers closed
// by the right function, failures as FileError, attributes, and tables that grow by appends.
#include <hdf5.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "model/extended.h"
#include "storage/atomic_file.h"
#include "storage/taon_file.h"

namespace pond::h5 {

constexpr std::size_t LdSize = 16;  // an Extended in memory and in the file: 10 bytes + 6 zero
constexpr int DeflateLevel = 1;

static_assert(sizeof(Extended) == LdSize);

// HDF5's own report of a failure: its innermost description.
inline herr_t FirstMessage(unsigned n, const H5E_error2_t* e, void* data) {
  if (n == 0 && e->desc) *static_cast<std::string*>(data) = e->desc;
  return 0;
}

[[noreturn]] inline void Fail(const char* what, const std::string& path) {
  std::string detail;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, FirstMessage, &detail);
  H5Eclear2(H5E_DEFAULT);
  // A failed system call (a full disk): the system's words, not the library's dump of its state.
  if (const std::size_t at = detail.find("errno = "); at != std::string::npos) {
    const int err = std::atoi(detail.c_str() + at + 8);
    if (err > 0) throw FileError(SystemErrorText(what, path, err));
  }
  throw FileError(std::string(what) + " \"" + path + "\": " +
                  (detail.empty() ? "HDF5 failure" : detail));
}

// HDF5 prints its error stack by default; we report failures ourselves. Called before the
// library's first use: a file whose close failed (a full disk) stays in the library's table
// after the file is freed, and the library's own clean-up at exit would then crash on it (the
// system frees all at exit anyway).
inline void Quiet() {
  static const bool once = [] {
    H5dont_atexit();
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return true;
  }();
  (void)once;
}

// An HDF5 identifier closed with the right function.
class Id {
 public:
  Id() = default;
  Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  Id(const Id&) = delete;
  Id& operator=(const Id&) = delete;
  Id(Id&& o) noexcept : id_(o.id_), close_(o.close_) { o.id_ = -1; }
  Id& operator=(Id&& o) noexcept {
    std::swap(id_, o.id_);
    std::swap(close_, o.close_);
    return *this;
  }
  ~Id() {
    if (id_ >= 0 && close_) close_(id_);
  }
  hid_t get() const { return id_; }
  bool ok() const { return id_ >= 0; }

 private:
  hid_t id_ = -1;
  herr_t (*close_)(hid_t) = nullptr;
};

// The texts the library allocated inside `n` rows of `type` read into `rows`, freed however the
// reader leaves.
class VlenTexts {
 public:
  VlenTexts(hid_t type, hsize_t n, void* rows) : type_(type), n_(n), rows_(rows) {}
  VlenTexts(const VlenTexts&) = delete;
  VlenTexts& operator=(const VlenTexts&) = delete;
  ~VlenTexts() {
    if (n_ == 0) return;
    Id space(H5Screate_simple(1, &n_, nullptr), H5Sclose);
    H5Dvlen_reclaim(type_, space.get(), H5P_DEFAULT, rows_);
  }

 private:
  hid_t type_;
  hsize_t n_;
  void* rows_;
};

inline void PutExtended(std::vector<unsigned char>& out, Extended v) {
  const std::size_t at = out.size();
  out.resize(at + LdSize, 0);  // the padding bytes are zero, so the file's bytes are defined
  std::memcpy(out.data() + at, &v, 10);
}

template <typename T>
void PutRaw(std::vector<unsigned char>& out, const T& v) {
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &v, sizeof(T));
}

// A checksum over texts and other values HDF5 keeps without one (texts live in heaps that have
// none, and a table with texts takes no checksum filter): FNV-1a over length-prefixed bytes.
class ValueHash {
 public:
  void Add(const void* p, std::size_t n) {
    Bytes(&n, sizeof n);
    Bytes(p, n);
  }
  void Add(const std::string& s) { Add(s.data(), s.size()); }
  void Add(std::int64_t v) { Add(&v, sizeof v); }
  long long Value() const { return static_cast<long long>(h_ & 0x7fffffffffffffffull); }

 private:
  void Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h_ = (h_ ^ b[i]) * 0x100000001b3ull;
  }
  std::uint64_t h_ = 0xcbf29ce484222325ull;
};

// Variable-length UTF-8 text.
inline Id StringType() {
  Id t(H5Tcopy(H5T_C_S1), H5Tclose);
  H5Tset_size(t.get(), H5T_VARIABLE);
  H5Tset_cset(t.get(), H5T_CSET_UTF8);
  return t;
}

// A whole taon file record as 3912 bytes.
inline Id RecordType() {
  const hsize_t n = TaonRecordSize;
  return Id(H5Tarray_create2(H5T_NATIVE_UINT8, 1, &n), H5Tclose);
}

inline void SetInt(hid_t obj, const char* name, long long v, const std::string& path) {
  const std::int64_t value = v;
  Id a;
  if (H5Aexists(obj, name) > 0) {
    a = Id(H5Aopen(obj, name, H5P_DEFAULT), H5Aclose);
  } else {
    Id space(H5Screate(H5S_SCALAR), H5Sclose);
    a = Id(H5Acreate2(obj, name, H5T_NATIVE_INT64, space.get(), H5P_DEFAULT, H5P_DEFAULT),
           H5Aclose);
  }
  if (!a.ok() || H5Awrite(a.get(), H5T_NATIVE_INT64, &value) < 0) Fail("Cannot write", path);
}

inline void SetExtended(hid_t obj, const char* name, Extended v, const std::string& path) {
  std::vector<unsigned char> bytes;
  PutExtended(bytes, v);
  if (H5Aexists(obj, name) > 0) H5Adelete(obj, name);
  Id space(H5Screate(H5S_SCALAR), H5Sclose);
  Id a(H5Acreate2(obj, name, H5T_NATIVE_LDOUBLE, space.get(), H5P_DEFAULT, H5P_DEFAULT),
       H5Aclose);
  if (!a.ok() || H5Awrite(a.get(), H5T_NATIVE_LDOUBLE, bytes.data()) < 0)
    Fail("Cannot write", path);
}

inline void SetString(hid_t obj, const char* name, const std::string& v, const std::string& path) {
  if (H5Aexists(obj, name) > 0) H5Adelete(obj, name);
  Id type = StringType();
  Id space(H5Screate(H5S_SCALAR), H5Sclose);
  Id a(H5Acreate2(obj, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  const char* text = v.c_str();
  if (!a.ok() || H5Awrite(a.get(), type.get(), &text) < 0) Fail("Cannot write", path);
}

inline std::string StringAttribute(hid_t obj, const std::string& name, const std::string& path) {
  Id a(H5Aopen(obj, name.c_str(), H5P_DEFAULT), H5Aclose);
  if (!a.ok()) Fail("Cannot read", path);
  Id type = StringType();
  char* text = nullptr;
  if (H5Aread(a.get(), type.get(), &text) < 0) Fail("Cannot read", path);
  std::string out = text ? text : "";
  H5free_memory(text);
  return out;
}

inline long long IntAttribute(hid_t obj, const std::string& name, const std::string& path) {
  Id a(H5Aopen(obj, name.c_str(), H5P_DEFAULT), H5Aclose);
  std::int64_t v = 0;
  if (!a.ok() || H5Aread(a.get(), H5T_NATIVE_INT64, &v) < 0) Fail("Cannot read", path);
  return v;
}

// An extendible dataset of rows of shape `row`, chunked and compressed, that grows by appends.
struct Table {
  Id id;
  hsize_t rows = 0;
  std::vector<hsize_t> row;

  void Create(hid_t file, const char* name, hid_t type, std::vector<hsize_t> rowShape,
              hsize_t chunkRows, const std::string& path) {
    row = std::move(rowShape);
    std::vector<hsize_t> dims{0}, max{H5S_UNLIMITED}, chunk{chunkRows};
    for (hsize_t n : row) {
      dims.push_back(n);
      max.push_back(n);
      chunk.push_back(n);
    }
    Id space(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), max.data()), H5Sclose);
    Id props(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    if (H5Pset_chunk(props.get(), static_cast<int>(chunk.size()), chunk.data()) < 0 ||
        H5Pset_shuffle(props.get()) < 0 || H5Pset_deflate(props.get(), DeflateLevel) < 0 ||
        // Last: the stored bytes are checked before anything else reads them. (Texts are held
        // elsewhere, in heaps HDF5 gives no checksum; the filter does not take them.)
        (H5Tdetect_class(type, H5T_STRING) <= 0 && H5Pset_fletcher32(props.get()) < 0) ||
        H5Pset_obj_track_times(props.get(), false) < 0)  // same data, same bytes
      Fail("Cannot create", path);
    id = Id(H5Dcreate2(file, name, type, space.get(), H5P_DEFAULT, props.get(), H5P_DEFAULT),
            H5Dclose);
    if (!id.ok()) Fail("Cannot create", path);
  }

  void Append(hid_t type, const void* data, hsize_t n, const std::string& path) {
    if (n == 0) return;
    std::vector<hsize_t> dims{rows + n}, start{rows}, count{n};
    for (hsize_t k : row) {
      dims.push_back(k);
      start.push_back(0);
      count.push_back(k);
    }
    if (H5Dset_extent(id.get(), dims.data()) < 0) Fail("Cannot write", path);
    Id fileSpace(H5Dget_space(id.get()), H5Sclose);
    Id memSpace(H5Screate_simple(static_cast<int>(count.size()), count.data(), nullptr),
                H5Sclose);
    if (!fileSpace.ok() || !memSpace.ok() ||
        H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start.data(), nullptr,
                            count.data(), nullptr) < 0 ||
        H5Dwrite(id.get(), type, memSpace.get(), fileSpace.get(), H5P_DEFAULT, data) < 0)
      Fail("Cannot write", path);
    rows += n;
  }
};

// File access as our files are written: the 1.8 format, whose superblock, object headers and
// heaps carry checksums. (The 1.10 format adds a mark of a file open for writing, which makes a
// run file killed while it was written unreadable until a tool clears the mark.)
inline Id WriteAccess(const std::string& path) {
  Id access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
  if (!access.ok() || H5Pset_libver_bounds(access.get(), H5F_LIBVER_V18, H5F_LIBVER_V110) < 0 ||
      H5Pset_file_locking(access.get(), false, true) < 0)
    Fail("Cannot create", path);
  return access;
}

// File creation as our files are made: no times in the root group's header (same data, same
// bytes), space once freed never used again (see the run file's writer).
inline Id WriteCreation(const std::string& path) {
  // The library makes the superblock's extension with its default group settings, times and
  // all, whatever the file's own say; no part of ours wants them.
  H5Pset_obj_track_times(H5P_GROUP_CREATE_DEFAULT, false);
  Id creation(H5Pcreate(H5P_FILE_CREATE), H5Pclose);
  if (!creation.ok() || H5Pset_obj_track_times(creation.get(), false) < 0 ||
      H5Pset_file_space_strategy(creation.get(), H5F_FSPACE_STRATEGY_NONE, false, 1) < 0)
    Fail("Cannot create", path);
  return creation;
}

inline Id OpenDataset(hid_t file, const char* name, const std::string& path) {
  Id d(H5Dopen2(file, name, H5P_DEFAULT), H5Dclose);
  if (!d.ok()) Fail("Cannot read", path);
  return d;
}

inline hsize_t Rows(hid_t dataset) {
  Id space(H5Dget_space(dataset), H5Sclose);
  hsize_t dims[4] = {0, 0, 0, 0};
  H5Sget_simple_extent_dims(space.get(), dims, nullptr);
  return dims[0];
}

// Rows first..first+n-1 of a dataset of `perRow` values of T each.
template <typename T>
std::vector<T> ReadRows(hid_t dataset, hid_t type, std::size_t perRow, hsize_t first, hsize_t n,
                        const std::string& path) {
  std::vector<T> out(n * perRow);
  if (n == 0) return out;
  Id fileSpace(H5Dget_space(dataset), H5Sclose);
  const int rank = H5Sget_simple_extent_ndims(fileSpace.get());
  std::vector<hsize_t> dims(static_cast<std::size_t>(rank > 0 ? rank : 1));
  H5Sget_simple_extent_dims(fileSpace.get(), dims.data(), nullptr);
  std::vector<hsize_t> start(dims.size(), 0), count = dims;
  start[0] = first;
  count[0] = n;
  Id memSpace(H5Screate_simple(static_cast<int>(count.size()), count.data(), nullptr), H5Sclose);
  if (H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start.data(), nullptr, count.data(),
                          nullptr) < 0 ||
      H5Dread(dataset, type, memSpace.get(), fileSpace.get(), H5P_DEFAULT, out.data()) < 0)
    Fail("Cannot read", path);
  return out;
}

template <typename T>
std::vector<T> ReadAll(hid_t file, const char* name, hid_t type, std::size_t perRow,
                       const std::string& path) {
  Id d = OpenDataset(file, name, path);
  return ReadRows<T>(d.get(), type, perRow, 0, Rows(d.get()), path);
}

}  // namespace pond::h5
