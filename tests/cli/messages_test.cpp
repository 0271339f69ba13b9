// What the command-line tools say when something is wrong: each case is an input, the exit
// code and the first line of standard error, exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "../support/systems.h"
#include "../support/temp_dir.h"
#include "cli/runner.h"
#include "cli/tnf.h"
#include "storage/taon_file.h"

namespace pond {
namespace {

// The files these cases feed to the tools are made by Write in the test's folder. Each case then
// runs a tool inside the test process and compares its exit code and the first line it says.
class Messages : public testing::TempDirTest {
 protected:
  void Write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the bytes as given, so the sizes in the messages can be counted from the
    // literals: text.tnf has 8 + 25 = 33 bytes.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
};

TEST_F(Messages, InputToExitCodeToText) {
  Write("e.tnf", "");
  // Bytes of value 1 are not readable text, so the message for this file says "100 bytes" and not
  // "bytes of text".
  Write("short.tnf", std::string(100, '\x01'));
  Write("text.tnf", "dt 0.01\ntaon 1 1 1 1 0 0 0 0 0 0\n");
  Write("big.tnf.txt", "dt 1e99999\n");
  // The escape character must come back as the four visible characters \x1b, so that a hostile
  // file cannot steer the terminal the message is shown on.
  Write("ctl.tnf.txt", "dt 0.01\ntaon 1 1 1 1 x\x1b[31m 0 0 0 0 0\n");
  Write("cr.tnf.txt", "dt\r 0.01\n");
  TaonSystem w = testing::EmptySystem();
  testing::Put(w, 1, 1, 1, 0, 0, 0);
  testing::Put(w, 3, -1, 1, 1, 0, 0);  // weights 1 + (-1): a fault at the first step
  TaonFileRecord rec;
  FillTaonRecord(w, rec);
  WriteTaonFile(Path("w.tnf"), rec);

  using Tool = std::function<int(const std::vector<std::string>&, std::FILE*, std::FILE*)>;
  // Both wrappers have the same signature, so one table can hold calls of either tool. They are
  // named variables because the cases keep only references to them.
  const Tool run = [](const auto& args, std::FILE* out, std::FILE* err) {
    return RunBatch(args, out, err);
  };
  const Tool tnf = [](const auto& args, std::FILE* out, std::FILE* err) {
    return RunTnf(args, stdin, out, err);
  };
  // The empty file also serves the bad-option cases. Those expect exit 1 and not 2, which shows
  // that options are judged before the input's contents.
  const std::string e = Path("e.tnf"), size = "; a taon file has 3912 bytes";
  const struct {
    const Tool& tool;
    std::vector<std::string> args;
    int code;
    std::string text;
  } cases[] = {
      {run, {e, "--steps", "5"}, 2, "ponderalis-run: " + e + ": 0 bytes" + size},
      {run, {Path("short.tnf"), "--steps", "5"}, 2,
       "ponderalis-run: " + Path("short.tnf") + ": 100 bytes" + size},
      {run, {Path("text.tnf"), "--steps", "5"}, 2,
       "ponderalis-run: " + Path("text.tnf") + ": 33 bytes of text" + size +
           " (ponderalis-tnf make turns taon text into one)"},
      {run, {Path("w.tnf"), "--steps", "5"}, 3,
       "ponderalis-run: " + Path("w.tnf") + ": step 1: Floating point division by zero"},
      {run, {e, "--steps", "1e99"}, 1,
       "ponderalis-run: --steps 1e99 is out of range (0 to 999999999999999)"},
      {run, {e, "--steps", "99999999999999999999999"}, 1,
       "ponderalis-run: --steps 99999999999999999999999 is out of range (0 to 999999999999999)"},
      {run, {e, "--steps", "5", "--every", "-2", "--csv", "-"}, 1,
       "ponderalis-run: --every -2 is out of range (1 to 999999999999999)"},
      {run, {e, "--steps", "five"}, 1,
       "ponderalis-run: --steps needs a whole number from 0 to 999999999999999"},
      {run, {e, "--steps", "5", "--bogus\x1b[2J"}, 1, "ponderalis-run: unknown option --bogus\\x1b[2J"},
      {tnf, {"dump", e}, 2, "ponderalis-tnf: " + e + ": 0 bytes" + size},
      {tnf, {"make", Path("big.tnf.txt")}, 1,
       "ponderalis-tnf: line 1: '1e99999' is out of range (an 80-bit number is at most about "
       "1.19e4932 in size)"},
      {tnf, {"make", Path("ctl.tnf.txt")}, 1,
       "ponderalis-tnf: line 2: 'x\\x1b[31m' is not a number"},
      {tnf, {"make", Path("cr.tnf.txt")}, 1,
       "ponderalis-tnf: line 1: unknown word 'dt\\r' (a line starts with dt, annihilation, "
       "annihilation_distance, padding, taon or #)"},
  };
  for (const auto& c : cases) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(c.tool(c.args, out, err), c.code) << c.text;
    std::fclose(out);
    const std::string said = Captured(err);
    // Usage errors may print more after the message, so only the text up to the first newline is
    // compared. Without a newline, find gives npos and substr keeps the whole text.
    EXPECT_EQ(said.substr(0, said.find('\n')), c.text);
  }
  // A refused make must not leave a taon file behind.
  EXPECT_FALSE(std::ifstream(Path("big.tnf")));
}

}  // namespace
}  // namespace pond
