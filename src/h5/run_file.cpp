/*
 * Keeps one simulation run in an HDF5 file and reads it back. The writer collects readout rows,
 * frames and snapshots as bytes in memory and moves them into the file's tables in Flush, which
 * then records the step reached. The reader does its HDF5 work in a child process: RunFacts checks
 * the file and decides how many rows count, PartBytes copies rows out, and the parent unpacks
 * plain bytes. Both sides share the packed row layouts and the order of the hashed texts, so a
 * change to either has to be made on both. After Finish the writer's file is closed and further
 * flushes do nothing.
 */
#include "h5/run_file.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <cerrno>
#include <cstring>

#include "h5/checked.h"
#include "h5/child_read.h"
#include "h5/hdf5_parts.h"
#include "model/provenance.h"
#include "storage/atomic_file.h"

namespace pond {

namespace {

using namespace h5;

constexpr int Taons = MaxTaons;
constexpr hsize_t FrameChunk = 64;
// A frame is 2 x 2304 bytes of positions and velocities, 48 flags and an 8-byte step, so 256 of
// them come to about 1.2 MB. The flush comes with the 256th frame.
constexpr std::size_t FramesHeld = 256;  // more than this and the writer flushes
// 16384 rows of 40 bytes, 640 KiB.
constexpr std::size_t ReadoutsHeld = 16384;

// The packed readout row: step, time, value (named after the readout kind).
Id ReadoutType(const std::string& valueName) {
  // With 16-byte long doubles a row is 40 bytes: step at 0, time at 8, value at 24, without
  // padding. AddReadout packs its bytes in this order and RunFileReader::Readout takes them apart
  // at the same offsets.
  Id t(H5Tcreate(H5T_COMPOUND, 8 + 2 * LdSize), H5Tclose);
  H5Tinsert(t.get(), "step", 0, H5T_NATIVE_INT64);
  H5Tinsert(t.get(), "time", 8, H5T_NATIVE_LDOUBLE);
  H5Tinsert(t.get(), valueName.c_str(), 8 + LdSize, H5T_NATIVE_LDOUBLE);
  return t;
}

// The step, then the record's bytes from offset 8. H5Tinsert copies the member's type, so `bytes`
// may be closed when this returns.
Id SnapshotType() {
  Id bytes = RecordType();
  Id t(H5Tcreate(H5T_COMPOUND, 8 + TaonRecordSize), H5Tclose);
  H5Tinsert(t.get(), "step", 0, H5T_NATIVE_INT64);
  H5Tinsert(t.get(), "record", 8, bytes.get());
  return t;
}

}  // namespace

// The run's texts under the checksum in `texts_hash`, in this order.
constexpr const char* HashedTexts[] = {"program", "input", "law", "readout_kind", "state", "fault", "output"};
// Then these, where the file has them (older files do not): the version that wrote it and the
// processor that stepped the run.
constexpr const char* ProvenanceTexts[] = {"version", "processor"};

// The open file and what waits for the next flush. `file` is declared first and so destroyed last,
// after the tables and types below it.
struct RunFileWriter::Impl {
  Id file;
  std::map<std::string, std::string> texts;

  // A text attribute, and the checksum of all of them made again.
  void Text(const char* name, const std::string& value, const std::string& path) {
    // The checksum is remade with each text, so that whatever flush comes next stores texts and
    // checksum that agree. A hashed text not set yet counts as empty; by the end of the
    // constructor all of them are set.
    SetString(file.get(), name, value, path);
    texts[name] = value;
    ValueHash h;
    for (const char* n : HashedTexts) h.Add(texts[n]);
    // Asked with count because texts[n] would create an entry: the reader hashes these two only
    // when the file has the attribute, and the writer has to do the same.
    for (const char* n : ProvenanceTexts)
      if (texts.count(n)) h.Add(texts[n]);
    SetInt(file.get(), "texts_hash", h.Value(), path);
  }
  // The readout type needs the run's readout kind for its last column, so the constructor fills it
  // in; the snapshot type is the same for all runs.
  Id readoutType = Id(), snapshotType = SnapshotType();
  Table readout, frameStep, positions, velocities, present, snapshots;
  // Held until the next flush.
  std::vector<unsigned char> readoutRows, positionValues, velocityValues, snapshotRows;
  std::vector<std::int64_t> frameSteps;
  std::vector<std::uint8_t> presentFlags;
  // The byte buffers don't tell how many rows they hold, so these are counted apart; frames are
  // counted by frameSteps.
  std::size_t readoutCount = 0, snapshotCount = 0;
  // steps_done is counted from firstStep. lastStep is the step the destructor's flush records; it
  // starts at firstStep, so a run that added nothing shows no progress.
  long long firstStep = 0, lastStep = 0;
  // Set by Finish; from then on Flush, Finish and the destructor leave the file alone.
  bool closed = false;
};

// Creates the six empty tables and all attributes but `readout`, which Finish adds. The settings
// are written here once and not touched again.
RunFileWriter::RunFileWriter(const std::string& path, const RunFileSettings& s)
    : path_(path), impl_((Quiet(), std::make_unique<Impl>())) {  // quiet before its types are made
  CheckWritable(path);  // the system's own words for a missing folder or a read-only file
  // Space once freed is never used again: a flush rewrites the partly filled chunks
  // elsewhere, and the old copies, which the file's last flush still points to, must stay
  // as they are until the new index is written. (With the library's default, a run killed
  // in a flush often left chunks that no longer decompress.)
  Id creation = WriteCreation(path);
  // Without the library's lock, so that h5ls or h5py can look at a running run (they see the
  // last flush).
  Id access = WriteAccess(path);
  impl_->file =
      Id(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, creation.get(), access.get()), H5Fclose);
  // Has to come before the tables and attributes, which are all made through this handle.
  if (!impl_->file.ok()) Fail("Cannot create", path);
  const hid_t f = impl_->file.get();
  impl_->firstStep = impl_->lastStep = s.firstStep;
  // The value column carries the name of the readout kind, and the reader looks for it under that
  // name.
  impl_->readoutType = ReadoutType(s.readoutKind);
  impl_->readout.Create(f, "readout", impl_->readoutType.get(), {}, 1024, path);
  impl_->frameStep.Create(f, "frame_step", H5T_NATIVE_INT64, {}, 1024, path);
  impl_->positions.Create(f, "positions", H5T_NATIVE_LDOUBLE, {Taons, 3}, FrameChunk, path);
  impl_->velocities.Create(f, "velocities", H5T_NATIVE_LDOUBLE, {Taons, 3}, FrameChunk, path);
  impl_->present.Create(f, "present", H5T_NATIVE_UINT8, {Taons}, FrameChunk, path);
  impl_->snapshots.Create(f, "snapshots", impl_->snapshotType.get(), {}, 8, path);

  SetInt(f, "format", 1, path);
  impl_->Text("program", s.program, path);
  impl_->Text("version", BuildVersion(), path);
  impl_->Text("processor", ProcessorModel(), path);
  impl_->Text("input", s.input, path);
  impl_->Text("law", s.law, path);
  SetInt(f, "cool", s.cool ? 1 : 0, path);
  SetInt(f, "blockade", s.blockade ? 1 : 0, path);
  SetExtended(f, "dt", s.dt, path);
  impl_->Text("readout_kind", s.readoutKind, path);
  SetInt(f, "first_step", s.firstStep, path);
  SetInt(f, "steps_asked", s.stepsAsked, path);
  SetInt(f, "every", s.every, path);
  SetInt(f, "snapshot_every", s.snapshotEvery, path);
  // This state and the exit of -1 stay until Finish replaces them, so a file that still has them
  // belongs to a run that is going on or was cut short.
  impl_->Text("state", "running", path);
  SetInt(f, "exit", -1, path);
  SetInt(f, "steps_done", 0, path);
  SetInt(f, "step", s.firstStep, path);
  impl_->Text("fault", "", path);
  SetInt(f, "fault_step", -1, path);
  impl_->Text("output", "", path);
  // From here on the file can be opened with its settings and empty tables, even if the run is
  // killed before its first rows are flushed.
  if (H5Fflush(f, H5F_SCOPE_LOCAL) < 0) Fail("Cannot write", path);
}

// Without Finish the held rows are still written, but the state stays as it was. A FileError is
// dropped here because an exception leaving a destructor would end the program.
RunFileWriter::~RunFileWriter() {
  if (!impl_->closed) {
    try {
      Flush(impl_->lastStep);
    } catch (const FileError&) {
    }
  }
}

// Packs the row in the layout of ReadoutType. The 16384th held row sets off a flush, which takes
// the held frames along.
void RunFileWriter::AddReadout(long long step, Extended time, Extended value) {
  PutRaw(impl_->readoutRows, static_cast<std::int64_t>(step));
  PutExtended(impl_->readoutRows, time);
  PutExtended(impl_->readoutRows, value);
  impl_->lastStep = step;
  if (++impl_->readoutCount >= ReadoutsHeld) Flush(step);
}

// Writes all 48 taons, absent ones too, so that frames have one fixed size; the present flags tell
// which of them count. The system's arrays start at 1 and the file's at 0: taon k lands in slot k
// - 1.
void RunFileWriter::AddFrame(long long step, const TaonSystem& sys) {
  Impl& m = *impl_;
  m.frameSteps.push_back(step);
  for (int k = 1; k <= Taons; ++k) {
    PutExtended(m.positionValues, sys.TaonX[k]);
    PutExtended(m.positionValues, sys.TaonY[k]);
    PutExtended(m.positionValues, sys.TaonZ[k]);
    // The order is v, u, w, not u, v, w; whoever reads the velocities relies on it.
    PutExtended(m.velocityValues, sys.TaonV[k]);
    PutExtended(m.velocityValues, sys.TaonU[k]);
    PutExtended(m.velocityValues, sys.TaonW[k]);
    m.presentFlags.push_back(sys.TaonPresent[k]);
  }
  m.lastStep = step;
  if (m.frameSteps.size() >= FramesHeld) Flush(step);
}

// Flushes at once whatever the buffers hold, so a state to restart from is not lost to a later
// kill, and the rows and frames held before it go into the file with it.
void RunFileWriter::AddSnapshot(long long step, const TaonFileRecord& record) {
  PutRaw(impl_->snapshotRows, static_cast<std::int64_t>(step));
  impl_->snapshotRows.insert(impl_->snapshotRows.end(), record.bytes.begin(), record.bytes.end());
  ++impl_->snapshotCount;
  Flush(step);
}

// Rows are appended first, then the step is recorded, then the library flushes. The reader drops
// rows whose step is past the recorded one, so `step` must not be less than that of any row held.
void RunFileWriter::Flush(long long step) {
  Impl& m = *impl_;
  if (m.closed) return;
  m.lastStep = step;
  // One count for four tables: frame i of each belongs to frame_step[i], so they have to grow
  // together.
  const hsize_t frames = m.frameSteps.size();
  m.readout.Append(m.readoutType.get(), m.readoutRows.data(), m.readoutCount, path_);
  m.frameStep.Append(H5T_NATIVE_INT64, m.frameSteps.data(), frames, path_);
  m.positions.Append(H5T_NATIVE_LDOUBLE, m.positionValues.data(), frames, path_);
  m.velocities.Append(H5T_NATIVE_LDOUBLE, m.velocityValues.data(), frames, path_);
  m.present.Append(H5T_NATIVE_UINT8, m.presentFlags.data(), frames, path_);
  m.snapshots.Append(m.snapshotType.get(), m.snapshotRows.data(), m.snapshotCount, path_);
  m.readoutRows.clear();
  // Reset together with its buffer, since Append goes by the count and not by the buffer's size.
  m.readoutCount = 0;
  m.frameSteps.clear();
  m.positionValues.clear();
  m.velocityValues.clear();
  m.presentFlags.clear();
  m.snapshotRows.clear();
  m.snapshotCount = 0;
  const hid_t f = m.file.get();
  // Relative here, absolute in `step`: a run started at step 100 and now at 140 stores 40 and 140.
  SetInt(f, "steps_done", step - m.firstStep, path_);
  SetInt(f, "step", step, path_);
  if (H5Fflush(f, H5F_SCOPE_LOCAL) < 0) Fail("Cannot write", path_);
}

// Sets the ending before its one flush, so that the last rows and the ending go out together. A
// second call does nothing.
void RunFileWriter::Finish(const RunFileEnd& end) {
  Impl& m = *impl_;
  if (m.closed) return;
  const hid_t f = m.file.get();
  m.Text("state", end.state, path_);
  SetInt(f, "exit", end.exit, path_);
  m.Text("fault", end.fault, path_);
  SetInt(f, "fault_step", end.faultStep, path_);
  // This attribute exists only in files that got this far, which is why the reader does not list
  // it among the required ones.
  SetExtended(f, "readout", end.readout, path_);
  m.Text("output", end.output, path_);
  // Flush takes an absolute step: first step 100 with 40 steps done gives 140, and Flush stores
  // the 40 again as steps_done.
  Flush(m.firstStep + end.stepsDone);
  m.closed = true;
  // The tables are closed before the file, because HDF5 by default keeps a file open while an
  // object in it is. The two row types are not objects of the file and can stay.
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

// The attributes every run file has, and their kinds.
struct Required {
  const char* name;
  Kind kind;
};
// Checked for presence and kind before any is read by name. The checksum, version and processor
// are left out because older files lack them. A new entry here makes the reader refuse files
// written without it.
constexpr Required RequiredAttributes[] = {
    {"program", Kind::Text},     {"input", Kind::Text},        {"law", Kind::Text},
    {"cool", Kind::Int64},       {"blockade", Kind::Int64},    {"dt", Kind::LongDouble},
    {"readout_kind", Kind::Text}, {"first_step", Kind::Int64}, {"steps_asked", Kind::Int64},
    {"every", Kind::Int64},      {"snapshot_every", Kind::Int64}, {"state", Kind::Text},
    {"exit", Kind::Int64},       {"steps_done", Kind::Int64},  {"step", Kind::Int64},
    {"fault", Kind::Text},       {"fault_step", Kind::Int64},  {"output", Kind::Text}};

constexpr std::size_t ReadoutRowBytes = 8 + 2 * LdSize;
constexpr std::size_t SnapshotRowBytes = 8 + TaonRecordSize;
// 48 x 3 x 16 = 2304 bytes, for positions and velocities alike.
constexpr std::size_t FrameBytes = Taons * 3 * LdSize;
// Rows per read while the step columns are scanned: 32 KiB of steps at a time, however long the
// table.
constexpr hsize_t Block = 4096;

// Only gathers names, which are read after the iteration ends. Returning 0 tells H5Aiterate2 to go
// on.
herr_t CollectName(hid_t, const char* name, const H5A_info_t*, void* data) {
  static_cast<std::vector<std::string>*>(data)->push_back(name);
  return 0;
}

// What a run file holds up to its last completed flush, checked.
struct RunFacts {
  // Declared first, so the file is open before the tables are and is closed after them.
  CheckedFile f;
  std::vector<std::pair<std::string, RunFileAttribute>> attributes;
  std::string valueName;
  CheckedTable readout, frameStep, positions, velocities, present, snapshots;
  // Rows that count, which may be fewer than the tables hold; PartBytes goes by these and not by
  // the tables' own sizes.
  hsize_t readoutRows = 0, frames = 0;
  // One per snapshot row that counts, so its size is also their number.
  std::vector<long long> snapshotSteps;

  // `whole`: the file is being opened, and is checked once through (see CheckHeaps).
  explicit RunFacts(const std::string& path, bool whole = false) : f(path) {
    if (whole) f.CheckHeaps();
    f.CheckFormat();
    std::vector<std::string> names;
    hsize_t at = 0;
    if (H5Aiterate2(f.get(), H5_INDEX_NAME, H5_ITER_NATIVE, &at, CollectName, &names) < 0)
      Damaged(path);
    // The kinds are settled here so that the reads by name further down meet the type they expect.
    for (const Required& r : RequiredAttributes)
      if (!HasAttribute(f.get(), r.name) || AttributeKind(f, r.name) != r.kind)
        Refuse(path, std::string("the attribute '") + r.name + "' is missing or of the wrong type");
    for (const std::string& name : names) {
      RunFileAttribute a;
      // What is neither a whole number nor a text is read as an extended number.
      switch (AttributeKind(f, name.c_str())) {
        case Kind::Int64: a.kind = RunFileAttribute::Int; a.integer = CheckedInt(f, name.c_str()); break;
        case Kind::Text: a.kind = RunFileAttribute::Text; a.text = CheckedText(f, name.c_str()); break;
        default: a.kind = RunFileAttribute::Number; a.number = CheckedExtended(f, name.c_str()); break;
      }
      attributes.emplace_back(name, std::move(a));
    }
    if (HasAttribute(f.get(), "texts_hash")) {  // older files have none
      // Must add the texts in the writer's order, the optional two last, or sound files would be
      // refused.
      ValueHash h;
      for (const char* n : HashedTexts) h.Add(CheckedText(f, n));
      for (const char* n : ProvenanceTexts)
        if (HasAttribute(f.get(), n)) h.Add(CheckedText(f, n));
      if (CheckedInt(f, "texts_hash") != h.Value())
        Refuse(path, "its texts do not match their checksum (the file is damaged)");
    }
    const long long first = CheckedInt(f, "first_step"), step = CheckedInt(f, "step");
    // A step equal to the first one is fine: the run has made no progress yet.
    if (step < first) Refuse(path, "its step " + std::to_string(step) + " is before its first step");
    valueName = CheckedText(f, "readout_kind");
    // The kind names a column of the readout table, so it is checked before the table is opened.
    // The writer stores whatever kind it is given: a new one has to be added here or its files are
    // refused.
    if (valueName != "cm_distance" && valueName != "cm_speed")
      Refuse(path, "the readout kind '" + valueName + "' is none this program writes");

    readout = OpenCompoundTable(f, "readout", {{"step", Kind::Int64}, {"time", Kind::LongDouble},
                                               {valueName, Kind::LongDouble}}, ReadoutRowBytes);
    frameStep = OpenTable(f, "frame_step", Kind::Int64, {}, 8);
    positions = OpenTable(f, "positions", Kind::LongDouble, {Taons, 3}, FrameBytes);
    velocities = OpenTable(f, "velocities", Kind::LongDouble, {Taons, 3}, FrameBytes);
    present = OpenTable(f, "present", Kind::UInt8, {Taons}, Taons);
    snapshots = OpenCompoundTable(f, "snapshots", {{"step", Kind::Int64}, {"record", Kind::Record}},
                                  SnapshotRowBytes);

    // Rows count while their steps grow and lie within the last flush: a kill inside a flush
    // may leave rows past it.
    Id stepOnly(H5Tcreate(H5T_COMPOUND, 8), H5Tclose);
    // HDF5 matches compound fields by name, so reading with this type fetches the 8-byte step of
    // each row and leaves out the times, values and records.
    H5Tinsert(stepOnly.get(), "step", 0, H5T_NATIVE_INT64);
    // Returns how many rows from the start of the table count, stopping at the first bad one even
    // if later rows would fit. With first step 0 and recorded step 40, the steps 0, 20, 40, 60
    // give 3, and 0, 20, 20, 40 give 2.
    const auto steps = [&](const CheckedTable& t, hid_t type, const char* name,
                           std::vector<long long>* keep) {
      hsize_t n = 0;
      // One below the first step, so that a row at the first step itself passes the test for
      // growth.
      long long last = first - 1;
      for (hsize_t from = 0; from < t.rows; from += Block) {
        // The last block is shorter: 5000 rows are read as 4096 and 904.
        const hsize_t count = std::min(Block, t.rows - from);
        CheckChunks(f, t, name, from + count);
        const auto bytes = ReadBytes(f, t, type, 8, from, count);
        for (hsize_t i = 0; i < count; ++i, ++n) {
          std::int64_t s = 0;
          std::memcpy(&s, bytes.data() + i * 8, 8);
          if (s <= last || s > step) return n;
          last = s;
          if (keep) keep->push_back(s);
        }
      }
      return n;
    };
    readoutRows = steps(readout, stepOnly.get(), "readout", nullptr);
    frames = steps(frameStep, H5T_NATIVE_INT64, "frame_step", nullptr);
    // The returned count is not needed, as the steps kept give it.
    steps(snapshots, stepOnly.get(), "snapshots", &snapshotSteps);
    for (auto [t, name] : {std::pair{&positions, "positions"}, {&velocities, "velocities"},
                           {&present, "present"}}) {
      // More rows than frame_step are allowed, as only the first `frames` are read; fewer would
      // leave a step without its data.
      if (t->rows < frames)
        Refuse(path, std::string("the table '") + name + "' holds fewer frames than 'frame_step'");
      CheckChunks(f, *t, name, frames);
    }
  }
};

// Puts all four fields whatever the kind. The bytes carry no field names, so RunFileReader's
// constructor has to take them in this same order.
void PackAttribute(Packer& p, const std::string& name, const RunFileAttribute& a) {
  p.Put(name);
  p.Put(static_cast<std::uint8_t>(a.kind));
  p.Put(static_cast<std::int64_t>(a.integer));
  p.Put(a.text);
  p.Put(a.number);
}

// The rows of a table up to the last flush, as the bytes its reader unpacks: all of them, or
// `count` rows from `first` every `stride`, those within the table.
std::string PartBytes(const RunFacts& r, RunFilePart part, hsize_t first = 0, long long count = -1,
                      hsize_t stride = 1) {
  const auto rows = [&](const CheckedTable& t, hid_t type, std::size_t rowBytes, hsize_t n) {
    const hsize_t from = std::min(first, n);
    // With n = 10, first = 2 and stride = 3 this is (9 - 2) / 3 + 1 = 3: rows 2, 5 and 8. Nothing
    // left is handled apart because n - 1 - from is unsigned and would wrap round.
    const hsize_t within = from == n ? 0 : (n - 1 - from) / stride + 1;
    const hsize_t k = count < 0 ? within : std::min<hsize_t>(static_cast<hsize_t>(count), within);
    const auto bytes = ReadBytes(r.f, t, type, rowBytes, from, k, stride);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  switch (part) {
    case RunFilePart::Readout: {
      // The type in memory has to name the value column as the file does, or HDF5 finds no match
      // for it.
      Id type = ReadoutType(r.valueName);
      return rows(r.readout, type.get(), ReadoutRowBytes, r.readoutRows);
    }
    case RunFilePart::FrameStep: return rows(r.frameStep, H5T_NATIVE_INT64, 8, r.frames);
    case RunFilePart::Positions: return rows(r.positions, H5T_NATIVE_LDOUBLE, FrameBytes, r.frames);
    case RunFilePart::Velocities: return rows(r.velocities, H5T_NATIVE_LDOUBLE, FrameBytes, r.frames);
    case RunFilePart::Present: return rows(r.present, H5T_NATIVE_UINT8, Taons, r.frames);
    case RunFilePart::Snapshots: {
      Id type = SnapshotType();
      const hsize_t n = r.snapshotSteps.size();
      CheckChunks(r.f, r.snapshots, "snapshots", n);
      return rows(r.snapshots, type.get(), SnapshotRowBytes, n);
    }
  }
  return {};
}

// A file whose rows come to no more than this is read whole when opened: one reading process
// instead of one per part (a fresh process opening and checking the file costs more than
// reading a small one).
constexpr std::size_t ReadWholeBytes = 4 << 20;

}  // namespace

// The child checks the file and packs the attributes, the counts, the snapshot steps and a flag,
// followed by the parts when the file is small. The gets below must mirror the puts one by one, in
// order and type.
RunFileReader::RunFileReader(const std::string& path) : path_(path) {
  const std::string got = ReadInChild(path, [&](std::string& out) {
    const RunFacts r(path, true);
    Packer p{out};
    p.Put<std::uint64_t>(r.attributes.size());
    for (const auto& [name, a] : r.attributes) PackAttribute(p, name, a);
    p.Put<std::int64_t>(static_cast<std::int64_t>(r.readoutRows));
    p.Put<std::int64_t>(static_cast<std::int64_t>(r.frames));
    std::vector<std::int64_t> steps(r.snapshotSteps.begin(), r.snapshotSteps.end());
    p.Put(steps);
    // 1000 readout rows (40,000 bytes), 100 frames (465,600) and 2 snapshots of 3920 bytes (7,840)
    // make 513,440, well under the 4 MiB limit.
    const std::size_t whole = r.readoutRows * ReadoutRowBytes + r.frames * (2 * FrameBytes + Taons) +
                              r.snapshotSteps.size() * SnapshotRowBytes;
    p.Put<std::uint8_t>(whole <= ReadWholeBytes);
    if (whole > ReadWholeBytes) return;
    // Each part as it would be read alone: its fault is told when the part is asked for.
    for (int k = 0; k < RunFileParts; ++k) {
      char status = 'K';
      std::string bytes;
      try {
        bytes = PartBytes(r, static_cast<RunFilePart>(k));
      } catch (const FormatError& e) {
        // Kept apart from 'E' so that Part can throw the same type of error again in the parent.
        status = 'F';
        bytes = e.what();
      } catch (const FileError& e) {
        status = 'E';
        bytes = e.what();
      }
      p.Put(status);
      p.Put(bytes);
    }
  });
  Unpacker u{got};
  for (auto n = u.Get<std::uint64_t>(); n > 0; --n) {
    std::string name = u.Text();
    RunFileAttribute a;
    a.kind = static_cast<RunFileAttribute::Kind>(u.Get<std::uint8_t>());
    a.integer = u.Get<std::int64_t>();
    a.text = u.Text();
    a.number = u.Get<Extended>();
    attributes_.emplace_back(std::move(name), std::move(a));
  }
  readoutRows_ = u.Get<std::int64_t>();
  frames_ = u.Get<std::int64_t>();
  for (std::int64_t s : u.Vector<std::int64_t>()) snapshotSteps_.push_back(s);
  // For a large file the flag is 0 and each status stays 0, which sends later requests to a child
  // of their own.
  if (u.Get<std::uint8_t>())
    for (auto& [status, bytes] : parts_) {
      status = u.Get<char>();
      bytes = u.Text();
    }
}

std::string RunFileReader::Part(RunFilePart part) const {
  const auto& [status, bytes] = parts_[static_cast<int>(part)];
  if (status == 'F') throw FormatError(bytes);
  if (status == 'E') throw FileError(bytes);
  if (status == 'K') return bytes;
  // The file is opened and its rows counted anew, so for a run still being written a part may hold
  // more rows than were counted at opening.
  return ReadInChild(path_, [&](std::string& out) { out = PartBytes(RunFacts(path_), part); });
}

RunFileReader::~RunFileReader() = default;

std::vector<std::pair<long long, TaonFileRecord>> RunFileReader::Snapshots() const {
  const std::string got = Part(RunFilePart::Snapshots);
  // A cut row would otherwise vanish in the division below.
  if (got.size() % SnapshotRowBytes != 0) throw FileError("Cannot read \"" + path_ + "\"");
  std::vector<std::pair<long long, TaonFileRecord>> out(got.size() / SnapshotRowBytes);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char* row = got.data() + i * SnapshotRowBytes;
    std::int64_t step = 0;
    std::memcpy(&step, row, 8);
    out[i].first = step;
    std::memcpy(out[i].second.bytes.data(), row + 8, TaonRecordSize);
  }
  return out;
}

std::vector<long long> RunFileReader::SnapshotSteps() const { return snapshotSteps_; }

// The steps known from opening are asked first, so a step the file lacks costs no read. A hit
// reads all the snapshots and picks one. `record` is left as it was when the answer is false.
bool RunFileReader::Snapshot(long long step, TaonFileRecord& record) const {
  if (std::find(snapshotSteps_.begin(), snapshotSteps_.end(), step) == snapshotSteps_.end())
    return false;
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
  // The word "steps " goes before the first number only; a file without snapshots gives "none" in
  // the message.
  for (long long s : SnapshotSteps()) steps += (steps.empty() ? "steps " : ", ") + std::to_string(s);
  throw FileError("\"" + path_ + "\" holds no snapshot of step " + std::to_string(step) + " (" +
                  (steps.empty() ? "none" : steps) + ")");
}

namespace {

template <typename T>
std::vector<T> Values(const std::string& bytes) {
  // Copied rather than cast, since the text's bytes need not be aligned for T. An empty result
  // skips memcpy, as its data pointer may be null.
  std::vector<T> v(bytes.size() / sizeof(T));
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

}  // namespace

// PartRows cuts the bytes of a part by these sizes, so they must equal the row sizes PartBytes
// reads with.
std::size_t RunFileReader::RowBytes(RunFilePart part) {
  switch (part) {
    case RunFilePart::Readout: return ReadoutRowBytes;
    case RunFilePart::FrameStep: return 8;
    case RunFilePart::Positions:
    case RunFilePart::Velocities: return FrameBytes;
    case RunFilePart::Present: return Taons;
    case RunFilePart::Snapshots: return SnapshotRowBytes;
  }
  return 0;
}

std::string RunFileReader::PartRows(RunFilePart part, long long first, long long count, long long step) const {
  const long long n = part == RunFilePart::Readout ? readoutRows_ : frames_;
  // Checked before the division by `step` below.
  if (step < 1) throw std::invalid_argument("the step of rows must be 1 or more");
  first = std::clamp(first, 0LL, n);
  // Cuts the count to the rows there are: of 10 rows, first 2, step 3 and count 100 leave 3. A
  // negative count becomes 0 and gives an empty text.
  count = std::clamp(count, 0LL, first == n ? 0 : (n - 1 - first) / step + 1);
  if (count == 0) return {};
  const std::size_t row = RowBytes(part);
  const auto& [status, whole] = parts_[static_cast<int>(part)];
  if (status == 'K') {  // read with the file
    std::string out;
    out.reserve(static_cast<std::size_t>(count) * row);
    for (long long i = 0; i < count; ++i)
      out.append(whole, static_cast<std::size_t>(first + i * step) * row, row);
    return out;
  }
  // Status is 'F' or 'E' here, so Part throws the kept error and does not return.
  if (status) return Part(part);  // its refusal
  return ReadInChild(path_, [&](std::string& out) {
    out = PartBytes(RunFacts(path_), part, static_cast<hsize_t>(first), count, static_cast<hsize_t>(step));
  });
}

// Takes rows apart at the offsets of ReadoutType: step at 0, time at 8, value at 24.
std::vector<ReadoutSample> RunFileReader::Readout() const {
  const std::string got = Part(RunFilePart::Readout);
  std::vector<ReadoutSample> rows(got.size() / ReadoutRowBytes);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const char* p = got.data() + i * ReadoutRowBytes;
    std::int64_t step = 0;
    std::memcpy(&step, p, 8);
    rows[i].step = step;
    std::memcpy(&rows[i].time, p + 8, LdSize);
    std::memcpy(&rows[i].value, p + 8 + LdSize, LdSize);
  }
  return rows;
}

std::vector<long long> RunFileReader::FrameSteps() const {
  const auto v = Values<std::int64_t>(Part(RunFilePart::FrameStep));
  // Copied element by element because int64_t and long long may be different types.
  return {v.begin(), v.end()};
}

// One flat list: coordinate c of slot t in frame f is at (f x 48 + t) x 3 + c, so z of slot 5 in
// frame 2 is number 305.
std::vector<Extended> RunFileReader::Positions() const { return Values<Extended>(Part(RunFilePart::Positions)); }

std::vector<Extended> RunFileReader::Velocities() const { return Values<Extended>(Part(RunFilePart::Velocities)); }

std::vector<std::uint8_t> RunFileReader::Present() const {
  return Values<std::uint8_t>(Part(RunFilePart::Present));
}

// Answers from what was read at opening; a run still going may have changed its state since. The
// reference lives as long as the reader.
const RunFileAttribute& RunFileReader::Attribute(const std::string& name) const {
  for (const auto& [n, a] : attributes_)
    if (n == name) return a;
  throw FileError("Cannot read \"" + path_ + "\": the attribute '" + name + "' is missing");
}

// Lets a caller ask first for attributes that not all files have, such as `readout` or `version`,
// where the typed getters would throw.
bool RunFileReader::HasAttribute(const std::string& name) const {
  for (const auto& a : attributes_)
    if (a.first == name) return true;
  return false;
}

std::string RunFileReader::StringAttribute(const std::string& name) const {
  const RunFileAttribute& a = Attribute(name);
  // Without this test an attribute of another kind would come back as an empty text, or as 0 from
  // the two number getters below.
  if (a.kind != RunFileAttribute::Text)
    throw FileError("Cannot read \"" + path_ + "\": the attribute '" + name + "' is not a text");
  return a.text;
}

long long RunFileReader::IntAttribute(const std::string& name) const {
  const RunFileAttribute& a = Attribute(name);
  if (a.kind != RunFileAttribute::Int)
    throw FileError("Cannot read \"" + path_ + "\": the attribute '" + name + "' is not a whole number");
  return a.integer;
}

Extended RunFileReader::ExtendedAttribute(const std::string& name) const {
  const RunFileAttribute& a = Attribute(name);
  if (a.kind != RunFileAttribute::Number)
    throw FileError("Cannot read \"" + path_ + "\": the attribute '" + name + "' is not a number");
  return a.number;
}

// Looks at the first 8 bytes without the HDF5 library, so it needs no child process. Any HDF5 file
// that begins with the signature passes; the tables are not looked at. A file that cannot be
// opened gives false and the reason is dropped.
bool IsRunFile(const std::string& path) {
  static const char signature[8] = {'\x89', 'H', 'D', 'F', '\r', '\n', '\x1a', '\n'};
  std::string error;
  const int fd = OpenFileForReading(path, error);  // never waits on a FIFO
  if (fd < 0) return false;
  char head[8] = {};
  // A file shorter than 8 bytes fails on the length, before its bytes are compared.
  const bool run = ::pread(fd, head, 8, 0) == 8 && std::memcmp(head, signature, 8) == 0;
  ::close(fd);
  return run;
}

}  // namespace pond
