// Damaged and hand-made run files and results files: each is refused naming the file and the
// fault, or read correctly; never a crash, a hang or a silent wrong answer.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "../support/systems.h"
#include "../support/temp_dir.h"
#include "h5/checked.h"
#include "h5/child_read.h"
#include "h5/results_file.h"
#include "h5/run_file.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace pond {
namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

template <typename T>
void Put(std::string& out, const T& v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A small run: steps 100 to 125, frames and readouts every 2 steps, snapshots every 10.
void WriteRun(const std::string& path) {
  RunFileSettings s;
  s.program = "ponderalis-run test";
  s.input = "in.tnf";
  s.law = "pes";
  s.dt = 0.01L;
  s.firstStep = 100;
  s.stepsAsked = 25;
  s.every = 2;
  s.snapshotEvery = 10;
  RunFileWriter w(path, s);
  for (long long step = 100; step <= 125; ++step) {
    if (step % 2 == 0) {
      w.AddReadout(step, static_cast<Extended>(step) / 7, static_cast<Extended>(step) / 3);
      w.AddFrame(step, testing::DenseSystem(static_cast<unsigned>(step)));
    }
    if (step % 10 == 0) {
      TaonFileRecord r;
      for (std::size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<std::uint8_t>(i + step);
      w.AddSnapshot(step, r);
    }
  }
  RunFileEnd end;
  end.stepsDone = 25;
  end.readout = 1.5L;
  end.output = "out.tnf";
  w.Finish(end);
}

// Everything a reader gives of a run file, as bytes: two reads agree when these do.
std::string ReadRun(const std::string& path) {
  const RunFileReader r(path);
  std::string d;
  for (const auto& [name, a] : r.Attributes()) {
    d += name + "=" + std::to_string(a.kind) + ":" + std::to_string(a.integer) + ":" + a.text + ":";
    d.append(reinterpret_cast<const char*>(&a.number), 10);
  }
  for (const auto& s : r.Readout()) {
    Put(d, s.step);
    d.append(reinterpret_cast<const char*>(&s.time), 10).append(reinterpret_cast<const char*>(&s.value), 10);
  }
  for (long long s : r.FrameSteps()) Put(d, s);
  for (Extended v : r.Positions()) d.append(reinterpret_cast<const char*>(&v), 10);
  for (Extended v : r.Velocities()) d.append(reinterpret_cast<const char*>(&v), 10);
  for (std::uint8_t v : r.Present()) Put(d, v);
  for (const auto& [step, record] : r.Snapshots()) {
    Put(d, step);
    d.append(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
  }
  return d;
}

// A small sweep of 8 cases, some without a result, a readout or a final state.
void WriteResults(const std::string& path) {
  ResultsFileWriter w(path, {"ponderalis-sweep test", "/x/s.sweep", {"taon 2 B", "law"}});
  for (int i = 1; i <= 8; ++i) {
    SweepCaseResult c;
    c.number = i;
    c.swept = {std::to_string(i) + ".5", i % 2 ? "e" : "pe"};
    c.settings = "input = in.tnf; steps = " + std::to_string(10 * i) + "; law = pe";
    if (i != 4) {
      c.exit = i == 3 ? 3 : 0;
      c.stepsDone = 10 * i;
      c.fault = i == 3 ? "Floating point overflow" : "";
      c.readout = i == 5 ? "" : std::to_string(i) + ".25";
      c.output = "case-000" + std::to_string(i) + "/output.tnf";
      if (i != 6) {
        c.finalStep = 10 * i;
        for (std::size_t k = 0; k < TaonRecordSize; ++k) c.final.bytes[k] = static_cast<std::uint8_t>(i * k);
      }
      for (int k = 1; k <= i; ++k) c.series.push_back({10LL * k, static_cast<Extended>(k) / 9, static_cast<Extended>(i) / k});
    }
    w.Add(c);
  }
  w.Commit();
}

std::string ReadResults(const std::string& path) {
  const ResultsFileReader r(path);
  const SweepFileInfo info = r.Info();
  std::string d = info.program + "|" + info.sweep;
  for (const auto& s : info.swept) d += "|" + s;
  for (SweepCaseResult c : r.Table()) {
    d += "#" + std::to_string(c.number) + "|" + std::to_string(c.exit) + "|" + std::to_string(c.stepsDone) +
         "|" + c.fault + "|" + c.readout + "|" + c.output + "|" + c.settings + "|" + std::to_string(c.finalStep);
    for (const auto& s : c.swept) d += "|" + s;
    r.ReadData(c.number, c);
    d += "|" + std::to_string(c.finalStep);
    d.append(reinterpret_cast<const char*>(c.final.bytes.data()), c.final.bytes.size());
    for (const auto& s : c.series) {
      Put(d, s.step);
      d.append(reinterpret_cast<const char*>(&s.time), 10).append(reinterpret_cast<const char*>(&s.value), 10);
    }
  }
  return d;
}

// The file changed through the HDF5 library, as a hand or another program could.
void Edit(const std::string& path, const std::function<void(hid_t)>& edit) {
  const hid_t f = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  ASSERT_GE(f, 0);
  edit(f);
  H5Fclose(f);
}

void SetInt(hid_t obj, const char* name, long long v) {
  const hid_t a = H5Aopen(obj, name, H5P_DEFAULT);
  const std::int64_t x = v;
  H5Awrite(a, H5T_NATIVE_INT64, &x);
  H5Aclose(a);
}

void Extent(hid_t f, const char* name, hsize_t rows) {
  const hid_t d = H5Dopen2(f, name, H5P_DEFAULT);
  hsize_t dims[3] = {rows, 48, 3};
  H5Dset_extent(d, dims);
  H5Dclose(d);
}

// Replaces dataset `name` by one of `rows` rows of `type` holding `data`.
void Replace(hid_t f, const char* name, hid_t type, hsize_t rows, const void* data) {
  H5Ldelete(f, name, H5P_DEFAULT);
  const hid_t space = H5Screate_simple(1, &rows, nullptr);
  const hid_t d = H5Dcreate2(f, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  if (rows) H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
  H5Dclose(d);
  H5Sclose(space);
}

void WriteInt64Rows(hid_t f, const char* name, hsize_t first, const std::vector<std::int64_t>& v) {
  const hid_t d = H5Dopen2(f, name, H5P_DEFAULT);
  hsize_t total = first + v.size(), now = 0;
  const hid_t old = H5Dget_space(d);
  H5Sget_simple_extent_dims(old, &now, nullptr);
  H5Sclose(old);
  if (total > now) H5Dset_extent(d, &total);
  const hid_t space = H5Dget_space(d);
  hsize_t start = first, count = v.size();
  H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, nullptr, &count, nullptr);
  const hid_t mem = H5Screate_simple(1, &count, nullptr);
  H5Dwrite(d, H5T_NATIVE_INT64, mem, space, H5P_DEFAULT, v.data());
  H5Sclose(mem);
  H5Sclose(space);
  H5Dclose(d);
}

class DamagedFile : public testing::TempDirTest {
 protected:
  void SetUp() override {
    testing::TempDirTest::SetUp();
    h5::SetReadTimeLimit(20);
  }
  void TearDown() override {
    h5::SetReadTimeLimit(0);
    testing::TempDirTest::TearDown();
  }
};

// The reproducers of the faults found, each as the file it was (or the smallest like it). The
// checks refuse them before the library is led astray, so they are read in this process, where
// the leak checker of a sanitized build sees every refusal's error path.
TEST_F(DamagedFile, EachIsRefusedNamingTheFaultOrReadCorrectly) {
  h5::SetReadInProcess(true);
  struct InChildAgain {
    ~InChildAgain() { h5::SetReadInProcess(false); }
  } again;
  WriteRun(Path("good-run.h5"));
  WriteResults(Path("good-results.h5"));
  const std::string run = ReadRun(Path("good-run.h5")), results = ReadResults(Path("good-results.h5"));
  const std::int64_t step = 0;
  const struct {
    const char* name;
    bool isRun;
    std::function<void(hid_t)> edit;
    const char* refusal;  // nullptr: read as the good file
  } cases[] = {
      {"run format 7", true, [](hid_t f) { SetInt(f, "format", 7); }, "format 7, which this program does not read"},
      {"results format 7", false, [](hid_t f) { SetInt(f, "format", 7); }, "format 7"},
      {"snapshots without their record", true,
       [&](hid_t f) {
         const hid_t t = H5Tcreate(H5T_COMPOUND, 8);
         H5Tinsert(t, "step", 0, H5T_NATIVE_INT64);
         Replace(f, "snapshots", t, 1, &step);
         H5Tclose(t);
       },
       "the table 'snapshots' has no field 'record'"},
      {"snapshots of 2^40 rows", true, [](hid_t f) { Extent(f, "snapshots", hsize_t{1} << 40); },
       "the table 'snapshots' claims 1099511627776 rows, more than the file's size can hold"},
      {"snapshots of 2e7 rows", true, [](hid_t f) { Extent(f, "snapshots", 20'000'000); },
       "more than the file's size can hold"},
      {"readout steps of 32 bits", true,
       [&](hid_t f) {
         const hid_t t = H5Tcreate(H5T_COMPOUND, 36);
         H5Tinsert(t, "step", 0, H5T_NATIVE_INT32);
         H5Tinsert(t, "time", 4, H5T_NATIVE_LDOUBLE);
         H5Tinsert(t, "cm_distance", 20, H5T_NATIVE_LDOUBLE);
         Replace(f, "readout", t, 0, nullptr);
         H5Tclose(t);
       },
       "the field 'step' of 'readout' is not a 64-bit integer"},
      {"positions of fewer frames", true, [](hid_t f) { Extent(f, "positions", 2); },
       "the table 'positions' holds fewer frames than 'frame_step'"},
      {"no law", true, [](hid_t f) { H5Adelete(f, "law"); }, "the attribute 'law' is missing"},
      // A kill inside a flush: rows and a snapshot of step 0 past the last flush's step.
      {"rows past the last flush", true,
       [](hid_t f) {
         WriteInt64Rows(f, "frame_step", 13, std::vector<std::int64_t>(10, 0));
         Extent(f, "positions", 23);
         const hid_t d = H5Dopen2(f, "snapshots", H5P_DEFAULT);
         hsize_t rows = 4;
         H5Dset_extent(d, &rows);  // a zero row: step 0, an all-zero record
         H5Dclose(d);
       },
       nullptr},
      {"results without a readout column", false,
       [](hid_t f) {
         const hid_t t = H5Tcreate(H5T_COMPOUND, 8);
         H5Tinsert(t, "case", 0, H5T_NATIVE_INT64);
         const std::int64_t n[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         Replace(f, "cases", t, 8, n);
         H5Tclose(t);
       },
       "has no field"},
      {"cases cut to 3 of 8", false, [](hid_t f) { Extent(f, "cases", 3); },
       "'final' holds 8 rows for the 3 cases of 'cases'"},
      {"readout_start decreasing", false, [](hid_t f) { WriteInt64Rows(f, "readout_start", 4, {2}); },
       "'readout_start' does not grow from 0 (row 4)"},
      {"readout_start negative", false, [](hid_t f) { WriteInt64Rows(f, "readout_start", 0, {-5}); },
       "'readout_start' does not grow from 0 (row 0)"},
      {"readout_start huge", false,
       [](hid_t f) { WriteInt64Rows(f, "readout_start", 8, {std::int64_t{1} << 62}); },
       "'readout_start' ends at row 4611686018427387904"},
      {"readout_start of 2^40 rows", false, [](hid_t f) { Extent(f, "readout_start", hsize_t{1} << 40); },
       "more than the file's size can hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("edited.h5");
    std::filesystem::copy_file(Path(c.isRun ? "good-run.h5" : "good-results.h5"), path,
                               std::filesystem::copy_options::overwrite_existing);
    Edit(path, c.edit);
    const std::string before = FileBytes(path);
    try {
      const std::string got = c.isRun ? ReadRun(path) : ReadResults(path);
      if (c.refusal) ADD_FAILURE() << "read, not refused";
      else EXPECT_TRUE(got == (c.isRun ? run : results)) << "read otherwise than the good file";
    } catch (const h5::FormatError& e) {
      if (!c.refusal) ADD_FAILURE() << "refused: " << e.what();
      else {
        EXPECT_NE(std::string(e.what()).find("Cannot read \"" + path + "\": "), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(FileBytes(path), before) << "a reader changed the file";
  }
}


// Damaged files reach faults inside the HDF5 library itself, which the reader contains in a child
// process: under the sanitizers that child reports the library's fault (or the test's own
// SIGSEGV) before it dies. Those reports go to the test's folder, not to the run's; a report of
// this process still fails it by its exit code.
class ChildReportsAside {
 public:
  explicit ChildReportsAside([[maybe_unused]] const std::string& folder) {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_report_path((folder + "/child-report").c_str());
#endif
  }
  ~ChildReportsAside() {
#if defined(__SANITIZE_ADDRESS__)
    const char* options = std::getenv("ASAN_OPTIONS");
    std::string path = "stderr";
    if (options) {
      const std::string all = options;
      const std::size_t at = all.find("log_path=");
      if (at != std::string::npos) path = all.substr(at + 9, all.find(':', at) - at - 9);
    }
    __sanitizer_set_report_path(path.c_str());
#endif
  }
  ChildReportsAside(const ChildReportsAside&) = delete;
  ChildReportsAside& operator=(const ChildReportsAside&) = delete;
};
// A read that crashes or never ends becomes a refusal; a stop asked for ends it at once.
TEST_F(DamagedFile, ACrashOrAHangInTheReaderIsARefusalAndAStopEndsIt) {
  const ChildReportsAside aside(Path(""));
  WriteBytes(Path("f.h5"), "x");
  try {
    h5::ReadInChild(Path("f.h5"), [](std::string&) { ::raise(SIGSEGV); });
    ADD_FAILURE() << "no refusal";
  } catch (const h5::FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("\"" + Path("f.h5") + "\": the file is damaged"), std::string::npos)
        << e.what();
  }
  h5::SetReadTimeLimit(1);
  try {
    h5::ReadInChild(Path("f.h5"), [](std::string&) { for (;;) ::pause(); });
    ADD_FAILURE() << "no refusal";
  } catch (const h5::FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("reading it does not end"), std::string::npos) << e.what();
  }
  h5::SetReadTimeLimit(60);
  const auto start = std::chrono::steady_clock::now();
  h5::SetReadStop([&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200); });
  EXPECT_THROW(h5::ReadInChild(Path("f.h5"), [](std::string&) { for (;;) ::pause(); }), h5::ReadStopped);
  h5::SetReadStop({});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // What the child hands back arrives whole, however large.
  const std::string big(3 << 20, 'y');
  EXPECT_EQ(h5::ReadInChild(Path("f.h5"), [&](std::string& out) { out = big; }), big);
}

// An empty object in a collection of the file's texts, on which the HDF5 library would loop for
// ever, is refused at once; a changed text of the root, which the library reads without fault,
// by the results file's checksum.
TEST_F(DamagedFile, TextsOfTheFileAreChecked) {
  h5::SetReadTimeLimit(20);
  for (const bool isRun : {true, false}) {
    const std::string path = Path(isRun ? "run.h5" : "results.h5");
    isRun ? WriteRun(path) : WriteResults(path);
    std::string bytes = FileBytes(path);
    const std::size_t heap = bytes.find(std::string("GCOL\x01\0\0\0", 8));
    ASSERT_NE(heap, std::string::npos);
    std::memset(bytes.data() + heap + 16, 0, 16);  // the first object's header: index and size 0
    WriteBytes(path, bytes);
    const auto start = std::chrono::steady_clock::now();
    try {
      isRun ? ReadRun(path) : ReadResults(path);
      ADD_FAILURE() << "read";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find("a collection of its texts is damaged"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  const std::string path = Path("results.h5");
  WriteResults(path);
  std::string bytes = FileBytes(path);
  bytes[bytes.find("ponderalis-sweep test") + 8] = 0;
  WriteBytes(path, bytes);
  EXPECT_THROW(ReadResults(path), FileError);
  h5::SetReadTimeLimit(0);
}

// Mutants of a run file and of a results file, fixed seeds: each is refused or read exactly as
// the file it came from. PONDERALIS_FUZZ_MUTANTS=N sets the number of each kind and prints the
// counts.
TEST_F(DamagedFile, MutantsAreRefusedOrReadCorrectly) {
  const ChildReportsAside aside(Path(""));
  const char* asked = std::getenv("PONDERALIS_FUZZ_MUTANTS");
  const int mutants = asked ? std::atoi(asked) : 100;
  h5::SetReadTimeLimit(10);
  for (const bool isRun : {true, false}) {
    const std::string good = Path(isRun ? "run.h5" : "results.h5"), path = Path("mutant.h5");
    isRun ? WriteRun(good) : WriteResults(good);
    const std::string want = isRun ? ReadRun(good) : ReadResults(good), bytes = FileBytes(good);
    std::mt19937_64 random(isRun ? 20261218 : 33);
    int refused = 0, correct = 0, hangs = 0, wrong = 0, contained = 0;
    for (int i = 0; i < mutants; ++i) {
      std::string m = bytes;
      const std::size_t at = random() % m.size();
      switch (random() % 3) {
        case 0: m[at] = static_cast<char>(m[at] ^ (1 + random() % 255)); break;  // a byte changed
        case 1: m[at] = static_cast<char>(m[at] ^ (1 << random() % 8)); break;   // a bit flipped
        default: std::memset(m.data() + at, 0, std::min<std::size_t>(16, m.size() - at));  // a block zeroed
      }
      WriteBytes(path, m);
      try {
        const std::string got = isRun ? ReadRun(path) : ReadResults(path);
        if (got == want) ++correct;
        else {
          ++wrong;
          ADD_FAILURE() << "mutant " << i << " (offset " << at << ") read otherwise than the file it came from";
        }
      } catch (const FileError& e) {
        ++refused;
        if (std::string(e.what()).find("does not end") != std::string::npos) ++hangs;
        const std::string text = e.what(), damaged = ": the file is damaged";
        if (text.find("reading it failed with") != std::string::npos ||
            (text.size() > damaged.size() && text.compare(text.size() - damaged.size(), damaged.size(), damaged) == 0))
          ++contained;  // the child died (by a signal, or a sanitizer's report)
        EXPECT_NE(std::string(e.what()).find("\"" + path + "\""), std::string::npos) << e.what();
      }
    }
    if (asked)
      std::printf("%s: %d tries, %d refused (%d of them a crash of the reader's child), %d read correctly, "
                  "0 crashes, %d hangs, %d silent wrong\n",
                  isRun ? "run file" : "results file", mutants, refused, contained, correct, hangs, wrong);
    EXPECT_EQ(hangs, 0);
  }
  h5::SetReadTimeLimit(0);
}

}  // namespace
}  // namespace pond
