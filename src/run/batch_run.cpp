#include "run/batch_run.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>

#include "dynamics/step.h"
#include "model/fpu.h"
#include "run/h5_sink.h"
#include "run/progress_bar.h"
#include "run/run_sinks.h"
#include "run/step_loop.h"
#include "settings/run_settings.h"
#include "storage/taon_file.h"
#include "text/escape_controls.h"
#include "text/number_text.h"

namespace pond {

namespace {

// Set by the handler, read by the stepping loop between steps: lock-free, so that the handler
// may touch it whichever thread it interrupts.
std::atomic<int> StopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int sig) {
  // Asked twice: end now; an atomic write leaves the old file whole.
  if (StopSignal.load() != 0) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    return;
  }
  StopSignal.store(sig);
}

static_assert(ClosedPipeExit == 128 + SIGPIPE);

// One run of the batch runner, from the parsed options to the exit code.
class BatchRun {
 public:
  BatchRun(const RunOptions& o, std::FILE* out, std::FILE* err,
           std::vector<std::unique_ptr<RunSink>> first, const char* program)
      : o_(o), out_(out), err_(err), program_(program), sinks_(std::move(first)) {
    report_.firstStep = report_.step = o.firstStep;
    report_.stepsAsked = o.steps;
    report_.readoutKind = o.ReadoutKind();
  }

  int Execute() {
    if (!Load()) return continueRefused_ != 0 ? continueRefused_ : Refuse();
    if (!Prepare()) return Refuse();
    Steps();
    Finish();
    Summary();
    return *report_.exit;
  }

 private:
  void Tell(const std::string& message) {
    if (progress_) progress_->Clear();
    std::fprintf(err_, "%s: %s\n", program_, EscapeControls(message).c_str());
  }

  bool Load() {
    if (o_.snapshot >= 0) {
      for (const std::string& note : TakeRunFileSettings(o_)) Tell(note);
      report_.readoutKind = o_.ReadoutKind();
    }
    TaonFileRecord record;
    try {
      ReadRunInput(o_, record);
    } catch (const FileError& e) {
      return Failed(e);
    }
    if (!o_.continues.empty() && (continueRefused_ = Continue(record)) != 0) return false;
    ApplyTaonRecord(record, sys_);
    start_ = sys_;
    for (auto& s : MakeRunSinks(o_, start_, record, out_)) sinks_.push_back(std::move(s));
    return true;
  }

  // --continue: the run goes on from the step the status file of the run before names for
  // INPUT's state. 0, or the exit code of the refusal, which leaves that status file alone
  // whatever --status names.
  int Continue(const TaonFileRecord& input) {
    const std::string& path = o_.continues;
    std::string problem;
    const auto status = ReadRunStatus(path, &problem);
    std::optional<long long> from;
    if (!status) {
      problem = "--continue: " + problem;
    } else if (status->state == RunStatus::State::Fault ||
               status->state == RunStatus::State::Refused) {
      problem = "--continue: " + path + " tells of a run with no state to continue (" +
                RunStateName(status->state) + ")";
    } else if (!status->outputHash.empty() || !status->pendingHash.empty()) {
      from = StepOfState(*status, input);
      if (!from)
        problem = "--continue: " + o_.input + " is not the state " + path +
                  " names; give --first-step";
    } else if (status->exit == 2) {  // OUTPUT may be behind: the step is for the user to say
      problem = "--continue: " + path + " tells of a run that ended with a file error; give --first-step";
    } else if (status->state == RunStatus::State::Done ||
               status->state == RunStatus::State::Interrupted) {
      from = status->step;
    } else if (status->checkpointStep) {
      from = status->checkpointStep;
    } else {
      problem = "--continue: " + path + " tells of a run with no state to continue (running)";
    }
    if (!from) {
      Tell(problem);
      return 2;
    }
    if (o_.steps > MaxCount - *from) {
      Tell("--steps " + std::to_string(o_.steps) + " after step " + std::to_string(*from) +
           " is out of range");
      return 1;
    }
    o_.firstStep = report_.firstStep = report_.step = *from;
    return 0;
  }

  // Every sink is checked before any starts, so nothing the user has changes unless all can
  // write.
  bool Prepare() {
    try {
      for (auto& s : sinks_) s->Check();
      for (auto& s : sinks_) s->Start(sys_);
    } catch (const FileError& e) {
      return Failed(e);
    }
    return true;
  }

  bool Failed(const FileError& e) {
    Tell(e.what());
    report_.fault = e.what();
    return false;
  }

  int Refuse() {
    report_.state = RunStatus::State::Refused;
    report_.exit = 2;
    report_.readout = ExactText(ReadoutValue(sys_, o_.controls.readout));
    WriteRefusedStatus(o_, report_);
    return 2;
  }

  void Steps() {
    progress_.emplace(err_, o_.steps, std::chrono::seconds(1));
    LoopHooks hooks;
    hooks.stop = [](long long) {
      const int sig = StopSignal.load();
      return sig != 0 ? 128 + sig : 0;
    };
    hooks.faulted = [this](long long step, const FloatFault& f) {
      progress_.reset();
      std::fprintf(err_, "%s: %s: step %lld: %s\n", program_, EscapeControls(o_.input).c_str(),
                   step, f.what());
    };
    hooks.fileFailed = [this](const FileError& e, bool closed) {
      if (closed) Tell(std::string(e.what()) + " (closed by its reader)");
      else Failed(e);
    };
    hooks.checkpoint = [this](long long step) { return !o_.CheckpointStep(step) || Checkpoint(); };
    hooks.progress = [this](long long step) {
      if ((step & 15) != 0 || !progress_->Due()) return;
      const long long done = report_.stepsDone;
      char text[96];
      std::snprintf(text, sizeof text, "%3d%%  %.0f steps/s  %s",
                    static_cast<int>(100 * done / (o_.steps ? o_.steps : 1)),
                    progress_->Rate(done), progress_->Left(done).c_str());
      progress_->Draw(done, text);
    };
    std::vector<RunSink*> sinks;
    for (auto& s : sinks_) sinks.push_back(s.get());
    RunSteps(sys_, o_.controls, second_, o_.LastStep(), sinks, report_, hooks);
    progress_.reset();
    if (report_.state == RunStatus::State::Interrupted && report_.exit != 2)
      std::fprintf(err_, "interrupted after step %lld\n", report_.step);
  }

  bool Checkpoint() {
    report_.readout = ExactText(ReadoutValue(sys_, o_.controls.readout));
    try {
      for (auto& s : sinks_) s->Checkpoint(sys_, report_);
    } catch (const FileError& e) {
      return Failed(e);
    }
    progress_->Clear();
    std::fprintf(err_, "checkpoint: step %lld written to %s\n", report_.step, o_.output.c_str());
    return true;
  }

  // Completes every output; a failure makes the exit code 2 (3 promises the state was written).
  void Finish() {
    report_.readout = ExactText(ReadoutValue(sys_, o_.controls.readout));
    for (auto& s : sinks_) {
      try {
        s->Finish(sys_, report_);
      } catch (const FileError& e) {
        Tell(e.what());
        if (report_.fault.empty()) report_.fault = e.what();
        report_.exit = 2;
      }
    }
  }

  void Summary() {
    const int code = *report_.exit;
    if (code != 0 && code < 128) return;
    int present = 0;
    for (int k = 1; k <= sys_.TaonCount; ++k) present += sys_.Present(k) ? 1 : 0;
    std::fprintf(err_, "%lld steps, law %s, %d taons present, %s %s%s%s\n", report_.stepsDone,
                 LawName(o_.controls.law), present, o_.ReadoutKind(), report_.readout.c_str(),
                 o_.output.empty() ? "" : ", written to ", o_.output.c_str());
  }

  RunOptions o_;
  std::FILE* out_;
  std::FILE* err_;
  const char* program_;  // names the program in its messages
  TaonSystem sys_, start_;
  std::vector<std::unique_ptr<RunSink>> sinks_;
  StepThread second_{o_.threads == 1 ? StepThreads::Off : StepThreads::Auto};
  RunStatus report_;
  int continueRefused_ = 0;  // the exit code when --continue was refused
  std::optional<ProgressBar> progress_;
};

}  // namespace

void InstallStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  // A closed data pipe shows as a failed write, which stops the run with its files complete.
  ::signal(SIGPIPE, SIG_IGN);
}

int RunParsed(const RunOptions& o, std::vector<std::unique_ptr<RunSink>> first, std::FILE* out,
              std::FILE* err, const char* program) {
  return BatchRun(o, out, err, std::move(first), program).Execute();
}

}  // namespace pond
