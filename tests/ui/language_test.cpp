// The window in Russian and Polish: the language chosen from the desktop or --language, every
// text shown translated (English only in names and units), Qt's own buttons too, the engine's
// error texts, and numbers and files the same as in English.
#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>

#include "ui/about_box.h"
#include "ui/edit_dialog.h"
#include "ui/error_report.h"
#include "ui/readout_plot.h"
#include "ui/string_grid.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

TEST(Language, FollowsTheDesktopsFirstLanguageThatTheWindowSpeaks) {
  const struct {
    QStringList ui;
    const char* language;
  } cases[] = {
      {{"ru-RU", "ru"}, "ru"},
      {{"pl-PL"}, "pl"},
      {{"ru_RU"}, "ru"},
      {{"de-DE", "pl-PL", "en"}, "pl"},  // LANGUAGE=de:pl: German is not spoken, Polish is
      {{"en-US", "ru-RU"}, "en"},
      {{"de-DE"}, "en"},
      {{"C"}, "en"},
      {{}, "en"},
      {QLocale(QLocale::C).uiLanguages(), "en"},
      {QLocale("en_US").uiLanguages(), "en"},
      {QLocale("ru_RU").uiLanguages(), "ru"},
      {QLocale("pl_PL").uiLanguages(), "pl"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DesktopLanguage(c.ui), c.language) << c.ui.join(',').toStdString();
}

// The .ts files are finished: every entry translated, none left over from texts that are gone.
TEST(Language, EveryTranslationIsFinished) {
  for (const char* language : {"ru", "pl"}) {
    QFile ts(QString(PONDERALIS_TRANSLATIONS "/ponderalis_%1.ts").arg(language));
    ASSERT_TRUE(ts.open(QIODevice::ReadOnly)) << ts.fileName().toStdString();
    const QString text = QString::fromUtf8(ts.readAll());
    EXPECT_GT(text.count("<message>"), 50) << language;
    for (const char* unfinished : {"type=\"unfinished\"", "type=\"vanished\"", "type=\"obsolete\"",
                                   "<translation></translation>"})
      EXPECT_FALSE(text.contains(unfinished)) << language << ": " << unfinished;
  }
}

// Every text a window shows: its title, captions, field texts, tool tips, tabs, menu items.
QStringList ShownTexts(QWidget* window) {
  QStringList texts{window->windowTitle()};
  for (QWidget* c : window->findChildren<QWidget*>()) {
    if (auto* b = qobject_cast<QAbstractButton*>(c)) texts << b->text();
    if (auto* l = qobject_cast<QLabel*>(c)) texts << l->text();
    if (auto* g = qobject_cast<QGroupBox*>(c)) texts << g->title();
    if (auto* e = qobject_cast<QLineEdit*>(c)) texts << e->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(c)) texts << m->toPlainText();
    if (auto* t = qobject_cast<QTabWidget*>(c))
      for (int i = 0; i < t->count(); ++i) texts << t->tabText(i);
    texts << c->toolTip();
  }
  for (QAction* a : window->findChildren<QAction*>()) texts << a->text() << a->toolTip();
  return texts;
}

// The main window, the editor, the about box and the readout plot, as they first show.
QStringList WindowTexts() {
  MainWindow w;
  EditDlg editor(w.state(), w.session(), w.record(), w.startFile(), &w);
  editor.show();
  QStringList texts = ShownTexts(&w) + ShownTexts(&editor) + ShownTexts(w.AboutDialog);
  w.ReadoutPlotClick();
  texts += ShownTexts(w.Plot);
  // The captions of other states.
  texts << Tr("pond::MainWindow", "Stop") << Tr("pond::MainWindow", "Yes Null")
        << Tr("pond::MainWindow", "=A= true");
  return texts;
}

// Names, units and numbers, which stay as they are in every language.
bool IsName(const QString& word) {
  static const QStringList names{"Ponderalis", "Qt", "Cm", "dt", "PE", "PES", "ThetraSpiral",
                                  "PNG", "CSV"};
  return names.contains(word);
}

using Translated = LanguageUiTest;

TEST_P(Translated, EveryTextShownIsInTheLanguage) {
  const QString language = GetParam();
  InstallLanguage("en");
  const QStringList english = WindowTexts();
  InstallLanguage(language);
  const QStringList shown = WindowTexts();
  ASSERT_EQ(shown.size(), english.size());
  if (language == "en") {
    // English is the text as written, whatever was installed before.
    EXPECT_EQ(shown, english);
    for (const char* original : {"Calculation for Center mass", "StopReset", "OnlyReset",
                                  "Show Listing", "Russian Help", "Poland Help", "Save As ...",
                                  "Move to center", "There is Gravon", "&Yes", "Time:"})
      EXPECT_TRUE(shown.contains(original)) << original;
    return;
  }
  static const QRegularExpression latinWord("[A-Za-z]{2,}");
  for (int i = 0; i < english.size(); ++i) {
    QStringList words;
    for (auto it = latinWord.globalMatch(english[i]); it.hasNext();) {
      const QString word = it.next().captured();
      if (!IsName(word)) words << word;
    }
    if (words.isEmpty() || english[i] == "OK") continue;  // "OK" is Polish too
    EXPECT_NE(shown[i], english[i]) << language.toStdString() << ": \""
                                    << english[i].toStdString() << "\" untranslated";
    if (language != "ru") continue;
    // Cyrillic: no English word may be left in it.
    for (auto it = latinWord.globalMatch(shown[i]); it.hasNext();) {
      const QString word = it.next().captured();
      EXPECT_TRUE(IsName(word)) << "\"" << shown[i].toStdString() << "\" keeps \""
                                << word.toStdString() << "\"";
    }
  }
}

// Qt's own buttons (message boxes, file dialogs) speak the same language.
TEST_P(Translated, QtsOwnButtonsFollow) {
  const QString language = GetParam();
  QMessageBox box(QMessageBox::Question, "Ponderalis", "?", QMessageBox::Yes | QMessageBox::No);
  const QString yes = box.button(QMessageBox::Yes)->text().remove('&');
  const QString no = box.button(QMessageBox::No)->text().remove('&');
  if (language == "en") {
    EXPECT_EQ(yes, "Yes");
    EXPECT_EQ(no, "No");
  } else {
    EXPECT_EQ(yes, language == "ru" ? QString::fromUtf8("Да") : QString::fromUtf8("Tak"));
    EXPECT_EQ(no, language == "ru" ? QString::fromUtf8("Нет") : QString::fromUtf8("Nie"));
  }
}

// The engine's error texts are translated around the names and numbers in them; in English they
// stay exactly as the engine wrote them.
TEST_P(Translated, ErrorTextsKeepTheirNamesAndNumbers) {
  const QString language = GetParam();
  const struct {
    const char* text;
    const char* ru;
    const char* pl;
  } cases[] = {
      {"Floating point division by zero", "Деление на ноль в вычислениях с плавающей точкой",
       "Dzielenie przez zero w arytmetyce zmiennoprzecinkowej"},
      {"'1,5%2x' is not a valid floating point value",
       "«1,5%2x» не является допустимым числом с плавающей точкой",
       "„1,5%2x” nie jest poprawną liczbą zmiennoprzecinkową"},
      {"Cannot open \"/tmp/a \"b\".tnf\": No such file or directory",
       "Не удаётся открыть «/tmp/a \"b\".tnf»: No such file or directory",
       "Nie można otworzyć „/tmp/a \"b\".tnf”: No such file or directory"},
      {"Cannot write \"/dev/null\": Not a regular file",
       "Не удаётся записать «/dev/null»: Это не обычный файл",
       "Nie można zapisać „/dev/null”: To nie jest zwykły plik"},
      {"Read beyond end of file\n/tmp/b: 1.tnf: 10 bytes; a taon file has 3912 bytes",
       "Чтение за концом файла\n/tmp/b: 1.tnf: 10 Б; файл таонов занимает ровно 3912 Б",
       "Odczyt poza końcem pliku\n/tmp/b: 1.tnf: 10 B; plik taonów ma dokładnie 3912 B"},
      {"Something else entirely", "Something else entirely", "Something else entirely"},
  };
  for (const auto& c : cases) {
    const char* expected = language == "ru" ? c.ru : language == "pl" ? c.pl : c.text;
    EXPECT_EQ(TranslatedErrorText(QString::fromUtf8(c.text)), QString::fromUtf8(expected));
  }
}

// A translation changes no number and no file: the listing's texts and a saved file are the
// same as in English.
TEST_P(Translated, NumbersAndFilesAreTheSameAsInEnglish) {
  const QString language = GetParam();
  const std::string input = env.Path("in.tnf");
  WriteSystem(input, SampleSystem(1.0L / 3));
  auto run = [&](const QString& lang, const std::string& out) {
    InstallLanguage(lang);
    auto w = MakeWindow();
    w->OpenTaonFile(input);
    env.prompts.saveAnswers.push_back(out);
    w->Saveas1->trigger();
    QStringList cells;
    for (int row = 1; row <= 5; ++row)
      for (int col = 1; col <= 5; ++col) cells << w->DaonsTable->Cell(col, row);
    return cells << w->EditDT->text();
  };
  const QStringList english = run("en", env.Path("en.tnf"));
  const QStringList translated = run(language, env.Path("tr.tnf"));
  EXPECT_EQ(translated, english);
  QFile a(QString::fromStdString(env.Path("en.tnf"))), b(QString::fromStdString(env.Path("tr.tnf")));
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), b.readAll());
}

INSTANTIATE_TEST_SUITE_P(Languages, Translated, ::testing::Values("en", "ru", "pl"), LanguageName);

// The program itself: --language is in its --help, and a language it does not speak is refused.
TEST(CommandLine, LanguageOptionIsOfferedAndChecked) {
  QProcess p;
  p.start(PONDERALIS_EXE, {"--help"});
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains("--language <lang>"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  p.start(PONDERALIS_EXE, {"--language", "de"});
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("Unknown language \"de\""));
}

}  // namespace
}  // namespace pond::testing
