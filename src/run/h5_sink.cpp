#include "run/h5_sink.h"

#include <optional>

#include "storage/taon_input.h"
#include "dynamics/step.h"
#include "h5/run_file.h"
#include "storage/atomic_file.h"

namespace pond {

namespace {

class H5Sink : public RunSink {
 public:
  H5Sink(const RunOptions& o, const TaonFileRecord& input) : o_(o), record_(input) {}

  void Check() override { CheckWritable(o_.h5); }

  void Start(const TaonSystem& sys) override { Told([&] { Open(sys); }); }

  void Step(const TaonSystem& sys, long long step) override {
    if (failed_) return;
    Told([&] {
      if (o_.RowStep(step)) Row(step, sys);
      if (o_.snapshotEvery > 0 && step % o_.snapshotEvery == 0) Snapshot(step, sys);
    });
  }

  void Checkpoint(const TaonSystem&, RunStatus& report) override {
    if (!failed_) Told([&] { writer_->Flush(report.step); });
  }

  // The state as it stands (after a fault too, as OUTPUT holds it) as the last frame and
  // snapshot, where they are not written yet, and how the run ended. A file that failed has
  // been told already.
  void Finish(const TaonSystem& sys, RunStatus& report) override {
    if (!writer_ || failed_) return;
    Told([&] { End(sys, report); });
  }

 private:
  // A failure is told once: the file is not written again.
  template <typename Write>
  void Told(Write&& write) {
    try {
      write();
    } catch (const FileError&) {
      failed_ = true;
      throw;
    }
  }
  void Open(const TaonSystem& sys) {
    RunFileSettings s;
    s.program = RunVersion;
    s.program.pop_back();  // its newline
    s.input = o_.input;
    s.law = LawName(o_.controls.law);
    s.cool = o_.controls.cool;
    s.blockade = o_.controls.blockade;
    s.dt = sys.TimeStep;
    s.readoutKind = o_.ReadoutKind();
    s.firstStep = o_.firstStep;
    s.stepsAsked = o_.steps;
    s.every = o_.every;
    s.snapshotEvery = o_.snapshotEvery;
    writer_.emplace(o_.h5, s);
    writer_->AddFrame(o_.firstStep, sys);
    Snapshot(o_.firstStep, sys);
    lastRow_ = o_.firstStep;
  }
  void End(const TaonSystem& sys, RunStatus& report) {
    if (lastRow_ != report.step) Row(report.step, sys);
    if (lastSnapshot_ != report.step) Snapshot(report.step, sys);
    RunFileEnd end;
    end.state = RunStateName(report.state);
    end.exit = report.exit.value_or(-1);
    end.stepsDone = report.stepsDone;
    end.fault = report.fault;
    end.faultStep = report.faultStep.value_or(-1);
    end.readout = ReadoutValue(sys, o_.controls.readout);
    end.output = o_.output;
    writer_->Finish(end);
  }
  void Row(long long step, const TaonSystem& sys) {
    writer_->AddReadout(step, static_cast<Extended>(step) * sys.TimeStep, ReadoutValue(sys, o_.controls.readout));
    writer_->AddFrame(step, sys);
    lastRow_ = step;
  }
  void Snapshot(long long step, const TaonSystem& sys) {
    FillTaonRecord(sys, record_);
    writer_->AddSnapshot(step, record_);
    lastSnapshot_ = step;
  }

  const RunOptions& o_;
  TaonFileRecord record_;
  std::optional<RunFileWriter> writer_;
  long long lastRow_ = -1, lastSnapshot_ = -1;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<RunSink> MakeH5Sink(const RunOptions& o, const TaonFileRecord& input) {
  return std::make_unique<H5Sink>(o, input);
}

void ReadRunInput(const RunOptions& o, TaonFileRecord& record) {
  if (o.snapshot < 0) {
    if (IsRunFile(o.input))
      throw FileError("\"" + o.input +
                      "\" is an HDF5 run: give --snapshot STEP to start from one of its snapshots");
    ReadTaonInput(o.input, record);
    return;
  }
  record = RunFileReader(o.input).SnapshotAt(o.snapshot);
}

std::vector<std::string> TakeRunFileSettings(RunOptions& o) {
  std::vector<std::string> notes;
  try {
    const RunFileReader file(o.input);
    auto differs = [&](const std::string& given, const std::string& recorded) {
      notes.push_back(o.input + " was run with " + recorded + "; going on with " + given +
                      " as given");
    };
    if (file.HasAttribute("law")) {
      const std::optional<Law> law = ParseLaw(file.StringAttribute("law"));
      if (law && !o.Given("law")) o.controls.law = *law;
      else if (law && *law != o.controls.law)
        differs(std::string("--law ") + LawName(o.controls.law), std::string("--law ") + LawName(*law));
    }
    if (file.HasAttribute("cool")) {
      const bool cool = file.IntAttribute("cool") != 0;
      if (!o.Given("cool")) o.controls.cool = cool;
      else if (!cool) differs("--cool", "Cool off");
    }
    if (file.HasAttribute("blockade")) {
      const bool blockade = file.IntAttribute("blockade") != 0;
      if (!o.Given("no-blockade")) o.controls.blockade = blockade;
      else if (blockade) differs("--no-blockade", "the Blockade on");
    }
    if (file.HasAttribute("readout_kind")) {
      const ReadoutKind kind =
          ReadoutOfColumn(file.StringAttribute("readout_kind")).value_or(ReadoutKind::Distance);
      if (!o.Given("velocities")) o.controls.readout = kind;
      else if (kind != ReadoutKind::Speed) differs("--velocities", "the readout cm_distance");
    }
  } catch (const FileError&) {
  }
  return notes;
}

}  // namespace pond
