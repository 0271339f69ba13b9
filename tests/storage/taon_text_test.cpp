/*
 * Checks that a binary taon record turned into text and parsed back keeps every byte, that
 * hand-written text is read leniently, and that a bad line is refused with its number. The round
 * trips start from raw bytes, so they cover values no arithmetic would give. The hand-written text
 * goes one step further: the parsed record is applied to a system and the fields are checked
 * there.
 */
#include "storage/taon_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "../support/systems.h"

namespace pond {
namespace {

// The top bit of the word is the sign and the other fifteen are the exponent: 0x3FFF with
// significand 0x8000000000000000 is 1.
Extended Raw(unsigned top, std::uint64_t significand) {
  return testing::Bits(static_cast<std::uint16_t>(top), significand);
}

// Copies ten bytes, not sizeof(Extended): the record packs its numbers ten bytes apart, and the
// padding of a wider copy would run into the next one.
void PutRaw(TaonFileRecord& r, std::size_t offset, Extended v) {
  std::memcpy(r.bytes.data() + offset, &v, 10);
}

TEST(TaonText, DumpThenMakeGivesBackEveryByte) {
  // Records of random bytes: flags and padding of any value, unnormals, NaNs, denormals.
  std::mt19937_64 rng(7);
  // The fixed seed gives the same thirty records on each run, so a failure can be repeated.
  for (int i = 0; i < 30; ++i) {
    TaonFileRecord r;
    for (auto& b : r.bytes) b = static_cast<std::uint8_t>(rng());
    const std::string text = TaonRecordText(r);
    EXPECT_EQ(ParseTaonRecordText(text).bytes, r.bytes) << text;
  }
  // Odd values in dt, the distance, and the first and last element of every array.
  const Extended odd[] = {
      Raw(0x7FFF, 0xC000000000000000ULL), Raw(0xFFFF, 0xC000000000000000ULL),  // NaN, -NaN
      Raw(0x7FFF, 0x8000000000000001ULL), Raw(0x7FFF, 0),                    // sNaN, pseudo-inf
      Raw(0x3FFF, 0x4000000000000000ULL), Raw(0x0000, 0x8000000000000001ULL),  // unnormal, pseudo-denormal
      Raw(0x0000, 1), Raw(0x8000, 0), Raw(0x7FFF, 0x8000000000000000ULL),     // denormal, -0, inf
      std::numeric_limits<Extended>::max(), 1e4000L, 0.01L};
  for (const Extended v : odd) {
    TaonFileRecord r;
    r.bytes[20] = 2;
    r.bytes[21] = 0xA5;
    r.bytes[3864] = 255;
    PutRaw(r, 0, v);
    PutRaw(r, 10, v);
    // Eight arrays of 48 ten-byte numbers: 24 + 8 * 480 = 3864, and offset 470 is the 48th
    // element.
    for (std::size_t array = 24; array < 3864; array += 480) {
      PutRaw(r, array, v);
      PutRaw(r, array + 470, v);
    }
    // Bytes are compared because a NaN is unequal to itself and -0 equals 0 as values.
    EXPECT_EQ(ParseTaonRecordText(TaonRecordText(r)).bytes, r.bytes) << TaonRecordText(r);
  }
}

TEST(TaonText, ReadsWhatAPersonWrites) {
  const TaonFileRecord r = ParseTaonRecordText(
      "# two taons\r\n"
      "dt 0.01\r\n"
      "\n"
      "  taon 2 1   1.5 2  0.5 -0.25 0   0 1e-3 0\n"
      "annihilation 1\n"
      "annihilation_distance 0.05");
  TaonSystem s;
  ApplyTaonRecord(r, s);
  // 0.01 has no exact binary form, so equal bits also check the rounding; 1.5 and -0.25 are exact.
  EXPECT_TRUE(testing::SameBits(s.TimeStep, 0.01L));
  EXPECT_EQ(s.AnnihilationOn, 1);
  EXPECT_TRUE(testing::SameBits(s.AnnihilationDistance, 0.05L));
  EXPECT_EQ(s.TaonPresent[2], 1);
  EXPECT_EQ(s.TaonA[2], 1.5L);
  EXPECT_EQ(s.TaonY[2], -0.25L);
  EXPECT_TRUE(testing::SameBits(s.TaonU[2], 1e-3L));
  // Slots not given are absent and zero; padding zero.
  TaonSystem zero;
  zero.TaonPresent[2] = 1;
  zero.TaonA[2] = s.TaonA[2];
  EXPECT_EQ(s.TaonPresent, zero.TaonPresent);
  EXPECT_EQ(s.TaonA[1], 0);
  EXPECT_EQ(s.TaonW[48], 0);
  EXPECT_EQ(r.bytes[21] | r.bytes[22] | r.bytes[23], 0);
}

TEST(TaonText, BadLinesAreNamedByNumber) {
  // Eight good numbers and the line end, so that only the slot or the flag before them is at
  // fault.
  const std::string z = " 0 0 0 0 0 0 0 0\n";
  const struct {
    std::string text, error;
  } cases[] = {
      {"dt x\n", "line 1: 'x' is not a number"},
      {"dt 1e99999\n", "line 1: '1e99999' is out of range (an 80-bit number is at most about 1.19e4932"},
      {"dt -1e5000\n", "line 1: '-1e5000' is out of range"},
      {"dt 1 2\n", "line 1: dt needs one number"},
      {"dt 1\ndt 2\n", "line 2: dt is given twice"},
      {"# c\n\nfoo 1\n", "line 3: unknown word 'foo'"},
      {"dt 1\ntaon 1 1 1 1 1\n", "line 2: taon needs its slot, the present flag and eight"},
      {"dt 1\ntaon 49 1" + z, "line 2: taon slot '49' is not 1 to 48"},
      {"dt 1\ntaon 0x1 1" + z, "line 2: taon slot '0x1' is not 1 to 48"},
      {"dt 1\ntaon 2 1" + z + "taon 2 0" + z, "line 3: taon 2 is given twice"},
      {"dt 1\ntaon 1 256" + z, "line 2: the present flag '256' is not 0 to 255"},
      {"dt 1\ntaon 1 1 0 0 0 nan 0 0 0 0\n", "line 2: 'nan' is not a number"},
      {"dt 1\nannihilation yes\n", "line 2: the flag 'yes' is not 0 to 255"},
      {"dt 1\npadding 00 0g 00\n", "line 2: padding byte '0g' is not two hex digits"},
      {"dt 1\npadding 00 00\n", "line 2: padding needs three bytes in hex"},
      {"taon 1 1" + z, "line 2: the text ends without a dt line"},
  };
  for (const auto& c : cases) {
    try {
      ParseTaonRecordText(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const TaonTextError& e) {
      // rfind from position 0 can match only at the start, so each expected text is a prefix and
      // may leave out the end of the message.
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace pond
