#pragma once
// The one default error report: a handler runs inside it; a floating point fault, a file error,
// a conversion error or any other std::exception ends the handler and its text is shown in an
// error box. The program goes on.
#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace pond {

// Runs handler; true when it ended normally, false when an error was reported.
bool RunReported(QWidget* parent, const std::function<void()>& handler);

// The text the report shows for the exception in flight (call inside a catch block).
std::string CurrentErrorText();

// An error text in the user's language: the engine's fixed texts are translated, the names and
// numbers in them kept. Unchanged without a translation.
QString TranslatedErrorText(const QString& text);

}  // namespace pond
