#pragma once
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/run_status.h"
#include "h5/results_file.h"
#include "sweep/sweep_file.h"
#include "sweep/sweep_options.h"
#include "sweep/sweep_signals.h"
#include "sweep/sweep_text.h"

namespace pond {

// What a case left behind, read from its status file: one row of the results table.
struct CaseResult {
  bool present = false;  // the case has ended (or could not start)
  int exit = 0;
  std::string stepsDone, fault, readout, output;
  std::string min, max, mean;  // of the readout rows, as exact texts; empty when none
  std::string version, processor;  // of the runner, from its status
  std::string Fields() const {  // exit,steps_done,fault,readout,output,readout_min,readout_max,readout_mean
    if (!present) return ",,,,,,,";
    return std::to_string(exit) + "," + stepsDone + "," + CsvField(fault) + "," +
           CsvField(readout) + "," + CsvField(output) + "," + min + "," + max + "," + mean;
  }
  bool Final() const { return present && (exit == 0 || exit == 3); }  // reruns give the same
  bool inFolder = false;  // read from the case's folder, else from results.h5
};

// Where a case that did not end goes on from: the state after `step` in `file`.
struct Continuation {
  long long step = 0;
  std::string file;
};

// The cases a run goes through: from..to-1, without the finished ones when resuming.
struct CasesToRun {
  std::size_t from = 0, to = 0;
  bool skipFinished = false;
  std::size_t count = 0;  // how many of them will run
};

// One ponderalis-sweep command at work. Its jobs live in files of their own: sweep.cpp (the
// cases' folders, runner command lines and ends; local runs and tasks), case_runner.cpp (the
// process pool), results_table.cpp (results.csv, results.h5, --collect), slurm.cpp (the job
// array); the command line is read in sweep_options.cpp.
class Sweep {
 public:
  Sweep(SweepOptions o, std::FILE* out, std::FILE* err) : o_(std::move(o)), out_(out), err_(err) {}
  int Main();

  int Fail(int code, const std::string& text) {
    std::fprintf(err_, "ponderalis-sweep: %s\n", text.c_str());
    return code;
  }
  std::size_t Count() const { return static_cast<std::size_t>(plan_.Count()); }
  SweepCase Case(std::size_t i) const { return plan_.Case(static_cast<long long>(i)); }
  std::string CaseDir(std::size_t i) const {  // i from 0
    std::string n = std::to_string(i + 1);
    const std::size_t width = std::max<std::size_t>(4, std::to_string(Count()).size());
    return results_ + "/case-" + std::string(width - std::min(width, n.size()), '0') + n;
  }
  std::string Relative(const std::string& path) const { return path.substr(results_.size() + 1); }
  std::string StatusPath(std::size_t i) const { return CaseDir(i) + "/status.txt"; }
  CaseResult ReadResult(std::size_t i) const;
  CaseResult KeptResult(std::size_t i) const;
  void WriteResult(std::size_t i, const RunStatus& status);
  void Finish(std::size_t i, int status);
  void Tidy(std::size_t i, int exit) const;
  std::optional<Continuation> ContinueFrom(std::size_t i, const SweepCase& c) const;
  std::vector<std::string> RunnerArgs(const SweepCase& c, const std::string& input,
                                      const std::string& dir, int jobs,
                                      const std::optional<Continuation>& from) const;
  const SweepOptions& options() const { return o_; }
  const std::string& runner() const { return runner_; }
  std::FILE* err() const { return err_; }
  SweepSignals& signals() { return signals_; }

 private:
  // "case,<swept settings>," and the case's values of them, as the table starts each row.
  std::string SweptHeader() const;
  std::string SweptFields(const SweepCase& c) const;
  int CheckInputs();
  template <typename Line>
  void ForEachCaseLine(Line&& line) const;
  int PrepareFolder(bool fresh);
  int WriteTable(const std::function<void(std::size_t, const CaseResult&)>& each,
                 std::size_t& missing, std::size_t& failed, std::size_t& unfinished);
  std::string H5Path() const { return results_ + "/results.h5"; }
  std::string H5Options() const {  // " --h5 --keep 'output'", as the tasks and --collect take them
    if (!o_.h5) return "";
    return " --h5" + (o_.keepText.empty() ? std::string() : " --keep " + ShellQuote(o_.keepText));
  }
  SweepFileInfo H5Info() const;
  SweepCaseResult Gathered(std::size_t i, const SweepCase& c, const CaseResult& r,
                           const ResultsFileReader* old, const std::vector<ReadoutSample>& series,
                           const std::string& seriesProblem) const;
  void Trim(std::size_t i, int exit) const;
  CasesToRun Unfinished(std::size_t from, std::size_t to, bool skipFinished);
  int Interrupted(std::size_t toGo);
  int Local();
  int Slurm();
  int Submit(const std::string& scriptPath, std::string& id);
  int Collect();
  int Task();

  SweepOptions o_;
  std::FILE* out_;
  std::FILE* err_;
  SweepParse plan_;
  std::string file_, results_, runner_, self_;
  SweepSignals signals_;
  std::vector<SweepCaseResult> kept_;  // the table of results.h5 as the sweep found it
};

// Runs the cases `todo` names, `jobs` at a time.
void RunCases(Sweep& sweep, const CasesToRun& todo, int jobs);

}  // namespace pond
