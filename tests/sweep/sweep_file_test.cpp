/*
 * Checks how the text of a sweep becomes numbered cases. Ranges are first tested alone, as lists
 * of decimal text; then whole sweeps are parsed, and their cases are counted, described, and
 * applied to a system. A case combines the defaults, its own line and one choice from each list on
 * that line. Any error leaves the sweep with no cases, so the refusal tests look at both the
 * message and the count.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../support/systems.h"
#include "sweep/sweep_file.h"
#include "text/number_text.h"

namespace pond {
namespace {

using Strings = std::vector<std::string>;

TEST(DecimalRange, ExpandsInExactDecimal) {
  struct Case {
    const char *start, *end, *step;
    Strings values;
  };
  // Values are compared as text, so their spelling counts too: 1.00 comes out as 1, 1e-3 as 0.001,
  // while 1e-30 keeps its exponent.
  for (const Case& c : std::vector<Case>{
           {"0.5", "1.5", "0.25", {"0.5", "0.75", "1", "1.25", "1.5"}},
           // In binary 0.1 + 0.1 + 0.1 passes 0.3 and would lose the end.
           {"0.1", "0.3", "0.1", {"0.1", "0.2", "0.3"}},
           {"1.5", "0.5", "-0.5", {"1.5", "1", "0.5"}},
           {"-0.2", "0.2", "0.1", {"-0.2", "-0.1", "0", "0.1", "0.2"}},
           {"0", "1", "0.3", {"0", "0.3", "0.6", "0.9"}},  // the end is not reached
           {"1e-3", "3E-3", "1e-3", {"0.001", "0.002", "0.003"}},
           {"2", "2", "7", {"2"}},
           {"1000", "3000", "1000", {"1000", "2000", "3000"}},
           {"1e-30", "2e-30", "1e-30", {"1e-30", "2e-30"}},
       }) {
    std::string why;
    EXPECT_EQ(ExpandDecimalRange(c.start, c.end, c.step, why), c.values)
        << c.start << " .. " << c.end << " step " << c.step << ": " << why;
  }
}

TEST(DecimalRange, RefusesWhatHasNoSenseOrNoEnd) {
  struct Case {
    const char *start, *end, *step, *why;
  };
  // The step must lead from start to end, so its sign is checked both ways. 1 beside 1e-40 would
  // need 41 digits in one fixed-point number, more than the 36 allowed.
  for (const Case& c : std::vector<Case>{
           {"0", "1", "0", "the step is zero"},
           {"0", "1", "-0.1", "goes away from the end"},
           {"1", "0", "0.1", "goes away from the end"},
           {"0", "x", "0.1", "'x' is not a decimal number"},
           {"0", "1", "1e-40", "more than 36 digits side by side"},
           {"0", "1000", "0.0001", "more than 1000 values"},
       }) {
    std::string why;
    // The last argument caps the number of values: 0 to 1000 by 0.0001 would make 10,000,001. A
    // refusal returns an empty list and puts the reason in `why`.
    EXPECT_TRUE(ExpandDecimalRange(c.start, c.end, c.step, why, 1000).empty()) << c.why;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST(SweepFile, ExpandsLinesIntoCases) {
  const SweepParse p = ParseSweep(
      "\xEF\xBB\xBF# a scan, as an editor may save it: a byte-order mark, CR LF\r\n"
      "defaults input = sq.tnf; steps = 100; law = pes   # trailing comment\r\n"
      "\n"
      "taon 3 B = 0.5 .. 1.5 step 0.01\n"
      "LAW = e, pe; cool = on, off; steps = 7\n"
      "input = /abs/other.tnf; taon 48 present = off; pair rule = on; pair distance = 1e-3; "
      "taon 2 v = -2.5; dt = 0.001; readout = speed; blockade = off; every = 10; checkpoint = 5\n",
      "/sweeps");
  // errors[0] is evaluated only when the assertion fails, and then the list has an entry.
  ASSERT_TRUE(p.errors.empty()) << p.errors[0];
  // 101 values of B, then two laws times two cool settings, then the single last line.
  ASSERT_EQ(static_cast<std::size_t>(p.Count()), 101u + 4u + 1u);

  // The example: 101 values, each the decimal text converted once, ends included.
  for (int i = 0; i <= 100; ++i) {
    const SweepCase c = p.Case(i);
    // Only the taon value is a change; the input, steps and law from the defaults are held apart
    // from it.
    ASSERT_EQ(c.changes.size(), 1u);
    char text[16];
    // Builds the expected decimal from whole numbers, free of binary rounding: i = 7 gives 57 and
    // so 0.57, i = 100 gives 1.50.
    std::snprintf(text, sizeof text, "%d.%02d", (50 + i) / 100, (50 + i) % 100);
    EXPECT_TRUE(testing::SameBits(c.changes[0].value, ParseExtended(text, '.'))) << text;
    EXPECT_EQ(c.line, 4);
    EXPECT_EQ(c.input, "/sweeps/sq.tnf");
    EXPECT_EQ(c.controls.law, Law::PES);
  }
  // The text of a range value drops trailing zeros, though the bits equal those of 1.50.
  EXPECT_EQ(p.Case(100).changes[0].text, "1.5");

  // A product: the first setting of the line changes slowest; the line overrides the defaults.
  const Strings products = {
      "input = /sweeps/sq.tnf; steps = 7; law = e; cool = on; blockade = on; readout = distance",
      "input = /sweeps/sq.tnf; steps = 7; law = e; cool = off; blockade = on; readout = distance",
      "input = /sweeps/sq.tnf; steps = 7; law = pe; cool = on; blockade = on; readout = distance",
      "input = /sweeps/sq.tnf; steps = 7; law = pe; cool = off; blockade = on; readout = distance"};
  // Cases follow the order of the lines, so the product starts after the 101 range values. Its
  // steps are 7, not the default 100; blockade and readout are described although no line has set
  // them.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(p.Case(101 + i).Describe(), products[i]);

  const SweepCase last = p.Case(p.Count() - 1);
  // The description puts the run settings first and the model changes after them. A single value
  // keeps its spelling, as 1e-3 does, while the field v is shown as V.
  EXPECT_EQ(last.Describe(),
            "input = /abs/other.tnf; steps = 100; law = pes; cool = off; blockade = off; "
            "readout = speed; every = 10; checkpoint = 5; taon 48 present = off; pair rule = on; "
            "pair distance = 1e-3; taon 2 V = -2.5; dt = 0.001");
  TaonSystem sys = testing::EmptySystem();
  // The taon starts present, so that `present = off` has something to turn off.
  sys.TaonPresent[48] = 1;
  last.Apply(sys);
  EXPECT_EQ(sys.TaonPresent[48], 0);
  // The pair rule and pair distance of the file are the annihilation fields of the model.
  EXPECT_EQ(sys.AnnihilationOn, 1);
  EXPECT_TRUE(testing::SameBits(sys.AnnihilationDistance, ParseExtended("1e-3", '.')));
  EXPECT_TRUE(testing::SameBits(sys.TaonV[2], -2.5L));
  EXPECT_TRUE(testing::SameBits(sys.TimeStep, ParseExtended("0.001", '.')));
  EXPECT_EQ(last.Every(), 10);
  // Without `every` the interval equals the steps, 100 here.
  EXPECT_EQ(p.Case(0).Every(), 100);  // no every: rows at the start and the end
}

TEST(SweepFile, BadLinesAreNamedAndNothingIsKept) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {"defaults steps = 5\ninput = a.tnf\ntau = 3\n", "line 3: unknown setting 'tau'"},
           {"input = a.tnf; steps = 5; dt 0.1", "line 1: 'dt 0.1' needs '= value'"},
           {"input = a.tnf; steps = 5; dt =", "line 1: 'dt' has no value"},
           {"input = a.tnf; steps = -5", "line 1: 'steps' needs a whole number of 0 or more, not '-5'"},
           {"input = a.tnf; steps = 1.5", "line 1: 'steps' needs a whole number"},
           {"input = a.tnf; steps = 0 .. 1 step 0.5", "line 1: 'steps' needs a whole number"},
           {"input = a.tnf; steps = 5; every = 0", "line 1: 'every' needs a whole number of 1 or more"},
           {"input = a.tnf; steps = 5; checkpoint = 0", "line 1: 'checkpoint' needs a whole number of 1 or more"},
           {"input = a.tnf; steps = 5; law = q", "line 1: 'law' is e, pe or pes, not 'q'"},
           {"input = a.tnf; steps = 5; cool = yes", "line 1: 'cool' is on or off"},
           {"input = a.tnf; steps = 5; readout = x", "line 1: 'readout' is distance or speed"},
           {"input = a.tnf; steps = 5; dt = 1,,2", "line 1: 'dt = 1,,2' has an empty value"},
           {"input = a.tnf; steps = 5; dt = 0x10", "line 1: 'dt' needs a decimal number, not '0x10'"},
           {"input = a.tnf; steps = 5; dt = nan", "line 1: 'dt' needs a decimal number"},
           {"input = a.tnf; steps = 5; dt = 1e5000", "line 1: 'dt' needs a decimal number"},
           {"input = a.tnf; steps = 5; dt = 1 .. 2", "line 1: '1 .. 2' is not a range START .. END step STEP"},
           {"input = a.tnf; steps = 5; dt = 1 .. 2 step 0", "the step is zero"},
           {"input = a.tnf; steps = 5; law = e .. pes step 1", "line 1: 'law' takes no range"},
           {"input = a.tnf; steps = 5; taon 49 A = 1", "line 1: '49' is not a taon number (1 to 48)"},
           {"input = a.tnf; steps = 5; taon 0 A = 1", "'0' is not a taon number"},
           {"input = a.tnf; steps = 5; taon 1 Q = 1", "line 1: 'Q' is not a taon field"},
           {"input = a.tnf; steps = 5; taon 1 A = 1; taon 1 a = 2", "line 1: 'taon 1 A' is given twice"},
           {"steps = 5", "line 1: no input (give 'input = FILE' here or on the defaults line)"},
           {"input = a.tnf", "line 1: no steps"},
           {"input = a.tnf; steps = 1\ndefaults dt = 1", "line 2: the defaults line must come before"},
           {"defaults dt = 1\ndefaults dt = 2", "line 2: a second defaults line"},
           {"defaults dt = 1, 2\n", "line 1: 'dt' on the defaults line takes one value"},
           {"# nothing\n\n", "the sweep has no cases"},
           {"input = a.tnf; steps = 1; dt = 0 .. 999 step 1; taon 1 A = 0 .. 999 step 1; taon 1 B = 0 .. 1 step 1",
            "line 1: the sweep grows beyond 1000000 cases"},
           // Refused as it is read, before twenty ranges of a million values are made.
           {"input = a.tnf; steps = 1; dt = 0 .. 999999 step 1; taon 1 A = 0 .. 999999 step 1; "
            "taon 1 B = 0 .. 999999 step 1; taon 1 X = 0 .. 999999 step 1; taon 1 Y = 0 .. 999999 step 1; "
            "taon 1 Z = 0 .. 999999 step 1; taon 1 V = 0 .. 999999 step 1; taon 1 U = 0 .. 999999 step 1",
            "line 1: the sweep grows beyond 1000000 cases"},
           {"defaults input = a.tnf; steps = 1\ndt = 0 .. 599999 step 1\ndt = 0 .. 399999 step 1\ndt = 1, 2",
            "line 4: the sweep grows beyond 1000000 cases"},
       }) {
    // The folder only completes relative input names; these inputs need not exist, since parsing
    // does not get as far as opening them.
    const SweepParse p = ParseSweep(c.text, "/d");
    ASSERT_FALSE(p.errors.empty()) << c.text;
    EXPECT_NE(p.errors[0].find(c.error), std::string::npos) << c.text << "\n  gave: " << p.errors[0];
    // The good lines of a sweep are dropped along with the bad one, so no part of a faulty sweep
    // can be run.
    EXPECT_EQ(p.Count(), 0);
  }
  // Every bad line is named, not only the first.
  const SweepParse p = ParseSweep("defaults steps = 1\ninput = a.tnf\nlaw = x\ninput = b.tnf\ncool = 2\n", "/d");
  EXPECT_EQ(p.errors, (Strings{"line 3: 'law' is e, pe or pes, not 'x'", "line 5: 'cool' is on or off, not '2'"}));
  EXPECT_EQ(p.Count(), 0);
}

// A decimal comma or a slip in a list is refused with the line and a hint, never read as
// another list.
TEST(SweepFile, MalformedListsAreNotMisread) {
  struct Case {
    const char* setting;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {"dt = 0,01", "line 2: 'dt = 0,01': '0,01' has a comma between digits; a number takes a "
                         "decimal point (0.01), and a list a space after each comma (0, 01)"},
           {"taon 3 B = 1,5", "(1.5)"},
           {"taon 3 B = 0.5, 1,25", "'1,25' has a comma between digits"},
           {"steps = 1,000", "(1.000)"},
           {"dt = 01", "'dt' needs a well-formed number, not '01' (a leading zero) (a number takes a decimal point"},
           {"dt = 0.5, -007", "not '-007' (a leading zero)"},
           {"every = 00", "not '00' (a leading zero)"},
           {"dt = 0.1, , 0.2", "'dt = 0.1, , 0.2' has an empty value in its list (a number takes a decimal point"},
           {"dt = ,", "has an empty value"},
           {"dt = 0.1,", "has an empty value"},
           {"dt = , 0.1", "has an empty value"},
           {"dt = 0.1, x", "'dt' needs a decimal number, not 'x' (a number takes a decimal point"},
           {"law = e,,pe", "'law = e,,pe' has an empty value in its list"},
       }) {
    const SweepParse p = ParseSweep(std::string("defaults input = a.tnf; steps = 5\n") + c.setting, "/d");
    ASSERT_FALSE(p.errors.empty()) << c.setting;
    EXPECT_NE(p.errors[0].find(c.error), std::string::npos) << c.setting << "\n  gave: " << p.errors[0];
    EXPECT_EQ(p.Count(), 0);
  }
  // Well-formed lists still read: a space after the comma, zeros that count.
  for (const char* setting : {"dt = 0, 0.5, 0e3, -0.25", "steps = 1, 0", "taon 1 A = 1, 5"}) {
    // The counterparts of the refused forms: 1, 5 with a space is a list of two, 0.5 and 0e3 begin
    // with a zero that is not a superfluous one, and 0 steps are allowed.
    const SweepParse p = ParseSweep(std::string("defaults input = a.tnf; steps = 5\n") + setting, "/d");
    EXPECT_TRUE(p.errors.empty()) << setting << ": " << p.errors[0];
  }
}

// Each setting that varies gets a column: its value in each case as written in the file.
TEST(SweepFile, NamesTheSweptSettings) {
  const SweepParse p = ParseSweep(
      "defaults input = a.tnf; steps = 5; law = PES\n"
      "taon 2 B = 0.5 .. 0.7 step 0.1; dt = 1e-3\n"
      "dt = 1e-3; cool = on; law = e\n",
      "/d");
  ASSERT_TRUE(p.errors.empty()) << p.errors[0];
  EXPECT_EQ(p.swept, (Strings{"law", "taon 2 B", "cool"}));
  Strings rows;
  for (long long i = 0; i < p.Count(); ++i) {
    const SweepCase c = p.Case(i);
    // A run setting that a case does not give reads as its default, but a taon value it does not
    // give reads as empty: the last case has no B because the file, not the sweep, decides it. The
    // law comes back in lower case, although the defaults wrote PES.
    rows.push_back(c.Setting("law") + "|" + c.Setting("taon 2 B") + "|" + c.Setting("cool"));
  }
  EXPECT_EQ(rows, (Strings{"pes|0.5|off", "pes|0.6|off", "pes|0.7|off", "e||on"}));
}

TEST(SweepFile, ExampleReads) {
  // The macro is a string literal joined to the file name at compile time. Should the file not
  // open, the text stays empty and cannot give the 24 cases expected below.
  std::ifstream in(PONDERALIS_EXAMPLES "/b-scan.sweep");
  std::stringstream text;
  text << in.rdbuf();
  const SweepParse p = ParseSweep(text.str(), PONDERALIS_EXAMPLES);
  ASSERT_TRUE(p.errors.empty()) << p.errors[0];
  ASSERT_EQ(static_cast<std::size_t>(p.Count()), 24u);
  EXPECT_EQ(p.Case(20).changes[0].text, "1.5");
}

}  // namespace
}  // namespace pond
