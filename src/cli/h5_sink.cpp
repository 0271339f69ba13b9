/*
 * Passes a run's states on to an HDF5 run file by step number, and remembers the last step of each
 * kind written so that Finish adds only what is still due.
 */
#include "cli/h5_sink.h"

namespace pond {

namespace {

Extended ReadoutValue(const TaonSystem& sys) {
  return sys.ListVelocities ? sys.CmSpeed : sys.CmDistance;
}

}  // namespace

H5Sink::H5Sink(const std::string& path, const RunFileSettings& settings)
    : settings_(settings), writer_(path, settings) {}

void H5Sink::Snapshot(long long step, const TaonSystem& sys) {
  FillTaonRecord(sys, record_);
  writer_.AddSnapshot(step, record_);
  lastSnapshot_ = step;
}

void H5Sink::Start(long long step, const TaonSystem& sys, const TaonFileRecord& loaded) {
  // Taken before the first snapshot, because FillTaonRecord fills this same record each time.
  record_ = loaded;
  writer_.AddFrame(step, sys);
  lastFrame_ = step;
  Snapshot(step, sys);
}

void H5Sink::AfterStep(long long step, const TaonSystem& sys) {
  if (step % settings_.every == 0) {
    writer_.AddReadout(step, static_cast<Extended>(step) * sys.TimeStep, ReadoutValue(sys));
    writer_.AddFrame(step, sys);
    lastReadout_ = lastFrame_ = step;
  }
  if (settings_.snapshotEvery > 0 && step % settings_.snapshotEvery == 0) Snapshot(step, sys);
}

void H5Sink::Finish(long long step, const TaonSystem& sys, const RunFileEnd& end) {
  // With every = 10, a run ending at 25 gets a last row here, one ending at 20 does not. A run
  // that made no step gets none.
  if (lastReadout_ != step && step != settings_.firstStep)
    writer_.AddReadout(step, static_cast<Extended>(step) * sys.TimeStep, ReadoutValue(sys));
  if (lastFrame_ != step) writer_.AddFrame(step, sys);
  if (lastSnapshot_ != step) Snapshot(step, sys);
  writer_.Finish(end);
}

}  // namespace pond
