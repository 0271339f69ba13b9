#pragma once
// The window program's command line: `ponderalis [--language ru|pl|en] [FILE.tnf]`, plus --help
// and --version, which answer on the terminal without opening a window.
#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace pond {

// The project's version ("0.1").
QString ProgramVersion();

// The options and the one positional argument, with their descriptions.
void DescribeCommandLine(QCommandLineParser& parser);

// True when the arguments ask for --help or --version (before a "--"): the answer then needs no
// window system.
bool AsksForTerminalAnswer(int argc, char* argv[]);

// What a parsed command line asks for: the taon file to open at start as an absolute path
// (empty: none), or an error text for a usage error.
struct StartRequest {
  QString file;
  QString error;
};
StartRequest ReadStartRequest(const QStringList& positional);

// The window's language: --language when given, else the desktop's (see DesktopLanguage). An
// unknown --language gives an empty result and the error text.
QString ReadLanguage(const QCommandLineParser& parser, QString* error);

}  // namespace pond
