/*
 * Makes one step and hands a thrown FloatFault back as a value.
 */
#include "run/run_rules.h"

namespace pond {

std::optional<FloatFault> StepOfRun(TaonSystem& sys, const StepControls& controls,
                                    StepThread* second, AfterFault after, DisplayPoints* shown) {
  try {
    StepSystem(sys, controls, second, shown);
  } catch (const FloatFault& f) {
    // Taons count from 1; each is synced, whether present or not.
    if (after == AfterFault::Committed)
      for (int k = 1; k <= sys.TaonCount; ++k) SyncFromCommitted(sys, k);
    return f;
  }
  return std::nullopt;
}

}  // namespace pond
