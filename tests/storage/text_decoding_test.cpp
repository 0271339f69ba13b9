// Old commentary files: strict UTF-8, else the Windows or KOI8-R code page they were written in.
#include "storage/text_decoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "storage/text_files.h"
#include "../support/temp_dir.h"

namespace pond {
namespace {

struct DecodingCase {
  const char* what;
  std::string bytes;
  std::string text;  // UTF-8
};

TEST(CommentaryDecoding, EachFileShowsItsIntendedText) {
  const std::vector<DecodingCase> cases = {
      {"UTF-8", "Grüße, Привет, Zażółć €", "Grüße, Привет, Zażółć €"},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBFПривет", "Привет"},
      {"Windows-1251 Russian",
       "\xCF\xF0\xE8\xE2\xE5\xF2! \xDD\xF2\xEE \xEE\xF0\xE1\xE8\xF2\xE0 "
       "\xF7\xE5\xF2\xFB\xF0\xB8\xF5 \xF2\xE0\xEE\xED\xEE\xE2.",
       "Привет! Это орбита четырёх таонов."},
      {"Windows-1251, one short word", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {"KOI8-R Russian",
       "\xF0\xD2\xC9\xD7\xC5\xD4! \xFC\xD4\xCF \xCF\xD2\xC2\xC9\xD4\xC1 "
       "\xDE\xC5\xD4\xD9\xD2\xA3\xC8 \xD4\xC1\xCF\xCE\xCF\xD7.",
       "Привет! Это орбита четырёх таонов."},
      {"Windows-1250 Polish",
       "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1: uk\xB3" "ad czterech taon\xF3w.",
       "Zażółć gęślą jaźń: układ czterech taonów."},
      // A detector takes this one word for a Mac page of the same script.
      {"Windows-1250, one short word", "\xC6wiczenie", "Ćwiczenie"},
      {"Windows-1252 curly quotes and euro", "\x93Quoted\x94 costs 5 \x80 \x97 na\xEFve caf\xE9",
       "“Quoted” costs 5 € — naïve café"},
      {"Windows-1252 that starts like a UTF-8 lead byte", "\xC0 la carte", "À la carte"},
      {"plain ASCII", "No Comment", "No Comment"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeCommentaryText(c.bytes), c.text) << c.what;
}

TEST(CommentaryDecoding, OnlyWellFormedUtf8IsTakenAsUtf8) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"caf\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},          // four bytes, U+1F600
      {"\xEF\xBF\xBE", true},              // a noncharacter is still well formed
      {"\xC0\xAF", false},                 // overlong two bytes
      {"\xE0\x80\xAF", false},             // overlong three bytes
      {"\xED\xA0\x80", false},             // a surrogate
      {"\xF4\x90\x80\x80", false},         // past U+10FFFF
      {"ok\xC3", false},                   // cut off at the end
      {"\x80 alone", false},               // continuation byte without a lead
  };
  for (const auto& [bytes, ok] : cases) EXPECT_EQ(IsStrictUtf8(bytes), ok) << bytes;
}

using CommentaryFile = testing::TempDirTest;

TEST_F(CommentaryFile, OldCodePageLinesAreReadAndWrittenBackAsUtf8) {
  const std::string path = Path("orbit.txt");
  {
    std::ofstream out(path, std::ios::binary);
    out << "\xCF\xF0\xE8\xE2\xE5\xF2!\r\n\xDD\xF2\xEE \xEE\xF0\xE1\xE8\xF2\xE0.\r\n";
  }
  const auto lines = TryReadCommentary(path);
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, (std::vector<std::string>{"Привет!", "Это орбита."}));
  WriteCommentary(path, *lines);
  EXPECT_EQ(FileBytes(path), "Привет!\r\nЭто орбита.\r\n");
}

}  // namespace
}  // namespace pond
