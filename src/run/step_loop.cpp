/*
 * Advances a system step by step, feeding each finished step to the sinks and then to the hooks.
 * The report is updated before the sinks run, so a sink's file error leaves that step counted,
 * while a fault leaves the counts at the step before. Each way out sets state and exit code
 * together through End.
 */
#include "run/step_loop.h"

namespace pond {

namespace {

void End(RunStatus& report, RunStatus::State state, int exit) {
  report.state = state;
  report.exit = exit;
}

}  // namespace

void RunSteps(TaonSystem& sys, const StepControls& controls, StepThread& second, long long last,
              const std::vector<RunSink*>& sinks, RunStatus& report, const LoopHooks& hooks) {
  // With `last` at or below report.step no step is made and the run ends as done.
  for (long long step = report.step + 1; step <= last; ++step) {
    if (hooks.stop)
      if (const int exit = hooks.stop(report.step - report.firstStep); exit != 0)
        return End(report, RunStatus::State::Interrupted, exit);
    if (const std::optional<FloatFault> f =
            StepOfRun(sys, controls, &second, AfterFault::Committed)) {
      if (hooks.faulted) hooks.faulted(step, *f);
      report.fault = f->what();
      report.faultStep = step;
      return End(report, RunStatus::State::Fault, 3);
    }
    report.stepsDone = step - report.firstStep;
    report.step = step;
    try {
      for (RunSink* s : sinks) s->Step(sys, step);
    } catch (const OutputClosed& e) {
      // Handled ahead of FileError, whose handler would otherwise take it and end with exit 2.
      if (hooks.fileFailed) hooks.fileFailed(e, true);
      return End(report, RunStatus::State::Interrupted, ClosedPipeExit);
    } catch (const FileError& e) {
      if (hooks.fileFailed) hooks.fileFailed(e, false);
      return End(report, RunStatus::State::Interrupted, 2);
    }
    if (hooks.checkpoint && !hooks.checkpoint(step))
      return End(report, RunStatus::State::Interrupted, 2);
    if (hooks.progress) hooks.progress(step);
  }
  End(report, RunStatus::State::Done, 0);
}

}  // namespace pond
