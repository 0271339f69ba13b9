/*
 * Writes and reads an HDF5 file of sweep results: one row per case, its settings, final record and
 * readout series. The writer gathers cases in memory, appends them in batches to five tables, and
 * puts the file in place on Commit, after storing a hash of the case values. On reading, HDF5 is
 * used inside ReadInChild callbacks, where ResultsFacts checks the tables against one another and
 * packs what it finds into bytes that the reader unpacks. Opening loads the case table; ReadData
 * fetches final records and series later, a window of cases at a time. CaseLayout gives both sides
 * the same row offsets.
 */
#include "h5/results_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "h5/checked.h"
#include "h5/child_read.h"
#include "h5/hdf5_parts.h"
#include "model/provenance.h"
#include "storage/atomic_file.h"
#include "text/number_text.h"

namespace pond {

namespace {

using namespace h5;

// These two limits also bound the window of cases that ReadData fetches at once.
constexpr std::size_t CasesHeld = 256;        // more than this and the writer writes
constexpr std::size_t ReadoutRowsHeld = 65536;

// A table row as HDF5 reads and writes it: 8-byte fields (texts as pointers), the readout
// aligned for a long double.
// Files written before the readout's summary columns have rows without them.
struct CaseLayout {
  std::size_t swept = 0;  // the first swept column; each is 8 bytes
  std::size_t exit = 0, stepsDone = 0, fault = 0, readout = 0, output = 0, size = 0;
  bool summary = true;  // with the readout's summary and the case's provenance
  // These stay 0 in a layout without the summary, where 0 is the offset of "case", so test
  // `summary` before using them.
  std::size_t min = 0, max = 0, mean = 0, version = 0, processor = 0;

  // Rounding up to 16 aligns the long doubles and the row size. With one swept column, exit is at
  // 16, stepsDone at 24 and fault at 32; the fault pointer ends at 40, and (40 + 15) / 16 * 16
  // puts the readout at 48, leaving 8 bytes unused. With two columns the pointer ends at 48 and
  // there is no gap. The summary starts at the old `size`, so the earlier fields have the same
  // offsets with or without it.
  explicit CaseLayout(std::size_t sweptCount, bool withSummary = true) : summary(withSummary) {
    swept = 8;
    exit = swept + 8 * sweptCount;
    stepsDone = exit + 8;
    fault = stepsDone + 8;
    readout = (fault + 8 + 15) / 16 * 16;
    output = readout + LdSize;
    size = (output + 8 + 15) / 16 * 16;
    if (!summary) return;
    min = size;
    max = min + LdSize;
    mean = max + LdSize;
    version = mean + LdSize;
    processor = version + 8;
    size = (processor + 8 + 15) / 16 * 16;
  }
};

// The order is that of min, max and mean in CaseType. The first name is also the one ResultsFacts
// looks for to tell whether a file has the summary.
constexpr const char* SummaryFields[3] = {"readout_min", "readout_max", "readout_mean"};

// The in-memory type of a /cases row, used to create, append to and read the table. The swept
// columns must stay between "case" and "exit": the reader recovers their names from that position.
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
  if (l.summary) {
    H5Tinsert(t.get(), SummaryFields[0], l.min, H5T_NATIVE_LDOUBLE);
    H5Tinsert(t.get(), SummaryFields[1], l.max, H5T_NATIVE_LDOUBLE);
    H5Tinsert(t.get(), SummaryFields[2], l.mean, H5T_NATIVE_LDOUBLE);
    H5Tinsert(t.get(), "version", l.version, text.get());
    H5Tinsert(t.get(), "processor", l.processor, text.get());
  }
  return t;
}

constexpr std::size_t ReadoutRowSize = 16 + 2 * LdSize;

// Add builds these rows by appending case, step, time and value in turn, so the offsets here and
// the order there must change together.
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

// The root's texts, in files with the summary columns (earlier ones hashed the table alone).
void HashTexts(ValueHash& h, const SweepFileInfo& info) {
  h.Add(info.program);
  h.Add(info.sweep);
  h.Add(info.version);
  h.Add(info.processor);
}

// The values of a row of /cases and its settings, which no HDF5 checksum covers; `summary`, the
// three summary numbers' 10 bytes each, where the file has them.
void HashCase(ValueHash& h, const SweepCaseResult& r, const unsigned char* readout,
              const unsigned char* summary) {
  h.Add(static_cast<std::int64_t>(r.number));
  for (const std::string& s : r.swept) h.Add(s);
  h.Add(static_cast<std::int64_t>(r.exit));
  h.Add(static_cast<std::int64_t>(r.stepsDone));
  h.Add(r.fault);
  // Ten bytes are the extended value itself; the rest of its LdSize slot is padding and has no
  // part in the hash.
  h.Add(readout, 10);
  h.Add(r.output);
  if (summary) {
    h.Add(summary, 30);
    h.Add(r.version);
    h.Add(r.processor);
  }
  h.Add(r.settings);
}

// "No readout": a signalling NaN, which no arithmetic gives (it gives quiet ones), so no
// readout of a run is ever taken for it. Handled as bytes only.
constexpr unsigned char NoReadout[10] = {0x01, 0, 0, 0, 0, 0, 0, 0x80, 0xff, 0x7f};

// Stores the address of the characters, not the characters: `s` must stay alive and unchanged
// until the row has been appended.
void PutText(std::vector<unsigned char>& row, std::size_t at, const std::string& s) {
  const char* p = s.c_str();
  std::memcpy(row.data() + at, &p, sizeof p);
}

// Copies the bytes out rather than casting the pointer, so `at` needs no particular alignment.
template <typename T>
T Get(const unsigned char* row, std::size_t at) {
  T v{};
  std::memcpy(&v, row + at, sizeof v);
  return v;
}

// A null pointer gives an empty text. The result is a copy, independent of the row's memory.
std::string GetText(const unsigned char* row, std::size_t at) {
  const char* p = Get<const char*>(row, at);
  return p ? p : "";
}

// An exact number text at `at`, NoReadout for none; false for a text that is no number.
bool PutNumber(unsigned char* at, const std::string& text) {
  Extended value = 0;
  if (text.empty()) std::memcpy(at, NoReadout, 10);
  else if (ParseExactText(text, value)) std::memcpy(at, &value, 10);
  else return false;
  return true;
}

// The inverse of PutNumber. The marker is compared as bytes before the value is loaded as a
// number, since floating-point handling can turn a signalling NaN into a quiet one and the match
// would be lost.
std::string GetNumber(const unsigned char* at) {
  if (std::memcmp(at, NoReadout, 10) == 0) return "";
  Extended value = 0;
  std::memcpy(&value, at, 10);
  return ExactText(value);
}

}  // namespace

struct ResultsFileWriter::Impl {
  std::string path;
  std::optional<FileWriter> out;  // the file until Commit puts it in place
  SweepFileInfo info;
  // A placeholder until the constructor knows the number of swept columns.
  CaseLayout layout{0};
  Id file, caseType, readoutType = ReadoutRowType(), finalType = FinalType();
  Id textType = StringType();
  Table cases, finals, readout, readoutStart, settings;
  std::vector<SweepCaseResult> held;  // their texts are what the rows point to
  std::vector<unsigned char> readoutRows;
  // Rows waiting in readoutRows; Write sets it back to 0.
  std::size_t readoutCount = 0;
  // Rows added since the file was created, written or not. Write leaves it alone, because it is
  // the start of the next case in /readout.
  std::int64_t readoutTotal = 0;
  // First /readout row of each held case. Commit adds one closing entry, so n cases have n + 1
  // starts.
  std::vector<std::int64_t> starts;
  ValueHash hash;  // of the root's texts, the table's rows and settings: see HashCase
  bool committed = false;

  // An uncommitted file is closed before its temporary goes (with `out`).
  ~Impl() {
    if (!committed) Close();
  }
  void Write();
  void Close() {
    // The tables are released before the file because HDF5, by default, keeps a file open while
    // objects in it are still open. Calling this again finds empty handles.
    cases.id = Id();
    finals.id = Id();
    readout.id = Id();
    readoutStart.id = Id();
    settings.id = Id();
    file = Id();
  }
};

ResultsFileWriter::ResultsFileWriter(const std::string& path, const SweepFileInfo& info)
    : impl_((Quiet(), std::make_unique<Impl>())) {  // quiet before its types are made
  Impl& m = *impl_;
  m.path = path;
  m.info = info;
  // The file records the build and processor that write it, whatever the caller put in `info`.
  // Each case has its own version and processor besides.
  m.info.version = BuildVersion();
  m.info.processor = ProcessorModel();
  // The root's texts go into the hash before the first case; the reader adds them in the same
  // order, and must, for the two values to agree.
  HashTexts(m.hash, m.info);
  m.layout = CaseLayout(info.swept.size());
  m.out.emplace(path);
  // The writer's lock on the temporary file marks it as live: the library takes none.
  Id access = WriteAccess(path);
  Id creation = WriteCreation(path);
  m.file = Id(H5Fcreate(m.out->WritePath().c_str(), H5F_ACC_TRUNC, creation.get(), access.get()),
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
  SetString(f, "version", m.info.version, m.path);
  SetString(f, "processor", m.info.processor, m.path);
}

ResultsFileWriter::~ResultsFileWriter() = default;

// Queues one case. The reader expects row i, counted from 0, to hold case i + 1, so cases have to
// be added in the order 1, 2, 3 and so on.
void ResultsFileWriter::Add(const SweepCaseResult& r) {
  Impl& m = *impl_;
  // Taken before the total grows, so it is this case's first row. Series of 5, 0 and 4 samples
  // give the starts 0, 5, 5, and Commit closes them with 9.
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
  // The samples are already in readoutRows as bytes, so the held copy keeps just the texts and
  // numbers.
  m.held.back().series.clear();
  // Checked after the whole case is in, so a case is not split between batches and a long series
  // may take the count well past the limit.
  if (m.held.size() >= CasesHeld || m.readoutCount >= ReadoutRowsHeld) m.Write();
}

void ResultsFileWriter::Impl::Write() {
  const CaseLayout& l = layout;
  // Zero-filled, so padding and the final records of cases without a final state have fixed
  // contents.
  std::vector<unsigned char> rows(held.size() * l.size, 0), finalRows(held.size() * FinalRowSize, 0);
  std::vector<const char*> settingTexts;
  for (std::size_t i = 0; i < held.size(); ++i) {
    // A reference, not a copy: the pointers put into the rows must lead to the texts in `held`,
    // which live until the appends are done.
    const SweepCaseResult& r = held[i];
    unsigned char* row = rows.data() + i * l.size;
    const std::int64_t number = r.number, exit = r.exit, steps = r.stepsDone;
    std::memcpy(row, &number, 8);
    // Static, so that its address is still good when the rows are appended after this loop. It
    // stands in for swept texts the case lacks.
    static const std::string none;
    for (std::size_t k = 0; k < info.swept.size(); ++k)
      PutText(rows, i * l.size + l.swept + 8 * k, k < r.swept.size() ? r.swept[k] : none);
    std::memcpy(row + l.exit, &exit, 8);
    std::memcpy(row + l.stepsDone, &steps, 8);
    PutText(rows, i * l.size + l.fault, r.fault);
    // The three numbers packed without padding, as HashCase takes them; in the row they lie LdSize
    // apart.
    unsigned char summary[30];
    if (!PutNumber(row + l.readout, r.readout) || !PutNumber(summary, r.readoutMin) ||
        !PutNumber(summary + 10, r.readoutMax) || !PutNumber(summary + 20, r.readoutMean))
      throw FileError("Cannot write \"" + path + "\": case " + std::to_string(r.number) +
                      " has a readout ('" + r.readout + "') or summary that is no number");
    // Needs a layout with the summary, which the constructor's CaseLayout has by default.
    std::memcpy(row + l.min, summary, 10);
    std::memcpy(row + l.max, summary + 10, 10);
    std::memcpy(row + l.mean, summary + 20, 10);
    PutText(rows, i * l.size + l.output, r.output);
    PutText(rows, i * l.size + l.version, r.version);
    PutText(rows, i * l.size + l.processor, r.processor);
    {
      SweepCaseResult shown = r;  // as the reader sees it: one text per swept column
      // Extra texts are dropped and absent ones become empty, matching the row just built. With
      // three swept columns and two texts, the third is hashed as "", which is what the reader
      // will get back from the file.
      shown.swept.resize(info.swept.size());
      HashCase(hash, shown, row + l.readout, summary);
    }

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
  // Cleared after the appends, not before: `rows` and `settingTexts` point into these texts.
  held.clear();
  readoutRows.clear();
  readoutCount = 0;
  starts.clear();
}

// Call it once, after the last Add. Without it the destructor closes the file and the results are
// not put in place.
void ResultsFileWriter::Commit() {
  Impl& m = *impl_;
  m.Write();
  m.starts.push_back(m.readoutTotal);  // the end of the last case's rows
  m.readoutStart.Append(H5T_NATIVE_INT64, m.starts.data(), 1, m.path);
  m.starts.clear();
  // Set after the last Write, when the hash has taken in the whole table.
  SetInt(m.file.get(), "cases_hash", m.hash.Value(), m.path);
  // Close reports no errors, so the flush is where a failed write is noticed before the file is
  // put in place.
  if (H5Fflush(m.file.get(), H5F_SCOPE_LOCAL) < 0) Fail("Cannot write", m.path);
  // HDF5 must have let go of the file before `out` puts it in place.
  m.Close();
  m.out->Commit();
  m.committed = true;
}

// ---- reading ----

namespace {

// Cases read at a time when a file is opened, which bounds the row buffers.
constexpr hsize_t Block = 4096;

// What results.h5 holds, every table checked against the others.
struct ResultsFacts {
  CheckedFile f;
  SweepFileInfo info;
  CaseLayout layout{0};
  CheckedTable cases, finals, readout, starts, settings;
  // The starts, cases.rows + 1 of them. The constructor checks that they run from 0 to
  // readout.rows without falling, and Data relies on that for its subtractions.
  std::vector<std::int64_t> start;

  // `whole`: the file is being opened, and is checked once through (see CheckHeaps).
  explicit ResultsFacts(const std::string& path, bool whole = false) : f(path) {
    if (whole) f.CheckHeaps();
    f.CheckFormat();
    info.program = CheckedText(f, "program");
    info.sweep = CheckedText(f, "sweep");
    for (auto [name, text] : {std::pair{"version", &info.version}, std::pair{"processor", &info.processor}})
      if (HasAttribute(f.get(), name)) *text = CheckedText(f, name);
    {
      // The swept names differ from file to file, so the table is first opened knowing just
      // "case", to learn them, and then again with the full list of fields.
      CheckedTable t = OpenCompoundTable(f, "cases", {{"case", Kind::Int64}}, 8);
      Id type(H5Dget_type(t.id.get()), H5Tclose);
      const int members = H5Tget_nmembers(type.get());
      // Between "case" and "exit".
      for (int k = 1; k < members; ++k) {
        const std::string s = FieldName(f, t, static_cast<unsigned>(k));
        if (s == "exit") break;
        info.swept.push_back(s);
      }
    }
    std::vector<Field> fields{{"case", Kind::Int64}};
    for (const std::string& s : info.swept) fields.push_back({s, Kind::Text});
    for (Field x : {Field{"exit", Kind::Int64}, Field{"steps_done", Kind::Int64}, Field{"fault", Kind::Text},
                    Field{"readout", Kind::LongDouble}, Field{"output", Kind::Text}})
      fields.push_back(x);
    {
      CheckedTable t = OpenCompoundTable(f, "cases", fields, 8);
      Id type(H5Dget_type(t.id.get()), H5Tclose);
      // A negative index means the name is absent, which is normal for a file without the summary;
      // the error HDF5 records for it is cleared below.
      const bool summary = H5Tget_member_index(type.get(), SummaryFields[0]) >= 0;
      H5Eclear2(H5E_DEFAULT);
      if (summary) {
        for (const char* name : SummaryFields) fields.push_back({name, Kind::LongDouble});
        fields.push_back({"version", Kind::Text});
        fields.push_back({"processor", Kind::Text});
      }
      layout = CaseLayout(info.swept.size(), summary);
    }
    cases = OpenCompoundTable(f, "cases", fields, layout.size);
    finals = OpenCompoundTable(f, "final", {{"case", Kind::Int64}, {"step", Kind::Int64}, {"record", Kind::Record}},
                               FinalRowSize);
    readout = OpenCompoundTable(f, "readout", {{"case", Kind::Int64}, {"step", Kind::Int64},
                                               {"time", Kind::LongDouble}, {"value", Kind::LongDouble}},
                                ReadoutRowSize);
    starts = OpenTable(f, "readout_start", Kind::Int64, {}, 8);
    settings = OpenTable(f, "settings", Kind::Text, {}, 8);
    const hsize_t n = cases.rows;
    const auto agree = [&](const CheckedTable& t, const char* name, hsize_t rows) {
      if (t.rows != rows)
        Refuse(f.path, std::string("'") + name + "' holds " + std::to_string(t.rows) + " rows for the " +
                           std::to_string(n) + " cases of 'cases'");
    };
    agree(finals, "final", n);
    agree(settings, "settings", n);
    // One more than the cases, for the end of the last one's rows.
    agree(starts, "readout_start", n + 1);
    CheckChunks(f, cases, "cases", n);
    CheckChunks(f, finals, "final", n);
    CheckChunks(f, settings, "settings", n);
    CheckChunks(f, starts, "readout_start", n + 1);
    const auto bytes = ReadBytes(f, starts, H5T_NATIVE_INT64, 8, 0, n + 1);
    start.resize(n + 1);
    std::memcpy(start.data(), bytes.data(), bytes.size());
    // Equal neighbours are allowed: they mean a case with no samples. For two cases, 0, 5, 5
    // passes while 0, 5, 3 is refused at row 2.
    for (hsize_t i = 0; i <= n; ++i)
      if ((i == 0 && start[0] != 0) || (i > 0 && start[i] < start[i - 1]))
        Refuse(f.path, "'readout_start' does not grow from 0 (row " + std::to_string(i) + ")");
    if (static_cast<hsize_t>(start[n]) != readout.rows)
      Refuse(f.path, "'readout_start' ends at row " + std::to_string(start[n]) + " of the " +
                         std::to_string(readout.rows) + " rows of 'readout'");
    CheckChunks(f, readout, "readout", readout.rows);
  }

  // Rows [first, first + count) of the table, texts and all, added to `hash`.
  std::vector<SweepCaseResult> Cases(hsize_t first, hsize_t count, ValueHash& hash) const {
    Id type = CaseType(info.swept, layout);
    auto rows = ReadBytes(f, cases, type.get(), layout.size, first, count);
    const VlenTexts rowTexts(type.get(), count, rows.data());
    std::vector<SweepCaseResult> out(count);
    // The stored bytes are kept for the hash, which has to wait until the settings have been read
    // further down.
    std::vector<unsigned char> readoutBytes(count * 10), summaryBytes(count * 30);
    for (hsize_t i = 0; i < count; ++i) {
      const unsigned char* row = rows.data() + i * layout.size;
      SweepCaseResult& r = out[i];
      r.number = Get<std::int64_t>(row, 0);
      for (std::size_t k = 0; k < info.swept.size(); ++k)
        r.swept.push_back(GetText(row, layout.swept + 8 * k));
      // Kept in 64 bits to compare with the narrowed value below: a stored 4294967296 would become
      // exit 0, and the mismatch refuses it.
      const std::int64_t exit = Get<std::int64_t>(row, layout.exit);
      r.exit = static_cast<int>(exit);
      r.stepsDone = Get<std::int64_t>(row, layout.stepsDone);
      r.fault = GetText(row, layout.fault);
      std::memcpy(readoutBytes.data() + i * 10, row + layout.readout, 10);
      r.readout = GetNumber(row + layout.readout);
      if (layout.summary) {
        std::memcpy(summaryBytes.data() + i * 30, row + layout.min, 10);
        std::memcpy(summaryBytes.data() + i * 30 + 10, row + layout.max, 10);
        std::memcpy(summaryBytes.data() + i * 30 + 20, row + layout.mean, 10);
        r.readoutMin = GetNumber(row + layout.min);
        r.readoutMax = GetNumber(row + layout.max);
        r.readoutMean = GetNumber(row + layout.mean);
        r.version = GetText(row, layout.version);
        r.processor = GetText(row, layout.processor);
      }
      r.output = GetText(row, layout.output);
      // Rows count from 0 and cases from 1: in the block starting at 4096, the first row must be
      // case 4097. An exit or step count of -1 is accepted, anything lower is not.
      if (r.number != static_cast<long long>(first + i + 1) || exit != r.exit || exit < -1 ||
          r.stepsDone < -1)
        Refuse(f.path, "row " + std::to_string(first + i + 1) + " of 'cases' is not a case of it");
    }
    Id text = StringType();
    auto texts = ReadBytes(f, settings, text.get(), sizeof(char*), first, count);
    const VlenTexts settingTexts(text.get(), count, texts.data());
    for (hsize_t i = 0; i < count; ++i) {
      const char* p = Get<const char*>(texts.data(), i * sizeof(char*));
      out[i].settings = p ? p : "";
    }
    Id finalType = FinalType();
    const auto fin = ReadBytes(f, finals, finalType.get(), FinalRowSize, first, count);
    for (hsize_t i = 0; i < count; ++i) {
      const unsigned char* row = fin.data() + i * FinalRowSize;
      if (Get<std::int64_t>(row, 0) != static_cast<std::int64_t>(first + i + 1))
        Refuse(f.path, "row " + std::to_string(first + i + 1) + " of 'final' is not that case's");
      out[i].finalStep = Get<std::int64_t>(row, 8);
      // HashCase reads r.settings, so this comes after the settings loop. Files without the
      // summary pass null, which leaves out the summary numbers, version and processor.
      HashCase(hash, out[i], readoutBytes.data() + i * 10,
               layout.summary ? summaryBytes.data() + i * 30 : nullptr);
      // A final step of 0 or more marks a stored final state, which needs an exit of 0 or more.
      if (out[i].finalStep >= 0 && out[i].exit < 0)
        Refuse(f.path, "case " + std::to_string(first + i + 1) + " has a final state but no result");
      if (out[i].finalStep < -1)
        Refuse(f.path, "row " + std::to_string(first + i + 1) + " of 'final' has the step " +
                           std::to_string(out[i].finalStep));
    }
    return out;
  }

  // Final records and readout series of cases [first, first + count).
  void Data(hsize_t first, hsize_t count, std::vector<SweepCaseResult>& out) const {
    Id finalType = FinalType();
    const auto fin = ReadBytes(f, finals, finalType.get(), FinalRowSize, first, count);
    // One read covers the series of the whole range. With starts 0, 5, 5, 9 and cases 2 and 3
    // wanted, `from` is 5 and `rows` is 4.
    const hsize_t from = static_cast<hsize_t>(start[first]);
    const hsize_t rows = static_cast<hsize_t>(start[first + count]) - from;
    Id rowType = ReadoutRowType();
    const auto series = ReadBytes(f, readout, rowType.get(), ReadoutRowSize, from, rows);
    out.resize(count);
    for (hsize_t i = 0; i < count; ++i) {
      SweepCaseResult& r = out[i];
      const long long number = static_cast<long long>(first + i + 1);
      r.number = number;
      const unsigned char* row = fin.data() + i * FinalRowSize;
      if (Get<std::int64_t>(row, 0) != number)
        Refuse(f.path, "row " + std::to_string(number) + " of 'final' is not that case's");
      r.finalStep = Get<std::int64_t>(row, 8);
      std::memcpy(r.final.bytes.data(), row + 16, TaonRecordSize);
      // Positions within the rows just read, not within the table. In the example above, case 2
      // gets 0 to 0, an empty series, and case 3 gets 0 to 4.
      const hsize_t a = static_cast<hsize_t>(start[first + i]) - from;
      const hsize_t b = static_cast<hsize_t>(start[first + i + 1]) - from;
      r.series.resize(b - a);
      for (hsize_t j = a; j < b; ++j) {
        const unsigned char* p = series.data() + j * ReadoutRowSize;
        if (Get<std::int64_t>(p, 0) != number)
          Refuse(f.path, "row " + std::to_string(from + j) + " of 'readout' is not case " +
                             std::to_string(number) + "'s");
        r.series[j - a].step = Get<std::int64_t>(p, 8);
        std::memcpy(&r.series[j - a].time, p + 16, LdSize);
        std::memcpy(&r.series[j - a].value, p + 16 + LdSize, LdSize);
      }
    }
  }
};

// UnpackCase must take the fields in this same order and with the same `data`, as the bytes carry
// no names. Without `data` the final record and series are left out, but the final step still goes
// along.
void PackCase(Packer& p, const SweepCaseResult& r, bool data) {
  p.Put<std::int64_t>(r.number);
  p.Put<std::uint64_t>(r.swept.size());
  for (const std::string& s : r.swept) p.Put(s);
  p.Put<std::int64_t>(r.exit);
  p.Put<std::int64_t>(r.stepsDone);
  p.Put(r.fault);
  p.Put(r.readout);
  p.Put(r.output);
  p.Put(r.readoutMin);
  p.Put(r.readoutMax);
  p.Put(r.readoutMean);
  p.Put(r.version);
  p.Put(r.processor);
  p.Put<std::int64_t>(r.finalStep);
  p.Put(r.settings);
  if (!data) return;
  p.Put(r.final.bytes);
  p.Put<std::uint64_t>(r.series.size());
  for (const ReadoutSample& s : r.series) {
    p.Put<std::int64_t>(s.step);
    p.Put(s.time);
    p.Put(s.value);
  }
}

SweepCaseResult UnpackCase(Unpacker& u, bool data) {
  SweepCaseResult r;
  r.number = u.Get<std::int64_t>();
  for (auto n = u.Get<std::uint64_t>(); n > 0; --n) r.swept.push_back(u.Text());
  r.exit = static_cast<int>(u.Get<std::int64_t>());
  r.stepsDone = u.Get<std::int64_t>();
  r.fault = u.Text();
  r.readout = u.Text();
  r.output = u.Text();
  r.readoutMin = u.Text();
  r.readoutMax = u.Text();
  r.readoutMean = u.Text();
  r.version = u.Text();
  r.processor = u.Text();
  r.finalStep = u.Get<std::int64_t>();
  r.settings = u.Text();
  if (!data) return r;
  r.final.bytes = u.Get<decltype(r.final.bytes)>();
  const auto n = u.Get<std::uint64_t>();
  // Asks for the bytes before the series is sized from a count found in the data. A sample is an
  // 8-byte step and two Extended values, as PackCase put them.
  u.Need(n * (8 + 2 * sizeof(Extended)));
  r.series.resize(n);
  for (ReadoutSample& s : r.series) {
    s.step = u.Get<std::int64_t>();
    s.time = u.Get<Extended>();
    s.value = u.Get<Extended>();
  }
  return r;
}

}  // namespace

// Everything the reader keeps from opening comes through `got`, so the Put calls in the callback
// and the reads after it must match in order.
ResultsFileReader::ResultsFileReader(const std::string& path) : path_(path) {
  const std::string got = ReadInChild(path, [&](std::string& out) {
    const ResultsFacts r(path, true);
    Packer p{out};
    p.Put(r.info.program);
    p.Put(r.info.sweep);
    p.Put(r.info.version);
    p.Put(r.info.processor);
    p.Put<std::uint64_t>(r.info.swept.size());
    for (const std::string& s : r.info.swept) p.Put(s);
    p.Put(r.start);
    p.Put<std::uint64_t>(r.cases.rows);
    ValueHash hash;
    if (r.layout.summary) HashTexts(hash, r.info);
    // One hash runs through all blocks. For 10000 cases they hold 4096, 4096 and 1808.
    for (hsize_t first = 0; first < r.cases.rows; first += Block)
      for (const SweepCaseResult& c : r.Cases(first, std::min(Block, r.cases.rows - first), hash))
        PackCase(p, c, false);
    // A file without the attribute is accepted unchecked. The comparison has to follow the loop,
    // which completes the hash.
    if (HasAttribute(r.f.get(), "cases_hash") && CheckedInt(r.f, "cases_hash") != hash.Value())
      Refuse(path, "its table does not match its checksum (the file is damaged)");
  });
  Unpacker u{got};
  info_.program = u.Text();
  info_.sweep = u.Text();
  info_.version = u.Text();
  info_.processor = u.Text();
  for (auto n = u.Get<std::uint64_t>(); n > 0; --n) info_.swept.push_back(u.Text());
  for (std::int64_t s : u.Vector<std::int64_t>()) starts_.push_back(s);
  for (auto n = u.Get<std::uint64_t>(); n > 0; --n) table_.push_back(UnpackCase(u, false));
}

ResultsFileReader::~ResultsFileReader() = default;

// Fills in the final step, final record and series of case k, counted from 1, and leaves the other
// fields of `r` as they are. Reading cases in rising order makes the best use of the window, which
// starts at the case that was missing.
void ResultsFileReader::ReadData(long long k, SweepCaseResult& r) const {
  const long long n = static_cast<long long>(table_.size());
  if (k < 1 || k > n) throw FileError("\"" + path_ + "\" has no case " + std::to_string(k));
  if (k < cachedFirst_ || k >= cachedFirst_ + static_cast<long long>(cached_.size())) {
    // The next few hundred cases, or fewer when their readouts are long.
    long long last = k;
    // starts_[last] - starts_[k - 1] is the number of rows in cases k to last. With 30000 rows per
    // case and k = 1, the sums 30000 and 60000 let `last` move on and 90000 stops it at 3. The
    // case that passes the limit is included, and case k is fetched however long it is.
    while (last < n && last - k < static_cast<long long>(CasesHeld) &&
           starts_[static_cast<std::size_t>(last)] - starts_[static_cast<std::size_t>(k - 1)] <
               static_cast<long long>(ReadoutRowsHeld))
      ++last;
    const hsize_t first = static_cast<hsize_t>(k - 1), count = static_cast<hsize_t>(last - k + 1);
    // Emptied before the read: if that throws, an empty cache matches no k and the next call reads
    // again.
    cached_.clear();
    const std::string got = ReadInChild(path_, [&](std::string& out) {
      // Opened without `whole`, so CheckHeaps is not repeated; the other checks of the constructor
      // run again.
      const ResultsFacts facts(path_);
      std::vector<SweepCaseResult> data;
      facts.Data(first, count, data);
      Packer p{out};
      for (const SweepCaseResult& c : data) PackCase(p, c, true);
    });
    Unpacker u{got};
    for (hsize_t i = 0; i < count; ++i) cached_.push_back(UnpackCase(u, true));
    cachedFirst_ = k;
  }
  const SweepCaseResult& c = cached_[static_cast<std::size_t>(k - cachedFirst_)];
  r.finalStep = c.finalStep;
  r.final = c.final;
  r.series = c.series;
}

}  // namespace pond
