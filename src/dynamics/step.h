#pragma once
#include "dynamics/laws.h"
#include "model/extended.h"
#include "model/taon_system.h"

namespace pond {

// One integration step: advance and commit, centre-of-mass readout, annihilation.
// Throws FloatFault at the first fault, leaving the state as the faulting operation found it.
// Shares work between pairs and components; bit-identical to StepSystemLiteral.
void StepSystem(TaonSystem& sys, const StepControls& controls);
// The same step built from AccelerationX/Y/Z alone: the reference.
void StepSystemLiteral(TaonSystem& sys, const StepControls& controls);

// The full-update pass of a step can be shared with a second thread; the bits are the same
// either way. Auto (the default) does so where the work per step pays for it and the machine
// has a second core; Off never; Always on every step (for tests).
enum class StepThreads { Off, Auto, Always };
void SetStepThreads(StepThreads mode);
StepThreads GetStepThreads();

// Length of the A-weighted centre of mass of four (weight, x, y, z) rows, in the readout's
// order of evaluation. Throws FloatFault on a zero weight sum.
struct WeightedRow {
  Extended a, x, y, z;
};
Extended CentreOfMassLength(const WeightedRow& r1, const WeightedRow& r3, const WeightedRow& r5,
                            const WeightedRow& r7);

}  // namespace pond
