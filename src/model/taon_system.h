#pragma once
#include <cstdint>
#include <string>

#include "model/extended.h"
#include "model/slot_array.h"

namespace pond {

// The whole simulated system. Everything is zero at construction; start-up sets TaonCount to 48.
struct TaonSystem {
  SlotArray<Extended> TaonA, TaonB;
  SlotArray<Extended> TaonX, TaonY, TaonZ;  // committed positions
  SlotArray<Extended> TaonV, TaonU, TaonW;  // committed velocities along x, y, z
  SlotArray<Extended> NextX, NextY, NextZ;  // working positions of a step
  SlotArray<Extended> NextV, NextU, NextW;  // working velocities of a step
  SlotArray<std::uint8_t> TaonPresent;      // any non-zero byte means present
  SlotArray<Extended> PointX, PointY, PointZ;  // display coordinates

  std::int32_t TaonCount = 0;
  Extended TimeStep = 0;
  std::uint8_t AnnihilationOn = 0;
  Extended AnnihilationDistance = 0;

  bool RunStopped = false;
  std::int32_t StepCounter = 0;
  bool StructureMode = false;
  bool ListVelocities = false;

  std::string LastFileName;
  std::string CurrentFileName;

  // Centre-of-mass readout of taons 1, 3, 5, 7, kept between steps and runs.
  Extended CmDistance = 0;
  Extended CmSpeed = 0;

  bool Present(int k) const { return TaonPresent[k] != 0; }
};

// Makes taon k's working (Next) and display (Point) values equal to its committed ones, as
// after a load, an edit or a built structure.
inline void SyncFromCommitted(TaonSystem& sys, int k) {
  sys.PointX[k] = sys.NextX[k] = sys.TaonX[k];
  sys.PointY[k] = sys.NextY[k] = sys.TaonY[k];
  sys.PointZ[k] = sys.NextZ[k] = sys.TaonZ[k];
  sys.NextV[k] = sys.TaonV[k];
  sys.NextU[k] = sys.TaonU[k];
  sys.NextW[k] = sys.TaonW[k];
}

}  // namespace pond
