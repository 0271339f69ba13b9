/*
 * Checks that the trail store keeps a bounded history of positions for each present taon and hands
 * it out as screen points of the view it is given. The tests move points in a system, append them
 * step by step, and read the trails back by index or through OnScreen. Projected works out the
 * same points afresh from the stored positions, so the two maps can be compared whole.
 */
#include "view/trails.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "../support/systems.h"

namespace pond {
namespace {

using testing::Put;

// Screen points per taon as the trail store hands them out, sorted for comparison.
std::map<int, std::vector<std::pair<int, int>>> OnScreen(TaonTrails& trails, const ViewState& view) {
  std::map<int, std::vector<std::pair<int, int>>> out;
  trails.ForEachOnScreen(view, [&](int k, const ScreenPoint* p, int n) {
    for (int j = 0; j < n; ++j) out[k].push_back({p[j].x, p[j].y});
    std::sort(out[k].begin(), out[k].end());
  });
  return out;
}

// The reference for OnScreen. Both sort their points, so the order in which the store hands them
// out does not matter, but repeated points still count. A taon with an empty trail gets no entry
// here, because out[k] is touched only in the inner loop.
std::map<int, std::vector<std::pair<int, int>>> Projected(const TaonTrails& trails,
                                                          const ViewState& view) {
  std::map<int, std::vector<std::pair<int, int>>> out;
  for (int k = 1; k <= MaxTaons; ++k)
    for (int j = 0; j < trails.Size(k); ++j) {
      const TaonTrails::Position& p = trails.At(k, j);
      const ScreenPoint s = ProjectPoint(view, p.x, p.y, p.z);
      out[k].push_back({s.x, s.y});
    }
  for (auto& [k, v] : out) std::sort(v.begin(), v.end());
  return out;
}

TEST(Trails, KeepTheLastPositionsOfPresentTaons) {
  testing::ShownSystem sys{testing::EmptySystem(), {}};
  Put(sys, 2, 1, 1, 0, 0, 0);
  Put(sys, 7, 1, 1, 5, 5, 5);
  TaonTrails trails(3);
  for (int step = 1; step <= 5; ++step) {
    sys.PointX[2] = step;
    trails.Append(sys, sys);
  }
  // Five steps were appended to a trail of length 3, so x = 1 and 2 have dropped out and 3, 4 and
  // 5 remain.
  ASSERT_EQ(trails.Size(2), 3);
  EXPECT_EQ(trails.Size(7), 3);
  EXPECT_EQ(trails.Size(1), 0);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(trails.At(2, j).x, 3 + j);  // oldest first

  sys.TaonPresent[7] = 0;  // vanished
  trails.Append(sys, sys);
  EXPECT_EQ(trails.Size(7), 0);
  sys.TaonPresent[7] = 1;  // back again: starts a fresh trail
  trails.Append(sys, sys);
  EXPECT_EQ(trails.Size(7), 1);

  // Changing the length discards the trails already kept.
  trails.SetLength(10);
  EXPECT_EQ(trails.Size(2), 0);
  trails.Append(sys, sys);
  trails.Clear();
  EXPECT_EQ(trails.Size(2), 0);
  EXPECT_EQ(trails.Size(7), 0);
}

TEST(Trails, FollowTheViewAndMeetTheDots) {
  testing::ShownSystem sys{testing::EmptySystem(), {}};
  Put(sys, 1, 1, 1, 0.5L, 0.25L, -0.75L);
  Put(sys, 4, 1, 1, -1, 1, 0.125L);
  ViewState view;
  InitViewState(view, 600, 400);
  TaonTrails trails(4);
  for (int step = 0; step < 6; ++step) {
    sys.PointX[1] += 0.1L;
    sys.PointZ[4] -= 0.3L;
    trails.Append(sys, sys);
    // Points added under a standing view are projected as the dots are.
    ProjectTaons(sys, sys, view);
    bool newestSeen = false;
    trails.ForEachOnScreen(view, [&](int k, const ScreenPoint* p, int n) {
      for (int j = 0; j < n; ++j)
        if (k == 1 && p[j].x == view.ScreenX[1] && p[j].y == view.ScreenY[1]) newestSeen = true;
    });
    EXPECT_TRUE(newestSeen) << "step " << step;
  }
  const auto before = OnScreen(trails, view);
  EXPECT_EQ(before, Projected(trails, view));

  // Turning, zooming, panning or moving the centre puts every kept point where the new view
  // puts it.
  for (auto change : std::vector<void (*)(ViewState&)>{
           [](ViewState& v) { v.ViewTeta = 0.7L; BuildViewMatrix(v); },
           [](ViewState& v) { v.ViewScale = 300; },
           [](ViewState& v) { v.ShiftX = 17; },
           [](ViewState& v) { v.ViewCentreY = 90; }}) {
    // The changes add up on one view, and nothing is appended in between, so the store has to
    // follow the view from what it is passed. The angle alone would not do: it reaches the
    // projection through BuildViewMatrix.
    change(view);
    const auto after = OnScreen(trails, view);
    EXPECT_EQ(after, Projected(trails, view));
    EXPECT_NE(after, before);
  }
}

}  // namespace
}  // namespace pond
