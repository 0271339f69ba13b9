/*
 * Streams a run's frames, readout rows and snapshots into an HDF5 file, and reads a starting state
 * and settings back out of one. The writer does not exist until Start; Step and Finish then go
 * through Row and Snapshot, which note the last step they wrote so that Finish adds just what is
 * missing. Writes run inside Told, whose flag turns later calls into no-ops after a failure. For a
 * run from a snapshot, TakeRunFileSettings must change the options before MakeH5Sink copies them.
 */
#include "run/h5_sink.h"

#include <optional>

#include "storage/taon_input.h"
#include "dynamics/step.h"
#include "h5/run_file.h"
#include "storage/atomic_file.h"

namespace pond {

// readout_ is worked out from settings_, so settings_ must stay declared before it. An unknown
// column name gives Distance.
RunFileSink::RunFileSink(std::string path, RunFileSettings settings, const TaonFileRecord& input,
                         std::string output)
    : path_(std::move(path)), settings_(std::move(settings)), output_(std::move(output)),
      readout_(ReadoutOfColumn(settings_.readoutKind).value_or(ReadoutKind::Distance)),
      record_(input) {}

RunFileSink::~RunFileSink() = default;

void RunFileSink::Check() { CheckWritable(path_); }

void RunFileSink::Start(const TaonSystem& sys) {
  Told([&] {
    // MakeH5Sink leaves dt unset, so it must be filled in before the writer takes the settings.
    settings_.dt = sys.TimeStep;
    writer_.emplace(path_, settings_);
    writer_->AddFrame(settings_.firstStep, sys);
    Snapshot(settings_.firstStep, sys);
    // The start has a frame but no readout row; marking it as written keeps Finish from adding a
    // row when no step was made.
    lastRow_ = settings_.firstStep;
  });
}

void RunFileSink::Step(const TaonSystem& sys, long long step) {
  if (failed_) return;
  Told([&] {
    // With firstStep 5, 20 steps and every 10, rows fall at 10, 20 and, as the last step, 25.
    if (RowStep(step, settings_.every, settings_.firstStep + settings_.stepsAsked)) Row(step, sys);
    if (settings_.snapshotEvery > 0 && step % settings_.snapshotEvery == 0) Snapshot(step, sys);
  });
}

void RunFileSink::Checkpoint(const TaonSystem&, RunStatus& report) {
  if (!failed_) Told([&] { writer_->Flush(report.step); });
}

void RunFileSink::Finish(const TaonSystem& sys, RunStatus& report) {
  if (!writer_ || failed_) return;
  Told([&] {
    // A run interrupted after step 37 with every 10 has its last row at 30, so 37 is added here.
    if (lastRow_ != report.step) Row(report.step, sys);
    if (lastSnapshot_ != report.step) Snapshot(report.step, sys);
    RunFileEnd end;
    end.state = RunStateName(report.state);
    end.exit = report.exit.value_or(-1);
    end.stepsDone = report.stepsDone;
    end.fault = report.fault;
    end.faultStep = report.faultStep.value_or(-1);
    end.readout = ReadoutValue(sys, readout_);
    end.output = output_;
    writer_->Finish(end);
  });
}

template <typename Write>
void RunFileSink::Told(Write&& write) {
  try {
    write();
  } catch (const FileError&) {
    failed_ = true;
    throw;
  }
}

void RunFileSink::Row(long long step, const TaonSystem& sys) {
  // The time is a product, not a running sum, so rounding does not build up over the steps.
  writer_->AddReadout(step, static_cast<Extended>(step) * sys.TimeStep, ReadoutValue(sys, readout_));
  writer_->AddFrame(step, sys);
  lastRow_ = step;
}

void RunFileSink::Snapshot(long long step, const TaonSystem& sys) {
  FillTaonRecord(sys, record_);
  writer_->AddSnapshot(step, record_);
  lastSnapshot_ = step;
}

std::unique_ptr<RunSink> MakeH5Sink(const RunOptions& o, const TaonFileRecord& input) {
  RunFileSettings s;
  s.program = RunVersion;
  s.program.pop_back();  // its newline
  s.input = o.input;
  s.law = LawName(o.controls.law);
  s.cool = o.controls.cool;
  s.blockade = o.controls.blockade;
  s.readoutKind = o.ReadoutKind();
  s.firstStep = o.firstStep;
  s.stepsAsked = o.steps;
  s.every = o.every;
  s.snapshotEvery = o.snapshotEvery;
  return std::make_unique<RunFileSink>(o.h5, std::move(s), input, o.output);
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
      // A law name that does not parse changes nothing and gives no note.
      if (law && !o.Given("law")) o.controls.law = *law;
      else if (law && *law != o.controls.law)
        differs(std::string("--law ") + LawName(o.controls.law), std::string("--law ") + LawName(*law));
    }
    if (file.HasAttribute("cool")) {
      const bool cool = file.IntAttribute("cool") != 0;
      // The flag can only turn Cool on, so the two disagree just when the file says off. The
      // Blockade below is the mirror case.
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
  // After a FileError partway, the settings already taken and their notes stand.
  return notes;
}

}  // namespace pond
