#pragma once
// What every run decides the same way, whoever steps it (the runner, the renderer, Python, the
// window's paced run): which steps give a row, which readout a row holds and what it is
// called, and what a fault leaves behind.
#include <optional>
#include <string_view>

#include "dynamics/laws.h"
#include "dynamics/step.h"
#include "model/fpu.h"
#include "model/taon_system.h"

namespace pond {

// --- the row rule
// A run of the steps first+1..last gives a row at each step that is a multiple of `every` and
// at its last step; an open-ended run (the window's, last < 0) at the multiples alone. Steps
// are counted on from the run's start state, so a continued run keeps the rhythm of the one
// it continues.
constexpr bool RowStep(long long step, long long every, long long last = -1) {
  return step % every == 0 || step == last;
}
// How many rows the steps first+1..last give.
constexpr long long RowCount(long long first, long long last, long long every) {
  return last <= first ? 0 : last / every - first / every + (last % every != 0 ? 1 : 0);
}

// --- the readout
// The readout a run asks for: the centre-of-mass speed when velocities are listed or asked
// for, else its distance.
constexpr ReadoutKind ReadoutOf(bool velocities) {
  return velocities ? ReadoutKind::Speed : ReadoutKind::Distance;
}
// Its name in every output (CSV header, status file, HDF5 attribute, numpy field).
constexpr const char* ReadoutColumn(ReadoutKind kind) {
  return kind == ReadoutKind::Speed ? "cm_speed" : "cm_distance";
}
// The kind a column name stands for; none for another name.
constexpr std::optional<ReadoutKind> ReadoutOfColumn(std::string_view column) {
  for (const ReadoutKind kind : {ReadoutKind::Distance, ReadoutKind::Speed})
    if (column == ReadoutColumn(kind)) return kind;
  return std::nullopt;
}
// Its value, as the last step left it: ReadoutValue in dynamics/step.h.

// --- the fault policy
// A fault ends the run at the faulting step, which does not count: no row, no count, no
// readout shown. What the state keeps:
enum class AfterFault {
  // The committed state with the working values equal to it again, as OUTPUT holds it: a run
  // from here goes on as a run from OUTPUT does (batch runs, Python).
  Committed,
  // The working values as the faulting operation left them: the window's next Go steps on
  // from them.
  AsLeft,
};

// One step of a run: the fault, if the step made one (never thrown), with the state left as
// `after` says.
std::optional<FloatFault> StepOfRun(TaonSystem& sys, const StepControls& controls,
                                    StepThread* second, AfterFault after,
                                    DisplayPoints* shown = nullptr);

}  // namespace pond
