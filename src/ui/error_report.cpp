#include "ui/error_report.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <exception>

#include "model/fpu.h"
#include "storage/taon_file.h"
#include "text/number_text.h"
#include "ui/prompts.h"

namespace pond {

std::string CurrentErrorText() {
  try {
    throw;
  } catch (const FloatFault& e) {
    return e.what();
  } catch (const FileError& e) {
    return e.what();
  } catch (const ConversionError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return QCoreApplication::translate("pond::ErrorReport", "Unknown error").toStdString();
  }
}

namespace {

// The engine's fixed texts, for the translations: %1 and %2 stand for a file's name, a typed
// text or the system's reason, which are carried over as they are.
const char* const KnownTexts[] = {
    QT_TRANSLATE_NOOP("pond::ErrorReport", "Floating point division by zero"),
    QT_TRANSLATE_NOOP("pond::ErrorReport", "Invalid floating point operation"),
    QT_TRANSLATE_NOOP("pond::ErrorReport", "Floating point overflow"),
    QT_TRANSLATE_NOOP("pond::ErrorReport", "Read beyond end of file"),
    QT_TRANSLATE_NOOP("pond::ErrorReport", "'%1' is not a valid floating point value"),
    QT_TRANSLATE_NOOP("pond::ErrorReport", "'%1' is not a valid integer value"),
    QT_TRANSLATE_NOOP("pond::ErrorReport", "Cannot open \"%1\": %2"),
    QT_TRANSLATE_NOOP("pond::ErrorReport", "Cannot read \"%1\": %2"),
    QT_TRANSLATE_NOOP("pond::ErrorReport", "Cannot write \"%1\": %2"),
    QT_TRANSLATE_NOOP("pond::ErrorReport", "Cannot close \"%1\": %2"),
    QT_TRANSLATE_NOOP("pond::ErrorReport", "Cannot create \"%1\": %2"),
    QT_TRANSLATE_NOOP("pond::ErrorReport", "Not a regular file"),
    // A file too short to be a taon file, on the line under "Read beyond end of file".
    QT_TRANSLATE_NOOP("pond::ErrorReport", "%1: %2 bytes; a taon file has 3912 bytes"),
    QT_TRANSLATE_NOOP("pond::ErrorReport", "%1: %2 byte; a taon file has 3912 bytes"),
    QT_TRANSLATE_NOOP("pond::ErrorReport",
                      "%1: %2 bytes of text; a taon file has 3912 bytes (ponderalis-tnf make "
                      "turns taon text into one)"),
    QT_TRANSLATE_NOOP("pond::ErrorReport",
                      "%1: %2 byte of text; a taon file has 3912 bytes (ponderalis-tnf make "
                      "turns taon text into one)"),
};

// The text as a whole-text pattern, each %N a captured part.
QRegularExpression PatternOf(const char* text) {
  QString pattern = QRegularExpression::escape(QString::fromUtf8(text));
  pattern.replace(QRegularExpression(R"(\\?%[12])"), "(.*)");
  return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                            QRegularExpression::DotMatchesEverythingOption);
}

}  // namespace

QString TranslatedErrorText(const QString& text) {
  if (text.contains('\n')) {
    QStringList lines = text.split('\n');
    for (QString& line : lines) line = TranslatedErrorText(line);
    return lines.join('\n');
  }
  for (const char* known : KnownTexts) {
    const QRegularExpressionMatch m = PatternOf(known).match(text);
    if (!m.hasMatch()) continue;
    const QString shown = QCoreApplication::translate("pond::ErrorReport", known);
    switch (m.lastCapturedIndex()) {
      case 0: return shown;
      case 1: return shown.arg(m.captured(1));
      // The system's reason may be one of ours too ("Not a regular file").
      default: return shown.arg(m.captured(1), TranslatedErrorText(m.captured(2)));
    }
  }
  return text;
}

bool RunReported(QWidget* parent, const std::function<void()>& handler) {
  std::string text;
  try {
    handler();
    return true;
  } catch (...) {
    text = CurrentErrorText();
  }
  // Shown outside the catch block: the box runs an event loop of its own.
  CurrentPrompts().Error(parent, TranslatedErrorText(QString::fromStdString(text)).toStdString());
  return false;
}

}  // namespace pond
