// Properties of the text conversions over a seeded stream of values and texts: any 80-bit
// pattern formats without fault and its text reads back to the same text; exact texts give the
// same bits; any text either converts or fails with the conversion error naming it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "text/number_text.h"

namespace pond {
namespace {

Extended Raw(unsigned top, std::uint64_t significand) {
  unsigned char bytes[sizeof(Extended)] = {};
  std::memcpy(bytes, &significand, 8);
  bytes[8] = static_cast<unsigned char>(top);
  bytes[9] = static_cast<unsigned char>(top >> 8);
  Extended v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

bool SameBits(Extended a, Extended b) { return std::memcmp(&a, &b, 10) == 0; }

constexpr int Values = 100000;

TEST(NumberTextProperties, EveryPatternFormatsAndReadsBack) {
  std::mt19937_64 rng(20261215);
  for (int i = 0; i < Values; ++i) {
    const std::uint64_t r = rng();
    // A quarter each: any exponent, near the bottom, near the top, near 1.
    const unsigned e = r & 0x7FFF;
    const unsigned exponent = i % 4 == 0 ? e : i % 4 == 1 ? e & 7 : i % 4 == 2 ? 0x7FFF - (e & 7)
                                                                             : 0x3FFF - 64 + (e & 127);
    const Extended v = Raw((r >> 16 & 0x8000) | exponent, rng());
    const char sep = i % 2 ? ',' : '.';
    const std::string text = FormatGeneral(v, sep);
    ASSERT_FALSE(text.empty());
    if (text != "NAN" && text != "INF" && text != "-INF") {
      const Extended back = ParseExtended(text, sep);
      ASSERT_EQ(FormatGeneral(back, sep), text) << ExactText(v);
    }
    Extended exact = 0;
    ASSERT_TRUE(ParseExactText(ExactText(v), exact)) << ExactText(v);
    ASSERT_TRUE(SameBits(exact, v)) << ExactText(v);
  }
}

TEST(NumberTextProperties, AnyTextConvertsOrFailsNamingIt) {
  std::mt19937_64 rng(1215);
  const std::string alphabet = "0123456789012345678901234567890123456789.,-+eE \t#:xXabcfinINFNAN\xC3\xA9";
  int accepted = 0;
  for (int i = 0; i < Values; ++i) {
    std::string text;
    for (std::size_t n = rng() % 24; n > 0; --n) text += alphabet[rng() % alphabet.size()];
    const char sep = i % 2 ? ',' : '.';
    try {
      const Extended v = ParseExtended(text, sep);
      ASSERT_TRUE(std::isfinite(v)) << text;
      ++accepted;
    } catch (const ConversionError& e) {
      ASSERT_EQ(std::string(e.what()), "'" + text + "' is not a valid floating point value");
    }
    try {
      (void)ParseInteger(text);
    } catch (const std::invalid_argument& e) {
      ASSERT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
    }
    Extended exact = 0;
    if (ParseExactText(text, exact)) {
      Extended again = 1;
      ASSERT_TRUE(ParseExactText(ExactText(exact), again)) << text;
      ASSERT_TRUE(SameBits(again, exact)) << text;
    }
  }
  EXPECT_GT(accepted, Values / 100);  // the stream holds numbers, not only noise
}

}  // namespace
}  // namespace pond
