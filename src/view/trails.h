#pragma once
// The recent positions of every present taon. They are kept in display coordinates, so that a
// change of view turns them with the picture, together with their screen positions under the
// view they were last projected with: while the view stands, only new points are projected.
#include <cstdint>
#include <vector>

#include "model/extended.h"
#include "model/slot_array.h"
#include "model/taon_system.h"
#include "view/view_state.h"

namespace pond {

class TaonTrails {
 public:
  static constexpr int DefaultLength = 300;
  struct Position {
    Extended x, y, z;
  };

  explicit TaonTrails(int length = DefaultLength);

  int Length() const { return length_; }
  // Points kept per taon from now on (at least 1); what was kept is dropped.
  void SetLength(int length);
  void Clear();
  // Adds the display position of every present taon; an absent taon loses its trail.
  void Append(const TaonSystem& sys, const DisplayPoints& shown);

  int Size(int k) const { return size_[k]; }
  // Point j of taon k's trail, 0 the oldest.
  const Position& At(int k, int j) const;

  // Calls fn(k, points, n) for each taon with a trail: its n kept points on the screen of the
  // given view, in storage order.
  template <typename Fn>
  void ForEachOnScreen(const ViewState& view, Fn&& fn) {
    Project(view);
    for (int k = 1; k <= MaxTaons; ++k)
      if (size_[k] > 0) fn(k, &screen_[Base(k)], size_[k]);
  }

 private:
  struct ViewKey {
    Matrix3 m;
    Extended scale = 0, shiftX = 0, shiftY = 0;
    std::int32_t centreX = 0, centreY = 0;
    bool operator==(const ViewKey& o) const;
  };
  std::size_t Base(int k) const { return static_cast<std::size_t>(k - 1) * length_; }
  void Project(const ViewState& view);
  void DropTrail(int k);

  int length_;
  // Each taon's ring of length_ slots; slots 0..size-1 are in use, the oldest at start.
  std::vector<Position> points_;
  std::vector<ScreenPoint> screen_;
  SlotArray<int> start_{}, size_{};
  SlotArray<int> unprojected_{};  // the newest points not yet on screen_
  bool viewKnown_ = false;
  ViewKey lastView_;
};

}  // namespace pond
