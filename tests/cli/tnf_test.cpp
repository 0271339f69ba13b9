/*
 * Drives RunTnf in process with argument lists and temporary files, then checks the exit code,
 * both output streams and the files left behind. The fixture's Run makes each call and keeps the
 * captured text in out_ and err_ until the next call replaces it, so a dump has to be saved before
 * the following make. The cases go from the dump and make round trip through refused text and
 * wrong command lines to the examples, which also run under RunBatch.
 */
#include "cli/tnf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../support/temp_dir.h"
#include "cli/runner.h"
#include "storage/taon_file.h"

namespace pond {
namespace {

namespace fs = std::filesystem;

class Tnf : public testing::TempDirTest {
 protected:
  int Run(std::vector<std::string> args, const std::string& input = "") {
    std::FILE* i = std::tmpfile();
    std::fputs(input.c_str(), i);
    // Without the rewind the command would start reading where the write ended and find no input.
    std::rewind(i);
    std::FILE* o = std::tmpfile();
    std::FILE* e = std::tmpfile();
    const int code = RunTnf(args, i, o, e);
    std::fclose(i);
    out_ = Captured(o);
    err_ = Captured(e);
    return code;
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
};

TEST_F(Tnf, DumpThenMakeGivesBackTheFile) {
  std::string bytes(TaonRecordSize, '\0');
  // 131 and 251 share no factor, so the bytes run 0, 131, 11, 142 and on through all of 0 to 250
  // before they repeat. The round trip thus has to keep arbitrary bit patterns, not just plausible
  // numbers.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  Write("odd.tnf", bytes);
  ASSERT_EQ(Run({"dump", Path("odd.tnf")}), 0) << err_;
  EXPECT_EQ(err_, "");
  Write("odd.tnf.txt", out_);
  ASSERT_EQ(Run({"make", Path("odd.tnf.txt"), "-o", Path("back.tnf")}), 0) << err_;
  EXPECT_EQ(FileBytes(Path("back.tnf")), bytes);
  // Without -o: the text's name without ".txt"; from standard input with -o.
  fs::remove(Path("odd.tnf"));
  ASSERT_EQ(Run({"make", Path("odd.tnf.txt")}), 0) << err_;
  EXPECT_EQ(FileBytes(Path("odd.tnf")), bytes);
  ASSERT_EQ(Run({"make", "-", "--output=" + Path("in.tnf")}, FileBytes(Path("odd.tnf.txt"))), 0);
  EXPECT_EQ(FileBytes(Path("in.tnf")), bytes);
}

TEST_F(Tnf, BadTextWritesNothing) {
  Write("bad.tnf.txt", "dt 0.01\ntaon 1 1 1 1 1 0 0 0 0\n");
  // A refused text must leave an existing output alone, so make may not truncate it before the
  // whole text has been parsed.
  Write("old.tnf", "old");
  EXPECT_EQ(Run({"make", Path("bad.tnf.txt"), "-o", Path("old.tnf")}), 1);
  EXPECT_EQ(err_.rfind("ponderalis-tnf: line 2: taon needs", 0), 0u) << err_;
  EXPECT_EQ(FileBytes(Path("old.tnf")), "old");
  EXPECT_EQ(Run({"make", Path("bad.tnf.txt")}), 1);
  EXPECT_FALSE(fs::exists(Path("bad.tnf")));
}

TEST_F(Tnf, UsageAndFileErrors) {
  Write("x.tnf", std::string(TaonRecordSize, '\0'));
  // Wrong command lines end with 1, files that cannot be opened with 2. For x.tnf there is no
  // ".txt" to drop, so the derived output name would be the input itself.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string message;
  } cases[] = {
      {{}, 1, "dump, make or extract is missing"},
      {{"frob", "x"}, 1, "unknown command 'frob'"},
      {{"make"}, 1, "make needs one file"},
      {{"dump", "a", "b"}, 1, "dump needs one file"},
      {{"make", "-"}, 1, "make - needs -o FILE.tnf"},
      {{"make", Path("x.tnf")}, 1, "TEXT and the output name the same file"},
      {{"dump", Path("x.tnf"), "-q"}, 1, "unknown option -q"},
      {{"dump", Path("none.tnf")}, 2, "Cannot open \"" + Path("none.tnf") + "\""},
      {{"make", Path("none.txt"), "-o", Path("n.tnf")}, 2,
       "Cannot open \"" + Path("none.txt") + "\": No such file or directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), c.code) << c.message;
    EXPECT_NE(err_.find("ponderalis-tnf: " + c.message), std::string::npos) << err_;
  }
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.find("usage: ponderalis-tnf dump FILE.tnf"), std::string::npos);
}

// Each example is made from its text, reads back to the same text, and runs under the law its
// name begins with.
TEST_F(Tnf, ExamplesMakeAndRun) {
  int seen = 0;
  for (const auto& e : fs::directory_iterator(PONDERALIS_EXAMPLES)) {
    const std::string name = e.path().filename().string();
    // The size test comes first because size() - 8 would wrap round for a shorter name and make
    // substr throw. From "e-binary.tnf.txt" the stem is "e-binary" and the law below "e".
    if (name.size() < 8 || name.substr(name.size() - 8) != ".tnf.txt") continue;
    ++seen;
    const std::string stem = name.substr(0, name.size() - 8);
    ASSERT_EQ(Run({"make", e.path().string(), "-o", Path(stem + ".tnf")}), 0) << err_;
    ASSERT_EQ(Run({"dump", Path(stem + ".tnf")}), 0);
    Write("again.tnf.txt", out_);
    ASSERT_EQ(Run({"make", Path("again.tnf.txt")}), 0);
    EXPECT_EQ(FileBytes(Path("again.tnf")), FileBytes(Path(stem + ".tnf"))) << name;
    EXPECT_TRUE(fs::exists(fs::path(PONDERALIS_EXAMPLES) / (stem + ".txt"))) << "commentary";

    const std::string law = stem.substr(0, stem.find('-'));
    std::FILE* o = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(RunBatch({Path(stem + ".tnf"), "--steps", "500", "--law", law}, o, err), 0) << name;
    std::fclose(o);
    std::fclose(err);
  }
  // An empty examples directory would skip the loop, so the count keeps that from passing.
  EXPECT_GE(seen, 5);
}

}  // namespace
}  // namespace pond
