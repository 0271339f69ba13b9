#include "h5/run_file.h"

#include <hdf5.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "storage/atomic_file.h"

namespace pond {

namespace {

constexpr int Taons = MaxTaons;
constexpr std::size_t LdSize = 16;  // an Extended in memory and in the file: 10 bytes + 6 zero
constexpr hsize_t FrameChunk = 64;
constexpr std::size_t FramesHeld = 256;  // more than this and the writer flushes
constexpr std::size_t ReadoutsHeld = 16384;
constexpr int DeflateLevel = 1;

static_assert(sizeof(Extended) == LdSize);

// HDF5's own report of a failure: its innermost description.
herr_t FirstMessage(unsigned n, const H5E_error2_t* e, void* data) {
  if (n == 0 && e->desc) *static_cast<std::string*>(data) = e->desc;
  return 0;
}

[[noreturn]] void Fail(const char* what, const std::string& path) {
  std::string detail;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, FirstMessage, &detail);
  H5Eclear2(H5E_DEFAULT);
  throw FileError(std::string(what) + " \"" + path + "\": " +
                  (detail.empty() ? "HDF5 failure" : detail));
}

// HDF5 prints its error stack by default; we report failures ourselves.
void Quiet() {
  static const bool once = [] {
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

void PutExtended(std::vector<unsigned char>& out, Extended v) {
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

// The packed readout row: step, time, value (named after the readout kind).
Id ReadoutType(const std::string& valueName) {
  Id t(H5Tcreate(H5T_COMPOUND, 8 + 2 * LdSize), H5Tclose);
  H5Tinsert(t.get(), "step", 0, H5T_NATIVE_INT64);
  H5Tinsert(t.get(), "time", 8, H5T_NATIVE_LDOUBLE);
  H5Tinsert(t.get(), valueName.c_str(), 8 + LdSize, H5T_NATIVE_LDOUBLE);
  return t;
}

Id SnapshotType() {
  const hsize_t n = TaonRecordSize;
  Id bytes(H5Tarray_create2(H5T_NATIVE_UINT8, 1, &n), H5Tclose);
  Id t(H5Tcreate(H5T_COMPOUND, 8 + TaonRecordSize), H5Tclose);
  H5Tinsert(t.get(), "step", 0, H5T_NATIVE_INT64);
  H5Tinsert(t.get(), "record", 8, bytes.get());
  return t;
}

void SetInt(hid_t obj, const char* name, long long v, const std::string& path) {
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

void SetExtended(hid_t obj, const char* name, Extended v, const std::string& path) {
  std::vector<unsigned char> bytes;
  PutExtended(bytes, v);
  if (H5Aexists(obj, name) > 0) H5Adelete(obj, name);
  Id space(H5Screate(H5S_SCALAR), H5Sclose);
  Id a(H5Acreate2(obj, name, H5T_NATIVE_LDOUBLE, space.get(), H5P_DEFAULT, H5P_DEFAULT),
       H5Aclose);
  if (!a.ok() || H5Awrite(a.get(), H5T_NATIVE_LDOUBLE, bytes.data()) < 0)
    Fail("Cannot write", path);
}

Id StringType() {
  Id t(H5Tcopy(H5T_C_S1), H5Tclose);
  H5Tset_size(t.get(), H5T_VARIABLE);
  H5Tset_cset(t.get(), H5T_CSET_UTF8);
  return t;
}

void SetString(hid_t obj, const char* name, const std::string& v, const std::string& path) {
  if (H5Aexists(obj, name) > 0) H5Adelete(obj, name);
  Id type = StringType();
  Id space(H5Screate(H5S_SCALAR), H5Sclose);
  Id a(H5Acreate2(obj, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  const char* text = v.c_str();
  if (!a.ok() || H5Awrite(a.get(), type.get(), &text) < 0) Fail("Cannot write", path);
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
  long long lastStep = 0;
  bool closed = false;
};

RunFileWriter::RunFileWriter(const std::string& path, const RunFileSettings& s)
    : path_(path), impl_(new Impl) {
  Quiet();
  try {
    CheckWritable(path);  // the system's own words for a missing folder or a read-only file
    // The default (oldest) file format on purpose: later ones mark the file as being written
    // and then refuse to open it after a kill until a tool clears the mark.
    impl_->file = Id(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
    if (!impl_->file.ok()) Fail("Cannot create", path);
    const hid_t f = impl_->file.get();
    impl_->lastStep = s.firstStep;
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
  long long first = 0;
  {
    Id a(H5Aopen(f, "first_step", H5P_DEFAULT), H5Aclose);
    std::int64_t v = 0;
    if (!a.ok() || H5Aread(a.get(), H5T_NATIVE_INT64, &v) < 0) Fail("Cannot write", path_);
    first = v;
  }
  SetInt(f, "steps_done", step - first, path_);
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
  long long first = 0;
  {
    Id a(H5Aopen(f, "first_step", H5P_DEFAULT), H5Aclose);
    std::int64_t v = 0;
    if (a.ok()) H5Aread(a.get(), H5T_NATIVE_INT64, &v);
    first = v;
  }
  Flush(first + end.stepsDone);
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

namespace {

Id OpenDataset(hid_t file, const char* name, const std::string& path) {
  Id d(H5Dopen2(file, name, H5P_DEFAULT), H5Dclose);
  if (!d.ok()) Fail("Cannot read", path);
  return d;
}

hsize_t Rows(hid_t dataset) {
  Id space(H5Dget_space(dataset), H5Sclose);
  hsize_t dims[4] = {0, 0, 0, 0};
  H5Sget_simple_extent_dims(space.get(), dims, nullptr);
  return dims[0];
}

template <typename T>
std::vector<T> ReadAll(hid_t file, const char* name, hid_t type, std::size_t perRow,
                       const std::string& path) {
  Id d = OpenDataset(file, name, path);
  std::vector<T> out(Rows(d.get()) * perRow);
  if (!out.empty() && H5Dread(d.get(), type, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()) < 0)
    Fail("Cannot read", path);
  return out;
}

}  // namespace

RunFileReader::RunFileReader(const std::string& path) : path_(path), file_(-1) {
  Quiet();
  std::string error;
  const int fd = OpenFileForReading(path, error);
  if (fd < 0) throw FileError(error);
  ::close(fd);
  if (!IsRunFile(path)) throw FileError("Cannot read \"" + path + "\": not an HDF5 file");
  file_ = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (file_ < 0) Fail("Cannot open", path);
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
  Id a(H5Aopen(file_, name.c_str(), H5P_DEFAULT), H5Aclose);
  if (!a.ok()) Fail("Cannot read", path_);
  Id type = StringType();
  char* text = nullptr;
  if (H5Aread(a.get(), type.get(), &text) < 0) Fail("Cannot read", path_);
  std::string out = text ? text : "";
  H5free_memory(text);
  return out;
}

long long RunFileReader::IntAttribute(const std::string& name) const {
  Id a(H5Aopen(file_, name.c_str(), H5P_DEFAULT), H5Aclose);
  std::int64_t v = 0;
  if (!a.ok() || H5Aread(a.get(), H5T_NATIVE_INT64, &v) < 0) Fail("Cannot read", path_);
  return v;
}

Extended RunFileReader::ExtendedAttribute(const std::string& name) const {
  Id a(H5Aopen(file_, name.c_str(), H5P_DEFAULT), H5Aclose);
  Extended v = 0;
  if (!a.ok() || H5Aread(a.get(), H5T_NATIVE_LDOUBLE, &v) < 0) Fail("Cannot read", path_);
  return v;
}

bool IsRunFile(const std::string& path) {
  static const char signature[8] = {'\x89', 'H', 'D', 'F', '\r', '\n', '\x1a', '\n'};
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  return in.read(head, 8) && std::memcmp(head, signature, 8) == 0;
}

}  // namespace pond
