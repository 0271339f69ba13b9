// The program as a desktop citizen: a file given at start, --help and --version, the help
// windows in English, Russian and Polish, the two old help files, the about box's versions.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBrowser>

#include "ui/about_box.h"
#include "ui/command_line.h"
#include "ui/help_files.h"
#include "ui/help_window.h"
#include "ui/string_grid.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

// A file that cannot be opened reads as "<missing>", so a comparison tells it from an empty file
// without a separate check for existence.
QByteArray Bytes(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll();
}

// The system in the byte form of a taon file, so one comparison covers everything the record
// stores. The byte array copies the data and outlives the local record.
QByteArray RecordBytes(const TaonSystem& sys) {
  TaonFileRecord record;
  FillTaonRecord(sys, record);
  return QByteArray(reinterpret_cast<const char*>(record.bytes.data()),
                    static_cast<qsizetype>(record.bytes.size()));
}

// What Open leaves behind, as the user and the next start see it.
struct Seen {
  QByteArray record;
  // Whether the next values and the shown points agree with the loaded ones, sampled on X and W.
  // The record does not show this.
  bool sameLayers;
  bool structureMode;
  std::string current, last;
  QString fname, dt, comment, listingCorner;
  bool go, null00;
  int steps;
  // The content of the start file, which decides what the next start opens.
  QByteArray startFile;
  // The defaulted comparison takes in every field, so a field added here is compared in both tests
  // that use Seen.
  bool operator==(const Seen&) const = default;
};

// The result holds copies only and stays valid after the window is gone. Both tests below compare
// it with a later window.
Seen SeenIn(MainWindow& w, const UiEnv& env) {
  const TaonSystem& s = w.state();
  return {RecordBytes(s),
          s.NextX == s.TaonX && w.session().PointX == s.TaonX && s.NextW == s.TaonW,
          w.session().StructureMode,
          w.session().CurrentFileName,
          w.session().LastFileName,
          w.FName->text(),
          w.EditDT->text(),
          w.Comment->toPlainText(),
          w.DaonsTable->Cell(0, 0),
          w.Go->isEnabled(),
          w.Null00->isEnabled(),
          s.StepCounter,
          Bytes(env.StartFile())};
}

class FileAtStart : public UiTest {
 protected:
  // A remembered file with notes of its own, which a file given at start must replace.
  void SetUp() override {
    remembered = env.Path("remembered.tnf");
    TaonSystem other = SampleSystem();
    // The 42 and the notes are marks: SampleSystem has 1 in this place, so either one showing up
    // later means the remembered file was loaded.
    other.TaonA[1] = 42;
    WriteSystem(remembered, other);
    WriteCommentary(CommentaryFileName(remembered), {"remembered notes"});
    env.WriteStart(remembered);
  }
  std::string remembered;
};

TEST_F(FileAtStart, OpensTheFileAsOpenDoesInPlaceOfTheRemembered) {
  for (const bool withNotes : {false, true}) {
    SCOPED_TRACE(withNotes ? "with commentary" : "without commentary");
    const std::string file = env.Path(withNotes ? "noted.tnf" : "orbit.tnf");
    // The file is written anew for each round, under a name of its own, so the round without
    // commentary cannot pick up the notes of the other.
    WriteSystem(file, SampleSystem(-0.1L));
    if (withNotes) WriteCommentary(CommentaryFileName(file), {"Привет", "orbit notes"});

    // What Open gives from a start with nothing remembered.
    env.WriteStart("");
    Seen opened;
    {
      // This window is closed at the end of the block, before the start file is rewritten and the
      // second window reads it.
      auto w = MakeWindow();
      env.prompts.openAnswers.push_back(file);
      w->Open1->trigger();
      opened = SeenIn(*w, env);
    }
    // Open has just written its own file name to the start file. Putting the remembered name back
    // matters: otherwise the second window would load the right file even if it ignored its
    // argument.
    env.WriteStart(remembered);
    auto w = std::make_unique<MainWindow>(nullptr, file);
    EXPECT_TRUE(env.prompts.errors.empty());
    // The whole snapshot must match, start file included, so a file given at start goes through
    // the same changes as one chosen in the dialog.
    EXPECT_TRUE(SeenIn(*w, env) == opened);
    EXPECT_EQ(w->session().CurrentFileName, file);
    EXPECT_EQ(Bytes(env.StartFile()), QByteArray::fromStdString(file));
    // Without a commentary file the memo shows "No Comment" and not the notes of the remembered
    // file.
    EXPECT_EQ(w->Comment->toPlainText(), withNotes ? "Привет\norbit notes" : "No Comment");
    EXPECT_FALSE(w->session().StructureMode);
    EXPECT_EQ(w->state().TaonA[1], 1.0L);  // not the remembered system's 42
  }
}

TEST_F(FileAtStart, UnreadableFileIsReportedFirstAndTheStartGoesOnAsWithout) {
  // Empty content means that no file is created at all. The other case is 3911 bytes long, one
  // short of a full taon file.
  const std::vector<std::pair<QByteArray, const char*>> cases = {
      {QByteArray(), "No such file or directory"},
      {QByteArray(3911, '\1'), "Read beyond end of file"},
  };
  // The reference is a start without an argument, taken while the start file still names the
  // remembered file.
  Seen normal;
  { normal = SeenIn(*MakeWindow(), env); }
  for (const auto& [content, error] : cases) {
    SCOPED_TRACE(error);
    const std::string file = env.Path("bad.tnf");
    // Both cases share one file name, so each begins by clearing what another may have left.
    QFile::remove(QString::fromStdString(file));
    if (!content.isEmpty()) {
      // The file object closes at the end of this block, which flushes the bytes before the window
      // reads them.
      QFile f(QString::fromStdString(file));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(content);
    }
    // Fresh prompts make the error count below belong to this case alone.
    env.prompts = ScriptedPrompts();
    auto w = std::make_unique<MainWindow>(nullptr, file);
    // The error is raised while the window is being constructed. The count is asserted because the
    // next line indexes the first entry.
    ASSERT_EQ(env.prompts.errors.size(), 1u);
    EXPECT_NE(env.prompts.errors[0].find(error), std::string::npos) << env.prompts.errors[0];
    // The failed file leaves no trace: mode, names, buttons and start file are those of a start
    // without an argument.
    EXPECT_TRUE(SeenIn(*w, env) == normal);
    EXPECT_EQ(w->session().CurrentFileName, remembered);
    EXPECT_EQ(w->Comment->toPlainText(), "remembered notes");
  }
}

TEST(CommandLine, FileArgumentBecomesAnAbsolutePathAndOnlyOneIsTaken) {
  // An empty file name stands for no argument, and the absence of one is no error.
  EXPECT_EQ(ReadStartRequest({}).file, "");
  const StartRequest one = ReadStartRequest({"orbit.tnf"});
  EXPECT_TRUE(one.error.isEmpty());
  // A relative name is resolved against the current folder, so it still means the same file if
  // that folder changes later. An absolute name passes unchanged, as the next case shows.
  EXPECT_EQ(one.file, QDir::current().absoluteFilePath("orbit.tnf"));
  EXPECT_EQ(ReadStartRequest({"/a/b.tnf"}).file, "/a/b.tnf");
  EXPECT_FALSE(ReadStartRequest({"a.tnf", "b.tnf"}).error.isEmpty());
}

// Runs the program itself; --help and --version must answer with no window system at all.
TEST(CommandLine, HelpAndVersionAnswerOnTheTerminalWithoutAWindow) {
  struct Case {
    QStringList args;
    bool display;  // offscreen platform available
    int exitCode;
    QString inOutput;
  };
  const std::vector<Case> cases = {
      {{"--version"}, false, 0, "ponderalis " + ProgramVersion()},
      {{"-v"}, false, 0, ProgramVersion()},
      {{"--help"}, false, 0, "[FILE.tnf]"},
      {{"-h", "orbit.tnf"}, false, 0, "--version"},
      {{"a.tnf", "b.tnf"}, true, 1, "at most one taon file"},
      {{"--frobnicate"}, true, 1, "frobnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With both display variables and the platform choice removed, Qt has no window system to
    // connect to. A program that needed one before answering would fail here.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // The cases that end in a usage error get the offscreen platform, so that they fail for their
    // arguments and not for want of a display.
    if (c.display) env.insert("QT_QPA_PLATFORM", "offscreen");
    else env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(PONDERALIS_EXE, c.args);
    // This also fails if the program never started. The exit code means nothing until the process
    // has ended, hence the assertion.
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), c.exitCode);
    // The two streams are joined because the cases fix only what is said, not where it is printed.
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    EXPECT_TRUE(out.contains(c.inOutput)) << out.toStdString();
  }
}

// A folder for the help files and the desktop's application lists, apart from the real ones.
class HelpFiles : public UiTest {
 protected:
  void SetUp() override {
    // The old values are saved before anything is overwritten. qgetenv gives a null array for a
    // variable that is not set, which TearDown needs to tell unset from empty.
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"}) saved_.emplace_back(name, qgetenv(name));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(env.Path("data")));
    // The system folders stay: they hold the MIME database that names the help files' type.
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(env.Path("system")) + ":/usr/local/share:/usr/share");
    QDir().mkpath(QString::fromStdString(env.Path("data/ponderalis")));
    QDir().mkpath(QString::fromStdString(env.Path("data/applications")));
    // The recorder takes the place of the real opener, so no program is launched. Its true result
    // reports the file as opened.
    previousOpener_ = InstallFileOpener([this](const QString& path) {
      opened << path;
      return true;
    });
  }
  void TearDown() override {
    // The recorder captures this fixture, so it has to be taken out before the fixture is
    // destroyed.
    InstallFileOpener(previousOpener_);
    for (const auto& [name, value] : saved_) {
      // A variable that did not exist is removed again. Setting it to an empty value would leave a
      // different environment for later tests.
      if (value.isNull()) qunsetenv(name);
      else qputenv(name, value);
    }
  }
  std::string PlaceHelpFile(const char* name) {
    const std::string path = env.Path(std::string("data/ponderalis/") + name);
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The length is given because the last byte is zero; writing it as a C string would stop after
    // three bytes.
    f.write("?_\3\0", 4);
    return path;
  }
  // Lists a program for the type in the desktop's MIME cache. Only the cache line is written, no
  // someviewer.desktop, and a second call replaces the first entry.
  void RegisterViewer(const char* type) {
    QFile f(QString::fromStdString(env.Path("data/applications/mimeinfo.cache")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("[MIME Cache]\n") + type + "=someviewer.desktop;\n");
  }
  QStringList opened;

 private:
  std::vector<std::pair<const char*, QByteArray>> saved_;
  FileOpener previousOpener_;
};

// Russian Help and Poland Help show our own help in their language when the old file cannot be
// shown: missing, or no program to show it. Nothing else is asked or opened.
TEST_F(HelpFiles, WithNoFileOrNoViewerOurHelpInThatLanguageOpens) {
  // Only the Polish file is placed. The Russian item then meets a missing file and the Polish one
  // a file without a viewer, which covers both reasons for falling back.
  const std::string polish = PlaceHelpFile("K7BHlppl.hlp");
  // The system's data folders are still searched, so the machine may have a real viewer for this
  // type. The second half of the test cannot run then.
  const bool viewer = HasViewerFor(QString::fromStdString(polish));
  auto w = MakeWindow();
  w->RusHelp->trigger();  // Ctrl+F1: no file
  ASSERT_NE(w->RussianHelp, nullptr);
  EXPECT_TRUE(w->RussianHelp->isVisible());
  EXPECT_EQ(w->RussianHelp->windowTitle(), QString::fromUtf8("Справка Ponderalis"));
  EXPECT_TRUE(w->RussianHelp->Browser->toPlainText().contains(QString::fromUtf8("Три закона")));
  // The skip comes after the Russian half, which does not depend on a viewer, and leaves the test
  // here.
  if (viewer) GTEST_SKIP() << "this system has a viewer for the Polish file";
  w->PolHelp->trigger();  // Shift+F1: a file, no viewer
  ASSERT_NE(w->PolishHelp, nullptr);
  EXPECT_TRUE(w->PolishHelp->isVisible());
  EXPECT_EQ(w->PolishHelp->windowTitle(), QString::fromUtf8("Pomoc programu Ponderalis"));
  EXPECT_TRUE(w->PolishHelp->Browser->toPlainText().contains(QString::fromUtf8("Trzy prawa")));
  // Neither the file opener nor any dialog took part, and the English help did not step in for the
  // other languages.
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_TRUE(env.prompts.shown.empty());
  EXPECT_EQ(w->EnglishHelp, nullptr);
  // Again: the same windows come back.
  HelpWindow* russian = w->RussianHelp;
  w->RusHelp->trigger();
  EXPECT_EQ(w->RussianHelp, russian);
}

TEST_F(HelpFiles, WithAViewerTheFileIsHandedToIt) {
  const std::string path = PlaceHelpFile("K7BHlpru.hlp");
  const QMimeType mime = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path));
  // The default type means that the database does not know the file. Registering a viewer for it
  // would prove nothing about help files.
  ASSERT_TRUE(mime.isValid() && !mime.isDefault()) << mime.name().toStdString();
  const QString type = mime.name();
  // The type comes from the database instead of a fixed name, so the registration matches what the
  // lookup will find on this system.
  RegisterViewer(type.toUtf8().constData());
  auto w = MakeWindow();
  w->RusHelp->trigger();
  // Comparing the whole list shows that the file was opened exactly once and that nothing else
  // was.
  EXPECT_EQ(opened, QStringList{QString::fromStdString(path)});
  EXPECT_TRUE(env.prompts.shown.empty());
  EXPECT_EQ(w->RussianHelp, nullptr);
}

// Drops shortcut marks and turns each run of spaces and line breaks into one space, so a caption
// also matches where the page text is broken over lines.
QString Squeezed(QString s) { return s.remove('&').simplified(); }

// The help in the window's language names every menu item and control as the window shows it.
using Help = LanguageUiTest;

TEST_P(Help, ExplainsEveryMenuItemAndControlInItsLanguage) {
  const QString language = GetParam();
  auto w = MakeWindow();
  w->show();
  QAction* item = language == "ru" ? w->RusHelp : language == "pl" ? w->PolHelp : w->Help1;
  item->trigger();  // F1, Ctrl+F1 (no help file), Shift+F1 (no help file)
  // Read after the trigger, because a help window does not exist until it is first asked for.
  HelpWindow* help = language == "ru" ? w->RussianHelp : language == "pl" ? w->PolishHelp : w->EnglishHelp;
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_TRUE(env.prompts.shown.empty());
  const QString text = Squeezed(help->Browser->toPlainText());

  QStringList named;
  // The function calls itself for submenus, which a plain auto lambda cannot do by name. Submenu
  // titles count as names too; separators do not.
  std::function<void(QMenu*)> items = [&](QMenu* menu) {
    named << menu->title();
    for (QAction* a : menu->actions()) {
      if (a->menu()) items(a->menu());
      else if (!a->isSeparator()) named << a->text();
    }
  };
  // Every entry of the menu bar must be a menu, since its pointer is used without a test.
  for (QAction* a : w->menuBar()->actions()) items(a->menu());
  for (auto* b : w->findChildren<QAbstractButton*>()) named << b->text();
  for (auto* g : w->findChildren<QGroupBox*>()) named << g->title();
  for (int i = 0; i < w->PageControl->count(); ++i) named << w->PageControl->tabText(i);
  for (const QString& name : named) {
    // Controls without a text give nothing to look for, and an empty name would be found in any
    // page.
    if (Squeezed(name).isEmpty()) continue;
    EXPECT_TRUE(text.contains(Squeezed(name)))
        << HelpPage(language).toStdString() << " does not mention \"" << name.toStdString() << "\"";
  }
  // Formulas, numbers, commands and folder names are not translated, so one list serves all three
  // languages.
  for (const char* topic : {"e−B/r", "(1 − ln r)", "s = 1.029 · r / B", "3864",
                            "--checkpoint-every", "ponderalis-tnf make", "examples/"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(topic))) << topic;
  EXPECT_TRUE(text.contains(Tr("pond::ErrorReport", "Read beyond end of file")));

  // The table of contents leads to its sections.
  ASSERT_GE(help->Contents->count(), 8);
  // The last row comes first so that choosing row 0 afterwards is a real change. Selecting the row
  // that is already current gives no signal, and the page would not move.
  help->Contents->setCurrentRow(help->Contents->count() - 1);
  EXPECT_GT(help->Browser->verticalScrollBar()->value(), 0);
  help->Contents->setCurrentRow(0);
  const int top = help->Browser->verticalScrollBar()->value();
  help->Contents->setCurrentRow(help->Contents->count() / 2);
  EXPECT_GT(help->Browser->verticalScrollBar()->value(), top);

  // The key again brings back the same window.
  item->trigger();
  // A hidden window counts as null here, so the check fails both when a new window replaced the
  // old one and when the old one was not shown.
  EXPECT_EQ(help->isVisible() ? help : nullptr,
            language == "ru" ? w->RussianHelp : language == "pl" ? w->PolishHelp : w->EnglishHelp);
}

INSTANTIATE_TEST_SUITE_P(Languages, Help, ::testing::Values("en", "ru", "pl"), LanguageName);

// Each translation holds every section of the English help, in the same order, and the same
// subsections, tables and formulas.
TEST(HelpPages, EveryLanguageHoldsEverySectionOfTheEnglishHelp) {
  // EXPECT is used because an ASSERT cannot stand in a function that returns a value. An
  // unreadable page comes back empty.
  auto read = [](const QString& language) {
    QFile f(HelpPage(language));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << language.toStdString();
    return QString::fromUtf8(f.readAll());
  };
  // Collects the first capture of each match in page order, so comparing two lists checks the
  // order as well as the content.
  auto all = [](const QString& page, const char* pattern) {
    QStringList found;
    for (auto it = QRegularExpression(pattern).globalMatch(page); it.hasNext();)
      found << it.next().captured(1);
    return found;
  };
  // Counts plain substrings. "<table" is left open so that tables with attributes count too.
  auto count = [](const QString& page, const char* tag) { return page.count(QLatin1String(tag)); };
  const QString english = read("en");
  const QStringList sections = all(english, R"re(<h2><a name="([^"]+)">)re");
  // Guards against an empty comparison: a pattern that matched nothing would give equal empty
  // lists in every language.
  ASSERT_GE(sections.size(), 10);
  for (const QString language : {"ru", "pl"}) {
    const QString page = read(language);
    EXPECT_EQ(all(page, R"re(<h2><a name="([^"]+)">)re"), sections) << language.toStdString();
    EXPECT_EQ(all(page, R"re(href="(#[^"]+)")re"), all(english, R"re(href="(#[^"]+)")re"));
    // Only the number of code pieces has to agree; their text may differ between languages.
    EXPECT_EQ(all(page, R"re(<code>([^<]*)</code>)re").size(),
              all(english, R"re(<code>([^<]*)</code>)re").size()) << language.toStdString();
    for (const char* tag : {"<h3>", "<table", "<tr>", "<pre>", "<li>", "<sup>", "<sub>"})
      EXPECT_EQ(count(page, tag), count(english, tag)) << language.toStdString() << " " << tag;
  }
}

// The count and the readout keep still during a run until asked: the hints on the controls
// and a section of the help say how to make them follow it.
TEST_F(UiTest, StillCountAndReadoutSayHowToWatchARun) {
  auto w = MakeWindow();
  // The casts give both controls one common type, which the braced list of the loop needs.
  for (QWidget* control : {static_cast<QWidget*>(w->Label1), static_cast<QWidget*>(w->LTime)})
    EXPECT_TRUE(control->toolTip().contains("double-click", Qt::CaseInsensitive))
        << control->toolTip().toStdString();
  EXPECT_TRUE(w->StopCm->toolTip().contains("Uncheck")) << w->StopCm->toolTip().toStdString();

  w->Help1->trigger();
  HelpWindow* help = w->EnglishHelp;
  ASSERT_NE(help, nullptr);
  const auto found = help->Contents->findItems("Watching a run", Qt::MatchExactly);
  // The heading must stand in the contents exactly once, or the section could not be reached from
  // there.
  ASSERT_EQ(found.size(), 1);
  const QString text = Squeezed(help->Browser->toPlainText());
  const qsizetype at = text.indexOf("Watching a run");
  ASSERT_GE(at, 0);
  // The search is limited to 900 characters from the heading, so the same words in a distant part
  // of the help do not count.
  const QString section = text.mid(at, 900);
  for (const char* words : {"Double-click the number beside Time:", "Uncheck StopReset",
                            "Readout Plot"})
    EXPECT_TRUE(section.contains(words)) << words;
}

TEST_F(UiTest, AboutBoxShowsTheVersionAndTheQtVersion) {
  auto w = MakeWindow();
  // Found by its object name, so the label in the about box has to keep the name "version".
  auto* version = w->AboutDialog->findChild<QLabel*>("version");
  ASSERT_NE(version, nullptr);
  EXPECT_TRUE(version->text().contains(ProgramVersion()));
  EXPECT_TRUE(version->text().contains(qVersion()));
}

}  // namespace
}  // namespace pond::testing
