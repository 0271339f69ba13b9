#pragma once
#include <cstdint>

#include "model/extended.h"
#include "model/slot_array.h"

namespace pond {

// The simulated system: the physics alone, ready with its 48 slots. Lengths, times and speeds
// are in the system's own units (no physical unit): a step moves by velocity * TimeStep.
// Slots run 1..48; every array starts all zero.
struct TaonSystem {
  // Strength A and length scale B of each taon's pull on the others (laws.h).
  SlotArray<Extended> TaonA, TaonB;
  SlotArray<Extended> TaonX, TaonY, TaonZ;  // committed positions
  SlotArray<Extended> TaonV, TaonU, TaonW;  // committed velocities along x, y, z
  SlotArray<Extended> NextX, NextY, NextZ;  // working positions of a step
  SlotArray<Extended> NextV, NextU, NextW;  // working velocities of a step
  SlotArray<std::uint8_t> TaonPresent;      // any non-zero byte means present

  std::int32_t TaonCount = MaxTaons; // slots in use, 1..TaonCount
  Extended TimeStep = 0;             // dt, time per step: from the file (0 before one)
  std::uint8_t AnnihilationOn = 0;   // the pair rule (annihilation), any non-zero byte on
  Extended AnnihilationDistance = 0; // how near, per coordinate, a pair must come to vanish

  std::int32_t StepCounter = 0;   // steps run so far, start 0; wraps from 2^31 - 1 to -2^31

  // Centre-of-mass readout of taons 1, 3, 5, 7 (length, speed), kept between steps and runs:
  // start 0.
  Extended CmDistance = 0;
  Extended CmSpeed = 0;

  bool Present(int k) const { return TaonPresent[k] != 0; }
};

// The points a picture shows for the 48 slots: in taon mode the committed positions (as of
// the last step, load or edit), else a structure's turned points.
struct DisplayPoints {
  SlotArray<Extended> PointX, PointY, PointZ;
};

// Makes taon k's working (Next) values equal to its committed ones, as after a load or an edit.
inline void SyncFromCommitted(TaonSystem& sys, int k) {
  sys.NextX[k] = sys.TaonX[k];
  sys.NextY[k] = sys.TaonY[k];
  sys.NextZ[k] = sys.TaonZ[k];
  sys.NextV[k] = sys.TaonV[k];
  sys.NextU[k] = sys.TaonU[k];
  sys.NextW[k] = sys.TaonW[k];
}

// Shows taon k where it is committed.
inline void ShowCommitted(DisplayPoints& shown, const TaonSystem& sys, int k) {
  shown.PointX[k] = sys.TaonX[k];
  shown.PointY[k] = sys.TaonY[k];
  shown.PointZ[k] = sys.TaonZ[k];
}

inline void ShowAllCommitted(DisplayPoints& shown, const TaonSystem& sys) {
  for (int k = 1; k <= MaxTaons; ++k) ShowCommitted(shown, sys, k);
}

// Working and display values of taon k equal to its committed ones.
inline void SyncFromCommitted(TaonSystem& sys, DisplayPoints& shown, int k) {
  SyncFromCommitted(sys, k);
  ShowCommitted(shown, sys, k);
}

}  // namespace pond
