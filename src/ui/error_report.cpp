#include "ui/error_report.h"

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
    return "Unknown error";
  }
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
  CurrentPrompts().Error(parent, text);
  return false;
}

}  // namespace pond
