#include "h5/run_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "h5/hdf5_parts.h"
#include "storage/atomic_file.h"

namespace pond {

namespace {

using namespace h5;

constexpr int Taons = MaxTaons;
constexpr hsize_t FrameChunk = 64;
constexpr std::size_t FramesHeld = 256;  // more than this and the writer flushes
constexpr std::size_t ReadoutsHeld = 16384;

// The packed readout row: step, time, value (named after the readout kind).
Id ReadoutType(const std::string& valueName) {
  Id t(H5Tcreate(H5T_COMPOUND, 8 + 2 * LdSize), H5Tclose);
  H5Tinsert(t.get(), "step", 0, H5T_NATIVE_INT64);
  H5Tinsert(t.get(), "time", 8, H5T_NATIVE_LDOUBLE);
  H5Tinsert(t.get(), valueName.c_str(), 8 + LdSize, H5T_NATIVE_LDOUBLE);
  return t;
}

Id SnapshotType() {
  Id bytes = RecordType();
  Id t(H5Tcreate(H5T_COMPOUND, 8 + TaonRecordSize), H5Tclose);
  H5Tinsert(t.get(), "step", 0, H5T_NATIVE_INT64);
  H5Tinsert(t.get(), "record", 8, bytes.get());
  return t;
}

}  // namespace

struct RunFileWriter::Impl {
  Id file;
  Id readoutType = Id(), snapshotType = SnapshotType();
  Table readout, frameStep, positions, velocities, present, snapshots;
  // Held until the next flush.
  std::vector<unsigned char> readoutRows, positionValues, velocityValues, snapshotRows;
  std::vector<std::int64_t> frameSteps;
  std::vector<std::uint8_t> presentFlags;
  std::size_t readoutCount = 0, snapshotCount = 0;
  long long firstStep = 0, lastStep = 0;
  bool closed = false;
};

RunFileWriter::RunFileWriter(const std::string& path, const RunFileSettings& s)
    : path_(path), impl_(new Impl) {
  Quiet();
  try {
    CheckWritable(path);  // the system's own words for a missing folder or a read-only file
    // The 1.8 file format (superblock 2) on purpose: the 1.10 one marks the file as being
    // written and then refuses to open it after a kill until a tool clears the mark.
    // Space once freed is never used again: a flush rewrites the partly filled chunks
    // elsewhere, and the old copies, which the file's last flush still points to, must stay
    // as they are until the new index is written. (With the library's default, a run killed
    // in a flush often left chunks that no longer decompress.)
    Id creation(H5Pcreate(H5P_FILE_CREATE), H5Pclose);
    if (!creation.ok() ||
        H5Pset_file_space_strategy(creation.get(), H5F_FSPACE_STRATEGY_NONE, false, 1) < 0)
      Fail("Cannot create", path);
    // Without the library's lock, so that h5ls or h5py can look at a running run (they see the
    // last flush).
    Id access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    if (!access.ok() || H5Pset_file_locking(access.get(), false, true) < 0)
      Fail("Cannot create", path);
    impl_->file =
        Id(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, creation.get(), access.get()), H5Fclose);
    if (!impl_->file.ok()) Fail("Cannot create", path);
    const hid_t f = impl_->file.get();
    impl_->firstStep = impl_->lastStep = s.firstStep;
    impl_->readoutType = ReadoutType(s.readoutKind);
    impl_->readout.Create(f, "readout", impl_->readoutType.get(), {}, 1024, path);
    impl_->frameStep.Create(f, "frame_step", H5T_NATIVE_INT64, {}, 1024, path);
    impl_->positions.Create(f, "positions", H5T_NATIVE_LDOUBLE, {Taons, 3}, FrameChunk, path);
    impl_->velocities.Create(f, "velocities", H5T_NATIVE_LDOUBLE, {Taons, 3}, FrameChunk, path);
    impl_->present.Create(f, "present", H5T_NATIVE_UINT8, {Taons}, FrameChunk, path);
    impl_->snapshots.Create(f, "snapshots", impl_->snapshotType.get(), {}, 8, path);

    SetInt(f, "format", 1, path);
    SetString(f, "program", s.program, path);
    SetString(f, "input", s.input, path);
    SetString(f, "law", s.law, path);
    SetInt(f, "cool", s.cool ? 1 : 0, path);
    SetInt(f, "blockade", s.blockade ? 1 : 0, path);
    SetExtended(f, "dt", s.dt, path);
    SetString(f, "readout_kind", s.readoutKind, path);
    SetInt(f, "first_step", s.firstStep, path);
    SetInt(f, "steps_asked", s.stepsAsked, path);
    SetInt(f, "every", s.every, path);
    SetInt(f, "snapshot_every", s.snapshotEvery, path);
    SetString(f, "state", "running", path);
    SetInt(f, "exit", -1, path);
    SetInt(f, "steps_done", 0, path);
    SetInt(f, "step", s.firstStep, path);
    SetString(f, "fault", "", path);
    SetInt(f, "fault_step", -1, path);
    SetString(f, "output", "", path);
    if (H5Fflush(f, H5F_SCOPE_LOCAL) < 0) Fail("Cannot write", path);
  } catch (...) {
    delete impl_;
    throw;
  }
}

RunFileWriter::~RunFileWriter() {
  if (!impl_->closed) {
    try {
      Flush(impl_->lastStep);
    } catch (const FileError&) {
    }
  }
  delete impl_;
}

void RunFileWriter::AddReadout(long long step, Extended time, Extended value) {
  PutRaw(impl_->readoutRows, static_cast<std::int64_t>(step));
  PutExtended(impl_->readoutRows, time);
  PutExtended(impl_->readoutRows, value);
  impl_->lastStep = step;
  if (++impl_->readoutCount >= ReadoutsHeld) Flush(step);
}

void RunFileWriter::AddFrame(long long step, const TaonSystem& sys) {
  Impl& m = *impl_;
  m.frameSteps.push_back(step);
  for (int k = 1; k <= Taons; ++k) {
    PutExtended(m.positionValues, sys.TaonX[k]);
    PutExtended(m.positionValues, sys.TaonY[k]);
    PutExtended(m.positionValues, sys.TaonZ[k]);
    PutExtended(m.velocityValues, sys.TaonV[k]);
    PutExtended(m.velocityValues, sys.TaonU[k]);
    PutExtended(m.velocityValues, sys.TaonW[k]);
    m.presentFlags.push_back(sys.TaonPresent[k]);
  }
  m.lastStep = step;
  if (m.frameSteps.size() >= FramesHeld) Flush(step);
}

void RunFileWriter::AddSnapshot(long long step, const TaonFileRecord& record) {
  PutRaw(impl_->snapshotRows, static_cast<std::int64_t>(step));
  impl_->snapshotRows.insert(impl_->snapshotRows.end(), record.bytes.begin(), record.bytes.end());
  ++impl_->snapshotCount;
  Flush(step);
}

void RunFileWriter::Flush(long long step) {
  Impl& m = *impl_;
  if (m.closed) return;
  m.lastStep = step;
  const hsize_t frames = m.frameSteps.size();
  m.readout.Append(m.readoutType.get(), m.readoutRows.data(), m.readoutCount, path_);
  m.frameStep.Append(H5T_NATIVE_INT64, m.frameSteps.data(), frames, path_);
  m.positions.Append(H5T_NATIVE_LDOUBLE, m.positionValues.data(), frames, path_);
  m.velocities.Append(H5T_NATIVE_LDOUBLE, m.velocityValues.data(), frames, path_);
  m.present.Append(H5T_NATIVE_UINT8, m.presentFlags.data(), frames, path_);
  m.snapshots.Append(m.snapshotType.get(), m.snapshotRows.data(), m.snapshotCount, path_);
  m.readoutRows.clear();
  m.readoutCount = 0;
  m.frameSteps.clear();
  m.positionValues.clear();
  m.velocityValues.clear();
  m.presentFlags.clear();
  m.snapshotRows.clear();
  m.snapshotCount = 0;
  const hid_t f = m.file.get();
  SetInt(f, "steps_done", step - m.firstStep, path_);
  SetInt(f, "step", step, path_);
  if (H5Fflush(f, H5F_SCOPE_LOCAL) < 0) Fail("Cannot write", path_);
}

void RunFileWriter::Finish(const RunFileEnd& end) {
  Impl& m = *impl_;
  if (m.closed) return;
  const hid_t f = m.file.get();
  SetString(f, "state", end.state, path_);
  SetInt(f, "exit", end.exit, path_);
  SetString(f, "fault", end.fault, path_);
  SetInt(f, "fault_step", end.faultStep, path_);
  SetExtended(f, "readout", end.readout, path_);
  SetString(f, "output", end.output, path_);
  Flush(m.firstStep + end.stepsDone);
  m.closed = true;
  m.readout.id = Id();
  m.frameStep.id = Id();
  m.positions.id = Id();
  m.velocities.id = Id();
  m.present.id = Id();
  m.snapshots.id = Id();
  m.file = Id();
}

// ---- reading ----

RunFileReader::RunFileReader(const std::string& path) : path_(path), file_(-1) {
  file_ = OpenForReading(path);
}

RunFileReader::~RunFileReader() {
  if (file_ >= 0) H5Fclose(file_);
}

std::vector<std::pair<long long, TaonFileRecord>> RunFileReader::Snapshots() const {
  Id type = SnapshotType();
  const auto bytes =
      ReadAll<unsigned char>(file_, "snapshots", type.get(), 8 + TaonRecordSize, path_);
  std::vector<std::pair<long long, TaonFileRecord>> out(bytes.size() / (8 + TaonRecordSize));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char* row = bytes.data() + i * (8 + TaonRecordSize);
    std::int64_t step = 0;
    std::memcpy(&step, row, 8);
    out[i].first = step;
    std::memcpy(out[i].second.bytes.data(), row + 8, TaonRecordSize);
  }
  return out;
}

std::vector<long long> RunFileReader::SnapshotSteps() const {
  std::vector<long long> steps;
  for (const auto& s : Snapshots()) steps.push_back(s.first);
  return steps;
}

bool RunFileReader::Snapshot(long long step, TaonFileRecord& record) const {
  for (const auto& s : Snapshots())
    if (s.first == step) {
      record = s.second;
      return true;
    }
  return false;
}

TaonFileRecord RunFileReader::SnapshotAt(long long step) const {
  TaonFileRecord record;
  if (Snapshot(step, record)) return record;
  std::string steps;
  for (long long s : SnapshotSteps()) steps += (steps.empty() ? "steps " : ", ") + std::to_string(s);
  throw FileError("\"" + path_ + "\" holds no snapshot of step " + std::to_string(step) + " (" +
                  (steps.empty() ? "none" : steps) + ")");
}

std::vector<ReadoutSample> RunFileReader::Readout() const {
  Id d = OpenDataset(file_, "readout", path_);
  Id fileType(H5Dget_type(d.get()), H5Tclose);
  char* name = H5Tget_member_name(fileType.get(), 2);
  if (!name) Fail("Cannot read", path_);
  Id type = ReadoutType(name);
  H5free_memory(name);
  const std::size_t rowSize = 8 + 2 * LdSize;
  std::vector<unsigned char> bytes(Rows(d.get()) * rowSize);
  if (!bytes.empty() &&
      H5Dread(d.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data()) < 0)
    Fail("Cannot read", path_);
  std::vector<ReadoutSample> rows(bytes.size() / rowSize);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const unsigned char* p = bytes.data() + i * rowSize;
    std::int64_t step = 0;
    std::memcpy(&step, p, 8);
    rows[i].step = step;
    std::memcpy(&rows[i].time, p + 8, LdSize);
    std::memcpy(&rows[i].value, p + 8 + LdSize, LdSize);
  }
  return rows;
}

std::vector<long long> RunFileReader::FrameSteps() const {
  const auto v = ReadAll<std::int64_t>(file_, "frame_step", H5T_NATIVE_INT64, 1, path_);
  return {v.begin(), v.end()};
}

std::vector<Extended> RunFileReader::Positions() const {
  return ReadAll<Extended>(file_, "positions", H5T_NATIVE_LDOUBLE, Taons * 3, path_);
}

std::vector<Extended> RunFileReader::Velocities() const {
  return ReadAll<Extended>(file_, "velocities", H5T_NATIVE_LDOUBLE, Taons * 3, path_);
}

std::vector<std::uint8_t> RunFileReader::Present() const {
  return ReadAll<std::uint8_t>(file_, "present", H5T_NATIVE_UINT8, Taons, path_);
}

bool RunFileReader::HasAttribute(const std::string& name) const {
  return H5Aexists(file_, name.c_str()) > 0;
}

std::string RunFileReader::StringAttribute(const std::string& name) const {
  return h5::StringAttribute(file_, name, path_);
}

long long RunFileReader::IntAttribute(const std::string& name) const {
  return h5::IntAttribute(file_, name, path_);
}

Extended RunFileReader::ExtendedAttribute(const std::string& name) const {
  Id a(H5Aopen(file_, name.c_str(), H5P_DEFAULT), H5Aclose);
  Extended v = 0;
  if (!a.ok() || H5Aread(a.get(), H5T_NATIVE_LDOUBLE, &v) < 0) Fail("Cannot read", path_);
  return v;
}

hid_t h5::OpenForReading(const std::string& path) {
  Quiet();
  std::string error;
  const int fd = OpenFileForReading(path, error);  // a missing file named in the system's words
  if (fd < 0) throw FileError(error);
  ::close(fd);
  if (!IsRunFile(path)) throw FileError("Cannot read \"" + path + "\": not an HDF5 file");
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (file < 0) Fail("Cannot open", path);
  return file;
}

bool IsRunFile(const std::string& path) {
  static const char signature[8] = {'\x89', 'H', 'D', 'F', '\r', '\n', '\x1a', '\n'};
  std::string error;
  const int fd = OpenFileForReading(path, error);  // never waits on a FIFO
  if (fd < 0) return false;
  char head[8] = {};
  const bool run = ::pread(fd, head, 8, 0) == 8 && std::memcmp(head, signature, 8) == 0;
  ::close(fd);
  return run;
}

}  // namespace pond
