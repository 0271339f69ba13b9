#pragma once
#include <string>

#include "model/extended.h"
#include "model/taon_system.h"
#include "view/view_state.h"

namespace pond {

struct Point3 {
  Extended x = 0, y = 0, z = 0;
};

// The point dividing P1..P2 in the ratio a : 1 from P1: (P2*a + P1) / (1 + a).
Point3 PointBetween(const Point3& p1, const Point3& p2, double a);

// Taon mode: the stable square in taons 1..4. Structure mode with FigureKind 1: the
// 19-point tetrahedral spiral in the display coordinates. All 48 points are cleared first.
void BuildStructure(TaonSystem& sys, DisplayPoints& shown, bool structureMode,
                    const ViewState& view);

inline constexpr const char* StableSquareTitle = "This is a stabil structur of taons";
inline constexpr const char* EasySquareTitle = "The easy square";
inline constexpr const char* SpiralTitle = "ThetraSpiral";

// The file a current file name stands for: the name itself, or "" for a structure's title.
inline std::string FileOfName(const std::string& name) {
  return name == SpiralTitle || name == StableSquareTitle ? std::string() : name;
}

}  // namespace pond
