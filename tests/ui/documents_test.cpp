// Open, Save, Save As, the commentary memo and the Show Images commands, driven through the menu
// with scripted dialogs against a temporary configuration folder.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <sys/resource.h>

#include <csignal>

#include "structures/structures.h"
#include "ui/commentary_settings.h"
#include "ui/scene_canvas.h"
#include "ui/string_grid.h"
#include "ui/video_recording.h"
#include "../support/file_size_limit.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

// Has to match the window's question word for word, since whole strings are compared.
constexpr const char* SaveNowQuestion = "The text was changed. Save now?";

// A folder cannot be opened this way either and reads as "<missing>", which the failing write in
// ClosingWithUnsavedCommentaryAsksOnce relies on.
QByteArray Bytes(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll();
}

// Replaces any earlier content. The file is closed on return, so the window can read it at once; a
// failed assertion leaves only this helper, not the test.
void WriteBytes(const std::string& path, const QByteArray& bytes) {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QByteArray RecordBytes(const TaonSystem& sys) {
  TaonFileRecord record;
  FillTaonRecord(sys, record);
  return QByteArray(reinterpret_cast<const char*>(record.bytes.data()),
                    static_cast<qsizetype>(record.bytes.size()));
}

// Everything a file or the structure builder can change.
void ExpectSameTaons(MainWindow& w, const TaonSystem& b, const DisplayPoints& shownB) {
  const TaonSystem& a = w.state();
  const DisplayPoints& shownA = w.session();
  // The record covers what a file stores. The next values and the shown points are compared
  // separately below, because a change to them alone might not show in the record.
  EXPECT_EQ(RecordBytes(a), RecordBytes(b));
  EXPECT_TRUE(a.NextX == b.NextX && a.NextY == b.NextY && a.NextZ == b.NextZ);
  EXPECT_TRUE(a.NextV == b.NextV && a.NextU == b.NextU && a.NextW == b.NextW);
  EXPECT_TRUE(shownA.PointX == shownB.PointX && shownA.PointY == shownB.PointY &&
              shownA.PointZ == shownB.PointZ);
}

class Documents : public UiTest {
 protected:
  // A window that loaded orbit.tnf (with its commentary) at start-up.
  std::unique_ptr<MainWindow> OrbitWindow() {
    // The files and the start file are written before the window is made, because the window reads
    // them as it starts.
    orbit = env.Path("orbit.tnf");
    WriteSystem(orbit, SampleSystem(-0.1L));
    WriteCommentary(env.Path("orbit.txt"), {"orbit notes"});
    env.WriteStart(orbit);
    auto w = MakeWindow();
    // Filling the memo from a file counts as a change. Clearing the flag lets each test begin with
    // nothing to ask about.
    w->CommentChanged = false;
    return w;
  }
  // Taon mode with Go and Null00 enabled, showing and remembering `file`.
  static void ExpectTaonModeOn(MainWindow& w, const std::string& file) {
    const SessionState& s = w.session();
    EXPECT_FALSE(s.StructureMode);
    EXPECT_TRUE(w.Go->isEnabled());
    EXPECT_TRUE(w.Null00->isEnabled());
    EXPECT_EQ(s.CurrentFileName, file);
    EXPECT_EQ(s.LastFileName, file);
    EXPECT_EQ(w.FName->text(), QString::fromStdString(file));
  }
  // The event is delivered directly and handled before this returns. The memo needs no real focus,
  // so the test does not depend on an active window.
  void LeaveMemo(MainWindow& w) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(w.Comment, &out);
  }
  // Set by OrbitWindow; empty before its first call.
  std::string orbit;
};

TEST_F(Documents, OpenLoadsTheSystemAndRecordsItsFullName) {
  auto w = MakeWindow();  // no start file: the spiral
  ASSERT_TRUE(w->session().StructureMode);
  const std::string file = env.Path("orbit.tnf");
  WriteSystem(file, SampleSystem(-0.1L));
  w->Comment->setPlainText("my notes");
  w->CommentChanged = false;
  // The count and its label get a value that Open has to reset. The notes above are there for the
  // opposite reason: Open must leave them alone, as no commentary lies beside the file.
  w->state().StepCounter = 17;
  w->LTime->setText("17");

  // Answers are queued before the command, because the dialog takes its answer while trigger is
  // still running.
  env.prompts.openAnswers.push_back(file);
  w->Open1->trigger();

  ASSERT_TRUE(env.prompts.errors.empty()) << env.prompts.errors[0];
  ASSERT_EQ(env.prompts.shown.size(), 1u);
  EXPECT_EQ(env.prompts.shown[0].text, "Taons files (*.tnf)|*.tnf");
  const TaonSystem& s = w->state();
  ExpectTaonModeOn(*w, file);
  EXPECT_EQ(Bytes(env.StartFile()), QByteArray::fromStdString(file));  // no line end
  EXPECT_EQ(RecordBytes(s), RecordBytes(SampleSystem(-0.1L)));
  // The next values and the shown points have to follow the loaded ones, or the first step or
  // picture would still use the spiral.
  EXPECT_EQ(s.NextX[5], 2.5L);
  EXPECT_EQ(w->session().PointZ[1], 0.75L);
  EXPECT_EQ(s.NextW[2], -0.1L);
  EXPECT_EQ(s.StepCounter, 0);
  EXPECT_EQ(w->LTime->text(), "0");
  EXPECT_EQ(w->EditDT->text(), NumberText(0.25L));
  EXPECT_EQ(w->DaonsTable->Cell(0, 0), "=A= true");
  // The second index is the taon's number: row 5 shows the same 2.5 that was checked in NextX[5].
  EXPECT_EQ(w->DaonsTable->Cell(3, 5), NumberText(2.5L));
  // No orbit.txt: the memo keeps its text and nothing counts as changed.
  EXPECT_EQ(w->Comment->toPlainText(), "my notes");
  EXPECT_FALSE(w->CommentChanged);

  // Save right after Open writes to the opened file, and to nothing else.
  w->state().TaonA[1] = 9;
  // A marker in place of the real name. If Save rewrote the start file, the marker would be gone.
  env.WriteStart("untouched");
  w->Save1->trigger();
  ASSERT_TRUE(env.prompts.errors.empty()) << env.prompts.errors[0];
  TaonSystem expected = SampleSystem(-0.1L);
  expected.TaonA[1] = 9;
  // The expected record differs from the file as first written only in the 9, so this proves that
  // Save wrote the current state.
  EXPECT_EQ(Bytes(file), RecordBytes(expected));
  EXPECT_EQ(Bytes(env.StartFile()), "untouched");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(env.Path("orbit.txt"))));
  EXPECT_EQ(env.prompts.shown.size(), 1u);  // Save asks nothing
}

TEST_F(Documents, OpenFillsTheMemoAndLeavingItAsksThoughNothingWasTyped) {
  auto w = MakeWindow();
  const std::string file = env.Path("orbit.tnf");
  WriteSystem(file, SampleSystem(-0.1L));
  // The literal is split before the e because a hexadecimal escape takes every hex digit that
  // follows; without the split the e would become part of the number.
  WriteBytes(env.Path("orbit.txt"), "line one\r\nGr\xfc\xdf" "e\r\n");  // Latin-1, not UTF-8
  env.prompts.openAnswers.push_back(file);
  w->Open1->trigger();

  // Carriage returns are gone, the last line end adds no empty line, and the bytes fc and df
  // arrive as the letters they stand for in Latin-1.
  EXPECT_EQ(w->Comment->toPlainText(), QString::fromUtf8("line one\nGr\xc3\xbc\xc3\x9f" "e"));
  EXPECT_TRUE(w->CommentChanged);
  LeaveMemo(*w);  // answered No
  ASSERT_EQ(env.prompts.confirmations, std::vector<std::string>{SaveNowQuestion});
  // Answering No clears the flag as well, which is why leaving the memo a second time asks
  // nothing.
  EXPECT_FALSE(w->CommentChanged);
  EXPECT_EQ(Bytes(env.Path("orbit.txt")), "line one\r\nGr\xfc\xdf" "e\r\n");
  LeaveMemo(*w);  // nothing changed since: no question
  EXPECT_EQ(env.prompts.confirmations.size(), 1u);

  // Opening the same file again loads the same text: no change, no question.
  env.prompts.openAnswers.push_back(file);
  w->Open1->trigger();
  EXPECT_FALSE(w->CommentChanged);
}

TEST_F(Documents, SaveAsThenYesWritesTheCommentaryBesideTheNewName) {
  auto w = OrbitWindow();
  const std::string copy = env.Path("copy.tnf");
  // Makes the state differ from orbit.tnf, so the copy must come from memory and not from the old
  // file.
  w->state().TaonX[1] = 3.125L;
  env.prompts.saveAnswers.push_back(copy);
  w->Saveas1->trigger();

  ASSERT_TRUE(env.prompts.errors.empty()) << env.prompts.errors[0];
  EXPECT_EQ(env.prompts.shown.back().text, "Taons files (*tnf)|*.tnf");
  EXPECT_EQ(w->session().CurrentFileName, copy);
  EXPECT_EQ(w->session().LastFileName, copy);
  EXPECT_EQ(w->FName->text(), QString::fromStdString(copy));
  EXPECT_EQ(Bytes(copy), RecordBytes(w->state()));
  EXPECT_EQ(Bytes(env.StartFile()), QByteArray::fromStdString(copy));
  // The file that was open before keeps its old content, without the changed X.
  EXPECT_EQ(Bytes(orbit), RecordBytes(SampleSystem(-0.1L)));
  // The commentary is not carried over by Save As.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(env.Path("copy.txt"))));

  w->Comment->setPlainText("about the copy\nsecond");
  env.prompts.confirmAnswers.push_back(true);
  LeaveMemo(*w);
  ASSERT_TRUE(env.prompts.errors.empty()) << env.prompts.errors[0];
  EXPECT_EQ(env.prompts.confirmations, std::vector<std::string>{SaveNowQuestion});
  // Each line is written with a carriage return and line feed, the last one included, though the
  // memo itself separates lines with a plain line feed.
  EXPECT_EQ(Bytes(env.Path("copy.txt")), "about the copy\r\nsecond\r\n");
  EXPECT_EQ(Bytes(env.Path("orbit.txt")), "orbit notes\r\n");
}

// Typed commentary is not lost with the window: Exit and the close box ask once, Cancel (or a
// write that fails) keeps the window, and nothing is asked when nothing is unsaved.
TEST_F(Documents, ClosingWithUnsavedCommentaryAsksOnce) {
  using Answer = Prompts::Answer;
  // What happens to the memo before the window is closed. TypeLeaveNo shows that No on leaving
  // only silences that question: the text still counts as unsaved when the window closes.
  enum class Before { Nothing, Type, TypeAndUndo, TypeLeaveYes, TypeLeaveNo, TypeUnwritable };
  struct Case {
    const char* name;
    Before before;
    bool exitItem;  // File > Exit, else the window's close box
    Answer answer;
    // Whether the closing question appears, and whether the window is gone afterwards. They are
    // separate because Cancel and a failed write ask and yet keep the window.
    bool asked, closed;
    QByteArray commentary;  // orbit.txt afterwards
  };
  const QByteArray old = "orbit notes\r\n", typed = "orbit notes and more\r\n";
  const Case cases[] = {
      {"nothing typed", Before::Nothing, true, Answer::Yes, false, true, old},
      {"Yes writes", Before::Type, true, Answer::Yes, true, true, typed},
      {"No quits", Before::Type, false, Answer::No, true, true, old},
      {"Cancel stays", Before::Type, true, Answer::Cancel, true, false, old},
      {"typed and undone", Before::TypeAndUndo, false, Answer::Yes, false, true, old},
      {"written on leaving", Before::TypeLeaveYes, true, Answer::Yes, false, true, typed},
      {"kept on leaving", Before::TypeLeaveNo, false, Answer::Yes, true, true, typed},
      {"write fails", Before::TypeUnwritable, true, Answer::Yes, true, false, "<missing>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.prompts = {};
    // Writes both orbit files again, so every row starts from the same saved text whatever the row
    // before did to it.
    auto w = OrbitWindow();
    // The window must be visible first, since being hidden is how the test recognises that it
    // closed.
    w->show();
    // The typed words have to land after "orbit notes", which is the text the rows expect.
    w->Comment->moveCursor(QTextCursor::End);
    if (c.before != Before::Nothing) QTest::keyClicks(w->Comment, " and more");
    // " and more" has 9 characters, so nine Backspaces bring back the saved text. That must count
    // as unchanged although keys were pressed.
    if (c.before == Before::TypeAndUndo)
      for (int i = 0; i < 9; ++i) QTest::keyClick(w->Comment, Qt::Key_Backspace);
    if (c.before == Before::TypeLeaveYes || c.before == Before::TypeLeaveNo) {
      // The question on leaving takes its answer from confirmAnswers and the closing question from
      // askAnswers, so the two cannot use up each other's answer.
      env.prompts.confirmAnswers.push_back(c.before == Before::TypeLeaveYes);
      LeaveMemo(*w);
    }
    if (c.before == Before::TypeUnwritable) {
      // A folder with another folder inside takes the commentary's name. It can be neither opened
      // for writing nor replaced by a file, even by a user whom permissions would not stop.
      QFile::remove(QString::fromStdString(env.Path("orbit.txt")));
      QDir().mkpath(QString::fromStdString(env.Path("orbit.txt/inside")));
    }
    // Queued for every row. Where no question is expected it stays unused and goes when the
    // prompts are reset for the next row.
    env.prompts.askAnswers.push_back(c.answer);
    if (c.exitItem) w->Exit1->trigger();
    else w->close();

    std::vector<std::string> asked;
    // Only the closing question is counted; the one asked on leaving the memo is of another kind.
    for (const auto& shown : env.prompts.shown)
      if (shown.kind == ScriptedPrompts::Kind::Ask) asked.push_back(shown.text);
    EXPECT_EQ(asked.size(), c.asked ? 1u : 0u);
    EXPECT_EQ(w->isVisible(), !c.closed);
    EXPECT_EQ(env.prompts.errors.size(), c.before == Before::TypeUnwritable ? 1u : 0u);
    EXPECT_EQ(Bytes(env.Path("orbit.txt")), c.commentary);
    // Removes the folder of the last row so that orbit.txt could be written again. For a plain
    // file this does nothing.
    QDir(QString::fromStdString(env.Path("orbit.txt"))).removeRecursively();
  }
}

TEST_F(Documents, CancelledDialogsChangeNothing) {
  auto w = OrbitWindow();
  // Starting from structure mode makes the first cancelled dialog meaningful: an Open that
  // switched the mode or enabled Go too early would be noticed.
  w->Spiral1->trigger();
  // No answer is queued, and the scripted dialog then acts as cancelled.
  w->Open1->trigger();  // cancelled
  EXPECT_TRUE(w->session().StructureMode);
  EXPECT_FALSE(w->Go->isEnabled());

  // Back to taon mode, because Save As does not even open its dialog while a structure is shown.
  w->Daons1->trigger();
  ASSERT_FALSE(w->session().StructureMode);
  w->Saveas1->trigger();  // cancelled
  EXPECT_EQ(w->session().CurrentFileName, orbit);
  EXPECT_EQ(Bytes(env.StartFile()), QByteArray::fromStdString(orbit));
  EXPECT_TRUE(env.prompts.errors.empty());
}

TEST_F(Documents, SaveAndSaveAsInStructureModeTouchNothing) {
  auto w = OrbitWindow();
  w->Spiral1->trigger();
  // If Save wrote anyway, the 42 would turn up in orbit.tnf.
  w->state().TaonA[1] = 42;
  // An answer is ready on purpose: if Save As did open its dialog, never.tnf would appear and the
  // test would fail.
  env.prompts.saveAnswers.push_back(env.Path("never.tnf"));
  w->Save1->trigger();
  w->Saveas1->trigger();
  EXPECT_TRUE(env.prompts.shown.empty());  // not even the dialog
  EXPECT_EQ(Bytes(orbit), RecordBytes(SampleSystem(-0.1L)));
  EXPECT_EQ(Bytes(env.StartFile()), QByteArray::fromStdString(orbit));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(env.Path("never.tnf"))));
  EXPECT_EQ(w->session().CurrentFileName, orbit);
}

// A refused file changes nothing at all: not the mode, the buttons or any file name.
TEST_F(Documents, RefusedOpenChangesNothing) {
  struct Case {
    const char* name;
    QByteArray content;  // empty: no file at all
    const char* error;   // a part of the error text
  };
  const Case cases[] = {
      {"short.tnf", QByteArray(3911, '\1'), "Read beyond end of file\n"},
      {"gone.tnf", QByteArray(), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = OrbitWindow();
    // Structure mode differs from what a successful Open leaves, so any part of Open that ran
    // before the refusal would show in the mode or the buttons.
    w->Spiral1->trigger();
    const TaonSystem before = w->state();
    // Copies only the points out of the session; the names are compared one by one below.
    const DisplayPoints shownBefore = w->session();
    const QString dt = w->EditDT->text();
    const QString shownName = w->FName->text();
    const std::string file = env.Path(c.name);
    if (!c.content.isEmpty()) WriteBytes(file, c.content);
    // A commentary lies beside the refused file, so reading it too early would change the memo.
    WriteCommentary(CommentaryFileName(file), {"not to be loaded"});
    // Drops whatever the window's start recorded; the single error expected below belongs to Open.
    env.prompts = ScriptedPrompts();
    env.prompts.openAnswers.push_back(file);
    w->Open1->trigger();

    ASSERT_EQ(env.prompts.errors.size(), 1u);
    EXPECT_NE(env.prompts.errors[0].find(c.error), std::string::npos) << env.prompts.errors[0];
    // The message has to name the file as well as the reason.
    EXPECT_NE(env.prompts.errors[0].find(file), std::string::npos) << env.prompts.errors[0];
    EXPECT_TRUE(w->session().StructureMode);
    EXPECT_FALSE(w->Go->isEnabled());
    EXPECT_FALSE(w->Null00->isEnabled());
    EXPECT_EQ(w->session().CurrentFileName, orbit);
    EXPECT_EQ(w->FName->text(), shownName);
    ExpectSameTaons(*w, before, shownBefore);
    EXPECT_EQ(w->state().TimeStep, before.TimeStep);
    EXPECT_EQ(w->session().LastFileName, orbit);
    EXPECT_EQ(Bytes(env.StartFile()), QByteArray::fromStdString(orbit));
    EXPECT_EQ(w->Comment->toPlainText(), "orbit notes");
    EXPECT_EQ(w->EditDT->text(), dt);
    EXPECT_EQ(Bytes(orbit), RecordBytes(SampleSystem(-0.1L)));
  }
}

// After a refused Open the field, Save and the commentary name the same file, also once the
// window has been painted (a paint takes the remembered name back).
TEST_F(Documents, AfterARefusedOpenSaveWritesTheFileTheFieldNames) {
  auto w = OrbitWindow();
  const std::string bad = env.Path("bad10.tnf");
  WriteBytes(bad, "0123456789");
  // An unsaved change, so the later Save shows both which file it writes and that the refused Open
  // did not touch the state.
  w->state().TaonA[1] = 42;
  env.prompts.openAnswers.push_back(bad);
  w->Open1->trigger();
  ASSERT_EQ(env.prompts.errors.size(), 1u);
  // The 10 in the message is the length of the content written above. The full text is compared
  // because it also tells the user how to get a valid file.
  EXPECT_EQ(env.prompts.errors[0], "Read beyond end of file\n" + bad +
                                       ": 10 bytes of text; a taon file has 3912 bytes "
                                       "(ponderalis-tnf make turns taon text into one)");
  w->FormPaint();
  EXPECT_EQ(w->FName->text(), QString::fromStdString(orbit));
  w->Save1->trigger();
  w->Comment->setPlainText("new notes");
  // Writes the commentary directly, without the question asked on leaving the memo.
  w->WriteCommentFile();

  TaonSystem saved = SampleSystem(-0.1L);
  saved.TaonA[1] = 42;
  EXPECT_EQ(Bytes(orbit), RecordBytes(saved));
  EXPECT_EQ(Bytes(bad), "0123456789");
  EXPECT_EQ(Bytes(env.Path("orbit.txt")), "new notes\r\n");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(env.Path("bad10.txt"))));
}

TEST_F(Documents, FailedSaveAsChangesNoNameAndNoFile) {
  auto w = OrbitWindow();
  const std::string plain = env.Path("plain");
  WriteBytes(plain, "a plain file");
  // Uses a plain file as if it were a folder. The system refuses such a path for every user, so
  // the failure does not depend on permissions.
  const std::string target = plain + "/copy.tnf";
  env.prompts.saveAnswers.push_back(target);
  w->Saveas1->trigger();

  ASSERT_EQ(env.prompts.errors.size(), 1u);
  EXPECT_NE(env.prompts.errors[0].find(target), std::string::npos) << env.prompts.errors[0];
  EXPECT_NE(env.prompts.errors[0].find("Not a directory"), std::string::npos);
  EXPECT_EQ(w->session().CurrentFileName, orbit);
  EXPECT_EQ(w->FName->text(), QString::fromStdString(orbit));
  EXPECT_EQ(w->session().LastFileName, orbit);
  EXPECT_EQ(Bytes(env.StartFile()), QByteArray::fromStdString(orbit));
  EXPECT_EQ(Bytes(orbit), RecordBytes(SampleSystem(-0.1L)));
  EXPECT_EQ(Bytes(plain), "a plain file");

  // The commentary goes beside the file the field names.
  w->Comment->setPlainText("kept");
  env.prompts.confirmAnswers.push_back(true);
  LeaveMemo(*w);
  // The count is still the one from Save As: writing the commentary added no error.
  EXPECT_EQ(env.prompts.errors.size(), 1u);
  EXPECT_EQ(Bytes(env.Path("orbit.txt")), "kept\r\n");
}

TEST_F(Documents, SaveThatFailsMidWriteKeepsTheOldFile) {
  auto w = OrbitWindow();
  w->state().TaonA[1] = 77;
  // A file size limit makes the write itself fail, whoever runs the test.
  {
    // 1000 bytes are fewer than the 3912 of a record, so the write breaks off partway. The block
    // ends the limit before the checks below.
    const FileSizeLimit full(1000);
    w->Save1->trigger();
  }

  ASSERT_EQ(env.prompts.errors.size(), 1u);
  EXPECT_NE(env.prompts.errors[0].find(orbit), std::string::npos) << env.prompts.errors[0];
  // The old content survives complete, so the partial write cannot have gone into the file itself.
  EXPECT_EQ(Bytes(orbit), RecordBytes(SampleSystem(-0.1L)));
  EXPECT_EQ(Bytes(env.StartFile()), QByteArray::fromStdString(orbit));
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(QString::fromStdString(env.Path(""))).entryList(QDir::Files).size(), 2);
}

// --- Show Images

TEST_F(Documents, SpiralTwiceRebuildsTheFigureAndKeepsTheTaons) {
  auto w = OrbitWindow();
  const TaonSystem loaded = w->state();
  w->Spiral1->trigger();
  EXPECT_TRUE(w->session().StructureMode);
  EXPECT_FALSE(w->Go->isEnabled());
  EXPECT_FALSE(w->Null00->isEnabled());
  EXPECT_EQ(w->FName->text(), QString::fromStdString(orbit));
  EXPECT_EQ(w->session().CurrentFileName, orbit);
  // Building the figure changes the shown points but not the taons a file would store.
  EXPECT_EQ(RecordBytes(w->state()), RecordBytes(loaded));
  const DisplayPoints first = w->session();
  // A deep copy, so later drawing on the canvas cannot change the picture it is compared with.
  const QImage picture = w->canvas()->image().copy();

  // Turns accumulated in the points are lost on the next Spiral.
  for (int k = 1; k <= 19; ++k) w->session().PointX[k] += 0.5L;
  w->Spiral1->trigger();
  EXPECT_TRUE(w->session().PointX == first.PointX);
  EXPECT_TRUE(w->session().PointY == first.PointY);
  EXPECT_TRUE(w->session().PointZ == first.PointZ);
  EXPECT_EQ(w->canvas()->image(), picture);
  EXPECT_TRUE(env.prompts.shown.empty());
}

TEST_F(Documents, TaonsWithAnEmptyStartLineBuildsTheSquareAndKeepsTheOtherSlots) {
  auto w = OrbitWindow();
  w->Spiral1->trigger();
  // Taken after the spiral was built and before the square, so it holds what the slots from 5 up
  // must keep.
  const TaonSystem before = w->state();
  env.WriteStart("");
  w->Daons1->trigger();

  ASSERT_TRUE(env.prompts.shown.empty());
  const TaonSystem& s = w->state();
  EXPECT_FALSE(w->session().StructureMode);
  EXPECT_TRUE(w->Go->isEnabled());
  EXPECT_TRUE(w->Null00->isEnabled());
  EXPECT_EQ(w->session().LastFileName, "");
  // The remembered name is empty, and the title of the structure takes the place of a file name in
  // the session and the field.
  EXPECT_EQ(w->session().CurrentFileName, StableSquareTitle);
  EXPECT_EQ(w->FName->text(), StableSquareTitle);

  TaonSystem square = before;
  DisplayPoints squareShown;
  // The expected square comes from the same builder, run on a copy. The test checks which slots
  // the command changes, not the figure's numbers.
  BuildStructure(square, squareShown, false, w->view());
  for (int k = 1; k <= 4; ++k) {
    EXPECT_TRUE(s.Present(k)) << k;
    EXPECT_EQ(s.TaonX[k], square.TaonX[k]) << k;
    EXPECT_EQ(s.TaonA[k], square.TaonA[k]) << k;
  }
  // The square fills slots 1 to 4 only, so 5 to 48 still hold the taons of orbit.tnf.
  for (int k = 5; k <= 48; ++k) {
    EXPECT_EQ(s.TaonPresent[k], before.TaonPresent[k]) << k;
    EXPECT_EQ(s.TaonX[k], before.TaonX[k]) << k;
    EXPECT_EQ(s.TaonW[k], before.TaonW[k]) << k;
  }
  // Shows that the loop above compared something real: slot 5 was occupied and not merely empty
  // before and after.
  EXPECT_TRUE(s.Present(5));
  EXPECT_EQ(w->DaonsTable->Cell(1, 1), NumberText(s.TaonA[1]));  // the listing was refilled
}

TEST_F(Documents, TaonsLoadsTheNamedFileButNotTheCommentaryTimeFieldOrCount) {
  auto w = MakeWindow();  // the spiral, start file empty
  // The field, the count and the memo get values that Open would replace. This command loads the
  // same file but has to leave all three alone.
  w->EditDT->setText("7");
  w->state().StepCounter = 12;
  w->Comment->setPlainText("my notes");
  w->CommentChanged = false;
  const std::string file = env.Path("orbit.tnf");
  WriteSystem(file, SampleSystem(-0.1L));
  WriteCommentary(env.Path("orbit.txt"), {"orbit notes"});
  // Written after the window started, so the window came up with the spiral and only the menu
  // command reads this name.
  env.WriteStart(file);

  w->Daons1->trigger();
  ASSERT_TRUE(env.prompts.shown.empty());
  const TaonSystem& s = w->state();
  ExpectTaonModeOn(*w, file);
  EXPECT_EQ(RecordBytes(s), RecordBytes(SampleSystem(-0.1L)));
  // Slots are numbered from 1 to 48; index 0 is not compared.
  for (int k = 1; k <= 48; ++k) {
    EXPECT_EQ(s.NextX[k], s.TaonX[k]);
    EXPECT_EQ(w->session().PointY[k], s.TaonY[k]);
    EXPECT_EQ(s.NextW[k], s.TaonW[k]);
  }
  EXPECT_EQ(w->DaonsTable->Cell(3, 5), NumberText(2.5L));
  // The loaded system has a time step of 0.25, yet the field keeps the 7 typed before.
  EXPECT_EQ(w->EditDT->text(), "7");
  EXPECT_EQ(s.StepCounter, 12);
  EXPECT_EQ(w->Comment->toPlainText(), "my notes");
  EXPECT_FALSE(w->CommentChanged);
  EXPECT_EQ(Bytes(env.StartFile()), QByteArray::fromStdString(file));  // only read
}

TEST_F(Documents, TaonsWithTheNamedFileMissingBuildsTheSquareSilently) {
  auto w = OrbitWindow();
  w->Spiral1->trigger();
  const QImage spiral = w->canvas()->image().copy();
  const QString firstCell = w->DaonsTable->Cell(1, 1);
  const std::string gone = env.Path("gone.tnf");
  env.WriteStart(gone);
  w->Daons1->trigger();

  EXPECT_TRUE(env.prompts.shown.empty());
  EXPECT_FALSE(w->session().StructureMode);
  // The missing file's name is kept as the current one, although the taons now come from the
  // square.
  EXPECT_EQ(w->session().CurrentFileName, gone);
  EXPECT_EQ(w->FName->text(), QString::fromStdString(gone));
  for (int k = 1; k <= 4; ++k) EXPECT_TRUE(w->state().Present(k)) << k;
  // The state did change to the square. This makes the next two checks meaningful: the picture and
  // the listing still show what was there before.
  EXPECT_NE(w->state().TaonA[1], SampleSystem(-0.1L).TaonA[1]);
  // Neither the picture nor the listing is refreshed.
  EXPECT_EQ(w->canvas()->image(), spiral);
  EXPECT_EQ(w->DaonsTable->Cell(1, 1), firstCell);
}

TEST_F(Documents, TaonsWithTheStartFileMissingOnlySwitchesTheMode) {
  auto w = OrbitWindow();
  w->Spiral1->trigger();
  const TaonSystem before = w->state();
  const DisplayPoints shownBefore = w->session();
  const QImage spiral = w->canvas()->image().copy();
  // Removed only now, because the window needed it to load orbit.tnf at its start.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(env.StartFile())));
  w->Daons1->trigger();

  // A missing start file is reported as information, not as an error, and the command still
  // switches the mode.
  EXPECT_EQ(env.prompts.informations, std::vector<std::string>{"The start File not found."});
  EXPECT_TRUE(env.prompts.errors.empty());
  EXPECT_FALSE(w->session().StructureMode);
  EXPECT_TRUE(w->Go->isEnabled());
  EXPECT_TRUE(w->Null00->isEnabled());
  ExpectSameTaons(*w, before, shownBefore);
  EXPECT_EQ(w->session().CurrentFileName, orbit);
  EXPECT_EQ(w->FName->text(), QString::fromStdString(orbit));
  EXPECT_EQ(w->canvas()->image(), spiral);
  // The command must not create the start file it did not find.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(env.StartFile())));
}

// The file dialogs start at the current file; a structure's title is no file.
TEST_F(Documents, FileDialogsStartAtTheCurrentFile) {
  // No answers are queued, so every dialog below is cancelled and the current file stays the same
  // from one to the next.
  auto w = OrbitWindow();
  w->Open1->trigger();
  w->Saveas1->trigger();
  w->ExportPicture->trigger();
  w->Recording->RecordVideo->trigger();
  // Sets the title directly in the session, as if a structure were current; the dialogs must then
  // start with no file.
  w->session().CurrentFileName = SpiralTitle;
  w->Open1->trigger();
  w->ExportPicture->trigger();
  ASSERT_EQ(env.prompts.shown.size(), 6u);
  EXPECT_EQ(env.prompts.shown[0].current, orbit);
  EXPECT_EQ(env.prompts.shown[1].current, orbit);
  EXPECT_EQ(env.prompts.shown[2].current, env.Path("orbit.png"));  // the picture named after it
  EXPECT_EQ(env.prompts.shown[3].current, env.Path("orbit.mp4"));  // and the video
  EXPECT_EQ(env.prompts.shown[4].current, "");
  EXPECT_EQ(env.prompts.shown[5].current, "");
}

// The fixed line near a commentary's top that names the law and Cool, in English and in the
// window's language.
TEST(CommentarySettings, ReadsTheFixedLineNearTheTop) {
  struct Case {
    const char* language;
    std::vector<std::string> lines;
    std::optional<CommentarySettings> expected;
  };
  // Capitals and leading spaces do not matter, and more text may follow the settings. "only" is
  // not taken for "on", the sixth line is too late, and the English wording is also read in
  // Russian, while the Polish wording is not read in English.
  const Case cases[] = {
      {"en", {"Title", "", "Law: E-Gravons. Cool: off. The file does not store them"},
       CommentarySettings{Law::E, false}},
      {"en", {"Law: PE-Gravons (checked at start). Cool: on."}, CommentarySettings{Law::PE, true}},
      {"en", {"  law: pes-gravons. cool: OFF, or on"}, CommentarySettings{Law::PES, false}},
      {"en", {"1", "2", "3", "4", "5", "Law: E-Gravons. Cool: on."}, std::nullopt},  // too far
      {"en", {"Law: Q-Gravons. Cool: on."}, std::nullopt},
      {"en", {"Law: E-Gravons. Cool: only"}, std::nullopt},
      {"en", {"The law is E-Gravons, Cool off"}, std::nullopt},
      {"ru", {"Формула: E-гравоны. Охлаждение: вкл."}, CommentarySettings{Law::E, true}},
      {"ru", {"Law: PES-Gravons. Cool: off."}, CommentarySettings{Law::PES, false}},
      {"pl", {"Wzór: PE-grawony. Chłodzenie: wył."}, CommentarySettings{Law::PE, false}},
      {"en", {"Wzór: PE-grawony. Chłodzenie: wył."}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.back());
    // Installed before reading, because the words that are recognised depend on the current
    // language.
    InstallLanguage(c.language);
    const auto got = ReadCommentarySettings(c.lines);
    // Checked first, since the values may be compared only when both exist. Cases that expect
    // nothing end at the next line.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->law, c.expected->law);
    EXPECT_EQ(got->cool, c.expected->cool);
  }
  // The language outlives this test, so English is put back for the tests that follow.
  InstallLanguage("en");
}

TEST_F(Documents, OpenSetsTheLawAndCoolTheCommentaryNamesAndSaysSo) {
  auto w = OrbitWindow();  // its commentary names neither
  // The starting values, PE-Gravons and Cool off, are both different from what the commentary will
  // name, so each change can be seen.
  ASSERT_TRUE(w->PEGravons->isChecked());
  ASSERT_FALSE(w->Cool->isChecked());
  // The note is not created until a commentary has set something, so a null pointer is normal
  // here.
  EXPECT_EQ(w->Note, nullptr);
  const std::string named = env.Path("named.tnf");
  WriteSystem(named, SampleSystem());
  WriteCommentary(env.Path("named.txt"),
                  {"A title", "", "Law: PES-Gravons (for the test). Cool: on, to settle.", "..."});
  env.prompts.openAnswers.push_back(named);
  w->Open1->trigger();
  EXPECT_TRUE(w->PESGravons->isChecked());
  EXPECT_TRUE(w->Cool->isChecked());
  ASSERT_NE(w->Note, nullptr);
  EXPECT_FALSE(w->Note->isHidden());
  EXPECT_EQ(w->Note->text(), "Set as the commentary says: PES-Gravons, Cool on");
  // The note has to end above the area that starts at PanTop, so that it does not reach into it.
  EXPECT_LE(w->Note->geometry().bottom(), w->PanTop());

  // A commentary that names none, or none at all: both carry over.
  for (const char* other : {"orbit.tnf", "bare.tnf"}) {
    const std::string file = env.Path(other);
    // orbit.tnf exists already and has a commentary without settings. bare.tnf is created here and
    // has no commentary, so the loop covers both ways of naming none.
    if (!QFile::exists(QString::fromStdString(file))) WriteSystem(file, SampleSystem());
    env.prompts.openAnswers.push_back(file);
    w->Open1->trigger();
    // PES-Gravons and Cool on come from named.tnf; opening a file that names neither must not put
    // back the starting values.
    EXPECT_TRUE(w->PESGravons->isChecked()) << other;
    EXPECT_TRUE(w->Cool->isChecked()) << other;
  }
  EXPECT_TRUE(env.prompts.errors.empty());
}

}  // namespace
}  // namespace pond::testing
