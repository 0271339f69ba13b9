#include "run/run_sinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>

#include "run/h5_sink.h"
#include "dynamics/step.h"
#include "storage/atomic_file.h"
#include "storage/same_file.h"
#include "text/number_text.h"

namespace pond {

namespace {

// A data file streamed during the run: standard output for "-", else a file created, truncated
// or (with --append) cut back to the rows it keeps. Check only looks; Open changes the file.
class DataFile {
 public:
  DataFile(std::string name, std::FILE* stdOut) : name_(std::move(name)), stdout_(stdOut) {}
  DataFile(const DataFile&) = delete;
  ~DataFile() {
    if (f_ && f_ != stdout_) std::fclose(f_);
    if (fd_ >= 0) ::close(fd_);
  }

  bool Appending() const { return appending_; }

  // Proves the file can be written without touching it: an existing file (or FIFO with a
  // reader) is opened as it is and kept open; for a new one, its folder must take it. With
  // `append` the existing rows up to `lastStep` of the grid are found (see Cut), and where
  // the file has rows of `firstStep` itself they must be `startRows`, the input's.
  void Check(bool append, const std::string& header, long long lastRowStep, long long firstStep,
             long long every, const std::string& startRows) {
    appending_ = append;
    if (name_ == "-") return;
    const char* what = append ? "Cannot append to" : "Cannot create";
    fd_ = ::open(name_.c_str(), (append ? O_RDWR : O_WRONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT && !append) {
      CheckFolder();
      return;
    }
    if (fd_ < 0) throw FileError(SystemErrorText(what, name_, errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw FileError(SystemErrorText(what, name_, errno));
    regular_ = S_ISREG(st.st_mode);
    if (!append) return;
    if (!regular_) throw FileError(SystemErrorText(what, name_, EINVAL) + " (not a regular file)");
    keep_ = Cut(header, lastRowStep, firstStep, every, startRows);
  }

  // Truncates (or cuts back) and opens for writing.
  void Open() {
    if (name_ == "-") {
      f_ = stdout_;
      return;
    }
    if (fd_ < 0) fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw FileError(SystemErrorText("Cannot create", name_, errno));
    if ((regular_ && (::ftruncate(fd_, keep_) != 0 || ::lseek(fd_, 0, SEEK_END) < 0)) ||
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0 ||
        !(f_ = ::fdopen(fd_, "w")))
      throw FileError(SystemErrorText("Cannot write", name_, errno));
    fd_ = -1;  // now f_'s
  }

  void Write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), f_);
    if (std::ferror(f_)) Fail(errno);
  }
  void Flush() {
    if (std::fflush(f_) != 0 || std::ferror(f_)) Fail(errno);
  }
  // Flushes and closes a file of our own; a write error already told is not told again.
  void Close() {
    if (!f_) return;
    const bool told = failed_;
    int error = 0;
    if (std::fflush(f_) != 0 || std::ferror(f_)) error = errno;
    if (f_ != stdout_ && std::fclose(f_) != 0 && error == 0) error = errno;
    f_ = nullptr;
    if (error != 0 && !told) Fail(error);
  }

 private:
  [[noreturn]] void Fail(int error) {
    failed_ = true;
    const std::string text =
        SystemErrorText("Cannot write", name_ == "-" ? "standard output" : name_, error);
    if (error == EPIPE) throw OutputClosed(text);
    throw FileError(text);
  }

  // The folder of a file yet to be made must exist and be writable.
  void CheckFolder() const {
    std::filesystem::path folder = std::filesystem::path(name_).parent_path();
    if (folder.empty()) folder = ".";
    struct stat st {};
    int error = 0;
    if (::stat(folder.c_str(), &st) != 0) error = errno;
    else if (!S_ISDIR(st.st_mode)) error = ENOTDIR;
    else if (::access(folder.c_str(), W_OK | X_OK) != 0) error = errno;
    if (error != 0) throw FileError(SystemErrorText("Cannot create", name_, error));
  }

  // The length of the part of the file kept by --append: the header and the complete rows
  // up to the first one past `firstStep` or off the --every grid (a row an interrupted or
  // shorter run wrote at its last step). Those rows must end at `lastRowStep`, the last grid
  // step up to `firstStep` (none for -1).
  off_t Cut(const std::string& header, long long lastRowStep, long long firstStep,
            long long every, const std::string& startRows) {
    const auto refuse = [this](const std::string& why) -> off_t {
      throw FileError("Cannot append to \"" + name_ + "\": " + why);
    };
    LineReader lines(fd_, name_);
    std::string_view line;
    if (!lines.Next(line) || line != std::string_view(header).substr(0, header.size() - 1))
      return refuse("its first line is not " + header.substr(0, header.size() - 1));
    off_t keep = lines.Offset(), groupStart = keep;
    long long last = -1;
    while (lines.Next(line)) {  // a row cut short by a kill ends the rows
      long long step = -1;
      const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), step);
      if (ec != std::errc() || ptr == line.data() + line.size() || *ptr != ',' ||
          step > firstStep || !RowStep(step, every))
        break;
      if (step != last) groupStart = keep;
      last = step;
      keep = lines.Offset();
    }
    if (last != lastRowStep) {
      const std::string expected =
          lastRowStep < 0 ? "no row" : "rows up to step " + std::to_string(lastRowStep);
      return refuse((last < 0 ? std::string("it has no rows") :
                                "its rows end at step " + std::to_string(last)) +
                    ", and continuing after step " + std::to_string(firstStep) + " needs " +
                    expected);
    }
    // A run killed between writing a checkpoint and telling its step leaves OUTPUT a
    // checkpoint ahead of the step told: the rows of the step show which state is which.
    if (!startRows.empty() && last == firstStep &&
        (static_cast<std::size_t>(keep - groupStart) != startRows.size() ||
         lines.Bytes(groupStart, startRows.size()) != startRows))
      return refuse("its rows of step " + std::to_string(firstStep) +
                    " are not the state of INPUT (is --first-step the step INPUT was written "
                    "at?)");
    return keep;
  }

  // The lines of a file from its start, read in blocks, so that a file of many gigabytes is
  // scanned in little memory.
  class LineReader {
   public:
    LineReader(int fd, const std::string& name) : fd_(fd), name_(name) {}
    // The next complete line without its '\n'; false at the end, at a line cut short, or at
    // a line too long to be a row.
    bool Next(std::string_view& line) {
      for (;;) {
        const std::size_t end = buf_.find('\n', pos_);
        if (end != std::string::npos) {
          line = std::string_view(buf_).substr(pos_, end - pos_);
          pos_ = end + 1;
          return true;
        }
        buf_.erase(0, pos_);
        at_ += static_cast<off_t>(pos_);
        pos_ = 0;
        if (buf_.size() > (1 << 20) || Read(at_ + static_cast<off_t>(buf_.size()), Block, buf_) == 0)
          return false;
      }
    }
    // The offset just after the last line given.
    off_t Offset() const { return at_ + static_cast<off_t>(pos_); }
    std::string Bytes(off_t from, std::size_t count) const {
      std::string bytes;
      Read(from, count, bytes);
      return bytes;
    }

   private:
    static constexpr std::size_t Block = 1 << 16;
    // Appends up to `count` bytes from `from` to `to`; the number read.
    std::size_t Read(off_t from, std::size_t count, std::string& to) const {
      const std::size_t size = to.size();
      to.resize(size + count);
      std::size_t done = 0;
      while (done < count) {
        const ssize_t n = ::pread(fd_, to.data() + size + done, count - done,
                                  from + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError(SystemErrorText("Cannot read", name_, errno));
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
      }
      to.resize(size + done);
      return done;
    }
    int fd_;
    const std::string& name_;
    std::string buf_;
    std::size_t pos_ = 0;
    off_t at_ = 0;  // the file offset of buf_[0]
  };

  std::string name_;
  std::FILE* stdout_;
  std::FILE* f_ = nullptr;
  int fd_ = -1;
  bool regular_ = false, appending_ = false, failed_ = false;
  off_t keep_ = 0;
};

void AppendNumber(std::string& line, Extended v) {
  line += ',';
  line += ExactText(v);
}

// Rows into a data file at the steps of the grid; the file made durable at checkpoints.
class RowsSink : public RunSink {
 public:
  RowsSink(const RunOptions& o, const std::string& name, std::FILE* out, std::string header,
           const TaonSystem& start)
      : o_(o), file_(name, out), header_(std::move(header)), start_(start) {}
  void Check() override {
    const long long last = o_.firstStep - o_.firstStep % o_.every;
    line_.clear();
    if (StartRows()) Rows(start_, o_.firstStep, line_);
    file_.Check(o_.append, header_, last == 0 && !StartRows() ? -1 : last, o_.firstStep,
                o_.every, line_);
  }
  void Start(const TaonSystem& sys) override {
    file_.Open();
    if (file_.Appending()) return;  // the header and the start are in the file already
    file_.Write(header_);
    if (StartRows()) Write(sys, o_.firstStep);
  }
  void Step(const TaonSystem& sys, long long step) override {
    if (o_.RowStep(step)) Write(sys, step);
  }
  void Checkpoint(const TaonSystem&, RunStatus&) override { file_.Flush(); }
  void Finish(const TaonSystem&, RunStatus&) override { file_.Close(); }

 protected:
  virtual bool StartRows() const = 0;  // whether the state before the first step has rows
  virtual void Rows(const TaonSystem& sys, long long step, std::string& text) const = 0;

 private:
  void Write(const TaonSystem& sys, long long step) {
    line_.clear();
    Rows(sys, step, line_);
    file_.Write(line_);
  }
  const RunOptions& o_;
  DataFile file_;
  std::string header_;
  const TaonSystem& start_;
  std::string line_;
};

class CsvSink : public RowsSink {
 public:
  CsvSink(const RunOptions& o, std::FILE* out, const TaonSystem& start)
      : RowsSink(o, o.csv, out, "step,taon,x,y,z,v,u,w\n", start) {}

 private:
  bool StartRows() const override { return true; }
  void Rows(const TaonSystem& sys, long long step, std::string& text) const override {
    for (int k = 1; k <= sys.TaonCount; ++k) {
      if (!sys.Present(k)) continue;
      text += std::to_string(step);
      text += ',';
      text += std::to_string(k);
      for (const auto* a : {&sys.TaonX, &sys.TaonY, &sys.TaonZ, &sys.TaonV, &sys.TaonU, &sys.TaonW})
        AppendNumber(text, (*a)[k]);
      text += '\n';
    }
  }
};

class ReadoutSink : public RowsSink {
 public:
  ReadoutSink(const RunOptions& o, std::FILE* out, const TaonSystem& start)
      : RowsSink(o, o.readout, out, "step,time," + std::string(o.ReadoutKind()) + "\n", start),
        kind_(o.controls.readout) {}

 private:
  bool StartRows() const override { return false; }
  void Rows(const TaonSystem& sys, long long step, std::string& text) const override {
    text += std::to_string(step);
    AppendNumber(text, static_cast<Extended>(step) * sys.TimeStep);
    AppendNumber(text, ReadoutValue(sys, kind_));
    text += '\n';
  }
  ReadoutKind kind_;
};

// OUTPUT: the state at every checkpoint and at the end. It is replaced only when there is a
// state to keep, so a run refused or killed early leaves the old file.
class OutputSink : public RunSink {
 public:
  OutputSink(const std::string& name, const TaonFileRecord& input, const std::string& status)
      : name_(name), status_(status), record_(input) {}
  void Check() override { CheckWritable(name_); }
  void Checkpoint(const TaonSystem& sys, RunStatus& report) override {
    Write(sys, report, true);
    report.checkpointStep = report.step;
  }
  void Finish(const TaonSystem& sys, RunStatus& report) override {
    if (!failed_) Write(sys, report, false);  // a failed checkpoint has been told already
  }

 private:
  // At a checkpoint the status file first names the state about to replace OUTPUT, so that a
  // run killed at any moment can be continued from the step OUTPUT holds. (At the end a kill
  // in between leaves OUTPUT matching neither hash, which a continuation refuses.)
  void Write(const TaonSystem& sys, RunStatus& report, bool announce) {
    try {
      FillTaonRecord(sys, record_);
      const std::string hash = StateHash(record_);
      if (announce && !status_.empty()) {
        RunStatus before = report;
        before.pendingStep = report.step;
        before.pendingHash = hash;
        WriteRunStatus(status_, before);
      }
      WriteTaonFile(name_, record_);
      report.outputStep = report.step;
      report.outputHash = hash;
    } catch (const FileError&) {
      failed_ = true;
      throw;
    }
    report.output = name_;
  }
  std::string name_, status_;
  TaonFileRecord record_;  // the input's, so that bytes no variable holds are kept
  bool failed_ = false;
};

class StatusSink : public RunSink {
 public:
  explicit StatusSink(const std::string& name) : name_(name) {}
  void Check() override { CheckWritable(name_); }
  void Checkpoint(const TaonSystem&, RunStatus& report) override { WriteRunStatus(name_, report); }
  void Finish(const TaonSystem&, RunStatus& report) override { WriteRunStatus(name_, report); }

 private:
  std::string name_;
};

}  // namespace

std::vector<std::unique_ptr<RunSink>> MakeRunSinks(const RunOptions& o, const TaonSystem& start,
                                                   const TaonFileRecord& input, std::FILE* out) {
  std::vector<std::unique_ptr<RunSink>> sinks;
  if (!o.csv.empty()) sinks.push_back(std::make_unique<CsvSink>(o, out, start));
  if (!o.readout.empty()) sinks.push_back(std::make_unique<ReadoutSink>(o, out, start));
  if (!o.h5.empty()) sinks.push_back(MakeH5Sink(o, input));
  if (!o.output.empty()) sinks.push_back(std::make_unique<OutputSink>(o.output, input, o.status));
  if (!o.status.empty()) sinks.push_back(std::make_unique<StatusSink>(o.status));
  return sinks;
}

void WriteRefusedStatus(const RunOptions& o, const RunStatus& report) {
  if (o.status.empty()) return;
  // A refused continuation keeps the status of the run it continues, for the next try.
  if (!o.continues.empty() && SameFile(o.continues, o.status)) return;
  try {
    WriteRunStatus(o.status, report);
  } catch (const FileError&) {
    // The refusal has been told; a status file that cannot be written is part of it.
  }
}

}  // namespace pond
