#pragma once
#include <chrono>
#include <cstdint>
#include <memory>

#include "dynamics/laws.h"
#include "model/extended.h"
#include "model/taon_system.h"

namespace pond {

class StepThread;

// One integration step: advance and commit, centre-of-mass readout, annihilation.
// Throws FloatFault at the first fault, leaving the state as the faulting operation found it.
// Shares work between pairs and components; bit-identical to StepSystemLiteral. With `second`
// the full-update pass may share its work with that thread (the same bits either way);
// without it the step runs on the calling thread alone.
// With `shown`, each commit also moves the taon's display point, and the distance readout
// reads the display points (a window's; without one it reads the committed positions, which
// a batch run's display points would equal).
void StepSystem(TaonSystem& sys, const StepControls& controls, StepThread* second = nullptr,
                DisplayPoints* shown = nullptr);
// The same step built from AccelerationX/Y/Z alone: the reference.
void StepSystemLiteral(TaonSystem& sys, const StepControls& controls,
                       DisplayPoints* shown = nullptr);

// The readout the controls' kind asks for, as the last step left it.
inline Extended ReadoutValue(const TaonSystem& sys, ReadoutKind kind) {
  return kind == ReadoutKind::Speed ? sys.CmSpeed : sys.CmDistance;
}

// When a step shares its full-update pass with its second thread. Auto: where the work per
// step pays for it and the process may run on two cores; Off: never; Always: on every step
// (for tests).
enum class StepThreads { Off, Auto, Always };

// The step's second thread, owned by whoever steps a system (the window, a batch run, a
// script) and handed to StepSystem with the step's controls. Each system stepped at the same
// time as another needs its own: two systems then step side by side with their own settings.
// The thread starts at the first step that uses it, runs at low priority with the stop
// signals blocked (they are handled elsewhere), and ends with this object. A step never waits
// for it: whatever it has not done, the stepping thread does. One system at a time: a step
// that finds this object busy with another runs on its own thread.
class StepThread {
 public:
  explicit StepThread(StepThreads mode = StepThreads::Auto);
  ~StepThread();
  StepThread(const StepThread&) = delete;
  StepThread& operator=(const StepThread&) = delete;

  StepThreads Mode() const { return mode_; }
  void SetMode(StepThreads mode) { mode_ = mode; }

  // For tests: how many pieces of work (chunks of pairs) the thread has finished, and whether
  // it is done with the last step's work (it may still be finishing a chunk the stepping
  // thread took over).
  std::uint64_t TaonsDoneForTest() const;
  bool IdleForTest() const;
  // For tests: ends the thread; the next one waits `startDelay` before it looks for work, as
  // a thread the system starts late does.
  void RestartForTest(std::chrono::milliseconds startDelay);

  struct Pass;  // what the two-thread pass keeps between steps (step.cpp)
  Pass& PassState() { return *pass_; }

 private:
  StepThreads mode_;
  std::unique_ptr<Pass> pass_;
};

// Length of the A-weighted centre of mass of four (weight, x, y, z) rows, in the readout's
// order of evaluation. Throws FloatFault on a zero weight sum.
struct WeightedRow {
  Extended a, x, y, z;
};
Extended CentreOfMassLength(const WeightedRow& r1, const WeightedRow& r3, const WeightedRow& r5,
                            const WeightedRow& r7);

}  // namespace pond
