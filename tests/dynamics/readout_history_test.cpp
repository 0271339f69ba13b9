/*
 * Checks the bounded history of readout samples: what Record and Append store, which samples fall
 * out when it is full, and how Csv and Envelope present the rest. A sample carries its step, a
 * flag for speed or distance, and one value, and both outputs keep the two kinds apart by that
 * flag.
 */
#include "dynamics/readout_history.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <sstream>

#include "../support/systems.h"

namespace pond {
namespace {

TEST(ReadoutHistory, RecordsTheReadoutOfEachStepAndDropsTheOldest) {
  TaonSystem sys;
  sys.CmDistance = 1.5L;
  sys.CmSpeed = -2;
  ReadoutHistory h(3);
  const std::uint64_t v0 = h.Version();
  sys.StepCounter = 1;
  h.Record(sys, ReadoutKind::Distance);
  sys.StepCounter = 2;
  h.Record(sys, ReadoutKind::Speed);
  ASSERT_EQ(h.Size(), 2u);
  EXPECT_EQ(h[0].step, 1);
  EXPECT_FALSE(h[0].speed);
  EXPECT_EQ(h[0].value, 1.5L);
  EXPECT_TRUE(h[1].speed);
  EXPECT_EQ(h[1].value, -2);
  EXPECT_NE(h.Version(), v0);

  // With room for 3, the five samples leave steps 3, 4 and 5, and index 0 moves on to the oldest
  // one left.
  for (int s = 3; s <= 5; ++s) h.Append({s, false, Extended(s)});
  ASSERT_EQ(h.Size(), 3u);
  EXPECT_EQ(h[0].step, 3);
  EXPECT_EQ(h[2].step, 5);

  const std::uint64_t v1 = h.Version();
  h.Clear();
  EXPECT_EQ(h.Size(), 0u);
  EXPECT_NE(h.Version(), v1);
}

TEST(ReadoutHistory, CsvHoldsEveryBit) {
  ReadoutHistory h;
  const Extended third = 1.0L / 3;
  h.Append({7, false, third});
  h.Append({8, true, 2.5e-300L});
  h.Append({9, false, -0.0L});
  std::istringstream csv(h.Csv());
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "step,cm_distance,cm_speed");
  std::getline(csv, line);
  ASSERT_EQ(line.rfind("7,", 0), 0u);
  ASSERT_EQ(line.back(), ',');
  Extended back = 0;
  // Parses only the digits between "7," and the closing comma of the empty speed column. The text
  // must carry enough digits to give back the same 80-bit value.
  std::from_chars(line.data() + 2, line.data() + line.size() - 1, back);
  EXPECT_TRUE(testing::SameBits(back, third)) << line;
  std::getline(csv, line);
  EXPECT_EQ(line, "8,,2.5e-300");
  std::getline(csv, line);
  EXPECT_EQ(line, "9,-0,");
  EXPECT_FALSE(std::getline(csv, line));
}

TEST(ReadoutHistory, EnvelopeKeepsTheExtremesOfOneKind) {
  ReadoutHistory h;
  // Four buckets of 4 samples; the speed samples and the huge one stay out of the distance plot.
  const Extended values[16] = {0, 5, -1, 2,  3, 3, 3, 3,  9, 1, 1, -4,  2, 1, 1, 1};
  for (int i = 0; i < 16; ++i) h.Append({i, false, values[i]});
  h.Append({16, true, 100});
  h.Append({17, false, 1e4000L});
  h.Append({18, false, 0});
  h.Append({19, false, 0});
  // The 20 entries fall into five groups of four. Steps 0 to 3 give their maximum 5 at step 1 and
  // minimum -1 at step 2, in step order. Equal extremes give one point, as at step 4, and ties
  // keep the earliest step, as at 13. In the last group the speed sample and 1e4000, which no
  // double can hold, drop out.
  const auto points = h.Envelope(false, 5);
  std::vector<std::pair<double, double>> got;
  for (const auto& p : points) got.push_back({p.step, p.value});
  const std::vector<std::pair<double, double>> expected = {
      {1, 5}, {2, -1}, {4, 3}, {8, 9}, {11, -4}, {12, 2}, {13, 1}, {18, 0}};
  EXPECT_EQ(got, expected);

  const auto speed = h.Envelope(true, 100);  // few samples: all of them
  ASSERT_EQ(speed.size(), 1u);
  EXPECT_EQ(speed[0].value, 100);
}

}  // namespace
}  // namespace pond
