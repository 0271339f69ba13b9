// The readout summary: the least, greatest and exactly rounded mean of a case's readout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "sweep/readout_summary.h"

namespace pond {
namespace {

// Turns plain numbers into readout rows, the index first and the number as the value, so that the
// tests can summarize them. The mean must be the exact sum divided by the count and rounded once,
// which is why it is compared bit for bit. The least and greatest are checked as plain values.
std::vector<ReadoutSample> Rows(const std::vector<Extended>& values) {
  std::vector<ReadoutSample> rows;
  for (std::size_t i = 0; i < values.size(); ++i) rows.push_back({static_cast<long long>(i), 0, values[i]});
  return rows;
}

bool SameBits(Extended a, Extended b) { return std::memcmp(&a, &b, 10) == 0; }

TEST(ReadoutSummary, MeanIsTheExactMeanRoundedOnce) {
  using L = std::numeric_limits<Extended>;
  const Extended tiny = L::denorm_min(), big = L::max();
  struct Case {
    const char* what;
    std::vector<Extended> values;
    Extended mean;
  };
  // In the rounding case the exact mean is 0.5 + 0.75 * 2^-64. Neighbours there are 2^-64 apart,
  // so it rounds up, while a running sum would first round to 1 and give 0.5. The subnormal ties
  // go to the even multiple of tiny: 0.5 to 0, 1.5 to 2.
  const std::vector<Case> cases = {
      {"one value", {0.3L}, 0.3L},
      {"a third, rounded as a division is", {1, 2, 4}, 7.0L / 3},
      {"negative", {-1, -2, -4}, -7.0L / 3},
      {"a sum past the largest number", {big, big, big}, big},
      {"cancellation a running sum loses", {1e30L, 1, -1e30L}, 1.0L / 3},
      {"rounding a running sum would round the other way", {1, std::ldexp(3.0L, -65)},
       0.5L + std::ldexp(1.0L, -64)},
      {"the same value many times", std::vector<Extended>(1000, 0.1L), 0.1L},
      {"subnormal, a tie to even down", {tiny, 0}, 0},
      {"subnormal, a tie to even up", {tiny, 2 * tiny}, 2 * tiny},
      {"a tie from the largest subnormal up to the least normal", {L::min() - tiny, L::min()}, L::min()},
  };
  for (const Case& c : cases) {
    const auto s = Summarize(Rows(c.values));
    ASSERT_TRUE(s) << c.what;
    EXPECT_TRUE(SameBits(s->mean, c.mean)) << c.what << ": " << static_cast<double>(s->mean);
  }
}

TEST(ReadoutSummary, LeastAndGreatestAreValuesOfTheRows) {
  const auto s = Summarize(Rows({2, -0.5L, 7, 3}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->min, -0.5L);
  EXPECT_EQ(s->max, 7);
  // No rows give no summary, so a caller must test the result before using it.
  EXPECT_FALSE(Summarize({}));
}

}  // namespace
}  // namespace pond
