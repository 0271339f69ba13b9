#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <filesystem>

#include "h5/child_read.h"
#include "storage/atomic_file.h"
#include "storage/taon_file.h"
#include "sweep/readout_summary.h"
#include "sweep/sweep_run.h"
#include "text/number_text.h"
#include "version.h"

namespace pond {

namespace fs = std::filesystem;

CaseResult Sweep::ReadResult(std::size_t i) const {
  CaseResult r;
  const std::optional<RunStatus> status = ReadRunStatus(StatusPath(i));
  if (!status) return KeptResult(i);
  if (!status->exit) return r;  // still running when it was lost
  r.present = true;
  r.inFolder = true;
  r.exit = *status->exit;
  // Steps are known from a runner's own status; not from one the sweep wrote for a runner that
  // ended without it.
  if (status->state != RunStatus::State::Refused && (status->stepsAsked > 0 || status->exit == 0))
    r.stepsDone = std::to_string(status->step);
  r.fault = status->fault;
  if (r.fault.empty() && (r.exit == 130 || r.exit == 143)) r.fault = "interrupted";
  r.readout = status->readout;
  r.version = status->version;
  r.processor = status->processor;
  if (!status->output.empty() && status->output.rfind(results_ + "/", 0) == 0) {
    r.output = Relative(status->output);
  }
  // With --h5 the final state is in results.h5; the file is named only where it is kept.
  if (o_.h5 && !(o_.keep & KeepOutput)) r.output.clear();
  return r;
}

// A case whose folder has given its result to results.h5 (or has none).
CaseResult Sweep::KeptResult(std::size_t i) const {
  CaseResult r;
  if (i >= kept_.size() || kept_[i].exit < 0) return r;
  const SweepCaseResult& k = kept_[i];
  r.present = true;
  r.exit = k.exit;
  if (k.stepsDone >= 0) r.stepsDone = std::to_string(k.stepsDone);
  r.fault = k.fault;
  r.readout = k.readout;
  r.output = k.output;
  r.min = k.readoutMin;
  r.max = k.readoutMax;
  r.mean = k.readoutMean;
  r.version = k.version;
  r.processor = k.processor;
  return r;
}

SweepFileInfo Sweep::H5Info() const {
  SweepFileInfo info;
  info.program = "ponderalis-sweep " PONDERALIS_VERSION;
  info.sweep = file_;
  for (const std::string& name : plan_.swept) info.swept.push_back(name == "readout" ? "readout kind" : name);
  return info;
}

namespace {

// The rows of a readout file after its header; a line a kill cut short ends them, and is an
// error only in a case that ended.
std::vector<ReadoutSample> ReadReadoutRows(const std::string& path, bool ended) {
  bool ok = false;
  const std::string text = ReadAll(path, ok);
  std::vector<ReadoutSample> rows;
  if (!ok) {
    if (ended) throw FileError(SystemErrorText("Cannot open", path, errno ? errno : ENOENT));
    return rows;
  }
  std::size_t at = text.find('\n');
  for (int line = 2; at != std::string::npos && at + 1 < text.size(); ++line) {
    const std::size_t start = at + 1;
    at = text.find('\n', start);
    const std::string_view row(text.data() + start, (at == std::string::npos ? text.size() : at) - start);
    const std::size_t c1 = row.find(','), c2 = c1 == row.npos ? row.npos : row.find(',', c1 + 1);
    ReadoutSample s;
    const bool good = at != std::string::npos && c2 != row.npos &&
                      std::from_chars(row.data(), row.data() + c1, s.step).ptr == row.data() + c1 &&
                      ParseExactText(row.substr(c1 + 1, c2 - c1 - 1), s.time) &&
                      ParseExactText(row.substr(c2 + 1), s.value);
    if (!good) {
      if (ended) throw FileError("\"" + path + "\" line " + std::to_string(line) + ": not a readout row");
      break;
    }
    rows.push_back(s);
  }
  return rows;
}

}  // namespace

// Case i as results.h5 keeps it: from its folder (with `series`, its readout rows, or the
// problem of reading them), or from the results.h5 that was there.
SweepCaseResult Sweep::Gathered(std::size_t i, const SweepCase& c, const CaseResult& r,
                                const ResultsFileReader* old, const std::vector<ReadoutSample>& series,
                                const std::string& seriesProblem) const {
  SweepCaseResult g;
  g.number = static_cast<long long>(i) + 1;
  for (const std::string& name : plan_.swept) g.swept.push_back(c.Setting(name));
  g.settings = c.Describe();
  if (!r.present) return g;
  g.exit = r.exit;
  g.stepsDone = r.stepsDone.empty() ? -1 : std::stoll(r.stepsDone);
  g.fault = r.fault;
  g.readout = r.readout;
  g.output = r.output;
  g.readoutMin = r.min;
  g.readoutMax = r.max;
  g.readoutMean = r.mean;
  g.version = r.version;
  g.processor = r.processor;
  if (!r.inFolder) {
    if (old) old->ReadData(g.number, g);
    return g;
  }
  // OUTPUT with the step of the state it holds: by the status's hashes, or, from a status without
  // them, its step when OUTPUT was written before it. An OUTPUT of no known step is left out.
  const std::string dir = CaseDir(i), output = dir + "/output.tnf";
  bool ok = false;
  const std::string record = ReadAll(output, ok);
  const std::optional<RunStatus> st = ReadRunStatus(StatusPath(i));
  if (ok && record.size() == TaonRecordSize && st && !st->output.empty()) {
    std::memcpy(g.final.bytes.data(), record.data(), TaonRecordSize);
    if (!st->outputHash.empty() || !st->pendingHash.empty()) {
      if (const std::optional<long long> step = StepOfState(*st, g.final)) g.finalStep = *step;
    } else if (!Newer(output, StatusPath(i))) {
      g.finalStep = st->step;
    }
    if (g.finalStep < 0) g.final = TaonFileRecord{};
  }
  if (!seriesProblem.empty()) throw FileError(seriesProblem);
  g.series = series;
  return g;
}

// A finished case's folder once results.h5 holds it: only what --keep names, and a log kept.
void Sweep::Trim(std::size_t i, int exit) const {
  const std::string dir = CaseDir(i);
  // The status first: a case with its status is read from its folder, which must then be whole.
  ::unlink(StatusPath(i).c_str());
  Tidy(i, exit);
  for (const KeepName& k : KeepNames)
    if (!(o_.keep & k.bit)) ::unlink((dir + "/" + k.file).c_str());
  ::rmdir(dir.c_str());  // when nothing is left
}

// DIR/results.csv from every case's result, written row by row; `each` sees every row.
int Sweep::WriteTable(const std::function<void(std::size_t, const CaseResult&)>& each,
                      std::size_t& missing, std::size_t& failed, std::size_t& unfinished) {
  missing = failed = unfinished = 0;
  // With --h5 the same rows, the final states and the readouts go to results.h5; the folders of
  // finished cases are trimmed once it is in place. Its failure does not keep results.csv back.
  std::optional<ResultsFileReader> old;
  std::optional<ResultsFileWriter> h5;
  std::string h5Problem;
  const auto gather = [&](const std::function<void()>& step) {
    try {
      step();
    } catch (const FileError& e) {
      h5Problem = e.what();
      h5.reset();
      old.reset();
    } catch (const h5::ReadStopped&) {  // a stop signal: results.h5 stays as it was
      h5.reset();
      old.reset();
    }
  };
  if (o_.h5)
    gather([&] {
      if (fs::exists(H5Path())) old.emplace(H5Path());
      h5.emplace(H5Path(), H5Info());
    });
  std::vector<std::pair<std::size_t, int>> gathered;  // with their exit codes
  try {
    FileWriter table(results_ + "/results.csv");
    table.Write(SweptHeader() + "exit,steps_done,fault,readout,output,readout_min,readout_max,readout_mean\n");
    for (std::size_t i = 0; i < Count(); ++i) {
      CaseResult r = ReadResult(i);
      const SweepCase c = Case(i);
      // The readout rows: from the case's folder, or from the results.h5 that holds the case.
      std::vector<ReadoutSample> series;
      std::string seriesProblem;
      if (r.present && r.inFolder) {
        try {
          series = ReadReadoutRows(CaseDir(i) + "/readout.csv", r.Final());
        } catch (const FileError& e) {
          seriesProblem = e.what();  // fails results.h5 alone
        }
      }
      std::optional<SweepCaseResult> g;
      if (h5) gather([&] { g = Gathered(i, c, r, old ? &*old : nullptr, series, seriesProblem); });
      // Cases gathered before the summary was kept have theirs from their rows in the file.
      const std::vector<ReadoutSample>* rows = r.inFolder ? &series : g ? &g->series : nullptr;
      if (r.present && r.mean.empty() && rows && seriesProblem.empty())
        if (const auto s = Summarize(*rows)) {
          r.min = ExactText(s->min);
          r.max = ExactText(s->max);
          r.mean = ExactText(s->mean);
        }
      table.Write(std::to_string(i + 1) + "," + SweptFields(c) + r.Fields() + "\n");
      if (h5 && g)
        gather([&] {
          g->readoutMin = r.min;
          g->readoutMax = r.max;
          g->readoutMean = r.mean;
          h5->Add(*g);
          // Cleared later: a finished case whose final state the file holds.
          if (r.inFolder && r.Final() && g->finalStep >= 0) gathered.emplace_back(i, r.exit);
        });
      if (!r.present) ++missing;
      else if (r.exit != 0) ++failed;
      if (r.present && !r.Final()) ++unfinished;
      if (each) each(i, r);
    }
    table.Commit();
  } catch (const FileError& e) {
    return Fail(2, e.what());
  }
  if (h5)
    gather([&] {
      old.reset();
      h5->Commit();
      for (const auto& [i, exit] : gathered) Trim(i, exit);
    });
  if (!h5Problem.empty()) return Fail(2, h5Problem);
  return 0;
}

int Sweep::Collect() {
  if (!fs::exists(results_ + "/cases.txt")) return Fail(2, results_ + " holds no sweep (no cases.txt)");
  if (const int code = PrepareFolder(false)) return code;
  std::vector<long long> lost;
  std::string failures;
  std::size_t missing = 0, failed = 0, unfinished = 0;
  const auto each = [&](std::size_t i, const CaseResult& r) {
    if (!r.present) lost.push_back(static_cast<long long>(i) + 1);
    else if (r.exit != 0)
      failures += "failed: case " + std::to_string(i + 1) + ", exit " + std::to_string(r.exit) +
                  (r.fault.empty() ? "" : ": ") + r.fault + "\n";
  };
  if (const int code = WriteTable(each, missing, failed, unfinished)) return code;
  if (missing)
    std::fprintf(err_, "missing: %zu %s: %s\n", missing, missing == 1 ? "case" : "cases",
                 Ranges(lost).c_str());
  std::fputs(failures.c_str(), err_);
  std::fprintf(err_, "%zu cases: %zu ended 0, %zu otherwise, %zu missing; table in %s/results.csv%s\n",
               Count(), Count() - missing - failed, failed, missing, results_.c_str(),
               o_.h5 ? " and results.h5" : "");
  if (signals_.Stop()) return 128 + signals_.Last();
  return missing ? 4 : failed == 0 ? 0 : 3;
}

}  // namespace pond
