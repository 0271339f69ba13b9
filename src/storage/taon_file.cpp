/*
 * Moves a taon system's values to and from the fixed-size record kept on disk. The table of fields
 * drives both directions: one walk visits each value's offset and address, and filling or applying
 * the record differs only in which way the bytes are copied. The number of slots walked comes from
 * the system, not the record, so TaonCount must be set before a record is applied. Reading goes
 * through a checked open and a full-length read, and writing replaces the file atomically.
 */
#include "storage/taon_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <variant>

#include "storage/atomic_file.h"

namespace pond {

namespace {

// The in-memory type may be padded beyond these bytes; the record packs its numbers without that
// padding, so sizeof would give wrong offsets.
constexpr std::size_t ExtendedBytes = 10;  // the significant bytes of the in-memory long double

template <typename T>
constexpr std::size_t ValueBytes = std::is_same_v<T, Extended> ? ExtendedBytes : sizeof(T);

template <typename T>
constexpr std::size_t FieldBytes(T TaonSystem::*) { return ValueBytes<T>; }
template <typename T>
constexpr std::size_t FieldBytes(SlotArray<T> TaonSystem::*) { return ValueBytes<T> * MaxTaons; }

// Field "A" starts at 24 and has 48 slots of 10 bytes, so it ends at 504, where "B" starts.
constexpr std::size_t EndOf(const TaonField& f) {
  return f.offset + std::visit([](auto m) { return FieldBytes(m); }, f.member);
}

// No two fields overlap, and the last one ends the record.
constexpr bool FieldsFit() {
  std::size_t end = 0;
  for (const TaonField& f : TaonFields) {
    // Ends are exclusive, so fields that merely touch pass. Gaps pass too, such as bytes 21 to 23
    // after the "annihilation" flag.
    for (const TaonField& g : TaonFields)
      if (&f != &g && f.offset < EndOf(g) && g.offset < EndOf(f)) return false;
    end = std::max(end, EndOf(f));
  }
  return end == TaonRecordSize;
}
static_assert(FieldsFit());

// Calls copy(offset in the record, address in the system, bytes) for every value the record
// holds: each single field, and slots 1..TaonCount of each per-taon one. Sys is TaonSystem,
// const or not, as the direction of the copy needs.
template <typename Sys, typename Copy>
void ForEachValue(Sys& sys, const Copy& copy) {
  for (const TaonField& f : TaonFields) {
    std::visit(
        [&](auto m) {
          auto& member = sys.*m;
          // Only the per-taon arrays have a data member, which tells them from single values at
          // compile time.
          if constexpr (requires { member.data; }) {
            constexpr std::size_t bytes = ValueBytes<std::remove_cvref_t<decltype(member.data[0])>>;
            // Slots count from 1 but the record from 0: "X" of taon 3 lies at 984 + 10 * 2 = 1004.
            for (int k = 1; k <= sys.TaonCount; ++k)
              copy(f.offset + bytes * static_cast<std::size_t>(k - 1), &member[k], bytes);
          } else {
            copy(f.offset, &member, ValueBytes<std::remove_cvref_t<decltype(member)>>);
          }
        },
        f.member);
  }
}

template <typename T>
T* ValueOf(TaonSystem& sys, const TaonField& f, int k) {
  // The field picks its member type at run time; a type other than T falls through to null, which
  // is how callers tell numbers from bytes.
  return std::visit(
      [&](auto m) -> T* {
        auto& member = sys.*m;
        if constexpr (requires { member.data; }) {
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member[k])>, T>) return &member[k];
        } else if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, T>) {
          return &member;
        }
        return nullptr;
      },
      f.member);
}

}  // namespace

const TaonField* FindTaonField(std::string_view name) {
  for (const TaonField& f : TaonFields)
    if (name == f.name) return &f;
  return nullptr;
}

Extended* TaonNumber(TaonSystem& sys, const TaonField& f, int k) {
  return ValueOf<Extended>(sys, f, k);
}

std::uint8_t* TaonByte(TaonSystem& sys, const TaonField& f, int k) {
  return ValueOf<std::uint8_t>(sys, f, k);
}

const Extended* TaonNumber(const TaonSystem& sys, const TaonField& f, int k) {
  // The cast only lets both versions share one lookup: nothing is written, and the result is const
  // again.
  return ValueOf<Extended>(const_cast<TaonSystem&>(sys), f, k);
}

const std::uint8_t* TaonByte(const TaonSystem& sys, const TaonField& f, int k) {
  return ValueOf<std::uint8_t>(const_cast<TaonSystem&>(sys), f, k);
}

// The values' bytes are copied as they stand in memory: 10 of a long double, 1 of a flag.
void FillTaonRecord(const TaonSystem& sys, TaonFileRecord& rec) {
  // Slots above TaonCount are not visited, so they keep whatever the record held before, as
  // padding does.
  ForEachValue(sys, [&rec](std::size_t offset, const void* value, std::size_t bytes) {
    std::memcpy(rec.bytes.data() + offset, value, bytes);
  });
}

void ApplyTaonRecord(const TaonFileRecord& rec, TaonSystem& sys) {
  ForEachValue(sys, [&rec](std::size_t offset, void* value, std::size_t bytes) {
    std::memcpy(value, rec.bytes.data() + offset, bytes);
  });
  // Runs after the whole copy, since it works from the committed values just loaded.
  for (int k = 1; k <= sys.TaonCount; ++k) SyncFromCommitted(sys, k);
}

void ApplyTaonRecord(const TaonFileRecord& rec, TaonSystem& sys, DisplayPoints& shown) {
  ApplyTaonRecord(rec, sys);
  for (int k = 1; k <= sys.TaonCount; ++k) ShowCommitted(shown, sys, k);
}

void WriteTaonFile(const std::string& name, const TaonFileRecord& rec) {
  WriteFileAtomically(name, std::string_view(reinterpret_cast<const char*>(rec.bytes.data()),
                                             rec.bytes.size()));
}

namespace {

// Reads one record from an open descriptor into `rec`; the record changes only on success.
void ReadRecord(int fd, const std::string& name, TaonFileRecord& rec) {
  // This function owns fd and closes it on every way out, so callers must not.
  TaonFileRecord tmp;
  std::size_t done = 0;
  // A read may return fewer bytes than asked, so it goes on from where the last one stopped.
  while (done < TaonRecordSize) {
    const ssize_t n = ::read(fd, tmp.bytes.data() + done, TaonRecordSize - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw FileError(SystemErrorText("Cannot read", name, err));
    }
    // End of file before the record is full; bytes after a full record are never looked at.
    if (n == 0) {
      ::close(fd);
      throw FileError("Read beyond end of file");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) throw FileError(SystemErrorText("Cannot close", name, errno));
  rec = tmp;
}

}  // namespace

void ReadTaonFile(const std::string& name, TaonFileRecord& rec) {
  std::string error;
  const int fd = OpenFileForReading(name, error);
  if (fd < 0) throw FileError(error);
  ReadRecord(fd, name, rec);
}

bool HasHdf5Signature(const std::string& name) {
  static constexpr unsigned char signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
  std::string error;
  const int fd = OpenFileForReading(name, error);  // never waits on a FIFO
  if (fd < 0) return false;
  unsigned char head[8] = {};
  // A file shorter than 8 bytes fails the length test and counts as no HDF5 file.
  const bool hdf5 = ::pread(fd, head, 8, 0) == 8 && std::memcmp(head, signature, 8) == 0;
  ::close(fd);
  return hdf5;
}

bool TryReadTaonFile(const std::string& name, TaonFileRecord& rec) {
  std::string error;
  const int fd = OpenFileForReading(name, error);
  if (fd < 0) return false;
  ReadRecord(fd, name, rec);
  return true;
}

}  // namespace pond
