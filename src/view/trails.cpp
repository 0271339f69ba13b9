/*
 * Keeps the last positions of each present taon in a ring of length_ slots, and their screen
 * points in a second array with the same slots. Append stores a position and counts it as
 * unprojected; Project then brings the screen points up to date, doing only the new ones if the
 * view is unchanged.
 */
#include "view/trails.h"

#include <algorithm>

namespace pond {

TaonTrails::TaonTrails(int length) : length_(std::max(1, length)) {}

void TaonTrails::SetLength(int length) {
  length_ = std::max(1, length);
  // Base depends on length_, so the old layout is useless; Append allocates the new one.
  points_.clear();
  screen_.clear();
  Clear();
}

void TaonTrails::Clear() {
  for (int k = 1; k <= MaxTaons; ++k) DropTrail(k);
}

void TaonTrails::DropTrail(int k) {
  start_[k] = 0;
  size_[k] = 0;
  unprojected_[k] = 0;
}

void TaonTrails::Append(const TaonSystem& sys, const DisplayPoints& shown) {
  if (points_.empty()) {  // storage only once trails are really kept
    points_.resize(static_cast<std::size_t>(MaxTaons) * length_);
    screen_.resize(points_.size());
  }
  const int count = std::min(sys.TaonCount, MaxTaons);
  for (int k = 1; k <= MaxTaons; ++k) {
    if (k > count || !sys.Present(k)) {
      DropTrail(k);
      continue;
    }
    int slot;
    if (size_[k] < length_) {
      slot = size_[k]++;
    } else {
      // A full ring overwrites its oldest point: with length 3 and start 0, slot 0 is replaced and
      // the order becomes 1, 2, 0.
      slot = start_[k];
      start_[k] = (start_[k] + 1) % length_;
    }
    points_[Base(k) + slot] = {shown.PointX[k], shown.PointY[k], shown.PointZ[k]};
    // Capped at the size, as points may be overwritten before they are ever projected.
    unprojected_[k] = std::min(unprojected_[k] + 1, size_[k]);
  }
}

const TaonTrails::Position& TaonTrails::At(int k, int j) const {
  return points_[Base(k) + (start_[k] + j) % length_];
}

// A NaN equals nothing, itself included, so such a view has all points projected again.
bool TaonTrails::ViewKey::operator==(const ViewKey& o) const {
  return m.M11 == o.m.M11 && m.M12 == o.m.M12 && m.M13 == o.m.M13 && m.M21 == o.m.M21 &&
         m.M22 == o.m.M22 && m.M23 == o.m.M23 && m.M31 == o.m.M31 && m.M32 == o.m.M32 &&
         m.M33 == o.m.M33 && scale == o.scale && shiftX == o.shiftX && shiftY == o.shiftY &&
         centreX == o.centreX && centreY == o.centreY;
}

void TaonTrails::Project(const ViewState& view) {
  const ViewKey key{view.ViewMatrix, view.ViewScale,   view.ShiftX,
                    view.ShiftY,     view.ViewCentreX, view.ViewCentreY};
  const bool sameView = viewKnown_ && key == lastView_;
  lastView_ = key;
  viewKnown_ = true;
  for (int k = 1; k <= MaxTaons; ++k) {
    const int n = sameView ? unprojected_[k] : size_[k];
    // The newest n points, in ring order.
    for (int j = size_[k] - n; j < size_[k]; ++j) {
      const std::size_t slot = Base(k) + (start_[k] + j) % length_;
      const Position& p = points_[slot];
      screen_[slot] = ProjectPoint(view, p.x, p.y, p.z);
    }
    unprojected_[k] = 0;
  }
}

}  // namespace pond
