#pragma once
// Closing a window from the keyboard: Ctrl+W closes any window, and Escape a window of its own
// beside the main one (help, plot). A dialog closes as its Cancel does.
class QWidget;

namespace pond {

void AddCloseKeys(QWidget* window, bool escape = true);

}  // namespace pond
