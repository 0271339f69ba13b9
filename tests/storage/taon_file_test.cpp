/*
 * Checks the taon file and the small text files around it against exact bytes. A taon file is
 * written by filling a TaonFileRecord from a TaonSystem and saving it; reading loads the record
 * first and applies it to a system in a second step, so a failed read cannot leave a system half
 * changed. The text tests cover the commentary beside a taon file and the start file, which holds
 * one name. All of them work in a temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../support/systems.h"
#include "../support/temp_dir.h"
#include "storage/taon_file.h"
#include "storage/text_files.h"

namespace pond {
namespace {

namespace fs = std::filesystem;
using testing::DenseSystem;
using testing::SameBits;
using testing::SameState;

class TempDir : public testing::TempDirTest {
 protected:
  static std::string Bytes(const std::string& path) { return FileBytes(path); }
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

using TaonFile = TempDir;

TEST_F(TaonFile, RoundTripIsBitForBitWithTheFixedLayout) {
  TaonSystem s = DenseSystem(9);
  s.TimeStep = 0.01L;
  s.AnnihilationOn = 1;
  s.AnnihilationDistance = 0.1L;
  s.TaonPresent[5] = 0;  // absent: its numbers are saved all the same
  TaonFileRecord rec;
  FillTaonRecord(s, rec);
  WriteTaonFile(Path("a.tnf"), rec);
  const std::string bytes = Bytes(Path("a.tnf"));
  ASSERT_EQ(bytes.size(), 3912u);
  // An x87 long double keeps its value in 10 bytes and pads the rest of its memory, so just 10 are
  // compared. Column entries follow each other 10 bytes apart: taon 2 stands at 24 + 10, taon 48
  // at 3384 + 470.
  EXPECT_EQ(bytes.compare(10, 10, reinterpret_cast<const char*>(&s.TimeStep), 10), 0);
  EXPECT_EQ(bytes.compare(24 + 10, 10, reinterpret_cast<const char*>(&s.TaonA[2]), 10), 0);
  EXPECT_EQ(bytes.compare(3384 + 470, 10, reinterpret_cast<const char*>(&s.TaonW[48]), 10), 0);
  EXPECT_EQ(bytes[20], 1);
  // One flag byte per taon from 3864 on, so taon 5, made absent above, is at offset 4.
  EXPECT_EQ(bytes[3864 + 4], 0);
  EXPECT_EQ(bytes[3864 + 5], 1);

  TaonSystem t = testing::EmptySystem();
  DisplayPoints shown;
  for (int k = 1; k <= MaxTaons; ++k) t.NextV[k] = shown.PointX[k] = 99;  // must be overwritten
  TaonFileRecord in;
  ReadTaonFile(Path("a.tnf"), in);
  ApplyTaonRecord(in, t, shown);
  EXPECT_TRUE(SameBits(t.TimeStep, 0.01L));
  EXPECT_TRUE(SameBits(t.AnnihilationDistance, 0.1L));
  EXPECT_TRUE(SameState(s, t));
  for (int k = 1; k <= MaxTaons; ++k) {
    EXPECT_TRUE(SameBits(t.NextV[k], t.TaonV[k]));
    EXPECT_TRUE(SameBits(shown.PointX[k], t.TaonX[k]));
  }
}

TEST_F(TaonFile, FlagByteTwoAndPaddingAreKept) {
  // Bytes 21 to 23 belong to no value, and 2 is an unusual way to say present. Both have to come
  // back unchanged when the same record is filled and written again.
  std::string bytes(3912, '\0');
  bytes[21] = 'p';
  bytes[22] = 'a';
  bytes[23] = 'd';
  bytes[3864] = 2;
  WriteBytes(Path("odd.tnf"), bytes + "trailing bytes are ignored");
  TaonSystem s = testing::EmptySystem();
  TaonFileRecord rec;
  ReadTaonFile(Path("odd.tnf"), rec);
  ApplyTaonRecord(rec, s);
  EXPECT_TRUE(s.Present(1));
  FillTaonRecord(s, rec);
  WriteTaonFile(Path("back.tnf"), rec);
  EXPECT_EQ(Bytes(Path("back.tnf")), bytes);

  // A fresh buffer writes zero padding.
  TaonFileRecord fresh;
  FillTaonRecord(s, fresh);
  EXPECT_EQ(fresh.bytes[21], 0);
}

TEST_F(TaonFile, ShortFileIsRefusedAndMissingFileReported) {
  // One byte short of the full 3912.
  WriteBytes(Path("short.tnf"), std::string(3911, '\x01'));
  TaonFileRecord rec;
  // A marker that shows whether the failed read touched the buffer.
  rec.bytes[0] = 7;
  try {
    ReadTaonFile(Path("short.tnf"), rec);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "Read beyond end of file");
  }
  // The Try form returns false only when there is no file to open; a file that is there but too
  // short still throws.
  EXPECT_THROW(TryReadTaonFile(Path("short.tnf"), rec), FileError);
  EXPECT_EQ(rec.bytes[0], 7);  // the buffer, and so the live state, is untouched

  EXPECT_FALSE(TryReadTaonFile(Path("gone.tnf"), rec));
  EXPECT_FALSE(TryReadTaonFile(dir_.string(), rec));  // a folder is no file to open
  EXPECT_THROW(ReadTaonFile(dir_.string(), rec), FileError);
  try {
    ReadTaonFile(Path("gone.tnf"), rec);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open \"" + Path("gone.tnf") + "\": No such file or directory");
  }
}

TEST_F(TaonFile, FailedWriteLeavesTheOldFile) {
  TaonFileRecord rec;
  rec.bytes[0] = 1;
  // The folder checks below fail before this file is touched, so its first byte must still be 1
  // afterwards.
  WriteTaonFile(Path("keep.tnf"), rec);
  ::chmod(Path("keep.tnf").c_str(), 0640);
  TaonFileRecord other;
  other.bytes[0] = 2;
  // A path whose folder is a plain file cannot be written, whoever runs the test.
  EXPECT_THROW(WriteTaonFile(Path("keep.tnf/x.tnf"), other), FileError);
  EXPECT_THROW(WriteTaonFile(dir_.string(), other), FileError);
  EXPECT_EQ(Bytes(Path("keep.tnf"))[0], 1);
  WriteTaonFile(Path("keep.tnf"), other);
  EXPECT_EQ(Bytes(Path("keep.tnf"))[0], 2);
  struct stat st {};
  ::stat(Path("keep.tnf").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // replacing keeps the file's mode
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

using TextFiles = TempDir;

TEST_F(TextFiles, CommentaryNames) {
  EXPECT_EQ(CommentaryFileName("orbit.tnf"), "orbit.txt");
  EXPECT_EQ(CommentaryFileName("/a/b.c/orbit.tnf"), "/a/b.c/orbit.txt");
  EXPECT_EQ(CommentaryFileName("abc"), "abc.txt");
  // The last four characters are cut whatever they are, so "abcd" loses its whole name, while the
  // shorter "abc" keeps it.
  EXPECT_EQ(CommentaryFileName("abcd"), ".txt");
}

TEST_F(TextFiles, StartFileHoldsOneNameWithoutLineEnd) {
  const std::string start = Path("cfg/ponderalis/Start.tnfm");
  EXPECT_FALSE(TryReadStartFile(start));
  // Nothing made the folders cfg/ponderalis before, so creating the file has to make them too. An
  // empty file then reads as an empty name, unlike a missing one.
  CreateEmptyFile(start);
  EXPECT_EQ(TryReadStartFile(start), std::string());
  WriteStartFile(start, " my orbit.tnf");
  EXPECT_EQ(Bytes(start), " my orbit.tnf");
  EXPECT_EQ(TryReadStartFile(start), " my orbit.tnf");
  // Only the first line counts, and its line end is dropped; the leading space above is part of
  // the name.
  WriteBytes(start, "first.tnf\r\nsecond.tnf\r\n");
  EXPECT_EQ(TryReadStartFile(start), "first.tnf");
}

TEST_F(TextFiles, CommentaryLinesWrittenAsUtf8AndReadBack) {
  const std::string path = Path("c.txt");
  WriteCommentary(path, {"Grüße", "", "line 3"});
  // The literal is split before "e" because a hex escape takes in all hex digits that follow, and
  // e is one.
  EXPECT_EQ(Bytes(path), "Gr\xC3\xBC\xC3\x9F" "e\r\n\r\nline 3\r\n");
  EXPECT_EQ(*TryReadCommentary(path), (std::vector<std::string>{"Grüße", "", "line 3"}));
  // A lone E9 byte is not valid UTF-8 and is read as Latin-1, where it is é. A bare line feed and
  // a last line without an end are accepted too.
  WriteBytes(path, "caf\xE9\nend");
  EXPECT_EQ(*TryReadCommentary(path), (std::vector<std::string>{"caf\xC3\xA9", "end"}));
  EXPECT_FALSE(TryReadCommentary(Path("none.txt")));
}

}  // namespace
}  // namespace pond
