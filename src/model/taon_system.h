#pragma once
#include <cstdint>
#include <string>

#include "model/extended.h"
#include "model/slot_array.h"

namespace pond {

// The whole simulated system. Everything is zero at construction; start-up sets TaonCount to 48.
// Lengths, times and speeds are in the system's own units (no physical unit): a step moves by
// velocity * TimeStep. Slots run 1..48; every array starts all zero.
struct TaonSystem {
  // Strength A and length scale B of each taon's pull on the others (laws.h).
  SlotArray<Extended> TaonA, TaonB;
  SlotArray<Extended> TaonX, TaonY, TaonZ;  // committed positions
  SlotArray<Extended> TaonV, TaonU, TaonW;  // committed velocities along x, y, z
  SlotArray<Extended> NextX, NextY, NextZ;  // working positions of a step
  SlotArray<Extended> NextV, NextU, NextW;  // working velocities of a step
  SlotArray<std::uint8_t> TaonPresent;      // any non-zero byte means present
  // Display coordinates: the committed positions, or a structure's turned points.
  SlotArray<Extended> PointX, PointY, PointZ;

  std::int32_t TaonCount = 0;        // slots in use, 1..TaonCount: 48 from start-up
  Extended TimeStep = 0;             // dt, time per step: from the file (0 before one)
  std::uint8_t AnnihilationOn = 0;   // the pair rule (annihilation), any non-zero byte on
  Extended AnnihilationDistance = 0; // how near, per coordinate, a pair must come to vanish

  bool RunStopped = false;        // no run going (Stop pressed, or never started): set at start-up
  std::int32_t StepCounter = 0;   // steps run so far, start 0; wraps from 2^31 - 1 to -2^31
  // The picture shows a structure, not the taons: on at start-up until a file is opened.
  bool StructureMode = false;
  bool ListVelocities = false;    // the listing and the readout use velocities: off at start

  std::string LastFileName;     // the file last opened or saved ("" before one)
  std::string CurrentFileName;  // the document's name: a file, or a structure's title

  // Centre-of-mass readout of taons 1, 3, 5, 7 (length, speed), kept between steps and runs:
  // start 0.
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
