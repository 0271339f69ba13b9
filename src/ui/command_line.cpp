#include "ui/command_line.h"

#include <QCommandLineParser>
#include <QLocale>
#include <QFileInfo>
#include <cstring>

#include "ui/language.h"
#include "version.h"

namespace pond {

QString ProgramVersion() { return QStringLiteral(PONDERALIS_VERSION); }

void DescribeCommandLine(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      "Ponderalis: a simulator of up to 48 taons in 80-bit extended precision.\n"
      "With a taon file, opens that file at start as File > Open does; without one, opens the\n"
      "file opened or saved last. The batch runner is ponderalis-run.");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption(QCommandLineOption(
      "language", "The window's language: ru, pl or en (default: the desktop's language).", "lang"));
  parser.addPositionalArgument("file", "A taon file (*.tnf) to open.", "[FILE.tnf]");
}

bool AsksForTerminalAnswer(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--") == 0) return false;
    for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
      if (std::strcmp(a, option) == 0) return true;
  }
  return false;
}

StartRequest ReadStartRequest(const QStringList& positional) {
  if (positional.size() > 1) return {{}, "Give at most one taon file."};
  // The start file remembers the name: it must still lead to the file from another folder.
  if (positional.size() == 1) return {QFileInfo(positional.front()).absoluteFilePath(), {}};
  return {};
}

QString ReadLanguage(const QCommandLineParser& parser, QString* error) {
  if (!parser.isSet("language")) return DesktopLanguage(QLocale::system().uiLanguages());
  const QString asked = parser.value("language").toLower();
  if (WindowLanguages.contains(asked)) return asked;
  *error = QString("Unknown language \"%1\": give ru, pl or en.").arg(parser.value("language"));
  return {};
}

}  // namespace pond
