#pragma once
// A whole sweep in one HDF5 file (results.h5): the table of cases with the columns of
// results.csv, each case's final record and its readout series.
//   /cases          one row per case: case, <one text column per swept setting>, exit,
//                   steps_done, fault, readout (native long double), output, readout_min,
//                   readout_max, readout_mean (native long double), version, processor (the
//                   runner's version and the processor that stepped the case, from its status;
//                   files before them lack these five)
//   /final          one row per case: case, step, record (the 3912 bytes of its OUTPUT)
//   /readout        every case's readout rows, case by case: case, step, time, value
//   /readout_start  cases + 1 numbers: case k's rows are readout[start[k-1]:start[k]]
//   /settings       one text per case: every setting of it, as cases.txt has them
// A case without a result has exit -1; unknown steps are -1; a case without a readout (or
// without readout rows, for the summary) has a signalling NaN there (no run's readout is one), and one without a final record has step -1
// and zero bytes.
// The file is written beside its place and renamed there once whole, so a sweep stopped or
// killed while writing it leaves the previous file, never half a file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "h5/run_file.h"
#include "model/extended.h"
#include "storage/taon_file.h"

namespace pond {

struct SweepCaseResult {
  long long number = 0;             // the case, from 1
  std::vector<std::string> swept;   // its values of the swept settings, as written
  int exit = -1;                    // -1: no result
  long long stepsDone = -1;         // -1: not known
  std::string fault;
  std::string readout;              // exact text of the last readout; empty when none
  std::string output;
  std::string readoutMin, readoutMax, readoutMean;  // exact texts over the series; empty when none
  std::string version, processor;  // where the case was stepped; empty when not known
  long long finalStep = -1;         // -1: no final record
  TaonFileRecord final;
  std::vector<ReadoutSample> series;
  std::string settings;             // every setting, "input = ...; steps = 40; law = pe; ..."
};

// The attributes of the file's root.
struct SweepFileInfo {
  std::string program;  // "ponderalis-sweep 0.1"
  std::string sweep;    // the sweep file
  std::vector<std::string> swept;  // the names of the swept columns, in order
  // The program that wrote the file and the processor it ran on; read back empty from files
  // without them.
  std::string version, processor;
};

class ResultsFileWriter {
 public:
  // Starts the file under a temporary name beside `path`. Throws FileError.
  ResultsFileWriter(const std::string& path, const SweepFileInfo& info);
  ResultsFileWriter(const ResultsFileWriter&) = delete;
  ResultsFileWriter& operator=(const ResultsFileWriter&) = delete;
  // Without Commit, the partial file is removed.
  ~ResultsFileWriter();

  // The cases in order; the writer holds a few hundred in memory at most. Throws FileError.
  void Add(const SweepCaseResult& result);
  // Completes the file, syncs it and renames it into place. Throws FileError.
  void Commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads results.h5 in child processes (the HDF5 library may crash or hang on a damaged file),
// after checking every structural fact of it: its format, the fields and types of its tables,
// that its tables agree on the cases and that each case's readout rows lie inside their table.
// Every failure throws FileError naming the file and the fault.
class ResultsFileReader {
 public:
  explicit ResultsFileReader(const std::string& path);
  ResultsFileReader(const ResultsFileReader&) = delete;
  ResultsFileReader& operator=(const ResultsFileReader&) = delete;
  ~ResultsFileReader();

  SweepFileInfo Info() const { return info_; }
  // The table's rows with their settings and the steps of their final states, without final
  // records and readout series.
  std::vector<SweepCaseResult> Table() const { return table_; }
  // Case k's (from 1) final record and readout series into `result`.
  void ReadData(long long k, SweepCaseResult& result) const;

 private:
  std::string path_;
  SweepFileInfo info_;
  std::vector<SweepCaseResult> table_;
  std::vector<long long> starts_;
  // The cases read last by ReadData, read a few hundred at a time.
  mutable long long cachedFirst_ = 0;
  mutable std::vector<SweepCaseResult> cached_;
};

}  // namespace pond
