#include "storage/taon_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "storage/atomic_file.h"

namespace pond {

namespace {

constexpr std::size_t OffDistance = 0, OffTimeStep = 10, OffAnnihilationOn = 20;
constexpr std::size_t OffA = 24, OffB = 504, OffX = 984, OffY = 1464, OffZ = 1944;
constexpr std::size_t OffV = 2424, OffU = 2904, OffW = 3384, OffPresent = 3864;
constexpr std::size_t ExtendedBytes = 10;
static_assert(OffPresent + MaxTaons == TaonRecordSize);

// The 10 significant bytes of the in-memory long double, copied as they stand.
void Put(TaonFileRecord& rec, std::size_t off, const Extended& v) {
  std::memcpy(rec.bytes.data() + off, &v, ExtendedBytes);
}
Extended Get(const TaonFileRecord& rec, std::size_t off) {
  Extended v = 0;
  std::memcpy(&v, rec.bytes.data() + off, ExtendedBytes);
  return v;
}
std::size_t Elem(std::size_t arrayOff, int k) {
  return arrayOff + ExtendedBytes * static_cast<std::size_t>(k - 1);
}

}  // namespace

void FillTaonRecord(const TaonSystem& sys, TaonFileRecord& rec) {
  Put(rec, OffDistance, sys.AnnihilationDistance);
  rec.bytes[OffAnnihilationOn] = sys.AnnihilationOn;
  Put(rec, OffTimeStep, sys.TimeStep);
  for (int k = 1; k <= sys.TaonCount; ++k) rec.bytes[OffPresent + k - 1] = sys.TaonPresent[k];
  for (int k = 1; k <= sys.TaonCount; ++k) {
    Put(rec, Elem(OffA, k), sys.TaonA[k]);
    Put(rec, Elem(OffB, k), sys.TaonB[k]);
    Put(rec, Elem(OffX, k), sys.TaonX[k]);
    Put(rec, Elem(OffY, k), sys.TaonY[k]);
    Put(rec, Elem(OffZ, k), sys.TaonZ[k]);
    Put(rec, Elem(OffV, k), sys.TaonV[k]);
    Put(rec, Elem(OffU, k), sys.TaonU[k]);
    Put(rec, Elem(OffW, k), sys.TaonW[k]);
  }
}

void ApplyTaonRecord(const TaonFileRecord& rec, TaonSystem& sys) {
  sys.AnnihilationDistance = Get(rec, OffDistance);
  sys.AnnihilationOn = rec.bytes[OffAnnihilationOn];
  sys.TimeStep = Get(rec, OffTimeStep);
  for (int k = 1; k <= sys.TaonCount; ++k) sys.TaonPresent[k] = rec.bytes[OffPresent + k - 1];
  for (int k = 1; k <= sys.TaonCount; ++k) {
    sys.TaonA[k] = Get(rec, Elem(OffA, k));
    sys.TaonB[k] = Get(rec, Elem(OffB, k));
    sys.TaonX[k] = Get(rec, Elem(OffX, k));
    sys.TaonY[k] = Get(rec, Elem(OffY, k));
    sys.TaonZ[k] = Get(rec, Elem(OffZ, k));
    sys.TaonV[k] = Get(rec, Elem(OffV, k));
    sys.TaonU[k] = Get(rec, Elem(OffU, k));
    sys.TaonW[k] = Get(rec, Elem(OffW, k));
    sys.PointX[k] = sys.TaonX[k];
    sys.NextX[k] = sys.TaonX[k];
    sys.PointY[k] = sys.TaonY[k];
    sys.NextY[k] = sys.TaonY[k];
    sys.PointZ[k] = sys.TaonZ[k];
    sys.NextZ[k] = sys.TaonZ[k];
    sys.NextV[k] = sys.TaonV[k];
    sys.NextU[k] = sys.TaonU[k];
    sys.NextW[k] = sys.TaonW[k];
  }
}

void WriteTaonFile(const std::string& name, const TaonFileRecord& rec) {
  WriteFileAtomically(name, std::string_view(reinterpret_cast<const char*>(rec.bytes.data()),
                                             rec.bytes.size()));
}

namespace {

// Reads one record from an open descriptor into `rec`; the record changes only on success.
void ReadRecord(int fd, const std::string& name, TaonFileRecord& rec) {
  TaonFileRecord tmp;
  std::size_t done = 0;
  while (done < TaonRecordSize) {
    const ssize_t n = ::read(fd, tmp.bytes.data() + done, TaonRecordSize - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw FileError(SystemErrorText("Cannot read", name, err));
    }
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

bool TryReadTaonFile(const std::string& name, TaonFileRecord& rec) {
  std::string error;
  const int fd = OpenFileForReading(name, error);
  if (fd < 0) return false;
  ReadRecord(fd, name, rec);
  return true;
}

}  // namespace pond
