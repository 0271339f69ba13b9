#include "h5/results_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "h5/hdf5_parts.h"
#include "storage/atomic_file.h"
#include "text/number_text.h"

namespace pond {

namespace {

using namespace h5;

constexpr std::size_t CasesHeld = 256;        // more than this and the writer writes
constexpr std::size_t ReadoutRowsHeld = 65536;

// A table row as HDF5 reads and writes it: 8-byte fields (texts as pointers), the readout
// aligned for a long double.
struct CaseLayout {
  std::size_t swept = 0;  // the first swept column; each is 8 bytes
  std::size_t exit = 0, stepsDone = 0, fault = 0, readout = 0, output = 0, size = 0;

  explicit CaseLayout(std::size_t sweptCount) {
    swept = 8;
    exit = swept + 8 * sweptCount;
    stepsDone = exit + 8;
    fault = stepsDone + 8;
    readout = (fault + 8 + 15) / 16 * 16;
    output = readout + LdSize;
    size = (output + 8 + 15) / 16 * 16;
  }
};

Id CaseType(const std::vector<std::string>& swept, const CaseLayout& l) {
  Id text = StringType();
  Id t(H5Tcreate(H5T_COMPOUND, l.size), H5Tclose);
  H5Tinsert(t.get(), "case", 0, H5T_NATIVE_INT64);
  for (std::size_t k = 0; k < swept.size(); ++k)
    H5Tinsert(t.get(), swept[k].c_str(), l.swept + 8 * k, text.get());
  H5Tinsert(t.get(), "exit", l.exit, H5T_NATIVE_INT64);
  H5Tinsert(t.get(), "steps_done", l.stepsDone, H5T_NATIVE_INT64);
  H5Tinsert(t.get(), "fault", l.fault, text.get());
  H5Tinsert(t.get(), "readout", l.readout, H5T_NATIVE_LDOUBLE);
  H5Tinsert(t.get(), "output", l.output, text.get());
  return t;
}

constexpr std::size_t ReadoutRowSize = 16 + 2 * LdSize;

Id ReadoutRowType() {
  Id t(H5Tcreate(H5T_COMPOUND, ReadoutRowSize), H5Tclose);
  H5Tinsert(t.get(), "case", 0, H5T_NATIVE_INT64);
  H5Tinsert(t.get(), "step", 8, H5T_NATIVE_INT64);
  H5Tinsert(t.get(), "time", 16, H5T_NATIVE_LDOUBLE);
  H5Tinsert(t.get(), "value", 16 + LdSize, H5T_NATIVE_LDOUBLE);
  return t;
}

constexpr std::size_t FinalRowSize = 16 + TaonRecordSize;

Id FinalType() {
  Id record = RecordType();
  Id t(H5Tcreate(H5T_COMPOUND, FinalRowSize), H5Tclose);
  H5Tinsert(t.get(), "case", 0, H5T_NATIVE_INT64);
  H5Tinsert(t.get(), "step", 8, H5T_NATIVE_INT64);
  H5Tinsert(t.get(), "record", 16, record.get());
  return t;
}

// "No readout": a signalling NaN, which no arithmetic gives (it gives quiet ones), so no
// readout of a run is ever taken for it. Handled as bytes only.
constexpr unsigned char NoReadout[10] = {0x01, 0, 0, 0, 0, 0, 0, 0x80, 0xff, 0x7f};

void PutText(std::vector<unsigned char>& row, std::size_t at, const std::string& s) {
  const char* p = s.c_str();
  std::memcpy(row.data() + at, &p, sizeof p);
}

template <typename T>
T Get(const unsigned char* row, std::size_t at) {
  T v{};
  std::memcpy(&v, row + at, sizeof v);
  return v;
}

std::string GetText(const unsigned char* row, std::size_t at) {
  const char* p = Get<const char*>(row, at);
  return p ? p : "";
}

}  // namespace

struct ResultsFileWriter::Impl {
  std::string path;
  std::optional<FileWriter> out;  // the file until Commit puts it in place
  SweepFileInfo info;
  CaseLayout layout{0};
  Id file, caseType, readoutType = ReadoutRowType(), finalType = FinalType();
  Id textType = StringType();
  Table cases, finals, readout, readoutStart, settings;
  std::vector<SweepCaseResult> held;  // their texts are what the rows point to
  std::vector<unsigned char> readoutRows;
  std::size_t readoutCount = 0;
  std::int64_t readoutTotal = 0;
  std::vector<std::int64_t> starts;
  bool committed = false;

  void Write();
  void Close() {
    cases.id = Id();
    finals.id = Id();
    readout.id = Id();
    readoutStart.id = Id();
    settings.id = Id();
    file = Id();
  }
};

ResultsFileWriter::ResultsFileWriter(const std::string& path, const SweepFileInfo& info)
    : impl_(new Impl) {
  Quiet();
  Impl& m = *impl_;
  m.path = path;
  m.info = info;
  m.layout = CaseLayout(info.swept.size());
  try {
    m.out.emplace(path);
    // The writer's lock on the temporary file marks it as live: the library takes none.
    Id access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    if (!access.ok() || H5Pset_file_locking(access.get(), false, true) < 0)
      Fail("Cannot create", path);
    m.file = Id(H5Fcreate(m.out->WritePath().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.get()),
                H5Fclose);
    if (!m.file.ok()) Fail("Cannot create", path);
    const hid_t f = m.file.get();
    m.caseType = CaseType(info.swept, m.layout);
    m.cases.Create(f, "cases", m.caseType.get(), {}, 256, m.path);
    m.finals.Create(f, "final", m.finalType.get(), {}, 16, m.path);
    m.readout.Create(f, "readout", m.readoutType.get(), {}, 1024, m.path);
    m.readoutStart.Create(f, "readout_start", H5T_NATIVE_INT64, {}, 1024, m.path);
    m.settings.Create(f, "settings", m.textType.get(), {}, 256, m.path);
    SetInt(f, "format", 1, m.path);
    SetString(f, "program", info.program, m.path);
    SetString(f, "sweep", info.sweep, m.path);
  } catch (...) {
    m.Close();
    delete impl_;  // the temporary file goes with its writer
    throw;
  }
}

ResultsFileWriter::~ResultsFileWriter() {
  if (!impl_->committed) impl_->Close();
  delete impl_;
}

void ResultsFileWriter::Add(const SweepCaseResult& r) {
  Impl& m = *impl_;
  m.starts.push_back(m.readoutTotal);
  for (const ReadoutSample& s : r.series) {
    PutRaw(m.readoutRows, static_cast<std::int64_t>(r.number));
    PutRaw(m.readoutRows, static_cast<std::int64_t>(s.step));
    PutExtended(m.readoutRows, s.time);
    PutExtended(m.readoutRows, s.value);
  }
  m.readoutCount += r.series.size();
  m.readoutTotal += static_cast<std::int64_t>(r.series.size());
  m.held.push_back(r);
  m.held.back().series.clear();
  if (m.held.size() >= CasesHeld || m.readoutCount >= ReadoutRowsHeld) m.Write();
}

void ResultsFileWriter::Impl::Write() {
  const CaseLayout& l = layout;
  std::vector<unsigned char> rows(held.size() * l.size, 0), finalRows(held.size() * FinalRowSize, 0);
  std::vector<const char*> settingTexts;
  for (std::size_t i = 0; i < held.size(); ++i) {
    const SweepCaseResult& r = held[i];
    unsigned char* row = rows.data() + i * l.size;
    const std::int64_t number = r.number, exit = r.exit, steps = r.stepsDone;
    std::memcpy(row, &number, 8);
    static const std::string none;
    for (std::size_t k = 0; k < info.swept.size(); ++k)
      PutText(rows, i * l.size + l.swept + 8 * k, k < r.swept.size() ? r.swept[k] : none);
    std::memcpy(row + l.exit, &exit, 8);
    std::memcpy(row + l.stepsDone, &steps, 8);
    PutText(rows, i * l.size + l.fault, r.fault);
    Extended readoutValue = 0;
    if (r.readout.empty())
      std::memcpy(row + l.readout, NoReadout, 10);
    else if (ParseExactText(r.readout, readoutValue))
      std::memcpy(row + l.readout, &readoutValue, 10);
    else
      throw FileError("Cannot write \"" + path + "\": case " + std::to_string(r.number) +
                      " has the readout '" + r.readout + "', which is no number");
    PutText(rows, i * l.size + l.output, r.output);

    unsigned char* fin = finalRows.data() + i * FinalRowSize;
    const std::int64_t step = r.finalStep;
    std::memcpy(fin, &number, 8);
    std::memcpy(fin + 8, &step, 8);
    if (r.finalStep >= 0) std::memcpy(fin + 16, r.final.bytes.data(), TaonRecordSize);
    settingTexts.push_back(r.settings.c_str());
  }
  cases.Append(caseType.get(), rows.data(), held.size(), path);
  finals.Append(finalType.get(), finalRows.data(), held.size(), path);
  readout.Append(readoutType.get(), readoutRows.data(), readoutCount, path);
  readoutStart.Append(H5T_NATIVE_INT64, starts.data(), starts.size(), path);
  settings.Append(textType.get(), settingTexts.data(), settingTexts.size(), path);
  held.clear();
  readoutRows.clear();
  readoutCount = 0;
  starts.clear();
}

void ResultsFileWriter::Commit() {
  Impl& m = *impl_;
  m.Write();
  m.starts.push_back(m.readoutTotal);  // the end of the last case's rows
  m.readoutStart.Append(H5T_NATIVE_INT64, m.starts.data(), 1, m.path);
  m.starts.clear();
  if (H5Fflush(m.file.get(), H5F_SCOPE_LOCAL) < 0) Fail("Cannot write", m.path);
  m.Close();
  m.out->Commit();
  m.committed = true;
}

// ---- reading ----

ResultsFileReader::ResultsFileReader(const std::string& path) : path_(path), file_(-1) {
  file_ = OpenForReading(path);
}

ResultsFileReader::~ResultsFileReader() {
  if (file_ >= 0) H5Fclose(file_);
}

SweepFileInfo ResultsFileReader::Info() const {
  SweepFileInfo info;
  info.program = StringAttribute(file_, "program", path_);
  info.sweep = StringAttribute(file_, "sweep", path_);
  Id d = OpenDataset(file_, "cases", path_);
  Id type(H5Dget_type(d.get()), H5Tclose);
  const int members = H5Tget_nmembers(type.get());
  // Between "case" and "exit".
  for (int k = 1; k < members; ++k) {
    char* name = H5Tget_member_name(type.get(), static_cast<unsigned>(k));
    if (!name) Fail("Cannot read", path_);
    const std::string s = name;
    H5free_memory(name);
    if (s == "exit") break;
    info.swept.push_back(s);
  }
  return info;
}

std::vector<SweepCaseResult> ResultsFileReader::Table() const {
  const SweepFileInfo info = Info();
  const CaseLayout l(info.swept.size());
  Id type = CaseType(info.swept, l);
  Id d = OpenDataset(file_, "cases", path_);
  const hsize_t n = Rows(d.get());
  std::vector<SweepCaseResult> out(n);
  if (n == 0) return out;
  std::vector<unsigned char> rows(n * l.size, 0);
  Id space(H5Dget_space(d.get()), H5Sclose);
  if (H5Dread(d.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, rows.data()) < 0)
    Fail("Cannot read", path_);
  for (hsize_t i = 0; i < n; ++i) {
    const unsigned char* row = rows.data() + i * l.size;
    SweepCaseResult& r = out[i];
    r.number = Get<std::int64_t>(row, 0);
    for (std::size_t k = 0; k < info.swept.size(); ++k) r.swept.push_back(GetText(row, l.swept + 8 * k));
    r.exit = static_cast<int>(Get<std::int64_t>(row, l.exit));
    r.stepsDone = Get<std::int64_t>(row, l.stepsDone);
    r.fault = GetText(row, l.fault);
    if (std::memcmp(row + l.readout, NoReadout, 10) != 0) {
      Extended readout = 0;
      std::memcpy(&readout, row + l.readout, 10);
      r.readout = ExactText(readout);
    }
    r.output = GetText(row, l.output);
  }
  H5Dvlen_reclaim(type.get(), space.get(), H5P_DEFAULT, rows.data());
  Id text = StringType();
  Id settings = OpenDataset(file_, "settings", path_);
  std::vector<char*> texts = ReadRows<char*>(settings.get(), text.get(), 1, 0, n, path_);
  for (hsize_t i = 0; i < n; ++i) out[i].settings = texts[i] ? texts[i] : "";
  Id textSpace(H5Dget_space(settings.get()), H5Sclose);
  H5Dvlen_reclaim(text.get(), textSpace.get(), H5P_DEFAULT, texts.data());
  return out;
}

void ResultsFileReader::ReadData(long long k, SweepCaseResult& r) const {
  if (k < 1) throw FileError("\"" + path_ + "\" has no case " + std::to_string(k));
  const hsize_t i = static_cast<hsize_t>(k - 1);
  Id starts = OpenDataset(file_, "readout_start", path_);
  if (Rows(starts.get()) < i + 2) throw FileError("\"" + path_ + "\" has no case " + std::to_string(k));
  const auto range = ReadRows<std::int64_t>(starts.get(), H5T_NATIVE_INT64, 1, i, 2, path_);

  Id finals = OpenDataset(file_, "final", path_);
  Id finalType = FinalType();
  const auto fin = ReadRows<unsigned char>(finals.get(), finalType.get(), FinalRowSize, i, 1, path_);
  r.finalStep = Get<std::int64_t>(fin.data(), 8);
  std::memcpy(r.final.bytes.data(), fin.data() + 16, TaonRecordSize);

  Id readout = OpenDataset(file_, "readout", path_);
  Id rowType = ReadoutRowType();
  const hsize_t first = static_cast<hsize_t>(range[0]), count = static_cast<hsize_t>(range[1] - range[0]);
  const auto rows = ReadRows<unsigned char>(readout.get(), rowType.get(), ReadoutRowSize, first, count, path_);
  r.series.resize(count);
  for (hsize_t j = 0; j < count; ++j) {
    const unsigned char* p = rows.data() + j * ReadoutRowSize;
    r.series[j].step = Get<std::int64_t>(p, 8);
    std::memcpy(&r.series[j].time, p + 16, LdSize);
    std::memcpy(&r.series[j].value, p + 16 + LdSize, LdSize);
  }
}

}  // namespace pond
