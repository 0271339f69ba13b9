// Centre of mass on demand, the readout reset and the velocity reset.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "model/fpu.h"
#include "ui/string_grid.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

// Taons 1 to 8 present, every value different, velocities in every slot.
TaonSystem Eight() {
  TaonSystem sys;
  sys.TimeStep = 0.001L;
  for (int k = 1; k <= 48; ++k) {
    // Only the presence flag stops at 8; the other arrays are filled for all 48 slots, so a reset
    // that skips absent taons would be noticed.
    sys.TaonPresent[k] = k <= 8;
    sys.TaonA[k] = k;
    sys.TaonB[k] = 1;
    // The taons used for the centre, 1, 3, 5 and 7, get x = 1.25, 3.75, 6.25 and 8.75, with
    // weights equal to their numbers.
    sys.TaonX[k] = k * 1.25L;
    sys.TaonY[k] = -k * 0.5L;
    sys.TaonZ[k] = k * k * 0.1L;
    sys.TaonV[k] = 0.3L / k;
    sys.TaonU[k] = -0.7L;
    sys.TaonW[k] = 0.01L * k;
  }
  return sys;
}

// Fixture for tests that need a window with a loaded system. Make sends the system through a taon
// file and the start file, so arrays and listing are filled by the normal start-up, and tests may
// then change either one separately.
class Tools : public UiTest {
 protected:
  void Make(const TaonSystem& sys) {
    WriteSystem(env.Path("eight.tnf"), sys);
    env.WriteStart(env.Path("eight.tnf"));
    w = MakeWindow();
  }
  TaonSystem& S() { return w->state(); }
  SessionState& Session() { return w->session(); }
  void SetListed(int column, int row, const char* text) { w->DaonsTable->SetCell(column, row, text); }

  // The length the listed texts give, converted as the tool converts them.
  Extended FromListing() {
    // Column 1 holds the weight and columns 3 to 5 the three components, which are positions or
    // velocities depending on what is listed at the moment.
    auto row = [&](int r) {
      return WeightedRow{TextNumber(w->DaonsTable->Cell(1, r)), TextNumber(w->DaonsTable->Cell(3, r)),
                         TextNumber(w->DaonsTable->Cell(4, r)), TextNumber(w->DaonsTable->Cell(5, r))};
    };
    return CentreOfMassLength(row(1), row(3), row(5), row(7));
  }

  std::unique_ptr<MainWindow> w;
};

TEST_F(Tools, CentreOfMassReadsTheListedTextsIntoTheFieldOfTheListingsMode) {
  Make(Eight());
  // The listing, not the arrays: a listed text changed by hand counts, the arrays do not.
  SetListed(3, 5, "100");
  // Row 7 still lists 8.75. A result taken from the array would exceed 400000, as 7 * 1e6 / 16
  // shows, and could not pass for the listed one.
  S().TaonX[7] = 1e6L;
  w->EditSpeedCm->setText("keep");
  w->CalculateCm->click();
  ASSERT_TRUE(env.prompts.errors.empty()) << env.prompts.errors[0];
  const QString positions = NumberText(FromListing());
  EXPECT_EQ(w->EditVectorCm->text(), positions);
  EXPECT_EQ(w->EditSpeedCm->text(), "keep");
  // x = (1.25*1 + 3.75*3 + 100*5 + 8.75*7) / 16, y = -2.625, z = 3.1: a plain check on the sum.
  EXPECT_NEAR(static_cast<double>(TextNumber(positions)), 36.0887, 0.0001);

  // The double click switches the listing from positions to velocities. The same button then fills
  // EditSpeedCm and leaves EditVectorCm alone, and FromListing reads the new texts.
  w->DaonsTableDblClick();  // velocities listed
  w->CalculateCm->click();
  EXPECT_EQ(w->EditVectorCm->text(), positions);
  EXPECT_EQ(w->EditSpeedCm->text(), NumberText(FromListing()));
  EXPECT_NE(w->EditSpeedCm->text(), positions);
}

// Each case plants two unreadable texts, and the one named in the single error shows which was
// converted first. Conversion ends at that text, so the result field keeps its initial "0".
TEST_F(Tools, CentreOfMassConvertsRowByRowColumnsThreeToFiveThenOne) {
  struct Case {
    std::vector<std::tuple<int, int, const char*>> bad;  // column, row, text
    const char* reported;
  };
  // The first two cases show columns 3 and 5 being read before column 1 of the same row. The last
  // two show that a whole row is finished before the next: a1 in row 1 comes before x3 in row 3,
  // and a5 in row 5 before y7 in row 7.
  const Case cases[] = {
      {{{1, 1, "a1"}, {3, 1, "x1"}}, "x1"},
      {{{1, 1, "a1"}, {5, 1, "z1"}}, "z1"},
      {{{1, 1, "a1"}, {3, 3, "x3"}}, "a1"},
      {{{4, 7, "y7"}, {1, 5, "a5"}}, "a5"},
  };
  for (const Case& c : cases) {
    Make(Eight());
    for (auto [col, row, text] : c.bad) SetListed(col, row, text);
    w->CalculateCm->click();
    ASSERT_EQ(env.prompts.errors.size(), 1u);
    EXPECT_EQ(env.prompts.errors[0],
              std::string("'") + c.reported + "' is not a valid floating point value");
    EXPECT_EQ(w->EditVectorCm->text(), "0");
    env.prompts.errors.clear();
    // Destroys this window before Make builds the next one; a plain assignment would create the
    // new window while the old one still existed.
    w.reset();
  }
}

TEST_F(Tools, CentreOfMassFaultsLeaveBothFields) {
  struct Case {
    const char* name;
    std::function<void(TaonSystem&)> change;
    std::string reported;
  };
  // An absent taon has blank cells, so its row fails as text. Weights 1, -1, 2, -2 sum to 0 while
  // the weighted x is 1.25 - 3.75 + 12.5 - 17.5 = -7.5, a division by zero. With all four weights
  // 0 the numerators vanish too, which is the invalid 0 / 0.
  const Case cases[] = {
      {"absent taon 5", [](TaonSystem& s) { s.TaonPresent[5] = 0; },
       "'' is not a valid floating point value"},
      {"weights sum to 0", [](TaonSystem& s) { s.TaonA[1] = 1, s.TaonA[3] = -1, s.TaonA[5] = 2, s.TaonA[7] = -2; },
       FaultText(FaultKind::DivideByZero)},
      {"0 / 0",
       [](TaonSystem& s) {
         for (int k : {1, 3, 5, 7}) s.TaonA[k] = 0;
       },
       FaultText(FaultKind::Invalid)},
  };
  for (const Case& c : cases) {
    TaonSystem sys = Eight();
    c.change(sys);
    Make(sys);
    w->EditVectorCm->setText("v");
    w->EditSpeedCm->setText("s");
    w->CalculateCm->click();
    ASSERT_EQ(env.prompts.errors.size(), 1u) << c.name;
    EXPECT_EQ(env.prompts.errors[0], c.reported) << c.name;
    EXPECT_EQ(w->EditVectorCm->text(), "v") << c.name;
    EXPECT_EQ(w->EditSpeedCm->text(), "s") << c.name;
    env.prompts.errors.clear();
    w.reset();
  }
}

TEST_F(Tools, TaonNumberFieldsAreOnlyTextAndResetPutsThemBack) {
  Make(Eight());
  w->CalculateCm->click();
  const QString withDefaults = w->EditVectorCm->text();
  for (QLineEdit* f : {w->EditCalPart1, w->EditCalPart2, w->EditCalPart3, w->EditCalPart4})
    f->setText("2");
  // A marker text: if the second click did nothing, the field would still read "x" and the
  // comparison would fail.
  w->EditVectorCm->setText("x");
  w->CalculateCm->click();
  EXPECT_EQ(w->EditVectorCm->text(), withDefaults);
  w->EditSpeedCm->setText("y");
  // Sets the state's CmDistance and keeps a copy, to show that the reset touches the text fields
  // but not this value.
  const Extended distance = S().CmDistance = 3;
  w->ResetCm->click();
  EXPECT_EQ(w->EditCalPart1->text(), "1");
  EXPECT_EQ(w->EditCalPart2->text(), "3");
  EXPECT_EQ(w->EditCalPart3->text(), "5");
  EXPECT_EQ(w->EditCalPart4->text(), "7");
  EXPECT_EQ(w->EditVectorCm->text(), "0");
  EXPECT_EQ(w->EditSpeedCm->text(), "0");
  EXPECT_EQ(S().CmDistance, distance);
}

TEST_F(Tools, VelocityResetDoesNothingInStructureMode) {
  w = MakeWindow();  // no start file: the spiral
  ASSERT_TRUE(Session().StructureMode);
  S().TaonV[1] = 1;
  // The handler is called directly because click() does nothing on a disabled button, and the test
  // would then pass without reaching the handler's own check.
  w->Null00Click();
  EXPECT_EQ(S().TaonV[1], 1.0L);
  EXPECT_EQ(w->Null00->text(), "0");
  EXPECT_TRUE(env.prompts.shown.empty());
}

// The reset is tried from inside the first pass, while the run is active. The velocity is sampled
// just before the call, since the pass may have changed it from its loaded value.
TEST_F(Tools, VelocityResetDoesNothingDuringARun) {
  Make(Eight());
  Extended v1 = 0;
  EveryPass hook([&](int pass) {
    if (pass != 1) return;
    v1 = S().TaonV[1];
    w->Null00Click();
    EXPECT_EQ(S().TaonV[1], v1);
    w->GoClick();  // stop
  });
  w->GoClick();
  hook.Stop();
  // Shows that the hook really ran and that the velocity was not zero anyway, so the comparison
  // inside it means something.
  EXPECT_NE(v1, 0.0L);
  EXPECT_EQ(w->Null00->text(), "0");
  EXPECT_TRUE(env.prompts.shown.empty());
}

TEST_F(Tools, VelocityResetZeroesEverySlotAndSavesUnderTheChosenName) {
  Make(Eight());
  const std::string out = env.Path("rest.tnf");
  w->DaonsTableDblClick();  // velocities listed
  env.prompts.saveAnswers.push_back(out);
  w->Null00->click();
  ASSERT_TRUE(env.prompts.errors.empty()) << env.prompts.errors[0];
  // The current and the Next velocities must both be cleared, in absent slots too; the position
  // check that follows shows that the rest is kept.
  for (int k = 1; k <= 48; ++k)
    for (auto* a : {&S().TaonV, &S().TaonU, &S().TaonW, &S().NextV, &S().NextU, &S().NextW})
      ASSERT_EQ((*a)[k], 0.0L) << k;
  EXPECT_EQ(S().TaonX[2], 2.5L);
  EXPECT_EQ(w->Null00->text(), "Yes Null");
  EXPECT_EQ(w->Null00->palette().color(QPalette::ButtonText), QColor(128, 0, 0));
  EXPECT_EQ(w->DaonsTable->Cell(3, 1), "0");
  EXPECT_EQ(w->DaonsTable->Cell(4, 8), "0");

  EXPECT_EQ(Session().CurrentFileName, out);
  EXPECT_EQ(Session().LastFileName, out);
  EXPECT_EQ(w->FName->text(), QString::fromStdString(out));
  // The file is compared byte for byte with a record built from the state in memory, so it must
  // have been written after the zeroing.
  TaonFileRecord written, expected;
  ReadTaonFile(out, written);
  FillTaonRecord(S(), expected);
  EXPECT_EQ(written.bytes, expected.bytes);
  QFile start(QString::fromStdString(env.StartFile()));
  ASSERT_TRUE(start.open(QIODevice::ReadOnly));
  EXPECT_EQ(start.readAll().toStdString(), out);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(env.Path("rest.txt"))));

  // The next run puts the caption back.
  EveryPass hook([&](int) { w->GoClick(); });
  w->GoClick();
  hook.Stop();
  EXPECT_EQ(w->Null00->text(), "0");
}

// With no answer queued the save prompt counts as cancelled. The zeroes stay in memory, but file
// names, start file and taon file remain as they were, which the old -0.7 read back from disk
// confirms.
TEST_F(Tools, VelocityResetCancelledKeepsTheZeroesAndWritesNothing) {
  Make(Eight());
  w->Null00Click();
  ASSERT_EQ(env.prompts.shown.size(), 1u);
  EXPECT_EQ(S().TaonU[3], 0.0L);
  EXPECT_EQ(w->Null00->text(), "Yes Null");
  EXPECT_EQ(Session().CurrentFileName, env.Path("eight.tnf"));
  QFile start(QString::fromStdString(env.StartFile()));
  ASSERT_TRUE(start.open(QIODevice::ReadOnly));
  EXPECT_EQ(start.readAll().toStdString(), env.Path("eight.tnf"));
  TaonFileRecord record;
  ReadTaonFile(env.Path("eight.tnf"), record);
  TaonSystem onDisk;
  ApplyTaonRecord(record, onDisk);
  EXPECT_EQ(onDisk.TaonU[3], -0.7L);
}

}  // namespace
}  // namespace pond::testing
