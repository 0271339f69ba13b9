#pragma once
// What the window keeps about its session beside the physics: run control, display mode,
// listing kind, the document's names and the points the picture shows.
#include <string>

#include "model/taon_system.h"

namespace pond {

struct SessionState : DisplayPoints {
  bool RunStopped = false;        // no run going (Stop pressed, or never started): set at start-up
  // The picture shows a structure, not the taons: on at start-up until a file is opened.
  bool StructureMode = false;
  bool ListVelocities = false;    // the listing and the readout use velocities: off at start

  std::string LastFileName;     // the file last opened or saved ("" before one)
  std::string CurrentFileName;  // the document's name: a file, or a structure's title
};

}  // namespace pond
