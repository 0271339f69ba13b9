// The gravon editor and the New command, driven as a user would: buttons clicked, keys typed,
// the save dialog answered by scripted prompts.
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "storage/text_files.h"
#include "ui/edit_dialog.h"
#include "ui/string_grid.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

// A number as the user types it, with the locale's separator.
QString Typed(const char* text) {
  QString s(text);
  s.replace('.', QChar(DecimalSeparator()));
  return s;
}

TaonSystem ReadBack(const std::string& path) {
  TaonFileRecord record;
  ReadTaonFile(path, record);
  TaonSystem sys;
  ApplyTaonRecord(record, sys);
  return sys;
}

std::string FileText(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll().toStdString();
}

bool Exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

class Editor : public UiTest {
 protected:
  // A main window in taon mode on the sample (or in structure mode when taons is false), with
  // its editor as the program start makes them.
  void Make(bool taons = true) {
    if (taons) {
      MakeOn(SampleSystem(-0.5L), "sample.tnf");
      return;
    }
    w = MakeWindow();
    dlg = std::make_unique<EditDlg>(w->state(), w->session(), w->record(), w->startFile(), w.get());
    w->GravonEditor = dlg.get();
  }
  // The same, started on `sys` saved as `name`.
  void MakeOn(const TaonSystem& sys, const char* name) {
    WriteSystem(env.Path(name), sys);
    env.WriteStart(env.Path(name));
    w = MakeWindow();
    dlg = std::make_unique<EditDlg>(w->state(), w->session(), w->record(), w->startFile(), w.get());
    w->GravonEditor = dlg.get();
  }

  // New, with `inside` run while the editor is open; the editor is closed with Cancel
  // afterwards if `inside` left it open.
  void New(const std::function<void()>& inside) {
    QTimer::singleShot(0, dlg.get(), [&] {
      inside();
      if (dlg->isVisible()) dlg->CancelBtn->click();
    });
    w->New1Click();
  }

  // Selects a taon's row as a click on the grid does.
  void Select(int row) { dlg->DaonsTable->SetCurrentCell(1, row); }

  void Fill(int row, const char* a, const char* x, bool present) {
    Select(row);
    dlg->EditA->setText(Typed(a));
    dlg->EditX->setText(Typed(x));
    dlg->DaoTrue->setChecked(present);
    dlg->Submit->click();
  }

  TaonSystem& S() { return w->state(); }
  SessionState& Session() { return w->session(); }

  std::unique_ptr<MainWindow> w;
  std::unique_ptr<EditDlg> dlg;
};

TEST_F(Editor, OpensAsLaidOutOnTheCurrentState) {
  Make();
  EXPECT_EQ(dlg->windowTitle(), " Editing of gravon's values");
  EXPECT_EQ(dlg->size(), QSize(787, 449));
  EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());
  EXPECT_EQ(dlg->EditDT->text(), "0,01");
  EXPECT_EQ(dlg->EditFileName->text(), "EditFileName");
  EXPECT_EQ(dlg->NumberOfTaon->text(), "1");
  EXPECT_EQ(dlg->DaoTrue->text(), "There is Gravon");
  EXPECT_EQ(dlg->Submit->text(), "&Yes");
  EXPECT_TRUE(dlg->Submit->isDefault());
  EXPECT_FALSE(dlg->OKBtn->isDefault());
  EXPECT_EQ(dlg->DaonsTable->geometry(), QRect(386, 2, 397, 399));
  EXPECT_EQ(dlg->DaonsTable->horizontalHeader()->sectionSize(0), 60);
  EXPECT_EQ(dlg->DaonsTable->Model()->GridRows(), 49);
  EXPECT_EQ(dlg->EditW->geometry(), QRect(224, 304, 121, 21));
  EXPECT_EQ(dlg->OKBtn->geometry(), QRect(623, 418, 75, 26));

  bool seen = false;
  New([&] {
    seen = true;
    EXPECT_EQ(dlg->EditFileName->text(), QString::fromStdString(env.Path("sample.tnf")));
    EXPECT_EQ(dlg->EditDT->text(), NumberText(0.25L));
    EXPECT_EQ(dlg->EditA->text(), "1");
    EXPECT_EQ(dlg->EditB->text(), NumberText(1.5L));
    EXPECT_EQ(dlg->EditV->text(), NumberText(0.01L));
    EXPECT_TRUE(dlg->DaoTrue->isChecked());
    EXPECT_EQ(dlg->DaonsTable->CornerText(), "Gravons");
    EXPECT_EQ(dlg->DaonsTable->Cell(3, 5), NumberText(2.5L));
    EXPECT_EQ(dlg->DaonsTable->Cell(0, 48), "48");
    EXPECT_TRUE(dlg->DaonsTable->Cell(1, 3).isEmpty());
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
  });
  EXPECT_TRUE(seen);
  EXPECT_EQ(dlg->result(), QDialog::Rejected);
}

TEST_F(Editor, YesWithGravonClearedEmptiesTheRowKeepsTheValuesAndSavesThem) {
  Make();
  const std::string out = env.Path("out.tnf");
  env.prompts.saveAnswers.push_back(out);
  New([&] {
    Fill(2, "7", "-3.5", false);
    EXPECT_EQ(dlg->NumberOfTaon->text(), "2");
    EXPECT_EQ(dlg->DaonsTable->Cell(0, 2), "2");
    for (int c = 1; c <= 5; ++c) EXPECT_TRUE(dlg->DaonsTable->Cell(c, 2).isEmpty()) << c;
    dlg->OKBtn->click();
  });
  ASSERT_TRUE(env.prompts.errors.empty()) << env.prompts.errors[0];
  EXPECT_FALSE(S().Present(2));
  EXPECT_EQ(S().TaonA[2], 7.0L);
  EXPECT_EQ(S().TaonX[2], -3.5L);
  const TaonSystem saved = ReadBack(out);
  EXPECT_FALSE(saved.Present(2));
  EXPECT_EQ(saved.TaonA[2], 7.0L);
  EXPECT_EQ(saved.TaonX[2], -3.5L);
  EXPECT_EQ(saved.TaonB[2], 1.5L);
}

TEST_F(Editor, FailingFieldInYesStoresTheFieldsBeforeItAndNotTheRest) {
  Make();
  dlg->show();
  Select(5);
  dlg->EditA->setText("3");
  dlg->EditB->setText("2");
  dlg->EditX->setText("1.5.");  // not a number under either separator
  dlg->EditY->setText("9");
  dlg->DaoTrue->setChecked(false);
  dlg->Submit->click();
  ASSERT_EQ(env.prompts.errors.size(), 1u);
  EXPECT_EQ(env.prompts.errors[0], "'1.5.' is not a valid floating point value");
  EXPECT_EQ(S().TaonA[5], 3.0L);
  EXPECT_EQ(S().TaonB[5], 2.0L);
  EXPECT_EQ(S().TaonX[5], 2.5L);
  EXPECT_EQ(S().TaonY[5], -5.0L);
  EXPECT_TRUE(S().Present(5));
  // What the user typed stays in the fields.
  EXPECT_EQ(dlg->EditY->text(), "9");
  dlg->reject();
}

TEST_F(Editor, OkWithTheSaveDialogCancelledClosesWithOkAndNewSwitchesToTaonMode) {
  Make(false);  // the spiral is shown
  ASSERT_TRUE(Session().StructureMode);
  const TaonSystem before = S();
  New([&] {
    Fill(10, "2", "1.5", true);
    dlg->OKBtn->click();
  });
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
  EXPECT_TRUE(env.prompts.errors.empty());
  ASSERT_EQ(env.prompts.shown.size(), 1u);
  EXPECT_EQ(env.prompts.shown[0].text, "Taons files (*.tnf)|*.tnf");
  EXPECT_FALSE(Session().StructureMode);
  EXPECT_TRUE(w->Go->isEnabled());
  EXPECT_TRUE(w->Null00->isEnabled());
  EXPECT_EQ(S().StepCounter, 0);
  EXPECT_EQ(w->LTime->text(), "0");
  EXPECT_EQ(w->FName->text(), QString::fromStdString(Session().CurrentFileName));
  // The submitted taon is in the state and the listing, and the drawn positions and the
  // second layer followed it; the time step was not taken.
  EXPECT_EQ(S().TaonX[10], 1.5L);
  EXPECT_EQ(w->DaonsTable->Cell(3, 10), NumberText(1.5L));
  EXPECT_EQ(Session().PointX[10], 1.5L);
  EXPECT_EQ(S().NextX[10], 1.5L);
  EXPECT_EQ(S().TimeStep, before.TimeStep);
  EXPECT_EQ(FileText(env.StartFile()), "");
}

// Load a one-taon file, New, X = 2, "&Yes", OK, cancel the save, Go, Stop: the run starts from
// what the listing shows.
TEST_F(Editor, OkWithTheSaveCancelledRunsTheSubmittedValues) {
  TaonSystem one;
  one.TimeStep = 0.5L;
  one.TaonPresent[1] = 1;
  one.TaonA[1] = 1;
  one.TaonB[1] = 1;
  one.TaonX[1] = 1;
  MakeOn(one, "one.tnf");

  New([&] {
    Select(1);
    dlg->EditX->setText("2");
    dlg->Submit->click();
    dlg->OKBtn->click();  // the save dialog is cancelled
  });
  ASSERT_EQ(dlg->result(), QDialog::Accepted);
  EveryPass stop([&](int) {
    if (!Session().RunStopped) w->Go->click();
  });
  w->Go->click();
  ASSERT_TRUE(env.prompts.errors.empty()) << env.prompts.errors[0];
  EXPECT_EQ(S().StepCounter, 1);
  EXPECT_EQ(S().TaonX[1], 2.0L);  // alone, it does not move
  EXPECT_EQ(w->DaonsTable->Cell(3, 1), "2");
}

// A structure edited in New whose save was cancelled has no file behind it: Save asks for one
// rather than writing to the structure's title or to an empty name.
TEST_F(Editor, SaveAfterAnEditedStructureAsksForAName) {
  for (bool painted : {false, true}) {
    env.prompts = ScriptedPrompts();
    std::filesystem::remove(env.StartFile());
    Make(false);
    New([&] {
      Fill(1, "1", "0.5", true);
      dlg->OKBtn->click();  // the save dialog is cancelled
    });
    if (painted) w->FormPaint();  // takes the (empty) remembered name
    const std::string out = env.Path(painted ? "painted.tnf" : "fresh.tnf");
    env.prompts.saveAnswers.push_back(out);
    w->Save1->trigger();
    ASSERT_TRUE(env.prompts.errors.empty()) << env.prompts.errors[0];
    ASSERT_EQ(env.prompts.shown.size(), 2u) << painted;
    EXPECT_EQ(env.prompts.shown[1].kind, ScriptedPrompts::Kind::Save);
    EXPECT_EQ(ReadBack(out).TaonX[1], 0.5L);
    EXPECT_EQ(Session().CurrentFileName, out);
    EXPECT_EQ(w->FName->text(), QString::fromStdString(out));
    EXPECT_EQ(FileText(env.StartFile()), out);
    dlg.reset();
    w.reset();
  }
}

// Editing one value of a taon keeps the others bit for bit: only changed texts are converted.
// The time step fields keep theirs the same way.
TEST_F(Editor, FieldsLeftAsShownKeepTheirExactValues) {
  SlotArray<Extended> TaonSystem::*const fields[] = {
      &TaonSystem::TaonA, &TaonSystem::TaonB, &TaonSystem::TaonX, &TaonSystem::TaonY,
      &TaonSystem::TaonZ, &TaonSystem::TaonV, &TaonSystem::TaonU, &TaonSystem::TaonW};
  TaonSystem thirds;
  thirds.TimeStep = 1.0L / 3;
  thirds.TaonPresent[2] = 1;
  for (int i = 0; i < 8; ++i) (thirds.*fields[i])[2] = (i + 1) / 3.0L;
  MakeOn(thirds, "thirds.tnf");

  const std::string out = env.Path("out.tnf");
  env.prompts.saveAnswers.push_back(out);
  New([&] {
    Select(2);
    dlg->EditY->setText(Typed("0.25"));
    dlg->Submit->click();
    dlg->OKBtn->click();
  });
  ASSERT_TRUE(env.prompts.errors.empty()) << env.prompts.errors[0];
  const TaonSystem saved = ReadBack(out);
  for (int i = 0; i < 8; ++i) {
    const Extended expected = i == 3 ? 0.25L : (i + 1) / 3.0L;
    EXPECT_EQ((S().*fields[i])[2], expected) << i;
    EXPECT_EQ((saved.*fields[i])[2], expected) << i;
  }
  EXPECT_EQ(S().TimeStep, 1.0L / 3);
  EXPECT_EQ(saved.TimeStep, 1.0L / 3);

  // The main window's time step field, left unchanged, keeps it too; a typed one is converted.
  w->EditDTExit();
  EXPECT_EQ(S().TimeStep, 1.0L / 3);
  w->EditDT->setText(Typed("0.125"));
  w->EditDTExit();
  EXPECT_EQ(S().TimeStep, 0.125L);
}

// After the editor's Save As and Cancel, the main time step field shows the step now in force,
// and leaving it keeps that step.
TEST_F(Editor, MainTimeStepFieldShowsTheStepInForceAfterTheEditor) {
  Make();
  env.prompts.saveAnswers.push_back(env.Path("copy.tnf"));
  New([&] {
    dlg->EditDT->setText(Typed("0.125"));
    dlg->Saveas->click();
    dlg->CancelBtn->click();
  });
  ASSERT_TRUE(env.prompts.errors.empty()) << env.prompts.errors[0];
  EXPECT_EQ(S().TimeStep, 0.125L);
  EXPECT_EQ(w->EditDT->text(), NumberText(0.125L));
  w->EditDTExit();
  EXPECT_EQ(S().TimeStep, 0.125L);
}

// Save As that writes nothing leaves the file-name field as it was.
TEST_F(Editor, SaveAsWithABadTimeStepKeepsTheShownName) {
  Make();
  const std::string never = env.Path("never.tnf");
  env.prompts.saveAnswers.push_back(never);
  dlg->show();
  dlg->EditDT->setText("");
  dlg->Saveas->click();
  ASSERT_EQ(env.prompts.errors.size(), 1u);
  EXPECT_FALSE(Exists(never));
  EXPECT_EQ(dlg->EditFileName->text(), QString::fromStdString(env.Path("sample.tnf")));
  dlg->reject();
}

TEST_F(Editor, OkWithAFailingTimeStepWritesNothingAndStillCloses) {
  Make();
  const std::string out = env.Path("never.tnf");
  env.prompts.saveAnswers.push_back(out);
  New([&] {
    dlg->EditDT->setText("");
    dlg->OKBtn->click();
  });
  ASSERT_EQ(env.prompts.errors.size(), 1u);
  EXPECT_EQ(env.prompts.errors[0], "'' is not a valid floating point value");
  EXPECT_FALSE(Exists(out));
  EXPECT_EQ(Session().CurrentFileName, env.Path("sample.tnf"));
  EXPECT_EQ(FileText(env.StartFile()), env.Path("sample.tnf"));
  EXPECT_EQ(S().TimeStep, 0.25L);
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
  EXPECT_FALSE(Session().StructureMode);
}

TEST_F(Editor, OkWithANameWritesTheFileAndStartFileAndCopiesTheSecondLayerOfPresentTaons) {
  Make();
  const std::string out = env.Path("made.tnf");
  env.prompts.saveAnswers.push_back(out);
  const SessionState shownBefore = Session();
  const TaonSystem before = S();
  New([&] {
    Fill(3, "4", "2", true);
    Fill(4, "4", "6", false);
    dlg->EditDT->setText(Typed("0.5"));
    dlg->OKBtn->click();
  });
  ASSERT_TRUE(env.prompts.errors.empty()) << env.prompts.errors[0];
  EXPECT_EQ(S().TimeStep, 0.5L);
  EXPECT_EQ(w->EditDT->text(), NumberText(0.5L));
  EXPECT_EQ(Session().CurrentFileName, out);
  EXPECT_EQ(Session().LastFileName, out);
  EXPECT_EQ(w->FName->text(), QString::fromStdString(out));
  EXPECT_EQ(FileText(env.StartFile()), out);

  TaonFileRecord expected;
  FillTaonRecord(S(), expected);
  TaonFileRecord written;
  ReadTaonFile(out, written);
  EXPECT_EQ(written.bytes, expected.bytes);

  EXPECT_EQ(Session().PointX[3], 2.0L);
  EXPECT_EQ(S().NextX[3], 2.0L);
  EXPECT_EQ(S().NextW[5], -0.5L);
  EXPECT_EQ(Session().PointY[5], -5.0L);
  // Taon 4 is absent: its second layer and drawn position stay as they were.
  EXPECT_EQ(S().TaonX[4], 6.0L);
  EXPECT_EQ(Session().PointX[4], shownBefore.PointX[4]);
  EXPECT_EQ(S().NextX[4], before.NextX[4]);
  EXPECT_FALSE(Exists(env.Path("made.txt")));  // New writes no commentary
}

TEST_F(Editor, SaveAsWritesACopyAndLeavesTheNamesAlone) {
  Make();
  const std::string copy = env.Path("copy.tnf");
  dlg->show();
  dlg->EditDT->setText(Typed("0.125"));
  dlg->Saveas->click();  // cancelled
  EXPECT_EQ(S().TimeStep, 0.25L);
  EXPECT_EQ(dlg->EditFileName->text(), QString::fromStdString(env.Path("sample.tnf")));

  env.prompts.saveAnswers.push_back(copy);
  dlg->Saveas->click();
  ASSERT_TRUE(env.prompts.errors.empty()) << env.prompts.errors[0];
  EXPECT_EQ(dlg->EditFileName->text(), QString::fromStdString(copy));
  EXPECT_EQ(S().TimeStep, 0.125L);
  EXPECT_EQ(ReadBack(copy).TimeStep, 0.125L);
  EXPECT_EQ(Session().CurrentFileName, env.Path("sample.tnf"));
  EXPECT_EQ(Session().LastFileName, env.Path("sample.tnf"));
  EXPECT_EQ(FileText(env.StartFile()), env.Path("sample.tnf"));
  dlg->reject();
  // The next showing puts the current name back.
  dlg->show();
  EXPECT_EQ(dlg->EditFileName->text(), QString::fromStdString(env.Path("sample.tnf")));
  dlg->reject();
}

TEST_F(Editor, GridModeAndRowSurviveBetweenShowings) {
  Make();
  New([&] {
    StringGrid* grid = dlg->DaonsTable;
    const QRect cell = grid->visualRect(grid->Model()->index(4, 1));  // row 5
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(dlg->NumberOfTaon->text(), "5");
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(dlg->EditorListVelocities);
  });
  New([&] {
    StringGrid* grid = dlg->DaonsTable;
    EXPECT_EQ(grid->CornerText(), "Velo");
    EXPECT_EQ(grid->Cell(1, 0), "A");
    EXPECT_EQ(grid->Cell(2, 0), "B");
    EXPECT_EQ(grid->Cell(3, 0), "V(x)");
    EXPECT_EQ(grid->Cell(4, 0), "U(y)");
    EXPECT_EQ(grid->Cell(5, 0), "W(z)");
    EXPECT_EQ(grid->Cell(3, 5), NumberText(0.05L));
    EXPECT_EQ(grid->CurrentRow(), 5);
    EXPECT_EQ(dlg->NumberOfTaon->text(), "5");
    EXPECT_EQ(dlg->EditA->text(), "5");
    dlg->DaonsTableDblClick();
    EXPECT_EQ(grid->CornerText(), "Gravons");
    EXPECT_EQ(grid->Cell(3, 0), "X");
  });
}

TEST_F(Editor, EnterGoesToTheFocusedButtonElseToYes) {
  Make();
  struct Case {
    QPushButton* EditDlg::*focus;  // nullptr: a field has the focus
    bool stored;                   // "&Yes" ran
    int result;                    // -1: still open
  };
  const Case cases[] = {
      {nullptr, true, -1},
      {&EditDlg::CancelBtn, false, QDialog::Rejected},
      {&EditDlg::OKBtn, false, QDialog::Accepted},  // its save dialog cancelled
      {&EditDlg::Saveas, false, -1},
  };
  for (const Case& c : cases) {
    S().TaonA[1] = 1;
    int result = -1;
    New([&] {
      dlg->EditA->setText("9");
      QWidget* target = c.focus ? static_cast<QWidget*>(dlg.get()->*c.focus) : dlg->EditB;
      target->setFocus();
      QTest::keyClick(target, Qt::Key_Return);
      if (!dlg->isVisible()) result = dlg->result();
    });
    EXPECT_EQ(S().TaonA[1], c.stored ? 9.0L : 1.0L) << (c.focus ? "button" : "field");
    EXPECT_EQ(result, c.result);
  }
  EXPECT_TRUE(env.prompts.errors.empty());
}

TEST_F(Editor, DragEndingOffTheGridLoadsTheRowItMovedTo) {
  Make();
  New([&] {
    StringGrid* grid = dlg->DaonsTable;
    const QPoint row5 = grid->visualRect(grid->Model()->index(4, 1)).center();
    const QPoint row2 = grid->visualRect(grid->Model()->index(1, 1)).center();
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, row5);
    QTest::mouseMove(grid->viewport(), row2);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(-50, row2.y()));
    ASSERT_EQ(grid->CurrentRow(), 2);
    EXPECT_EQ(dlg->NumberOfTaon->text(), "2");
    EXPECT_EQ(dlg->EditA->text(), "2");
  });
}

TEST_F(Editor, NumericFieldsTakeOnlyDigitsSignAndSeparators) {
  Make();
  dlg->show();
  for (QLineEdit* field : {dlg->EditA, dlg->EditB, dlg->EditX, dlg->EditY, dlg->EditZ,
                           dlg->EditV, dlg->EditU, dlg->EditW, dlg->EditDT}) {
    field->clear();
    field->setFocus();
    QTest::keyClicks(field, "1a-,.E+ 2x");
    EXPECT_EQ(field->text(), "1-,.2") << field->objectName().toStdString();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "1-,.");
  }
  dlg->reject();
}

// Numbers are typed as the listing and the files write them, with a point, in every locale;
// a comma locale takes its comma as well. A field's text is selected with Ctrl+A.
TEST_F(Editor, AcceptsThePointAndTheLocalesCommaUnderRussianAndPolish) {
  struct Restore {
    ~Restore() { QLocale::setDefault(QLocale::system()); }
  } restore;
  Make();
  for (const char* locale : {"ru_RU", "pl_PL", "en_US"}) {
    SCOPED_TRACE(locale);
    QLocale::setDefault(QLocale(locale));
    dlg->show();
    Select(5);
    const bool comma = DecimalSeparator() == ',';
    EXPECT_EQ(comma, std::string(locale) != "en_US");
    dlg->EditA->setText("0.5");
    dlg->EditB->setText("0,25");
    dlg->EditX->setText("-1.5E-3");
    dlg->Submit->click();
    if (comma) {
      EXPECT_TRUE(env.prompts.errors.empty());
      EXPECT_EQ(S().TaonB[5], 0.25L);
      EXPECT_EQ(S().TaonX[5], -0.0015L);
    } else {
      ASSERT_EQ(env.prompts.errors.size(), 1u);  // a comma is no separator here
      EXPECT_EQ(env.prompts.errors[0], "'0,25' is not a valid floating point value");
    }
    EXPECT_EQ(S().TaonA[5], 0.5L);

    dlg->EditY->setFocus();
    QTest::keyClick(dlg->EditY, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(dlg->EditY->selectedText(), dlg->EditY->text());
    QTest::keyClicks(dlg->EditY, "7");
    EXPECT_EQ(dlg->EditY->text(), "7");
    dlg->reject();
    env.prompts = ScriptedPrompts();
  }
}

// Values stored with "Yes" are an edit: Exit asks once, Yes writes them to the current file and
// Cancel keeps the window. A run alone, or values already written by OK, are no edit.
TEST_F(Editor, ExitAsksAfterAnEditorYesAndNotAfterARun) {
  using Answer = Prompts::Answer;
  const std::string file = env.Path("sample.tnf");
  auto asked = [&] {
    int n = 0;
    for (const auto& shown : env.prompts.shown) n += shown.kind == ScriptedPrompts::Kind::Ask;
    return n;
  };
  Make();
  w->show();
  EveryPass user([&](int pass) {
    if (pass == 3) w->Go->click();
  });
  w->Go->click();
  user.Stop();
  ASSERT_GT(S().StepCounter, 0);
  w->Exit1->trigger();
  EXPECT_EQ(asked(), 0);
  EXPECT_FALSE(w->isVisible());

  for (const Answer answer : {Answer::Cancel, Answer::Yes}) {
    w->show();
    env.prompts = ScriptedPrompts();
    New([&] {
      Select(2);
      dlg->EditA->setText("7");
      dlg->Submit->click();
    });
    env.prompts.askAnswers.push_back(answer);
    w->Exit1->trigger();
    ASSERT_EQ(asked(), 1);
    EXPECT_EQ(env.prompts.shown.back().text,
              "The taons were changed and are not saved. Save them before closing?");
    EXPECT_EQ(w->isVisible(), answer == Answer::Cancel);
    EXPECT_EQ(ReadBack(file).TaonA[2], answer == Answer::Yes ? 7.0L : 2.0L);
  }

  // Written by OK: nothing to ask.
  w->show();
  env.prompts = ScriptedPrompts();
  env.prompts.saveAnswers.push_back(env.Path("other.tnf"));
  New([&] {
    dlg->EditA->setText("8");
    dlg->Submit->click();
    dlg->OKBtn->click();
  });
  w->close();
  EXPECT_EQ(asked(), 0);
  EXPECT_FALSE(w->isVisible());

  // A velocity reset whose save was cancelled is an edit too.
  w->show();
  env.prompts = ScriptedPrompts();
  env.prompts.saveAnswers.push_back(std::nullopt);
  w->Null00->click();
  env.prompts.askAnswers.push_back(Answer::No);
  w->close();
  EXPECT_EQ(asked(), 1);
  EXPECT_FALSE(w->isVisible());
}

}  // namespace
}  // namespace pond::testing
