/*
 * Tables of literal cases and seeded random streams check the conversions between Extended values
 * and text. FormatGeneral's output of at most 15 digits is compared with expected strings and read
 * back through ParseExtended, while ExactText and ParseExactText must return the same bits.
 * Rejected text is checked by the message of the exception, or by a false result from
 * ParseExactText. CommaLocale changes the locale of the whole process for one test and puts it
 * back in its destructor.
 */
#include "text/number_text.h"

#include <gtest/gtest.h>

#include "../support/systems.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>

namespace pond {
namespace {

struct FormatCase {
  Extended value;
  char separator;
  const char* text;
};

TEST(FormatGeneral, Table) {
  // Notation is chosen after rounding to 15 significant digits: plain from 0.0001 up to below
  // 1E15, exponent form outside. So 999999999999999.7 rounds to a 16-digit integer and comes out
  // as 1E15, while 999999999999999 stays plain. The separator appears only where there is a
  // fraction, and zero loses its sign.
  const FormatCase cases[] = {
      {0.0L, '.', "0"},
      {-0.0L, '.', "0"},
      {1.0L, '.', "1"},
      {-1.0L, ',', "-1"},
      {100.0L, '.', "100"},
      {0.01L, '.', "0.01"},
      {0.01L, ',', "0,01"},
      {0.0001L, '.', "0.0001"},
      {0.00005L, '.', "5E-5"},
      {0.00005L, ',', "5E-5"},
      {0.00001L, '.', "1E-5"},
      {-0.00005L, '.', "-5E-5"},
      {0.000123L, ',', "0,000123"},
      {0.0000999999999999999999L, '.', "0.0001"},  // rounds up into plain notation
      {123.25L, '.', "123.25"},
      {-123.25L, ',', "-123,25"},
      {1.0L / 3, '.', "0.333333333333333"},
      {-2.0L / 3, '.', "-0.666666666666667"},
      {1e14L, '.', "100000000000000"},
      {999999999999999.0L, '.', "999999999999999"},
      {-999999999999999.0L, '.', "-999999999999999"},
      {999999999999999.7L, '.', "1E15"},  // rounds up out of plain notation
      {1e15L, '.', "1E15"},
      {-1e15L, '.', "-1E15"},
      {2.5e20L, '.', "2.5E20"},
      {2.5e20L, ',', "2,5E20"},
      {-2.5e20L, '.', "-2.5E20"},
      {123456789012345678.0L, '.', "1.23456789012346E17"},
      {1.5e-300L, '.', "1.5E-300"},
      {1e4000L, '.', "1E4000"},
      {std::numeric_limits<Extended>::denorm_min(), '.', "3.64519953188247E-4951"},
  };
  for (const auto& c : cases) {
    // The cast serves only the failure message; 1e4000 and the smallest denormal lie outside
    // double's range and would show there as inf and 0.
    EXPECT_EQ(FormatGeneral(c.value, c.separator), c.text) << static_cast<double>(c.value);
  }
}

TEST(FormatGeneral, NonFiniteValuesGiveWords) {
  const Extended inf = std::numeric_limits<Extended>::infinity();
  EXPECT_EQ(FormatGeneral(inf, '.'), "INF");
  EXPECT_EQ(FormatGeneral(-inf, '.'), "-INF");
  EXPECT_EQ(FormatGeneral(std::numeric_limits<Extended>::quiet_NaN(), '.'), "NAN");
  EXPECT_EQ(FormatGeneral(std::numeric_limits<Extended>::signaling_NaN(), ','), "NAN");

  // An unnormal, as a damaged file could hold: exponent set, integer bit clear.
  Extended unnormal;
  // Little-endian: the first eight bytes are the significand 0x4000000000000000, whose top bit is
  // clear, and the next two are sign and exponent 0x3FFF. The last six are padding, present
  // because the copy takes sizeof unnormal bytes.
  const unsigned char bytes[16] = {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F};
  std::memcpy(&unnormal, bytes, sizeof unnormal);
  EXPECT_EQ(FormatGeneral(unnormal, '.'), "NAN");
}

// Every text the format writes converts back to a value with the same 15 digits.
TEST(FormatGeneral, RoundTripKeepsFifteenDigits) {
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 20000; ++i) {
    Extended v = static_cast<Extended>(mantissa(gen)) * std::pow(10.0L, exponent(gen));
    // The factor runs from 0 to 6, so the shift is at most 6e-17 of v, still hundreds of steps of
    // Extended's 64-bit significand.
    v += v * 1e-17L * static_cast<Extended>(i % 7);  // bits below double precision
    if (i % 2) v = -v;
    for (char sep : {'.', ','}) {
      const std::string text = FormatGeneral(v, sep);
      const Extended back = ParseExtended(text, sep);
      // Texts are compared, not values: digits past the fifteenth are gone, so back usually
      // differs from v in its low bits.
      ASSERT_EQ(FormatGeneral(back, sep), text) << text;
      // Rounding to 15 digits moves a value by at most half a unit in the last digit, which is
      // 5e-15 of v when the leading digits are near 1. The bound of 1e-14 leaves a factor of two.
      ASSERT_LE(std::fabs(back - v), std::fabs(v) * 1e-14L) << text;
    }
  }
}

TEST(ParseExtended, AcceptsNumbers) {
  struct Case {
    const char* text;
    char separator;
    Extended value;
  };
  // Blanks and tabs around the number are skipped, and digits may be absent on one side of the
  // separator but not on both.
  const Case cases[] = {
      {"0", '.', 0.0L},
      {"0.01", '.', 0.01L},
      {"0,01", ',', 0.01L},
      {"1,5", ',', 1.5L},
      {"-2.5E3", '.', -2500.0L},
      {"  -2.5e3  ", '.', -2500.0L},
      {"\t7\t", '.', 7.0L},
      {"+7", '.', 7.0L},
      {"1e-5", '.', 0.00001L},
      {"1E+2", '.', 100.0L},
      {"5E-5", ',', 0.00005L},
      {".5", '.', 0.5L},
      {"5.", '.', 5.0L},
      {",25", ',', 0.25L},
      {"0.1", '.', 0.1L},  // correctly rounded in Extended, not via double
      {"123456789.123456789", '.', 123456789.123456789L},
      {"1E4000", '.', 1e4000L},
      {"1E-5000", '.', 0.0L},  // underflows quietly
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseExtended(c.text, c.separator), c.value) << c.text;
  }
  // -0 compares equal to 0, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(ParseExtended("-0", '.')));
}

TEST(ParseExtended, RejectsOtherTextWithItsOwnText) {
  struct Case {
    const char* text;
    char separator;
  };
  // The words and hexadecimal forms are ones the C library's strtold accepts, so they must be
  // refused separately. Too large a value is an error, unlike 1E-5000 above, which quietly becomes
  // 0.
  const Case cases[] = {
      {"", '.'},       {"   ", '.'},    {"inf", '.'},     {"-INF", '.'},
      {"nan", '.'},    {"infinity", '.'}, {"0x1A", '.'},  {"0x1p3", '.'},
      {"1.5", ','},    {"1,5", '.'},    {"1,000.5", '.'}, {"1.000,5", ','},
      {"1e", '.'},     {"1e+", '.'},    {"e5", '.'},      {"-", '.'},
      {".", '.'},      {"+-1", '.'},    {"1.2.3", '.'},   {"1 2", '.'},
      {"12a", '.'},    {"1E5000", '.'}, {"-1E5000", '.'}, {"1E2.5", '.'},
  };
  for (const auto& c : cases) {
    try {
      ParseExtended(c.text, c.separator);
      ADD_FAILURE() << "accepted '" << c.text << "'";
    } catch (const ConversionError& e) {
      // The message quotes the text untrimmed: three blanks must come back as three blanks between
      // the quotes.
      EXPECT_EQ(std::string(e.what()),
                "'" + std::string(c.text) + "' is not a valid floating point value");
    }
  }
}

// A comma locale for the test below: an installed one, or one compiled into a temporary folder.
class CommaLocale {
 public:
  CommaLocale() {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // A later setlocale call may overwrite the returned string, so it is copied before the first
    // switch.
    saved_ = previous ? previous : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
      if (std::setlocale(LC_ALL, name)) return;
    }
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/pond_locale_XXXXXX";
    if (!mkdtemp(dir)) return;
    // Stored before localedef runs, so the destructor removes the folder even if the compilation
    // fails.
    dir_ = dir;
    const std::string cmd =
        "localedef -i de_DE -f UTF-8 '" + dir_ + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return;
    // The C library looks for locales in LOCPATH, so it has to be set before the setlocale call
    // that loads the new one.
    setenv("LOCPATH", dir_.c_str(), 1);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, saved_.c_str());
    if (!dir_.empty()) {
      unsetenv("LOCPATH");
      std::filesystem::remove_all(dir_);
    }
  }
  // Asks the locale in effect instead of recording success, which covers each early return of the
  // constructor.
  bool Active() const { return std::string(std::localeconv()->decimal_point) == ","; }

 private:
  // dir_ stays empty when an installed locale was found or no folder could be made; the destructor
  // then has nothing to delete.
  std::string saved_, dir_;
};

// The window program switches the process to the user's locale; conversion must not follow it.
TEST(NumberText, IgnoresProcessLocale) {
  CommaLocale locale;
  // The skip returns from the test, and the destructor of locale still restores the process.
  if (!locale.Active()) GTEST_SKIP() << "no locale with a comma separator available";
  EXPECT_EQ(ParseExtended("1.5", '.'), 1.5L);
  EXPECT_EQ(ParseExtended("2.5E-3", '.'), 0.0025L);
  EXPECT_THROW(ParseExtended("1,5", '.'), ConversionError);
  EXPECT_EQ(ParseExtended("1,5", ','), 1.5L);
  EXPECT_EQ(FormatGeneral(2.5e20L, '.'), "2.5E20");
  EXPECT_EQ(FormatGeneral(0.01L, '.'), "0.01");
  EXPECT_EQ(FormatGeneral(-123.25L, ','), "-123,25");
}

using testing::SameBits;
// top holds the sign in bit 15 and the exponent in the 15 bits below; the cast drops anything
// higher.
Extended Raw(unsigned top, std::uint64_t significand) {
  return testing::Bits(static_cast<std::uint16_t>(top), significand);
}

TEST(ExactText, ShortestDecimalOrRawFormAndBack) {
  // Decimal text has just enough digits to read back to the same bits. For the smallest denormal,
  // about 3.6e-4951, one digit is enough: 4e-4951 is nearer to it than to 0 or to twice its value.
  // Patterns that decimal text cannot restore use # with four hex digits for sign and exponent,
  // then sixteen for the significand.
  const struct {
    Extended value;
    const char* text;
  } cases[] = {
      {0.01L, "0.01"},
      {-0.0L, "-0"},
      {1.0L / 3, "0.33333333333333333334"},
      {1e4000L, "1e+4000"},                            // beyond the double range
      {Raw(0x0000, 1), "4e-4951"},                     // smallest denormal
      {Raw(0x7FFF, 0x8000000000000000ULL), "inf"},
      {Raw(0xFFFF, 0x8000000000000000ULL), "-inf"},
      {Raw(0x7FFF, 0xC000000000000000ULL), "#7fff:c000000000000000"},  // quiet NaN
      {Raw(0xFFFF, 0xC000000000000001ULL), "#ffff:c000000000000001"},  // negative, payload
      {Raw(0x7FFF, 0x8000000000000001ULL), "#7fff:8000000000000001"},  // signalling NaN
      {Raw(0x7FFF, 0x0000000000000000ULL), "#7fff:0000000000000000"},  // pseudo-infinity
      {Raw(0x3FFF, 0x4000000000000000ULL), "#3fff:4000000000000000"},  // unnormal
      {Raw(0x0000, 0xC000000000000000ULL), "#0000:c000000000000000"},  // pseudo-denormal
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExactText(c.value), c.text);
    // No case expects 7, so a parser that returned true without storing a value would be noticed.
    Extended back = 7;
    ASSERT_TRUE(ParseExactText(c.text, back)) << c.text;
    // Bits are compared because a NaN is unequal to itself and -0 equals 0.
    EXPECT_TRUE(SameBits(back, c.value)) << c.text;
  }
}

TEST(ExactText, EveryBitPatternComesBack) {
  std::mt19937_64 rng(10);
  for (int i = 0; i < 20000; ++i) {
    // One draw supplies several choices. Bit 15 is the sign; for odd i the low 15 bits are the
    // exponent. For even i bit 0 picks the end of the range and bits 8 and 9 the distance from it:
    // 0x0301 gives 0x7FFF - 3 = 0x7FFC.
    const unsigned top = static_cast<unsigned>(rng());
    // Exponents near the ends of the range half the time: denormals, huge values, NaNs.
    const unsigned exponent = i % 2 ? top & 0x7FFF : (top & 1 ? 0x7FFF - (top >> 8 & 3) : top >> 8 & 3);
    const Extended v = Raw((top & 0x8000) | exponent, rng());
    Extended back = 0;
    ASSERT_TRUE(ParseExactText(ExactText(v), back)) << ExactText(v);
    ASSERT_TRUE(SameBits(back, v)) << ExactText(v);
  }
}

TEST(ExactText, RejectsOtherText) {
  Extended v = 0;
  // Unlike ParseExtended, this parser allows no surrounding blanks. The raw form is fixed in
  // width, so a colon one place late or a sign among the hex digits is refused.
  for (const char* text : {"", "abc", "nan", "0x1p3", " 1", "1 ", "1,5", "1e99999", "#7fff:c00",
                           "#7fff-c000000000000000", "#7fffc:000000000000000", "#-7ff:c000000000000000",
                           "#7fff:c00000000000000g", "++1"})
    EXPECT_FALSE(ParseExactText(text, v)) << text;
  // Input need not be in the form ExactText writes: a capital E without a plus sign is accepted
  // too.
  EXPECT_TRUE(ParseExactText("1E3", v));
  EXPECT_EQ(v, 1000);
}

TEST(ParseInteger, AcceptsDecimalIntegers) {
  EXPECT_EQ(ParseInteger("1"), 1);
  EXPECT_EQ(ParseInteger(" 48 "), 48);
  EXPECT_EQ(ParseInteger("-12"), -12);
  EXPECT_EQ(ParseInteger("+3"), 3);
  EXPECT_EQ(ParseInteger("2147483647"), 2147483647);
  EXPECT_EQ(ParseInteger("-2147483648"), INT32_MIN);
}

TEST(ParseInteger, RejectsOtherText) {
  // 2147483648 and -2147483649 are one step outside the 32-bit range, and the twenty nines
  // overflow 64 bits as well, so a wrapped result cannot pass for a valid one.
  for (const char* text : {"", " ", "-", "1.0", "1e3", "12a", "2147483648", "-2147483649",
                           "99999999999999999999", "1 2"}) {
    try {
      ParseInteger(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

}  // namespace
}  // namespace pond
